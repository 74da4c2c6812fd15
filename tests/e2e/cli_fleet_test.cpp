// The tool's batch with a Redis cache, end to end, against a real redis-server and local registry
// servers on 127.0.0.1: a second run answered from Redis, --rate as one budget that every process
// using the Redis shares (read back from the bucket's key), and a Redis that goes away mid-batch.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/cli_runner.hpp"
#include "support/redis_server.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_server.hpp"

namespace {

using tessary::testing::CliInput;
using tessary::testing::CliResult;
using tessary::testing::Lines;
using tessary::testing::Member;
using tessary::testing::ParseOrFail;
using tessary::testing::RedisServer;
using tessary::testing::RunCli;
using tessary::testing::ScratchDir;
using tessary::testing::Str;
using tessary::testing::TestServer;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The crate document of crate `name`, whose one version is "1.<n>.0".
std::string CrateDoc(const std::string& name, int n) {
  return R"({"crate": {"id": ")" + name + R"(", "name": ")" + name +
         R"(", "downloads": 1}, "versions": [{"id": 1, "num": "1.)" + std::to_string(n) +
         R"(.0", "license": "MIT", "created_at": "2023-01-01T00:00:00Z"}]})";
}

// The one version number of each result line; "" for a line that is no result.
std::vector<std::string> Numbers(const std::string& out) {
  std::vector<std::string> numbers;
  for (const auto& line : Lines(out)) {
    const tessary::JsonValue doc = ParseOrFail(line);
    const tessary::JsonValue* result = doc.Find("result");
    const auto* versions = result != nullptr ? result->AsArray() : nullptr;
    numbers.push_back(versions != nullptr && versions->size() == 1
                          ? Str(Member((*versions)[0], "Number"))
                          : std::string());
  }
  return numbers;
}

class CliFleet : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RedisServer::Available()) GTEST_SKIP() << RedisServer::kSkipMessage;
    redis_ = std::make_unique<RedisServer>();
  }

  // Serves crates `prefix`0 .. `prefix`(n-1) on `server` with an ETag, counting full downloads
  // and 304s; `on_request` runs first in every request's handler.
  void ServeCrates(TestServer& server, const std::string& prefix, int n,
                   std::function<void()> on_request = {}) {
    for (int i = 0; i < n; ++i) {
      const std::string name = prefix + std::to_string(i);
      server.Handle("/api/v1/crates/" + name,
                    [this, doc = CrateDoc(name, i), on_request](const httplib::Request& req,
                                                                httplib::Response& res) {
                      if (on_request) on_request();
                      res.set_header("ETag", "\"v1\"");
                      if (req.get_header_value("If-None-Match") == "\"v1\"") {
                        ++conditional_;
                        res.status = 304;
                        return;
                      }
                      ++full_;
                      res.set_content(doc, "application/json");
                    });
    }
  }

  // "127.0.0.1:PORT": the host a batch's limiter and --trust-host name.
  static std::string HostOf(const TestServer& server) {
    return "127.0.0.1:" + std::to_string(server.Port());
  }

  std::unique_ptr<RedisServer> redis_;  // stopped after the servers, whose handlers may use it
  TestServer server_;
  std::atomic<int> full_{0}, conditional_{0};
};

