/*
 * Checks the UTF-8 text helpers against tables of inputs and exact results. Two rules run through
 * the tables: decoding takes an invalid byte as U+FFFD and moves on by one byte, and case mapping
 * and folding work one code point at a time, with ASCII-only variants beside them. Encoding is
 * checked against decoding and repair against validation, so a change to one helper can fail the
 * tests of another. Trimming and splitting into fields, in contrast, leave invalid bytes as they
 * are.
 */
#include "core/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::core {
namespace {

using namespace std::string_literals;

// U+FFFD in UTF-8, three bytes long, so repairing a string can make it longer.
const std::string kFFFD = "\xEF\xBF\xBD";

TEST(TextTest, DecodeRune) {
  struct Case {
    std::string in;
    char32_t rune;
    // The sequence length for valid input and 1 for invalid input, so the bytes after a bad lead
    // byte are examined again. It is also the only way to tell a genuine U+FFFD, which advances by
    // 3, from a replaced byte, which advances by 1.
    std::size_t advance;
  };
  const std::vector<Case> cases = {
      {"a", U'a', 1},
      {"\xC3\xA9", U'\u00E9', 2},
      {"\xE2\x82\xAC", U'\u20AC', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
      {kFFFD, 0xFFFD, 3},
      {"\x80", 0xFFFD, 1},              // lone continuation byte
      {"\xC0\xAF", 0xFFFD, 1},          // overlong "/"
      {"\xE0\x80\xAF", 0xFFFD, 1},      // overlong, three bytes
      {"\xF0\x82\x82\xAC", 0xFFFD, 1},  // overlong, four bytes
      {"\xED\xA0\x80", 0xFFFD, 1},      // surrogate U+D800
      {"\xED\xBF\xBF", 0xFFFD, 1},      // surrogate U+DFFF
      {"\xF4\x90\x80\x80", 0xFFFD, 1},  // U+110000
      {"\xF5\x80\x80\x80", 0xFFFD, 1},  // lead byte past F4
      {"\xE2\x82", 0xFFFD, 1},          // truncated
      {"\xE2\x28\xA1", 0xFFFD, 1},      // bad continuation
      {"\xFF", 0xFFFD, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    std::size_t i = 0;
    EXPECT_EQ(DecodeRune(c.in, i), c.rune);
    EXPECT_EQ(i, c.advance);
  }
}

TEST(TextTest, AppendRuneEncodesAndReplacesInvalid) {
  struct Case {
    char32_t rune;
    std::string want;
  };
  // The valid values sit on the edges of the encoding lengths: 0x7FF is the last with two bytes,
  // 0x800 the first with three, 0xFFFF the last with three and 0x10000 the first with four.
  const std::vector<Case> cases = {
      {U'a', "a"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, kFFFD},
      {0x110000, kFFFD},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendRune(out, c.rune);
    EXPECT_EQ(out, c.want) << static_cast<std::uint32_t>(c.rune);
    std::size_t i = 0;
    // Replaced runes are left out, because decoding gives back U+FFFD and not the surrogate or
    // oversized value that went in.
    if (c.want != kFFFD) {
      EXPECT_EQ(DecodeRune(out, i), c.rune);
    }
  }
}

TEST(TextTest, ValidUTF8) {
  struct Case {
    std::string in;
    bool valid;
    std::string repaired;
  };
  // Some literals are split, as in "a\xFF" "b", because a hex escape takes in every hex digit that
  // follows and b is one. The s suffix on the last row keeps the bytes after the NUL.
  const std::vector<Case> cases = {
      {"", true, ""},
      {"plain", true, "plain"},
      {"caf\xC3\xA9 " + kFFFD, true, "caf\xC3\xA9 " + kFFFD},
      {"a\xFF"
       "b",
       false, "a" + kFFFD + "b"},
      // Every invalid byte is replaced on its own.
      {"\xC0\xAF", false, kFFFD + kFFFD},
      {"\xED\xA0\x80x", false, kFFFD + kFFFD + kFFFD + "x"},
      {"\xE2\x82", false, kFFFD + kFFFD},
      {"ok\xE2\x82\xAC\x80", false, "ok\xE2\x82\xAC" + kFFFD},
      {"nul\0inside"s, true, "nul\0inside"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(IsValidUTF8(c.in), c.valid);
    EXPECT_EQ(ToValidUTF8(c.in), c.repaired);
    EXPECT_TRUE(IsValidUTF8(ToValidUTF8(c.in)));
  }
}

TEST(TextTest, CaseMapping) {
  struct Case {
    std::string in;
    std::string lower;
  };
  // Lowercasing can change the length in bytes: the Kelvin sign takes three and becomes a single
  // "k". An invalid byte comes out as U+FFFD, so the result is valid UTF-8 even when the input is
  // not.
  const std::vector<Case> cases = {
      {"Hello WORLD 123", "hello world 123"},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},                // ÉTÉ
      {"\xCE\xA3\xCE\x9F\xCE\xA6", "\xCF\x83\xCE\xBF\xCF\x86"},  // ΣΟΦ, no final-sigma rule
      {"\xD0\x9C\xD0\x9E\xD0\xA1", "\xD0\xBC\xD0\xBE\xD1\x81"},  // МОС
      {"\xE2\x84\xAA", "k"},                                     // Kelvin sign
      {"\xC4\xB0", "i"},                                         // İ, simple mapping
      {"A\xFF"
       "B",
       "a" + kFFFD + "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(ToLower(c.in), c.lower);
  }
  // The ASCII variant changes only A to Z: T and A are lowered, while both bytes of É pass through
  // untouched.
  EXPECT_EQ(ToLowerASCII("\xC3\x89T\xC3\x89 Ab"), "\xC3\x89t\xC3\x89 ab");
}

TEST(TextTest, EqualFold) {
  struct Case {
    std::string a, b;
    bool fold, fold_ascii;
  };
  // Equal strings may differ in size, as "k" and the three-byte Kelvin sign do, so EqualFold
  // cannot reject a pair by comparing lengths. ß against SS would need one character to match two,
  // which simple folding does not do.
  const std::vector<Case> cases = {
      {"Serde", "sERDE", true, true},
      {"serde", "serde_", false, false},
      {"", "", true, true},
      {"k", "\xE2\x84\xAA", true, false},     // Kelvin sign folds to k
      {"s", "\xC5\xBF", true, false},         // long s folds to s
      {"\xCF\x83", "\xCF\x82", true, false},  // σ and ς
      {"\xC3\xA9", "\xC3\x89", true, false},  // é and É
      {"\xC3\xA9", "e", false, false},
      {"Stra\xC3\x9F"
       "e",
       "STRASSE", false, false},        // no full folding
      {"a\xFF", "A\xFE", true, false},  // invalid bytes both read as U+FFFD
      {"a", "a\xCC\x81", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.a) + " vs " + ::testing::PrintToString(c.b));
    EXPECT_EQ(EqualFold(c.a, c.b), c.fold);
    // Swapping the arguments must give the same answer, which catches folding that is applied to
    // one side only.
    EXPECT_EQ(EqualFold(c.b, c.a), c.fold);
    EXPECT_EQ(EqualFoldASCII(c.a, c.b), c.fold_ascii);
  }
}

TEST(TextTest, WhiteSpace) {
  // 0x2000 and 0x200A are the ends of a run of space characters; 0x200B, right after it, appears
  // in the list of non-spaces below.
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028,
                     0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(IsSpace(c)) << static_cast<std::uint32_t>(c);
  }
  // Zero-width space, BOM and NUL are not White_Space; neither is the separator block's edge.
  for (char32_t c : {0x00, 0x08, 0x0E, 0x1F, 0x200B, 0xFEFF, 0x180E, 0x2027, 0x2030, 0xFFFD}) {
    EXPECT_FALSE(IsSpace(c)) << static_cast<std::uint32_t>(c);
  }

  const std::string nbsp = "\xC2\xA0", ideo = "\xE3\x80\x80";
  struct Case {
    std::string in;
    std::string trimmed;
    std::vector<std::string> fields;
  };
  // Trimming touches only the ends, so the \v\f inside "line one\v\fline two" stays, while
  // SplitFields treats any run of white space as one gap and yields no empty fields.
  const std::vector<Case> cases = {
      {"", "", {}},
      {" \t\n", "", {}},
      {"  a b  ", "a b", {"a", "b"}},
      {nbsp + "x" + ideo + "y" + ideo, "x" + ideo + "y", {"x", "y"}},
      {"\r\nline one\v\fline two\xC2\x85", "line one\v\fline two", {"line", "one", "line", "two"}},
      {"\xFF a \xFF", "\xFF a \xFF", {"\xFF", "a", "\xFF"}},
      {"caf\xC3\xA9", "caf\xC3\xA9", {"caf\xC3\xA9"}},
      {"\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a",
       {"\xE2\x80\x8B"
        "a"}},  // zero-width space stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(TrimSpace(c.in), c.trimmed);
    const auto fields = SplitFields(c.in);
    EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.end()), c.fields);
  }
}

