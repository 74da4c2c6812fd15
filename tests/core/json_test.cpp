/*
 * Runs json::Decode, json::Parse and json::DecodeInto on small documents and compares the
 * resulting records, generic trees or error messages with what is expected. The record types
 * describe themselves through JsonFields overloads, which tie a key to a member and may add a flag
 * for values that do not fit. Two large tables cover accepted and rejected documents. The tests
 * after them deal with escapes at word boundaries, members that keep their raw text, input bounds,
 * nesting depth and threads. The last test decodes real npm documents and cross-checks them
 * against the generic tree of the same text.
 */
#include "tessary/json.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace tessary::jsontest {
namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Matcher;
using ::testing::StartsWith;

// A small record that is used nested: as a member, an optional, a list element, a map value and
// the type behind raw members.
struct Dist {
  std::string tarball;
  std::int64_t size = 0;
};
// The pointer parameter has no name and is never read; its type alone selects the overload that
// describes Dist.
constexpr auto JsonFields(const Dist*) {
  return json::Fields(json::Field("tarball", &Dist::tarball), json::Field("size", &Dist::size));
}

// Has a member for each kind of value the tables try. The scalars without a constructor of their
// own get initial values, so that a key that is absent or null leaves a known zero or false to
// compare with.
struct Doc {
  std::string name;
  std::int64_t count = 0;
  bool flag = false;
  double score = 0;
  Timestamp when;
  JsonValue extra;
  std::vector<std::string> tags;
  std::map<std::string, std::int64_t> counts;
  std::map<std::string, Dist> dists;
  Dist dist;
  std::optional<std::string> note;
  std::optional<Dist> maybe;
  std::vector<std::vector<std::int64_t>> grid;
  // Bound to "id" and "ID", two keys that differ in case only, to test which of them wins.
  std::string lower_id;
  std::string upper_id;
  std::string kind;
  std::string kelvin_key;
  std::string street;
  // From here on the members carry flags: the lenient ones are emptied as a whole when their value
  // does not fit, the skip ones lose just the entries that do not fit.
  Dist lenient;
  std::vector<std::int64_t> lenient_list;
  std::vector<std::int64_t> skip_list;
  std::map<std::string, std::string> skip_map;
  std::vector<Dist> skip_dists;
};
// The order counts: "id" stands before "ID", and a key such as "Id" that matches both only by
// folding goes to the first. The Checked entries name a type but no member, so their values can
// fail a document but are never stored.
constexpr auto JsonFields(const Doc*) {
  return json::Fields(
      json::Field("name", &Doc::name), json::Field("count", &Doc::count),
      json::Field("flag", &Doc::flag), json::Field("score", &Doc::score),
      json::Field("when", &Doc::when), json::Field("extra", &Doc::extra),
      json::Field("tags", &Doc::tags), json::Field("counts", &Doc::counts),
      json::Field("dists", &Doc::dists), json::Field("dist", &Doc::dist),
      json::Field("note", &Doc::note), json::Field("maybe", &Doc::maybe),
      json::Field("grid", &Doc::grid), json::Field("id", &Doc::lower_id),
      json::Field("ID", &Doc::upper_id), json::Field("kind", &Doc::kind),
      json::Field("\u212Aey", &Doc::kelvin_key),  // starts with the Kelvin sign
      json::Field("stra\u00dfe", &Doc::street),
      json::Field("lenient", &Doc::lenient, json::kLenient),
      json::Field("lenientList", &Doc::lenient_list, json::kLenient),
      json::Field("skipList", &Doc::skip_list, json::kSkipBadEntries),
      json::Field("skipMap", &Doc::skip_map, json::kSkipBadEntries),
      json::Field("skipDists", &Doc::skip_dists, json::kSkipBadEntries),
      json::Checked<std::map<std::string, std::string>>("deps"), json::Checked<Dist>("meta"),
      json::Checked<std::int64_t>("loose", json::kLenient),
      json::Checked<std::vector<std::int64_t>>("checkedSkip", json::kSkipBadEntries));
}

// Gives a braced list of pairs the type of a JSON object, so that nested expected trees can be
// written in place.
JsonValue::Object Obj(std::initializer_list<std::pair<const std::string, JsonValue>> l) {
  return JsonValue::Object(l);
}

