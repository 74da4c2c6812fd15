// The fetch client over the real curl transport against a local server, and its retry
// classification over the in-memory transport.
#include "tessary/client.hpp"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_transport.hpp"
#include "support/matchers.hpp"
#include "support/test_server.hpp"
#include "tessary/json_value.hpp"

namespace tessary {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakeClient;
using testing::FakeResponse;
using testing::FakeTransport;
using ::testing::HasSubstr;
using testing::IsHTTPError;
using testing::TestServer;

// Builds a client on a curl transport of its own, so connections and pooled handles are not shared
// between tests and ConnectionCount() reflects this client alone. The client makes at most
// max_retries + 1 attempts, and base_delay is the wait before the first retry. RateLimiter is left
// as Client sets it.
Client CurlClient(int max_retries, std::chrono::nanoseconds base_delay) {
  Client client;
  client.HTTPClient = NewCurlTransport();
  client.UserAgent = "tessary-test/2.0";
  client.MaxRetries = max_retries;
  client.BaseDelay = base_delay;
  return client;
}

// Serves `path` with each status of `statuses` in turn (the last repeating) and the body
// "answer N" for the N-th request.
void ServeSequence(TestServer& server, const std::string& path, std::vector<int> statuses,
                   httplib::Headers headers = {}) {
  // The handler outlives this function and captures by value, so the counter sits behind a
  // shared_ptr: every copy of the handler then advances the same count. It is atomic because the
  // server may run handlers on more than one thread.
  auto count = std::make_shared<std::atomic<int>>(0);
  server.Handle(path, [=](const httplib::Request&, httplib::Response& res) {
    const int n = ++*count;
    // With {503, 503, 200}, request 3 reads index 2, and request 4 is clamped from 3 to 2 and gets
    // 200 again. The list must not be empty, or size() - 1 would wrap around and the index would
    // run past the end.
    res.status = statuses[std::min<std::size_t>(n - 1, statuses.size() - 1)];
    for (const auto& [name, value] : headers) res.set_header(name, value);
    res.set_content("answer " + std::to_string(n), "text/plain");
  });
}

// GoogleTest constructs the fixture anew for each test, so request and connection counts start
// from zero and paths registered in one test do not exist in another.
class ClientTest : public ::testing::Test {
 protected:
  TestServer server_;
};

TEST_F(ClientTest, NoRetriesMeansOneAttemptAndNoWait) {
  // A base delay of an hour would hang the test if the client waited after the only attempt.
  const Client client = CurlClient(0, 1h);
  for (int status : {500, 503, 429, 404}) {
    const std::string path = "/status/" + std::to_string(status);
    ServeSequence(server_, path, {status});
    // The server is shared by all rounds of the loop, so each round measures the growth of the
    // count rather than the total.
    const std::size_t before = server_.RequestCount();
    auto body = client.GetBody(Context::Background(), server_.URL(path));
    EXPECT_THAT(body, IsHTTPError(status));
    EXPECT_EQ(server_.RequestCount() - before, 1u) << status;
  }
}

// Five retries are allowed but two are enough, which shows that the client stops at the first
// success instead of using up its budget.
TEST_F(ClientTest, RetriesServerErrorsWithDoublingBackoff) {
  ServeSequence(server_, "/flaky", {503, 503, 200});
  const Client client = CurlClient(5, 20ms);
  const auto start = std::chrono::steady_clock::now();
  auto body = client.GetBody(Context::Background(), server_.URL("/flaky"));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(body.has_value()) << body.error().Message();
  EXPECT_EQ(*body, "answer 3");
  EXPECT_EQ(server_.RequestCount(), 3u);
  EXPECT_GE(elapsed, 60ms);  // 20 ms, then 40 ms
  // The lower bound is exact because the waits cannot be shorter than asked; this upper one is
  // loose so that a slow machine does not fail the test.
  EXPECT_LT(elapsed, 10s);
}

TEST_F(ClientTest, PersistentServerErrorReturnsTheLastResponse) {
  // A single status repeats for every request, so the retries run out: one attempt plus five
  // retries makes six. With a 1 ms base the doubling waits add up to only 1 + 2 + 4 + 8 + 16 = 31
  // ms.
  ServeSequence(server_, "/down", {500});
  const Client client = CurlClient(5, 1ms);
  const std::string url = server_.URL("/down");
  auto body = client.GetBody(Context::Background(), url);
  ASSERT_THAT(body, IsHTTPError(500));
  const auto* http = body.error().As<HTTPError>();
  // The numbered body tells the attempts apart: the error must carry the sixth answer, not the
  // first.
  EXPECT_EQ(http->Body, "answer 6");
  EXPECT_EQ(http->URL, url);
  EXPECT_EQ(server_.RequestCount(), 6u);
}

// Five retries are available here, unlike in the test with none, so a single request per status
// proves that the status itself ended the call.
TEST_F(ClientTest, ClientErrorsEndAfterOneAttempt) {
  const Client client = CurlClient(5, 1ms);
  for (int status : {404, 403, 400, 410}) {
    const std::string path = "/refused/" + std::to_string(status);
    ServeSequence(server_, path, {status});
    const std::size_t before = server_.RequestCount();
    const std::string url = server_.URL(path);
    auto body = client.GetBody(Context::Background(), url);
    ASSERT_THAT(body, IsHTTPError(status));
    EXPECT_EQ(body.error().As<HTTPError>()->URL, url);
    EXPECT_EQ(body.error().As<HTTPError>()->Body, "answer 1");
    EXPECT_EQ(server_.RequestCount() - before, 1u) << status;
  }
}

// A 429 becomes a RateLimitError only if Retry-After parses as a whole signed 64-bit integer,
// otherwise it stays an HTTPError. A sign is accepted and negative values are passed on unchanged.
// INT64_MAX still fits, while one more overflows and falls back, as do the date form, a fraction
// and trailing characters.
TEST_F(ClientTest, TooManyRequestsWithRetryAfter) {
  struct Case {
    std::optional<std::string> retry_after;
    std::optional<std::int64_t> rate_limit;  // else HTTPError 429
  };
  const std::vector<Case> cases = {
      {"120", 120},
      {"+7", 7},
      {"-3", -3},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
      {"1.5", std::nullopt},
      {"12 0", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  // The header value is handed to the caller and does not set the wait between attempts, which
  // stays on the 1 ms base. Waiting as the header says would hold the first case up for minutes.
  const Client client = CurlClient(2, 1ms);
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.retry_after.value_or("(absent)"));
    // A path per case gives each one its own handler and counter, so an earlier case's headers
    // cannot leak into a later one.
    const std::string path = "/limited/" + std::to_string(i++);
    httplib::Headers headers;
    if (c.retry_after) headers.emplace("Retry-After", *c.retry_after);
    ServeSequence(server_, path, {429}, headers);
    const std::size_t before = server_.RequestCount();
    auto body = client.GetBody(Context::Background(), server_.URL(path));
    ASSERT_FALSE(body.has_value());
    // One attempt plus the two retries of this client.
    EXPECT_EQ(server_.RequestCount() - before, 3u);  // retried like a server error
    if (c.rate_limit) {
      const auto* limited = body.error().As<RateLimitError>();
      ASSERT_NE(limited, nullptr) << body.error().Message();
      EXPECT_EQ(limited->RetryAfter, *c.rate_limit);
    } else {
      EXPECT_THAT(body, IsHTTPError(429));
    }
  }
}

TEST_F(ClientTest, DoneContextDuringBackoffEndsTheCallAtOnce) {
  ServeSequence(server_, "/busy", {503});
  // After the first 503 the client would sleep for an hour, so the test can only finish if the
  // wait itself watches the context.
  const Client client = CurlClient(3, 1h);
  {
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    std::thread canceller([&, cancel = cancel] {
      // Cancelling only once the server has seen the request makes sure that an attempt was really
      // made before the context ended.
      server_.WaitForRequests(1);
      cancel();
    });
    auto body = client.GetBody(ctx, server_.URL("/busy"));
    // Join before the assertions: a failing ASSERT returns from the test, and destroying a thread
    // that is still joinable terminates the process.
    canceller.join();
    ASSERT_FALSE(body.has_value());
    EXPECT_TRUE(body.error().Is(ErrCanceled)) << body.error().Message();
  }
  {
    // Here nobody cancels: the 503 arrives quickly and the deadline then falls inside the
    // hour-long wait. The error must tell this apart from a cancellation.
    auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 100ms);
    auto body = client.GetBody(ctx, server_.URL("/busy"));
    ASSERT_FALSE(body.has_value());
    EXPECT_TRUE(body.error().Is(ErrDeadlineExceeded)) << body.error().Message();
  }
  // One request from each block, so neither call started another attempt after its context was
  // done.
  EXPECT_EQ(server_.RequestCount(), 2u);
}

