// The caching transport over the in-memory transport and over a local server, with a real SQLite
// store in a scratch directory: what is served without a request, what is revalidated and how,
// what is never stored, and that a failing store never fails a fetch.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_transport.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_server.hpp"
#include "tessary/cache.hpp"
#include "tessary/tessary.hpp"

namespace {

using tessary::CacheEntry;
using tessary::CacheOptions;
using tessary::CacheStore;
using tessary::Context;
using tessary::Headers;
using tessary::HTTPRequest;
using tessary::HTTPResponse;
using tessary::Result;
using tessary::testing::FakeResponse;
using tessary::testing::FakeTransport;
using tessary::testing::ScratchDir;
using tessary::testing::TestServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

constexpr char kURL[] = "http://registry.test/pkg";

// `t` as an IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string HTTPDate(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

const std::string* HeaderOf(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (k == name) return &v;
  }
  return nullptr;
}

// A caching transport over a fake transport and an SQLite store in a scratch directory, with the
// warnings it gives collected.
class Rig {
 public:
  explicit Rig(CacheOptions options = {}, tessary::SQLiteStoreOptions store_options = {})
      : fake_(std::make_shared<FakeTransport>()) {
    store_options.Path = dir_.File("cache.db");
    store_ = *tessary::OpenSQLiteStore(store_options);
    Build(options);
  }
  Rig(std::shared_ptr<CacheStore> store, CacheOptions options)
      : fake_(std::make_shared<FakeTransport>()), store_(std::move(store)) {
    Build(options);
  }

  FakeTransport& Fake() { return *fake_; }
  tessary::Transport& Cached() { return *cached_; }
  const std::string& Dir() const { return dir_.Path(); }

  Result<HTTPResponse> Get(const std::string& url, Headers extra = {},
                           const Context& ctx = Context::Background(), std::uint64_t max_body = 0) {
    HTTPRequest request;
    request.URL = url;
    request.Headers = {{"User-Agent", "tessary/1.0"}, {"Accept", "application/json"}};
    request.Headers.insert(request.Headers.end(), extra.begin(), extra.end());
    request.MaxBodyBytes = max_body;
    return cached_->RoundTrip(ctx, request);
  }
  // The body of a GET, or the error's message.
  std::string Body(const std::string& url, Headers extra = {}) {
    auto r = Get(url, std::move(extra));
    return r ? r->Body : "error: " + r.error().Message();
  }
  std::vector<std::string> Warnings() {
    std::lock_guard lock(mu_);
    return warnings_;
  }

 private:
  void Build(CacheOptions options) {
    options.Warn = [this](std::string_view m) {
      std::lock_guard lock(mu_);
      warnings_.emplace_back(m);
    };
    cached_ = tessary::NewCachingTransport(fake_, store_, options);
  }

  ScratchDir dir_;
  std::shared_ptr<FakeTransport> fake_;
  std::shared_ptr<CacheStore> store_;
  std::shared_ptr<tessary::Transport> cached_;
  std::mutex mu_;
  std::vector<std::string> warnings_;
};

CacheOptions WithDefaultMaxAge(int seconds) {
  CacheOptions o;
  o.DefaultMaxAge = std::chrono::seconds(seconds);
  return o;
}

enum class Second { kNone, kConditional, kFull };

struct FreshnessCase {
  const char* name;
  Headers response;
  int default_max_age;
  Second second;
  // The validator the conditional request carries.
  const char* condition = "If-None-Match";
  const char* condition_value = "\"a\"";
};

class Freshness : public ::testing::TestWithParam<FreshnessCase> {};

TEST_P(Freshness, SecondFetchAsksWhatTheRulesSay) {
  const FreshnessCase& c = GetParam();
  Rig rig(WithDefaultMaxAge(c.default_max_age));
  rig.Fake().Add(kURL, FakeResponse::Ok("v1", c.response));
  ASSERT_EQ(rig.Body(kURL), "v1");
  ASSERT_EQ(rig.Body(kURL), "v1");
  const auto requests = rig.Fake().Requests();
  switch (c.second) {
    case Second::kNone:
      EXPECT_THAT(requests, SizeIs(1));
      break;
    case Second::kConditional: {
      ASSERT_THAT(requests, SizeIs(2));
      const std::string* v = HeaderOf(requests[1].Headers, c.condition);
      ASSERT_NE(v, nullptr) << "no " << c.condition;
      EXPECT_EQ(*v, c.condition_value);
      break;
    }
    case Second::kFull:
      ASSERT_THAT(requests, SizeIs(2));
      EXPECT_EQ(HeaderOf(requests[1].Headers, "If-None-Match"), nullptr);
      EXPECT_EQ(HeaderOf(requests[1].Headers, "If-Modified-Since"), nullptr);
      break;
  }
  EXPECT_THAT(rig.Warnings(), IsEmpty());
}

