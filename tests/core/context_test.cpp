#include "tessary/context.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "support/test_server.hpp"
#include "tessary/client.hpp"

namespace tessary {
namespace {

using namespace std::chrono_literals;

TEST(Context, BackgroundIsNeverDone) {
  Context bg = Context::Background();
  EXPECT_FALSE(bg.Done());
  EXPECT_FALSE(bg.Err().has_value());
  EXPECT_FALSE(bg.Deadline().has_value());
  EXPECT_TRUE(bg.WaitFor(1ms));
}

TEST(Context, CancelIsIdempotentAndReachesChildren) {
  auto [parent, cancel_parent] = Context::WithCancel(Context::Background());
  auto [child, cancel_child] = Context::WithCancel(parent);
  auto [grandchild, cancel_grandchild] = Context::WithTimeout(child, 1h);
  EXPECT_FALSE(grandchild.Done());

  cancel_parent();
  cancel_parent();
  for (const Context* c : {&parent, &child, &grandchild}) {
    EXPECT_TRUE(c->Done());
    ASSERT_TRUE(c->Err().has_value());
    EXPECT_TRUE(c->Err()->Is(ErrCanceled));
  }
  // Cancelling a child leaves the parent alone.
  auto [p2, cancel_p2] = Context::WithCancel(Context::Background());
  auto [c2, cancel_c2] = Context::WithCancel(p2);
  cancel_c2();
  EXPECT_TRUE(c2.Done());
  EXPECT_FALSE(p2.Done());
  cancel_p2();
}

TEST(Context, ChildOfADoneParentIsDoneAtOnce) {
  auto [parent, cancel] = Context::WithCancel(Context::Background());
  cancel();
  auto [child, cancel_child] = Context::WithCancel(parent);
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(child.Err()->Is(ErrCanceled));
}

TEST(Context, DeadlinePassesAndIsInherited) {
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 20ms);
  auto [child, cancel_child] = Context::WithTimeout(ctx, 1h);
  ASSERT_TRUE(child.Deadline().has_value());
  EXPECT_EQ(*child.Deadline(), *ctx.Deadline());  // the earlier deadline wins
  EXPECT_FALSE(ctx.WaitFor(10s));                 // ends at the deadline, not after 10 s
  EXPECT_TRUE(ctx.Done());
  EXPECT_TRUE(ctx.Err()->Is(ErrDeadlineExceeded));
  EXPECT_TRUE(child.Err()->Is(ErrDeadlineExceeded));
  cancel();  // a later cancel does not change the reason
  EXPECT_TRUE(ctx.Err()->Is(ErrDeadlineExceeded));
}

TEST(Context, WaitForEndsEarlyOnCancel) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::thread t([cancel = cancel] {
    std::this_thread::sleep_for(20ms);
    cancel();
  });
  auto start = Context::Clock::now();
  EXPECT_FALSE(ctx.WaitFor(10s));
  EXPECT_LT(Context::Clock::now() - start, 5s);
  t.join();
}

TEST(Context, OnCancelRunsOnceAndNotAfterUnregistering) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::atomic<int> fired{0}, dropped{0};
  auto reg = ctx.OnCancel([&] { ++fired; });
  {
    auto gone = ctx.OnCancel([&] { ++dropped; });
  }
  cancel();
  cancel();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(dropped, 0);
  // Registering on a done context runs the callback at once.
  auto late = ctx.OnCancel([&] { ++fired; });
  EXPECT_EQ(fired, 2);
}

TEST(ContextConcurrency, ManyThreadsCancelAndRegister) {
  for (int round = 0; round < 50; ++round) {
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    std::atomic<int> fired{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&, i] {
        if (i % 2 == 0) {
          auto reg = ctx.OnCancel([&] { ++fired; });
          auto [child, cancel_child] = Context::WithCancel(ctx);
          child.WaitFor(1ms);
        } else {
          cancel();
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_TRUE(ctx.Done());
  }
}

TEST(ContextStopToken, StoppingTheTokenCancelsFromTheStoppingThread) {
  std::stop_source source;
  Context ctx = Context::FromStopToken(source.get_token());
  auto [child, cancel_child] = Context::WithCancel(ctx);
  EXPECT_FALSE(ctx.Done());
  EXPECT_FALSE(ctx.Deadline().has_value());
  std::atomic<int> fired{0};
  std::thread::id fired_on;
  auto reg = ctx.OnCancel([&] {
    ++fired;
    fired_on = std::this_thread::get_id();
  });
  std::thread::id stopper;
  std::thread t([&] {
    stopper = std::this_thread::get_id();
    source.request_stop();
  });
  t.join();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(fired_on, stopper);
  for (const Context* c : {&ctx, &child}) {
    ASSERT_TRUE(c->Err().has_value());
    EXPECT_TRUE(c->Err()->Is(ErrCanceled));
  }
  source.request_stop();
  EXPECT_EQ(fired, 1);
}

TEST(ContextStopToken, TheTokenAndTheParentBothEndIt) {
  // A token already stopped: done at once.
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_TRUE(Context::FromStopToken(stopped.get_token()).Err()->Is(ErrCanceled));

  // A token that can never stop: only the parent ends it, with the parent's reason.
  auto [parent, cancel] = Context::WithTimeout(Context::Background(), 10ms);
  Context never = Context::FromStopToken(parent, std::stop_token());
  EXPECT_EQ(never.Deadline(), parent.Deadline());
  EXPECT_FALSE(never.WaitFor(10s));
  EXPECT_TRUE(never.Err()->Is(ErrDeadlineExceeded));
  EXPECT_FALSE(Context::FromStopToken(std::stop_token()).Done());

  // A context gone before the stop: the stop finds nothing to run.
  std::stop_source later;
  std::atomic<int> fired{0};
  {
    Context gone = Context::FromStopToken(later.get_token());
    auto reg = gone.OnCancel([&] { ++fired; });
  }
  later.request_stop();
  EXPECT_EQ(fired, 0);
}

TEST(ContextConcurrency, StopRacesWithRegistrationAndRelease) {
  for (int round = 0; round < 100; ++round) {
    std::stop_source source;
    std::atomic<int> fired{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
      threads.emplace_back([&, i] {
        if (i == 0) {
          source.request_stop();
          return;
        }
        Context ctx = Context::FromStopToken(source.get_token());
        auto reg = ctx.OnCancel([&] { ++fired; });
        EXPECT_FALSE(ctx.WaitFor(10s));  // ends at the stop, whether it came before or after
      });
    }
    for (auto& t : threads) t.join();
    // Every context was either stopped while registered or made after the stop (and so done at
    // registration): each callback ran exactly once.
    EXPECT_EQ(fired, 5);
  }
}

TEST(ContextConcurrency, AJThreadsFetchIsCancelledByRequestStop) {
  testing::TestServer server;
  server.Handle("/stall",
                [&](const httplib::Request&, httplib::Response&) { server.StallUntilStopped(); });
  Client client;
  client.HTTPClient = NewCurlTransport();
  client.UserAgent = "tessary/1.0";
  std::optional<Result<std::string>> result;
  std::jthread worker([&](std::stop_token token) {
    result = client.GetBody(Context::FromStopToken(std::move(token)), server.URL("/stall"));
  });
  ASSERT_TRUE(server.WaitForRequests(1));
  const auto start = Context::Clock::now();
  worker.request_stop();
  worker.join();
  EXPECT_LT(Context::Clock::now() - start, 5s);  // the stall lasts 30 s
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_TRUE(result->error().Is(ErrCanceled)) << result->error().Message();
}

}  // namespace
}  // namespace tessary