// Each case is decoded into a new Doc, and its check looks at the members that the case is about.
TEST(Json, DecodesDocuments) {
  struct Case {
    const char* name;
    std::string body;
    std::function<void(const Doc&)> check;
  };
  const std::vector<Case> cases = {
      {"every kind",
       R"({"name":"a\n\u00e9\"\/","count":-5,"flag":true,"score":1.5,
           "when":"2024-01-02T03:04:05.5+01:00","extra":{"a":[1,"x",null,true,{"b":2.5}]},
           "tags":["x","y"],"counts":{"a":1,"b":-2},"dists":{"1.0":{"tarball":"t","size":3}},
           "dist":{"tarball":"u"},"note":"n","maybe":{"size":1},"grid":[[1,2],[],[3]]})",
       [](const Doc& d) {
         EXPECT_EQ(d.name, "a\n\u00e9\"/");
         EXPECT_EQ(d.count, -5);
         EXPECT_TRUE(d.flag);
         EXPECT_EQ(d.score, 1.5);
         // 03:04:05.5 at +01:00 is 02:04:05.5 UTC: midnight of that day is 1704153600, and 7445
         // seconds more give 1704161045. The offset is checked separately, since the expected
         // value is built from the instant alone.
         EXPECT_EQ(d.when, Timestamp::FromUnix(1704161045, 500000000));
         EXPECT_EQ(d.when.OffsetSeconds(), 3600);
         EXPECT_EQ(
             d.extra,
             JsonValue(Obj({{"a", JsonValue::Array{1, "x", nullptr, true, Obj({{"b", 2.5}})}}})));
         EXPECT_EQ(d.tags, (std::vector<std::string>{"x", "y"}));
         EXPECT_EQ(d.counts, (std::map<std::string, std::int64_t>{{"a", 1}, {"b", -2}}));
         ASSERT_EQ(d.dists.count("1.0"), 1u);
         EXPECT_EQ(d.dists.at("1.0").tarball, "t");
         EXPECT_EQ(d.dists.at("1.0").size, 3);
         EXPECT_EQ(d.dist.tarball, "u");
         EXPECT_EQ(d.note, "n");
         ASSERT_TRUE(d.maybe.has_value());
         EXPECT_EQ(d.maybe->size, 1);
         EXPECT_EQ(d.grid, (std::vector<std::vector<std::int64_t>>{{1, 2}, {}, {3}}));
       }},
      {"unknown keys are skipped whatever their value",
       R"({"zzz":{"deep":[1,{"x":null}],"s":"t"},"name":"a","u":[true,1.5e300],"v":false})",
       [](const Doc& d) { EXPECT_EQ(d.name, "a"); }},
      {"keys match ignoring letter case",
       R"({"NAME":"a","Count":3,"FLAG":true,"Dist":{"TARBALL":"t"}})",
       [](const Doc& d) {
         EXPECT_EQ(d.name, "a");
         EXPECT_EQ(d.count, 3);
         EXPECT_TRUE(d.flag);
         // Folding applies inside nested records too.
         EXPECT_EQ(d.dist.tarball, "t");
       }},
      {"an exact key wins over a case-insensitive one", R"({"ID":"upper","id":"lower"})",
       [](const Doc& d) {
         // Either key would also match the other member if case were ignored, so each must reach
         // its own member by the exact match, whatever the order in the document.
         EXPECT_EQ(d.upper_id, "upper");
         EXPECT_EQ(d.lower_id, "lower");
       }},
      {"a key matching two fields ignoring case selects the first declared", R"({"Id":"x"})",
       [](const Doc& d) {
         EXPECT_EQ(d.lower_id, "x");
         EXPECT_EQ(d.upper_id, "");
       }},
      {"non-ASCII keys fold by Unicode case mapping",
       R"({"\u212Aind":"kelvin","\u017Fcore":2,"KEY":"ascii","STRASSE":"no","Stra\u00dfe":"yes"})",
       [](const Doc& d) {
         EXPECT_EQ(d.kind, "kelvin");       // Kelvin sign folds onto "k"
         EXPECT_EQ(d.score, 2.0);           // long s folds onto "s"
         EXPECT_EQ(d.kelvin_key, "ascii");  // ASCII key onto a non-ASCII declared key
         EXPECT_EQ(d.street, "yes");        // "ß" has no simple upper-case mapping to "SS"
       }},
      {"duplicate keys: the last wins and containers start over",
       R"({"name":"a","name":"b","tags":["a","b"],"tags":["c"],"counts":{"a":1},"counts":{"b":2},
           "dist":{"tarball":"t","size":1},"DIST":{"size":2},"maybe":{"tarball":"t"},
           "maybe":{"size":2},"grid":[[1]],"grid":[[2]],"dists":{"v":{"tarball":"t"},"v":{"size":1}},
           "extra":[1],"extra":{"k":"v"}})",
       [](const Doc& d) {
         EXPECT_EQ(d.name, "b");
         // The second list replaces the first; appending would have given a, b, c. The maps and
         // the nested lists below follow the same rule.
         EXPECT_EQ(d.tags, std::vector<std::string>{"c"});
         EXPECT_EQ(d.counts, (std::map<std::string, std::int64_t>{{"b", 2}}));
         // "DIST" folds onto "dist" and so counts as the same member written again. The record
         // starts over, which is why the "t" of the first one is gone although the second has no
         // tarball.
         EXPECT_EQ(d.dist.tarball, "");
         EXPECT_EQ(d.dist.size, 2);
         ASSERT_TRUE(d.maybe.has_value());
         EXPECT_EQ(d.maybe->tarball, "");
         EXPECT_EQ(d.maybe->size, 2);
         EXPECT_EQ(d.grid, (std::vector<std::vector<std::int64_t>>{{2}}));
         ASSERT_EQ(d.dists.count("v"), 1u);
         EXPECT_EQ(d.dists.at("v").tarball, "");
         EXPECT_EQ(d.dists.at("v").size, 1);
         EXPECT_EQ(d.extra, JsonValue(Obj({{"k", "v"}})));
       }},
      {"a later null leaves the earlier value",
       R"({"tags":["a"],"tags":null,"name":"n","name":null,"note":"x","note":null})",
       [](const Doc& d) {
         // Null is not a new value here: it does not clear a container, a string or an optional
         // that an earlier copy of the key has filled.
         EXPECT_EQ(d.tags, std::vector<std::string>{"a"});
         EXPECT_EQ(d.name, "n");
         EXPECT_EQ(d.note, "x");
       }},
      {"null leaves members empty",
       R"({"name":null,"count":null,"flag":null,"score":null,"when":null,"extra":null,"tags":null,
           "counts":null,"dists":null,"dist":null,"note":null,"maybe":null,"grid":null,
           "lenient":null,"deps":null})",
       [](const Doc& d) {
         // No member rejects null, whatever its type, and the checked map "deps" accepts it as
         // well.
         EXPECT_EQ(d.name, "");
         EXPECT_EQ(d.count, 0);
         EXPECT_FALSE(d.when.IsSet());
         EXPECT_TRUE(d.extra.IsNull());
         EXPECT_TRUE(d.tags.empty());
         EXPECT_TRUE(d.counts.empty());
         EXPECT_FALSE(d.note.has_value());
         EXPECT_FALSE(d.maybe.has_value());
       }},
      {"null elements and map values are empty values",
       R"({"tags":["a",null,"b"],"grid":[null,[1]],"counts":{"a":null},"dists":{"x":null},
           "extra":[null,{"n":null}]})",
       [](const Doc& d) {
         // A null element keeps its place as an empty value, so three elements stay three and
         // later indexes do not shift. In a map the key is kept, with a zero, an empty record or
         // the like.
         EXPECT_EQ(d.tags, (std::vector<std::string>{"a", "", "b"}));
         EXPECT_EQ(d.grid, (std::vector<std::vector<std::int64_t>>{{}, {1}}));
         EXPECT_EQ(d.counts, (std::map<std::string, std::int64_t>{{"a", 0}}));
         ASSERT_EQ(d.dists.count("x"), 1u);
         EXPECT_EQ(d.dists.at("x").tarball, "");
         EXPECT_EQ(d.extra, JsonValue(JsonValue::Array{nullptr, Obj({{"n", nullptr}})}));
       }},
      {"an empty string is a present optional", R"({"note":""})",
       [](const Doc& d) { EXPECT_EQ(d.note, std::optional<std::string>("")); }},
      {"the largest integer", R"({"count":9223372036854775807})",
       [](const Doc& d) { EXPECT_EQ(d.count, std::numeric_limits<std::int64_t>::max()); }},
      {"the smallest integer", R"({"count":-9223372036854775808})",
       [](const Doc& d) { EXPECT_EQ(d.count, std::numeric_limits<std::int64_t>::min()); }},
      {"double members take any number", R"({"score":18446744073709551615})",
       [](const Doc& d) { EXPECT_EQ(d.score, 18446744073709551615.0); }},
      {"JsonValue numbers are doubles", R"({"extra":[-9223372036854775808,18446744073709551615]})",
       [](const Doc& d) {
         // 18446744073709551615 is one less than 2 to the power of 64 and has no exact double. The
         // decoder and the literal here must both round it to that power for the values to be
         // equal.
         EXPECT_EQ(d.extra,
                   JsonValue(JsonValue::Array{-9223372036854775808.0, 18446744073709551615.0}));
       }},
      {"a lenient member that does not fit is left empty",
       R"({"lenient":{"tarball":"t","size":"big"},"lenientList":[1,"x"],"name":"ok"})",
       [](const Doc& d) {
         // The tarball was valid and came before the bad size, so keeping it would leave a record
         // that the document never described.
         EXPECT_EQ(d.lenient.tarball, "");  // reset as a whole, not half filled
         EXPECT_EQ(d.lenient.size, 0);
         // One bad element empties the whole list under this flag; the 1 before "x" is not kept.
         EXPECT_TRUE(d.lenient_list.empty());
         EXPECT_EQ(d.name, "ok");
       }},
      {"a lenient member of the wrong JSON type is left empty",
       R"({"lenient":"str","lenientList":{"a":1},"loose":"x","name":"ok"})",
       [](const Doc& d) {
         EXPECT_EQ(d.lenient.tarball, "");
         EXPECT_TRUE(d.lenient_list.empty());
         EXPECT_EQ(d.name, "ok");
       }},
      {"a lenient member that fits is decoded", R"({"lenient":{"size":4},"lenientList":[5]})",
       [](const Doc& d) {
         EXPECT_EQ(d.lenient.size, 4);
         EXPECT_EQ(d.lenient_list, std::vector<std::int64_t>{5});
       }},
      {"entries that do not fit are left out",
       R"({"skipList":[1,"x",2.5,3,null,{}],"skipMap":{"a":"x","b":1,"c":null,"d":[]},
           "skipDists":[{"size":1},{"size":"no"},{"tarball":"t"}],
           "checkedSkip":[1,"x"]})",
       [](const Doc& d) {
         // Of 1, "x", 2.5, 3, null and {} the numbers 1 and 3 fit, and null counts as fitting and
         // gives 0. The fraction is left out like the string, since it is not an integer.
         EXPECT_EQ(d.skip_list, (std::vector<std::int64_t>{1, 3, 0}));
         EXPECT_EQ(d.skip_map, (std::map<std::string, std::string>{{"a", "x"}, {"c", ""}}));
         // An error inside a record takes the whole record with it: the one with "size":"no" is
         // gone and the third moves up to index 1.
         ASSERT_EQ(d.skip_dists.size(), 2u);
         EXPECT_EQ(d.skip_dists[0].size, 1);
         EXPECT_EQ(d.skip_dists[1].tarball, "t");
       }},
      {"checked members are type-checked only",
       R"({"deps":{"a":"1","b":"2"},"meta":{"tarball":"t","size":2},"loose":7})",
       [](const Doc&) {}},
      {"invalid UTF-8 in a string becomes U+FFFD",
       "{\"name\":\"a\xFF"
       "b\xE2\x82"
       "c\",\"tags\":[\"\xC0\xAF\"],\"count\":1}",
       [](const Doc& d) {
         // Each bad byte gives one replacement here: FF gives one, and E2 82, a three-byte
         // sequence cut off by the "c", gives two. The body is split into adjacent literals
         // because a hex escape would otherwise take the letter b after it as another digit.
         EXPECT_EQ(d.name, "a\uFFFDb\uFFFD\uFFFDc");
         EXPECT_EQ(d.tags, std::vector<std::string>{"\uFFFD\uFFFD"});
         EXPECT_EQ(d.count, 1);
       }},
      {"unpaired surrogate escapes become U+FFFD",
       R"({"name":"\ud800","tags":["\ud800\u0041","\udc00x","\uD83D\uDE00","\ud800\ud83d\ude00"]})",
       [](const Doc& d) {
         EXPECT_EQ(d.name, "\uFFFD");
         EXPECT_EQ(d.tags, (std::vector<std::string>{"\uFFFDA", "\uFFFDx", "\U0001F600",
                                                     "\uFFFD\U0001F600"}));
       }},
      {"a 30-digit number in a skipped key",
       R"({"huge":123456789012345678901234567890,"name":"a","n":[-123456789012345678901234567890]})",
       [](const Doc& d) { EXPECT_EQ(d.name, "a"); }},
      {"a 30-digit number in a JsonValue member is a double",
       R"({"extra":{"n":123456789012345678901234567890},"name":"123456789012345678901234567890"})",
       [](const Doc& d) {
         // The value has more digits than a double can hold, so the comparison is with the same
         // literal rounded by the compiler.
         EXPECT_EQ(d.extra, JsonValue(Obj({{"n", 123456789012345678901234567890.0}})));
         EXPECT_EQ(d.name, "123456789012345678901234567890");  // strings are left alone
       }},
      {"numbers beyond a double's range: skipped freely, tiny ones read as zero",
       R"({"huge":1e400,"extra":[1e-400,-2E-999],"score":2.5e-400})",
       [](const Doc& d) {
         // Too small a number rounds to zero, while too large a one is an error wherever it has to
         // be stored. The 1e400 passes here only because "huge" is no declared key and its value
         // is never converted.
         EXPECT_EQ(d.extra, JsonValue(JsonValue::Array{0.0, -0.0}));
         EXPECT_EQ(d.score, 0.0);
       }},
      {"repairs compose", "{\"extra\":[18446744073709551616,\"\xFF\\udfff\"],\"score\":-1e2}",
       [](const Doc& d) {
         // Needs three special paths in one document: an integer just past the unsigned 64-bit
         // range, a raw byte that is not UTF-8, and a low surrogate escape with no high one before
         // it.
         EXPECT_EQ(d.extra, JsonValue(JsonValue::Array{18446744073709551616.0, "\uFFFD\uFFFD"}));
         EXPECT_EQ(d.score, -100.0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = json::Decode<Doc>(c.body);
    // A failed decode ends the whole test, because there is no record to check. An ASSERT inside a
    // check returns from that lambda alone, so the remaining cases still run.
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    c.check(*r);
  }
}

// Checks path and detail separately. Type errors carry the path of the value that did not fit,
// while the syntax errors in the table have an empty path.
TEST(Json, RejectsDocuments) {
  struct Case {
    std::string body;
    std::string path;
    // A plain string in the table turns into a matcher for exactly that text; the looser matchers
    // are used where just a part of the wording matters.
    Matcher<std::string> detail;
  };
  const Matcher<std::string> syntax = StartsWith("invalid JSON");
  // The path goes down through typed containers, as in grid[1][1], but stops at a JsonValue
  // member: the number inside "extra" is reported as "extra". Integers are judged by how they are
  // written, so 1.0 and 1e2 are refused although their values are whole, and 1.5e400 is called a
  // non-integer and not out of range.
  const std::vector<Case> cases = {
      // Wrong JSON types, named by path.
      {R"({"name":true})", "name", "expected string, got boolean"},
      {R"({"name":["a"]})", "name", "expected string, got array"},
      {R"({"tags":["a",2]})", "tags[1]", "expected string, got number"},
      {R"({"dists":{"1.0.0":{"tarball":false}}})", "dists[\"1.0.0\"].tarball",
       "expected string, got boolean"},
      {R"({"dists":{"a\"b":{"size":"x"}}})", R"(dists["a\"b"].size)",
       "expected integer, got string"},
      {R"({"flag":"true"})", "flag", "expected boolean, got string"},
      {R"({"flag":1})", "flag", "expected boolean, got number"},
      {R"({"dist":[]})", "dist", "expected object, got array"},
      {R"({"tags":{}})", "tags", "expected array, got object"},
      {R"({"counts":{"a":"1"}})", "counts[\"a\"]", "expected integer, got string"},
      {R"({"grid":[[1],[2,"x"]]})", "grid[1][1]", "expected integer, got string"},
      {R"({"maybe":{"size":"x"}})", "maybe.size", "expected integer, got string"},
      {R"({"note":1})", "note", "expected string, got number"},
      {R"({"score":"1"})", "score", "expected number, got string"},
      {R"({"when":5})", "when", "expected string, got number"},
      {R"({"when":"yesterday"})", "when", HasSubstr("yesterday")},
      {R"({"when":"2024-01-02"})", "when", HasSubstr("RFC 3339")},
      // Integers.
      {R"({"count":9223372036854775808})", "count", "integer out of range"},
      {R"({"count":1.0})", "count", "expected integer, got number"},
      {R"({"count":1e2})", "count", "expected integer, got number"},
      {R"({"count":-9223372036854775809})", "count", "integer out of range"},
      {R"({"count":123456789012345678901234567890})", "count", "integer out of range"},
      {R"({"count":-123456789012345678901234567890})", "count", "integer out of range"},
      {R"({"count":1.5e400})", "count", "expected integer, got number"},
      {R"({"score":1e400})", "score", "number out of range"},
      {R"({"extra":{"a":[-1E+999]}})", "extra", "number out of range"},
      // Flags do not hide errors elsewhere; checked members are still checked.
      {R"({"skipList":"x"})", "skipList", "expected array, got string"},
      {R"({"lenient":{},"name":1})", "name", "expected string, got number"},
      {R"({"deps":{"a":1}})", "deps[\"a\"]", "expected string, got number"},
      {R"({"meta":{"size":1.5}})", "meta.size", "expected integer, got number"},
      {R"({"checkedSkip":{}})", "checkedSkip", "expected array, got object"},
      // Top level.
      {"[]", "", "expected object, got array"},
      {"null", "", "expected object, got null"},
      {R"("s")", "", "expected object, got string"},
      // Syntax: exactly one value.
      {"", "", syntax},
      {"   ", "", syntax},
      {R"({"name":"a"} x)", "", syntax},
      {"{} {}", "", syntax},
      {R"({"name":)", "", syntax},
      {R"({"name":"a",})", "", syntax},
      {R"({"name":"\q"})", "", syntax},
      {R"({"name":1e400})", "name", "expected string, got number"},
      {R"({"zzz":1.})", "", syntax},
      {R"({"zzz":01})", "", syntax},
      {R"({"zzz":-})", "", syntax},
      {R"({"zzz":[tru]})", "", syntax},
      {R"({"zzz":{"a" 1}})", "", syntax},
      {R"({"zzz":{"a":1,}})", "", syntax},
      {R"({"zzz":[1 2]})", "", syntax},
      {R"({"zzz":[1}})", "", syntax},
      {R"({"zzz":"\u12G4"})", "", syntax},
      {R"({"zzz":"a"x})", "", syntax},
      // A value that does not fit, before a syntax error: the syntax error is reported.
      {R"({"name":1,"zzz":[1,]})", "", syntax},
      {R"({"lenient":{"size":"x"},"zzz":nul})", "", syntax},
      {"{\"name\":\"a\x01\"}", "", syntax},
      // Invalid UTF-8 in strings is repaired; what else is wrong is still reported.
      {"{\"name\":\"\xFF\",}", "", syntax},
      {"{\"name\":\"a\"\xFF}", "", HasSubstr("UTF-8")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = json::Decode<Doc>(c.body);
    ASSERT_FALSE(r.has_value());
    const auto* e = r.error().As<DecodeError>();
    // As gives null when the error is of another kind, and the path and detail below are read
    // through this pointer.
    ASSERT_NE(e, nullptr) << r.error().Message();
    EXPECT_EQ(e->Path, c.path);
    EXPECT_THAT(e->Detail, c.detail);
    // Validation alone (no object) reaches the same verdict.
    auto v = json::DecodeInto(c.body, json::Describe<Doc>(), nullptr);
    ASSERT_FALSE(v.has_value());
    // Comparing the full messages covers the path and the detail at once.
    EXPECT_EQ(v.error().Message(), r.error().Message());
  }
}

