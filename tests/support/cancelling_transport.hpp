// A Transport decorator for tests: passes every request on to an inner transport and cancels a
// Context once a given number of requests have been answered, so an operation can be cancelled
// between two of its requests without timing.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

#include "tessary/client.hpp"
#include "tessary/context.hpp"

namespace tessary::testing {

class CancellingTransport final : public Transport {
 public:
  CancellingTransport(std::shared_ptr<Transport> inner, Context::CancelFunc cancel,
                      std::size_t after)
      : inner_(std::move(inner)), cancel_(std::move(cancel)), after_(after) {}

  Result<HTTPResponse> RoundTrip(const Context& ctx, const HTTPRequest& request) const override {
    auto response = inner_->RoundTrip(ctx, request);
    if (++answered_ == after_) cancel_();
    return response;
  }

 private:
  std::shared_ptr<Transport> inner_;
  Context::CancelFunc cancel_;
  std::size_t after_;
  mutable std::atomic<std::size_t> answered_{0};
};

}  // namespace tessary::testing
