#include "tessary/batch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/fake_transport.hpp"
#include "support/matchers.hpp"
#include "tessary/registry.hpp"
#include "tessary/token_bucket.hpp"

namespace tessary {
namespace {

using namespace std::chrono_literals;
using testing::FakeClient;
using testing::FakeResponse;
using testing::FakeTransport;
using testing::IsHTTPError;
using testing::IsNotFound;

constexpr char kNpm[] = "http://npm.test";
constexpr char kCargo[] = "http://crates.test";
constexpr char kPyPI[] = "http://pypi.test";

// A transport in front of another that counts the requests in flight and keeps the most seen at
// once. Requests for a URL holding "slow" are held for a moment first, so that they overlap others.
class CountingTransport final : public Transport {
 public:
  explicit CountingTransport(std::shared_ptr<Transport> inner) : inner_(std::move(inner)) {}

  Result<HTTPResponse> RoundTrip(const Context& ctx, const HTTPRequest& request) const override {
    const int now = ++in_flight_;
    int seen = max_in_flight_.load();
    while (now > seen && !max_in_flight_.compare_exchange_weak(seen, now)) {
    }
    if (request.URL.find("slow") != std::string::npos) ctx.WaitFor(2ms);
    auto response = inner_->RoundTrip(ctx, request);
    --in_flight_;
    return response;
  }
  int MaxInFlight() const { return max_in_flight_.load(); }

 private:
  std::shared_ptr<Transport> inner_;
  mutable std::atomic<int> in_flight_{0};
  mutable std::atomic<int> max_in_flight_{0};
};

// What one request of the mixed batch must be answered with.
enum class Expect {
  kPackageName,
  kVersionNumber,
  kLogin,
  kPURL,
  kNotFound,
  kHTTP500,
  kUnknown,
  kInvalidName
};

struct Planned {
  BatchRequest request;
  Expect expect;
  std::string text;  // the name, version number, login or PURL expected
};

// Request i of a mixed batch over three adapters and one unknown ecosystem, with its documents
// added to `fake`. Every kind of answer is spread over the whole batch.
Planned PlanRequest(std::size_t i, FakeTransport& fake) {
  const std::string n = std::to_string(i);
  switch (i % 10) {
    case 0: {  // an npm package
      fake.AddJSON(std::string(kNpm) + "/ok-" + n, R"({"_id": "ok-)" + n + R"("})");
      return {{Operation::Package, "npm", "ok-" + n, "", kNpm}, Expect::kPackageName, "ok-" + n};
    }
    case 1:  // an npm package the registry does not have
      return {{Operation::Package, "npm", "gone-" + n, "", kNpm}, Expect::kNotFound, ""};
    case 2: {  // cargo versions
      fake.AddJSON(std::string(kCargo) + "/api/v1/crates/c" + n,
                   R"({"versions": [{"num": "1.)" + n + R"(.0"}]})");
      return {{Operation::Versions, "cargo", "c" + n, "", kCargo},
              Expect::kVersionNumber,
              "1." + n + ".0"};
    }
    case 3: {  // cargo owners
      fake.AddJSON(std::string(kCargo) + "/api/v1/crates/o" + n + "/owners",
                   R"({"users": [{"login": "u)" + n + R"("}]})");
      return {{Operation::Maintainers, "cargo", "o" + n, "", kCargo}, Expect::kLogin, "u" + n};
    }
    case 4: {  // a PyPI project
      fake.AddJSON(std::string(kPyPI) + "/pypi/py" + n + "/json",
                   R"({"info": {"name": "py)" + n + R"("}, "releases": {}})");
      return {{Operation::Package, "pypi", "py" + n, "", kPyPI}, Expect::kPackageName, "py" + n};
    }
    case 5:  // a registry that fails
      fake.Add(std::string(kPyPI) + "/pypi/down" + n + "/json", FakeResponse::Status(500));
      return {{Operation::Versions, "pypi", "down" + n, "", kPyPI}, Expect::kHTTP500, ""};
    case 6:
      return {{Operation::Package, "no-such-ecosystem", "x" + n, "", ""}, Expect::kUnknown, ""};
    case 7:  // a name that would change the request
      return {{Operation::Package, "npm", "bad?" + n, "", kNpm}, Expect::kInvalidName, ""};
    case 8:  // no request at all
      return {{Operation::URLs, "npm", "u" + n, "1.0.0", kNpm},
              Expect::kPURL,
              "pkg:npm/u" + n + "@1.0.0"};
    default: {  // an npm package whose answer is slow
      fake.AddJSON(std::string(kNpm) + "/slow-" + n, R"({"_id": "slow-)" + n + R"("})");
      return {
          {Operation::Package, "npm", "slow-" + n, "", kNpm}, Expect::kPackageName, "slow-" + n};
    }
  }
}

void ExpectAnswer(const Planned& p, const Result<BatchValue>& r) {
  SCOPED_TRACE(p.request.Ecosystem + " " + p.request.Name);
  switch (p.expect) {
    case Expect::kPackageName:
      ASSERT_TRUE(r.has_value()) << r.error().Message();
      ASSERT_TRUE(std::holds_alternative<Package>(*r));
      EXPECT_EQ(std::get<Package>(*r).Name, p.text);
      break;
    case Expect::kVersionNumber: {
      ASSERT_TRUE(r.has_value()) << r.error().Message();
      const auto& versions = std::get<std::vector<Version>>(*r);
      ASSERT_EQ(versions.size(), 1u);
      EXPECT_EQ(versions[0].Number, p.text);
      break;
    }
    case Expect::kLogin: {
      ASSERT_TRUE(r.has_value()) << r.error().Message();
      const auto& people = std::get<std::vector<Maintainer>>(*r);
      ASSERT_EQ(people.size(), 1u);
      EXPECT_EQ(people[0].Login, p.text);
      break;
    }
    case Expect::kPURL:
      ASSERT_TRUE(r.has_value()) << r.error().Message();
      EXPECT_EQ(std::get<PackageURLs>(*r).PURL, p.text);
      EXPECT_EQ(std::get<PackageURLs>(*r).Registry,
                "https://www.npmjs.com/package/" + p.request.Name + "/v/1.0.0");
      break;
    case Expect::kNotFound:
      EXPECT_THAT(r, IsNotFound());
      break;
    case Expect::kHTTP500:
      EXPECT_THAT(r, IsHTTPError(500));
      break;
    case Expect::kUnknown:
      ASSERT_FALSE(r.has_value());
      EXPECT_TRUE(r.error().Is(ErrUnknownEcosystem)) << r.error().Message();
      break;
    case Expect::kInvalidName:
      ASSERT_FALSE(r.has_value());
      EXPECT_TRUE(r.error().Is(ErrInvalidName)) << r.error().Message();
      break;
  }
}

struct MixedBatch {
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  std::shared_ptr<CountingTransport> counting = std::make_shared<CountingTransport>(fake);
  std::vector<Planned> planned;
  std::vector<BatchRequest> requests;
  BatchOptions options;

