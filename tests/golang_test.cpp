/*
 * Checks a Go module proxy client: case-encoding of module paths, the URLs derived from them, the
 * package, version and dependency fetches, and the go.mod parser. The fetch tests script answers
 * by full URL on a fake transport, make the call, then check the result together with the requests
 * that were made, so a superfluous request counts as a failure. Version fetches read one list and
 * then one info document per usable line, and the tests separate answers that merely leave a
 * version undated from those that fail the whole fetch. Two tests use a local HTTP server instead,
 * to observe connection reuse and the cancelling of a request in flight.
 */
#include "golang/golang.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/cancelling_transport.hpp"
#include "support/fake_transport.hpp"
#include "support/fixtures.hpp"
#include "support/matchers.hpp"
#include "support/test_server.hpp"
#include "support/version_answers.hpp"
#include "tessary/tessary.hpp"

namespace tessary::golang {
namespace {

using testing::CancellingTransport;
using ::testing::ElementsAre;
using testing::FakeClient;
using testing::FakeResponse;
using testing::FakeTransport;
using testing::IsHTTPError;
using testing::IsNotFound;

constexpr char kBase[] = "http://proxy.test";

std::string At(const std::string& path) { return std::string(kBase) + path; }

// Reduces versions to their numbers without sorting or dropping duplicates, so a comparison with
// ElementsAre also pins the order.
std::vector<std::string> Numbers(const std::vector<Version>& versions) {
  std::vector<std::string> out;
  for (const Version& v : versions) out.push_back(v.Number);
  return out;
}

// Pairs a registry with the fake transport behind it. The test keeps its own share of the
// transport, so it can script answers after the registry is built and read the recorded requests
// after the calls.
struct Fixture {
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  std::unique_ptr<tessary::Registry> go;
  explicit Fixture(std::string base = kBase) {
    // The registry is moved out of the result of New because a unique_ptr cannot be copied.
    go = std::move(*New("golang", base, FakeClient(fake)));
  }
};

// An ASCII capital becomes "!" plus its lowercase letter, so "MyOrg" gives "!my!org". This is the
// module proxy protocol's way of keeping paths that differ only in case apart on storage that
// ignores case.
TEST(GoEncodeForProxy, CaseEncodingOnly) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"github.com/MyOrg/Repo", "github.com/!my!org/!repo"},
      {"golang.org/x/mod", "golang.org/x/mod"},
      {"a!b~c.d-e_f/0-9", "a!b~c.d-e_f/0-9"},               // "!" itself is not escaped
      {"example.com/ÄÖ/Ünï", "example.com/ÄÖ/Ünï"},         // non-ASCII capitals stay as they are
      {"example.com/%20 x?y", "example.com/%20 x?y"},       // no percent-escaping of any kind
      {"bad\xff/Z\xc3", "bad\xEF\xBF\xBD/!z\xEF\xBF\xBD"},  // invalid UTF-8 becomes U+FFFD
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeForProxy(c.in), c.out) << c.in;
}

TEST(GoDeriveRepoURL, CodeHostsKeepOwnerAndRepositoryOnly) {
  struct Case {
    std::string path, repo;
  };
  const std::vector<Case> cases = {
      {"github.com/go-kit/kit", "https://github.com/go-kit/kit"},
      {"github.com/go-kit/kit/v2", "https://github.com/go-kit/kit"},
      {"gitlab.com/group/project/sub/dir", "https://gitlab.com/group/project"},
      {"bitbucket.org/owner/repo/v3", "https://bitbucket.org/owner/repo"},
      {"github.com/owner", "https://github.com/owner"},  // fewer than three elements
      {"github.com", "https://github.com"},
      {"GitHub.com/owner/repo/v2", "https://GitHub.com/owner/repo/v2"},  // prefixes are exact
      {"github.company.com/a/b/c", "https://github.company.com/a/b/c"},
      {"golang.org/x/tools/gopls", "https://golang.org/x/tools/gopls"},  // a vanity path
      {"gopkg.in/yaml.v3", "https://gopkg.in/yaml.v3"},
  };
  for (const auto& c : cases) EXPECT_EQ(DeriveRepoURL(c.path), c.repo) << c.path;
}

