// Hostile responses and hostile names, end to end: the real curl transport against a local server.
// A registry may send a huge body, a deeply nested document, an entity bomb, a response that never
// ends or bytes that are not UTF-8; a caller may pass a name that tries to change the request. None
// of it may crash the library, hang it, make it expand or allocate without bound, or send a request
// other than the one the name stands for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/text.hpp"
#include "maven/maven_internal.hpp"
#include "support/test_server.hpp"
#include "tessary/tessary.hpp"

namespace tessary {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::TestServer;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The curl transport, restricted to the local server: a request for any other host (an adapter's
// fixed second service) fails at once instead of leaving the machine. Records every URL it is
// asked for.
class LoopbackOnly final : public Transport {
 public:
  explicit LoopbackOnly(std::string base_url) : base_url_(std::move(base_url)) {}

  Result<HTTPResponse> RoundTrip(const Context& ctx, const HTTPRequest& request) const override {
    {
      std::lock_guard lock(mu_);
      asked_.push_back(request.URL);
    }
    if (!request.URL.starts_with(base_url_ + "/")) {
      return std::unexpected(
          MakeError(TransportError(0, "not the local test server", request.URL)));
    }
    {
      std::lock_guard lock(mu_);
      sent_.push_back(request.URL.substr(base_url_.size()));
    }
    return curl_->RoundTrip(ctx, request);
  }

  std::vector<std::string> Asked() const {
    std::lock_guard lock(mu_);
    return asked_;
  }
  /// The request targets (path and query) of the requests handed to curl.
  std::vector<std::string> SentTargets() const {
    std::lock_guard lock(mu_);
    return sent_;
  }

 private:
  std::string base_url_;
  std::shared_ptr<Transport> curl_ = NewCurlTransport();
  mutable std::mutex mu_;
  mutable std::vector<std::string> asked_;
  mutable std::vector<std::string> sent_;
};

Client ClientOver(std::shared_ptr<Transport> transport, int max_retries = 0) {
  Client client;
  client.HTTPClient = std::move(transport);
  client.UserAgent = "tessary-test/1.0";
  client.MaxRetries = max_retries;
  client.BaseDelay = 1ms;
  return client;
}

// The error of a result, or nothing when it holds a value.
template <class T>
std::optional<Error> ErrorOf(const Result<T>& result) {
  if (result) return std::nullopt;
  return result.error();
}

class HostileInputTest : public ::testing::Test {
 protected:
  std::shared_ptr<LoopbackOnly> Transport() {
    return std::make_shared<LoopbackOnly>(server_.BaseURL());
  }

  TestServer server_;
};

// ---- Size ----

// The peak resident size of this process so far, in bytes.
std::size_t PeakRSS() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

// Byte `i` of the generated body.
char BodyByte(std::size_t i) { return static_cast<char>('a' + i % 23); }

constexpr std::size_t kHugeSize = std::size_t{200} << 20;
constexpr std::size_t kChunk = std::size_t{64} << 10;

TEST_F(HostileInputTest, HugeBodyArrivesWholeWithMemoryBoundedByItsSize) {
  constexpr std::size_t kSize = kHugeSize;
  // The server generates the body piece by piece and never holds it.
  auto write_from = [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
    char chunk[kChunk];
    const std::size_t n = std::min(length, kChunk);
    for (std::size_t i = 0; i < n; ++i) chunk[i] = BodyByte(offset + i);
    return sink.write(chunk, n);
  };
  server_.Handle("/sized", [=](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kSize, "application/octet-stream", write_from);
  });
  server_.Handle("/chunked", [=](const httplib::Request&, httplib::Response& res) {
    auto sent = std::make_shared<std::size_t>(0);
    res.set_chunked_content_provider("application/octet-stream",
                                     [=](std::size_t, httplib::DataSink& sink) {
                                       if (*sent == kSize) {
                                         sink.done();
                                         return true;
                                       }
                                       const std::size_t n = std::min(kChunk, kSize - *sent);
                                       if (!write_from(*sent, n, sink)) return false;
                                       *sent += n;
                                       return true;
                                     });
  });

  const Client client = ClientOver(Transport());
  for (const char* path : {"/sized", "/chunked"}) {
    SCOPED_TRACE(path);
    const std::size_t before = PeakRSS();
    auto body = client.GetBody(Context::Background(), server_.URL(path));
    ASSERT_TRUE(body.has_value()) << body.error().Message();
    ASSERT_EQ(body->size(), kSize);
    for (std::size_t i = 0; i < kSize; i += 4093) ASSERT_EQ((*body)[i], BodyByte(i)) << i;
    EXPECT_EQ(body->back(), BodyByte(kSize - 1));
    // The body is held once (plus the growth of a buffer of unknown length); sanitizer builds
    // keep freed memory in quarantine, so they are not measured.
    if (!kSanitized) {
      EXPECT_LT(PeakRSS() - before, 3 * kSize);
    }
  }
}

// ---- Nesting ----

std::string Repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST_F(HostileInputTest, DeeplyNestedJSONIsADecodeError) {
  constexpr std::size_t kDepth = 100'000;
  const std::string arrays = Repeat("[", kDepth) + Repeat("]", kDepth);
  const std::string objects = Repeat("{\"a\":", kDepth) + "1" + Repeat("}", kDepth);
  const std::string unclosed = Repeat("[{\"a\":", kDepth);
  const std::string in_manifest = R"({"_id":"deep","versions":{"1.0.0":{"license":)" +
                                  Repeat("[", kDepth) + Repeat("]", kDepth) + "}}}";
  server_.Serve("/arrays", 200, arrays);
  server_.Serve("/objects", 200, objects);
  server_.Serve("/unclosed", 200, unclosed);
  server_.Serve("/deep", 200, in_manifest);

  const Client client = ClientOver(Transport());
  for (const char* path : {"/arrays", "/objects", "/unclosed", "/deep"}) {
    SCOPED_TRACE(path);
    auto value = client.GetJSON<JsonValue>(Context::Background(), server_.URL(path));
    ASSERT_FALSE(value.has_value());
    EXPECT_NE(value.error().As<DecodeError>(), nullptr) << value.error().Message();
  }

  auto npm = New("npm", server_.BaseURL(), client);
  ASSERT_TRUE(npm.has_value());
  for (const auto& err : {ErrorOf((*npm)->FetchPackage(Context::Background(), "deep")),
                          ErrorOf((*npm)->FetchVersions(Context::Background(), "deep"))}) {
    ASSERT_TRUE(err.has_value());
    EXPECT_NE(err->As<DecodeError>(), nullptr) << err->Message();
  }
}

// ---- Entities ----

// A document type that declares ten levels of ten references each (10^10 "lol" if expanded), and
// one that names an external file.
std::string EntityBomb() {
  std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE metadata [\n<!ENTITY lol0 \"lol\">\n";
  for (int i = 1; i <= 10; ++i) {
    doc += "<!ENTITY lol" + std::to_string(i) + " \"" +
           Repeat("&lol" + std::to_string(i - 1) + ";", 10) + "\">\n";
  }
  doc +=
      "]>\n<metadata><groupId>g</groupId><artifactId>bomb</artifactId><versioning><versions>"
      "<version>&lol10;</version></versions></versioning></metadata>\n";
  return doc;
}

TEST_F(HostileInputTest, EntityDeclarationsAreNeverExpanded) {
  const std::string bomb = EntityBomb();
  const std::string external = "<?xml version=\"1.0\"?>\n<!DOCTYPE project [<!ENTITY x SYSTEM \"" +
                               server_.URL("/secret") +
                               "\">]>\n<project><description>&x;</description></project>\n";
  const std::string project_bomb =
      std::string(bomb).replace(bomb.find("<metadata>"), std::string::npos,
                                "<project><description>&lol10;</description></project>\n");
  server_.Serve("/g/bomb/maven-metadata.xml", 200, bomb, "application/xml");
  server_.Serve("/g/bomb/1.0/bomb-1.0.pom", 200, project_bomb, "application/xml");
  server_.Serve("/g/xxe/1.0/xxe-1.0.pom", 200, external, "application/xml");
  server_.Serve("/secret", 200, "the secret", "text/plain");

  auto transport = Transport();
  const Client client = ClientOver(transport);
  auto maven = New("maven", server_.BaseURL(), client);
  ASSERT_TRUE(maven.has_value());
  const std::size_t before = PeakRSS();

  auto versions = (*maven)->FetchVersions(Context::Background(), "g:bomb");
  ASSERT_FALSE(versions.has_value());
  EXPECT_NE(versions.error().As<DecodeError>(), nullptr) << versions.error().Message();
  EXPECT_THAT(versions.error().Message(), ::testing::Not(HasSubstr("lollol")));

  for (const char* artifact : {"bomb", "xxe"}) {
    SCOPED_TRACE(artifact);
    auto pom = maven::FetchPOM(Context::Background(), maven::Registry(server_.BaseURL(), client),
                               "g", artifact, "1.0", 0);
    ASSERT_FALSE(pom.has_value());
    EXPECT_NE(pom.error().As<DecodeError>(), nullptr) << pom.error().Message();
    EXPECT_THAT(pom.error().Message(), ::testing::Not(HasSubstr("the secret")));
  }
  // Nothing was expanded, and the external entity was never fetched.
  EXPECT_LT(PeakRSS() - before, std::size_t{64} << 20);
  for (const auto& request : server_.Requests()) EXPECT_NE(request.Path, "/secret");
}

// ---- Time ----

TEST_F(HostileInputTest, ResponsesThatNeverEndAreEndedByTheContext) {
  // Headers never come.
  server_.Handle("/stall", [this](const httplib::Request&, httplib::Response& res) {
    server_.StallUntilStopped(20s);
    res.set_content("late", "text/plain");
  });
  // A body that trickles in, one byte at a time, for as long as the client reads.
  auto trickle = [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(10ms);
      return sink.write(" ", 1);
    });
  };
  server_.Handle("/trickle", trickle);
  server_.Handle("/slowpkg", trickle);