// The same input twice through the same Redis: the second run is answered from it, with the
// same lines, whether the Redis is named by --cache or by TESSARY_CACHE.
TEST_F(CliFleet, SecondRunIsAnsweredFromRedis) {
  ServeCrates(server_, "c", 4);
  const std::string input = "cargo c0\ncargo c1\npkg:cargo/c2\ncargo c3\n";
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    std::vector<std::string> env;
  };
  const std::vector<Case> cases = {
      {"flag", {"--cache", redis_->URL()}, {}},
      {"environment", {}, {"TESSARY_CACHE=" + redis_->URL()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(redis_->Command({"FLUSHALL"}));
    full_ = 0;
    conditional_ = 0;
    std::vector<std::string> args = {"batch", "versions", "--base-url", server_.BaseURL()};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    CliResult first = RunCli(args, CliInput{input, false, c.env});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    CliResult second = RunCli(args, CliInput{input, false, c.env});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_THAT(Numbers(second.out), ::testing::ElementsAre("1.0.0", "1.1.0", "1.2.0", "1.3.0"));
    EXPECT_EQ(second.out, first.out);
    EXPECT_THAT(first.err + second.err, IsEmpty());
    EXPECT_EQ(full_.load(), 4) << "the second run downloaded again";
    EXPECT_EQ(conditional_.load(), 0);
  }
}

// --rate with a Redis cache takes its tokens from one bucket in that Redis per registry host, so
// processes running at once share the budget. The test freezes the bucket's refill (its "at"
// stamp lies far in the future), which makes the count of tokens left exact: 1 less every
// request any process made. Each registry handler reads the count after its request was let
// through; the lowest it saw is the count after the last one.
TEST_F(CliFleet, RateIsOneBudgetInRedis) {
  const std::string key = "tessary:rate:" + HostOf(server_);
  std::mutex mu;
  std::optional<double> lowest;  // tokens left, the lowest a handler saw
  auto read_bucket = [&] {
    auto reply = redis_->Command({"HGET", key, "tokens"});
    if (!reply || reply->type != REDIS_REPLY_STRING) return;
    double tokens = 0;
    std::from_chars(reply->str, reply->str + reply->len, tokens);
    std::lock_guard lock(mu);
    if (!lowest || tokens < *lowest) lowest = tokens;
  };
  ServeCrates(server_, "a", 3, read_bucket);
  ServeCrates(server_, "b", 3, read_bucket);
  ScratchDir dir;
  const std::string url = redis_->URL();
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    std::vector<std::string> env;
    bool two_processes;
    double tokens_left;  // 1 (the bucket as set) less the requests that took from it
  };
  const std::vector<Case> cases = {
      {"two_processes_share_it", {"--cache", url, "--rate", "20"}, {}, true, 1 - 6},
      {"named_by_environment", {"--rate", "20"}, {"TESSARY_CACHE=" + url}, false, 1 - 3},
      {"no_cache_is_local", {"--cache", url, "--no-cache", "--rate", "20"}, {}, false, 1},
      {"sqlite_cache_is_local", {"--cache", dir.File("c.db"), "--rate", "20"}, {}, false, 1},
      {"no_rate_no_bucket", {"--cache", url}, {}, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(redis_->Command({"FLUSHALL"}));  // no cached answers: every line asks the server
    ASSERT_TRUE(redis_->Command({"HSET", key, "tokens", "1", "at", "9000000000000000"}));
    {
      std::lock_guard lock(mu);
      lowest.reset();
    }
    auto run = [&](const std::string& prefix, CliResult& result) {
      std::vector<std::string> args = {"batch", "versions",   "--jobs",
                                       "3",     "--base-url", server_.BaseURL()};
      args.insert(args.end(), c.flags.begin(), c.flags.end());
      std::string input;
      for (int i = 0; i < 3; ++i) input += "cargo " + prefix + std::to_string(i) + "\n";
      result = RunCli(args, CliInput{input, false, c.env});
    };
    CliResult a, b;
    if (c.two_processes) {
      std::thread other([&] { run("b", b); });
      run("a", a);
      other.join();
      EXPECT_EQ(b.exit_code, 0) << b.err;
      EXPECT_THAT(Numbers(b.out), ::testing::ElementsAre("1.0.0", "1.1.0", "1.2.0"));
    }
    if (!c.two_processes) run("a", a);
    EXPECT_EQ(a.exit_code, 0) << a.err;
    EXPECT_THAT(Numbers(a.out), ::testing::ElementsAre("1.0.0", "1.1.0", "1.2.0"));
    EXPECT_THAT(a.err + b.err, IsEmpty());
    std::lock_guard lock(mu);
    ASSERT_TRUE(lowest.has_value()) << "the bucket's key is gone";
    EXPECT_EQ(*lowest, c.tokens_left);
  }
}

// Redis stops while a batch runs (the registry stops it while it serves the third request, and
// the batch runs one request at a time, so the outage always falls there): no line is lost or
// answered twice, each is answered from the network in order, and each reason is one warning
// (the cache's, and with --rate the limiter's, though both hosts' limiters hit it).
TEST_F(CliFleet, RedisStoppingMidBatchLosesNothing) {
  TestServer other;
  std::atomic<int> served{0};
  auto stop_redis_at_third = [&] {
    if (++served != 3) return;
    // SHUTDOWN from here, then wait until the port refuses: the test's thread reaps the process.
    redis_->Command({"SHUTDOWN", "NOSAVE"});
    while (redis_->Command({"PING"})) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  ServeCrates(server_, "c", 6, stop_redis_at_third);
  ServeCrates(other, "c", 6, stop_redis_at_third);
  // The lines alternate between the two registries, each a trusted repository_url.
  std::string input;
  std::vector<std::string> expected;
  for (int i = 0; i < 6; ++i) {
    const TestServer& s = i % 2 == 0 ? server_ : other;
    input += "pkg:cargo/c" + std::to_string(i) + "?repository_url=" + s.BaseURL() + "\n";
    expected.push_back("1." + std::to_string(i) + ".0");
  }
  const std::string redis_at = redis_->URL() + ": ";
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    std::vector<std::string> warnings;  // the start of each stderr line, in order
  };
  const std::vector<Case> cases = {
      {"cache", {}, {"tessary: warning: cache unavailable: " + redis_at}},
      {"cache_and_rate",
       {"--rate", "50"},
       {"tessary: warning: cache unavailable: " + redis_at,
        "tessary: warning: rate limiter: redis " + redis_at}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    redis_->Stop();  // reaps the one the handler shut down
    redis_->Restart();
    served = 0;
    full_ = 0;
    const std::size_t requests_before = server_.RequestCount() + other.RequestCount();
    std::vector<std::string> args = {"batch",        "versions",    "--jobs",       "1",
                                     "--cache",      redis_->URL(), "--trust-host", HostOf(server_),
                                     "--trust-host", HostOf(other)};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    CliResult r = RunCli(args, CliInput{input});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Numbers(r.out), expected) << r.out;
    EXPECT_EQ(full_.load(), 6);
    EXPECT_EQ(server_.RequestCount() + other.RequestCount() - requests_before, 6u);
    const auto err = Lines(r.err);
    ASSERT_EQ(err.size(), c.warnings.size()) << r.err;
    for (std::size_t i = 0; i < err.size(); ++i) {
      EXPECT_THAT(err[i], StartsWith(c.warnings[i]));
      // The store is named once, not again by its own error text.
      EXPECT_EQ(err[i].find(redis_->URL(), err[i].find(redis_->URL()) + 1), std::string::npos)
          << err[i];
    }
    if (c.warnings.size() > 1) {
      EXPECT_THAT(r.err, HasSubstr("limiting this process alone"));
    }
  }
}

// A Redis URL that cannot be used (this build has no TLS for rediss://) leaves the batch without
// a cache and its --rate local, each said once however many hosts the batch asks; the rate still
// spaces the requests. Needs no redis-server.
TEST(CliFleetUnusableRedis, RateStaysLocal) {
  TestServer a, b;
  std::string input;
  for (TestServer* s : {&a, &b}) {
    s->Serve("/api/v1/crates/one", 200, CrateDoc("one", 1));
    s->Serve("/api/v1/crates/two", 200, CrateDoc("two", 2));
    for (const char* name : {"one", "two"}) {
      input += std::string("pkg:cargo/") + name + "?repository_url=" + s->BaseURL() + "\n";
    }
  }
  const auto start = std::chrono::steady_clock::now();
  CliResult r = RunCli({"batch", "versions", "--cache", "rediss://127.0.0.1:1", "--rate", "5",
                        "--trust-host", "127.0.0.1:" + std::to_string(a.Port()), "--trust-host",
                        "127.0.0.1:" + std::to_string(b.Port())},
                       CliInput{input});
  // Two requests to each host at five a second, one token at a time: a fifth of a second at least.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(Numbers(r.out), ::testing::ElementsAre("1.1.0", "1.2.0", "1.1.0", "1.2.0"));
  const auto err = Lines(r.err);
  ASSERT_EQ(err.size(), 2u) << r.err;
  EXPECT_THAT(err[0], StartsWith("tessary: warning: cache unavailable: redis: invalid URL"));
  EXPECT_THAT(err[1], StartsWith("tessary: warning: rate limiter: redis: invalid URL"));
  EXPECT_THAT(err[1], HasSubstr("limiting this process alone"));
}

}  // namespace