TEST(GoURLs, Builders) {
  // The trailing slash of the base must not be doubled in download URLs, while the pkg.go.dev
  // pages do not depend on the base at all.
  Fixture f("https://mirror.test/");
  const URLBuilder& urls = f.go->URLs();
  struct Case {
    std::string name, version, registry, download, purl;
  };
  // The page URL keeps the capitals of the name and version. The download URL case-encodes both,
  // while the purl case-encodes the name but keeps the version as given, hence "v1.2.0-RC1" there
  // beside "v1.2.0-!r!c1.zip". Without a version there is no archive to point to, so the download
  // URL is empty.
  const std::vector<Case> cases = {
      {"github.com/MyOrg/Repo", "v1.2.0-RC1", "https://pkg.go.dev/github.com/MyOrg/Repo@v1.2.0-RC1",
       "https://mirror.test/github.com/!my!org/!repo/@v/v1.2.0-!r!c1.zip",
       "pkg:golang/github.com/!my!org/!repo@v1.2.0-RC1"},
      {"github.com/MyOrg/Repo", "", "https://pkg.go.dev/github.com/MyOrg/Repo", "",
       "pkg:golang/github.com/!my!org/!repo"},
      {"Single", "v1.0.0", "https://pkg.go.dev/Single@v1.0.0",
       "https://mirror.test/!single/@v/v1.0.0.zip", "pkg:golang/!single@v1.0.0"},
      {"single", "", "https://pkg.go.dev/single", "", "pkg:golang/single"},
      // A leading "/" and one element: the namespace part is empty.
      {"/Mod", "v0.1.0", "https://pkg.go.dev//Mod@v0.1.0",
       "https://mirror.test//!mod/@v/v0.1.0.zip", "pkg:golang/!mod@v0.1.0"},
      {"/mod", "", "https://pkg.go.dev//mod", "", "pkg:golang/mod"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + "@" + c.version);
    EXPECT_EQ(urls.Registry(c.name, c.version), c.registry);
    EXPECT_EQ(urls.Download(c.name, c.version), c.download);
    EXPECT_EQ(urls.PURL(c.name, c.version), c.purl);
    // The documentation site is where the registry's pages are.
    EXPECT_EQ(urls.Documentation(c.name, c.version), c.registry);
  }
  EXPECT_EQ(f.go->Ecosystem(), "golang");
  EXPECT_EQ(DefaultURL("golang"), "https://proxy.golang.org");
}

TEST(GoFetchPackage, MapsTheModulePath) {
  Fixture f;
  // The proxy is asked with the encoded path, whereas the package fields checked below are built
  // from the name as the caller wrote it.
  f.fake->AddJSON(At("/github.com/!my!org/kit/v2/@v/list"), "v2.0.0\n");
  // One line without a closing newline is enough for the module to count as found.
  f.fake->AddJSON(At("/single/@v/list"), "v1.0.0");
  Context ctx;

  auto pkg = f.go->FetchPackage(ctx, "github.com/MyOrg/kit/v2");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "github.com/MyOrg/kit/v2");
  EXPECT_EQ(pkg->Repository, "https://github.com/MyOrg/kit");
  EXPECT_EQ(pkg->Homepage, "https://github.com/MyOrg/kit");
  // The namespace is the path without its last element. Here that element is "v2", so the
  // namespace still ends in "kit"; a path of one element, such as "single", has an empty
  // namespace.
  EXPECT_EQ(pkg->Namespace, "github.com/MyOrg/kit");
  EXPECT_EQ(pkg->Description, "");
  EXPECT_EQ(pkg->Licenses, "");
  EXPECT_TRUE(pkg->Keywords.empty());
  EXPECT_TRUE(pkg->Metadata.empty());

  auto single = f.go->FetchPackage(ctx, "single");
  ASSERT_TRUE(single.has_value()) << single.error().Message();
  EXPECT_EQ(single->Namespace, "");
  EXPECT_EQ(single->Repository, "https://single");
  // Only the list is read.
  EXPECT_THAT(f.fake->RequestedURLs(),
              ElementsAre(At("/github.com/!my!org/kit/v2/@v/list"), At("/single/@v/list")));
}

