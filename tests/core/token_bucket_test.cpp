// TokenBucket: its schedule under a simulated clock (no test waits for real time to pass), its
// context handling, its use as a Client's RateLimiter, and many threads sharing one bucket.
#include "tessary/token_bucket.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/fake_transport.hpp"
#include "tessary/tessary.hpp"

namespace tessary {
namespace {

using namespace std::chrono_literals;
using Clock = TokenBucket::Clock;
using testing::FakeClient;
using testing::FakeResponse;
using testing::FakeTransport;

// A simulated clock: time moves only when a waiter sleeps, to the end of its wait. Every wait is
// recorded, relative to the start. Thread-safe.
class SimulatedTime {
 public:
  TokenBucket::Timer Timer() {
    return {
        .Now =
            [this] {
              std::lock_guard lock(mu_);
              return now_;
            },
        .SleepUntil =
            [this](const Context& ctx, Clock::time_point until) {
              if (on_sleep_) on_sleep_();
              if (ctx.Done()) return false;
              std::lock_guard lock(mu_);
              sleeps_.push_back(until - kStart);
              now_ = std::max(now_, until);
              return true;
            },
    };
  }
  void Advance(Clock::duration d) {
    std::lock_guard lock(mu_);
    now_ += d;
  }
  std::vector<Clock::duration> Sleeps() {
    std::lock_guard lock(mu_);
    return sleeps_;
  }
  /// Runs at the start of every sleep (before the context is looked at).
  void OnSleep(std::function<void()> f) { on_sleep_ = std::move(f); }

  static constexpr Clock::time_point kStart = Clock::time_point(1000h);

 private:
  std::mutex mu_;
  Clock::time_point now_ = kStart;
  std::vector<Clock::duration> sleeps_;
  std::function<void()> on_sleep_;
};

TEST(TokenBucket, BurstThenOneTokenPerInterval) {
  SimulatedTime time;
  TokenBucket bucket(4.0, 3, time.Timer());  // a token every 250 ms, three at once
  Context ctx;
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(bucket.Wait(ctx).has_value()) << i;
  EXPECT_EQ(time.Sleeps(), (std::vector<Clock::duration>{250ms, 500ms, 750ms}));

  // A pause refills the bucket, but never beyond its burst.
  time.Advance(10s);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(bucket.Wait(ctx).has_value()) << i;
  EXPECT_EQ(time.Sleeps().size(), 4u);
  EXPECT_EQ(time.Sleeps().back(), 750ms + 10s + 250ms);

  // A part of an interval counts: half a token has built up, so the next is due sooner.
  time.Advance(125ms);
  ASSERT_TRUE(bucket.Wait(ctx).has_value());
  EXPECT_EQ(time.Sleeps().back(), 750ms + 10s + 500ms);
}

TEST(TokenBucket, SettingsAtTheEdges) {
  Context ctx;
  // Infinity is no limit at all.
  SimulatedTime unlimited;
  TokenBucket free_bucket(std::numeric_limits<double>::infinity(), 1, unlimited.Timer());
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(free_bucket.Wait(ctx).has_value());
  EXPECT_TRUE(unlimited.Sleeps().empty());

  // A burst below one is one.
  SimulatedTime time;
  TokenBucket single(1.0, 0, time.Timer());
  EXPECT_EQ(single.Burst(), 1);
  ASSERT_TRUE(single.Wait(ctx).has_value());
  ASSERT_TRUE(single.Wait(ctx).has_value());
  EXPECT_EQ(time.Sleeps(), (std::vector<Clock::duration>{1s}));

  // A rate that never refills is refused at once rather than waiting forever.
  for (double rate : {0.0, -1.0, std::nan("")}) {
    SCOPED_TRACE(rate);
    SimulatedTime never;
    TokenBucket broken(rate, 5, never.Timer());
    auto r = broken.Wait(ctx);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "token bucket: the rate must be positive");
    EXPECT_TRUE(never.Sleeps().empty());
  }

