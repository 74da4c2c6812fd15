// The JSON binding on arbitrary bytes, into a record with every kind of member (texts, integers,
// booleans, doubles, timestamps, any-values, nested records, lists, maps, optionals, lenient and
// skip-bad-entries members, checked-only members, non-ASCII keys). Invariants:
// - json::Parse succeeds exactly when the independent grammar check says the bytes are one JSON
//   value (where that check can judge), and Decode<JsonValue> agrees with it;
// - a parsed value, re-encoded, parses to the same value;
// - decoding the record succeeds only for valid JSON (which parses unless it holds a number beyond
//   a double's range in a member the record skips), a record whose members are only checked
//   accepts exactly the documents the full record accepts, and valid JSON is never reported as a
//   syntax error;
// - every decoded text is valid UTF-8, and the decoded record, re-encoded, decodes to itself;
// - a view followed by more bytes decodes as the bytes of the view alone.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.hpp"
#include "fuzz_support.hpp"
#include "json_reference.hpp"
#include "tessary/json.hpp"
#include "tessary/timestamp.hpp"

namespace tessary::fuzz {
namespace {

struct Inner {
  std::string name;
  std::int64_t count = 0;
  std::vector<std::string> tags;
  friend bool operator==(const Inner&, const Inner&) = default;
};
constexpr auto JsonFields(const Inner*) {
  return json::Fields(json::Field("name", &Inner::name), json::Field("count", &Inner::count),
                      json::Field("tags", &Inner::tags));
}

constexpr std::uint8_t kLenient = json::kLenient;
constexpr std::uint8_t kSkip = json::kSkipBadEntries;
constexpr std::uint8_t kBoth = json::kLenient | json::kSkipBadEntries;

struct Doc {
  std::string text;
  std::int64_t integer = 0;
  bool flag = false;
  double number = 0;
  Timestamp when;
  JsonValue any;
  Inner inner;
  std::vector<std::int64_t> ints;
  std::vector<Inner> items;
  std::map<std::string, std::string> labels;
  std::map<std::string, std::vector<std::string>> groups;
  std::map<std::string, Inner> table;
  std::map<std::string, JsonValue> extra;
  std::vector<std::vector<double>> matrix;
  std::optional<std::string> maybe;
  std::optional<Inner> maybe_inner;
  std::string lenient_text;
  Inner lenient_inner;
  std::vector<std::int64_t> skip_list;
  std::map<std::string, Timestamp> skip_times;
  std::map<std::string, std::int64_t> both;
  std::string long_s;  // key "ſize": "size" and "SIZE" fold onto it before the ASCII "Size"
  std::string ascii_size;
  std::string umlaut;
  friend bool operator==(const Doc&, const Doc&) = default;
};

// The keys, in declared order; the checked twin below uses the same ones.
constexpr std::string_view kText = "text", kInteger = "integer", kFlag = "flag", kNumber = "number",
                           kWhen = "when", kAny = "any", kInner = "inner", kInts = "ints",
                           kItems = "items", kLabels = "labels", kGroups = "groups",
                           kTable = "table", kExtra = "extra", kMatrix = "matrix", kMaybe = "maybe",
                           kMaybeInner = "maybe_inner", kLenientText = "lenient_text",
                           kLenientInner = "lenient_inner", kSkipList = "skip_list",
                           kSkipTimes = "skip_times", kBothKey = "both", kLongS = "\u017Fize",
                           kSize = "Size", kUmlaut = "gr\u00F6\u00DFe";

constexpr auto JsonFields(const Doc*) {
  using D = Doc;
  return json::Fields(
      json::Field(kText, &D::text), json::Field(kInteger, &D::integer),
      json::Field(kFlag, &D::flag), json::Field(kNumber, &D::number), json::Field(kWhen, &D::when),
      json::Field(kAny, &D::any), json::Field(kInner, &D::inner), json::Field(kInts, &D::ints),
      json::Field(kItems, &D::items), json::Field(kLabels, &D::labels),
      json::Field(kGroups, &D::groups), json::Field(kTable, &D::table),
      json::Field(kExtra, &D::extra), json::Field(kMatrix, &D::matrix),
      json::Field(kMaybe, &D::maybe), json::Field(kMaybeInner, &D::maybe_inner),
      json::Field(kLenientText, &D::lenient_text, kLenient),
      json::Field(kLenientInner, &D::lenient_inner, kLenient),
      json::Field(kSkipList, &D::skip_list, kSkip), json::Field(kSkipTimes, &D::skip_times, kSkip),
      json::Field(kBothKey, &D::both, kBoth), json::Field(kLongS, &D::long_s),
      json::Field(kSize, &D::ascii_size), json::Field(kUmlaut, &D::umlaut),
      json::Checked<std::vector<Inner>>("checked"));
}

// The same fields, only checked.
struct CheckedDoc {};
constexpr auto JsonFields(const CheckedDoc*) {
  using json::Checked;
  return json::Fields(
      Checked<std::string>(kText), Checked<std::int64_t>(kInteger), Checked<bool>(kFlag),
      Checked<double>(kNumber), Checked<Timestamp>(kWhen), Checked<JsonValue>(kAny),
      Checked<Inner>(kInner), Checked<std::vector<std::int64_t>>(kInts),
      Checked<std::vector<Inner>>(kItems), Checked<std::map<std::string, std::string>>(kLabels),
      Checked<std::map<std::string, std::vector<std::string>>>(kGroups),
      Checked<std::map<std::string, Inner>>(kTable),
      Checked<std::map<std::string, JsonValue>>(kExtra),
      Checked<std::vector<std::vector<double>>>(kMatrix),
      Checked<std::optional<std::string>>(kMaybe), Checked<std::optional<Inner>>(kMaybeInner),
      Checked<std::string>(kLenientText, kLenient), Checked<Inner>(kLenientInner, kLenient),
      Checked<std::vector<std::int64_t>>(kSkipList, kSkip),
      Checked<std::map<std::string, Timestamp>>(kSkipTimes, kSkip),
      Checked<std::map<std::string, std::int64_t>>(kBothKey, kBoth), Checked<std::string>(kLongS),
      Checked<std::string>(kSize), Checked<std::string>(kUmlaut),
      Checked<std::vector<Inner>>("checked"));
}

bool ValidText(std::string_view s) { return core::IsValidUTF8(s); }

bool ValidTexts(const Inner& in) {
  if (!ValidText(in.name)) return false;
  for (const auto& t : in.tags) {
    if (!ValidText(t)) return false;
  }
  return true;
}

bool ValidTexts(const JsonValue& v) {
  if (const std::string* s = v.AsString()) return ValidText(*s);
  if (const JsonValue::Array* a = v.AsArray()) {
    for (const auto& e : *a) {
      if (!ValidTexts(e)) return false;
    }
  }
  if (const JsonValue::Object* o = v.AsObject()) {
    for (const auto& [k, e] : *o) {
      if (!ValidText(k) || !ValidTexts(e)) return false;
    }
  }
  return true;
}

bool ValidTexts(const Doc& d) {
  bool ok = ValidText(d.text) && ValidTexts(d.any) && ValidTexts(d.inner) &&
            ValidText(d.lenient_text) && ValidTexts(d.lenient_inner) && ValidText(d.long_s) &&
            ValidText(d.ascii_size) && ValidText(d.umlaut);
  for (const auto& i : d.items) ok = ok && ValidTexts(i);
  for (const auto& [k, v] : d.labels) ok = ok && ValidText(k) && ValidText(v);
  for (const auto& [k, v] : d.groups) {
    ok = ok && ValidText(k);
    for (const auto& s : v) ok = ok && ValidText(s);
  }
  for (const auto& [k, v] : d.table) ok = ok && ValidText(k) && ValidTexts(v);
  for (const auto& [k, v] : d.extra) ok = ok && ValidText(k) && ValidTexts(v);
  if (d.maybe) ok = ok && ValidText(*d.maybe);
  if (d.maybe_inner) ok = ok && ValidTexts(*d.maybe_inner);
  for (const auto& [k, v] : d.skip_times) ok = ok && ValidText(k);
  for (const auto& [k, v] : d.both) ok = ok && ValidText(k);
  return ok;
}

// ---- Re-encoding the record ----

class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  ~ObjectWriter() { out_ += '}'; }
  std::string& Key(std::string_view key) {
    if (!first_) out_ += ',';
    first_ = false;
    AppendJSONString(out_, key);
    out_ += ':';
    return out_;
  }

