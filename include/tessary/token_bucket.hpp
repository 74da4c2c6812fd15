// TokenBucket: a ready RateLimiter that allows a steady number of requests per second with bursts.
// All operations are thread-safe; one bucket may be shared by any number of clients and threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "tessary/client.hpp"
#include "tessary/context.hpp"
#include "tessary/error.hpp"
#include "tessary/export.hpp"

namespace tessary {

/// A token bucket of `Burst` tokens, refilled at `Rate` tokens per second. Each Wait takes one
/// token: at once while tokens are left, otherwise after the time the bucket needs to refill one.
/// Waiters are served in the order they arrive. A full bucket lets `Burst` requests through at
/// once.
///
///   auto bucket = std::make_shared<tessary::TokenBucket>(1.0, 1);  // one request per second
///   tessary::Client client = tessary::DefaultClient();
///   client.RateLimiter = bucket;
class TESSARY_EXPORT TokenBucket final : public RateLimiter {
 public:
  using Clock = Context::Clock;

  /// The time source and the wait of a bucket; tests and simulations supply their own.
  struct Timer {
    /// The current time.
    std::function<Clock::time_point()> Now;
    /// Waits until `until` or until `ctx` is done; true when `until` was reached.
    std::function<bool(const Context& ctx, Clock::time_point until)> SleepUntil;
  };

  /// A bucket that starts full. `rate` is in tokens per second: infinity means no limit at all, and
  /// a rate that is not positive (or NaN) makes every Wait fail. A `burst` below 1 counts as 1.
  TokenBucket(double rate, std::int64_t burst);
  /// As above, with its own time source and wait.
  TokenBucket(double rate, std::int64_t burst, Timer timer);

  /// Takes one token, waiting for it as long as needed. Ends early with the context's error when
  /// the context is done (also when it already is on entry); the token it waited for is then given
  /// back.
  Result<void> Wait(const Context& ctx) override;

  double Rate() const { return rate_; }
  std::int64_t Burst() const { return burst_; }

 private:
  const double rate_;
  const std::int64_t burst_;
  const Timer timer_;
  std::mutex mu_;
  // Tokens at `last_`; negative while waiters hold tokens that are still to be refilled.
  double tokens_;
  Clock::time_point last_;
};

}  // namespace tessary
