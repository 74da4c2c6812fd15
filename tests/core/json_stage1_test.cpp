// The first pass's buffer reuse: an Indexer that keeps its buffer, the shelf that keeps one large
// buffer for the process, and decoding through them in any order of sizes, after failures and
// from many threads.
#include "core/json_stage1.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tessary/json.hpp"

namespace tessary::json {
namespace {

constexpr std::size_t kKB = 1024;
// Small limits, so that the tests' documents cross them: 64 KB is the least buffer there is.
constexpr BufferLimits kLimits{.kept = 64 * kKB, .shelved = 256 * kKB};

// A JSON array of about `size` bytes whose strings and numbers vary with `seed`.
std::string Document(std::size_t size, int seed = 0) {
  std::string out = "[";
  for (int i = 0; out.size() + 40 < size; ++i) {
    if (i > 0) out += ',';
    out += "{\"k" + std::to_string((i + seed) % 7) + "\":\"v" + std::to_string(i * 31 + seed) +
           "\",\"n\":[" + std::to_string(i) + ",true,null]}";
  }
  out += ']';
  return out;
}

// The positions a fresh buffer finds in `text`.
std::vector<std::uint32_t> FreshPositions(std::string_view text) {
  Indexer fresh(kLimits, nullptr);
  EXPECT_EQ(fresh.Run(text), SyntaxCode::kNone);
  return {fresh.Positions(), fresh.Positions() + fresh.Count() + 1};
}

std::vector<std::uint32_t> Positions(const Indexer& indexer) {
  return {indexer.Positions(), indexer.Positions() + indexer.Count() + 1};
}

TEST(IndexerReuse, AnyOrderOfSizesGivesTheFreshPositions) {
  // Each row is a sequence of document sizes run on one Indexer, with Trim after each.
  const std::vector<std::vector<std::size_t>> cases = {
      {200 * kKB, 10 * kKB},             // smaller after larger: a reused, longer buffer
      {10 * kKB, 200 * kKB, 30 * kKB},   // grown, shelved, then a kept one again
      {300 * kKB, 100 * kKB},            // too large for the shelf, then one it could hold
      {60 * kKB, 61 * kKB, 60 * kKB},    // around the kept limit
      {100 * kKB, 100 * kKB, 90 * kKB},  // the shelved buffer taken back
  };
  for (const auto& sizes : cases) {
    Shelf shelf;
    Indexer indexer(kLimits, &shelf);
    int seed = 0;
    for (std::size_t size : sizes) {
      const std::string doc = Document(size, ++seed);
      SCOPED_TRACE(size);
      ASSERT_EQ(indexer.Run(doc), SyntaxCode::kNone);
      EXPECT_EQ(Positions(indexer), FreshPositions(doc));
      indexer.Trim();
    }
  }
}

TEST(IndexerReuse, AParseAfterAFailedOneIsRight) {
  const std::string good = Document(150 * kKB, 3);
  // Failures of the first pass, at sizes on both sides of the kept limit.
  const std::vector<std::string> bad = {
      Document(200 * kKB) + "\"unclosed",
      "[\"" + std::string(100 * kKB, 'x') + "\x01\"]",
      "[\"\xff\"]",
      "   ",
  };
  Shelf shelf;
  Indexer indexer(kLimits, &shelf);
  for (const std::string& b : bad) {
    EXPECT_NE(indexer.Run(b), SyntaxCode::kNone);
    indexer.Trim();
    ASSERT_EQ(indexer.Run(good), SyntaxCode::kNone);
    EXPECT_EQ(Positions(indexer), FreshPositions(good));
    indexer.Trim();
  }
}

TEST(Shelf, KeepsOneLargeBufferWithinTheCapAndReleasesIt) {
  Shelf shelf;
  Indexer a(kLimits, &shelf);
  Indexer b(kLimits, &shelf);
  // Kept by the Indexer: nothing on the shelf.
  ASSERT_EQ(a.Run(Document(50 * kKB)), SyntaxCode::kNone);
  a.Trim();
  EXPECT_EQ(a.Capacity(), 64 * kKB);
  EXPECT_EQ(shelf.Capacity(), 0u);
  // Larger than kept: on the shelf after the document, for any Indexer to take.
  const std::string doc100 = Document(100 * kKB);
  ASSERT_EQ(b.Run(doc100), SyntaxCode::kNone);
  b.Trim();
  EXPECT_EQ(b.Capacity(), 0u);
  EXPECT_EQ(shelf.Capacity(), doc100.size());
  ASSERT_EQ(a.Run(Document(90 * kKB)), SyntaxCode::kNone);
  EXPECT_EQ(a.Capacity(), doc100.size());
  EXPECT_EQ(shelf.Capacity(), 0u);
  a.Trim();
  EXPECT_EQ(shelf.Capacity(), doc100.size());
  // Beyond the cap: freed after the document, the shelf keeps what it had.
  ASSERT_EQ(b.Run(Document(300 * kKB)), SyntaxCode::kNone);
  b.Trim();
  EXPECT_EQ(b.Capacity(), 0u);
  EXPECT_EQ(shelf.Capacity(), doc100.size());
  // A larger one within the cap takes the place of the smaller.
  const std::string doc200 = Document(200 * kKB);
  ASSERT_EQ(b.Run(doc200), SyntaxCode::kNone);
  b.Trim();
  EXPECT_EQ(shelf.Capacity(), doc200.size());
  // Idle: kept until kShelfIdle has passed, then freed.
  const auto now = std::chrono::steady_clock::now();
  shelf.ReleaseIdle(now + kShelfIdle / 2);
  EXPECT_EQ(shelf.Capacity(), doc200.size());
  shelf.ReleaseIdle(now + kShelfIdle + std::chrono::seconds(1));
  EXPECT_EQ(shelf.Capacity(), 0u);
}

struct Item {
  std::string k0;
  std::vector<JsonValue> n;
};
constexpr auto JsonFields(const Item*) {
  return Fields(Field("k0", &Item::k0), Field("n", &Item::n));
}

TEST(DecodeReuse, ASmallDocumentAfterALargeOrAFailedOneOnOneThread) {
  // The thread's own buffer, through the public decoder: a large document, a failed one, a small.
  const std::string large = Document(3 * 1024 * kKB, 1);
  auto big = Decode<std::vector<Item>>(large);
  ASSERT_TRUE(big.has_value()) << big.error().Message();
  EXPECT_GT(big->size(), 1000u);
  EXPECT_FALSE(Decode<std::vector<Item>>(large.substr(0, large.size() - 1)).has_value());
  auto small = Decode<std::vector<Item>>(R"([{"k0":"a","n":[1]},{"k0":"b"}])");
  ASSERT_TRUE(small.has_value()) << small.error().Message();
  ASSERT_EQ(small->size(), 2u);
  EXPECT_EQ((*small)[0].k0, "a");
  EXPECT_EQ((*small)[0].n.size(), 1u);
  EXPECT_EQ((*small)[1].k0, "b");
}

TEST(JsonBufferConcurrency, ThreadsShareOneShelfAndDecodeAtOnce) {
  std::vector<std::string> docs;
  std::vector<std::vector<std::uint32_t>> expected;
  for (std::size_t size : {20 * kKB, 100 * kKB, 180 * kKB, 240 * kKB, 300 * kKB}) {
    docs.push_back(Document(size, static_cast<int>(size % 11)));
    expected.push_back(FreshPositions(docs.back()));
  }
  Shelf shelf;
  constexpr int kThreads = 8;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Indexer indexer(kLimits, &shelf);
      for (int round = 0; round < 40; ++round) {
        const std::size_t i = static_cast<std::size_t>(t + round) % docs.size();
        if (indexer.Run(docs[i]) != SyntaxCode::kNone || Positions(indexer) != expected[i]) {
          ++failures[t];
        }
        indexer.Trim();
        // The thread's own buffer in the public decoder at the same time.
        auto r = Decode<std::vector<Item>>(docs[(i + 1) % docs.size()]);
        if (!r || r->empty()) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace tessary::json
