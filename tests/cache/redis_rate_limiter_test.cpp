// The Redis rate limiter against a real redis-server on 127.0.0.1: the schedule its script keeps,
// one budget shared by several limiters, the settings at the edges, contexts, and the local
// fallback while Redis is away. Grants are counted from the script, never timed.
#include "cache/redis_rate_limiter.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/redis_server.hpp"
#include "tessary/cache.hpp"

namespace tessary {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::RedisServer;

// A rate so slow that no token comes back while a test runs.
constexpr double kNoRefill = 1e-6;

// A URL where nothing listens: a port held bound but not listening, so that no other test's
// server can take it meanwhile; a connection is refused.
class DeadPort {
 public:
  DeadPort() {
    const testing::LoopbackSocket bound = testing::BindLoopbackSocket();
    fd_ = bound.fd;
    url_ = testing::LoopbackRedisURL(bound.port);
  }
  ~DeadPort() { ::close(fd_); }
  DeadPort(const DeadPort&) = delete;
  DeadPort& operator=(const DeadPort&) = delete;
  const std::string& URL() const { return url_; }

 private:
  int fd_ = -1;
  std::string url_;
};

std::shared_ptr<RateLimiter> Limiter(RedisOptions options, const std::string& key, double rate,
                                     std::int64_t burst) {
  auto limiter = NewRedisRateLimiter(std::move(options), key, rate, burst);
  EXPECT_TRUE(limiter.has_value()) << limiter.error().Message();
  return limiter ? *limiter : nullptr;
}

// Waits that cannot be granted at once end soon, with the deadline.
Result<void> WaitBriefly(RateLimiter& limiter) {
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 20ms);
  auto r = limiter.Wait(ctx);
  cancel();
  return r;
}

// Collects warnings from any thread.
struct Warnings {
  std::function<void(std::string_view)> Sink() {
    return [this](std::string_view m) {
      std::lock_guard lock(mu);
      messages.emplace_back(m);
    };
  }
  std::vector<std::string> Get() {
    std::lock_guard lock(mu);
    return messages;
  }
  std::mutex mu;
  std::vector<std::string> messages;
};

TEST(RedisRateLimiter, SettingsAtTheEdgesNeedNoServer) {
  const DeadPort dead;
  Warnings warnings;
  // Infinity never waits and never asks Redis.
  auto unlimited = Limiter({.URL = dead.URL(), .Warn = warnings.Sink()}, "k",
                           std::numeric_limits<double>::infinity(), 1);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(unlimited->Wait(Context::Background()).has_value());
  // A rate that never refills fails every Wait at once.
  for (double rate : {0.0, -1.0, std::nan("")}) {
    SCOPED_TRACE(rate);
    auto broken = Limiter({.URL = dead.URL(), .Warn = warnings.Sink()}, "k", rate, 5);
    for (int i = 0; i < 3; ++i) {
      auto r = broken->Wait(Context::Background());
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Message(), "redis rate limiter: the rate must be positive");
    }
  }
  // A context that is already done ends the Wait with its error, before any request.
  auto limited = Limiter({.URL = dead.URL(), .Warn = warnings.Sink()}, "k", 1.0, 1);
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  auto r = limited->Wait(ctx);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(ErrCanceled));
  EXPECT_TRUE(warnings.Get().empty());
}

class RedisRateLimiterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RedisServer::Available()) GTEST_SKIP() << RedisServer::kSkipMessage;
    server_ = std::make_unique<RedisServer>();
  }
  std::unique_ptr<RedisServer> server_;
};