TEST(GoFetchPackage, EmptyListIsNotFoundButVersionsAreEmpty) {
  // The second body holds only blanks and line ends. Each of its lines is empty once trimmed, so
  // it must behave exactly like an empty body.
  for (std::string body : {"", " \r\n\n\t\n"}) {
    Fixture f;
    f.fake->AddJSON(At("/example.com/m/@v/list"), body);
    auto pkg = f.go->FetchPackage(Context::Background(), "example.com/m");
    EXPECT_THAT(pkg, IsNotFound());
    ASSERT_FALSE(pkg.has_value());
    EXPECT_EQ(pkg.error().Message(), "golang: package example.com/m not found");
    auto versions = f.go->FetchVersions(Context::Background(), "example.com/m");
    ASSERT_TRUE(versions.has_value()) << versions.error().Message();
    EXPECT_TRUE(versions->empty());
    // The two requests are the list read by FetchPackage and the same list read again by
    // FetchVersions; nothing is remembered between the calls.
    EXPECT_EQ(f.fake->Requests().size(), 2u);  // no per-version request
  }
}

// Both fetches begin with the list, so they must report its failures alike. Only 404 turns into a
// not-found error; 410 stays a plain HTTP error although it also says that the module is gone.
TEST(GoFetch, ListErrors) {
  Fixture f("http://proxy.test/");
  f.fake->Add(At("/example.com/!gone/@v/list"), FakeResponse::Status(404, "not found"));
  f.fake->Add(At("/example.com/gone410/@v/list"), FakeResponse::Status(410, "gone"));
  f.fake->Add(At("/example.com/broken/@v/list"), FakeResponse::Status(500));
  f.fake->Add(At("/example.com/limited/@v/list"),
              FakeResponse::Status(429, "", {{"Retry-After", "7"}}));
  Context ctx;

  for (bool versions : {false, true}) {
    SCOPED_TRACE(versions ? "FetchVersions" : "FetchPackage");
    // Brings the two result types down to one optional error, so the same checks serve both
    // fetches. An empty optional means the fetch succeeded, which the assertions below treat as a
    // failure.
    auto fetch = [&](std::string_view name) -> std::optional<Error> {
      if (versions) {
        auto r = f.go->FetchVersions(ctx, name);
        return r ? std::nullopt : std::optional<Error>(r.error());
      }
      auto r = f.go->FetchPackage(ctx, name);
      return r ? std::nullopt : std::optional<Error>(r.error());
    };
    auto gone = fetch("example.com/Gone");
    ASSERT_TRUE(gone.has_value());
    EXPECT_THAT(*gone, IsNotFound());
    const auto* nf = gone->As<NotFoundError>();
    ASSERT_NE(nf, nullptr);
    EXPECT_EQ(nf->Name, "example.com/Gone");  // the caller's name, not the encoded one
    EXPECT_EQ(nf->Version, "");

    auto gone410 = fetch("example.com/gone410");
    ASSERT_TRUE(gone410.has_value());
    EXPECT_THAT(*gone410, IsHTTPError(410));
    EXPECT_THAT(*gone410, ::testing::Not(IsNotFound()));
    auto broken = fetch("example.com/broken");
    ASSERT_TRUE(broken.has_value());
    EXPECT_THAT(*broken, IsHTTPError(500));
    auto limited = fetch("example.com/limited");
    ASSERT_TRUE(limited.has_value());
    ASSERT_NE(limited->As<RateLimitError>(), nullptr) << limited->Message();

    // A ".." element would lead the request to another path, so the name is refused before a URL
    // is asked for.
    auto bad = fetch("example.com/a/../b");
    ASSERT_TRUE(bad.has_value());
    EXPECT_EQ(bad->Message(), "invalid package name: example.com/a/../b");
  }
  // Two rounds of four names, gone, gone410, broken and limited, make 8. The count also shows that
  // the 500 and 429 answers were not asked for again with this client.
  EXPECT_EQ(f.fake->Requests().size(), 8u);  // the refused name made no request
}