  // Retries and back-off do not outlive the deadline either.
  const Client client = ClientOver(Transport(), /*max_retries=*/5);
  auto npm = New("npm", server_.BaseURL(), client);
  ASSERT_TRUE(npm.has_value());
  struct Case {
    const char* what;
    std::function<std::optional<Error>(const Context&)> fetch;
  };
  const std::vector<Case> cases = {
      {"stalled headers",
       [&](const Context& ctx) { return ErrorOf(client.GetBody(ctx, server_.URL("/stall"))); }},
      {"trickled body",
       [&](const Context& ctx) { return ErrorOf(client.GetBody(ctx, server_.URL("/trickle"))); }},
      {"adapter",
       [&](const Context& ctx) { return ErrorOf((*npm)->FetchPackage(ctx, "slowpkg")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 300ms);
    const std::optional<Error> err = c.fetch(ctx);
    ASSERT_TRUE(err.has_value());
    EXPECT_TRUE(err->Is(ErrDeadlineExceeded)) << err->Message();
    cancel();
  }
  // A cancel from another thread ends a transfer that is under way.
  {
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    const std::size_t seen = server_.RequestCount();
    std::thread canceller([&, cancel = cancel] {
      server_.WaitForRequests(seen + 1, 10s);
      std::this_thread::sleep_for(50ms);
      cancel();
    });
    auto body = client.GetBody(ctx, server_.URL("/trickle"));
    canceller.join();
    ASSERT_FALSE(body.has_value());
    EXPECT_TRUE(body.error().Is(ErrCanceled)) << body.error().Message();
  }
}

// ---- Bytes that are not UTF-8 ----

// Invalid UTF-8 of several kinds: a lone continuation byte, an overlong "/", a truncated sequence,
// an encoded surrogate, a byte that never occurs, and a sequence beyond U+10FFFF.
constexpr std::string_view kBadBytes =
    "\x80"
    "\xC0\xAF"
    "\xE2\x82"
    "\xED\xA0\x80"
    "\xFF"
    "\xF4\x90\x80\x80";

std::string Poisoned(std::string_view doc) {
  std::string out;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    if (doc.substr(i, 2) == "~~") {
      out += kBadBytes;
      ++i;
    } else {
      out += doc[i];
    }
  }
  return out;
}

bool Valid(const std::string& s) { return core::IsValidUTF8(s); }
bool Valid(const JsonValue& v);
bool Valid(const MetadataValue& v);
template <class T>
bool Valid(const std::vector<T>& list) {
  for (const auto& e : list) {
    if (!Valid(e)) return false;
  }
  return true;
}
template <class T>
bool Valid(const std::map<std::string, T>& map) {
  for (const auto& [k, v] : map) {
    if (!Valid(k) || !Valid(v)) return false;
  }
  return true;
}
bool Valid(const JsonValue& v) {
  if (const std::string* s = v.AsString()) return Valid(*s);
  if (const JsonValue::Array* a = v.AsArray()) return Valid(*a);
  if (const JsonValue::Object* o = v.AsObject()) return Valid(*o);
  return true;
}
bool Valid(const MetadataValue& v) {
  return std::visit(
      [](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, std::int64_t> || std::is_same_v<X, bool>) {
          return true;
        } else if constexpr (std::is_same_v<X, NpmDist>) {
          return Valid(x.shasum) && Valid(x.tarball) && Valid(x.integrity);
        } else if constexpr (std::is_same_v<X, std::optional<NuGetDeprecation>>) {
          return !x || (Valid(x->message) && Valid(x->reasons));
        } else {
          return Valid(x);
        }
      },
      v);
}
bool Valid(const Package& p) {
  return Valid(p.Name) && Valid(p.Description) && Valid(p.Homepage) && Valid(p.Repository) &&
         Valid(p.Licenses) && Valid(p.Keywords) && Valid(p.Namespace) && Valid(p.Metadata);
}
bool Valid(const Version& v) {
  return Valid(v.Number) && Valid(v.Licenses) && Valid(v.Integrity) && Valid(v.Metadata);
}

