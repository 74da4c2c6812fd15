// The tool's response cache and, with a Redis cache, the rate budget a batch shares through it:
// what its options ask for, and the client and limiters that honour them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tessary/client.hpp>

namespace tessary_cli {

/// --cache, --no-cache and --max-age as given.
struct CacheFlags {
  std::optional<std::string> spec;  ///< an SQLite file path or "redis://..."
  bool disabled = false;
  std::optional<std::chrono::seconds> max_age;
};

using WarnFunction = std::function<void(std::string_view)>;

/// Where the cache is asked to be: --cache, else the TESSARY_CACHE environment variable; "" for
/// no cache (always with --no-cache).
std::string CacheLocation(const CacheFlags& flags);

/// True when `location` names a Redis server ("redis://" or "rediss://", in any case).
bool IsRedisLocation(std::string_view location);

/// A sink that passes each distinct message to `warn` once (the first 64 of them); safe to call
/// from any thread.
WarnFunction OnceEach(WarnFunction warn);

/// Puts a cache in front of `client`'s transport when one is asked for (see CacheLocation). A
/// cache that cannot be opened or used is passed to `warn` (once for each reason) and the tool
/// goes on without it.
void UseCache(tessary::Client& client, const CacheFlags& flags, WarnFunction warn);

/// With a Redis cache and a positive `rate`: for each registry host, a rate limiter whose bucket
/// (`rate` per second, `burst` at most) lives in that Redis under the host's name, so that every
/// process using the same Redis shares one budget per host. Its warnings (Redis failed, this
/// process limits itself meanwhile) go to `warn`. A Redis URL the limiter cannot use gives a
/// local bucket of the same rate, with a warning. Empty (no function) without a Redis cache or
/// a rate.
std::function<std::shared_ptr<tessary::RateLimiter>(std::string_view host)> SharedRateLimiters(
    const CacheFlags& flags, double rate, std::int64_t burst, WarnFunction warn);

}  // namespace tessary_cli
