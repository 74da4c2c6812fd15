#include "core/unicode.hpp"

#include <utf8proc.h>

namespace tessary::core {
namespace {

utf8proc_category_t CategoryOf(char32_t c) {
  if (c > 0x10FFFF) return UTF8PROC_CATEGORY_CN;
  return utf8proc_category(static_cast<utf8proc_int32_t>(c));
}

}  // namespace

char32_t ToUpperRune(char32_t c) {
  // utf8proc maps U+00DF (sharp s) to U+1E9E, which is no simple upper-case mapping of Unicode.
  if (c > 0x10FFFF || c == 0xDF) return c;
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
}

bool IsLetter(char32_t c) {
  switch (CategoryOf(c)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
      return true;
    default:
      return false;
  }
}

bool IsDecimalDigit(char32_t c) { return CategoryOf(c) == UTF8PROC_CATEGORY_ND; }

}  // namespace tessary::core