// A limiter that gives the same answer on every call: the stored error if there is one, otherwise
// permission at once. It counts the calls, so a test can compare them with the number of attempts.
class ScriptedLimiter final : public RateLimiter {
 public:
  explicit ScriptedLimiter(std::optional<Error> refusal) : refusal_(std::move(refusal)) {}
  Result<void> Wait(const Context&) override {
    // Counted before the decision, so refused calls are included.
    ++calls;
    // Returns a copy and keeps the original, so the refusal can be repeated.
    if (refusal_) return std::unexpected(*refusal_);
    return {};
  }
  // Atomic, so that a limiter shared by clients on several threads would still count correctly.
  std::atomic<int> calls{0};

 private:
  std::optional<Error> refusal_;
};

TEST_F(ClientTest, RateLimiterIsConsultedBeforeEveryAttempt) {
  ServeSequence(server_, "/flaky", {503, 503, 200});
  Client client = CurlClient(5, 1ms);

  // Kept in a variable so that the returned error can be matched against this very refusal and not
  // just against its text.
  const Error refusal = MakePlainError("over quota");
  client.RateLimiter = std::make_shared<ScriptedLimiter>(refusal);
  auto refused = client.GetBody(Context::Background(), server_.URL("/flaky"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().Is(refusal));
  // A refusal ends the call before anything is sent, and it is not retried despite the five
  // retries allowed. It also leaves the script of /flaky untouched, which the second half relies
  // on.
  EXPECT_EQ(server_.RequestCount(), 0u);

  auto allowing = std::make_shared<ScriptedLimiter>(std::nullopt);
  client.RateLimiter = allowing;
  auto body = client.GetBody(Context::Background(), server_.URL("/flaky"));
  ASSERT_TRUE(body.has_value()) << body.error().Message();
  // The limiter is asked once per attempt, not once per call: 503, 503 and 200 make three.
  EXPECT_EQ(allowing->calls.load(), 3);
  EXPECT_EQ(server_.RequestCount(), 3u);
}

TEST_F(ClientTest, EveryRequestCarriesUserAgentAndAcceptJSON) {
  server_.Serve("/doc.json", 200, R"({"a":1})");
  server_.Serve("/file.txt", 200, "plain text\n", "text/plain");
  server_.Serve("/page.html", 200, "<html></html>", "text/html");
  const Client client = CurlClient(0, 0ns);
  const Context ctx;
  ASSERT_TRUE(client.GetJSON<JsonValue>(ctx, server_.URL("/doc.json")).has_value());
  auto text = client.GetText(ctx, server_.URL("/file.txt"));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "plain text\n");
  ASSERT_TRUE(client.GetBody(ctx, server_.URL("/page.html")).has_value());
  // No handler exists for this path, so the server answers 404. The request is still recorded and
  // its headers are checked with the rest.
  ASSERT_THAT(client.GetBody(ctx, server_.URL("/missing")), IsHTTPError(404));

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& request : requests) {
    SCOPED_TRACE(request.Path);
    // ElementsAre with one value also rejects duplicates. That matters for Accept, where libcurl
    // sends its own default unless it is replaced.
    EXPECT_THAT(request.HeaderValues("User-Agent"), ElementsAre("tessary-test/2.0"));
    EXPECT_THAT(request.HeaderValues("Accept"), ElementsAre("application/json"));
  }
}

