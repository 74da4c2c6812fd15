// json::Entries: objects decoded into a list of (key, value) pairs that keeps the document's order.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessary/json.hpp"

namespace tessary::jsonentriestest {
namespace {

using Pairs = json::Entries<std::string>;

// Serves as the value type of the "items" member, so that entries are also tried with a described
// record and not just with strings.
struct Item {
  std::string v;
};
constexpr auto JsonFields(const Item*) { return json::Fields(json::Field("v", &Item::v)); }

// Holds one list for each way of binding that is tried. The empty defaults let a case name only
// the member it expects to be filled, as in {.skip = ...}; the others must then come back empty.
struct Doc {
  Pairs strict = {};
  Pairs lenient = {};
  Pairs skip = {};
  json::Entries<std::optional<std::string>> nullable = {};
  json::Entries<Item> items = {};
  std::map<std::string, Pairs> nested = {};
};
// "checked" has no member behind it: its entries are checked as strings and then dropped. A
// document that holds nothing else therefore has to compare equal to an empty Doc.
constexpr auto JsonFields(const Doc*) {
  return json::Fields(
      json::Field("strict", &Doc::strict), json::Field("lenient", &Doc::lenient, json::kLenient),
      json::Field("skip", &Doc::skip, json::kSkipBadEntries),
      json::Field("nullable", &Doc::nullable), json::Field("items", &Doc::items),
      json::Field("nested", &Doc::nested), json::Checked<json::Entries<std::string>>("checked"));
}

TEST(JsonEntries, KeepTheDocumentOrder) {
  struct Case {
    std::string label, body;
    Doc want;
  };
  const std::vector<Case> cases = {
      {"order as written, a repeated key twice",
       R"({"strict": {"z": "1", "a": "2", "m": "3", "a": "4"}})",
       {.strict = {{"z", "1"}, {"a", "2"}, {"m", "3"}, {"a", "4"}}}},
      {"null gives the empty value",
       R"({"strict": {"b": null, "a": "x"}})",
       {.strict = {{"b", ""}, {"a", "x"}}}},
      {"a member written twice keeps the later one",
       R"({"strict": {"a": "1"}, "strict": {"b": "2"}})",
       {.strict = {{"b", "2"}}}},
      {"lenient: a bad entry makes the member absent",
       R"({"lenient": {"a": "1", "b": 2}, "strict": {"c": "3"}})",
       {.strict = {{"c", "3"}}}},
      {"lenient: another kind is absent", R"({"lenient": ["a"]})", {}},
      {"skipping: only the bad entries go",
       R"({"skip": {"a": 1, "b": "2", "c": {}, "d": "4", "e": [5]}})",
       {.skip = {{"b", "2"}, {"d", "4"}}}},
      {"optional values tell null apart",
       R"({"nullable": {"a": null, "b": "", "c": "x"}})",
       {.nullable = {{"a", std::nullopt}, {"b", ""}, {"c", "x"}}}},
      {"records as values",
       R"({"items": {"y": {"v": "1"}, "x": {"v": "2", "w": 3}}})",
       {.items = {{"y", {"1"}}, {"x", {"2"}}}}},
      {"inside a map",
       R"({"nested": {"k": {"b": "1", "a": "2"}}})",
       {.nested = {{"k", {{"b", "1"}, {"a", "2"}}}}}},
      {"only checked", R"({"checked": {"b": "1"}})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto doc = json::Decode<Doc>(c.body);
    ASSERT_TRUE(doc.has_value()) << doc.error().Message();
    EXPECT_EQ(doc->strict, c.want.strict);
    EXPECT_EQ(doc->lenient, c.want.lenient);
    EXPECT_EQ(doc->skip, c.want.skip);
    EXPECT_EQ(doc->nullable, c.want.nullable);
    // Item has no equality operator, so these pairs are compared field by field. The size is
    // asserted first because the loop indexes both lists by the decoded one's length.
    ASSERT_EQ(doc->items.size(), c.want.items.size());
    for (std::size_t i = 0; i < doc->items.size(); ++i) {
      EXPECT_EQ(doc->items[i].first, c.want.items[i].first);
      EXPECT_EQ(doc->items[i].second.v, c.want.items[i].second.v);
    }
    EXPECT_EQ(doc->nested, c.want.nested);
  }
}

// An entry of the wrong type fails the whole document when its member has no flag, and the path
// names the entry by its key in brackets. In the second case "a" fits and "b" does not, so the
// message starts with strict["b"].
TEST(JsonEntries, RejectLikeMaps) {
  struct Case {
    std::string body, message;
  };
  const std::vector<Case> cases = {
      {R"({"strict": ["a"]})", "strict: expected object, got array"},
      {R"({"strict": {"a": "1", "b": 2}})", "strict[\"b\"]: expected string, got number"},
      {R"({"items": {"x": {"v": 1}}})", "items[\"x\"].v: expected string, got number"},
      {R"({"checked": {"a": true}})", "checked[\"a\"]: expected string, got boolean"},
      {R"({"nested": {"k": {"a": 1}}})", "nested[\"k\"][\"a\"]: expected string, got number"},
  };
  for (const auto& c : cases) {
    auto doc = json::Decode<Doc>(c.body);
    // Must stop the test here on a decode that succeeded, since the next line reads the error.
    ASSERT_FALSE(doc.has_value()) << c.body;
    EXPECT_EQ(doc.error().Message(), c.message) << c.body;
  }
  // A top-level object decodes too.
  auto top = json::Decode<Pairs>(R"({"b": "1", "a": "2"})");
  ASSERT_TRUE(top.has_value()) << top.error().Message();
  // The extra parentheses keep the commas inside the braces from being taken as separators of
  // macro arguments.
  EXPECT_EQ(*top, (Pairs{{"b", "1"}, {"a", "2"}}));
}

}  // namespace
}  // namespace tessary::jsonentriestest