// Strings and keys are classified (escapes? beyond ASCII?) eight bytes at a time, their last bytes
// in one word that may reach back before them: an escape or a non-ASCII byte at every place of
// the last word must be seen, whether the text stands at the document's start or further in.
TEST(Json, EscapesAndNonASCIIAreSeenAtEveryPlaceOfTheLastWord) {
  // Lengths 0 to 17 put the special byte before, on and after the edges at 8 and 16 bytes.
  for (std::size_t n = 0; n <= 17; ++n) {
    const std::string plain(n, 'a');
    struct Case {
      std::string written, decoded;
    };
    // The two-byte é and its six-character escape must decode to the same text, one by way of the
    // non-ASCII test and the other by way of the escape test.
    const Case cases[] = {
        {plain + "\\n", plain + "\n"},        {"\\t" + plain, "\t" + plain},
        {plain + "\u00e9", plain + "\u00e9"}, {plain + "\\u00e9", plain + "\u00e9"},
        {plain + "\\\"", plain + "\""},
    };
    for (const Case& c : cases) {
      // The second prefix moves the text further into the document and puts a key with an escape
      // before it. Its value is {} because the map test below decodes every entry as a Doc, and {}
      // is a valid one.
      for (const std::string& before : {std::string(), std::string(R"("\\zz":{},)")}) {
        // The value, then the same text as a key that folds onto a declared field.
        const std::string value_doc = "{" + before + R"("name":")" + c.written + R"("})";
        auto v = json::Decode<Doc>(value_doc);
        ASSERT_TRUE(v.has_value()) << value_doc << ": " << v.error().Message();
        EXPECT_EQ(v->name, c.decoded) << value_doc;
        const std::string key_doc = "{" + before + "\"" + c.written + R"(":{"ID":"k"}})";
        auto k = json::Decode<std::map<std::string, Doc>>(key_doc);
        ASSERT_TRUE(k.has_value()) << key_doc << ": " << k.error().Message();
        // Proves that the key is stored in decoded form, and guards the at() below, which throws
        // for a missing key.
        ASSERT_EQ(k->count(c.decoded), 1u) << key_doc;
        EXPECT_EQ(k->at(c.decoded).upper_id, "k") << key_doc;
      }
    }
  }
  // Escaped keys find their field by the decoded text, however short and wherever they stand.
  for (const char* doc : {R"({"n\u0061me":"x"})", R"({"\u006eame":"x"})",
                          R"({"\\":1,"nam\u0065":"x"})", R"({"NAM\u0045":"x"})"}) {
    auto d = json::Decode<Doc>(doc);
    ASSERT_TRUE(d.has_value()) << doc;
    EXPECT_EQ(d->name, "x") << doc;
  }
}

