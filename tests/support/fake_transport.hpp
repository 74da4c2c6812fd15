// An in-memory Transport for tests: scripted responses per exact URL and a log of every request.
// Safe to use from several threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessary/client.hpp"
#include "tessary/context.hpp"
#include "tessary/error.hpp"
#include "tessary/json.hpp"

namespace tessary::testing {

/// One scripted answer: a response, or a transport error when `Failure` is set.
struct FakeResponse {
  int StatusCode = 200;
  tessary::Headers Headers;
  std::string Body;
  std::optional<Error> Failure;

  static FakeResponse Ok(std::string body, tessary::Headers headers = {}) {
    return {200, std::move(headers), std::move(body), std::nullopt};
  }
  static FakeResponse Status(int status, std::string body = {}, tessary::Headers headers = {}) {
    return {status, std::move(headers), std::move(body), std::nullopt};
  }
  static FakeResponse Fail(Error error) { return {0, {}, {}, std::move(error)}; }
};

class FakeTransport final : public Transport {
 public:
  /// Appends `response` to the queue of `url`. Each request takes the next answer of its URL's
  /// queue; the last one repeats. A URL without answers gets a 404 with an empty body.
  FakeTransport& Add(std::string url, FakeResponse response) {
    std::lock_guard lock(mu_);
    scripts_[std::move(url)].push_back(std::make_shared<const FakeResponse>(std::move(response)));
    return *this;
  }
  FakeTransport& AddJSON(std::string url, std::string body) {
    return Add(std::move(url), FakeResponse::Ok(std::move(body)));
  }
  /// Answers every URL without answers of its own with `response` instead of a 404.
  FakeTransport& SetDefault(FakeResponse response) {
    std::lock_guard lock(mu_);
    default_ = std::make_shared<const FakeResponse>(std::move(response));
    return *this;
  }

  Result<HTTPResponse> RoundTrip(const Context& ctx, const HTTPRequest& request) const override {
    std::unique_lock lock(mu_);
    log_.push_back(request);
    if (auto err = ctx.Err()) return std::unexpected(*err);
    static const auto kNotFound = std::make_shared<const FakeResponse>(FakeResponse::Status(404));
    std::shared_ptr<const FakeResponse> answer = default_ != nullptr ? default_ : kNotFound;
    if (auto it = scripts_.find(request.URL); it != scripts_.end() && !it->second.empty()) {
      auto& queue = it->second;
      answer = queue.front();
      if (queue.size() > 1) queue.pop_front();
    }
    lock.unlock();
    if (answer->Failure) return std::unexpected(*answer->Failure);
    HTTPResponse response;
    response.StatusCode = answer->StatusCode;
    response.Headers = answer->Headers;
    response.Body = answer->Body;  // one copy, as a real transfer makes
    return response;
  }

  /// Every request so far, in the order they arrived.
  std::vector<HTTPRequest> Requests() const {
    std::lock_guard lock(mu_);
    return log_;
  }
  /// The URLs of every request so far.
  std::vector<std::string> RequestedURLs() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> urls;
    for (const auto& r : log_) urls.push_back(r.URL);
    return urls;
  }
  /// How many requests went to `url`.
  std::size_t Count(std::string_view url) const {
    std::lock_guard lock(mu_);
    std::size_t n = 0;
    for (const auto& r : log_) n += r.URL == url ? 1 : 0;
    return n;
  }

 private:
  mutable std::mutex mu_;
  mutable std::map<std::string, std::deque<std::shared_ptr<const FakeResponse>>, std::less<>>
      scripts_;
  mutable std::vector<HTTPRequest> log_;
  std::shared_ptr<const FakeResponse> default_;
};

/// A Client over `transport` that makes one attempt and never waits.
inline Client FakeClient(std::shared_ptr<FakeTransport> transport) {
  Client client;
  client.HTTPClient = std::move(transport);
  client.UserAgent = "tessary/1.0";
  client.MaxRetries = 0;
  client.BaseDelay = std::chrono::nanoseconds(0);
  return client;
}

}  // namespace tessary::testing
