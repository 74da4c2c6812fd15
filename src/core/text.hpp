// Text helpers shared by the adapters: Unicode case mapping, white space, UTF-8 repair and small
// ASCII utilities. Pure functions; invalid UTF-8 input bytes are read as U+FFFD.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::core {

/// `s` with every byte that does not start a valid UTF-8 sequence replaced by U+FFFD.
std::string ToValidUTF8(std::string_view s);
bool IsValidUTF8(std::string_view s);

/// Unicode simple lower-case mapping of every code point (invalid bytes become U+FFFD).
std::string ToLower(std::string_view s);
/// True when `a` and `b` are equal under Unicode simple case folding.
bool EqualFold(std::string_view a, std::string_view b);

/// ASCII-only helpers.
std::string ToLowerASCII(std::string_view s);
bool EqualFoldASCII(std::string_view a, std::string_view b);

/// True for a code point with the Unicode White_Space property.
bool IsSpace(char32_t c);
/// `s` without leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view s);
/// The non-empty runs of `s` between Unicode white space.
std::vector<std::string_view> SplitFields(std::string_view s);
/// Splits at every occurrence of `sep` (empty pieces kept).
std::vector<std::string_view> Split(std::string_view s, std::string_view sep);

/// Reads one code point at `s[i]`, advancing `i`; an invalid byte yields U+FFFD and advances by
/// one.
char32_t DecodeRune(std::string_view s, std::size_t& i);
void AppendRune(std::string& out, char32_t c);

/// The value of hexadecimal digit `c` (either case), or -1 when `c` is not one.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// The decimal integer that `s` is exactly (optional sign, digits, within int64), or nothing.
std::optional<std::int64_t> ParseInt64(std::string_view s);

/// Removes one trailing `suffix` (if present).
std::string_view TrimSuffix(std::string_view s, std::string_view suffix);
std::string_view TrimPrefix(std::string_view s, std::string_view prefix);

}  // namespace tessary::core