// Members that keep the text of a value for later decoding. A view into the input is valid only as
// long as the input is, so the decoded text must outlive this record.
struct LazyView {
  json::RawView<Dist> one;
  json::OrderedMap<json::RawView<Dist>> many;
  json::RawView<Dist> loose;
};
constexpr auto JsonFields(const LazyView*) {
  return json::Fields(json::Field("one", &LazyView::one), json::Field("many", &LazyView::many),
                      json::Field("loose", &LazyView::loose, json::kLenient));
}

TEST(Json, RawViewMembersPointIntoTheDocumentOrCopyARepairedOne) {
  const std::string body =
      "{\"one\" : {\"size\": 3, \"zzz\": [1, {}]} \n, \"many\": {\"a\": {\"tarball\": "
      "\"t\\u00e9\"}, \"b\":{}, \"c\": null}, \"loose\": {\"size\": \"big\"}}";
  // The body is a named string and not a temporary, because the views in the result point into it
  // until the end of the test.
  auto r = json::Decode<LazyView>(body);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  // The texts are those Raw keeps, read in place: no copy.
  const auto inside = [&](std::string_view v) {
    // Both ends must lie within the body. The end of a view is one past its last byte and may
    // therefore equal the end of the buffer.
    return v.data() >= body.data() && v.data() + v.size() <= body.data() + body.size();
  };
  // The text runs from the opening to the closing brace: the blanks around the value are left out,
  // those inside it stay, and so does the unknown key "zzz".
  EXPECT_EQ(r->one.Text(), R"({"size": 3, "zzz": [1, {}]})");
  EXPECT_TRUE(inside(r->one.view));
  EXPECT_TRUE(r->one.copy.empty());
  EXPECT_EQ(r->one.Decode()->size, 3);
  const json::RawView<Dist>* a = r->many.Find("a");
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(inside(a->view));
  // The escape is still in the kept text and is resolved by this second decode.
  EXPECT_EQ(a->Decode()->tarball, "t\u00e9");
  EXPECT_EQ(r->many.Find("b")->Text(), "{}");
  // Null and a lenient value that did not fit both leave an empty text. Decode then has to give an
  // empty Dist, although json::Decode refuses an empty document as invalid JSON.
  for (const json::RawView<Dist>* empty : {r->many.Find("c"), &r->loose}) {
    EXPECT_EQ(empty->Text(), "");
    auto d = empty->Decode();
    ASSERT_TRUE(d.has_value()) << d.error().Message();
    EXPECT_EQ(d->size, 0);
  }

  // Invalid UTF-8 is decoded from a repaired copy, which dies with the decode: the text is
  // copied, with the replacement in it.
  const std::string bad =
      "{\"one\": {\"tarball\": \"a\xff"
      "b\"}}";
  auto repaired = json::Decode<LazyView>(bad);
  ASSERT_TRUE(repaired.has_value()) << repaired.error().Message();
  // A filled copy shows that the text no longer comes from the caller's bytes. Text() must return
  // the copy in that case, as the next line checks.
  EXPECT_EQ(repaired->one.copy, "{\"tarball\": \"a\uFFFDb\"}");
  EXPECT_EQ(repaired->one.Text(), repaired->one.copy);
  EXPECT_EQ(repaired->one.Decode()->tarball, "a\uFFFDb");
}