TEST_F(ClientTest, EmptyBodyIsEmptyTextButNotJSON) {
  server_.Serve("/empty", 200, "", "text/plain");
  const Client client = CurlClient(0, 0ns);
  auto text = client.GetText(Context::Background(), server_.URL("/empty"));
  ASSERT_TRUE(text.has_value()) << text.error().Message();
  EXPECT_EQ(*text, "");
  auto json = client.GetJSON<JsonValue>(Context::Background(), server_.URL("/empty"));
  ASSERT_FALSE(json.has_value());
  // The status was 200, so the failure is reported as a decoding error and not as an HTTPError: an
  // empty document holds no JSON value, though it is perfectly good text.
  EXPECT_NE(json.error().As<DecodeError>(), nullptr) << json.error().Message();
  EXPECT_EQ(server_.RequestCount(), 2u);  // a decode failure is not retried
}

TEST_F(ClientTest, FollowsRedirectsUpToTen) {
  // /hop/N redirects to /hop/N-1; /hop/0 answers.
  for (int n = 1; n <= 11; ++n) {
    const std::string next = "/hop/" + std::to_string(n - 1);
    server_.Handle(
        "/hop/" + std::to_string(n),
        [next](const httplib::Request&, httplib::Response& res) { res.set_redirect(next); });
  }
  server_.Serve("/hop/0", 200, "arrived", "text/plain");
  server_.Handle("/moved", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/gone", 301);
  });
  const Client client = CurlClient(0, 0ns);

  // Starting at /hop/10 takes exactly ten redirects to reach /hop/0, the most that is allowed;
  // /hop/11 needs one more and fails.
  auto ten = client.GetText(Context::Background(), server_.URL("/hop/10"));
  ASSERT_TRUE(ten.has_value()) << ten.error().Message();
  EXPECT_EQ(*ten, "arrived");

  auto eleven = client.GetText(Context::Background(), server_.URL("/hop/11"));
  ASSERT_FALSE(eleven.has_value());
  const auto* transport = eleven.error().As<TransportError>();
  ASSERT_NE(transport, nullptr) << eleven.error().Message();
  // The transport error keeps libcurl's own code, so callers can tell a redirect loop from a
  // connection failure.
  EXPECT_EQ(transport->Code, CURLE_TOO_MANY_REDIRECTS);

  // The error names the URL that was asked for, not where the redirect led.
  const std::string url = server_.URL("/moved");
  auto gone = client.GetText(Context::Background(), url);
  // Nothing is registered at /gone, so the redirect ends in a 404.
  ASSERT_THAT(gone, IsHTTPError(404));
  EXPECT_EQ(gone.error().As<HTTPError>()->URL, url);
}

