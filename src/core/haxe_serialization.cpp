/*
 * Converts between Haxe's serialization text and Value trees, and builds and reads remoting
 * messages on top of that. Reader is a recursive descent: Read takes one tag byte and dispatches,
 * and the container readers come back to it through ReadChild. A failure is noted once in the
 * reader and travels up as an empty optional, which ReadAll finally turns into a Result.
 * Back-references depend on two separately numbered tables, one for strings and one for
 * containers, dates and bytes, both filled in reading order. Writer goes the other way and keeps
 * only the string table.
 */
#include "core/haxe_serialization.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <unordered_map>

#include "core/text.hpp"
#include "core/url.hpp"
#include "tessary/timestamp.hpp"

namespace tessary::core::haxe {
namespace {

// The reference table points at the contents of containers while their values move into their
// parents; growing a parent's items must move those values, never copy them.
static_assert(std::is_nothrow_move_constructible_v<Value>);

// The readers recurse once per level, so this also bounds the call stack. The outermost value is
// at depth 0 and the deepest allowed one at 1023.
constexpr std::size_t kMaxDepth = 1024;  // containers (and exceptions) nested in one another
// Values that back-references and "u" null runs may add beyond one per input byte, in total.
constexpr std::size_t kExtraValues = 4096;

// Bytes are written in base64 with this alphabet and no padding.
constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%:";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// How big a decoded value is: its values counted one by one, and its nesting height (1 for a
// value that holds none).
struct Size {
  // A container counts itself: "ai1i2h" ends with 3 values and height 2.
  std::size_t values = 1;
  std::size_t height = 1;
};

class Reader {
 public:
  // Every value read directly takes at least its tag byte, so plain input cannot exceed this
  // bound; only references and null runs can. The reader keeps a view, so the text must outlive
  // it.
  explicit Reader(std::string_view text) : text_(text), max_values_(text.size() + kExtraValues) {}

  // The one value of the text; after it, only blanks when `blanks_after` allows them.
  Result<Value> ReadAll(bool blanks_after) {
    Size size;
    std::optional<Value> value = Read(0, size);
    // Comes before the other checks because a thrown value stops the reading midway: whatever
    // follows it is left unread and is not an error.
    if (thrown_) return Value::Exception(std::move(*thrown_));
    while (blanks_after && !AtEnd() && IsBlank(text_[pos_])) ++pos_;
    if (value && pos_ != text_.size()) Fail("unexpected text after the value");
    if (!error_.empty()) {
      return std::unexpected(MakeError(DecodeError("", "Haxe serialization: " + error_)));
    }
    // Not empty here: each empty result comes with either error_ or thrown_ set, and both were
    // dealt with above.
    return std::move(*value);
  }

 private:
  // Containers enter the reference table when they start, dates and bytes once read, as Haxe's
  // reader has it; a reference to a container still being read would be a cycle, which a tree
  // cannot hold.
  struct Cached {
    Kind kind = Kind::kNull;
    const void* contents = nullptr;  // the container's boxed contents (their address is stable)
    std::optional<Value> scalar;     // a date or bytes, kept here
    // False while the container is still being read, which is how ReadReference detects a cycle.
    bool done = false;
    // Known once reading is done; lets a reference be checked against the limits before anything
    // is copied.
    Size size;
  };

  std::optional<Value> Fail(std::string what) {
    // The first failure wins, so callers higher up cannot blur it. The position is taken at this
    // moment, which is why several readers set pos_ back to the start of the bad item before
    // failing.
    if (error_.empty() && !thrown_) error_ = std::move(what) + " at byte " + std::to_string(pos_);
    return std::nullopt;
  }
  bool AtEnd() const { return pos_ >= text_.size(); }
  // The '\0' at the end is no digit, sign or tag, so scanning loops stop there without a bounds
  // check of their own.
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