TEST_F(RedisRateLimiterTest, ScriptReservesTokensAheadInOrder) {
  auto address = cache::ParseRedisURL(server_->URL());
  ASSERT_TRUE(address.has_value());
  cache::RedisPool pool(*address, 2000ms);
  cache::RedisBucket bucket(pool, "bucket", 2.0, 3);  // a token every 500 ms, three at once

  auto take = [&] {
    auto wait = bucket.Update(-1);
    EXPECT_TRUE(wait.has_value()) << wait.error().Message();
    return wait ? *wait : -1us;
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(take(), 0us) << i;
  // Each taker queues behind the one before; only the few milliseconds this test takes refill.
  const auto fourth = take();
  const auto fifth = take();
  EXPECT_GT(fourth, 400ms);
  EXPECT_LE(fourth, 500ms);
  EXPECT_GT(fifth, 900ms);
  EXPECT_LE(fifth, 1000ms);
  // A token given back shortens the queue by one.
  ASSERT_TRUE(bucket.Update(+1).has_value());
  const auto again = take();
  EXPECT_GT(again, 900ms);
  EXPECT_LE(again, 1000ms);

  // A server that lost its scripts gets the script again.
  ASSERT_TRUE(server_->Command({"SCRIPT", "FLUSH"}));
  const auto after_flush = take();
  EXPECT_GT(after_flush, 1400ms);
  EXPECT_LE(after_flush, 1500ms);
}

TEST_F(RedisRateLimiterTest, ABurstBelowOneIsOne) {
  auto limiter = Limiter({.URL = server_->URL()}, "one", kNoRefill, 0);
  EXPECT_TRUE(WaitBriefly(*limiter).has_value());
  EXPECT_FALSE(WaitBriefly(*limiter).has_value());
}

TEST_F(RedisRateLimiterTest, AnEndedWaitGivesItsTokenBack) {
  auto limiter = Limiter({.URL = server_->URL()}, "k", kNoRefill, 1);
  ASSERT_TRUE(limiter->Wait(Context::Background()).has_value());
  for (int i = 0; i < 3; ++i) {
    auto r = WaitBriefly(*limiter);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().Is(ErrDeadlineExceeded));
  }
  // Had the three kept their tokens, the next one would queue behind them: one token's time, not
  // four.
  auto address = cache::ParseRedisURL(server_->URL());
  cache::RedisPool pool(*address, 2000ms);
  cache::RedisBucket bucket(pool, "tessary:rate:k", kNoRefill, 1);
  auto wait = bucket.Update(-1);
  ASSERT_TRUE(wait.has_value());
  EXPECT_LE(*wait, std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::duration<double>(1.0 / kNoRefill)));
  EXPECT_GT(*wait, std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::duration<double>(0.9 / kNoRefill)));
}

TEST_F(RedisRateLimiterTest, KeysAndPrefixesSeparateBudgets) {
  auto a = Limiter({.URL = server_->URL()}, "registry.a", kNoRefill, 1);
  auto b = Limiter({.URL = server_->URL()}, "registry.b", kNoRefill, 1);
  auto other_user =
      Limiter({.URL = server_->URL(), .KeyPrefix = "u2:"}, "registry.a", kNoRefill, 1);
  EXPECT_TRUE(WaitBriefly(*a).has_value());
  EXPECT_TRUE(WaitBriefly(*b).has_value());
  EXPECT_TRUE(WaitBriefly(*other_user).has_value());
  EXPECT_FALSE(WaitBriefly(*a).has_value());
}