TEST_F(ClientTest, DecodesCompressedBodies) {
  static constexpr char kGzip[] =
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\xca\x4b\xcc\x4d\x55\xb2\x52\x4a\xaf\xca"
      "\x2c\xd0\x4d\xca\x4f\xa9\x54\xaa\x05\x00\x2f\x75\x26\x5c\x14\x00\x00\x00";
  server_.Handle("/gzip", [](const httplib::Request&, httplib::Response& res) {
    // The length is passed explicitly because the data contains zero bytes, at which a plain C
    // string would end; the - 1 drops the literal's terminating zero. The binary content type
    // keeps the server from compressing the body a second time.
    res.set_content(std::string(kGzip, sizeof(kGzip) - 1), "application/octet-stream");
    res.set_header("Content-Encoding", "gzip");
  });
  // The server compresses text bodies itself (brotli or gzip) when the client offers them.
  const std::string long_text(20000, 'x');
  server_.Serve("/text", 200, long_text, "text/plain");
  const Client client = CurlClient(0, 0ns);

  auto body = client.GetBody(Context::Background(), server_.URL("/gzip"));
  ASSERT_TRUE(body.has_value()) << body.error().Message();
  EXPECT_EQ(*body, R"({"name":"gzip-body"})");
  auto text = client.GetBody(Context::Background(), server_.URL("/text"));
  ASSERT_TRUE(text.has_value()) << text.error().Message();
  EXPECT_EQ(*text, long_text);

  for (const auto& request : server_.Requests()) {
    ASSERT_EQ(request.HeaderValues("Accept-Encoding").size(), 1u);
    // Only gzip is required, since the other encodings offered depend on how libcurl was built.
    EXPECT_THAT(request.HeaderValues("Accept-Encoding")[0], HasSubstr("gzip"));
  }
}