TEST(GoFetchVersions, OneInfoDocumentPerListedVersion) {
  Fixture f;
  const std::string mod = "/github.com/!my!org/repo/@v/";
  // Blank lines, surrounding blanks and carriage returns are harmless.
  f.fake->AddJSON(At(mod + "list"),
                  "\n  v1.0.0\r\nv1.1.0-RC1\r\n\r\n\tv1.2.0 \nv1.3.0\nv1.4.0\nv1.5.0\nv1.6.0\n\n");
  f.fake->AddJSON(At(mod + "v1.0.0.info"),
                  R"({"Version":"v1.0.0","Time":"2020-01-02T03:04:05Z","Origin":{"VCS":"git"}})");
  // The version goes into the URL unchanged; the document's "Version" wins over the line.
  f.fake->AddJSON(At(mod + "v1.1.0-!r!c1.info"),
                  R"({"Version":"v1.1.0-rc1","Time":"2021-06-07T08:09:10.5+02:00"})");
  // A 404 for one info document, like the 410 further down, leaves that version undated and lets
  // the fetch carry on.
  f.fake->Add(At(mod + "v1.2.0.info"), FakeResponse::Status(404));
  f.fake->AddJSON(At(mod + "v1.3.0.info"), R"({"Version":"v1.3.0","Time":"yesterday"})");
  // The text breaks off after the comma and cannot be parsed, so the version number falls back to
  // the listed line.
  f.fake->AddJSON(At(mod + "v1.4.0.info"), R"({"Version":"v1.4.0",)");
  // This document parses, so its missing "Version" replaces the listed "v1.5.0" with an empty
  // number. That is the "" in the expected order below, and it differs from the unparsable v1.4.0
  // document, where the line survives.
  f.fake->AddJSON(At(mod + "v1.5.0.info"), R"({"Time":"2022-01-01T00:00:00Z"})");
  f.fake->Add(At(mod + "v1.6.0.info"), FakeResponse::Status(410, "gone"));

  auto versions = f.go->FetchVersions(Context::Background(), "github.com/MyOrg/repo");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  EXPECT_THAT(Numbers(*versions),
              ElementsAre("v1.0.0", "v1.1.0-rc1", "v1.2.0", "v1.3.0", "v1.4.0", "", "v1.6.0"));
  const auto& v = *versions;
  EXPECT_EQ(v[0].PublishedAt, Timestamp::FromUnix(1577934245));
  // 08:09:10.5 at +02:00 is 06:09:10.5 UTC. The half second does not show in the whole seconds,
  // and the offset is kept separately as 2 * 3600 = 7200.
  EXPECT_EQ(v[1].PublishedAt.UnixSeconds(), 1623046150);
  EXPECT_EQ(v[1].PublishedAt.OffsetSeconds(), 7200);
  EXPECT_FALSE(v[2].PublishedAt.IsSet());                        // 404
  EXPECT_FALSE(v[3].PublishedAt.IsSet());                        // a "Time" that is not RFC 3339
  EXPECT_FALSE(v[4].PublishedAt.IsSet());                        // not JSON
  EXPECT_EQ(v[5].PublishedAt, Timestamp::FromUnix(1640995200));  // no "Version"
  EXPECT_FALSE(v[6].PublishedAt.IsSet());                        // 410
  for (const Version& version : v) {
    EXPECT_EQ(version.Licenses, "");
    EXPECT_EQ(version.Integrity, "");
    EXPECT_EQ(version.Status, VersionStatus::kNone);
    EXPECT_TRUE(version.Metadata.empty());
  }

  // Capitals in a version are case-encoded in its request, as in the module path.
  std::vector<std::string> expected = {At(mod + "list")};
  for (const char* line :
       {"v1.0.0", "v1.1.0-!r!c1", "v1.2.0", "v1.3.0", "v1.4.0", "v1.5.0", "v1.6.0"}) {
    expected.push_back(At(mod + line + ".info"));
  }
  // Comparing the whole sequence shows that the info documents are requested one after another in
  // list order, each exactly once.
  EXPECT_EQ(f.fake->RequestedURLs(), expected);
}