// Mirrors LazyView with json::Raw and a std::map, so that both raw forms are held to the same
// texts.
struct Lazy {
  json::Raw<Dist> one;
  std::map<std::string, json::Raw<Dist>> many;
  json::Raw<Dist> loose;
};
constexpr auto JsonFields(const Lazy*) {
  return json::Fields(json::Field("one", &Lazy::one), json::Field("many", &Lazy::many),
                      json::Field("loose", &Lazy::loose, json::kLenient));
}

TEST(Json, RawMembersKeepTheirTextAndAreCheckedAsTheirType) {
  auto r = json::Decode<Lazy>(
      "{\"one\" : {\"size\": 3, \"zzz\": [1, {}]} \n, \"many\": {\"a\": {\"tarball\": "
      "\"t\\u00e9\"},"
      "\"b\":{}, \"c\": null}, \"loose\": {\"size\": \"big\"}}");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->one.text, R"({"size": 3, "zzz": [1, {}]})");
  auto one = r->one.Decode();
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->size, 3);
  // The null entry "c" is counted too: its key stays, with an empty text.
  ASSERT_EQ(r->many.size(), 3u);
  // The expected value is a raw string, so it holds the six characters of the escape as the
  // document wrote them. The line below compares with the decoded letter.
  EXPECT_EQ(r->many.at("a").text, R"({"tarball": "t\u00e9"})");
  EXPECT_EQ(r->many.at("a").Decode()->tarball, "t\u00e9");
  EXPECT_EQ(r->many.at("b").text, "{}");
  // Null, or a lenient value that did not fit, leaves no text, and an empty value to decode.
  EXPECT_EQ(r->many.at("c").text, "");
  EXPECT_EQ(r->loose.text, "");
  for (const json::Raw<Dist>* empty : {&r->many.at("c"), &r->loose}) {
    auto d = empty->Decode();
    ASSERT_TRUE(d.has_value()) << d.error().Message();
    EXPECT_EQ(d->size, 0);
  }

  // A raw member fails the document as a member of its type would.
  const std::pair<const char*, const char*> bad[] = {
      {R"({"one": {"size": "x"}})", R"(one.size: expected integer, got string)"},
      {R"({"many": {"k": []}})", R"(many["k"]: expected object, got array)"},
      {R"({"one": 5})", "one: expected object, got number"},
  };
  // The failure comes from decoding the outer document and not from a later call to Decode on the
  // member. That is why the path starts at the outer key, as in one.size.
  for (const auto& [body, message] : bad) {
    auto e = json::Decode<Lazy>(body);
    ASSERT_FALSE(e.has_value()) << body;
    EXPECT_EQ(e.error().Message(), message);
  }
}

