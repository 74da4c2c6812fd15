// The Redis rate limiter's one step, exposed for tests: take a token from the shared bucket (or
// give one back) and learn how long the taker must wait for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "cache/redis_connection.hpp"
#include "tessary/error.hpp"

namespace tessary::cache {

/// The script that keeps the bucket: a hash of the tokens and the time of the last refill (on
/// Redis's clock, microseconds), refilled at `rate` per second up to `burst`. Taking a token
/// may leave the count negative: the debt that later takers queue behind, so they are served in
/// order. Returns the wait in microseconds, 0 when the token is there at once.
extern const std::string_view kRateLimiterScript;

/// Runs the script against `key`: `delta` -1 takes a token, +1 gives one back. EVALSHA with the
/// script's digest (learnt from SCRIPT LOAD on first use), EVAL when the server has not got it.
class RedisBucket {
 public:
  RedisBucket(RedisPool& pool, std::string key, double rate, std::int64_t burst);

  Result<std::chrono::microseconds> Update(int delta);

 private:
  Result<Reply> Run(std::string_view delta);

  RedisPool& pool_;
  const std::string key_;
  const std::string rate_text_;
  const std::string burst_text_;
  std::mutex mu_;
  std::string sha_;  // empty until SCRIPT LOAD has answered
};

}  // namespace tessary::cache