TEST(GoFetchVersions, ListedTextThatWouldChangeTheRequestIsNotRequested) {
  Fixture f;
  // "?" would start a query and ".." would climb out of the version directory. Such lines stay in
  // the result undated, since the proxy did list them, but no request is built from them.
  f.fake->AddJSON(At("/example.com/m/@v/list"), "v1.0.0?x=1\n..\nv1.0.1\n");
  f.fake->AddJSON(At("/example.com/m/@v/v1.0.1.info"),
                  R"({"Version":"v1.0.1","Time":"2020-01-01T00:00:00Z"})");
  auto versions = f.go->FetchVersions(Context::Background(), "example.com/m");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  EXPECT_THAT(Numbers(*versions), ElementsAre("v1.0.0?x=1", "..", "v1.0.1"));
  EXPECT_FALSE((*versions)[0].PublishedAt.IsSet());
  EXPECT_TRUE((*versions)[2].PublishedAt.IsSet());
  EXPECT_THAT(f.fake->RequestedURLs(),
              ElementsAre(At("/example.com/m/@v/list"), At("/example.com/m/@v/v1.0.1.info")));
}

TEST(GoFetchVersions, EachInfoAnswerKeepsTheListedVersionOrFailsTheFetch) {
  // The shared cases state for each kind of answer whether the version is kept or the fetch fails.
  // The three added below concern the content of the info document, and all of them are kept.
  std::vector<testing::VersionAnswerCase> cases = testing::VersionAnswerCases();
  cases.push_back(
      testing::VersionAnswerCase::Kept("not JSON", FakeResponse::Ok(R"({"Version":"v1.1.0",)")));
  cases.push_back(testing::VersionAnswerCase::Kept(
      "a Time that is not RFC 3339",
      FakeResponse::Ok(R"({"Version":"v1.1.0","Time":"yesterday"})")));
  cases.push_back(
      testing::VersionAnswerCase::Kept("a wrong type", FakeResponse::Ok(R"({"Version":7})")));
  const std::string mod = "/example.com/m/@v/";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = std::make_shared<FakeTransport>();
    fake->AddJSON(At(mod + "list"), "v1.0.0\nv1.1.0\nv1.2.0\n");
    // The versions on either side of v1.1.0 get good answers. The first proves that the fetch was
    // under way, and the last shows whether it went on after the answer under test.
    for (const char* v : {"v1.0.0", "v1.2.0"}) {
      fake->AddJSON(At(mod + v + ".info"),
                    std::string(R"({"Version":")") + v + R"(","Time":"2020-01-01T00:00:00Z"})");
    }
    fake->Add(At(mod + "v1.1.0.info"), c.answer);
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    Registry go(kBase, testing::VersionAnswerClient(fake, c, cancel, 2));

    auto versions = go.FetchVersions(ctx, "example.com/m");
    // A failing answer must turn the whole result into an error, because a caller could not tell a
    // shortened list from a complete one.
    if (!c.kept) {
      ASSERT_FALSE(versions.has_value()) << "a partial list passed for a complete one";
      EXPECT_TRUE(c.failed_with(versions.error())) << versions.error().Message();
      EXPECT_EQ(fake->Count(At(mod + "v1.2.0.info")), 0u) << "the fetch went on after failing";
      continue;
    }
    ASSERT_TRUE(versions.has_value()) << versions.error().Message();
    EXPECT_THAT(Numbers(*versions), ElementsAre("v1.0.0", "v1.1.0", "v1.2.0"));
    EXPECT_FALSE((*versions)[1].PublishedAt.IsSet());
    EXPECT_TRUE((*versions)[0].PublishedAt.IsSet());
    EXPECT_TRUE((*versions)[2].PublishedAt.IsSet());
  }
}

