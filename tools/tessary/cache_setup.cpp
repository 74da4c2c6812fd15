#include "cache_setup.hpp"

#include <cstdlib>
#include <memory>
#include <tessary/cache.hpp>
#include <utility>

namespace tessary_cli {

void UseCache(tessary::Client& client, const CacheFlags& flags,
              std::function<void(std::string_view)> warn) {
  if (flags.disabled) return;
  std::string spec;
  if (flags.spec) {
    spec = *flags.spec;
  } else if (const char* env = std::getenv("TESSARY_CACHE"); env != nullptr) {
    spec = env;
  }
  if (spec.empty()) return;
  auto store = tessary::OpenCacheStore(spec);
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

}  // namespace tessary_cli