TEST(Json, ErrorMessageJoinsPathAndDetail) {
  auto r = json::Decode<Doc>(R"({"dists":{"1.0.0":{"size":true}}})");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), R"(dists["1.0.0"].size: expected integer, got boolean)");
}

TEST(Json, TopLevelListsAndMaps) {
  // Null is accepted as an element and becomes 0, while a null in place of the whole list is
  // refused in the table below.
  auto list = json::Decode<std::vector<std::int64_t>>("[1,2,null]");
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(*list, (std::vector<std::int64_t>{1, 2, 0}));

  auto map = json::Decode<std::map<std::string, std::string>>(R"({"a":"b","c":null})");
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(*map, (std::map<std::string, std::string>{{"a", "b"}, {"c", ""}}));

  // Holds finished results, so decoding already happens while the table is built and the loop just
  // compares.
  struct Case {
    Result<std::vector<std::int64_t>> r;
    std::string message;
  };
  const Case cases[] = {
      {json::Decode<std::vector<std::int64_t>>("{}"), "expected array, got object"},
      {json::Decode<std::vector<std::int64_t>>("null"), "expected array, got null"},
      {json::Decode<std::vector<std::int64_t>>(R"([1,"x"])"), "[1]: expected integer, got string"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.r.has_value());
    // An error at the root has an empty path, and its message is then the detail alone, without a
    // leading colon.
    EXPECT_EQ(c.r.error().Message(), c.message);
  }
  auto bad_map = json::Decode<std::map<std::string, Dist>>(R"({"x":{"size":"s"}})");
  ASSERT_FALSE(bad_map.has_value());
  // With no member name at the root, the path begins with the bracketed key.
  EXPECT_EQ(bad_map.error().Message(), R"(["x"].size: expected integer, got string)");
  EXPECT_FALSE((json::Decode<std::map<std::string, std::string>>("null").has_value()));
  EXPECT_FALSE(json::Decode<Dist>("[]").has_value());
}