TEST(GoFetchVersions, CancelledAfterTheListFailsAtOnce) {
  auto fake = std::make_shared<FakeTransport>();
  fake->AddJSON(At("/example.com/m/@v/list"), "v1.0.0\nv1.1.0\nv1.2.0\n");
  for (const char* v : {"v1.0.0", "v1.1.0", "v1.2.0"}) {
    fake->AddJSON(At("/example.com/m/@v/") + v + ".info",
                  std::string(R"({"Version":")") + v + R"(","Time":"2020-01-01T00:00:00Z"})");
  }
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  Client client = FakeClient(fake);
  // The wrapper passes requests on to the fake, which therefore still records them for the check
  // at the end.
  client.HTTPClient = std::make_shared<CancellingTransport>(fake, cancel, 1);
  // Retries are allowed on purpose: if the cancellation were taken for a passing failure, the
  // fetch would run into the long delay below instead of returning.
  client.MaxRetries = 5;
  client.BaseDelay = std::chrono::hours(1);  // a back-off wait would never end
  Registry go(kBase, client);

  auto versions = go.FetchVersions(ctx, "example.com/m");
  ASSERT_FALSE(versions.has_value());
  EXPECT_TRUE(versions.error().Is(ErrCanceled)) << versions.error().Message();
  // The first info request met the cancelled Context; nothing was asked after it.
  EXPECT_THAT(fake->RequestedURLs(),
              ElementsAre(At("/example.com/m/@v/list"), At("/example.com/m/@v/v1.0.0.info")));
}

TEST(GoFetch, RealVersionList) {
  TESSARY_FIXTURE_OR_SKIP(list, "golang/list_github.com_go-kit_kit.txt");
  Fixture f;
  const std::string mod = "/github.com/go-kit/kit/@v/";
  f.fake->AddJSON(At(mod + "list"), list);
  // Only this version has a scripted info document. The other nine stay in the result without a
  // time, which the loop below checks.
  f.fake->AddJSON(At(mod + "v0.10.0.info"),
                  R"({"Version":"v0.10.0","Time":"2020-01-24T14:54:40Z"})");
  Context ctx;

  auto pkg = f.go->FetchPackage(ctx, "github.com/go-kit/kit");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Repository, "https://github.com/go-kit/kit");
  EXPECT_EQ(pkg->Namespace, "github.com/go-kit");

  auto versions = f.go->FetchVersions(ctx, "github.com/go-kit/kit");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  // The proxy's order, unsorted.
  EXPECT_THAT(Numbers(*versions), ElementsAre("v0.7.0", "v0.3.0", "v0.8.0", "v0.6.0", "v0.10.0",
                                              "v0.5.0", "v0.9.0", "v0.4.0", "v0.1.0", "v0.2.0"));
  for (const Version& v : *versions) {
    EXPECT_EQ(v.PublishedAt.IsSet(), v.Number == "v0.10.0") << v.Number;
  }
  // One list for FetchPackage, one for FetchVersions and one info request for each of the 10
  // versions, 12 in all.
  EXPECT_EQ(f.fake->Requests().size(), 1u + 1u + versions->size());
}

// The curl transport against a local server.

constexpr int kManyVersions = 300;

// Returns the lines "v1.0.0" to "v1.0.299", each closed by a newline. The server routes of the
// next test are built from the same count, so the list and the documents agree.
std::string ManyVersionsList() {
  std::string list;
  for (int i = 0; i < kManyVersions; ++i) list += "v1.0." + std::to_string(i) + "\n";
  return list;
}

TEST(GoLocalServer, ManyVersionsReuseOneConnection) {
  testing::TestServer server;
  const std::string mod = "/example.com/!big/mod/@v/";
  server.Serve(mod + "list", 200, ManyVersionsList(), "text/plain");
  for (int i = 0; i < kManyVersions; ++i) {
    const std::string v = "v1.0." + std::to_string(i);
    server.Serve(mod + v + ".info", 200,
                 R"({"Version":")" + v + R"(","Time":"2020-01-01T00:00:00Z"})");
  }
  Registry go(server.BaseURL(), DefaultClient());

  auto versions = go.FetchVersions(Context::Background(), "example.com/Big/mod");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  ASSERT_EQ(versions->size(), static_cast<std::size_t>(kManyVersions));
  for (const Version& v : *versions) EXPECT_TRUE(v.PublishedAt.IsSet()) << v.Number;
  EXPECT_EQ(server.RequestCount(), static_cast<std::size_t>(kManyVersions) + 1);
  // All 301 requests must travel over one connection; opening one per version would make large
  // modules slow to read.
  EXPECT_EQ(server.ConnectionCount(), 1u);
}