  MixedBatch(std::size_t n, std::size_t concurrency) {
    for (std::size_t i = 0; i < n; ++i) {
      planned.push_back(PlanRequest(i, *fake));
      requests.push_back(planned.back().request);
    }
    options.Concurrency = concurrency;
    options.Client = FakeClient(fake);
    options.Client.HTTPClient = counting;
  }
};

TEST(BatchConcurrency, MixedBatchAnswersEveryIndexOnceWithItsOwnAnswer) {
  MixedBatch batch(300, 6);
  std::vector<int> calls(batch.requests.size(), 0);  // unguarded: the callback is serialised
  std::vector<std::optional<Result<BatchValue>>> answers(batch.requests.size());
  std::atomic<bool> inside{false};
  std::atomic<int> overlaps{0};
  std::set<std::thread::id> threads;
  RunBatch(Context::Background(), batch.requests, batch.options,
           [&](std::size_t i, Result<BatchValue> r) {
             if (inside.exchange(true)) ++overlaps;
             ASSERT_LT(i, calls.size());
             ++calls[i];
             answers[i] = std::move(r);
             threads.insert(std::this_thread::get_id());
             std::this_thread::yield();  // widens the window another callback would overlap in
             inside = false;
           });
  EXPECT_EQ(overlaps, 0);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    ASSERT_EQ(calls[i], 1) << "request " << i;
    ExpectAnswer(batch.planned[i], *answers[i]);
  }
  EXPECT_LE(batch.counting->MaxInFlight(), 6);
  EXPECT_LE(threads.size(), 6u);
  // One request per fetch with a valid name of a known ecosystem; none for the others.
  EXPECT_EQ(batch.fake->Requests().size(), 300u / 10 * 7);
}

TEST(Batch, CollectedResultsAreInRequestOrder) {
  MixedBatch batch(120, 4);
  auto results = RunBatch(Context::Background(), batch.requests, batch.options);
  ASSERT_EQ(results.size(), batch.requests.size());
  for (std::size_t i = 0; i < results.size(); ++i) ExpectAnswer(batch.planned[i], results[i]);
  EXPECT_TRUE(
      RunBatch(Context::Background(), std::span<const BatchRequest>(), batch.options).empty());
}

// Holds every request until `target` are in flight at once (or a generous wait runs out), and then
// a moment longer, so the most seen at once is exactly the batch's bound when the bound is reached
// and held.
class GatheringTransport final : public Transport {
 public:
  explicit GatheringTransport(int target) : target_(target) {}

