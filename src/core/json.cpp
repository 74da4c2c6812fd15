// The JSON binding: one walker that interprets record descriptors directly over the positions the
// first pass finds (json_stage1.hpp; no DOM, no copy of the text), checking every value it reads or
// skips, plus the scalar descriptors and the repair of invalid UTF-8 inside strings.
#include "tessary/json.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "core/json_stage1.hpp"
#include "core/text.hpp"

namespace tessary::json {

namespace {

// ---- Key matching ----

bool IsASCII(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if ((word & 0x8080808080808080u) != 0) return false;
  }
  for (; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  }
  return true;
}

// The slot hash of a key: its length and three of its bytes, each with the bit that tells ASCII
// letter case (0x20) set, so that keys differing only in ASCII letter case share a probe chain.
// (Other bytes that differ only in that bit share one too; the probe compares whole keys.)
inline std::uint32_t KeyHash(std::string_view key) {
  const std::size_t n = key.size();
  if (n == 0) return 0;
  auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(key[i] | 0x20) & 0xFFu; };
  return static_cast<std::uint32_t>(n) * 0x9E3779B1u ^ at(0) * 0x85EBCA77u ^
         at(n / 2) * 0xC2B2AE3Du ^ at(n - 1) * 0x27D4EB2Fu;
}

// Keys are short: comparing them in place beats a call to memcmp. From 8 to 16 bytes, the first
// and the last eight (which may overlap) are compared as two words.
inline bool Same(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n > 16) return std::memcmp(a.data(), b.data(), n) == 0;
  if (n >= 8) {
    std::uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a.data(), 8);
    std::memcpy(&b0, b.data(), 8);
    std::memcpy(&a1, a.data() + n - 8, 8);
    std::memcpy(&b1, b.data() + n - 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

// Open addressing over the ASCII field keys; the non-ASCII ones are few and searched one by one.
struct RecordIndex {
  std::vector<std::uint16_t> slots;  // field index + 1, or 0 for an empty slot
  std::uint32_t mask = 0;
  std::vector<std::uint16_t> non_ascii;  // fields whose key is not ASCII, in declared order
};

const RecordIndex* IndexFields(const FieldDesc* fields, std::size_t count) {
  if (count > 0xFFFF) return nullptr;  // the slots hold 16-bit indices; search one by one
  auto* index = new RecordIndex;       // lives as long as the descriptor that points to it
  std::size_t size = 16;
  while (size < 4 * count) size *= 2;
  index->slots.assign(size, 0);
  index->mask = static_cast<std::uint32_t>(size - 1);
  for (std::size_t i = 0; i < count; ++i) {
    if (!IsASCII(fields[i].key)) {
      index->non_ascii.push_back(static_cast<std::uint16_t>(i));
      continue;
    }
    std::uint32_t h = KeyHash(fields[i].key) & index->mask;
    while (index->slots[h] != 0) h = (h + 1) & index->mask;
    index->slots[h] = static_cast<std::uint16_t>(i + 1);
  }
  return index;
}

namespace {

// The field that a key selects, or -1: the field whose key equals it, failing that the first
// declared field whose key equals it ignoring letter case.
int FindFieldSlow(const TypeDesc& d, std::string_view key) {
  const FieldDesc* f = d.fields;
  const int n = static_cast<int>(d.field_count);
  for (int i = 0; i < n; ++i) {
    if (Same(f[i].key, key)) return i;
  }
  for (int i = 0; i < n; ++i) {
    if (core::EqualFold(f[i].key, key)) return i;
  }
  return -1;
}

// `ascii` tells whether the key is all ASCII.
inline int FindField(const TypeDesc& d, std::string_view key, bool ascii) {
  const RecordIndex* index = d.index;
  if (index == nullptr) [[unlikely]]
    return FindFieldSlow(d, key);
  const FieldDesc* f = d.fields;
  int fold = -1;
  for (std::uint32_t h = KeyHash(key) & index->mask;; h = (h + 1) & index->mask) {
    const int slot = index->slots[h];
    if (slot == 0) break;
    const int i = slot - 1;
    if (f[i].key.size() != key.size()) continue;
    if (Same(f[i].key, key)) return i;
    if ((fold < 0 || i < fold) && core::EqualFoldASCII(f[i].key, key)) fold = i;
  }
  // An ASCII field matched ignoring case implies an ASCII key; that key may still fold onto an
  // earlier non-ASCII field (the Kelvin sign, the long s).
  if (fold >= 0) {
    for (std::uint16_t i : index->non_ascii) {
      if (i >= fold) break;
      if (core::EqualFold(f[i].key, key)) return i;
    }
    return fold;
  }
  if (!ascii) return FindFieldSlow(d, key);
  for (std::uint16_t i : index->non_ascii) {
    if (core::EqualFold(f[i].key, key)) return i;
  }
  return -1;
}

// ---- The document's index ----

// The byte classes the reader asks about. JSON white space is exactly these four bytes.
inline bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// A number or literal ends at white space, a structural character or the end of the text.
inline bool EndsToken(char c) {
  return IsSpace(c) || c == ',' || c == ':' || c == ']' || c == '}' || c == '[' || c == '{';
}

// One index per thread, reused for every document.
Indexer& ThreadIndexer() {
  thread_local Indexer indexer;
  return indexer;
}

// Every backslash escape in the text is one of JSON's. Checked once for the whole text, so that
// skipped strings need no look at all and read strings are unescaped without checks. (The first
// stage pairs backslashes the same way, so a backslash pairs here as it does inside its string.)
bool EscapesValid(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while ((p = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)))) !=
         nullptr) {
    if (end - p < 2) return false;
    switch (p[1]) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        p += 2;
        break;
      case 'u':
        if (end - p < 6) return false;
        for (int k = 2; k < 6; ++k) {
          if (core::HexDigitValue(p[k]) < 0) return false;
        }
        p += 6;
        break;
      default:
        return false;
    }
  }
  return true;
}