const auto kNow = std::chrono::system_clock::now();
const std::string kModified = "Wed, 21 Oct 2015 07:28:00 GMT";

INSTANTIATE_TEST_SUITE_P(
    CachingTransport, Freshness,
    ::testing::Values(
        FreshnessCase{"max_age_fresh",
                      {{"Cache-Control", "max-age=3600"}, {"ETag", "\"a\""}},
                      0,
                      Second::kNone},
        FreshnessCase{"default_freshness", {{"ETag", "\"a\""}}, 600, Second::kNone},
        FreshnessCase{"default_zero_revalidates", {{"ETag", "\"a\""}}, 0, Second::kConditional},
        FreshnessCase{"max_age_zero_beats_default",
                      {{"Cache-Control", "max-age=0"}, {"ETag", "\"a\""}},
                      600,
                      Second::kConditional},
        FreshnessCase{"no_cache_is_stored_and_revalidated",
                      {{"Cache-Control", "no-cache"}, {"ETag", "\"a\""}},
                      600,
                      Second::kConditional},
        FreshnessCase{"pragma_no_cache",
                      {{"Pragma", "no-cache"}, {"ETag", "\"a\""}},
                      600,
                      Second::kConditional},
        FreshnessCase{"no_store_is_never_stored",
                      {{"Cache-Control", "no-store, max-age=3600"}, {"ETag", "\"a\""}},
                      600,
                      Second::kFull},
        FreshnessCase{
            "expires_ahead_of_date",
            {{"Date", HTTPDate(kNow)}, {"Expires", HTTPDate(kNow + std::chrono::hours(1))}},
            0,
            Second::kNone},
        FreshnessCase{"expires_passed",
                      {{"Date", HTTPDate(kNow)},
                       {"Expires", HTTPDate(kNow - std::chrono::hours(1))},
                       {"Last-Modified", kModified}},
                      600,
                      Second::kConditional,
                      "If-Modified-Since",
                      kModified.c_str()},
        FreshnessCase{
            "expires_not_a_date", {{"Expires", "0"}, {"ETag", "\"a\""}}, 600, Second::kConditional},
        FreshnessCase{"max_age_beats_expires",
                      {{"Cache-Control", "max-age=0"},
                       {"Expires", HTTPDate(kNow + std::chrono::hours(1))},
                       {"ETag", "\"a\""}},
                      600,
                      Second::kConditional},
        FreshnessCase{"age_header_used_it_up",
                      {{"Cache-Control", "max-age=60"}, {"Age", "120"}, {"ETag", "\"a\""}},
                      600,
                      Second::kConditional},
        FreshnessCase{"old_date_used_it_up",
                      {{"Cache-Control", "max-age=60"},
                       {"Date", HTTPDate(kNow - std::chrono::minutes(2))},
                       {"ETag", "\"a\""}},
                      600,
                      Second::kConditional},
        FreshnessCase{"stale_without_validator_is_fetched_whole",
                      {{"Cache-Control", "max-age=0"}},
                      600,
                      Second::kFull},
        FreshnessCase{"s_maxage_is_for_shared_caches",
                      {{"Cache-Control", "s-maxage=3600, max-age=0"}, {"ETag", "\"a\""}},
                      600,
                      Second::kConditional},
        FreshnessCase{
            "immutable_year", {{"Cache-Control", "max-age=31536000, immutable"}}, 0, Second::kNone},
        FreshnessCase{"max_age_beyond_any_clock",
                      {{"Cache-Control", "max-age=999999999999999999999999"}},
                      0,
                      Second::kNone},
        FreshnessCase{"expires_in_year_9999",
                      {{"Date", HTTPDate(kNow)}, {"Expires", "Fri, 31 Dec 9999 23:59:59 GMT"}},
                      0,
                      Second::kNone},
        FreshnessCase{"invalid_max_age_is_stale",
                      {{"Cache-Control", "max-age=soon"}, {"ETag", "\"a\""}},
                      600,
                      Second::kConditional}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CachingTransport, NotModifiedServesTheStoredBodyAndRefreshesTheEntry) {
  Rig rig;
  rig.Fake()
      .Add(kURL, FakeResponse::Ok("doc-v1", {{"ETag", "\"v1\""},
                                             {"Cache-Control", "max-age=0"},
                                             {"Content-Type", "application/json"},
                                             {"X-Served-By", "a"}}))
      .Add(kURL,
           FakeResponse::Status(
               304, "",
               {{"ETag", "\"v1\""}, {"Cache-Control", "max-age=3600"}, {"X-Served-By", "b"}}));
  ASSERT_EQ(rig.Body(kURL), "doc-v1");
  auto second = rig.Get(kURL);
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_EQ(second->StatusCode, 200);
  EXPECT_EQ(second->Body, "doc-v1");
  EXPECT_THAT(second->Headers,
              ::testing::Contains(std::pair<std::string, std::string>("X-Served-By", "b")));
  EXPECT_THAT(
      second->Headers,
      ::testing::Not(::testing::Contains(std::pair<std::string, std::string>("X-Served-By", "a"))));
  EXPECT_NE(second->Header("Content-Type"), nullptr);
  for (const auto& [name, value] : second->Headers) {
    EXPECT_THAT(name, ::testing::Not(::testing::StartsWith("Tessary-Cache-")));
  }
  // Fresh for an hour now, from the 304's Cache-Control.
  EXPECT_EQ(rig.Body(kURL), "doc-v1");
  EXPECT_EQ(rig.Fake().Count(kURL), 2u);
}

TEST(CachingTransport, NewBodyOnRevalidationReplacesTheEntry) {
  Rig rig;
  rig.Fake()
      .Add(kURL, FakeResponse::Ok("v1", {{"ETag", "\"v1\""}, {"Cache-Control", "max-age=0"}}))
      .Add(kURL, FakeResponse::Ok("v2", {{"ETag", "\"v2\""}, {"Cache-Control", "max-age=0"}}));
  EXPECT_EQ(rig.Body(kURL), "v1");
  EXPECT_EQ(rig.Body(kURL), "v2");
  EXPECT_EQ(rig.Body(kURL), "v2");
  const auto requests = rig.Fake().Requests();
  ASSERT_THAT(requests, SizeIs(3));
  EXPECT_EQ(*HeaderOf(requests[1].Headers, "If-None-Match"), "\"v1\"");
  EXPECT_EQ(*HeaderOf(requests[2].Headers, "If-None-Match"), "\"v2\"");
}

TEST(CachingTransport, VaryNamesTheRequestHeadersThatMustMatch) {
  Rig rig;
  rig.Fake().Add(kURL, FakeResponse::Ok("doc", {{"Vary", "Accept-Language"},
                                                {"Cache-Control", "max-age=3600"}}));
  struct Step {
    std::optional<std::string> language;
    std::size_t requests_after;
  };
  // One variant is kept per key: the last one fetched.
  const Step steps[] = {{"en", 1}, {"en", 1},         {"de", 2},        {"de", 2},
                        {"en", 3}, {std::nullopt, 4}, {std::nullopt, 4}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.language.value_or("(none)"));
    Headers extra;
    if (s.language) extra.emplace_back("Accept-Language", *s.language);
    EXPECT_EQ(rig.Body(kURL, extra), "doc");
    EXPECT_EQ(rig.Fake().Count(kURL), s.requests_after);
  }
}