  Result<HTTPResponse> RoundTrip(const Context&, const HTTPRequest&) const override {
    std::unique_lock lock(mu_);
    ++in_flight_;
    max_ = std::max(max_, in_flight_);
    cv_.notify_all();
    if (in_flight_ == target_ && !gathered_) {
      // Gives a request beyond the bound a moment to show up before letting them all go.
      cv_.wait_for(lock, 50ms, [&] { return in_flight_ > target_; });
      gathered_ = true;
      cv_.notify_all();
    }
    cv_.wait_for(lock, 10s, [&] { return gathered_; });
    --in_flight_;
    return HTTPResponse{404, {}, {}};
  }
  int Max() const {
    std::lock_guard lock(mu_);
    return max_;
  }

 private:
  const int target_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  mutable int in_flight_ = 0;
  mutable int max_ = 0;
  mutable bool gathered_ = false;
};

struct BoundCase {
  std::size_t concurrency;
  std::size_t requests;
  int most_at_once;
};

class BatchBoundConcurrency : public ::testing::TestWithParam<BoundCase> {};

TEST_P(BatchBoundConcurrency, TheBoundIsReachedAndNeverExceeded) {
  const BoundCase& c = GetParam();
  auto transport = std::make_shared<GatheringTransport>(c.most_at_once);
  BatchOptions options;
  options.Concurrency = c.concurrency;
  options.Client = FakeClient(std::make_shared<FakeTransport>());
  options.Client.HTTPClient = transport;
  std::vector<BatchRequest> requests;
  for (std::size_t i = 0; i < c.requests; ++i) {
    requests.push_back({Operation::Package, "npm", "p" + std::to_string(i), "", kNpm});
  }
  auto results = RunBatch(Context::Background(), requests, options);
  ASSERT_EQ(results.size(), c.requests);
  for (const auto& r : results) EXPECT_THAT(r, IsNotFound());
  EXPECT_EQ(transport->Max(), c.most_at_once);
}

INSTANTIATE_TEST_SUITE_P(Bounds, BatchBoundConcurrency,
                         ::testing::Values(BoundCase{4, 60, 4}, BoundCase{1, 10, 1},
                                           BoundCase{0, 10, 1},  // 0 counts as 1
                                           BoundCase{8, 3, 3},   // no more workers than requests
                                           BoundCase{16, 100, 16}),
                         [](const ::testing::TestParamInfo<BoundCase>& info) {
                           return "Concurrency" + std::to_string(info.param.concurrency) + "Of" +
                                  std::to_string(info.param.requests);
                         });

// A limiter that lets everything through and counts its waits.
class RecordingLimiter final : public RateLimiter {
 public:
  Result<void> Wait(const Context&) override {
    ++waits;
    return {};
  }
  std::atomic<int> waits{0};
};

std::string HostOf(const std::string& url) {
  const std::size_t start = url.find("://") + 3;
  return url.substr(start, url.find('/', start) - start);
}

TEST(BatchConcurrency, OneLimiterPerRegistryHostWaitedForEveryRequest) {
  auto fake = std::make_shared<FakeTransport>();
  BatchOptions options;
  options.Concurrency = 5;
  options.Client = FakeClient(fake);
  auto batch_wide = std::make_shared<RecordingLimiter>();
  options.Client.RateLimiter = batch_wide;
  std::map<std::string, std::shared_ptr<RecordingLimiter>> limiters;
  std::vector<std::string> asked;
  options.RateLimiterFor = [&](std::string_view host) -> std::shared_ptr<RateLimiter> {
    asked.emplace_back(host);
    auto limiter = std::make_shared<RecordingLimiter>();
    limiters[std::string(host)] = limiter;
    return limiter;
  };
  // Two ecosystems behind one mirror host (its name in upper case once) share its limiter; the
  // default URL's host counts as the host of a request without a base URL.
  std::vector<BatchRequest> requests;
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    requests.push_back({Operation::Package, "npm", "a" + n, "", "http://Mirror.test:8080/npm"});
    requests.push_back(
        {Operation::Versions, "cargo", "b" + n, "", "http://mirror.test:8080/cargo"});
    requests.push_back({Operation::Package, "pypi", "c" + n, "", kPyPI});
    requests.push_back({Operation::Package, "npm", "d" + n, "", ""});
  }
  auto results = RunBatch(Context::Background(), requests, options);
  for (const auto& r : results) EXPECT_THAT(r, IsNotFound());

  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked,
            (std::vector<std::string>{"mirror.test:8080", "pypi.test", "registry.npmjs.org"}));
  std::map<std::string, int> sent;
  for (const auto& url : fake->RequestedURLs()) ++sent[HostOf(url)];
  EXPECT_EQ(sent["mirror.test:8080"] + sent["Mirror.test:8080"],
            limiters["mirror.test:8080"]->waits);
  EXPECT_EQ(sent["pypi.test"], limiters["pypi.test"]->waits);
  EXPECT_EQ(sent["registry.npmjs.org"], limiters["registry.npmjs.org"]->waits);
  EXPECT_EQ(limiters["pypi.test"]->waits, 40);
  // The caller's own limiter still applies to every request.
  EXPECT_EQ(batch_wide->waits, static_cast<int>(fake->Requests().size()));
}