// ---- Errors, built only on failure while unwinding ----

// The JSON type of a value, told by its first byte.
enum class Type : std::uint8_t { kObject, kArray, kString, kNumber, kBool, kNull, kInvalid };

inline Type TypeOf(char c) {
  switch (c) {
    case '{':
      return Type::kObject;
    case '[':
      return Type::kArray;
    case '"':
      return Type::kString;
    case 't':
    case 'f':
      return Type::kBool;
    case 'n':
      return Type::kNull;
    default:
      return (c == '-' || IsDigit(c)) ? Type::kNumber : Type::kInvalid;
  }
}

struct Failure {
  std::string path;
  std::string detail;
  // Set when the text is not JSON at all; such a failure carries no path and is never forgiven.
  SyntaxCode syntax = SyntaxCode::kNone;
};

const char* TypeName(Type t) {
  switch (t) {
    case Type::kArray:
      return "array";
    case Type::kObject:
      return "object";
    case Type::kNumber:
      return "number";
    case Type::kString:
      return "string";
    case Type::kBool:
      return "boolean";
    case Type::kNull:
      return "null";
    case Type::kInvalid:
      break;
  }
  return "value";
}

const char* ExpectedName(const TypeDesc& d) {
  switch (d.kind) {
    case Kind::kString:
    case Kind::kTimestamp:
      return "string";
    case Kind::kInt:
      return "integer";
    case Kind::kBool:
      return "boolean";
    case Kind::kDouble:
      return "number";
    case Kind::kAny:
      return "value";
    case Kind::kRecord:
    case Kind::kMap:
      return "object";
    case Kind::kList:
      return "array";
    case Kind::kOptional:
    case Kind::kRaw:
      return ExpectedName(*d.element);
  }
  return "value";
}

[[gnu::cold, gnu::noinline]] bool Fail(Failure& f, std::string detail) {
  f.path.clear();
  f.detail = std::move(detail);
  return false;
}

[[gnu::cold, gnu::noinline]] bool Syntax(Failure& f, SyntaxCode e) {
  f.path.clear();
  f.detail.clear();
  f.syntax = e;
  return false;
}

[[gnu::cold, gnu::noinline]] bool Mismatch(Failure& f, const TypeDesc& d, Type got) {
  if (got == Type::kInvalid) return Syntax(f, SyntaxCode::kStructure);
  return Fail(f, std::string("expected ") + ExpectedName(d) + ", got " + TypeName(got));
}

// Puts `segment` in front of the path built so far: a field name is joined with ".", an index or a
// map key in brackets is not. A syntax failure keeps no path.
void Prepend(Failure& f, std::string segment) {
  if (f.syntax != SyntaxCode::kNone) return;
  if (f.path.empty()) {
    f.path = std::move(segment);
    return;
  }
  if (f.path.front() != '[') segment += '.';
  f.path.insert(0, segment);
}

[[gnu::cold, gnu::noinline]] bool AddField(Failure& f, std::string_view key) {
  Prepend(f, std::string(key));
  return false;
}

[[gnu::cold, gnu::noinline]] bool AddIndex(Failure& f, std::size_t i) {
  std::string seg = "[";
  seg += std::to_string(i);
  seg += ']';
  Prepend(f, std::move(seg));
  return false;
}

[[gnu::cold, gnu::noinline]] bool AddKey(Failure& f, std::string_view key) {
  std::string seg = "[\"";
  for (char c : key) {
    if (c == '"' || c == '\\') seg += '\\';
    seg += c;
  }
  seg += "\"]";
  Prepend(f, std::move(seg));
  return false;
}

// ---- Scalars ----

// A string's content as it stands in the text: whether it holds escapes, and whether it is all
// ASCII.
struct Text {
  std::string_view raw;
  bool escaped = false;
  bool ascii = true;
};