TEST_F(ClientTest, ContextEndsAStalledTransfer) {
  server_.Handle("/stall", [this](const httplib::Request&, httplib::Response& res) {
    // Holds the response back, so the client is stuck inside a transfer. This is the counterpart
    // of the backoff test, where the context ends during a wait between attempts.
    server_.StallUntilStopped();
    res.set_content("too late", "text/plain");
  });
  const Client client = CurlClient(0, 0ns);
  {
    auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 200ms);
    const auto start = std::chrono::steady_clock::now();
    auto body = client.GetBody(ctx, server_.URL("/stall"));
    ASSERT_FALSE(body.has_value());
    EXPECT_TRUE(body.error().Is(ErrDeadlineExceeded)) << body.error().Message();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // not the 30 s transport timeout
  }
  {
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    std::thread canceller([&, cancel = cancel] {
      // The first block already made one request, so the second has to be awaited. Waiting for one
      // would return at once and could cancel before this request was sent.
      server_.WaitForRequests(2);
      cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    auto body = client.GetBody(ctx, server_.URL("/stall"));
    canceller.join();
    ASSERT_FALSE(body.has_value());
    EXPECT_TRUE(body.error().Is(ErrCanceled)) << body.error().Message();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  }
}

// Reuse needs each response to be read to its end and its handle returned to the pool before the
// next request. The client is created once outside the loop because its transport holds the
// connections.
TEST_F(ClientTest, SequentialRequestsReuseOneConnection) {
  server_.Serve("/item", 200, R"({"id":1})");
  const Client client = CurlClient(0, 0ns);
  for (int i = 0; i < 100; ++i) {
    auto body = client.GetBody(Context::Background(), server_.URL("/item"));
    ASSERT_TRUE(body.has_value()) << i << ": " << body.error().Message();
  }
  EXPECT_EQ(server_.RequestCount(), 100u);
  EXPECT_EQ(server_.ConnectionCount(), 1u);
}

// A POST leaves the pooled handle it ran on; the GET that takes that handle next must be a plain
// GET again, without the form, its length or its type.
TEST_F(ClientTest, PostFormSendsTheFormAndLeavesGetsAlone) {
  server_.Handle("/call", [](const httplib::Request& req, httplib::Response& res) {
    // Answering with the length received lets the test check the body size from the client's side
    // too.
    res.set_content("got " + std::to_string(req.body.size()), "text/plain");
  });
  server_.Serve("/after", 200, "plain", "text/plain");
  const Client client = CurlClient(0, 0ns);
  const Context ctx;
  // Form encoding: blank as "+", every byte outside [A-Za-z0-9-_.~] escaped, fields in order.
  auto posted =
      client.PostForm(ctx, server_.URL("/call"), {{"__x", "ay3:apih a&b=c%\xc3\xa9"}, {"k", ""}},
                      {{"X-Haxe-Remoting", "1"}});
  ASSERT_TRUE(posted.has_value()) << posted.error().Message();
  // Above libcurl's threshold for "Expect: 100-continue", which must not be sent.
  const std::string large(4000, 'z');
  auto posted_large = client.PostForm(ctx, server_.URL("/call"), {{"big", large}});
  ASSERT_TRUE(posted_large.has_value()) << posted_large.error().Message();
  // "big=" is 4 bytes, plus the 4000 of the value.
  EXPECT_EQ(*posted_large, "got 4004");
  auto after = client.GetBody(ctx, server_.URL("/after"));
  ASSERT_TRUE(after.has_value()) << after.error().Message();
  EXPECT_EQ(*after, "plain");

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  const auto& post = requests[0];
  EXPECT_EQ(post.Method, "POST");
  // The blank became "+", while ":", "&", "=" and "%" inside the value are escaped so they cannot
  // be taken for separators or escapes. The two bytes \xc3\xa9 are escaped one by one, and the
  // empty value still leaves "k=".
  EXPECT_EQ(post.Body, "__x=ay3%3Aapih+a%26b%3Dc%25%C3%A9&k=");
  EXPECT_EQ(*posted, "got " + std::to_string(post.Body.size()));
  EXPECT_THAT(post.HeaderValues("Content-Type"), ElementsAre("application/x-www-form-urlencoded"));
  EXPECT_THAT(post.HeaderValues("X-Haxe-Remoting"), ElementsAre("1"));
  EXPECT_THAT(post.HeaderValues("User-Agent"), ElementsAre("tessary-test/2.0"));
  EXPECT_THAT(post.HeaderValues("Accept"), ElementsAre("application/json"));
  EXPECT_EQ(requests[1].Method, "POST");
  EXPECT_EQ(requests[1].Body, "big=" + large);
  // libcurl adds this header to large POST bodies by itself, and waiting for the server's interim
  // answer could delay the request.
  EXPECT_THAT(requests[1].HeaderValues("Expect"), ::testing::IsEmpty());
  const auto& get = requests[2];
  EXPECT_EQ(get.Method, "GET");
  EXPECT_EQ(get.Body, "");
  EXPECT_THAT(get.HeaderValues("Content-Type"), ::testing::IsEmpty());
  EXPECT_THAT(get.HeaderValues("Content-Length"), ::testing::IsEmpty());
  EXPECT_THAT(get.HeaderValues("X-Haxe-Remoting"), ::testing::IsEmpty());
  // A single connection shows that the three requests ran one after another on the same pooled
  // resources. Without that, the checks on the GET would say nothing about state left behind by a
  // POST.
  EXPECT_EQ(server_.ConnectionCount(), 1u);
}

TEST_F(ClientTest, UnsafeBytesAreEscapedOnTheWireOnly) {
  const Client client = CurlClient(0, 0ns);
  // The URL is assembled from raw bytes on purpose. In the literal, \xa9 ends at the "t" only
  // because that is not a hex digit; a letter from a to f there would be read as part of the
  // escape.
  const std::string url = server_.BaseURL() + "/pkg/a b/\xc3\xa9t\xc3\xa9?q=x y";
  auto body = client.GetBody(Context::Background(), url);
  ASSERT_THAT(body, IsHTTPError(404));
  EXPECT_EQ(body.error().As<HTTPError>()->URL, url);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // In a URL a blank becomes %20, also in the query, unlike the "+" of form encoding. The
  // separators "/", "?" and "=" stay as they are. The error above keeps the caller's spelling.
  EXPECT_EQ(requests[0].Target, "/pkg/a%20b/%C3%A9t%C3%A9?q=x%20y");
}

// Fetches bodies of four sizes, once with a known length and once chunked, and compares them byte
// for byte. The sizes run from empty, through one byte, to 300000 bytes, which arrive in many
// pieces.
TEST_F(ClientTest, BodiesKeepTheDecoderPadding) {
  const Client client = CurlClient(0, 0ns);
  for (std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{5000}, std::size_t{300000}}) {
    const std::string content(size, 'b');
    server_.Serve("/sized/" + std::to_string(size), 200, content, "application/octet-stream");
    server_.Handle("/chunked/" + std::to_string(size), [content](const httplib::Request&,
                                                                 httplib::Response& res) {
      // The provider is called after the handler has returned, so it holds its own copy of the
      // content.
      res.set_chunked_content_provider(
          "application/octet-stream", [content](size_t, httplib::DataSink& sink) {
            for (std::size_t at = 0; at < content.size(); at += 1000) {
              // The last piece may be shorter: a size of 1 writes min(1000, 1) = 1 byte. A size of
              // 0 skips the loop and sends only the end of the body.
              sink.write(content.data() + at, std::min<std::size_t>(1000, content.size() - at));
            }
            // Marks the end of the chunked body; without it the server would call the provider
            // again and send the content once more.
            sink.done();
            return true;
          });
    });
    for (const std::string prefix : {"/sized/", "/chunked/"}) {
      SCOPED_TRACE(prefix + std::to_string(size));
      auto body = client.GetBody(Context::Background(), server_.URL(prefix + std::to_string(size)));
      ASSERT_TRUE(body.has_value()) << body.error().Message();
      EXPECT_EQ(*body, content);
    }
  }
}