// A registry for tests, registered under ids of its own: it answers FetchPackage with a Package
// named after its base URL and the name, and counts how often it was built per base URL.
struct ProbeRegistryLog {
  std::mutex mu;
  std::map<std::string, int> built;                              // base URL -> adapters
  std::map<std::string, std::shared_ptr<RateLimiter>> limiters;  // base URL -> client's limiter
};

class ProbeRegistry final : public Registry {
 public:
  ProbeRegistry(std::string base, Client client)
      : base_(std::move(base)), client_(std::move(client)) {}

  std::string Ecosystem() const override { return "probe"; }
  Result<Package> FetchPackage(const Context& ctx, std::string_view name) const override {
    if (name == "throw") throw std::bad_alloc();
    if (name == "late") {
      // Ignores the cancellation it waited for and answers anyway.
      ctx.WaitFor(1h);
      Package late;
      late.Name = "late";
      return late;
    }
    if (auto err = ctx.Err()) return std::unexpected(*err);
    if (client_.RateLimiter) {
      if (auto r = client_.RateLimiter->Wait(ctx); !r) return std::unexpected(r.error());
    }
    Package pkg;
    pkg.Name = base_ + " " + std::string(name);
    return pkg;
  }
  Result<std::vector<Version>> FetchVersions(const Context&, std::string_view) const override {
    return std::vector<Version>{};
  }
  Result<std::vector<Dependency>> FetchDependencies(const Context&, std::string_view,
                                                    std::string_view) const override {
    return std::vector<Dependency>{};
  }
  Result<std::vector<Maintainer>> FetchMaintainers(const Context&,
                                                   std::string_view) const override {
    return std::vector<Maintainer>{};
  }
  const URLBuilder& URLs() const override { return urls_; }

 private:
  class NoURLs final : public URLBuilder {
   public:
    std::string Documentation(std::string_view, std::string_view) const override { return {}; }
    std::string Download(std::string_view, std::string_view) const override { return {}; }
    std::string PURL(std::string_view, std::string_view) const override { return {}; }
    std::string Registry(std::string_view, std::string_view) const override { return {}; }
  };
  std::string base_;
  Client client_;
  NoURLs urls_;
};

