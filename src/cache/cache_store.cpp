#include "tessary/cache.hpp"

namespace tessary {

CacheStore::~CacheStore() = default;

}  // namespace tessary