TEST_F(ClientTest, ClientWithoutTransportUsesTheDefaultOne) {
  server_.Serve("/x", 200, "ok", "text/plain");
  Client client;
  client.UserAgent = "bare";
  client.MaxRetries = -3;  // read as no retries
  auto body = client.GetText(Context::Background(), server_.URL("/x"));
  ASSERT_TRUE(body.has_value()) << body.error().Message();
  EXPECT_EQ(*body, "ok");

  ServeSequence(server_, "/fail", {500});
  EXPECT_THAT(client.GetText(Context::Background(), server_.URL("/fail")), IsHTTPError(500));
  // One request for /x and one for /fail. A 500 would be retried if any retries were left, so the
  // negative setting neither adds attempts nor suppresses the first one.
  EXPECT_EQ(server_.RequestCount(), 2u);
}

TEST(DefaultClientTest, HasTheDocumentedSettings) {
  const Client a = DefaultClient();
  const Client b = DefaultClient();
  EXPECT_EQ(a.UserAgent, "tessary/1.0");
  EXPECT_EQ(a.MaxRetries, 5);
  EXPECT_EQ(a.BaseDelay, 50ms);
  EXPECT_EQ(a.RateLimiter, nullptr);
  ASSERT_NE(a.HTTPClient, nullptr);
  EXPECT_NE(a.HTTPClient, b.HTTPClient);  // a new transport on every call
}