void RegisterProbe(const std::string& id, std::string default_url,
                   std::shared_ptr<ProbeRegistryLog> log) {
  Register(id, std::move(default_url), [log](std::string base, Client client) {
    {
      std::lock_guard lock(log->mu);
      ++log->built[base];
      log->limiters[base] = client.RateLimiter;
    }
    return std::make_unique<ProbeRegistry>(std::move(base), std::move(client));
  });
}

TEST(BatchConcurrency, AdaptersAreBuiltOncePerEcosystemAndBaseURL) {
  auto log = std::make_shared<ProbeRegistryLog>();
  RegisterProbe("batch-probe-shared", "http://default.test", log);
  std::vector<BatchRequest> requests;
  for (int i = 0; i < 200; ++i) {
    // "" and the default URL written out are one registry.
    static const char* const kBases[] = {"", "http://default.test", "http://other.test",
                                         "http://third.test/x"};
    requests.push_back(
        {Operation::Package, "batch-probe-shared", "n" + std::to_string(i), "", kBases[i % 4]});
  }
  requests.push_back({Operation::Package, "batch-probe-missing", "n", "", ""});
  BatchOptions options;
  options.Concurrency = 8;
  options.Client = FakeClient(std::make_shared<FakeTransport>());
  auto results = RunBatch(Context::Background(), requests, options);

  EXPECT_EQ(log->built,
            (std::map<std::string, int>{
                {"http://default.test", 1}, {"http://other.test", 1}, {"http://third.test/x", 1}}));
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(results[i].has_value()) << results[i].error().Message();
    const std::string base = i % 4 == 0 ? "http://default.test" : requests[i].BaseURL;
    EXPECT_EQ(std::get<Package>(*results[i]).Name, base + " n" + std::to_string(i));
  }
  ASSERT_FALSE(results.back().has_value());
  EXPECT_TRUE(results.back().error().Is(ErrUnknownEcosystem));
}

TEST(Batch, RatePerRegistryGivesEachHostOneTokenBucket) {
  auto log = std::make_shared<ProbeRegistryLog>();
  RegisterProbe("batch-probe-rate", "http://a.test/default", log);
  std::vector<BatchRequest> requests = {
      {Operation::Package, "batch-probe-rate", "x", "", ""},
      {Operation::Package, "batch-probe-rate", "x", "", "http://A.test/other"},
      {Operation::Package, "batch-probe-rate", "x", "", "http://b.test"},
      {Operation::Package, "batch-probe-rate", "x", "", "not a url"},
  };
  BatchOptions options;
  options.Client = FakeClient(std::make_shared<FakeTransport>());
  options.RatePerRegistry = 1000;
  options.Burst = 3;
  auto results = RunBatch(Context::Background(), requests, options);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(results[i].has_value());
  // A base URL without a host is refused rather than sent without a limiter.
  ASSERT_FALSE(results[3].has_value());
  EXPECT_THAT(results[3].error().Message(), ::testing::HasSubstr("invalid base URL"));
  EXPECT_EQ(log->built.count("not a url"), 0u);

  auto a = log->limiters.at("http://a.test/default");
  auto b = log->limiters.at("http://b.test");
  EXPECT_EQ(a, log->limiters.at("http://A.test/other"));  // one host, one bucket
  EXPECT_NE(a, b);
  for (const auto& limiter : {a, b}) {
    const auto* bucket = dynamic_cast<const TokenBucket*>(limiter.get());
    ASSERT_NE(bucket, nullptr);
    EXPECT_EQ(bucket->Rate(), 1000);
    EXPECT_EQ(bucket->Burst(), 3);
  }

  // Without a rate the client keeps what the caller gave it.
  auto plain = std::make_shared<ProbeRegistryLog>();
  RegisterProbe("batch-probe-norate", "http://c.test", plain);
  options.RatePerRegistry = 0;
  RunBatch(Context::Background(),
           std::vector<BatchRequest>{{Operation::Package, "batch-probe-norate", "x", "", ""}},
           options);
  EXPECT_EQ(plain->limiters.at("http://c.test"), nullptr);
}