// Both properties of `t.raw` in one pass, eight bytes at a time: a byte equal to the backslash
// becomes zero under the XOR, and the classic test finds a zero byte; any high bit means a byte
// beyond ASCII. This beats calls to memchr for the short texts that make up most documents. The
// last few bytes are read as the word that ends with them, shifted so that only they remain
// (shifted-in zero bytes are neither backslashes nor high), when the text before `floor` is not
// touched; `floor` is the start of the document.
[[gnu::always_inline]] inline void Classify(Text& t, const char* floor) {
  const char* p = t.raw.data();
  const std::size_t n = t.raw.size();
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  std::uint64_t any_high = 0;
  std::uint64_t any_backslash = 0;
  const auto add = [&](std::uint64_t word) {
    any_high |= word;
    const std::uint64_t x = word ^ (kOnes * '\\');
    any_backslash |= (x - kOnes) & ~x & kHighs;
  };
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    add(word);
  }
  if (const std::size_t rest = n - i; rest != 0) {
    if (std::endian::native == std::endian::little &&
        static_cast<std::size_t>(p - floor) + n >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p + n - 8, 8);
      add(word >> (8 * (8 - rest)));
    } else {
      for (; i < n; ++i) {
        any_high |= static_cast<unsigned char>(p[i]);
        any_backslash |= p[i] == '\\' ? kHighs : 0;
      }
    }
  }
  t.escaped = any_backslash != 0;
  t.ascii = (any_high & kHighs) == 0;
}

unsigned Hex4(const char* p) {
  unsigned v = 0;
  for (int k = 0; k < 4; ++k) v = v * 16 + static_cast<unsigned>(core::HexDigitValue(p[k]));
  return v;
}

// Decodes the escapes of `raw` (already known to be valid) into `out`. An escaped surrogate that is
// not part of a pair becomes U+FFFD. The result is never longer than the escaped text.
void Unescape(std::string_view raw, std::string& out) {
  out.clear();
  out.reserve(raw.size());
  const char* p = raw.data();
  const char* const end = p + raw.size();
  while (p < end) {
    const char* b =
        static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)));
    if (b == nullptr) b = end;
    out.append(p, static_cast<std::size_t>(b - p));
    if (b == end) break;
    const char c = b[1];
    p = b + 2;
    switch (c) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        // A surrogate that is not part of a pair becomes U+FFFD (AppendRune writes it so).
        char32_t cp = Hex4(p);
        p += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
          const unsigned low = Hex4(p + 2);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            p += 6;
          }
        }
        core::AppendRune(out, cp);
        break;
      }
      default:  // '"', '\\', '/'
        out += c;
        break;
    }
  }
}

inline void Assign(std::string& out, Text t) {
  if (t.escaped) [[unlikely]] {
    Unescape(t.raw, out);
  } else {
    out.assign(t.raw);
  }
}

// The text of `t` with its escapes decoded, in `scratch` when it has any.
inline std::string_view Plain(Text t, std::string& scratch) {
  if (!t.escaped) [[likely]]
    return t.raw;
  Unescape(t.raw, scratch);
  return scratch;
}

// The end of the JSON number at p, or null when the text there is not one number followed by the
// end of a token. `integral` tells whether it has neither fraction nor exponent.
const char* ScanNumber(const char* p, const char* end, bool& integral) {
  if (p < end && *p == '-') ++p;
  if (p == end) return nullptr;
  if (*p == '0') {
    ++p;
  } else if (*p >= '1' && *p <= '9') {
    while (++p < end && IsDigit(*p)) {
    }
  } else {
    return nullptr;
  }
  integral = true;
  if (p < end && *p == '.') {
    integral = false;
    if (++p == end || !IsDigit(*p)) return nullptr;
    while (++p < end && IsDigit(*p)) {
    }
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    integral = false;
    if (++p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !IsDigit(*p)) return nullptr;
    while (++p < end && IsDigit(*p)) {
    }
  }
  if (p < end && !EndsToken(*p)) return nullptr;
  return p;
}