// Sixteen threads share one Client; run under TSan in CI.
TEST(ClientConcurrencyTest, SixteenThreadsShareOneClient) {
  TestServer server;
  for (int i = 0; i < 8; ++i) {
    server.Serve("/item/" + std::to_string(i), 200, "item " + std::to_string(i), "text/plain");
  }
  // One retry is allowed, but neither 200 nor 404 uses it, so the total number of requests stays
  // predictable.
  const Client client = CurlClient(1, 1ms);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    // The index is captured by value because the loop goes on changing it while the threads run;
    // everything else is shared by reference and outlives them, since they are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        // Starting at t spreads the threads over different items, so a response delivered to the
        // wrong thread shows up as a wrong body.
        const int item = (t + i) % 10;  // items 8 and 9 do not exist
        auto body =
            client.GetText(Context::Background(), server.URL("/item/" + std::to_string(item)));
        const bool right = item < 8
                               ? body.has_value() && *body == "item " + std::to_string(item)
                               : !body.has_value() && body.error().As<HTTPError>() != nullptr &&
                                     body.error().As<HTTPError>()->StatusCode == 404;
        // Threads only count their failures; the test asserts once, after all of them have been
        // joined.
        if (!right) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // 640 requests in all. Each thread visits each of the ten items four times, so 16 * 2 * 4 = 128
  // of them are 404s, and none is repeated.
  EXPECT_EQ(server.RequestCount(), 16u * 40u);
}

// ---- Retry classification over the in-memory transport ----

TEST(ClientRetryTest, ClassifiesFailures) {
  struct Case {
    FakeResponse answer;
    std::size_t attempts;
  };
  const std::vector<Case> cases = {
      {FakeResponse::Status(400), 1},
      {FakeResponse::Status(401), 1},
      {FakeResponse::Status(403), 1},
      {FakeResponse::Status(404), 1},
      {FakeResponse::Status(418), 1},
      {FakeResponse::Status(499), 1},
      {FakeResponse::Status(429), 4},
      {FakeResponse::Status(429, "", {{"Retry-After", "5"}}), 4},
      {FakeResponse::Status(500), 4},
      {FakeResponse::Status(503), 4},
      {FakeResponse::Status(599), 4},
      {FakeResponse::Fail(MakeError(TransportError(7, "could not connect", "u"))), 4},
      {FakeResponse::Fail(MakePlainError("odd failure")), 4},
  };
  for (const auto& c : cases) {
    auto fake = std::make_shared<FakeTransport>();
    // Added once, the answer serves every attempt for this URL.
    fake->Add("https://r.test/p", c.answer);
    Client client = FakeClient(fake);
    client.MaxRetries = 3;
    auto body = client.GetBody(Context::Background(), "https://r.test/p");
    ASSERT_FALSE(body.has_value());
    EXPECT_EQ(fake->Count("https://r.test/p"), c.attempts)
        << c.answer.StatusCode << " " << body.error().Message();
  }
}

TEST(ClientRetryTest, RecoversAfterTransportFailures) {
  auto fake = std::make_shared<FakeTransport>();
  // Answers added for the same URL are given out in order, so one call meets a transport failure,
  // then a 502, then success. Two retries are just enough to reach the third, and both kinds of
  // failure draw on the same budget.
  fake->Add("https://r.test/p", FakeResponse::Fail(MakeError(TransportError(28, "timeout", "u"))))
      .Add("https://r.test/p", FakeResponse::Status(502, "bad gateway"))
      .Add("https://r.test/p", FakeResponse::Ok("fine"));
  Client client = FakeClient(fake);
  client.MaxRetries = 2;
  auto body = client.GetBody(Context::Background(), "https://r.test/p");
  ASSERT_TRUE(body.has_value()) << body.error().Message();
  EXPECT_EQ(*body, "fine");

  // One retry fewer and the last error is the 502.
  auto again = std::make_shared<FakeTransport>();
  again->Add("https://r.test/p", FakeResponse::Fail(MakeError(TransportError(28, "timeout", "u"))))
      .Add("https://r.test/p", FakeResponse::Status(502, "bad gateway"))
      .Add("https://r.test/p", FakeResponse::Ok("fine"));
  client = FakeClient(again);
  client.MaxRetries = 1;
  auto failed = client.GetBody(Context::Background(), "https://r.test/p");
  ASSERT_THAT(failed, IsHTTPError(502));
  EXPECT_EQ(failed.error().As<HTTPError>()->Body, "bad gateway");
}

