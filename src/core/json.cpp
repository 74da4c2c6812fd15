// The JSON binding: one walker that interprets record descriptors over the simdjson DOM, the scalar
// descriptors, and the repair pass for the three things simdjson rejects but the decoding rules
// accept (invalid UTF-8, unpaired surrogate escapes, integers beyond 64 bits).
#include "tessary/json.hpp"

#include <simdjson.h>

#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "core/text.hpp"

namespace tessary::json {

static_assert(kPadding >= simdjson::SIMDJSON_PADDING);

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// ---- Key matching ----

bool IsASCII(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

inline unsigned char LowerASCII(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// The slot hash of a key: its length and three of its bytes, ASCII letters folded to lower case, so
// that keys differing only in ASCII letter case share a probe chain.
inline std::uint32_t KeyHash(std::string_view key) {
  const std::size_t n = key.size();
  if (n == 0) return 0;
  auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(LowerASCII(key[i])); };
  return static_cast<std::uint32_t>(n) * 0x9E3779B1u ^ at(0) * 0x85EBCA77u ^
         at(n / 2) * 0xC2B2AE3Du ^ at(n - 1) * 0x27D4EB2Fu;
}

inline bool Same(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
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

inline int FindField(const TypeDesc& d, std::string_view key) {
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
  if (!IsASCII(key)) return FindFieldSlow(d, key);
  for (std::uint16_t i : index->non_ascii) {
    if (core::EqualFold(f[i].key, key)) return i;
  }
  return -1;
}

// ---- Errors, built only on failure while unwinding ----

struct Failure {
  std::string path;
  std::string detail;
};

const char* TypeName(element_type t) {
  switch (t) {
    case element_type::ARRAY:
      return "array";
    case element_type::OBJECT:
      return "object";
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE:
      return "number";
    case element_type::STRING:
      return "string";
    case element_type::BOOL:
      return "boolean";
    case element_type::NULL_VALUE:
      return "null";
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
      return ExpectedName(*d.element);
  }
  return "value";
}

[[gnu::cold, gnu::noinline]] bool Fail(Failure& f, std::string detail) {
  f.path.clear();
  f.detail = std::move(detail);
  return false;
}

[[gnu::cold, gnu::noinline]] bool Mismatch(Failure& f, const TypeDesc& d, element_type got) {
  return Fail(f, std::string("expected ") + ExpectedName(d) + ", got " + TypeName(got));
}

// Puts `segment` in front of the path built so far: a field name is joined with ".", an index or a
// map key in brackets is not.
void Prepend(Failure& f, std::string segment) {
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
  Prepend(f, "[" + std::to_string(i) + "]");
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

// ---- Any JSON value ----

void BuildAny(element v, JsonValue& out) {
  auto& s = out.Get();
  switch (v.type()) {
    case element_type::NULL_VALUE:
      s = nullptr;
      break;
    case element_type::BOOL:
      s = v.get_bool().value_unsafe();
      break;
    case element_type::INT64:
      s = static_cast<double>(v.get_int64().value_unsafe());
      break;
    case element_type::UINT64:
      s = static_cast<double>(v.get_uint64().value_unsafe());
      break;
    case element_type::DOUBLE:
      s = v.get_double().value_unsafe();
      break;
    case element_type::STRING:
      s = std::string(v.get_string().value_unsafe());
      break;
    case element_type::ARRAY: {
      auto arr = v.get_array().value_unsafe();
      JsonValue::Array a;
      a.reserve(arr.size());
      for (element e : arr) BuildAny(e, a.emplace_back());
      s = std::move(a);
      break;
    }
    case element_type::OBJECT: {
      JsonValue::Object o;
      simdjson::dom::object obj = v.get_object().value_unsafe();
      for (auto field : obj) {
        // Keys mostly arrive in ascending order; appending then needs no search of the tree. A
        // later duplicate replaces the earlier value.
        const std::string_view key = field.key;
        JsonValue& slot = (o.empty() || std::string_view(o.rbegin()->first) < key)
                              ? o.emplace_hint(o.end(), key, JsonValue())->second
                              : o[std::string(key)];
        BuildAny(field.value, slot);
      }
      s = std::move(o);
      break;
    }
  }
}

// ---- The walker ----
//
// WalkValue is inlined into each container loop, so that scalar elements and members cost no call;
// records, lists, maps and optionals have their own out-of-line functions, and every mismatch is a
// cold call that builds the error text.

bool WalkRecord(Failure& f, element v, const TypeDesc& d, void* out);
bool WalkList(Failure& f, element v, const TypeDesc& d, void* out, std::uint8_t flags);
bool WalkMap(Failure& f, element v, const TypeDesc& d, void* out, std::uint8_t flags);
bool WalkOptional(Failure& f, element v, const TypeDesc& d, void* out, std::uint8_t flags);
bool WalkTimestamp(Failure& f, element v, void* out);

[[gnu::cold, gnu::noinline]] bool IntMismatch(Failure& f, const TypeDesc& d, element_type t) {
  if (t == element_type::UINT64) return Fail(f, "integer out of range");
  if (t == element_type::DOUBLE) return Fail(f, "expected integer, got number");
  return Mismatch(f, d, t);
}

// Decodes the non-null value `v` (of JSON type `t`) into `out`, or only checks it when `out` is
// null.
[[gnu::always_inline]] inline bool WalkValue(Failure& f, element v, element_type t,
                                             const TypeDesc& d, void* out, std::uint8_t flags) {
  switch (d.kind) {
    case Kind::kString:
      if (t != element_type::STRING) [[unlikely]]
        return Mismatch(f, d, t);
      if (out != nullptr) static_cast<std::string*>(out)->assign(v.get_string().value_unsafe());
      return true;
    case Kind::kInt:
      if (t != element_type::INT64) [[unlikely]]
        return IntMismatch(f, d, t);
      if (out != nullptr) *static_cast<std::int64_t*>(out) = v.get_int64().value_unsafe();
      return true;
    case Kind::kBool:
      if (t != element_type::BOOL) [[unlikely]]
        return Mismatch(f, d, t);
      if (out != nullptr) *static_cast<bool*>(out) = v.get_bool().value_unsafe();
      return true;
    case Kind::kDouble:
      if (t != element_type::DOUBLE && t != element_type::INT64 && t != element_type::UINT64)
          [[unlikely]] {
        return Mismatch(f, d, t);
      }
      // get_double converts both integer kinds.
      if (out != nullptr) *static_cast<double*>(out) = v.get_double().value_unsafe();
      return true;
    case Kind::kTimestamp:
      return WalkTimestamp(f, v, out);
    case Kind::kAny:
      if (out != nullptr) BuildAny(v, *static_cast<JsonValue*>(out));
      return true;
    case Kind::kRecord:
      if (t != element_type::OBJECT) [[unlikely]]
        return Mismatch(f, d, t);
      return WalkRecord(f, v, d, out);
    case Kind::kList:
      if (t != element_type::ARRAY) [[unlikely]]
        return Mismatch(f, d, t);
      return WalkList(f, v, d, out, flags);
    case Kind::kMap:
      if (t != element_type::OBJECT) [[unlikely]]
        return Mismatch(f, d, t);
      return WalkMap(f, v, d, out, flags);
    case Kind::kOptional:
      return WalkOptional(f, v, d, out, flags);
  }
  return true;
}

bool WalkTimestamp(Failure& f, element v, void* out) {
  if (v.type() != element_type::STRING) [[unlikely]]
    return Mismatch(f, TimestampDesc(), v.type());
  std::string_view text = v.get_string().value_unsafe();
  Timestamp ts = Timestamp::ParseRFC3339(text);
  if (!ts.IsSet()) [[unlikely]]
    return Fail(f, "invalid RFC 3339 date-time \"" + std::string(text) + "\"");
  if (out != nullptr) *static_cast<Timestamp*>(out) = ts;
  return true;
}

bool WalkOptional(Failure& f, element v, const TypeDesc& d, void* out, std::uint8_t flags) {
  const element_type t = v.type();
  if (t == element_type::NULL_VALUE) {
    if (out != nullptr) d.reset(out);
    return true;
  }
  return WalkValue(f, v, t, *d.element, out != nullptr ? d.emplace(out) : nullptr, flags);
}

bool WalkRecord(Failure& f, element v, const TypeDesc& d, void* out) {
  std::uint64_t seen = 0;  // fields already given a value (the first 64), for duplicate keys
  simdjson::dom::object obj = v.get_object().value_unsafe();
  for (auto field : obj) {
    const int i = FindField(d, field.key);
    if (i < 0) continue;
    const element value = field.value;
    const element_type t = value.type();
    if (t == element_type::NULL_VALUE) continue;
    const FieldDesc& fd = d.fields[i];
    const TypeDesc& td = *fd.type;
    void* p = (out != nullptr && fd.member != nullptr) ? fd.member(out, fd.spec) : nullptr;
    if (p != nullptr &&
        (td.kind == Kind::kList || td.kind == Kind::kMap || td.kind == Kind::kRecord)) {
      const std::uint64_t bit = i < 64 ? std::uint64_t{1} << i : 0;
      if (bit == 0 || (seen & bit) != 0) td.reset(p);
      seen |= bit;
    }
    if (!WalkValue(f, value, t, td, p, fd.flags)) [[unlikely]] {
      if ((fd.flags & kLenient) != 0) {
        f = Failure{};
        if (p != nullptr) td.reset(p);
        continue;
      }
      return AddField(f, fd.key);
    }
  }
  return true;
}

bool WalkList(Failure& f, element v, const TypeDesc& d, void* out, std::uint8_t flags) {
  simdjson::dom::array arr = v.get_array().value_unsafe();
  const TypeDesc& ed = *d.element;
  if (out != nullptr) d.reserve(out, arr.size());
  std::size_t index = 0;
  for (element e : arr) {
    void* p = out != nullptr ? d.append(out) : nullptr;
    const element_type t = e.type();
    if (t != element_type::NULL_VALUE && !WalkValue(f, e, t, ed, p, 0)) [[unlikely]] {
      if ((flags & kSkipBadEntries) == 0) return AddIndex(f, index);
      f = Failure{};
      if (out != nullptr) d.pop(out);
    }
    ++index;
  }
  return true;
}

bool WalkMap(Failure& f, element v, const TypeDesc& d, void* out, std::uint8_t flags) {
  const TypeDesc& ed = *d.element;
  simdjson::dom::object obj = v.get_object().value_unsafe();
  for (auto field : obj) {
    void* p = out != nullptr ? d.slot(out, field.key) : nullptr;
    const element value = field.value;
    const element_type t = value.type();
    if (t != element_type::NULL_VALUE && !WalkValue(f, value, t, ed, p, 0)) [[unlikely]] {
      if ((flags & kSkipBadEntries) == 0) return AddKey(f, field.key);
      f = Failure{};
      if (out != nullptr) d.erase(out, field.key);
    }
  }
  return true;
}

// ---- Repair ----

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the escape "\uXXXX" at s[i], or -1 when there is none.
int EscapedUnit(std::string_view s, std::size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    int h = HexValue(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// The length of the valid UTF-8 sequence at s[i] (a byte of 0x80 or above), or 0.
std::size_t ValidSequence(std::string_view s, std::size_t i) {
  auto at = [&](std::size_t k) -> unsigned { return static_cast<unsigned char>(s[k]); };
  const unsigned b0 = at(i);
  std::size_t n = 0;
  unsigned lo = 0x80;
  unsigned hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (at(i + 1) < lo || at(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  }
  return n;
}

// True when the integer token (optional '-', digits) lies outside both int64 and uint64.
bool IntegerTooLarge(std::string_view token) {
  const bool negative = !token.empty() && token.front() == '-';
  std::string_view digits = negative ? token.substr(1) : token;
  if (digits.size() > 1 && digits.front() == '0') return false;  // not JSON; left to the parser
  std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
  if (digits.size() != limit.size()) return digits.size() > limit.size();
  return digits > limit;
}

// Writes the repaired form of `in` to `out`; returns whether anything changed. Inside strings:
// invalid UTF-8 bytes become U+FFFD and unpaired surrogate escapes become \ufffd. Outside strings:
// integers beyond 64 bits get ".0" so that they read as floating-point numbers.
bool Repair(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size() + in.size() / 8 + kPadding);
  bool changed = false;
  bool in_string = false;
  std::size_t i = 0;
  while (i < in.size()) {
    const char c = in[i];
    const auto u = static_cast<unsigned char>(c);
    if (in_string) {
      if (c == '"') {
        in_string = false;
        out += c;
        ++i;
      } else if (c == '\\') {
        int unit = EscapedUnit(in, i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          int next = EscapedUnit(in, i + 6);
          if (next >= 0xDC00 && next <= 0xDFFF) {
            out.append(in.substr(i, 12));
            i += 12;
          } else {
            out += "\\ufffd";
            changed = true;
            i += 6;
          }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          out += "\\ufffd";
          changed = true;
          i += 6;
        } else if (unit >= 0) {
          out.append(in.substr(i, 6));
          i += 6;
        } else {
          out += c;
          ++i;
          if (i < in.size() && static_cast<unsigned char>(in[i]) < 0x80) out += in[i++];
        }
      } else if (u < 0x80) {
        out += c;
        ++i;
      } else if (std::size_t n = ValidSequence(in, i); n > 0) {
        out.append(in.substr(i, n));
        i += n;
      } else {
        out += "\xEF\xBF\xBD";
        changed = true;
        ++i;
      }
    } else if (c == '"') {
      in_string = true;
      out += c;
      ++i;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t j = i + 1;
      bool integer = true;
      while (j < in.size()) {
        const char d = in[j];
        if (d >= '0' && d <= '9') {
        } else if (d == '.' || d == 'e' || d == 'E' || d == '+' || d == '-') {
          integer = false;
        } else {
          break;
        }
        ++j;
      }
      std::string_view token = in.substr(i, j - i);
      out.append(token);
      if (integer && IntegerTooLarge(token)) {
        out += ".0";
        changed = true;
      }
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return changed;
}

bool Repairable(simdjson::error_code e) {
  return e == simdjson::UTF8_ERROR || e == simdjson::STRING_ERROR || e == simdjson::NUMBER_ERROR;
}

simdjson::dom::parser& Parser() {
  thread_local simdjson::dom::parser parser;
  return parser;
}

[[gnu::cold]] Error ParseError(simdjson::error_code e) {
  return MakeError(DecodeError("", std::string("invalid JSON: ") + simdjson::error_message(e)));
}

// Parses the document, through the repair pass when simdjson rejects it for a reason the rules
// accept. The DOM keeps its own copy of every string, so the repaired text may die after parsing.
simdjson::error_code ParseDocument(const char* data, std::size_t size, std::size_t capacity,
                                   element& root) {
  auto& parser = Parser();
  const bool in_place = capacity >= size && capacity - size >= kPadding;
  auto first = parser.parse(data, size, !in_place).get(root);
  if (first == simdjson::SUCCESS || !Repairable(first)) return first;
  std::string repaired;
  if (!Repair(std::string_view(data, size), repaired)) return first;
  if (parser
          .parse(repaired.data(), repaired.size(), repaired.capacity() - repaired.size() < kPadding)
          .get(root) != simdjson::SUCCESS) {
    return first;
  }
  return simdjson::SUCCESS;
}

bool NeedsContainer(const TypeDesc& d) {
  return d.kind == Kind::kRecord || d.kind == Kind::kList || d.kind == Kind::kMap;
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

Result<void> DecodeInto(const char* data, std::size_t size, std::size_t capacity,
                        const TypeDesc& desc, void* out) {
  element root;
  if (auto e = ParseDocument(data, size, capacity, root); e != simdjson::SUCCESS) {
    return std::unexpected(ParseError(e));
  }
  Failure f;
  if (root.type() == element_type::NULL_VALUE) {
    if (NeedsContainer(desc))
      return std::unexpected(
          MakeError(DecodeError("", "expected " + std::string(ExpectedName(desc)) + ", got null")));
    return {};
  }
  if (!WalkValue(f, root, root.type(), desc, out, 0)) {
    return std::unexpected(MakeError(DecodeError(std::move(f.path), std::move(f.detail))));
  }
  return {};
}

Result<JsonValue> Parse(std::string_view body) {
  element root;
  if (auto e = ParseDocument(body.data(), body.size(), body.size(), root); e != simdjson::SUCCESS) {
    return std::unexpected(ParseError(e));
  }
  JsonValue out;
  BuildAny(root, out);
  return out;
}

}  // namespace tessary::json
