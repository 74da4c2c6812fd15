// The parts of HTTP caching (RFC 9111) that the caching transport needs: Cache-Control directives,
// HTTP dates, a response's freshness lifetime and age, and a small stable hash for store keys and
// checksums. Pure functions.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessary/client.hpp"

namespace tessary::cache {

using TimePoint = std::chrono::system_clock::time_point;

/// The directives of every Cache-Control header of a message, combined (the most restrictive wins
/// where two disagree). "Pragma: no-cache" counts as no-cache when there is no Cache-Control.
struct CacheControl {
  bool NoStore = false;
  bool NoCache = false;  ///< also a qualified no-cache="field", which is read as the plain one
  /// Seconds; an invalid or negative value is 0 (stale at once), a huge one is cut at 2^31.
  std::optional<std::int64_t> MaxAge;
};
CacheControl ParseCacheControl(const Headers& headers);

/// An HTTP date: IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), or the obsolete RFC 850 and
/// asctime forms; nothing for any other text. In seconds, so that any year fits.
std::optional<std::chrono::sys_seconds> ParseHTTPDate(std::string_view text);

/// The longest freshness or age this cache counts with (2^31 seconds, as RFC 9111 caps
/// delta-seconds); keeps every time computed from a response within the clock's range.
inline constexpr std::chrono::seconds kMaxLifetime{std::int64_t{1} << 31};

/// Until when a response that arrived at `response_time` is fresh: its max-age, or Expires counted
/// from its Date, less the Age the response already had (its Age header, or how far its Date lies
/// before `response_time`); `default_max_age` from `response_time` when it states none;
/// `response_time` itself (stale at once) for no-cache.
TimePoint FreshUntil(const Headers& headers, TimePoint response_time,
                     std::chrono::seconds default_max_age);

/// The first value of header `name` (compared without regard to ASCII case), or null.
const std::string* FindHeader(const Headers& headers, std::string_view name);
/// Every value of header `name` joined with ", ", or nothing when there is none.
std::optional<std::string> JoinedHeader(const Headers& headers, std::string_view name);

/// A 64-bit hash that is the same on every machine and in every build, so stores may persist it.
/// Not cryptographic: stores compare the full key as well.
std::uint64_t StableHash(std::string_view data, std::uint64_t seed = 0);

}  // namespace tessary::cache