TEST(CachingTransport, AcceptIsPartOfTheKeyAndVaryStarIsNeverStored) {
  Rig rig;
  rig.Fake().Add(kURL, FakeResponse::Ok("doc", {{"Cache-Control", "max-age=3600"}}));
  const std::string star = std::string(kURL) + "/star";
  rig.Fake().Add(star, FakeResponse::Ok("doc", {{"Vary", "*"}, {"Cache-Control", "max-age=3600"}}));
  for (int round = 0; round < 2; ++round) {
    for (const char* accept : {"application/json", "text/html"}) {
      HTTPRequest request;
      request.URL = kURL;
      request.Headers = {{"Accept", accept}};
      ASSERT_TRUE(rig.Cached().RoundTrip(Context::Background(), request));
    }
    EXPECT_EQ(rig.Body(star), "doc");
  }
  EXPECT_EQ(rig.Fake().Count(kURL), 2u);
  EXPECT_EQ(rig.Fake().Count(star), 2u);
}

struct UncachedCase {
  const char* name;
  FakeResponse response;
};

class NeverCached : public ::testing::TestWithParam<UncachedCase> {};

TEST_P(NeverCached, EveryFetchGoesToTheNetwork) {
  Rig rig(WithDefaultMaxAge(3600));
  rig.Fake().Add(kURL, GetParam().response);
  for (int i = 0; i < 2; ++i) (void)rig.Get(kURL);
  EXPECT_EQ(rig.Fake().Count(kURL), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    CachingTransport, NeverCached,
    ::testing::Values(
        UncachedCase{"server_error",
                     FakeResponse::Status(500, "oops", {{"Cache-Control", "max-age=3600"}})},
        UncachedCase{"unavailable", FakeResponse::Status(503)},
        UncachedCase{"rate_limited", FakeResponse::Status(429, "", {{"Retry-After", "1"}})},
        UncachedCase{"partial_content", FakeResponse::Status(206, "part")},
        UncachedCase{"no_content", FakeResponse::Status(204)},
        UncachedCase{"not_found_without_negative_cache", FakeResponse::Status(404)},
        UncachedCase{
            "transport_failure",
            FakeResponse::Fail(tessary::MakeError(tessary::TransportError(7, "refused", kURL)))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CachingTransport, FailedRevalidationIsTheCallersAnswerAndKeepsTheEntry) {
  const FakeResponse failures[] = {
      FakeResponse::Status(502, "bad gateway"),
      FakeResponse::Fail(tessary::MakeError(tessary::TransportError(7, "refused", kURL)))};
  for (const FakeResponse& failure : failures) {
    Rig rig;
    rig.Fake()
        .Add(kURL, FakeResponse::Ok("v1", {{"ETag", "\"v1\""}, {"Cache-Control", "max-age=0"}}))
        .Add(kURL, failure)
        .Add(kURL, FakeResponse::Status(304, "", {{"ETag", "\"v1\""}}));
    ASSERT_EQ(rig.Body(kURL), "v1");
    auto failed = rig.Get(kURL);
    if (failure.Failure) {
      EXPECT_FALSE(failed);
    } else {
      ASSERT_TRUE(failed);
      EXPECT_EQ(failed->StatusCode, 502);
      EXPECT_EQ(failed->Body, "bad gateway");
    }
    // The entry outlived the failure: the server is asked about it again.
    EXPECT_EQ(rig.Body(kURL), "v1");
    const auto requests = rig.Fake().Requests();
    ASSERT_THAT(requests, SizeIs(3));
    EXPECT_NE(HeaderOf(requests[2].Headers, "If-None-Match"), nullptr);
  }
}

TEST(CachingTransport, NotFoundIsCachedOnlyWhenAsked) {
  for (int max_age : {0, 60}) {
    SCOPED_TRACE(max_age);
    CacheOptions options;
    options.NotFoundMaxAge = std::chrono::seconds(max_age);
    Rig rig(options);
    rig.Fake().Add(kURL, FakeResponse::Status(404, "no such package"));
    for (int i = 0; i < 3; ++i) {
      auto r = rig.Get(kURL);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->StatusCode, 404);
      EXPECT_EQ(r->Body, "no such package");
    }
    EXPECT_EQ(rig.Fake().Count(kURL), max_age == 0 ? 3u : 1u);
  }
}

TEST(CachingTransport, RequestsTheCacheMustLeaveAlonePassThrough) {
  struct Case {
    const char* name;
    const char* url;
    std::string method;
    Headers headers;
  };
  const Case cases[] = {
      {"post", kURL, "POST", {}},
      {"authorization", kURL, "GET", {{"Authorization", "Bearer secret-token"}}},
      {"cookie", kURL, "GET", {{"Cookie", "session=secret-token"}}},
      {"user_info", "http://user:secret-token@registry.test/pkg", "GET", {}},
      {"own_condition", kURL, "GET", {{"If-None-Match", "\"x\""}}},
      {"range", kURL, "GET", {{"Range", "bytes=0-9"}}},
      {"request_no_store", kURL, "GET", {{"Cache-Control", "no-store"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(WithDefaultMaxAge(3600));
    rig.Fake().SetDefault(FakeResponse::Ok("doc", {{"Cache-Control", "max-age=3600"}}));
    for (int i = 0; i < 2; ++i) {
      HTTPRequest request;
      request.URL = c.url;
      request.Method = c.method;
      if (c.method == "POST") request.Body = "a=b";
      request.Headers = c.headers;
      auto r = rig.Cached().RoundTrip(Context::Background(), request);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->Body, "doc");
    }
    const auto requests = rig.Fake().Requests();
    ASSERT_THAT(requests, SizeIs(2));
    EXPECT_EQ(requests[1].Headers, c.headers) << "forwarded as the caller sent it";
    // No credential was written into the store's file.
    std::ifstream in(rig.Dir() + "/cache.db", std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file.find("secret-token"), std::string::npos);
  }
}

TEST(CachingTransport, RequestNoCacheRevalidatesAFreshEntry) {
  Rig rig;
  rig.Fake().Add(kURL,
                 FakeResponse::Ok("v1", {{"ETag", "\"v1\""}, {"Cache-Control", "max-age=3600"}}));
  ASSERT_EQ(rig.Body(kURL), "v1");
  ASSERT_EQ(rig.Body(kURL, {{"Cache-Control", "no-cache"}}), "v1");
  const auto requests = rig.Fake().Requests();
  ASSERT_THAT(requests, SizeIs(2));
  EXPECT_NE(HeaderOf(requests[1].Headers, "If-None-Match"), nullptr);
}

TEST(CachingTransport, CancelledContextFailsAlsoOnAHit) {
  Rig rig(WithDefaultMaxAge(3600));
  rig.Fake().Add(kURL, FakeResponse::Ok("doc"));
  ASSERT_EQ(rig.Body(kURL), "doc");
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  auto r = rig.Get(kURL, {}, ctx);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(tessary::ErrCanceled));
  EXPECT_EQ(rig.Fake().Count(kURL), 1u);
}

TEST(CachingTransport, BodyLimitsOfTheRequestAndTheStore) {
  const std::string body(100, 'x');
  {
    SCOPED_TRACE("a stored body above the request's limit is not served");
    Rig rig(WithDefaultMaxAge(3600));
    rig.Fake().Add(kURL, FakeResponse::Ok(body));
    ASSERT_TRUE(rig.Get(kURL));
    ASSERT_TRUE(rig.Get(kURL, {}, Context::Background(), 10));
    EXPECT_EQ(rig.Fake().Count(kURL), 2u);
    ASSERT_TRUE(rig.Get(kURL, {}, Context::Background(), 100));
    EXPECT_EQ(rig.Fake().Count(kURL), 2u);
  }
  {
    SCOPED_TRACE("a body above the store's bound is not stored");
    tessary::SQLiteStoreOptions small;
    small.MaxBytes = 50;
    Rig rig(WithDefaultMaxAge(3600), small);
    rig.Fake().Add(kURL, FakeResponse::Ok(body));
    EXPECT_EQ(rig.Body(kURL), body);
    EXPECT_EQ(rig.Body(kURL), body);
    EXPECT_EQ(rig.Fake().Count(kURL), 2u);
    EXPECT_THAT(rig.Warnings(), IsEmpty());
  }
}

// A store that keeps one entry for every key, as a store whose hash collides for every key would.
class OneSlotStore final : public CacheStore {
 public:
  Result<std::optional<CacheEntry>> Get(std::string_view) override {
    std::lock_guard lock(mu_);
    return slot_;
  }
  Result<void> Put(std::string_view, const CacheEntry& entry, std::chrono::seconds) override {
    std::lock_guard lock(mu_);
    slot_ = entry;
    return {};
  }
  Result<void> Remove(std::string_view) override { return {}; }
  std::string Describe() const override { return "one slot"; }

 private:
  std::mutex mu_;
  std::optional<CacheEntry> slot_;
};

TEST(CachingTransport, AnEntryOfAnotherKeyIsNeverServed) {
  Rig rig(std::make_shared<OneSlotStore>(), WithDefaultMaxAge(3600));
  const std::string a = std::string(kURL) + "/a", b = std::string(kURL) + "/b";
  rig.Fake().Add(a, FakeResponse::Ok("body of a")).Add(b, FakeResponse::Ok("body of b"));
  EXPECT_EQ(rig.Body(a), "body of a");
  EXPECT_EQ(rig.Body(b), "body of b");
  EXPECT_EQ(rig.Body(a), "body of a");
  HTTPRequest html;
  html.URL = a;
  html.Headers = {{"Accept", "text/html"}};
  auto r = rig.Cached().RoundTrip(Context::Background(), html);
  ASSERT_TRUE(r);
  EXPECT_EQ(rig.Fake().Count(a), 3u);
}

// A store that fails every call with the same reason.
class BrokenStore final : public CacheStore {
 public:
  Result<std::optional<CacheEntry>> Get(std::string_view) override { return Fail(); }
  Result<void> Put(std::string_view, const CacheEntry&, std::chrono::seconds) override {
    return Fail();
  }
  Result<void> Remove(std::string_view) override { return Fail(); }
  std::string Describe() const override { return "broken store"; }

 private:
  static std::unexpected<tessary::Error> Fail() {
    return std::unexpected(tessary::MakePlainError("disk on fire"));
  }
};

TEST(CachingTransport, FailingStoreIsAMissAndOneWarning) {
  Rig rig(std::make_shared<BrokenStore>(), WithDefaultMaxAge(3600));
  rig.Fake().Add(kURL, FakeResponse::Ok("doc", {{"ETag", "\"a\""}}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.Body(kURL), "doc");
  EXPECT_EQ(rig.Fake().Count(kURL), 3u);
  EXPECT_THAT(rig.Warnings(), ElementsAre("cache unavailable: broken store: disk on fire"));
}

// Two validators a server may answer 304 to, over loopback and the curl transport.
TEST(CachingTransport, LocalServerSeesOneFullAndThenConditionalRequests) {
  struct Case {
    const char* validator;
    const char* value;
    const char* condition;
  };
  const Case cases[] = {{"ETag", "\"rev-7\"", "If-None-Match"},
                        {"Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT", "If-Modified-Since"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.validator);
    TestServer server;
    std::atomic<int> full{0}, conditional{0};
    server.Handle("/doc", [&](const httplib::Request& req, httplib::Response& res) {
      res.set_header(c.validator, c.value);
      res.set_header("Cache-Control", "max-age=0");
      if (req.get_header_value(c.condition) == c.value) {
        ++conditional;
        res.status = 304;
        return;
      }
      ++full;
      res.set_content(R"({"name":"doc"})", "application/json");
    });
    ScratchDir dir;
    auto store = tessary::OpenSQLiteStore({.Path = dir.File("cache.db")});
    ASSERT_TRUE(store);
    tessary::Client client = tessary::DefaultClient();
    client.HTTPClient = tessary::NewCachingTransport(tessary::NewCurlTransport(), *store);
    for (int i = 0; i < 3; ++i) {
      auto body = client.GetBody(Context::Background(), server.URL("/doc"));
      ASSERT_TRUE(body) << body.error().Message();
      EXPECT_EQ(*body, R"({"name":"doc"})");
    }
    EXPECT_EQ(full.load(), 1);
    EXPECT_EQ(conditional.load(), 2);
  }
}

TEST(CachingTransport, LocalServerIsNotAskedWhileFresh) {
  TestServer server;
  server.Serve("/doc", 200, R"({"name":"doc"})");
  ScratchDir dir;
  auto store = tessary::OpenSQLiteStore({.Path = dir.File("cache.db")});
  ASSERT_TRUE(store);
  tessary::Client client = tessary::DefaultClient();
  client.HTTPClient = tessary::NewCachingTransport(tessary::NewCurlTransport(), *store);
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(client.GetBody(Context::Background(), server.URL("/doc")));
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST(CachingTransportConcurrency, ManyThreadsShareOneCache) {
  Rig rig(WithDefaultMaxAge(3600));
  constexpr int kURLs = 10;
  for (int u = 0; u < kURLs; ++u) {
    rig.Fake().Add(std::string(kURL) + std::to_string(u),
                   FakeResponse::Ok("body " + std::to_string(u) + std::string(1000, 'x')));
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const int u = (i + t) % kURLs;
        auto r = rig.Get(std::string(kURL) + std::to_string(u));
        if (!r || r->Body != "body " + std::to_string(u) + std::string(1000, 'x')) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // Every URL was fetched, and most fetches were hits.
  const auto total = rig.Fake().Requests().size();
  EXPECT_GE(total, static_cast<std::size_t>(kURLs));
  EXPECT_LT(total, 400u / 2);
  EXPECT_THAT(rig.Warnings(), IsEmpty());
}

}  // namespace