// For a number std::from_chars found out of range: whether it is too large (rather than too
// small) for a double, told by the decimal position of its first significant digit.
bool TooLarge(const char* p, const char* end) {
  if (*p == '-') ++p;
  long long magnitude = 0;
  const char* q = p;
  while (q < end && IsDigit(*q)) ++q;
  if (!(q - p == 1 && *p == '0')) {
    magnitude = q - p;
  } else if (q < end && *q == '.') {
    for (++q; q < end && *q == '0'; ++q) --magnitude;
  }
  while (q < end && *q != 'e' && *q != 'E') ++q;
  if (q < end) {
    ++q;
    const bool negative = *q == '-';
    if (*q == '+' || *q == '-') ++q;
    long long exponent = 0;
    for (; q < end && exponent < 1'000'000; ++q) exponent = exponent * 10 + (*q - '0');
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude > 0;
}

// ---- The reader ----
//
// A cursor over the index: `pos` names the structural character or scalar the reader stands on.
// Every value is either read into its member or skipped, and both check it fully, so a document
// that is read to its end without failure is valid JSON.

class Reader {
 public:
  Reader(std::string_view text, const std::uint32_t* positions, std::uint32_t count, bool borrowed)
      : text_(text.data()),
        end_(text.data() + text.size()),
        positions_(positions),
        count_(count),
        borrowed_(borrowed) {}

  /// Whether the text is the caller's document (which outlives the decode), not a repaired copy.
  bool Borrowed() const { return borrowed_; }

  /// The byte the reader stands on, or NUL past the last.
  char Peek() const { return pos_ < count_ ? text_[positions_[pos_]] : '\0'; }
  bool AtEnd() const { return pos_ == count_; }
  void Advance() { ++pos_; }

  /// The text from `begin` (a position in the text) to the end of the value just read.
  std::string_view TextSince(std::uint32_t begin) const {
    const char* end = pos_ < count_ ? text_ + positions_[pos_] : end_;
    while (end > text_ + begin && IsSpace(end[-1])) --end;
    return {text_ + begin, static_cast<std::size_t>(end - (text_ + begin))};
  }
  /// Where in the text the value the reader stands on begins.
  std::uint32_t Offset() const { return positions_[pos_]; }

  /// Where the reader stands, to come back to after a value that did not fit.
  struct Mark {
    std::uint32_t pos, depth;
  };
  Mark Here() const { return {pos_, depth_}; }
  void Back(Mark m) {
    pos_ = m.pos;
    depth_ = m.depth;
  }

  /// Steps into the container the reader stands on; false when it is nested too deeply.
  bool Enter(Failure& f) {
    if (++depth_ > kMaxDepth) [[unlikely]]
      return Syntax(f, SyntaxCode::kDepth);
    ++pos_;
    return true;
  }
  /// After an element or member: true and past the "," when another follows, false past the
  /// closing bracket `close` (or on a syntax error, which `f` then holds).
  bool Next(Failure& f, char close, bool& more) {
    const char c = Peek();
    ++pos_;
    if (c == ',') {
      more = true;
      return true;
    }
    more = false;
    if (c == close) [[likely]] {
      --depth_;
      return true;
    }
    return Syntax(f, SyntaxCode::kStructure);
  }
  /// Right after Enter: true past the closing bracket when the container is empty.
  bool Empty(char close) {
    if (Peek() != close) return false;
    ++pos_;
    --depth_;
    return true;
  }

  /// The string the reader stands on. Its closing quote is the last quote before the next
  /// position, which is never further than white space away.
  [[gnu::always_inline]] bool String(Failure& f, Text& out) {
    const char* begin = text_ + positions_[pos_] + 1;
    const char* close = text_ + positions_[pos_ + 1];
    do {
      --close;
    } while (IsSpace(*close));
    if (*close != '"' || close < begin) [[unlikely]]
      return Syntax(f, SyntaxCode::kString);
    ++pos_;
    out.raw = std::string_view(begin, static_cast<std::size_t>(close - begin));
    Classify(out, text_);
    return true;
  }
  /// An object member's key and the ":" after it.
  [[gnu::always_inline]] bool Key(Failure& f, Text& key) {
    if (Peek() != '"') [[unlikely]]
      return Syntax(f, SyntaxCode::kStructure);
    if (!String(f, key)) return false;
    if (Peek() != ':') [[unlikely]]
      return Syntax(f, SyntaxCode::kStructure);
    ++pos_;
    return true;
  }

  /// An object member's key and the ":" after it, when the key itself is not wanted.
  bool SkipKey(Failure& f) {
    if (Peek() != '"' || pos_ + 1 >= count_ || text_[positions_[pos_ + 1]] != ':') [[unlikely]]
      return Syntax(f, SyntaxCode::kStructure);
    pos_ += 2;
    return true;
  }

  bool Null(Failure& f) {
    if (!Literal("null")) [[unlikely]]
      return Syntax(f, SyntaxCode::kNull);
    ++pos_;
    return true;
  }
  bool Bool(Failure& f, bool* out) {
    const bool value = *At() == 't';
    if (!Literal(value ? "true" : "false")) [[unlikely]]
      return Syntax(f, value ? SyntaxCode::kTrue : SyntaxCode::kFalse);
    ++pos_;
    if (out != nullptr) *out = value;
    return true;
  }
  bool Int(Failure& f, std::int64_t* out) {
    const char* p = At();
    bool integral = false;
    const char* e = ScanNumber(p, end_, integral);
    if (e == nullptr) [[unlikely]]
      return Syntax(f, SyntaxCode::kNumber);
    if (!integral) [[unlikely]]
      return Fail(f, "expected integer, got number");
    ++pos_;
    const bool negative = *p == '-';
    const char* d = p + (negative ? 1 : 0);
    if (e - d > 19) [[unlikely]]
      return Fail(f, "integer out of range");
    std::uint64_t v = 0;
    for (; d < e; ++d) v = v * 10 + static_cast<std::uint64_t>(*d - '0');
    const std::uint64_t limit = (std::uint64_t{1} << 63) - (negative ? 0 : 1);
    if (v > limit) [[unlikely]]
      return Fail(f, "integer out of range");
    if (out != nullptr) *out = static_cast<std::int64_t>(negative ? 0 - v : v);
    return true;
  }
  bool Double(Failure& f, double* out) {
    const char* p = At();
    bool integral = false;
    const char* e = ScanNumber(p, end_, integral);
    if (e == nullptr) [[unlikely]]
      return Syntax(f, SyntaxCode::kNumber);
    ++pos_;
    // Only a number with an exponent or of hundreds of digits can leave a double's range.
    if (out == nullptr && integral && e - p < 300) return true;
    double v = 0;
    const auto [next, ec] = std::from_chars(p, e, v);
    if (ec == std::errc::result_out_of_range) [[unlikely]] {
      if (TooLarge(p, e)) return Fail(f, "number out of range");
      v = *p == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc() || next != e) [[unlikely]] {
      return Syntax(f, SyntaxCode::kNumber);
    }
    if (out != nullptr) *out = v;
    return true;
  }

  /// Moves past the value the reader stands on, checking that it is well-formed JSON and, with
  /// `kRanges`, that its numbers fit a double as they would when stored.
  template <bool kRanges = false>
  bool Skip(Failure& f) {
    // The loop works on local copies, which stay in registers, and writes the position back.
    enum class Open : std::uint8_t { kObject, kArray };
    Open open[kMaxDepth];  // the containers entered here
    std::uint32_t level = 0;
    std::uint32_t pos = pos_;
    const std::uint32_t count = count_;
    const char* const text = text_;
    const std::uint32_t* const positions = positions_;
    const auto peek = [&](std::uint32_t at) { return at < count ? text[positions[at]] : '\0'; };
    const auto fail = [&](SyntaxCode e) {
      pos_ = pos;
      return Syntax(f, e);
    };
    // A member's key and its ":".
    const auto key = [&] {
      if (peek(pos) != '"' || peek(pos + 1) != ':') [[unlikely]]
        return false;
      pos += 2;
      return true;
    };
    for (;;) {
      // A value is expected here.
      const char c = peek(pos);
      switch (c) {
        case '{':
        case '[':
          if (depth_ + level >= kMaxDepth) [[unlikely]]
            return fail(SyntaxCode::kDepth);
          if (peek(++pos) == (c == '{' ? '}' : ']')) {
            ++pos;
            break;
          }
          open[level++] = c == '{' ? Open::kObject : Open::kArray;
          if (c == '{' && !key()) return fail(SyntaxCode::kStructure);
          continue;
        case '"':
          ++pos;
          break;
        case 't':
        case 'f':
        case 'n': {
          const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
          if (!LiteralAt(text + positions[pos], word)) [[unlikely]] {
            return fail(c == 't'   ? SyntaxCode::kTrue
                        : c == 'f' ? SyntaxCode::kFalse
                                   : SyntaxCode::kNull);
          }
          ++pos;
          break;
        }
        default: {
          if (TypeOf(c) != Type::kNumber) [[unlikely]]
            return fail(SyntaxCode::kStructure);
          if constexpr (kRanges) {
            pos_ = pos;
            if (!Double(f, nullptr)) return false;
            pos = pos_;
          } else {
            bool integral = false;
            if (ScanNumber(text + positions[pos], end_, integral) == nullptr) [[unlikely]]
              return fail(SyntaxCode::kNumber);
            ++pos;
          }
          break;
        }
      }
      // A value is complete: close containers until another value is expected.
      for (;;) {
        if (level == 0) {
          pos_ = pos;
          return true;
        }
        const char next = peek(pos++);
        const bool object = open[level - 1] == Open::kObject;
        if (next == ',') {
          if (object && !key()) return fail(SyntaxCode::kStructure);
          break;
        }
        if (next != (object ? '}' : ']')) [[unlikely]]
          return fail(SyntaxCode::kStructure);
        --level;
      }
    }
  }

 private:
  const char* At() const { return text_ + positions_[pos_]; }
  bool Literal(std::string_view word) const { return LiteralAt(At(), word); }
  // Whether `word` stands at p and ends its token there.
  bool LiteralAt(const char* p, std::string_view word) const {
    const auto room = static_cast<std::size_t>(end_ - p);
    return room >= word.size() && std::memcmp(p, word.data(), word.size()) == 0 &&
           (room == word.size() || EndsToken(p[word.size()]));
  }

  const char* text_;
  const char* end_;
  const std::uint32_t* positions_;
  std::uint32_t count_;
  std::uint32_t pos_ = 0;
  std::uint32_t depth_ = 0;
  bool borrowed_;
};

// ---- Any JSON value ----

bool BuildAny(Reader& r, Failure& f, JsonValue& out) {
  auto& s = out.Get();
  switch (TypeOf(r.Peek())) {
    case Type::kNull:
      s = nullptr;
      return r.Null(f);
    case Type::kBool: {
      bool b = false;
      if (!r.Bool(f, &b)) return false;
      s = b;
      return true;
    }
    case Type::kNumber: {
      double d = 0;
      if (!r.Double(f, &d)) return false;
      s = d;
      return true;
    }
    case Type::kString: {
      Text t;
      if (!r.String(f, t)) return false;
      std::string text;
      Assign(text, t);
      s = std::move(text);
      return true;
    }
    case Type::kArray: {
      if (!r.Enter(f)) return false;
      JsonValue::Array a;
      for (bool more = !r.Empty(']'); more;) {
        if (!BuildAny(r, f, a.emplace_back()) || !r.Next(f, ']', more)) return false;
      }
      s = std::move(a);
      return true;
    }
    case Type::kObject: {
      if (!r.Enter(f)) return false;
      JsonValue::Object o;
      std::string scratch;
      for (bool more = !r.Empty('}'); more;) {
        Text t;
        if (!r.Key(f, t)) return false;
        // Keys mostly arrive in ascending order; appending then needs no search of the tree. A
        // later duplicate replaces the earlier value.
        const std::string_view key = Plain(t, scratch);
        JsonValue& slot = (o.empty() || std::string_view(o.rbegin()->first) < key)
                              ? o.emplace_hint(o.end(), key, JsonValue())->second
                              : o[std::string(key)];
        if (!BuildAny(r, f, slot) || !r.Next(f, '}', more)) return false;
      }
      s = std::move(o);
      return true;
    }
    case Type::kInvalid:
      break;
  }
  return Syntax(f, SyntaxCode::kStructure);
}

// ---- The walker ----
//
// WalkValue is inlined into each container loop, so that scalar elements and members cost no call;
// records, lists, maps and optionals have their own out-of-line functions, and every mismatch is a
// cold call that builds the error text. A member that is only checked (`out` null) is read the
// same way without being stored.

bool WalkRecord(Reader& r, Failure& f, const TypeDesc& d, void* out);
bool WalkList(Reader& r, Failure& f, const TypeDesc& d, void* out, std::uint8_t flags);
bool WalkMap(Reader& r, Failure& f, const TypeDesc& d, void* out, std::uint8_t flags);
bool WalkOptional(Reader& r, Failure& f, Type t, const TypeDesc& d, void* out, std::uint8_t flags);
bool WalkTimestamp(Reader& r, Failure& f, Type t, void* out);
bool WalkRaw(Reader& r, Failure& f, Type t, const TypeDesc& d, void* out, std::uint8_t flags);

// Reads the non-null value of JSON type `t` that the reader stands on into `out`.
[[gnu::always_inline]] inline bool WalkValue(Reader& r, Failure& f, Type t, const TypeDesc& d,
                                             void* out, std::uint8_t flags) {
  switch (d.kind) {
    case Kind::kString: {
      if (t != Type::kString) [[unlikely]]
        return Mismatch(f, d, t);
      if (out == nullptr) {
        r.Advance();
        return true;
      }
      Text text;
      if (!r.String(f, text)) return false;
      Assign(*static_cast<std::string*>(out), text);
      return true;
    }
    case Kind::kInt:
      if (t != Type::kNumber) [[unlikely]]
        return Mismatch(f, d, t);
      return r.Int(f, static_cast<std::int64_t*>(out));
    case Kind::kBool:
      if (t != Type::kBool) [[unlikely]]
        return Mismatch(f, d, t);
      return r.Bool(f, static_cast<bool*>(out));
    case Kind::kDouble:
      if (t != Type::kNumber) [[unlikely]]
        return Mismatch(f, d, t);
      return r.Double(f, static_cast<double*>(out));
    case Kind::kTimestamp:
      return WalkTimestamp(r, f, t, out);
    case Kind::kAny:
      if (t == Type::kInvalid) [[unlikely]]
        return Syntax(f, SyntaxCode::kStructure);
      return out != nullptr ? BuildAny(r, f, *static_cast<JsonValue*>(out)) : r.Skip<true>(f);
    case Kind::kRecord:
      if (t != Type::kObject) [[unlikely]]
        return Mismatch(f, d, t);
      return WalkRecord(r, f, d, out);
    case Kind::kList:
      if (t != Type::kArray) [[unlikely]]
        return Mismatch(f, d, t);
      return WalkList(r, f, d, out, flags);
    case Kind::kMap:
      if (t != Type::kObject) [[unlikely]]
        return Mismatch(f, d, t);
      return WalkMap(r, f, d, out, flags);
    case Kind::kOptional:
      return WalkOptional(r, f, t, d, out, flags);
    case Kind::kRaw:
      return WalkRaw(r, f, t, d, out, flags);
  }
  return true;
}

// Checks the value as its element type, then keeps its text.
bool WalkRaw(Reader& r, Failure& f, Type t, const TypeDesc& d, void* out, std::uint8_t flags) {
  if (t == Type::kInvalid) [[unlikely]]
    return Syntax(f, SyntaxCode::kStructure);
  const std::uint32_t begin = r.Offset();
  if (!WalkValue(r, f, t, *d.element, nullptr, flags)) return false;
  if (out == nullptr) return true;
  if (d.view != nullptr && r.Borrowed()) {
    d.view(out, r.TextSince(begin));
  } else {
    d.text(out)->assign(r.TextSince(begin));
  }
  return true;
}

bool WalkTimestamp(Reader& r, Failure& f, Type t, void* out) {
  if (t != Type::kString) [[unlikely]]
    return Mismatch(f, TimestampDesc(), t);
  Text text;
  if (!r.String(f, text)) return false;
  std::string scratch;
  const std::string_view plain = Plain(text, scratch);
  Timestamp ts = Timestamp::ParseRFC3339(plain);
  if (!ts.IsSet()) [[unlikely]]
    return Fail(f, "invalid RFC 3339 date-time \"" + std::string(plain) + "\"");
  if (out != nullptr) *static_cast<Timestamp*>(out) = ts;
  return true;
}

bool WalkOptional(Reader& r, Failure& f, Type t, const TypeDesc& d, void* out, std::uint8_t flags) {
  if (t == Type::kNull) {
    if (out != nullptr) d.reset(out);
    return r.Null(f);
  }
  return WalkValue(r, f, t, *d.element, out != nullptr ? d.emplace(out) : nullptr, flags);
}

// After a value that did not fit a forgiving member: back to its start and past it.
bool Forgive(Reader& r, Failure& f, Reader::Mark start) {
  f = Failure{};
  r.Back(start);
  return r.Skip(f);
}

bool WalkRecord(Reader& r, Failure& f, const TypeDesc& d, void* out) {
  if (!r.Enter(f)) return false;
  std::uint64_t seen = 0;  // fields already given a value (the first 64), for duplicate keys
  std::string scratch;
  for (bool more = !r.Empty('}'); more;) {
    Text key;
    if (!r.Key(f, key)) return false;
    const std::string_view plain = Plain(key, scratch);
    const int i = FindField(d, plain, key.escaped ? IsASCII(plain) : key.ascii);
    const Type t = TypeOf(r.Peek());
    if (i < 0) {
      if (t == Type::kString) {
        r.Advance();  // the first stage has checked the string already
      } else if (!r.Skip(f)) {
        return false;
      }
    } else if (t == Type::kNull) {
      if (!r.Null(f)) return false;
    } else {
      const FieldDesc& fd = d.fields[i];
      const TypeDesc& td = *fd.type;
      void* p = (out != nullptr && fd.member != nullptr) ? fd.member(out, fd.spec) : nullptr;
      if (p != nullptr &&
          (td.kind == Kind::kList || td.kind == Kind::kMap || td.kind == Kind::kRecord)) {
        const std::uint64_t bit = i < 64 ? std::uint64_t{1} << i : 0;
        if (bit == 0 || (seen & bit) != 0) td.reset(p);
        seen |= bit;
      }
      const Reader::Mark start = r.Here();
      if (!WalkValue(r, f, t, td, p, fd.flags)) [[unlikely]] {
        if ((fd.flags & kLenient) == 0 || f.syntax != SyntaxCode::kNone) return AddField(f, fd.key);
        if (p != nullptr) td.reset(p);
        if (!Forgive(r, f, start)) return false;
      }
    }
    if (!r.Next(f, '}', more)) return false;
  }
  return true;
}

bool WalkList(Reader& r, Failure& f, const TypeDesc& d, void* out, std::uint8_t flags) {
  if (!r.Enter(f)) return false;
  const TypeDesc& ed = *d.element;
  std::size_t index = 0;
  for (bool more = !r.Empty(']'); more; ++index) {
    void* p = out != nullptr ? d.append(out) : nullptr;
    const Type t = TypeOf(r.Peek());
    const Reader::Mark start = r.Here();
    if (!(t == Type::kNull ? r.Null(f) : WalkValue(r, f, t, ed, p, 0))) [[unlikely]] {
      if ((flags & kSkipBadEntries) == 0 || f.syntax != SyntaxCode::kNone)
        return AddIndex(f, index);
      if (out != nullptr) d.pop(out);
      if (!Forgive(r, f, start)) return false;
    }
    if (!r.Next(f, ']', more)) return false;
  }
  return true;
}

bool WalkMap(Reader& r, Failure& f, const TypeDesc& d, void* out, std::uint8_t flags) {
  if (!r.Enter(f)) return false;
  const TypeDesc& ed = *d.element;
  std::string scratch;
  for (bool more = !r.Empty('}'); more;) {
    // A map that is only checked needs its keys only to name a value that does not fit.
    const Reader at_key = r;
    std::string_view key;
    if (out != nullptr) {
      Text text;
      if (!r.Key(f, text)) return false;
      key = Plain(text, scratch);
    } else if (!r.SkipKey(f)) {
      return false;
    }
    void* p = out != nullptr ? d.slot(out, key) : nullptr;
    const Type t = TypeOf(r.Peek());
    const Reader::Mark start = r.Here();
    if (!(t == Type::kNull ? r.Null(f) : WalkValue(r, f, t, ed, p, 0))) [[unlikely]] {
      if ((flags & kSkipBadEntries) == 0 || f.syntax != SyntaxCode::kNone) {
        if (out == nullptr) {
          Reader again = at_key;
          Text text;
          if (again.Key(f, text)) key = Plain(text, scratch);
        }
        return AddKey(f, key);
      }
      if (out != nullptr) d.erase(out, key);
      if (!Forgive(r, f, start)) return false;
    }
    if (!r.Next(f, '}', more)) return false;
  }
  return true;
}

bool NeedsContainer(const TypeDesc& d) {
  return d.kind == Kind::kRecord || d.kind == Kind::kList || d.kind == Kind::kMap;
}

// Reads the whole document into `out` (or only checks it when `out` is null).
bool WalkDocument(Reader& r, Failure& f, const TypeDesc& d, void* out) {
  const Type t = TypeOf(r.Peek());
  if (t == Type::kNull) {
    if (!r.Null(f)) return false;
    if (NeedsContainer(d)) return Mismatch(f, d, t);
  } else if (!WalkValue(r, f, t, d, out, 0)) {
    return false;
  }
  return r.AtEnd() || Syntax(f, SyntaxCode::kStructure);
}

// ---- Repair ----

// The text with every byte that is not valid UTF-8 inside a string replaced by U+FFFD; the first
// stage rejects such text, and the decoding rules read it with replacements.
std::string RepairUTF8(std::string_view in) {
  std::string out;
  out.reserve(in.size() + in.size() / 8);
  bool in_string = false;
  for (std::size_t i = 0; i < in.size();) {
    const char c = in[i];
    if (!in_string || c == '"') {
      in_string = in_string ? false : c == '"';
      out += c;
      ++i;
    } else if (c == '\\') {
      out += c;
      if (++i < in.size() && static_cast<unsigned char>(in[i]) < 0x80) out += in[i++];
    } else if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
      ++i;
    } else {
      // A byte that starts no valid sequence is read as U+FFFD one byte at a time.
      const std::size_t start = i;
      const char32_t rune = core::DecodeRune(in, i);
      if (i - start == 1) {
        core::AppendRune(out, rune);
      } else {
        out.append(in.substr(start, i - start));
      }
    }
  }
  return out;
}

