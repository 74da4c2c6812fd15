#include <memory>
#include <string>
#include <string_view>

#include "core/text.hpp"
#include "tessary/cache.hpp"

namespace tessary {

namespace {

bool StartsWithFold(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         core::EqualFoldASCII(text.substr(0, prefix.size()), prefix);
}

}  // namespace

Result<std::shared_ptr<CacheStore>> OpenCacheStore(std::string_view location) {
  // "rediss://" goes to the Redis store too, which refuses it plainly rather than letting it name
  // a file.
  if (StartsWithFold(location, "redis://") || StartsWithFold(location, "rediss://")) {
    RedisOptions options;
    options.URL = std::string(location);
    return OpenRedisStore(std::move(options));
  }
  SQLiteStoreOptions options;
  options.Path = std::string(location);
  return OpenSQLiteStore(std::move(options));
}

}  // namespace tessary
