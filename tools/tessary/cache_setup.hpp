// The tool's response cache: what its options ask for, and the client that honours them.
#pragma once

#include <chrono>
#include <functional>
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

/// Puts a cache in front of `client`'s transport when one is asked for: --cache, else the
/// TESSARY_CACHE environment variable; none with --no-cache or when neither is set. A cache that
/// cannot be opened or used is passed to `warn` (once for each reason) and the tool goes on
/// without it.
void UseCache(tessary::Client& client, const CacheFlags& flags,
              std::function<void(std::string_view)> warn);

}  // namespace tessary_cli