[[gnu::cold]] Error SyntaxError(SyntaxCode e) {
  return MakeError(DecodeError("", std::string("invalid JSON: ") + SyntaxMessage(e)));
}

// Runs `read` over the document: indexes the text (through the UTF-8 repair when it needs one),
// checks its escapes, and turns a failure into the decoder's error. A value that does not fit is
// reported only for a document that is valid JSON throughout; otherwise the syntax error is.
template <class Read>
Result<void> WithDocument(std::string_view body, Read read) {
  Indexer& indexer = ThreadIndexer();
  struct Trim {
    Indexer& indexer;
    ~Trim() { indexer.Trim(); }
  } trim{indexer};

  std::string repaired;
  std::string_view text = body;
  SyntaxCode e = indexer.Run(text);
  if (e == SyntaxCode::kUTF8) {
    repaired = RepairUTF8(body);
    if (indexer.Run(repaired) == SyntaxCode::kNone) {
      text = repaired;
      e = SyntaxCode::kNone;
    }
  }
  if (e == SyntaxCode::kNone && !EscapesValid(text)) e = SyntaxCode::kString;
  if (e != SyntaxCode::kNone) return std::unexpected(SyntaxError(e));

  Failure f;
  const bool borrowed = text.data() == body.data();
  Reader r(text, indexer.Positions(), indexer.Count(), borrowed);
  if (read(r, f)) return {};
  if (f.syntax == SyntaxCode::kNone) {
    Reader check(text, indexer.Positions(), indexer.Count(), borrowed);
    Failure g;
    if (!check.Skip(g) || !(check.AtEnd() || Syntax(g, SyntaxCode::kStructure))) f = std::move(g);
  }
  if (f.syntax != SyntaxCode::kNone) return std::unexpected(SyntaxError(f.syntax));
  return std::unexpected(MakeError(DecodeError(std::move(f.path), std::move(f.detail))));
}

}  // namespace

