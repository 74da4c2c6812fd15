// Response caching: a Transport decorator that keeps successful responses in a store and serves
// or revalidates them by HTTP's caching rules, the stores it keeps them in (an SQLite file on one
// machine, Redis for a fleet), and a rate limiter whose budget lives in Redis. Every store and
// limiter here is safe to share between threads; a store that fails is a cache miss, never a
// failed fetch.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tessary/client.hpp"
#include "tessary/error.hpp"
#include "tessary/export.hpp"

namespace tessary {

/// One stored response.
struct CacheEntry {
  int StatusCode = 200;
  /// The response's headers as the server wrote them (validators, Cache-Control, Content-Type),
  /// less those of the connection and Set-Cookie. The caching transport adds its own bookkeeping
  /// under names that start with "Tessary-Cache-" (the full key, the request headers a Vary
  /// names): a store keeps all headers as they are and needs to know none of them.
  tessary::Headers Headers{};
  std::string Body{};
  /// When the response arrived, or was last revalidated.
  std::chrono::system_clock::time_point StoredAt{};
  /// Served with no request until then; revalidated after.
  std::chrono::system_clock::time_point FreshUntil{};
};

/// Where a cache keeps its entries. Implementations are safe to share between threads and report a
/// failure (unreachable, locked, full) as an error, which the cache treats as a miss.
class TESSARY_EXPORT CacheStore {
 public:
  virtual ~CacheStore();
  /// The entry under `key` (exactly that key, also when the store hashes keys), or an empty
  /// optional when there is none. A corrupt or truncated entry is never a wrong answer: it is none,
  /// or an error (which the cache reports and treats as a miss).
  virtual Result<std::optional<CacheEntry>> Get(std::string_view key) = 0;
  /// Stores `entry` under `key`, replacing any. `keep_for` is how long the store may keep it at
  /// most (its lifetime beyond freshness, for revalidation); a store may drop it sooner. An entry
  /// larger than the store's bound is not stored (that is no error).
  virtual Result<void> Put(std::string_view key, const CacheEntry& entry,
                           std::chrono::seconds keep_for) = 0;
  virtual Result<void> Remove(std::string_view key) = 0;
  /// What and where the store is, for warnings ("sqlite /home/u/.cache/tessary/cache.db").
  virtual std::string Describe() const = 0;
};

struct CacheOptions {
  /// Freshness of a response that states none (no max-age, no Expires); 0 revalidates every time.
  std::chrono::seconds DefaultMaxAge{600};
  /// How long a stored entry is kept for revalidation after it turns stale.
  std::chrono::seconds KeepStale{std::chrono::hours(24 * 7)};
  /// Freshness of a 404, for a short negative cache; 0 caches no 404.
  std::chrono::seconds NotFoundMaxAge{0};
  /// Called once for each distinct reason the store failed ("cache unavailable: ..."); the library
  /// itself writes nothing. May be called from any thread.
  std::function<void(std::string_view message)> Warn{};
};

/// A Transport that answers from `store` when it can and otherwise asks `next`. Safe to share
/// between threads when `next` and `store` are.
///
/// Only GETs are cached, keyed by URL, Accept and Accept-Encoding (and checked against the headers
/// a response's Vary names). Stored: 200, 203, 300, 301, 308 and 410 (and 404 for NotFoundMaxAge)
/// unless no-store; never 5xx, 429 or a transport error. Fresh by max-age, else Expires against
/// Date, less the response's Age, else DefaultMaxAge; no-cache is stored but revalidated every
/// time. This is a private cache: s-maxage, which is for shared caches, is not read. A stale entry
/// is revalidated with If-None-Match / If-Modified-Since and a 304 refreshes it; when that request
/// fails (a transport error, a 5xx) the caller gets the failure, not the stale entry. Requests with
/// credentials (Authorization, Cookie, user information in the URL) or with their own conditional
/// or range headers pass through untouched. A `store` of null caches nothing; a `next` of null is
/// a new curl transport.
TESSARY_EXPORT std::shared_ptr<Transport> NewCachingTransport(std::shared_ptr<Transport> next,
                                                              std::shared_ptr<CacheStore> store,
                                                              CacheOptions options = {});

struct SQLiteStoreOptions {
  /// The database file; created with its directory when absent.
  std::string Path{};
  /// The stored bodies' total size at most; the least recently used entries go first.
  std::uint64_t MaxBytes = std::uint64_t{1} << 30;
  /// How long to wait for another thread's or process's write lock.
  std::chrono::milliseconds BusyTimeout{5000};
  /// How old an entry's recorded last use may grow before a hit records it again: the eviction
  /// order is this fine, and a hit writes to the file at most once per entry and interval.
  std::chrono::seconds LastUseResolution{60};
};

/// An SQLite store in one file (WAL mode), shared safely by threads and processes. Fails only on an
/// empty path: the directory and file (modes 0700 and 0600) are made on first use, and a file that
/// cannot be opened, is damaged, belongs to another program or has another schema version fails
/// every call until it is fixed (it is never deleted or rewritten), which a cache reads as misses.
TESSARY_EXPORT Result<std::shared_ptr<CacheStore>> OpenSQLiteStore(SQLiteStoreOptions options);

/// $XDG_CACHE_HOME/tessary/cache.db, or ~/.cache/tessary/cache.db when XDG_CACHE_HOME is unset
/// or relative; empty when neither it nor HOME is set.
TESSARY_EXPORT std::string DefaultCachePath();

struct RedisOptions {
  /// "redis://HOST:PORT[/DB]", or "redis://:PASSWORD@HOST:PORT[/DB]" or
  /// "redis://USER:PASSWORD@HOST:PORT[/DB]" to log in (percent-escapes in the credentials are
  /// decoded). The port defaults to 6379 and the database to 0.
  std::string URL{};
  /// Connecting and each command at most.
  std::chrono::milliseconds Timeout{2000};
  /// Put in front of every key, so that several users can share one database.
  std::string KeyPrefix = "tessary:";
  /// A store keeps no body larger than this.
  std::uint64_t MaxBodyBytes = std::uint64_t{64} << 20;
  /// Called when a rate limiter falls back to a local bucket because Redis failed, once for each
  /// outage; the library itself writes nothing. May be called from any thread.
  std::function<void(std::string_view message)> Warn{};
};

/// A Redis store; entries expire by Redis's own TTL. Fails only on a malformed URL: a server that
/// is down is a miss on every call until it is back. A call fails fast while the server is down; it
/// reconnects at most once a second.
TESSARY_EXPORT Result<std::shared_ptr<CacheStore>> OpenRedisStore(RedisOptions options);

/// The store a user names: "redis://..." or the path of an SQLite file.
TESSARY_EXPORT Result<std::shared_ptr<CacheStore>> OpenCacheStore(std::string_view location);

/// A RateLimiter whose token bucket (`rate` per second, `burst` at most) lives in Redis under
/// KeyPrefix + "rate:" + `key`, so every process and machine using the same Redis and key shares
/// one budget. Wait ends early with the context's error, as TokenBucket's does; rate, burst and
/// the order of waiters are as TokenBucket's. The bucket runs on Redis's clock, so machines whose
/// clocks differ agree. While Redis fails, this process falls back to a local TokenBucket of the
/// same rate and reports that through `options.Warn`. Fails only on a malformed URL.
TESSARY_EXPORT Result<std::shared_ptr<RateLimiter>> NewRedisRateLimiter(RedisOptions options,
                                                                        std::string key,
                                                                        double rate,
                                                                        std::int64_t burst);

}  // namespace tessary
