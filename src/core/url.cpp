/*
 * Escapes, checks, decodes and compares the texts that make up request URLs, byte by byte and with
 * no shared state. AppendPercentEscape writes the escapes for the path, query and wire encoders,
 * which differ only in the bytes they let through. SplitAuthority is the parser behind
 * SameSchemeAndHost and URLHost, so both read a host in the same way. WithoutUserInfo finds the
 * authority itself, because it must hand back text without one unchanged.
 */
#include "core/url.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.hpp"
#include "tessary/error.hpp"

namespace tessary::core {
namespace {

// Plain ASCII ranges do not depend on the locale, and the bytes of a non-ASCII character fail
// them, so the encoders escape those.
constexpr bool IsAlnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The views point into the URL given to SplitAuthority, so that text must outlive this value.
struct Authority {
  std::string_view scheme;
  std::string_view host;  // with the port, if any
  bool has_userinfo = false;
};

// The scheme and authority of an absolute URL, split as a URL parser does: the authority ends at
// the first "/", "?" or "#", and user information ends at its last "@".
std::optional<Authority> SplitAuthority(std::string_view url) {
  const std::size_t colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  Authority a;
  a.scheme = url.substr(0, colon);
  std::string_view rest = url.substr(colon + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
    a.has_userinfo = true;
    rest = rest.substr(at + 1);
  }
  a.host = rest;
  if (a.host.empty()) return std::nullopt;
  return a;
}

}  // namespace

std::optional<Error> CheckRequestName(std::string_view name) {
  // Control characters (CR and LF among them) have no place in any registry's names or versions.
  bool bad = name.find_first_of("?#%") != std::string_view::npos;
  // Without the cast, a platform with signed char would see UTF-8 bytes as negative, below 0x20,
  // and reject them.
  for (const char c : name) bad = bad || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  for (std::size_t start = 0; !bad;) {
    const std::size_t slash = name.find('/', start);
    const std::string_view segment = name.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Whole segments are compared, so "a/../b" is refused while "a..b" passes.
    bad = segment == "." || segment == "..";
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (bad) return MakePlainError("invalid package name: " + std::string(name), ErrInvalidName);
  return std::nullopt;
}

std::string EscapePathSegment(std::string_view s, std::string_view keep) {
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    if (IsAlnum(c) || keep.find(c) != std::string_view::npos) {
      out += c;
    } else {
      AppendPercentEscape(out, c);
    }
  }
  return out;
}

void AppendPercentEscape(std::string& out, char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The index must come from an unsigned value: as a signed char, 0xE9 is negative and so would be
  // its shifted index. Here it gives 14 and 9, "%E9".
  const auto b = static_cast<unsigned char>(c);
  out += '%';
  out += kHex[b >> 4];
  out += kHex[b & 0x0F];
}

std::optional<std::string> PercentDecode(std::string_view s, std::size_t* bad_escape) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // A digit beyond the end counts as -1, so a text ending in "%4" is refused without reading
    // past it.
    const int hi = i + 1 < s.size() ? HexDigitValue(s[i + 1]) : -1;
    const int lo = i + 2 < s.size() ? HexDigitValue(s[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
      if (bad_escape != nullptr) *bad_escape = i;
      return std::nullopt;
    }
    out += static_cast<char>(hi * 16 + lo);
    // Skips both digits, so decoded bytes are not scanned again: "%2541" gives "%41".
    i += 2;
  }
  return out;
}

std::string EscapeQueryValue(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    if (IsAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      AppendPercentEscape(out, c);
    }
  }
  return out;
}

std::string EscapeForWire(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (const char c : url) {
    const auto b = static_cast<unsigned char>(c);
    // "%" is not in the set, so escapes already in the URL are not escaped twice.
    if (b < 0x21 || b >= 0x7F ||
        std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos) {
      AppendPercentEscape(out, c);
    } else {
      out += c;
    }
  }
  return out;
}

bool SameSchemeAndHost(std::string_view base_url, std::string_view url) {
  const auto base = SplitAuthority(base_url);
  const auto target = SplitAuthority(url);
  // Only user information in `url` rules out a match; `base_url` may carry some.
  if (!base || !target || target->has_userinfo) return false;
  return core::EqualFoldASCII(base->scheme, target->scheme) &&
         core::EqualFoldASCII(base->host, target->host);
}

std::optional<std::string> URLHost(std::string_view url) {
  const auto a = SplitAuthority(url);
  if (!a) return std::nullopt;
  return core::ToLowerASCII(a->host);
}

std::string WithoutUserInfo(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const std::size_t authority = scheme_end + 3;
  const std::size_t end = std::min(url.find_first_of("/?#", authority), url.size());
  // The user information ends at the authority's last "@", as a URL parser reads it.
  const std::size_t at = url.substr(authority, end - authority).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, authority));
  out.append(url.substr(authority + at + 1));
  return out;
}

}  // namespace tessary::core
