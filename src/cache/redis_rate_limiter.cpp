// The Redis rate limiter: a token bucket kept by a Lua script in Redis, so that every process
// using the same server and key shares one budget, with a local TokenBucket while Redis fails.
#include "cache/redis_rate_limiter.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <memory>
#include <utility>

#include "tessary/cache.hpp"
#include "tessary/token_bucket.hpp"

namespace tessary {
namespace cache {

// Numbers go into the hash as text that reads back exactly (%.17g, and whole microseconds as
// %.0f); the wait is capped at 1e9 s as TokenBucket's is. The key expires once the bucket would
// be full again, as an absent key reads as a full bucket.
const std::string_view kRateLimiterScript = R"lua(
if redis.replicate_commands then redis.replicate_commands() end
local rate = tonumber(ARGV[1])
local burst = tonumber(ARGV[2])
local delta = tonumber(ARGV[3])
local time = redis.call('TIME')
local now = tonumber(time[1]) * 1000000 + tonumber(time[2])
local state = redis.call('HMGET', KEYS[1], 'tokens', 'at')
local tokens = tonumber(state[1])
local at = tonumber(state[2])
if tokens == nil or at == nil then
  tokens = burst
  at = now
end
if now > at then
  tokens = math.min(burst, tokens + (now - at) / 1000000 * rate)
  at = now
end
tokens = math.min(burst, tokens + delta)
local wait = 0
if tokens < 0 then
  wait = math.min(math.ceil(-tokens / rate * 1000000), 1e15)
end
redis.call('HSET', KEYS[1], 'tokens', string.format('%.17g', tokens), 'at', string.format('%.0f', at))
local full_in = math.min(math.ceil((burst - tokens) / rate * 1000) + 1000, 1e15)
redis.call('PEXPIRE', KEYS[1], string.format('%.0f', full_in))
return wait
)lua";

namespace {

constexpr long long kMaxWaitMicros = 1'000'000'000'000'000;  // 1e9 s, as in the script

std::string NumberText(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::string_view ReplyText(const redisReply& r) { return {r.str, r.len}; }

}  // namespace

RedisBucket::RedisBucket(RedisPool& pool, std::string key, double rate, std::int64_t burst)
    : pool_(pool),
      key_(std::move(key)),
      rate_text_(NumberText(rate)),
      burst_text_(std::to_string(std::max<std::int64_t>(burst, 1))) {}

Result<Reply> RedisBucket::Run(std::string_view delta) {
  std::string sha;
  {
    std::lock_guard lock(mu_);
    sha = sha_;
  }
  if (sha.empty()) {
    auto loaded = pool_.Command({"SCRIPT", "LOAD", kRateLimiterScript});
    if (!loaded) return loaded;
    if ((*loaded)->type == REDIS_REPLY_STRING && (*loaded)->len == 40) {
      sha = std::string(ReplyText(**loaded));
      std::lock_guard lock(mu_);
      sha_ = sha;
    }
  }
  if (!sha.empty()) {
    auto reply = pool_.Command({"EVALSHA", sha, "1", key_, rate_text_, burst_text_, delta});
    if (!reply) return reply;
    // A server that restarted or flushed its scripts has lost the script: EVAL sends it again
    // (and caches it there once more).
    if (!((*reply)->type == REDIS_REPLY_ERROR && ReplyText(**reply).starts_with("NOSCRIPT"))) {
      return reply;
    }
  }
  return pool_.Command({"EVAL", kRateLimiterScript, "1", key_, rate_text_, burst_text_, delta});
}

Result<std::chrono::microseconds> RedisBucket::Update(int delta) {
  auto reply = Run(delta < 0 ? "-1" : "1");
  if (!reply) return std::unexpected(reply.error());
  const redisReply& r = **reply;
  if (r.type == REDIS_REPLY_INTEGER) {
    // Within the script's own cap, whatever the server says, so the wait stays representable.
    return std::chrono::microseconds(std::clamp<long long>(r.integer, 0, kMaxWaitMicros));
  }
  if (r.type == REDIS_REPLY_ERROR) {
    return std::unexpected(pool_.MakeError("rate limiter script: " + std::string(ReplyText(r))));
  }
  return std::unexpected(pool_.MakeError("rate limiter script: not an integer reply"));
}

}  // namespace cache

namespace {

class RedisRateLimiter final : public RateLimiter {
 public:
  RedisRateLimiter(cache::RedisAddress address, const RedisOptions& options, const std::string& key,
                   double rate, std::int64_t burst)
      : rate_(rate),
        pool_(std::move(address), options.Timeout),
        bucket_(pool_, options.KeyPrefix + "rate:" + key, rate, burst),
        fallback_(rate, burst),
        warn_(options.Warn) {}

  Result<void> Wait(const Context& ctx) override {
    if (!(rate_ > 0)) {
      return std::unexpected(MakePlainError("redis rate limiter: the rate must be positive"));
    }
    if (auto err = ctx.Err()) return std::unexpected(*err);
    if (std::isinf(rate_)) return {};

    auto wait = bucket_.Update(-1);
    if (!wait) {
      // Neither failing every fetch nor letting them all through: this process keeps the rate
      // on its own until Redis answers again.
      if (!local_.exchange(true) && warn_) {
        warn_("rate limiter: " + wait.error().Message() +
              "; limiting this process alone until Redis is back");
      }
      return fallback_.Wait(ctx);
    }
    local_.store(false);
    if (wait->count() == 0 || ctx.WaitFor(*wait)) return {};

    // The wait ended early: the token goes back to the bucket for those who come next.
    (void)bucket_.Update(+1);
    if (auto err = ctx.Err()) return std::unexpected(*err);
    return std::unexpected(ErrCanceled);
  }

 private:
  const double rate_;
  cache::RedisPool pool_;
  cache::RedisBucket bucket_;
  TokenBucket fallback_;
  const std::function<void(std::string_view)> warn_;
  std::atomic<bool> local_{false};  // in fallback; warned for this outage
};

}  // namespace

Result<std::shared_ptr<RateLimiter>> NewRedisRateLimiter(RedisOptions options, std::string key,
                                                         double rate, std::int64_t burst) {
  auto address = cache::ParseRedisURL(options.URL);
  if (!address) return std::unexpected(address.error());
  return std::make_shared<RedisRateLimiter>(std::move(*address), options, key, rate, burst);
}

}  // namespace tessary