// A POST is retried, limited and cancelled as a GET is, and every attempt sends the same form.
TEST(ClientRetryTest, PostFormFollowsTheRulesOfGet) {
  struct Case {
    FakeResponse answer;
    std::size_t attempts;
  };
  const std::vector<Case> cases = {
      {FakeResponse::Ok("fine"), 1},
      {FakeResponse::Status(404), 1},
      {FakeResponse::Status(400), 1},
      {FakeResponse::Status(429), 3},
      {FakeResponse::Status(503), 3},
      {FakeResponse::Fail(MakeError(TransportError(7, "could not connect", "u"))), 3},
  };
  for (const auto& c : cases) {
    auto fake = std::make_shared<FakeTransport>();
    fake->Add("https://r.test/call", c.answer);
    Client client = FakeClient(fake);
    client.MaxRetries = 2;
    // A limiter that allows everything, used here to count: it must be asked exactly as often as
    // the transport is.
    auto limiter = std::make_shared<ScriptedLimiter>(std::nullopt);
    client.RateLimiter = limiter;
    auto body = client.PostForm(Context::Background(), "https://r.test/call", {{"a", "1 2"}},
                                {{"X-Extra", "yes"}});
    EXPECT_EQ(body.has_value(), c.answer.StatusCode == 200) << c.answer.StatusCode;
    const auto requests = fake->Requests();
    ASSERT_EQ(requests.size(), c.attempts) << c.answer.StatusCode;
    EXPECT_EQ(limiter->calls.load(), static_cast<int>(c.attempts));
    // Each attempt is checked, not just the first, because a retry must rebuild or keep the whole
    // request: method, encoded form, size limit and headers.
    for (const HTTPRequest& r : requests) {
      EXPECT_EQ(r.Method, "POST");
      EXPECT_EQ(r.Body, "a=1+2");
      EXPECT_EQ(r.MaxBodyBytes, kDefaultMaxBodyBytes);
      // The full header list is compared, so a missing or additional header fails. The caller's
      // extra header joins the standard ones and does not replace them.
      EXPECT_EQ(r.Headers, (Headers{{"User-Agent", "tessary/1.0"},
                                    {"Accept", "application/json"},
                                    {"Content-Type", "application/x-www-form-urlencoded"},
                                    {"X-Extra", "yes"}}));
    }
  }

  // A GET is still a GET with no body; a done context ends a POST with its error.
  auto fake = std::make_shared<FakeTransport>();
  fake->Add("https://r.test/doc", FakeResponse::Ok("doc"));
  const Client client = FakeClient(fake);
  ASSERT_TRUE(client.GetBody(Context::Background(), "https://r.test/doc").has_value());
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  // Cancelled before the call, so the context is already done when the POST begins.
  cancel();
  auto canceled = client.PostForm(ctx, "https://r.test/doc", {{"a", "b"}});
  ASSERT_FALSE(canceled.has_value());
  EXPECT_TRUE(canceled.error().Is(ErrCanceled)) << canceled.error().Message();
  const auto requests = fake->Requests();
  // The GET and the cancelled POST: the request still reaches the transport once even though its
  // context is done, but it is not retried.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Method, "GET");
  EXPECT_EQ(requests[0].Body, "");
  EXPECT_EQ(requests[0].Headers,
            (Headers{{"User-Agent", "tessary/1.0"}, {"Accept", "application/json"}}));
}

TEST(HTTPResponseTest, HeaderIsTheFirstValueIgnoringCase) {
  HTTPResponse response;
  response.Headers = {{"Content-Type", "text/plain"}, {"retry-after", "10"}, {"Retry-After", "20"}};
  // The lookup gives a pointer to the value, or null if no name matches. Two entries match here,
  // and the earlier one, "10", wins although its case differs from both the query and the later
  // entry.
  ASSERT_NE(response.Header("RETRY-AFTER"), nullptr);
  EXPECT_EQ(*response.Header("RETRY-AFTER"), "10");
  ASSERT_NE(response.Header("content-type"), nullptr);
  EXPECT_EQ(*response.Header("content-type"), "text/plain");
  // Names must match in full; a prefix of "Content-Type" finds nothing.
  EXPECT_EQ(response.Header("Content"), nullptr);
  EXPECT_EQ(response.Header(""), nullptr);
}

}  // namespace
}  // namespace tessary
