#include <memory>
#include <string>
#include <string_view>

#include "tessary/cache.hpp"

namespace tessary {

Result<std::shared_ptr<CacheStore>> OpenCacheStore(std::string_view spec) {
  // LEAD: dispatch redis:// to OpenRedisStore
  SQLiteStoreOptions options;
  options.Path = std::string(spec);
  return OpenSQLiteStore(std::move(options));
}

}  // namespace tessary
