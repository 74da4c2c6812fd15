#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessary/json.hpp"

namespace tessary {
namespace {

struct Deps {
  json::OrderedMap<std::string> deps;
};
constexpr auto JsonFields(const Deps*) { return json::Fields(json::Field("deps", &Deps::deps)); }

std::vector<std::string> Keys(const json::OrderedMap<std::string>& m) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : m) keys.push_back(k);
  return keys;
}

TEST(JsonOrderedMap, KeepsDocumentOrderAndReplacesDuplicatesInPlace) {
  auto d = json::Decode<Deps>(R"({"deps": {"zlib": "1", "abc": "2", "mid": null, "zlib": "3"}})");
  ASSERT_TRUE(d.has_value()) << d.error().Message();
  EXPECT_EQ(Keys(d->deps), (std::vector<std::string>{"zlib", "abc", "mid"}));
  EXPECT_EQ(*d->deps.Find("zlib"), "3");
  EXPECT_EQ(*d->deps.Find("mid"), "");
  EXPECT_EQ(d->deps.Find("none"), nullptr);

  auto bad = json::Decode<Deps>(R"({"deps": {"a": 1}})");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "deps[\"a\"]: expected string, got number");
}

TEST(JsonOrderedMap, ManyMembersStayLinearWithDuplicates) {
  // 50,000 distinct keys and then every key again: quadratic look-ups would take minutes.
  std::string doc = R"({"deps": {)";
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 50000; ++i) {
      doc += "\"k" + std::to_string(i) + "\": \"" + std::to_string(round) + "\",";
    }
  }
  doc.back() = '}';
  doc += "}";
  auto d = json::Decode<Deps>(doc);
  ASSERT_TRUE(d.has_value()) << d.error().Message();
  ASSERT_EQ(d->deps.size(), 50000u);
  EXPECT_EQ(d->deps.begin()->first, "k0");
  EXPECT_EQ(*d->deps.Find("k49999"), "1");
}

}  // namespace
}  // namespace tessary

namespace tessary {
namespace {

struct SkippingDeps {
  json::OrderedMap<std::string> deps;
};
constexpr auto JsonFields(const SkippingDeps*) {
  return json::Fields(json::Field("deps", &SkippingDeps::deps, json::kSkipBadEntries));
}

TEST(JsonOrderedMap, LeavingOutManyBadEntriesStaysLinear) {
  std::string doc = R"({"deps": {)";
  for (int i = 0; i < 40000; ++i) {
    doc += "\"k" + std::to_string(i) + "\": " + (i % 2 ? "1," : "\"v\",");
  }
  doc.back() = '}';
  doc += "}";
  auto d = json::Decode<SkippingDeps>(doc);
  ASSERT_TRUE(d.has_value()) << d.error().Message();
  EXPECT_EQ(d->deps.size(), 20000u);
  EXPECT_EQ(d->deps.Find("k1"), nullptr);
  EXPECT_EQ(*d->deps.Find("k39998"), "v");
}

}  // namespace
}  // namespace tessary