TEST(Batch, FromPURLTakesARepositoryURLOnlyFromATrustedHost) {
  struct Case {
    std::string purl;
    std::vector<std::string> trusted;
    // The request's ecosystem, name, version and base URL, or the error's message.
    std::vector<std::string> want;
    const Error* is = nullptr;  // a sentinel the error must match
  };
  const std::vector<Case> cases = {
      {"pkg:npm/%40babel/core@7.0.0", {}, {"npm", "@babel/core", "7.0.0", ""}},
      {"pkg:maven/g/a@1?repository_url=https://repo.example/maven2",
       {"other.example", "REPO.example"},
       {"maven", "g:a", "1", "https://repo.example/maven2"}},
      // The default registry itself needs no trust; the same host over http does.
      {"pkg:npm/x?repository_url=https://registry.npmjs.org",
       {},
       {"npm", "x", "", "https://registry.npmjs.org"}},
      {"pkg:npm/x?repository_url=http://registry.npmjs.org",
       {},
       {"untrusted repository_url host: registry.npmjs.org"}},
      {"pkg:maven/g/a@1?repository_url=https://repo.example/maven2",
       {},
       {"untrusted repository_url host: repo.example"}},
      // The port is part of the host; user information never reaches the message.
      {"pkg:npm/x?repository_url=https://user:secret@repo.example:8443/",
       {"repo.example"},
       {"untrusted repository_url host: repo.example:8443"}},
      {"pkg:npm/x?repository_url=nowhere", {"nowhere"}, {}, &ErrInvalidPackageURL},
      {"pkg:deb/debian/curl@7.50.3-1", {}, {}, &ErrUnknownEcosystem},
      {"npm/lodash", {}, {}, &ErrInvalidPackageURL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.purl);
    auto r = BatchRequest::FromPURL(Operation::Dependencies, c.purl, c.trusted);
    if (c.is != nullptr) {
      ASSERT_FALSE(r.has_value());
      EXPECT_TRUE(r.error().Is(*c.is)) << r.error().Message();
    } else if (c.want.size() == 1) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Message(), c.want[0]);
    } else {
      ASSERT_TRUE(r.has_value()) << r.error().Message();
      EXPECT_EQ(r->Op, Operation::Dependencies);
      EXPECT_EQ((std::vector<std::string>{r->Ecosystem, r->Name, r->Version, r->BaseURL}), c.want);
    }
  }
  // A request from a Package URL answers with that Package URL.
  auto request = BatchRequest::FromPURL(Operation::URLs, "pkg:npm/%40babel/core@7.0.0");
  ASSERT_TRUE(request.has_value());
  BatchOptions options;
  options.Client = FakeClient(std::make_shared<FakeTransport>());
  auto results = RunBatch(Context::Background(), std::vector<BatchRequest>{*request}, options);
  ASSERT_TRUE(results[0].has_value()) << results[0].error().Message();
  EXPECT_EQ(std::get<PackageURLs>(*results[0]).PURL, "pkg:npm/%40babel/core@7.0.0");
}

// Cancels a context when the `after`-th request arrives, before it or any later one goes on, so
// that the requests let through after the cancel are exactly those already under way.
class CancelOnArrival final : public Transport {
 public:
  CancelOnArrival(std::shared_ptr<Transport> inner, Context::CancelFunc cancel, int after)
      : inner_(std::move(inner)), cancel_(std::move(cancel)), after_(after) {}

  Result<HTTPResponse> RoundTrip(const Context& ctx, const HTTPRequest& request) const override {
    {
      std::lock_guard lock(mu_);
      if (++arrived_ == after_) cancel_();
    }
    return inner_->RoundTrip(ctx, request);
  }

 private:
  std::shared_ptr<Transport> inner_;
  Context::CancelFunc cancel_;
  const int after_;
  mutable std::mutex mu_;
  mutable int arrived_ = 0;
};

TEST(BatchConcurrency, CancellingMidBatchAnswersTheRestWithTheReason) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  auto fake = std::make_shared<FakeTransport>();
  fake->SetDefault(FakeResponse::Ok(R"({"_id": "p"})"));
  BatchOptions options;
  options.Concurrency = 4;
  options.Client = FakeClient(fake);
  options.Client.HTTPClient = std::make_shared<CancelOnArrival>(fake, cancel, 20);
  std::vector<BatchRequest> requests;
  for (int i = 0; i < 300; ++i) {
    requests.push_back({Operation::Package, "npm", "p" + std::to_string(i), "", kNpm});
  }
  std::vector<int> calls(requests.size(), 0);
  std::size_t ok = 0, canceled = 0;
  RunBatch(ctx, requests, options, [&](std::size_t i, Result<BatchValue> r) {
    ++calls[i];
    if (r.has_value()) {
      ++ok;
    } else if (r.error().Is(ErrCanceled)) {
      ++canceled;
    }
  });
  for (std::size_t i = 0; i < calls.size(); ++i) ASSERT_EQ(calls[i], 1) << "request " << i;
  EXPECT_EQ(ok + canceled, requests.size());
  EXPECT_LT(ok, 20u);  // the twentieth was cancelled on its way
  // No request starts once the context is done: past the twentieth, only those the other three
  // workers had under way reach the transport.
  const std::size_t sent = fake->Requests().size();
  EXPECT_GE(sent, 20u);
  EXPECT_LE(sent, 20u + options.Concurrency - 1);
  EXPECT_GE(canceled, requests.size() - 19);
}