TEST(Json, ReadsOnlyTheBytesGiven) {
  // Bodies are views: the bytes after the view's end belong to someone else and must not count.
  const std::string_view numbers = "1234 true]";
  // The view ends after "12", but the bytes 34 follow it in memory. A parser that ran on to the
  // next delimiter would give 1234.
  EXPECT_EQ(json::Decode<std::int64_t>(numbers.substr(0, 2)), 12);
  // The e that would complete the word lies just past the view, so accepting this would mean it
  // had been read.
  EXPECT_FALSE(json::Decode<bool>(numbers.substr(5, 3)).has_value());  // "tru"
  const std::string_view docs = R"({"count":12}3}{"name":"a)";
  // The first 12 bytes are exactly {"count":12}. The "3}" after them would make the text invalid
  // if it were seen.
  auto r = json::Decode<Doc>(docs.substr(0, 12));
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->count, 12);
  EXPECT_FALSE(json::Decode<Doc>(docs.substr(14)).has_value());  // an unclosed string

  // The repair of invalid UTF-8 works on a copy; the caller's text stays as it was.
  std::string bad = "{\"name\":\"\\ud800\xFF\"}";
  // Taken before the decode, so that a repair written into the caller's buffer would show in the
  // last comparison.
  const std::string bad_copy = bad;
  auto repaired = json::Decode<Doc>(bad);
  ASSERT_TRUE(repaired.has_value()) << repaired.error().Message();
  // Two different repairs meet here: the escape of a lone surrogate gives the first replacement,
  // the raw byte FF the second.
  EXPECT_EQ(repaired->name, "\uFFFD\uFFFD");
  EXPECT_EQ(bad, bad_copy);
}

// 100,000 open brackets must come back as an error on every route tried: the generic parser, a
// JsonValue at the root, a skipped key and a stored member. Code that recursed without a limit
// could exhaust the stack instead.
TEST(Json, DeepNesting) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(json::Parse(deep).has_value());
  EXPECT_FALSE(json::Decode<JsonValue>(deep).has_value());
  EXPECT_FALSE(json::Decode<Doc>(R"({"zzz":)" + deep + "}").has_value());
  EXPECT_FALSE(json::Decode<Doc>(R"({"extra":)" + deep + "}").has_value());
  // A deep but permitted document is walked, stored and checked all the way down.
  const std::string ok = std::string(1000, '[') + "\"x\"" + std::string(1000, ']');
  // The same 1000 levels are used twice, once in a member that stores them and once under an
  // unknown key that is only walked over.
  auto r = json::Decode<Doc>(R"({"extra":)" + ok + R"(,"zzz":)" + ok + "}");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  const JsonValue* v = &r->extra;
  // Each step asserts an array with one element before following it, so the string must sit
  // exactly 1000 levels down.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(v->IsArray());
    ASSERT_EQ(v->AsArray()->size(), 1u);
    v = &v->AsArray()->front();
  }
  // AsString gives null for another kind; the fallback turns that into a failed comparison and not
  // a null dereference.
  EXPECT_EQ(v->AsString() != nullptr ? *v->AsString() : "", "x");
}

TEST(Json, Parse) {
  auto r = json::Parse(
      R"( {"a":[1,2.5,"s\t",true,null,{}],"b":{"c":{"d":-1}},"e":"\ud800","f":1e2,"a":[0]} )");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  // Parse follows the rules of the decoder: the later "a" replaces the first, and the lone
  // surrogate becomes U+FFFD. Integers such as 0 and -1 can be written plainly here, while 1e2 is
  // compared as 100.0.
  EXPECT_EQ(*r, JsonValue(Obj({{"a", JsonValue::Array{0}},
                               {"b", Obj({{"c", Obj({{"d", -1}})}})},
                               {"e", "\uFFFD"},
                               {"f", 100.0}})));
  auto scalar = json::Parse("123456789012345678901234567890");
  ASSERT_TRUE(scalar.has_value());
  // A bare number is a complete document, and 30 digits are rounded to a double as they are inside
  // a member.
  EXPECT_EQ(*scalar, JsonValue(123456789012345678901234567890.0));
  auto null = json::Parse("null");
  ASSERT_TRUE(null.has_value());
  EXPECT_TRUE(null->IsNull());
  for (const char* bad : {"", "1 2", "[1,]", "{\"a\"}", "tru", "\"\\x\""}) {
    SCOPED_TRACE(bad);
    auto e = json::Parse(bad);
    ASSERT_FALSE(e.has_value());
    ASSERT_NE(e.error().As<DecodeError>(), nullptr);
    // A syntax error belongs to the text as a whole, so no path is given.
    EXPECT_EQ(e.error().As<DecodeError>()->Path, "");
  }
}

