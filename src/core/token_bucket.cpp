#include "tessary/token_bucket.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tessary {
namespace {

// Waits are capped at this many seconds (about 31 years), so that the end of a wait at a tiny rate
// stays a representable time.
constexpr double kMaxWaitSeconds = 1e9;

TokenBucket::Timer SystemTimer() {
  return {
      .Now = [] { return TokenBucket::Clock::now(); },
      .SleepUntil =
          [](const Context& ctx, TokenBucket::Clock::time_point until) {
            return ctx.WaitFor(until - TokenBucket::Clock::now());
          },
  };
}

}  // namespace

TokenBucket::TokenBucket(double rate, std::int64_t burst)
    : TokenBucket(rate, burst, SystemTimer()) {}

TokenBucket::TokenBucket(double rate, std::int64_t burst, Timer timer)
    : rate_(rate),
      burst_(std::max<std::int64_t>(burst, 1)),
      timer_(std::move(timer)),
      tokens_(static_cast<double>(burst_)),
      last_(timer_.Now()) {}

Result<void> TokenBucket::Wait(const Context& ctx) {
  if (!(rate_ > 0)) {
    return std::unexpected(MakePlainError("token bucket: the rate must be positive"));
  }
  if (auto err = ctx.Err()) return std::unexpected(*err);
  if (std::isinf(rate_)) return {};

  // Adds what the bucket refilled since `last_`, up to a full bucket.
  auto refill = [this](Clock::time_point now) {
    if (now <= last_) return;
    const double elapsed = std::chrono::duration<double>(now - last_).count();
    tokens_ = std::min(static_cast<double>(burst_), tokens_ + elapsed * rate_);
    last_ = now;
  };

  Clock::time_point until;
  {
    std::lock_guard lock(mu_);
    const Clock::time_point now = timer_.Now();
    refill(now);
    // The token is taken now; a negative count is the debt that later waiters queue behind.
    tokens_ -= 1;
    if (tokens_ >= 0) return {};
    const double seconds = std::min(-tokens_ / rate_, kMaxWaitSeconds);
    until = now + std::chrono::ceil<Clock::duration>(std::chrono::duration<double>(seconds));
  }
  if (timer_.SleepUntil(ctx, until)) return {};

  // The wait ended early: the token goes back to the bucket for those who come next.
  {
    std::lock_guard lock(mu_);
    refill(timer_.Now());
    tokens_ = std::min(static_cast<double>(burst_), tokens_ + 1);
  }
  if (auto err = ctx.Err()) return std::unexpected(*err);
  return std::unexpected(ErrCanceled);
}

}  // namespace tessary
