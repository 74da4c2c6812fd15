#include "core/url.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tessary/error.hpp"

namespace tessary::core {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

constexpr bool IsAlnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

void AppendEscaped(std::string& out, char c) {
  const auto b = static_cast<unsigned char>(c);
  out += '%';
  out += kHex[b >> 4];
  out += kHex[b & 0x0F];
}

}  // namespace

std::optional<Error> CheckRequestName(std::string_view name) {
  bool bad = name.find_first_of("?#%") != std::string_view::npos;
  for (std::size_t start = 0; !bad;) {
    const std::size_t slash = name.find('/', start);
    const std::string_view segment = name.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    bad = segment == "." || segment == "..";
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (bad) return MakePlainError("invalid package name: " + std::string(name));
  return std::nullopt;
}

std::string EscapePathSegment(std::string_view s, std::string_view keep) {
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    if (IsAlnum(c) || keep.find(c) != std::string_view::npos) {
      out += c;
    } else {
      AppendEscaped(out, c);
    }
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
      AppendEscaped(out, c);
    }
  }
  return out;
}

std::string EscapeForWire(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (const char c : url) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x21 || b >= 0x7F ||
        std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos) {
      AppendEscaped(out, c);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tessary::core