TEST_F(RedisRateLimiterTest, RedisAwayFallsBackToALocalBucketWithOneWarning) {
  Warnings warnings;
  auto limiter = Limiter({.URL = server_->URL(), .Timeout = 500ms, .Warn = warnings.Sink()}, "k",
                         kNoRefill, 2);
  ASSERT_TRUE(WaitBriefly(*limiter).has_value());
  EXPECT_TRUE(warnings.Get().empty());

  server_->Stop();
  // The local bucket is full: two at once, and then the rate holds, neither failing every
  // fetch nor letting them all through.
  EXPECT_TRUE(WaitBriefly(*limiter).has_value());
  EXPECT_TRUE(WaitBriefly(*limiter).has_value());
  for (int i = 0; i < 5; ++i) {
    auto r = WaitBriefly(*limiter);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().Is(ErrDeadlineExceeded));
  }
  auto seen = warnings.Get();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_THAT(seen[0], HasSubstr(server_->URL()));
  EXPECT_THAT(seen[0], HasSubstr("limiting this process alone"));

  // Back on Redis (a fresh bucket there) once the server answers again.
  server_->Restart();
  bool back = false;
  for (int i = 0; i < 60 && !back; ++i) {
    (void)WaitBriefly(*limiter);
    auto exists = server_->Command({"EXISTS", "tessary:rate:k"});
    back = exists && exists->integer == 1;
    if (!back) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(back);
  EXPECT_EQ(warnings.Get().size(), 1u);
  // A second outage is reported again.
  server_->Kill();
  (void)WaitBriefly(*limiter);
  EXPECT_EQ(warnings.Get().size(), 2u);
}

TEST(RedisRateLimiterFallback, NoServerAtAllStillLimits) {
  const DeadPort dead;
  Warnings warnings;
  auto limiter = Limiter({.URL = dead.URL(), .Warn = warnings.Sink()}, "k", kNoRefill, 3);
  int granted = 0;
  for (int i = 0; i < 10; ++i) granted += WaitBriefly(*limiter).has_value() ? 1 : 0;
  EXPECT_EQ(granted, 3);
  ASSERT_EQ(warnings.Get().size(), 1u);
  EXPECT_THAT(warnings.Get()[0], HasSubstr("connect"));
}

// A server that answers every command with the same integer reply, as a broken or hostile Redis
// might.
class OneAnswerServer {
 public:
  explicit OneAnswerServer(std::string reply) : reply_(std::move(reply)) {
    const testing::LoopbackSocket bound = testing::BindLoopbackSocket();
    fd_ = bound.fd;
    ::listen(fd_, 8);
    url_ = testing::LoopbackRedisURL(bound.port);
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        char buf[65536];
        // hiredis sends a command and waits for its reply: one read, one answer.
        while (::read(c, buf, sizeof buf) > 0) {
          if (::write(c, reply_.data(), reply_.size()) < 0) break;
        }
        ::close(c);
      }
    });
  }
  ~OneAnswerServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  const std::string& URL() const { return url_; }

 private:
  std::string reply_;
  int fd_ = -1;
  std::string url_;
  std::thread thread_;
};

TEST(RedisRateLimiter, AWaitFromTheServerBeyondAnyClockIsNoGrant) {
  OneAnswerServer server(":9223372036854775807\r\n");
  auto limiter = Limiter({.URL = server.URL()}, "k", 1.0, 1);
  auto r = WaitBriefly(*limiter);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(ErrDeadlineExceeded));
}

TEST(RedisRateLimiterConcurrency, LimitersInManyThreadsShareOneBudget) {
  if (!RedisServer::Available()) GTEST_SKIP() << RedisServer::kSkipMessage;
  RedisServer server;
  // Two limiters, as two processes would have, each used by three threads; the burst is the whole
  // budget while the test runs.
  constexpr int kBurst = 40;
  auto first = Limiter({.URL = server.URL()}, "registry.example", kNoRefill, kBurst);
  auto second = Limiter({.URL = server.URL()}, "registry.example", kNoRefill, kBurst);
  std::atomic<int> granted{0};
  std::atomic<int> other_errors{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    RateLimiter& limiter = t % 2 == 0 ? *first : *second;
    threads.emplace_back([&] {
      for (int i = 0; i < 12; ++i) {
        auto r = WaitBriefly(limiter);
        if (r) {
          ++granted;
        } else if (!r.error().Is(ErrDeadlineExceeded)) {
          ++other_errors;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(granted.load(), kBurst);
  EXPECT_EQ(other_errors.load(), 0);
}

}  // namespace
}  // namespace tessary