TEST(GoLocalServer, CancelDuringAVersionRequestEndsTheRestAtOnce) {
  testing::TestServer server;
  const std::string mod = "/example.com/m/@v/";
  server.Serve(mod + "list", 200, ManyVersionsList(), "text/plain");
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  // The first version request cancels the operation and never answers.
  server.Handle(mod + "v1.0.0.info",
                [&server, cancel = cancel](const httplib::Request&, httplib::Response& res) {
                  cancel();
                  // Holding the answer back leaves the client no response to return on, so it can
                  // only finish by noticing the cancellation while it waits.
                  server.StallUntilStopped();
                  res.status = 500;
                });
  Client client = DefaultClient();
  client.BaseDelay = std::chrono::hours(1);  // a back-off wait would never end
  Registry go(server.BaseURL(), client);

  auto versions = go.FetchVersions(ctx, "example.com/m");
  ASSERT_FALSE(versions.has_value());
  EXPECT_TRUE(versions.error().Is(ErrCanceled)) << versions.error().Message();
  EXPECT_EQ(server.RequestCount(), 2u);  // the list and the first version only
}

// Only require directives yield dependencies, in file order. The lines inside replace and retract
// blocks must not be taken for requirements, and a replace does not alter one: golang.org/x/mod
// stays at v0.14.0.
TEST(GoParseModRequires, RequireLinesAndBlocks) {
  const std::string mod =
      "// A go.mod with every kind of directive.\r\n"
      "module github.com/acme/tool\r\n"
      "\n"
      "go 1.21\n"
      "toolchain go1.22.1\n"
      "require github.com/single/line v1.0.0\n"
      "require (\n"
      "\tgolang.org/x/mod v0.14.0\n"
      "\tgithub.com/BurntSushi/toml v1.3.2 // indirect\n"
      "\t\"example.com/quoted path\" v0.0.0-20240101000000-abcdef123456\n"
      "\t// a comment line\n"
      "\tgopkg.in/yaml.v3 v3.0.1+incompatible//indirect\n"
      "\tbroken-line-without-version\n"
      ")\n"
      "replace (\n"
      "\tgolang.org/x/mod => ../mod\n"
      "\tgithub.com/old/dep v1.0.0 => github.com/new/dep v1.1.0\n"
      ")\n"
      "replace example.com/a v1.0.0 => example.com/b v1.0.0\n"
      "exclude github.com/single/line v0.9.0\n"
      "retract (\n"
      "\tv1.0.1 // published by mistake\n"
      "\t[v1.1.0, v1.1.5]\n"
      ")\n"
      "require ()\n"
      "require `example.com/raw` v2.0.0\n";
  // Comments are cut off even when they touch the version, so "v3.0.1+incompatible//indirect"
  // loses its end. Quotes and backquotes are removed, which lets a path contain a blank, and the
  // line without a version is skipped. Indirect requirements get the same "runtime" scope as
  // direct ones.
  EXPECT_EQ(ParseModRequires(mod),
            (std::vector<Dependency>{
                {"github.com/single/line", "v1.0.0", "runtime", false},
                {"golang.org/x/mod", "v0.14.0", "runtime", false},
                {"github.com/BurntSushi/toml", "v1.3.2", "runtime", false},
                {"example.com/quoted path", "v0.0.0-20240101000000-abcdef123456", "runtime", false},
                {"gopkg.in/yaml.v3", "v3.0.1+incompatible", "runtime", false},
                {"example.com/raw", "v2.0.0", "runtime", false},
            }));
  EXPECT_TRUE(ParseModRequires("").empty());
  EXPECT_TRUE(ParseModRequires("module example.com/m\n\ngo 1.20\n").empty());
  // An unterminated block still yields what it holds.
  EXPECT_EQ(ParseModRequires("require (\n  a.example/x v1.0.0"),
            (std::vector<Dependency>{{"a.example/x", "v1.0.0", "runtime", false}}));
}

