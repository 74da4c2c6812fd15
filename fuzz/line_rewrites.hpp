// Rewrites of a line-oriented text that the registry text readers must not notice.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/lines.hpp"

namespace tessary::fuzz {

/// Every line feed preceded by a carriage return.
inline std::string WithCRLF(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

/// `lines` (each ending in a line feed) inserted before the first line and after every line feed.
inline std::string WithExtraLines(std::string_view text, std::string_view lines) {
  std::string out(lines);
  for (const char c : text) {
    out += c;
    if (c == '\n') out += lines;
  }
  return out;
}

/// True when `text` holds no carriage return and every line is short enough that one more byte
/// keeps it within the line limit, so that WithCRLF yields the same lines.
inline bool MayAddCarriageReturns(std::string_view text) {
  if (text.find('\r') != std::string_view::npos) return false;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    if (end - start + 1 > core::kMaxLineBytes) return false;
    start = end;
  }
  return true;
}

}  // namespace tessary::fuzz