  // Counts `n` more values against the bound on the whole decoding.
  bool Spend(std::size_t n) {
    // values_ never exceeds max_values_, so this subtraction cannot wrap, whereas values_ + n
    // could for a huge n.
    if (n > max_values_ - values_) {
      Fail("too many values for the input's size");
      return false;
    }
    values_ += n;
    return true;
  }

  // A decimal integer, optionally negative; at least one digit.
  std::optional<std::int64_t> ReadInteger() {
    const std::size_t start = pos_;
    if (Peek() == '-') ++pos_;
    while (IsDigit(Peek())) ++pos_;
    std::int64_t n = 0;
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    auto [end, ec] = std::from_chars(first, last, n);
    // A lone "-" or no digits at all is reported as a missing number, and more digits than 64 bits
    // hold as out of range.
    if (ec != std::errc() || end != last) {
      pos_ = start;
      Fail(ec == std::errc::result_out_of_range ? "integer out of range" : "expected a number");
      return std::nullopt;
    }
    return n;
  }
  // A count, length or index: a non-negative integer.
  std::optional<std::size_t> ReadCount() {
    // Refusing a leading '-' here is what makes the cast to an unsigned type below lossless.
    if (!IsDigit(Peek())) {
      Fail("expected a count");
      return std::nullopt;
    }
    auto n = ReadInteger();
    if (!n) return std::nullopt;
    return static_cast<std::size_t>(*n);
  }
  // A float as Haxe writes one: the run of "+,-./0-9eE" that follows, read whole.
  std::optional<double> ReadFloat() {
    const std::size_t start = pos_;
    while (!AtEnd()) {
      const char c = text_[pos_];
      // In ASCII the range '+' to '9' is exactly "+,-./" and the digits.
      if ((c >= '+' && c <= '9') || c == 'e' || c == 'E') {
        ++pos_;
      } else {
        break;
      }
    }
    double d = 0;
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    auto [end, ec] = std::from_chars(first, last, d);
    // The number must use up the whole run: "1,5" is an error, not 1 followed by stray text.
    if (ec != std::errc() || end != last || first == last || !std::isfinite(d)) {
      pos_ = start;
      Fail("expected a float");
      return std::nullopt;
    }
    return d;
  }
  // "<len>:" and then `len` bytes of the input.
  std::optional<std::string_view> ReadCounted() {
    auto len = ReadCount();
    if (!len) return std::nullopt;
    if (Peek() != ':') {
      Fail("expected ':' after a length");
      return std::nullopt;
    }
    ++pos_;
    // Compared with what is left rather than added to pos_, so a huge length cannot overflow past
    // the check.
    if (*len > text_.size() - pos_) {
      Fail("length beyond the end of the input");
      return std::nullopt;
    }
    std::string_view s = text_.substr(pos_, *len);
    pos_ += *len;
    return s;
  }