TEST_F(HostileInputTest, InvalidUTF8InEveryTextMemberComesOutAsReplacementCharacters) {
  // Every text of the document, map keys included, carries the bad bytes ("~~").
  const std::string npm_doc = Poisoned(R"({
    "_id": "@sc~~/bad~~", "name": "bad~~", "description": "pkg desc~~",
    "homepage": ["https://home~~"], "repository": {"type": "git~~", "url": "git+https://r~~.git"},
    "dist-tags": {"latest~~": "1.0.0~~", "latest": "1.0.0~~"},
    "maintainers": [{"name": "m~~", "email": "e~~"}],
    "time": {"1.0.0~~": "2020-01-01T00:00:00Z", "modified~~": "x~~"},
    "versions": {"1.0.0~~": {
      "name": "bad~~", "version": "1.0.0~~", "description": "desc~~",
      "keywords": ["k~~", "~~"], "license": [{"type": "MIT~~"}, "ISC~~"],
      "homepage": "h~~", "repository": "git://github.com/o~~/r~~.git",
      "dependencies": {"d~~": "^1~~"}, "deprecated": "old~~",
      "dist": {"shasum": "s~~", "tarball": "t~~", "integrity": "i~~"},
      "_npmUser": {"name": "u~~", "tags": ["x~~"]}, "engines": {"node~~": ">=1~~"},
      "funding": {"url": "f~~", "list": ["g~~", {"h~~": "i~~"}]}}}})");
  server_.Serve("/bad", 200, npm_doc);

  auto npm = New("npm", server_.BaseURL(), ClientOver(Transport()));
  ASSERT_TRUE(npm.has_value());
  auto pkg = (*npm)->FetchPackage(Context::Background(), "bad");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_TRUE(Valid(*pkg));
  // One replacement character per byte that starts no valid sequence.
  std::string replaced;
  for (int i = 0; i < 13; ++i) replaced += "\uFFFD";
  EXPECT_EQ(pkg->Description, "desc" + replaced);
  EXPECT_THAT(pkg->Name, HasSubstr("\uFFFD"));
  EXPECT_THAT(pkg->Repository, HasSubstr("\uFFFD"));
  auto versions = (*npm)->FetchVersions(Context::Background(), "bad");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  ASSERT_EQ(versions->size(), 1u);
  EXPECT_TRUE(Valid(versions->front()));
  EXPECT_THAT(versions->front().Number, HasSubstr("\uFFFD"));
  EXPECT_TRUE(versions->front().PublishedAt.IsSet());

  // The Go adapter's per-version document, and a plain JSON value read by the client.
  server_.Serve("/example.com/bad/@v/list", 200, "v1.0.0\n", "text/plain");
  server_.Serve("/example.com/bad/@v/v1.0.0.info", 200,
                Poisoned(R"({"Version":"v1.0.0~~","Time":"2021-02-03T04:05:06Z"})"));
  auto go = New("golang", server_.BaseURL(), ClientOver(Transport()));
  ASSERT_TRUE(go.has_value());
  auto go_versions = (*go)->FetchVersions(Context::Background(), "example.com/bad");
  ASSERT_TRUE(go_versions.has_value()) << go_versions.error().Message();
  ASSERT_EQ(go_versions->size(), 1u);
  EXPECT_TRUE(Valid(go_versions->front()));
  EXPECT_THAT(go_versions->front().Number, HasSubstr("\uFFFD"));
}

