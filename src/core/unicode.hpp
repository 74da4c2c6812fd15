// Unicode character properties of single code points, from the same tables as the case mapping in
// core/text.hpp. Pure functions.
#pragma once

namespace tessary::core {

/// The Unicode simple upper-case mapping of `c` (`c` itself when it has none).
char32_t ToUpperRune(char32_t c);
/// True for a code point of general category L (Lu, Ll, Lt, Lm, Lo).
bool IsLetter(char32_t c);
/// True for a code point of general category Nd (a decimal digit of any script).
bool IsDecimalDigit(char32_t c);

}  // namespace tessary::core
