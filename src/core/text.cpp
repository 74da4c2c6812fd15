/*
 * Decodes, repairs, compares and cuts UTF-8 text without throwing on malformed bytes. DecodeRune
 * is the base: the case, space and splitting functions step through a text with it, and it moves
 * the index forward on every call, so their loops end. Trimming and splitting return views into
 * the caller's text, which must outlive them, while the mapping and repair functions build new
 * strings through AppendRune or by copying bytes.
 */
#include "core/text.hpp"

#include <utf8proc.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::core {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Continuation bytes have the bit form 10xxxxxx, so the top two bits decide.
constexpr bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

constexpr char ToLowerByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

char32_t LowerRune(char32_t c) {
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

// Upper-casing first brings together letters that share a capital: both Greek small sigmas become
// the capital, then the same small letter.
char32_t FoldRune(char32_t c) {
  return static_cast<char32_t>(
      utf8proc_tolower(utf8proc_toupper(static_cast<utf8proc_int32_t>(c))));
}

}  // namespace

// Needs i < s.size(). The lead byte gives the length and its payload bits, and each continuation
// byte adds six more: E2 82 AC goes 0x2, 0x82, 0x20AC.
char32_t DecodeRune(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // C0 and C1 are left out because they could start only overlong forms; likewise F5 and above
  // would exceed U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  // A sequence cut off by the end of the text. Stepping one byte, not to the end, lets the
  // remaining bytes be read on their own.
  if (s.size() - i < len) {
    ++i;
    return kReplacement;
  }
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (!IsContinuation(b)) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
  if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
    ++i;
    return kReplacement;
  }
  i += len;
  return cp;
}

void AppendRune(std::string& out, char32_t c) {
  // Surrogates and too large values have no UTF-8 form, so replacing them first keeps the appended
  // bytes valid.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsValidUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    // A decoded U+FFFD is only valid when it was written as its three bytes.
    if (DecodeRune(s, i) == kReplacement && i - start != 3) return false;
  }
  return true;
}

std::string ToValidUTF8(std::string_view s) {
  if (IsValidUTF8(s)) return std::string(s);
  std::string out;
  // A repaired byte grows from one to three, so eight spare bytes cover four repairs before the
  // string must grow.
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    const char32_t c = DecodeRune(s, i);
    // The one-byte step tells a bad byte from a genuine U+FFFD, which takes three bytes and is
    // copied as it stands.
    if (c == kReplacement && i - start == 1) {
      AppendRune(out, kReplacement);
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  return out;
}

std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += ToLowerByte(s[i]);
      ++i;
      continue;
    }
    // The result may differ in byte length: the three-byte Kelvin sign U+212A becomes a one-byte
    // "k".
    AppendRune(out, LowerRune(DecodeRune(s, i)));
  }
  return out;
}

// Each text has its own index because equal texts can differ in byte length. Invalid bytes decode
// to U+FFFD and so match one another.
bool EqualFold(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    // The shortcut needs ASCII on both sides; "k" against the Kelvin sign must go through FoldRune
    // to match.
    if (ca < 0x80 && cb < 0x80) {
      if (ToLowerByte(a[i]) != ToLowerByte(b[j])) return false;
      ++i;
      ++j;
      continue;
    }
    if (FoldRune(DecodeRune(a, i)) != FoldRune(DecodeRune(b, j))) return false;
  }
  // Both must be used up, otherwise a mere prefix would count as equal.
  return i == a.size() && j == b.size();
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToLowerByte(c);
  return out;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  // ASCII folding keeps the byte count, so different sizes settle the answer early.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToLowerByte(a[i]) != ToLowerByte(b[i])) return false;
  }
  return true;
}

bool IsSpace(char32_t c) {
  switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // The run of typographic spaces; the zero-width space U+200B lies just outside it and is not
      // white space.
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view TrimSpace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    if (!IsSpace(DecodeRune(s, next))) break;
    begin = next;
  }
  // Walk forward from the first non-space rune, remembering where the last one ended, so that
  // multi-byte spaces at the end are recognised without decoding backwards.
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size();) {
    if (!IsSpace(DecodeRune(s, i))) end = i;
  }
  return s.substr(begin, end - begin);
}

// A field opens at the first non-space rune and closes at the next space, so runs of spaces yield
// no empty fields.
std::vector<std::string_view> SplitFields(std::string_view s) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  bool in_field = false;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    const bool space = IsSpace(DecodeRune(s, i));
    if (space && in_field) {
      fields.push_back(s.substr(start, at - start));
      in_field = false;
    } else if (!space && !in_field) {
      start = at;
      in_field = true;
    }
  }
  // A field that reaches the end of the text has no space to close it.
  if (in_field) fields.push_back(s.substr(start));
  return fields;
}

// With "," as separator "a,,b" gives "a", "" and "b", and an empty text gives one empty piece.
// With an empty separator an empty text gives no pieces.
std::vector<std::string_view> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> parts;
  if (sep.empty()) {
    // No separator: one piece per UTF-8 sequence (an invalid byte is a piece of its own).
    for (std::size_t i = 0; i < s.size();) {
      const std::size_t start = i;
      DecodeRune(s, i);
      parts.push_back(s.substr(start, i - start));
    }
    return parts;
  }
  std::size_t start = 0;
  for (std::size_t pos = s.find(sep); pos != std::string_view::npos; pos = s.find(sep, start)) {
    parts.push_back(s.substr(start, pos - start));
    start = pos + sep.size();
  }
  parts.push_back(s.substr(start));
  return parts;
}

std::optional<std::int64_t> ParseInt64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Accumulate as a negative number so that the minimum value fits.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Division truncates toward zero, which rounds this negative limit up to the smallest v that
    // still fits. At v = -922337203685477580 a digit 8 passes and gives the minimum, while a digit
    // 9 moves the limit to -922337203685477579 and is refused.
    if (v < (kMin + digit) / 10) return std::nullopt;
    v = v * 10 - digit;
  }
  if (!negative) {
    // 9223372036854775808 without a minus sign has no int64 value, and negating the minimum would
    // overflow.
    if (v == kMin) return std::nullopt;
    v = -v;
  }
  return v;
}

std::string_view TrimSuffix(std::string_view s, std::string_view suffix) {
  if (s.ends_with(suffix)) s.remove_suffix(suffix.size());
  return s;
}

// Takes off a single occurrence: trimming "v" from "vv1" leaves "v1".
std::string_view TrimPrefix(std::string_view s, std::string_view prefix) {
  if (s.starts_with(prefix)) s.remove_prefix(prefix.size());
  return s;
}

}  // namespace tessary::core