TEST(Json, ThreadsDecodeIndependently) {
  // Each thread has its own parser; interleaved documents must not see each other's DOM.
  std::vector<std::thread> threads;
  // Each thread counts in its own element, which needs no lock because the elements are separate
  // objects. They are read only after the joins.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The number is captured by value, since the loop goes on changing its t while the thread
    // runs.
    threads.emplace_back([t, &failures] {
      // The names are n, nn, nnn and nnnn, so data that leaked from another thread's document
      // would differ in length and be noticed.
      const std::string name(static_cast<std::size_t>(t + 1), 'n');
      const std::string body = R"({"name":")" + name + R"(","tags":[")" + name + R"("]})";
      for (int i = 0; i < 200; ++i) {
        auto r = json::Decode<Doc>(body);
        if (!r || r->name != name || r->tags != std::vector<std::string>{name}) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// ---- The real npm documents ----

struct NpmDist {
  std::string shasum, tarball, integrity;
};
constexpr auto JsonFields(const NpmDist*) {
  return json::Fields(json::Field("shasum", &NpmDist::shasum),
                      json::Field("tarball", &NpmDist::tarball),
                      json::Field("integrity", &NpmDist::integrity));
}

// The license is a JsonValue because the test compares it whole with the generic tree, whatever
// shape it has in the document.
struct NpmVersion {
  std::string description;
  std::string deprecated;
  JsonValue license;
  NpmDist dist;
  std::map<std::string, std::string> engines;
};
// The checked members are not stored, yet a "name" that is not a string still fails the package.
// "repository" is checked as a JsonValue, which takes a value of any shape.
constexpr auto JsonFields(const NpmVersion*) {
  // Author-written members arrive in other shapes now and then ("deprecated": false, "engines"
  // as a list); those count as absent.
  return json::Fields(json::Checked<std::string>("name"), json::Checked<std::string>("version"),
                      json::Field("description", &NpmVersion::description),
                      json::Field("deprecated", &NpmVersion::deprecated, json::kLenient),
                      json::Field("license", &NpmVersion::license),
                      json::Field("dist", &NpmVersion::dist),
                      json::Field("engines", &NpmVersion::engines, json::kLenient),
                      json::Checked<std::map<std::string, std::string>>("dependencies"),
                      json::Checked<JsonValue>("repository"));
}

// Reads just these four members; the other keys of the package document are skipped as unknown.
struct NpmPackage {
  std::string id;
  std::map<std::string, NpmVersion> versions;
  std::map<std::string, std::string> time;
  std::map<std::string, std::string> dist_tags;
};
constexpr auto JsonFields(const NpmPackage*) {
  return json::Fields(
      json::Field("_id", &NpmPackage::id), json::Field("versions", &NpmPackage::versions),
      json::Field("time", &NpmPackage::time), json::Field("dist-tags", &NpmPackage::dist_tags));
}

// Decodes each document twice, into bound records and into a generic tree, and uses the tree as
// the reference for the records.
TEST(Json, RealNpmDocuments) {
  for (const char* name : {"lodash", "react", "next", "typescript"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(TESSARY_FIXTURES_DIR "/npm/") + name + ".json";
    std::ifstream in(path, std::ios::binary);
    // The skip returns from the test, so the names after the first absent file are not tried
    // either.
    if (!in) GTEST_SKIP() << "fixture absent: " << path;
    std::ostringstream ss;
    ss << in.rdbuf();
    const std::string body = ss.str();

    auto r = json::Decode<NpmPackage>(body);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    auto whole = json::Parse(body);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(r->id, name);
    ASSERT_EQ(r->dist_tags.count("latest"), 1u);
    // The "latest" tag holds a version number, which must be a key of the versions that were
    // decoded.
    EXPECT_EQ(r->versions.count(r->dist_tags.at("latest")), 1u);

    // The bound records agree with the generic tree of the same document.
    const JsonValue* versions = whole->Find("versions");
    ASSERT_NE(versions, nullptr);
    ASSERT_NE(versions->AsObject(), nullptr);
    // Equal sizes here, together with finding each key of the tree below, show that both sides
    // hold the same versions.
    ASSERT_EQ(versions->AsObject()->size(), r->versions.size());
    for (const auto& [v, manifest] : *versions->AsObject()) {
      SCOPED_TRACE(v);
      ASSERT_EQ(r->versions.count(v), 1u);
      const NpmVersion& got = r->versions.at(v);
      const JsonValue* dep = manifest.Find("deprecated");
      // Repeats the lenient rule by hand: a "deprecated" that is absent or not a string, false for
      // example, must have been left as an empty string.
      EXPECT_EQ(got.deprecated, dep != nullptr && dep->IsString() ? *dep->AsString() : "");
      const JsonValue* tarball = manifest.Find("dist")->Find("tarball");
      ASSERT_NE(tarball, nullptr);
      EXPECT_EQ(got.dist.tarball, *tarball->AsString());
      const JsonValue* license = manifest.Find("license");
      // A version without a license keeps the default JsonValue, so that is what an absent member
      // is compared with.
      EXPECT_EQ(got.license, license != nullptr ? *license : JsonValue());
      const JsonValue* engines = manifest.Find("engines");
      // Only an object can fill the map. For a list, another kind or no member at all, the lenient
      // flag must have left it empty.
      if (engines != nullptr && engines->IsObject()) {
        EXPECT_EQ(got.engines.size(), engines->AsObject()->size());
      } else {
        EXPECT_TRUE(got.engines.empty());
      }
    }
  }
}

}  // namespace
}  // namespace tessary::jsontest
