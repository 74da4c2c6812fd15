/*
 * Turns the cache flags and the TESSARY_CACHE variable into one location string, and that string
 * into a caching transport or a source of rate limiters. UseCache and SharedRateLimiters both
 * begin with CacheLocation, so an empty location switches both off. A cache or limiter that cannot
 * be made is not returned as an error: it becomes a message to the warn function, and work goes on
 * with the plain transport or a local bucket.
 */
#include "cache_setup.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <tessary/cache.hpp>
#include <tessary/token_bucket.hpp>
#include <utility>

namespace tessary_cli {
namespace {

// Distinct warnings kept at most; a longer outage with ever new messages goes quiet after them.
constexpr std::size_t kMaxWarnings = 64;

// Folds A to Z in `text` alone, so `prefix` must be given in lower case.
bool StartsWithFold(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

// An empty --cache value still counts as given: it hides the environment variable and means no
// cache.
std::string CacheLocation(const CacheFlags& flags) {
  if (flags.disabled) return {};
  if (flags.spec) return *flags.spec;
  if (const char* env = std::getenv("TESSARY_CACHE"); env != nullptr) return env;
  return {};
}

bool IsRedisLocation(std::string_view location) {
  return StartsWithFold(location, "redis://") || StartsWithFold(location, "rediss://");
}

// Copies of the returned function share one State, so a message seen by one copy is dropped by the
// others.
WarnFunction OnceEach(WarnFunction warn) {
  struct State {
    std::mutex mu;
    std::set<std::string, std::less<>> seen;
  };
  auto state = std::make_shared<State>();
  return [state, warn = std::move(warn)](std::string_view message) {
    {
      std::lock_guard lock(state->mu);
      if (state->seen.size() >= kMaxWarnings || state->seen.contains(message)) return;
      state->seen.emplace(message);
    }
    // Runs with the lock released, so a slow sink does not block other threads, but several may be
    // inside it at once.
    warn(message);
  };
}

void UseCache(tessary::Client& client, const CacheFlags& flags, WarnFunction warn) {
  const std::string location = CacheLocation(flags);
  if (location.empty()) return;
  auto store = tessary::OpenCacheStore(location);
  if (!store) {
    warn("cache unavailable: " + store.error().Message());
    return;
  }
  tessary::CacheOptions options;
  if (flags.max_age) options.DefaultMaxAge = *flags.max_age;
  options.Warn = std::move(warn);  // called once for each reason by the transport
  client.HTTPClient =
      tessary::NewCachingTransport(std::move(client.HTTPClient), std::move(*store), options);
}

std::function<std::shared_ptr<tessary::RateLimiter>(std::string_view host)> SharedRateLimiters(
    const CacheFlags& flags, double rate, std::int64_t burst, WarnFunction warn) {
  std::string location = CacheLocation(flags);
  // The negated comparison also turns away a NaN rate.
  if (!(rate > 0) || !IsRedisLocation(location)) return {};
  // Several hosts' limiters fail alike while Redis is away: one line says so.
  warn = OnceEach(std::move(warn));
  return [location = std::move(location), rate, burst,
          warn = std::move(warn)](std::string_view host) -> std::shared_ptr<tessary::RateLimiter> {
    tessary::RedisOptions options;
    options.URL = location;
    options.Warn = warn;
    auto limiter = tessary::NewRedisRateLimiter(std::move(options), std::string(host), rate, burst);
    if (limiter) return std::move(*limiter);
    // The budget still holds, for this process alone.
    warn("rate limiter: " + limiter.error().Message() + "; limiting this process alone");
    // Each call makes a separate bucket, so the rate holds for a host only while the caller keeps
    // the limiter it got.
    return std::make_shared<tessary::TokenBucket>(rate, burst);
  };
}

}  // namespace tessary_cli
