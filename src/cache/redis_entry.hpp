// The form a CacheEntry takes as a Redis value: a versioned binary record whose length and
// checksum are checked on reading, so that a corrupt or truncated value reads as no entry.
// Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tessary/cache.hpp"

namespace tessary::cache {

/// `entry` as a value: "TSCE", a version byte, the payload's length (8 bytes) and CRC-32 (4
/// bytes), then the payload (status, the two times, the headers and the body, little-endian).
std::string EncodeRedisEntry(const CacheEntry& entry);

/// The entry `value` holds, or nothing when it is not exactly one well-formed record of this
/// version.
std::optional<CacheEntry> DecodeRedisEntry(std::string_view value);

/// CRC-32 (the polynomial of zlib and PNG) of `data`.
std::uint32_t Crc32(std::string_view data);

}  // namespace tessary::cache