TEST(Batch, ADoneContextAnswersEveryRequestWithoutSendingAny) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  auto fake = std::make_shared<FakeTransport>();
  BatchOptions options;
  options.Client = FakeClient(fake);
  std::vector<BatchRequest> requests(50, BatchRequest{Operation::Package, "npm", "p", "", kNpm});
  requests.push_back({Operation::URLs, "npm", "p", "", kNpm});
  auto results = RunBatch(ctx, requests, options);
  for (const auto& r : results) {
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().Is(ErrCanceled));
  }
  EXPECT_TRUE(fake->Requests().empty());
}

TEST(BatchConcurrency, ARequestThatAnswersAfterTheCancelIsAnsweredOnce) {
  auto log = std::make_shared<ProbeRegistryLog>();
  RegisterProbe("batch-probe-late", "http://late.test", log);
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::vector<BatchRequest> requests = {{Operation::Package, "batch-probe-late", "late", "", ""}};
  for (int i = 0; i < 30; ++i) {
    requests.push_back({Operation::Package, "batch-probe-late", "n" + std::to_string(i), "", ""});
  }
  BatchOptions options;
  options.Concurrency = 2;
  options.Client = FakeClient(std::make_shared<FakeTransport>());
  std::vector<int> calls(requests.size(), 0);
  std::vector<std::optional<Result<BatchValue>>> answers(requests.size());
  RunBatch(ctx, requests, options, [&](std::size_t i, Result<BatchValue> r) {
    ++calls[i];
    answers[i] = std::move(r);
    if (i == 5) cancel();  // while "late" waits in the other worker
  });
  for (std::size_t i = 0; i < calls.size(); ++i) ASSERT_EQ(calls[i], 1) << "request " << i;
  ASSERT_TRUE(answers[0]->has_value());
  EXPECT_EQ(std::get<Package>(**answers[0]).Name, "late");
  for (std::size_t i = 6; i < answers.size(); ++i) {
    ASSERT_FALSE(answers[i]->has_value()) << "request " << i;
    EXPECT_TRUE(answers[i]->error().Is(ErrCanceled));
  }
}

TEST(BatchConcurrency, AnExceptionEndsTheBatchAndReachesTheCaller) {
  auto log = std::make_shared<ProbeRegistryLog>();
  RegisterProbe("batch-probe-throw", "http://throw.test", log);
  std::vector<BatchRequest> requests;
  for (int i = 0; i < 100; ++i) {
    requests.push_back({Operation::Package, "batch-probe-throw",
                        i == 50 ? "throw" : "n" + std::to_string(i), "", ""});
  }
  BatchOptions options;
  options.Concurrency = 4;
  options.Client = FakeClient(std::make_shared<FakeTransport>());
  // A fetch that runs out of memory.
  EXPECT_THROW(RunBatch(Context::Background(), requests, options), std::bad_alloc);

  // A callback that throws: no answer is delivered after it.
  std::mutex mu;
  bool thrown = false;
  int after = 0;
  requests[50].Name = "n50";
  EXPECT_THROW(RunBatch(Context::Background(), requests, options,
                        [&](std::size_t i, Result<BatchValue>) {
                          std::lock_guard lock(mu);
                          if (thrown) ++after;
                          if (i == 10) {
                            thrown = true;
                            throw std::runtime_error("callback failed");
                          }
                        }),
               std::runtime_error);
  EXPECT_TRUE(thrown);
  EXPECT_EQ(after, 0);
}

}  // namespace
}  // namespace tessary
