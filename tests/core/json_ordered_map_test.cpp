/*
 * Checks json::OrderedMap both through json::Decode and by direct calls to Slot, Erase and Find.
 * The decoding tests cover order, repeated keys and bad entries, with documents large enough that
 * quadratic work would show as a very long run. The direct test applies the same pseudo-random
 * steps to the map and to a plain vector of pairs, then requires equal contents, order and
 * look-ups.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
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

// The second "zlib" overwrites the value but keeps the first one's place, so the order is zlib,
// abc, mid with "3" in front. A null still makes an entry, with an empty string.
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
  // The value is the round number, so a key that was properly replaced reads "1" and not "0".
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 50000; ++i) {
      doc += "\"k" + std::to_string(i) + "\": \"" + std::to_string(round) + "\",";
    }
  }
  // Turns the comma after the last member into the brace that closes the inner object.
  doc.back() = '}';
  doc += "}";
  auto d = json::Decode<Deps>(doc);
  ASSERT_TRUE(d.has_value()) << d.error().Message();
  ASSERT_EQ(d->deps.size(), 50000u);
  EXPECT_EQ(d->deps.begin()->first, "k0");
  EXPECT_EQ(*d->deps.Find("k49999"), "1");
}

TEST(JsonOrderedMap, AgreesWithAPlainListUnderSlotsAndErases) {
  // Past the linear size the table is hashed; erasing the last entry clears its slot, erasing any
  // other rebuilds the table. A plain list of pairs is the model.
  json::OrderedMap<int> map;
  std::vector<std::pair<std::string, int>> model;
  // A fixed seed makes a failing run repeatable. Unsigned arithmetic wraps by definition, and the
  // shift drops the low bits, which repeat quickly in a generator of this kind.
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000; };
  for (int step = 0; step < 20000; ++step) {
    const std::string key = "k" + std::to_string(next() % 150);
    auto it =
        std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == key; });
    // 0 to 5 write, 6 and 7 erase a key that may be absent, 8 and 9 erase the last entry. An empty
    // model goes to the plain erase, because back() needs an entry.
    const std::uint32_t op = next() % 10;
    if (op < 6) {
      map.Slot(key) = step;
      if (it == model.end()) {
        model.emplace_back(key, step);
      } else {
        it->second = step;
      }
    } else if (op < 8 || model.empty()) {
      map.Erase(key);
      if (it != model.end()) model.erase(it);
    } else {  // the last entry, as leaving out a bad entry does
      const std::string last = model.back().first;
      map.Erase(last);
      model.pop_back();
    }
    ASSERT_EQ(map.size(), model.size());
  }
  ASSERT_GT(model.size(), 32u);  // the hashed table was in use at the end
  std::size_t i = 0;
  for (const auto& [key, value] : map) {
    EXPECT_EQ(key, model[i].first);
    EXPECT_EQ(value, model[i].second);
    ++i;
  }
  // Only k0 to k149 are ever written, so k150 to k159 test look-ups that must miss.
  for (int k = 0; k < 160; ++k) {
    const std::string key = "k" + std::to_string(k);
    auto it =
        std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == key; });
    const int* found = std::as_const(map).Find(key);
    ASSERT_EQ(found != nullptr, it != model.end()) << key;
    if (found != nullptr) {
      EXPECT_EQ(*found, it->second);
    }
  }
}

}  // namespace
}  // namespace tessary

namespace tessary {
namespace {

// Same shape as Deps; a type of its own is needed because the flag belongs to the JsonFields
// overload of the type.
struct SkippingDeps {
  json::OrderedMap<std::string> deps;
};
constexpr auto JsonFields(const SkippingDeps*) {
  return json::Fields(json::Field("deps", &SkippingDeps::deps, json::kSkipBadEntries));
}

TEST(JsonOrderedMap, LeavingOutManyBadEntriesStaysLinear) {
  std::string doc = R"({"deps": {)";
  // Odd numbers get the value 1, which is not a string, so half of the 40,000 entries are left
  // out.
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