TEST(TextTest, Split) {
  struct Case {
    std::string in, sep;
    std::vector<std::string> want;
  };
  // With a separator given, n matches make n + 1 pieces: ",a,,b," has four commas and five pieces,
  // three of them empty. Matches are taken from the left without overlap, so in "a::b:::c" the
  // third colon of the run stays with c.
  const std::vector<Case> cases = {
      {"a,b,c", ",", {"a", "b", "c"}},
      {",a,,b,", ",", {"", "a", "", "b", ""}},
      {"", ",", {""}},
      {"abc", ",", {"abc"}},
      {"a::b:::c", "::", {"a", "b", ":c"}},
      {"a\xC3\xA9"
       "b",
       "",
       {"a", "\xC3\xA9", "b"}},  // empty separator: one piece per sequence
      {"", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in + " / " + c.sep);
    const auto parts = Split(c.in, c.sep);
    EXPECT_EQ(std::vector<std::string>(parts.begin(), parts.end()), c.want);
  }
}

TEST(TextTest, ParseInt64) {
  struct Case {
    const char* in;
    std::optional<std::int64_t> want;
  };
  // The whole string must be a number that fits, or there is no value at all, not even for the
  // digits read so far. The lowest value has a magnitude one above INT64_MAX, so a parser that
  // builds the positive number first and negates it afterwards would wrongly refuse it.
  const std::vector<Case> cases = {
      {"0", 0},
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1_000", std::nullopt},
      {"1.0", std::nullopt},
      {"0x10", std::nullopt},
      {"--1", std::nullopt},
      {"12a", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ParseInt64(c.in), c.want);
  }
}

TEST(TextTest, TrimPrefixSuffix) {
  EXPECT_EQ(TrimSuffix("pkg.tar.gz", ".gz"), "pkg.tar");
  EXPECT_EQ(TrimSuffix("pkg.gz.gz", ".gz"), "pkg.gz");  // one occurrence only
  // The text is shorter than the suffix, so it comes back unchanged; the lengths have to be
  // compared before the end is cut out.
  EXPECT_EQ(TrimSuffix("gz", ".gz"), "gz");
  EXPECT_EQ(TrimSuffix("abc", ""), "abc");
  EXPECT_EQ(TrimPrefix("vv1.0", "v"), "v1.0");
  EXPECT_EQ(TrimPrefix("1.0", "v"), "1.0");
  // A prefix that is the whole string is still removed and leaves nothing.
  EXPECT_EQ(TrimPrefix("v", "v"), "");
}

}  // namespace
}  // namespace tessary::core