TEST(GoFetchDependencies, FromTheVersionsModDocument) {
  const std::string mod =
      "module github.com/MyOrg/Repo\n\nrequire (\n\tgolang.org/x/text v0.3.0\n"
      "\tgithub.com/pkg/errors v0.9.1 // indirect\n)\n";
  const std::vector<Dependency> expected = {{"golang.org/x/text", "v0.3.0", "runtime", false},
                                            {"github.com/pkg/errors", "v0.9.1", "runtime", false}};
  struct Case {
    std::string version;
    std::vector<std::string> requests;
  };
  const std::vector<Case> cases = {
      // No version: the one the proxy names as latest.
      {"",
       {At("/github.com/!my!org/!repo/@latest"), At("/github.com/!my!org/!repo/@v/v1.2.0.mod")}},
      {"v1.2.0", {At("/github.com/!my!org/!repo/@v/v1.2.0.mod")}},
      // The version is case-encoded as the protocol asks.
      {"v1.3.0-RC1", {At("/github.com/!my!org/!repo/@v/v1.3.0-!r!c1.mod")}},
  };
  // Each case gets the same three answers, so the recorded URLs alone show the route taken. An
  // empty version costs two requests, because "v1.2.0" must first be read from the @latest
  // document; a given version goes straight to its .mod file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    Fixture f;
    f.fake->AddJSON(At("/github.com/!my!org/!repo/@latest"),
                    R"({"Version": "v1.2.0", "Time": "2024-01-02T03:04:05Z"})");
    f.fake->Add(At("/github.com/!my!org/!repo/@v/v1.2.0.mod"), FakeResponse::Ok(mod));
    f.fake->Add(At("/github.com/!my!org/!repo/@v/v1.3.0-!r!c1.mod"), FakeResponse::Ok(mod));
    auto deps = f.go->FetchDependencies(Context::Background(), "github.com/MyOrg/Repo", c.version);
    ASSERT_TRUE(deps.has_value()) << deps.error().Message();
    EXPECT_EQ(*deps, expected);
    EXPECT_EQ(f.fake->RequestedURLs(), c.requests);
  }
}

TEST(GoFetchDependencies, Errors) {
  Fixture f;
  f.fake->Add(At("/example.com/m/@v/v9.9.9.mod"), FakeResponse::Status(404, "not found"));
  f.fake->Add(At("/example.com/m/@v/v1.0.0.mod"), FakeResponse::Status(410, "gone"));
  f.fake->Add(At("/example.com/m/@v/v2.0.0.mod"), FakeResponse::Ok(""));
  // This @latest document exists but names no version. That gives an empty dependency list, unlike
  // example.com/unknown below, where the missing answer is reported as not found.
  f.fake->AddJSON(At("/example.com/nolatest/@latest"), R"({"Time": "2024-01-02T03:04:05Z"})");
  Context ctx;

  auto missing = f.go->FetchDependencies(ctx, "example.com/m", "v9.9.9");
  EXPECT_THAT(missing, IsNotFound());
  EXPECT_EQ(missing.error().Message(), "golang: package example.com/m version v9.9.9 not found");
  EXPECT_THAT(f.go->FetchDependencies(ctx, "example.com/unknown", ""), IsNotFound());
  EXPECT_THAT(f.go->FetchDependencies(ctx, "example.com/m", "v1.0.0"), IsHTTPError(410));
  // A module without requirements, and a proxy that names no latest version.
  for (auto [name, version] :
       {std::pair{"example.com/m", "v2.0.0"}, std::pair{"example.com/nolatest", ""}}) {
    // An empty list here is a success, so a caller can tell a module without requirements from a
    // failed request.
    auto none = f.go->FetchDependencies(ctx, name, version);
    ASSERT_TRUE(none.has_value()) << none.error().Message();
    EXPECT_TRUE(none->empty());
  }
  const auto before = f.fake->Requests().size();
  // Each of these would alter the request path if put into the URL. Unlike FetchVersions, which
  // keeps such listed text and goes on, this call has nothing else to return and fails. The
  // message says "package name" although it quotes the version.
  for (std::string_view version : {"v1?x", "..", "v1#a", "%2e"}) {
    auto r = f.go->FetchDependencies(ctx, "example.com/m", version);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "invalid package name: " + std::string(version));
  }
  // The earlier calls have already made requests, so the count is compared with the one taken
  // before the loop rather than with zero.
  EXPECT_EQ(f.fake->Requests().size(), before);
}

}  // namespace
}  // namespace tessary::golang