  // A tiny rate waits long, but at a time that can be represented.
  SimulatedTime slow;
  TokenBucket glacial(1e-300, 1, slow.Timer());
  ASSERT_TRUE(glacial.Wait(ctx).has_value());
  ASSERT_TRUE(glacial.Wait(ctx).has_value());
  ASSERT_EQ(slow.Sleeps().size(), 1u);
  EXPECT_GT(slow.Sleeps()[0], 24h * 365 * 30);
}

TEST(TokenBucket, DoneContextEndsTheWaitAndGivesTheTokenBack) {
  SimulatedTime time;
  TokenBucket bucket(1.0, 1, time.Timer());
  ASSERT_TRUE(bucket.Wait(Context()).has_value());

  // Already done on entry: the context's error, no wait and no token taken.
  auto [done, cancel_done] = Context::WithCancel(Context());
  cancel_done();
  auto early = bucket.Wait(done);
  ASSERT_FALSE(early.has_value());
  EXPECT_TRUE(early.error().Is(ErrCanceled));
  EXPECT_TRUE(time.Sleeps().empty());

  // Cancelled while waiting: the context's error, and the token goes back.
  auto [waiting, cancel_waiting] = Context::WithCancel(Context());
  time.OnSleep(cancel_waiting);
  auto cancelled = bucket.Wait(waiting);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_TRUE(cancelled.error().Is(ErrCanceled));
  time.OnSleep(nullptr);
  // The next waiter is due when the cancelled one would have been, not a second later.
  ASSERT_TRUE(bucket.Wait(Context()).has_value());
  EXPECT_EQ(time.Sleeps(), (std::vector<Clock::duration>{1s}));

  // A deadline that passes first ends the wait with its own error.
  auto [deadline, cancel_deadline] = Context::WithDeadline(Context(), Clock::now() - 1s);
  auto late = bucket.Wait(deadline);
  ASSERT_FALSE(late.has_value());
  EXPECT_TRUE(late.error().Is(ErrDeadlineExceeded));
  cancel_deadline();
}

TEST(TokenBucket, RealClockWaitEndsWhenTheContextIsDone) {
  // At one token in about three hours, the second wait can only end through its context.
  TokenBucket bucket(1e-4, 1);
  ASSERT_TRUE(bucket.Wait(Context()).has_value());

  auto [timed, cancel_timed] = Context::WithTimeout(Context(), 20ms);
  auto late = bucket.Wait(timed);
  ASSERT_FALSE(late.has_value());
  EXPECT_TRUE(late.error().Is(ErrDeadlineExceeded));
  cancel_timed();

  auto [ctx, cancel] = Context::WithCancel(Context());
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(10ms);
    cancel();
  });
  auto cancelled = bucket.Wait(ctx);
  canceller.join();
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_TRUE(cancelled.error().Is(ErrCanceled));
}

TEST(TokenBucket, ClientTakesATokenBeforeEveryAttempt) {
  auto fake = std::make_shared<FakeTransport>();
  fake->Add("http://r.test/busy", FakeResponse::Status(503));
  auto time = std::make_shared<SimulatedTime>();
  auto bucket = std::make_shared<TokenBucket>(2.0, 1, time->Timer());
  Client client = FakeClient(fake);
  client.MaxRetries = 2;
  client.RateLimiter = bucket;

  auto r = client.GetBody(Context(), "http://r.test/busy");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(fake->Count("http://r.test/busy"), 3u);
  // The first attempt takes the burst; each retry waits for a token of its own.
  EXPECT_EQ(time->Sleeps(), (std::vector<Clock::duration>{500ms, 1s}));

  // A done context stops the client at the limiter: nothing is sent.
  auto [ctx, cancel] = Context::WithCancel(Context());
  cancel();
  auto refused = client.GetBody(ctx, "http://r.test/other");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().Is(ErrCanceled));
  EXPECT_EQ(fake->Count("http://r.test/other"), 0u);
}

TEST(TokenBucketConcurrency, ThreadsShareTheRateWithoutLosingOrDoublingTokens) {
  constexpr int kThreads = 8;
  constexpr int kWaitsPerThread = 25;
  constexpr int kBurst = 8;
  SimulatedTime time;
  TokenBucket bucket(4.0, kBurst, time.Timer());
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kWaitsPerThread; ++i) {
        if (!bucket.Wait(Context()).has_value()) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));

  // Whatever the interleaving, the burst went at once and every later token has its own slot,
  // one every 250 ms: none given twice, none skipped.
  std::vector<Clock::duration> sleeps = time.Sleeps();
  std::sort(sleeps.begin(), sleeps.end());
  std::vector<Clock::duration> expected;
  for (int i = 1; i <= kThreads * kWaitsPerThread - kBurst; ++i) expected.push_back(i * 250ms);
  EXPECT_EQ(sleeps, expected);
}

TEST(TokenBucketConcurrency, ManyThreadsOnTheRealClock) {
  // Fast enough that nobody waits long; the point is that concurrent use is sound.
  auto bucket = std::make_shared<TokenBucket>(1e6, 4);
  std::vector<std::thread> threads;
  std::vector<int> successes(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) successes[t] += bucket->Wait(Context()).has_value() ? 1 : 0;
    });
  }
  // Waiters whose context ends meanwhile give their tokens back without disturbing the others.
  auto [ctx, cancel] = Context::WithCancel(Context());
  std::thread cancelling([&, ctx = ctx] {
    for (int i = 0; i < 200; ++i) (void)bucket->Wait(ctx);
  });
  cancel();
  for (auto& th : threads) th.join();
  cancelling.join();
  EXPECT_EQ(successes, std::vector<int>(6, 200));
}

}  // namespace
}  // namespace tessary
