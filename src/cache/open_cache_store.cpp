#include <memory>
#include <string>
#include <string_view>

#include "core/text.hpp"
#include "tessary/cache.hpp"

namespace tessary {

Result<std::shared_ptr<CacheStore>> OpenCacheStore(std::string_view spec) {
  if (spec.size() >= 8 && core::EqualFoldASCII(spec.substr(0, 8), "redis://")) {
    // LEAD: dispatch redis:// to OpenRedisStore
    // The URL is not repeated: it may hold a password.
    return std::unexpected(MakePlainError("this build has no Redis store"));
  }
  SQLiteStoreOptions options;
  options.Path = std::string(spec);
  return OpenSQLiteStore(std::move(options));
}

}  // namespace tessary