  // The length counts encoded bytes: "5:a%20b" gives the three characters "a b". A '+' stands for
  // a blank.
  std::optional<std::string> ReadStringBody() {
    const std::size_t start = pos_;
    auto raw = ReadCounted();
    if (!raw) return std::nullopt;
    std::string s;
    s.reserve(raw->size());
    for (std::size_t i = 0; i < raw->size(); ++i) {
      const char c = (*raw)[i];
      if (c == '+') {
        s += ' ';
      } else if (c != '%') {
        s += c;
      } else {
        // Both digits must lie inside the counted bytes; an escape cut off by the length is
        // refused even if the input goes on.
        const int hi = i + 2 < raw->size() ? HexDigitValue((*raw)[i + 1]) : -1;
        const int lo = i + 2 < raw->size() ? HexDigitValue((*raw)[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
          pos_ = start;
          Fail("bad escape in a string");
          return std::nullopt;
        }
        s += static_cast<char>(hi * 16 + lo);
        i += 2;
      }
    }
    // Text that is not UTF-8 (old data in another encoding) keeps what it can.
    if (!IsValidUTF8(s)) s = ToValidUTF8(s);
    // Stored after decoding and repair, so a later "R" yields the same text. Object and map keys
    // arrive here as well and take up indexes like other strings.
    strings_.push_back(s);
    return s;
  }

  std::optional<std::string> ReadBytesBody() {
    const std::size_t start = pos_;
    auto raw = ReadCounted();
    if (!raw) return std::nullopt;
    // One digit left over from groups of four carries 6 bits, too few for a byte.
    if (raw->size() % 4 == 1) {
      pos_ = start;
      Fail("bad length of bytes");
      return std::nullopt;
    }
    std::string out;
    out.reserve(raw->size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : *raw) {
      const std::size_t digit = kBase64.find(c);
      if (digit == std::string_view::npos) {
        pos_ = start;
        Fail("bad character in bytes");
        return std::nullopt;
      }
      bits = (bits << 6) | static_cast<std::uint32_t>(digit);
      count += 6;
      // Example: "QUI" has digits 16, 20 and 8, 18 bits in all; they give the bytes "AB", and the
      // last 2 bits are dropped. Older bits shift out of the top of `bits`, and at most 6 are
      // pending between rounds.
      if (count >= 8) {
        count -= 8;
        out += static_cast<char>((bits >> count) & 0xFF);
      }
    }
    return out;
  }

  // "YYYY-MM-DD HH:MM:SS" (older writers), else a float of milliseconds since the epoch.
  std::optional<double> ReadDate() {
    const std::string_view rest = text_.substr(pos_);
    // Four digits and '-' cannot begin a valid float, so choosing the text form here loses
    // nothing, and a bad date is reported as such instead of being retried as a number.
    if (rest.size() >= 5 && IsDigit(rest[0]) && IsDigit(rest[1]) && IsDigit(rest[2]) &&
        IsDigit(rest[3]) && rest[4] == '-') {
      constexpr std::size_t kLength = 19;
      Timestamp t;
      if (rest.size() >= kLength && rest[10] == ' ') {
        std::string text(rest.substr(0, kLength));
        text[10] = 'T';
        t = Timestamp::ParseDateTimeUTC(text);
      }
      if (!t.IsSet()) {
        Fail("bad date");
        return std::nullopt;
      }
      pos_ += kLength;
      // Both forms end up in milliseconds: "1970-01-01 00:00:10" gives 10000.
      return static_cast<double>(t.UnixSeconds()) * 1000.0;
    }
    return ReadFloat();
  }

  std::optional<Value> Read(std::size_t depth, Size& size);
  std::optional<Value> ReadSequence(Kind kind, std::size_t depth, Size& size);
  std::optional<Value> ReadFields(Kind kind, std::size_t depth, Size& size);
  std::optional<Value> ReadIntMap(std::size_t depth, Size& size);
  std::optional<Value> ReadReference(std::size_t depth, Size& size);

  // Reads one value inside a container at `depth`, adding it to the container's size.
  std::optional<Value> ReadChild(std::size_t depth, Size& parent) {
    Size child;
    std::optional<Value> v = Read(depth + 1, child);
    parent.values += child.values;
    parent.height = std::max(parent.height, child.height + 1);
    return v;
  }
  // Returns an index, not a reference: containers read further down add entries, and the vector
  // may then move its elements. Slots are numbered by when containers start, so "r0" means the
  // outermost container.
  std::size_t Enter(Kind kind, const void* contents) {
    cache_.push_back(Cached{kind, contents, std::nullopt, false, {}});
    return cache_.size() - 1;
  }
  void Leave(std::size_t slot, const Size& size) {
    cache_[slot].done = true;
    cache_[slot].size = size;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;
  std::optional<Value> thrown_;
  // Decoded strings in the order read; "R" indexes this table.
  std::vector<std::string> strings_;
  std::vector<Cached> cache_;
  std::size_t values_ = 0;
  const std::size_t max_values_;
};

// Expects a fresh `size` of one value and height 1. Scalars leave it so, containers add to it
// through ReadChild, and a reference overwrites it with its target's.
std::optional<Value> Reader::Read(std::size_t depth, Size& size) {
  if (depth >= kMaxDepth) return Fail("nested too deeply");
  if (AtEnd()) return Fail("unexpected end of input");
  if (!Spend(1)) return std::nullopt;
  const char tag = text_[pos_++];
  switch (tag) {
    case 'n':
      return Value();
    case 't':
      return Value::Bool(true);
    case 'f':
      return Value::Bool(false);
    case 'z':
      return Value::Int(0);
    case 'i': {
      auto n = ReadInteger();
      if (!n) return std::nullopt;
      return Value::Int(*n);
    }
    case 'd': {
      auto d = ReadFloat();
      if (!d) return std::nullopt;
      return Value::Float(*d);
    }
    case 'k':
      return Value::Float(std::numeric_limits<double>::quiet_NaN());
    case 'm':
      return Value::Float(-std::numeric_limits<double>::infinity());
    case 'p':
      return Value::Float(std::numeric_limits<double>::infinity());
    case 'y': {
      auto s = ReadStringBody();
      if (!s) return std::nullopt;
      return Value::String(std::move(*s));
    }
    case 'R': {
      auto n = ReadCount();
      if (!n) return std::nullopt;
      // A string reference gets no entry of its own, so it does not shift later indexes.
      if (*n >= strings_.size()) return Fail("string reference out of range");
      return Value::String(strings_[*n]);
    }
    case 'v': {
      auto millis = ReadDate();
      if (!millis) return std::nullopt;
      Value v = Value::Date(*millis);
      // Entered only after the parse and completed at once; the stored copy serves later
      // references because there is no container to point at.
      const std::size_t slot = Enter(Kind::kDate, nullptr);
      cache_[slot].scalar = v;
      Leave(slot, size);
      return v;
    }
    case 's': {
      auto bytes = ReadBytesBody();
      if (!bytes) return std::nullopt;
      Value v = Value::Bytes(std::move(*bytes));
      const std::size_t slot = Enter(Kind::kBytes, nullptr);
      cache_[slot].scalar = v;
      Leave(slot, size);
      return v;
    }
    case 'a':
      return ReadSequence(Kind::kArray, depth, size);
    case 'l':
      return ReadSequence(Kind::kList, depth, size);
    case 'o':
      return ReadFields(Kind::kObject, depth, size);
    case 'b':
      return ReadFields(Kind::kStringMap, depth, size);
    case 'q':
      return ReadIntMap(depth, size);
    case 'r':
      return ReadReference(depth, size);
    case 'x': {
      // An empty result is returned even on success, which unwinds every enclosing container;
      // ReadAll then finds thrown_. For an exception within an exception the inner value is the
      // one kept.
      std::optional<Value> thrown = ReadChild(depth, size);
      if (thrown) thrown_ = std::move(*thrown);
      return std::nullopt;
    }
    default:
      // Steps back so that the reported position is that of the tag itself.
      --pos_;
      return Fail(std::string("unknown value kind '") + (tag >= ' ' && tag < 0x7F ? tag : '?') +
                  "'");
  }
}

std::optional<Value> Reader::ReadSequence(Kind kind, std::size_t depth, Size& size) {
  Value v = kind == Kind::kArray ? Value::Array({}) : Value::List({});
  // `v` is this reader's own value, filled in place.
  auto* items = const_cast<Items*>(v.AsSequence());
  const std::size_t slot = Enter(kind, items);
  for (;;) {
    if (AtEnd()) return Fail("unterminated sequence");
    if (Peek() == 'h') {
      ++pos_;
      break;
    }
    // Null runs exist only in arrays; in a list 'u' goes to Read and fails as an unknown kind.
    if (kind == Kind::kArray && Peek() == 'u') {
      ++pos_;
      auto n = ReadCount();
      // Spent before the resize, so a few digits cannot demand a huge allocation. "au3h" adds
      // three nulls and ends with 4 values and height 2, while "u0" adds nothing and leaves the
      // height alone.
      if (!n || !Spend(*n)) return std::nullopt;
      items->resize(items->size() + *n);
      size.values += *n;
      if (*n > 0) size.height = std::max<std::size_t>(size.height, 2);
      continue;
    }
    std::optional<Value> item = ReadChild(depth, size);
    if (!item) return std::nullopt;
    items->push_back(std::move(*item));
  }
  Leave(slot, size);
  return std::optional<Value>(std::move(v));  // moved: the reference table points into it
}

std::optional<Value> Reader::ReadFields(Kind kind, std::size_t depth, Size& size) {
  Value v = kind == Kind::kObject ? Value::Object({}) : Value::StringMap({});
  auto* fields = const_cast<Fields*>(kind == Kind::kObject ? v.AsObject() : v.AsStringMap());
  const std::size_t slot = Enter(kind, fields);
  const char end = kind == Kind::kObject ? 'g' : 'h';
  for (;;) {
    if (AtEnd()) return Fail(kind == Kind::kObject ? "unterminated object" : "unterminated map");
    if (Peek() == end) {
      ++pos_;
      break;
    }
    // Remembered so that a key of the wrong kind is reported where it starts, not where it ends.
    const std::size_t key_at = pos_;
    std::optional<Value> key = ReadChild(depth, size);
    if (!key) return std::nullopt;
    const std::string* name = key->AsString();
    if (name == nullptr) {
      pos_ = key_at;
      return Fail("a key that is not a string");
    }
    std::optional<Value> value = ReadChild(depth, size);
    if (!value) return std::nullopt;
    // A repeated name is appended, not merged, so entries keep the input's order and Value::Field
    // settles which one counts.
    fields->emplace_back(*name, std::move(*value));
  }
  Leave(slot, size);
  return std::optional<Value>(std::move(v));  // moved: the reference table points into it
}

std::optional<Value> Reader::ReadIntMap(std::size_t depth, Size& size) {
  Value v = Value::IntMap({});
  auto* entries = const_cast<IntEntries*>(v.AsIntMap());
  const std::size_t slot = Enter(Kind::kIntMap, entries);
  for (;;) {
    if (AtEnd()) return Fail("unterminated map");
    const char c = text_[pos_++];
    if (c == 'h') break;
    if (c != ':') {
      --pos_;
      return Fail("expected ':' before a key");
    }
    // Keys are bare integers, not tagged values, so they count neither in the size nor against the
    // bound: ":1i5" is key 1 with the value 5.
    auto key = ReadInteger();
    if (!key) return std::nullopt;
    std::optional<Value> value = ReadChild(depth, size);
    if (!value) return std::nullopt;
    entries->emplace_back(*key, std::move(*value));
  }
  Leave(slot, size);
  return std::optional<Value>(std::move(v));  // moved: the reference table points into it
}

std::optional<Value> Reader::ReadReference(std::size_t depth, Size& size) {
  auto n = ReadCount();
  if (!n) return std::nullopt;
  if (*n >= cache_.size()) return Fail("reference out of range");
  const Cached& target = cache_[*n];
  if (!target.done) return Fail("reference to a value that holds it");
  // A value of height h at this depth fills the levels from depth to depth + h - 1. At depth 1000
  // a height of 24 still fits and 25 does not.
  if (depth + target.size.height > kMaxDepth) return Fail("nested too deeply");
  // The referenced value itself was counted when this reference was; its contents now.
  if (!Spend(target.size.values - 1)) return std::nullopt;
  // The parent must count the whole copy; otherwise containers made of references to one another
  // could multiply in size without being charged.
  size = target.size;
  switch (target.kind) {
    case Kind::kArray:
      return Value::Array(*static_cast<const Items*>(target.contents));
    case Kind::kList:
      return Value::List(*static_cast<const Items*>(target.contents));
    case Kind::kObject:
      return Value::Object(*static_cast<const Fields*>(target.contents));
    case Kind::kStringMap:
      return Value::StringMap(*static_cast<const Fields*>(target.contents));
    case Kind::kIntMap:
      return Value::IntMap(*static_cast<const IntEntries*>(target.contents));
    default:
      // Dates and bytes are the kinds entered without contents, so `scalar` is set here.
      return *target.scalar;
  }
}

// The characters Haxe's URL encoding leaves as they are.
bool Unreserved(char c) {
  // '+' is not among them, so it gets escaped; left bare, it would be read back as a blank.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) ||
         std::string_view("-_.!~*'()").find(c) != std::string_view::npos;
}

void AppendNumber(std::string& out, double d) {
  char buf[32];
  // Without a precision, to_chars writes the shortest text that reads back as the same double,
  // which fits in 32 characters.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, end);
}

void AppendFloat(std::string& out, double d) {
  // These need tags of their own, as ReadFloat accepts only finite numbers after 'd'.
  if (std::isnan(d)) {
    out += 'k';
  } else if (std::isinf(d)) {
    out += d < 0 ? 'm' : 'p';
  } else {
    out += 'd';
    AppendNumber(out, d);
  }
}

}  // namespace

const Value* Value::Field(std::string_view name) const {
  const Fields* fields = AsObject();
  if (fields == nullptr) return nullptr;
  // Searched from the end so that the last of several fields with the same name wins. The pointer
  // leads into this value and is good only while its fields stay in place.
  for (auto it = fields->rbegin(); it != fields->rend(); ++it) {
    if (it->first == name) return &it->second;
  }
  return nullptr;
}

bool operator==(const Value& a, const Value& b) {
  // Kinds must agree first, so the integer 1 differs from the float 1.0, and a float from a date
  // holding the same number. Fields and map entries are compared in order: the same entries
  // arranged differently are unequal.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::kNull:
      return true;
    case Kind::kBool:
      return *a.AsBool() == *b.AsBool();
    case Kind::kInt:
      return *a.AsInt() == *b.AsInt();
    case Kind::kString:
    case Kind::kBytes:
      return std::get<std::string>(a.storage_) == std::get<std::string>(b.storage_);
    case Kind::kFloat:
    case Kind::kDate: {
      const double x = std::get<double>(a.storage_);
      const double y = std::get<double>(b.storage_);
      // NaN counts as equal to itself here, so a decoded value containing one equals its own copy.
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case Kind::kArray:
    case Kind::kList:
      return *a.AsSequence() == *b.AsSequence();
    case Kind::kObject:
      return *a.AsObject() == *b.AsObject();
    case Kind::kStringMap:
      return *a.AsStringMap() == *b.AsStringMap();
    case Kind::kIntMap:
      return *a.AsIntMap() == *b.AsIntMap();
    case Kind::kException:
      return *a.AsException() == *b.AsException();
  }
  return false;
}

Result<Value> Decode(std::string_view text) { return Reader(text).ReadAll(false); }

void Writer::WriteString(const std::string& s) {
  if (auto it = strings_.find(s); it != strings_.end()) {
    out_ += 'R';
    out_ += std::to_string(it->second);
    return;
  }
  // Equals the number of distinct strings written so far. Since each is spelled out only once, it
  // is also the index the reader will give this string.
  const std::size_t index = strings_.size();
  strings_.emplace(s, index);
  std::string encoded;
  encoded.reserve(s.size());
  for (const char c : s) {
    if (Unreserved(c)) {
      encoded += c;
    } else {
      AppendPercentEscape(encoded, c);
    }
  }
  out_ += 'y';
  out_ += std::to_string(encoded.size());
  out_ += ':';
  out_ += encoded;
}

// Containers are written in full each time they occur, as no "r" references are produced.
// Returning the writer allows chained calls, and strings from earlier calls can still be referred
// to.
Writer& Writer::Write(const Value& value) {
  switch (value.kind()) {
    case Kind::kNull:
      out_ += 'n';
      break;
    case Kind::kBool:
      out_ += *value.AsBool() ? 't' : 'f';
      break;
    case Kind::kInt:
      if (*value.AsInt() == 0) {
        out_ += 'z';
      } else {
        out_ += 'i';
        out_ += std::to_string(*value.AsInt());
      }
      break;
    case Kind::kFloat:
      AppendFloat(out_, *value.AsFloat());
      break;
    case Kind::kString:
      WriteString(*value.AsString());
      break;
    case Kind::kDate:
      out_ += 'v';
      AppendNumber(out_, *value.AsDateMillis());
      break;
    case Kind::kBytes: {
      const std::string& bytes = *value.AsBytes();
      std::string encoded;
      // The digits needed for n bytes, 8n / 6 rounded up: 1 byte takes 2, 2 take 3, 3 take 4.
      encoded.reserve((bytes.size() * 4 + 2) / 3);
      std::uint32_t bits = 0;
      int count = 0;
      for (const char c : bytes) {
        bits = (bits << 8) | static_cast<unsigned char>(c);
        count += 8;
        while (count >= 6) {
          count -= 6;
          encoded += kBase64[(bits >> count) & 0x3F];
        }
      }
      // The remaining 2 or 4 bits are padded with zeros on the right: the byte "A" leaves 01 after
      // its first digit, which becomes 010000, so the result is "QQ".
      if (count > 0) encoded += kBase64[(bits << (6 - count)) & 0x3F];
      out_ += 's';
      out_ += std::to_string(encoded.size());
      out_ += ':';
      out_ += encoded;
      break;
    }
    case Kind::kArray: {
      out_ += 'a';
      std::size_t nulls = 0;
      // Pending nulls must go out before the next item and again before the closing 'h', or they
      // would be lost or misplaced. Two nulls and then 1 give "au2i1h"; a single null stays "n".
      auto flush = [&] {
        if (nulls == 1) out_ += 'n';
        if (nulls > 1) out_ += 'u' + std::to_string(nulls);
        nulls = 0;
      };
      for (const Value& item : *value.AsArray()) {
        if (item.IsNull()) {
          ++nulls;
          continue;
        }
        flush();
        Write(item);
      }
      flush();
      out_ += 'h';
      break;
    }
    case Kind::kList:
      out_ += 'l';
      for (const Value& item : *value.AsList()) Write(item);
      out_ += 'h';
      break;
    case Kind::kObject:
    case Kind::kStringMap: {
      const bool object = value.kind() == Kind::kObject;
      out_ += object ? 'o' : 'b';
      for (const auto& [name, field] : object ? *value.AsObject() : *value.AsStringMap()) {
        WriteString(name);
        Write(field);
      }
      out_ += object ? 'g' : 'h';
      break;
    }
    case Kind::kIntMap:
      out_ += 'q';
      for (const auto& [key, entry] : *value.AsIntMap()) {
        out_ += ':';
        out_ += std::to_string(key);
        Write(entry);
      }
      out_ += 'h';
      break;
    case Kind::kException:
      out_ += 'x';
      Write(*value.AsException());
      break;
  }
  return *this;
}

std::string RemotingCall(const std::vector<std::string>& path, const Items& args) {
  Items segments;
  segments.reserve(path.size());
  for (const std::string& segment : path) segments.push_back(Value::String(segment));
  Writer writer;
  // One writer for both arrays, so that arguments can refer to strings of the path: path "api",
  // "get" with the argument "api" gives "ay3:apiy3:gethaR0h".
  writer.Write(Value::Array(std::move(segments))).Write(Value::Array(args));
  return writer.Text();
}

Result<Value> ReadRemotingAnswer(std::string_view body) {
  if (!body.starts_with("hxr")) {
    return std::unexpected(MakeError(DecodeError("", "not a Haxe remoting answer")));
  }
  body.remove_prefix(3);
  // Byte positions in errors count from after the prefix. An exception sent by the server arrives
  // as a successful result of kind kException, so callers have to look at the kind.
  return Reader(body).ReadAll(true);
}

}  // namespace tessary::core::haxe