// ---- Scalar descriptors ----

const TypeDesc& StringDesc() {
  static const TypeDesc desc{.kind = Kind::kString, .reset = &detail::Reset<std::string>};
  return desc;
}
const TypeDesc& IntDesc() {
  static const TypeDesc desc{.kind = Kind::kInt, .reset = &detail::Reset<std::int64_t>};
  return desc;
}
const TypeDesc& BoolDesc() {
  static const TypeDesc desc{.kind = Kind::kBool, .reset = &detail::Reset<bool>};
  return desc;
}
const TypeDesc& DoubleDesc() {
  static const TypeDesc desc{.kind = Kind::kDouble, .reset = &detail::Reset<double>};
  return desc;
}
const TypeDesc& TimestampDesc() {
  static const TypeDesc desc{.kind = Kind::kTimestamp, .reset = &detail::Reset<Timestamp>};
  return desc;
}
const TypeDesc& AnyDesc() {
  static const TypeDesc desc{.kind = Kind::kAny, .reset = &detail::Reset<JsonValue>};
  return desc;
}

Result<void> DecodeInto(std::string_view body, const TypeDesc& desc, void* out) {
  return WithDocument(body, [&](Reader& r, Failure& f) { return WalkDocument(r, f, desc, out); });
}

Result<JsonValue> Parse(std::string_view body) { return Decode<JsonValue>(body); }

}  // namespace tessary::json
