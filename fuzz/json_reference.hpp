// A plain recursive-descent checker of the JSON grammar, written independently of the decoder, that
// the fuzz targets compare the decoder against. It accepts what the decoding rules accept beyond
// strict JSON (any byte of 0x80 and above inside strings, unpaired surrogate escapes, integers of
// any length) and answers "unknown" where the decoder has a documented limit of its own (nesting
// deeper than the parser's maximum depth, numbers beyond the range of a double).
#pragma once

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tessary::fuzz {

enum class Verdict { kValid, kInvalid, kUnknown };

class JSONReference {
 public:
  static Verdict Check(std::string_view text) {
    JSONReference r(text);
    r.SkipSpace();
    if (!r.Value(0)) return r.unknown_ ? Verdict::kUnknown : Verdict::kInvalid;
    r.SkipSpace();
    if (r.i_ != r.s_.size()) return r.unknown_ ? Verdict::kUnknown : Verdict::kInvalid;
    return r.unknown_ ? Verdict::kUnknown : Verdict::kValid;
  }

 private:
  // The parser's own maximum nesting (simdjson's default is 1024); documents near it are not
  // judged.
  static constexpr int kMaxDepth = 1000;

  explicit JSONReference(std::string_view s) : s_(s) {}

  bool AtEnd() const { return i_ >= s_.size(); }
  char Peek() const { return s_[i_]; }

  void SkipSpace() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) ++i_;
  }

  bool Literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  bool Value(int depth) {
    if (AtEnd()) return false;
    switch (Peek()) {
      case '{':
        return Object(depth + 1);
      case '[':
        return Array(depth + 1);
      case '"':
        return String();
      case 't':
        return Literal("true");
      case 'f':
        return Literal("false");
      case 'n':
        return Literal("null");
      default:
        return Number();
    }
  }

  bool Object(int depth) {
    if (depth > kMaxDepth) {
      unknown_ = true;
      return false;
    }
    ++i_;  // '{'
    SkipSpace();
    if (!AtEnd() && Peek() == '}') {
      ++i_;
      return true;
    }
    for (;;) {
      SkipSpace();
      if (AtEnd() || Peek() != '"' || !String()) return false;
      SkipSpace();
      if (AtEnd() || Peek() != ':') return false;
      ++i_;
      SkipSpace();
      if (!Value(depth)) return false;
      SkipSpace();
      if (AtEnd()) return false;
      if (Peek() == '}') {
        ++i_;
        return true;
      }
      if (Peek() != ',') return false;
      ++i_;
    }
  }

  bool Array(int depth) {
    if (depth > kMaxDepth) {
      unknown_ = true;
      return false;
    }
    ++i_;  // '['
    SkipSpace();
    if (!AtEnd() && Peek() == ']') {
      ++i_;
      return true;
    }
    for (;;) {
      SkipSpace();
      if (!Value(depth)) return false;
      SkipSpace();
      if (AtEnd()) return false;
      if (Peek() == ']') {
        ++i_;
        return true;
      }
      if (Peek() != ',') return false;
      ++i_;
    }
  }

  static bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  bool String() {
    ++i_;  // '"'
    while (!AtEnd()) {
      const auto c = static_cast<unsigned char>(Peek());
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        ++i_;
        if (AtEnd()) return false;
        const char e = Peek();
        if (e == 'u') {
          if (s_.size() - i_ < 5) return false;
          for (std::size_t k = 1; k <= 4; ++k) {
            if (!IsHex(s_[i_ + k])) return false;
          }
          i_ += 5;
          continue;
        }
        if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) return false;
      }
      ++i_;
    }
    return false;
  }

  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  bool Number() {
    const std::size_t start = i_;
    if (!AtEnd() && Peek() == '-') ++i_;
    if (AtEnd() || !IsDigit(Peek())) return false;
    if (Peek() == '0') {
      ++i_;
    } else {
      while (!AtEnd() && IsDigit(Peek())) ++i_;
    }
    if (!AtEnd() && Peek() == '.') {
      ++i_;
      if (AtEnd() || !IsDigit(Peek())) return false;
      while (!AtEnd() && IsDigit(Peek())) ++i_;
    }
    if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
      ++i_;
      if (!AtEnd() && (Peek() == '+' || Peek() == '-')) ++i_;
      if (AtEnd() || !IsDigit(Peek())) return false;
      while (!AtEnd() && IsDigit(Peek())) ++i_;
    }
    // A number a double cannot hold is the decoder's documented limit, not a grammar question.
    const std::string token(s_.substr(start, i_ - start));
    errno = 0;
    const double d = std::strtod(token.c_str(), nullptr);
    if (std::isinf(d)) unknown_ = true;
    return true;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  bool unknown_ = false;
};

}  // namespace tessary::fuzz