// ---- Names ----

// Percent-decodes `s` once; a "%" without two hex digits stays as it is.
std::string PercentDecode(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::string> SplitOn(std::string_view s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at = s.find(sep); at != std::string_view::npos; at = s.find(sep, start)) {
    parts.emplace_back(s.substr(start, at - start));
    start = at + 1;
  }
  parts.emplace_back(s.substr(start));
  return parts;
}

// What a URL built for a hostile name must never contain: raw bytes that are not allowed in a
// URL, a fragment, a "%" that starts no escape, a "." or ".." path segment (also when escaped), a
// query parameter the name brought in, or `syntax`: what the name's own escapes would turn into
// if the name went into the URL unescaped.
std::string URLProblem(const std::string& url, std::string_view syntax) {
  for (const char c : url) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x21 || b >= 0x7F ||
        std::string_view("\"<>\\^`{|}#").find(c) != std::string_view::npos) {
      return "raw byte " + std::to_string(b);
    }
  }
  for (std::size_t at = url.find('%'); at != std::string::npos; at = url.find('%', at + 1)) {
    if (at + 2 >= url.size() || !std::isxdigit(static_cast<unsigned char>(url[at + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(url[at + 2]))) {
      return "a % that starts no escape";
    }
  }
  const std::size_t scheme = url.find("://");
  const std::size_t path_start = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  const std::size_t query_start = url.find('?');
  const std::string path = url.substr(
      path_start, query_start == std::string::npos ? std::string::npos : query_start - path_start);
  for (const std::string& segment : SplitOn(path, '/')) {
    const std::string decoded = PercentDecode(segment);
    if (decoded == "." || decoded == "..") return "dot segment " + segment;
  }
  if (query_start != std::string::npos) {
    for (const std::string& param : SplitOn(url.substr(query_start + 1), '&')) {
      if (param.starts_with("evil")) return "query parameter " + param;
    }
  }
  if (!syntax.empty() && PercentDecode(url).find(syntax) != std::string::npos) {
    return "an escape of the name became syntax";
  }
  return {};
}

TEST_F(HostileInputTest, NamesThatWouldChangeTheRequestAreRefusedOrEscaped) {
  struct HostileName {
    std::string name;
    std::string syntax;  // what an unescaped insertion of the name's escapes would give
  };
  const std::vector<HostileName> names = {
      {"zq?evil=1", ""},
      {"zq&evil=1", ""},
      {"zq#evil", ""},
      {"zq%2Fevil", "zq/evil"},
      {"zq%3Fevil=1", "zq?evil"},
      {"zq%23evil", "zq#evil"},
      {"100%", ""},
      {"..", ""},
      {".", ""},
      {"zq/../../evil", ""},
      {"./zq", ""},
      {"zq/..", ""},
      {"zq/%2e%2e", ""},
      {"@zq/..%2f..", "../.."},
      {"zq\r\nX-Injected: 1", ""},
      {"zq\nGET /evil HTTP/1.1\n", ""},
      {std::string("zq\0evil", 7), ""},
      {"zq evil", ""},
      {"g:zq?evil=1", ""},
      {"g.zq:a#evil", ""},
      {"zq:..:1", ""},
  };
  auto transport = Transport();
  const Client client = ClientOver(transport);
  std::vector<std::unique_ptr<Registry>> registries;
  for (const std::string& id : SupportedEcosystems()) {
    auto registry = New(id, server_.BaseURL(), client);
    ASSERT_TRUE(registry.has_value()) << id;
    registries.push_back(std::move(*registry));
  }
  const Context& ctx = Context::Background();
  std::size_t checked = 0;
  for (const HostileName& hostile : names) {
    const std::string& name = hostile.name;
    for (const auto& registry : registries) {
      (void)registry->FetchPackage(ctx, name);
      (void)registry->FetchVersions(ctx, name);
      (void)registry->FetchMaintainers(ctx, name);
      (void)registry->FetchDependencies(ctx, name, "1.0");
      (void)registry->FetchDependencies(ctx, "zq", name);
    }
    // Every URL the adapters asked for is well-formed whatever the name was.
    const std::vector<std::string> asked = transport->Asked();
    for (; checked < asked.size(); ++checked) {
      EXPECT_EQ(URLProblem(asked[checked], hostile.syntax), "") << asked[checked];
    }
  }

  // The server received exactly the requests the adapters built: nothing was cut off, normalised
  // away or smuggled in.
  std::vector<std::string> sent = transport->SentTargets();
  std::vector<std::string> received;
  for (const auto& request : server_.Requests()) {
    received.push_back(request.Target);
    EXPECT_TRUE(request.HeaderValues("X-Injected").empty()) << request.Target;
    EXPECT_NE(request.Path, "/evil");
  }
  std::sort(sent.begin(), sent.end());
  std::sort(received.begin(), received.end());
  std::vector<std::string> only_sent, only_received;
  std::set_difference(sent.begin(), sent.end(), received.begin(), received.end(),
                      std::back_inserter(only_sent));
  std::set_difference(received.begin(), received.end(), sent.begin(), sent.end(),
                      std::back_inserter(only_received));
  EXPECT_THAT(only_sent, ::testing::IsEmpty());
  EXPECT_THAT(only_received, ::testing::IsEmpty());
}

}  // namespace
}  // namespace tessary