 private:
  std::string& out_;
  bool first_ = true;
};

void Put(std::string& out, const std::string& s) { AppendJSONString(out, s); }
void Put(std::string& out, std::int64_t i) { out += std::to_string(i); }
void Put(std::string& out, double d) { AppendJSONNumber(out, d); }
void Put(std::string& out, const JsonValue& v) { AppendJSON(out, v); }
void Put(std::string& out, const Timestamp& t) {
  if (t.IsSet()) {
    AppendJSONString(out, t.FormatRFC3339());
  } else {
    out += "null";
  }
}
void Put(std::string& out, const Inner& in);
template <class T>
void Put(std::string& out, const std::vector<T>& list) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    Put(out, list[i]);
  }
  out += ']';
}
template <class T>
void Put(std::string& out, const std::map<std::string, T>& map) {
  ObjectWriter w(out);
  for (const auto& [k, v] : map) Put(w.Key(k), v);
}
void Put(std::string& out, const Inner& in) {
  ObjectWriter w(out);
  Put(w.Key("name"), in.name);
  Put(w.Key("count"), in.count);
  Put(w.Key("tags"), in.tags);
}

std::string Encode(const Doc& d) {
  std::string out;
  {
    ObjectWriter w(out);
    Put(w.Key(kText), d.text);
    Put(w.Key(kInteger), d.integer);
    w.Key(kFlag) += d.flag ? "true" : "false";
    Put(w.Key(kNumber), d.number);
    Put(w.Key(kWhen), d.when);
    Put(w.Key(kAny), d.any);
    Put(w.Key(kInner), d.inner);
    Put(w.Key(kInts), d.ints);
    Put(w.Key(kItems), d.items);
    Put(w.Key(kLabels), d.labels);
    Put(w.Key(kGroups), d.groups);
    Put(w.Key(kTable), d.table);
    Put(w.Key(kExtra), d.extra);
    Put(w.Key(kMatrix), d.matrix);
    if (d.maybe) Put(w.Key(kMaybe), *d.maybe);
    if (d.maybe_inner) Put(w.Key(kMaybeInner), *d.maybe_inner);
    Put(w.Key(kLenientText), d.lenient_text);
    Put(w.Key(kLenientInner), d.lenient_inner);
    Put(w.Key(kSkipList), d.skip_list);
    Put(w.Key(kSkipTimes), d.skip_times);
    Put(w.Key(kBothKey), d.both);
    Put(w.Key(kLongS), d.long_s);
    Put(w.Key(kSize), d.ascii_size);
    Put(w.Key(kUmlaut), d.umlaut);
  }
  return out;
}

}  // namespace
}  // namespace tessary::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessary;
  using namespace tessary::fuzz;
  const std::string_view doc = AsText(data, size);
  // The same bytes followed by more: a view must be read only up to its end.
  const std::string longer = std::string(doc) + "1]\"";
  const std::string_view followed(longer.data(), doc.size());

  const Verdict verdict = JSONReference::Check(doc);
  auto parsed = json::Parse(doc);
  if (verdict != Verdict::kUnknown) FUZZ_CHECK(parsed.has_value() == (verdict == Verdict::kValid));

  auto any = json::Decode<JsonValue>(followed);
  FUZZ_CHECK(any.has_value() == parsed.has_value());
  if (parsed) {
    FUZZ_CHECK(*any == *parsed);
    FUZZ_CHECK(ValidTexts(*parsed));
    auto again = json::Parse(EncodeJSON(*parsed));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *parsed);
  }

  auto record = json::Decode<Doc>(doc);
  auto record_followed = json::Decode<Doc>(followed);
  auto checked = json::Decode<CheckedDoc>(doc);
  FUZZ_CHECK(record.has_value() == record_followed.has_value());
  FUZZ_CHECK(record.has_value() == checked.has_value());
  // A record skips what it does not declare, so it may accept a number that no double holds; the
  // document is valid JSON either way, and a record never calls valid JSON a syntax error.
  const auto syntax = [](const Error& e) { return e.Message().starts_with("invalid JSON"); };
  if (record) {
    FUZZ_CHECK(parsed.has_value() || parsed.error().Message() == "number out of range");
    FUZZ_CHECK(*record == *record_followed);
    FUZZ_CHECK(ValidTexts(*record));
    const std::string encoded = Encode(*record);
    auto again = json::Decode<Doc>(encoded);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *record);
  } else {
    FUZZ_CHECK(!record.error().Message().empty());
    if (parsed) FUZZ_CHECK(!syntax(record.error()));
  }
  return 0;
}
