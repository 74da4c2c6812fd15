/*
 * Exercises the adapter that New builds under the name "pub" by feeding it prepared HTTP answers
 * and comparing what comes back. A test registers a body or a status under a full URL on a fake
 * transport, calls one of the fetch methods, then checks the mapped fields, the error kind or the
 * list of URLs that were requested. The transport is shared between the test and the client inside
 * the registry, so an answer must be registered before the fetch that needs it. Small inline
 * documents pin down single rules, while stored registry responses check the same mapping on real
 * data.
 */
#include "pub/pub.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fake_transport.hpp"
#include "support/fixtures.hpp"
#include "support/matchers.hpp"
#include "tessary/tessary.hpp"

namespace tessary {
namespace {

using ::testing::ElementsAre;
using testing::FakeClient;
using testing::FakeResponse;
using testing::FakeTransport;
using testing::IsHTTPError;
using testing::IsNotFound;

// Has no trailing slash because At appends "/api/packages/" directly, and the fake answers are
// registered under the resulting text.
constexpr char kBase[] = "http://registry.test";

std::string At(const std::string& name) { return std::string(kBase) + "/api/packages/" + name; }

// Reduces versions to their numbers without sorting, so a comparison with ElementsAre also checks
// the order.
std::vector<std::string> Numbers(const std::vector<Version>& versions) {
  std::vector<std::string> out;
  for (const Version& v : versions) out.push_back(v.Number);
  return out;
}

// Keeps a handle on the transport next to the registry that uses it, so a test can add answers and
// read the requested URLs after construction. The transport must exist before the constructor body
// runs, since the client is built around it there.
struct Fixture {
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  std::unique_ptr<Registry> pub;
  explicit Fixture(std::string base = kBase) {
    // The registry is looked up by its ecosystem name rather than constructed directly, so these
    // tests also depend on "pub" being registered. New returns a result wrapper, and the owning
    // pointer is moved out of it.
    pub = std::move(*New("pub", base, FakeClient(fake)));
  }
};

// The versions are deliberately out of numeric order, and their "published" members cover a zoned
// time, null and absence. The values under "latest" differ from those of the 1.0.0 entry
// (BSD-3-Clause against MIT, two different homepages), so reading the wrong pubspec shows up in a
// test.
constexpr char kHttp[] = R"({
  "name": "http",
  "latest": {"version": "1.2.0", "published": "2024-01-02T03:04:05.5Z",
             "pubspec": {"name": "http", "version": "1.2.0", "description": "HTTP requests",
                         "homepage": "https://dart.dev", "repository": "https://github.com/dart-lang/http",
                         "license": "BSD-3-Clause", "dependencies": {"async": "^2.5.0", "meta": {"sdk": "x"}},
                         "dev_dependencies": {"test": "any"}, "environment": {"sdk": ">=3.0.0"}},
             "archive_url": "https://pub.dev/api/archives/http-1.2.0.tar.gz"},
  "versions": [
    {"version": "1.0.0", "published": "2023-05-01T12:00:00+02:00",
     "pubspec": {"license": "MIT", "homepage": "https://old.example"}},
    {"version": "0.9.0", "published": null, "pubspec": {}},
    {"version": "1.2.0", "pubspec": {"license": "BSD-3-Clause"}}
  ]
})";

TEST(Pub, FetchPackageTakesTheLatestPubspec) {
  Fixture f;
  f.fake->AddJSON(At("http"), kHttp);
  auto pkg = f.pub->FetchPackage(Context::Background(), "http");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "http");
  EXPECT_EQ(pkg->Description, "HTTP requests");
  EXPECT_EQ(pkg->Homepage, "https://dart.dev");
  EXPECT_EQ(pkg->Repository, "https://github.com/dart-lang/http");
  EXPECT_EQ(pkg->Licenses, "BSD-3-Clause");
  EXPECT_TRUE(pkg->Keywords.empty());
  EXPECT_EQ(pkg->Namespace, "");
  EXPECT_TRUE(pkg->Metadata.empty());
  EXPECT_EQ(f.fake->RequestedURLs(), std::vector<std::string>{At("http")});
}

TEST(Pub, RepositoryFallsBackToHomepage) {
  struct Case {
    std::string doc, name, homepage, repository;
  };
  const std::vector<Case> cases = {
      {R"({"name": "Other", "latest": {"pubspec": {"homepage": "https://h.example"}}})", "Other",
       "https://h.example", "https://h.example"},
      {R"({"name": "a", "latest": {"pubspec": {"homepage": "https://h", "repository": ""}}})", "a",
       "https://h", "https://h"},
      {R"({"name": "a", "latest": {"pubspec": {"repository": "https://r"}}})", "a", "",
       "https://r"},
      {R"({"name": "a", "latest": {"version": "1.0.0"}})", "a", "", ""},
      {R"({"name": "a", "latest": null, "versions": []})", "a", "", ""},
      {R"({"name": "a"})", "a", "", ""},
  };
  for (const Case& c : cases) {
    // The cases answer the same URL with different bodies, so each gets a transport of its own.
    Fixture f;
    f.fake->AddJSON(At("a"), c.doc);
    auto pkg = f.pub->FetchPackage(Context::Background(), "a");
    ASSERT_TRUE(pkg.has_value()) << c.doc << ": " << pkg.error().Message();
    EXPECT_EQ(pkg->Name, c.name) << c.doc;  // the document's name, not the requested one
    EXPECT_EQ(pkg->Homepage, c.homepage) << c.doc;
    EXPECT_EQ(pkg->Repository, c.repository) << c.doc;
  }
}

TEST(Pub, FetchVersionsKeepsDocumentOrder) {
  Fixture f;
  f.fake->AddJSON(At("http"), kHttp);
  auto versions = f.pub->FetchVersions(Context::Background(), "http");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  EXPECT_THAT(Numbers(*versions), ElementsAre("1.0.0", "0.9.0", "1.2.0"));
  const Version& first = (*versions)[0];
  // The document says 12:00 at +02:00, which is 10:00 UTC: 1682942400 is noon UTC on that day,
  // less 7200 seconds. The offset is checked separately because the instant alone would not show
  // that it was kept.
  EXPECT_EQ(first.PublishedAt, Timestamp::FromUnix(1682942400 - 7200));
  EXPECT_EQ(first.PublishedAt.OffsetSeconds(), 7200);
  EXPECT_EQ(first.Licenses, "MIT");
  EXPECT_EQ(first.Integrity, "");
  EXPECT_EQ(first.Status, VersionStatus::kNone);
  EXPECT_TRUE(first.Metadata.empty());
  EXPECT_FALSE((*versions)[1].PublishedAt.IsSet());  // null
  EXPECT_EQ((*versions)[1].Licenses, "");
  EXPECT_FALSE((*versions)[2].PublishedAt.IsSet());  // absent
  EXPECT_EQ((*versions)[2].Licenses, "BSD-3-Clause");

  // An empty version list is a success with no entries, not a missing package, and the same
  // document still yields its description through "latest".
  f.fake->AddJSON(At("none"), R"({"name": "none", "latest": {"pubspec": {"description": "d"}},
                                  "versions": []})");
  auto none = f.pub->FetchVersions(Context::Background(), "none");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  auto pkg = f.pub->FetchPackage(Context::Background(), "none");
  ASSERT_TRUE(pkg.has_value());
  EXPECT_EQ(pkg->Description, "d");
}

// Separates three outcomes: a 404 becomes a not-found error naming the package, other failing
// statuses stay HTTP errors with their code, and a body that cannot be decoded is neither of the
// two.
TEST(Pub, Errors) {
  Fixture f;
  f.fake->Add(At("missing"), FakeResponse::Status(404, "{}"));
  f.fake->Add(At("broken"), FakeResponse::Status(500, "oops"));
  f.fake->Add(At("limited"), FakeResponse::Status(403));
  // A rejected "published" anywhere fails the document, for both operations.
  f.fake->AddJSON(At("badtime"), R"({"name": "badtime", "latest": {"pubspec": {}},
      "versions": [{"version": "1.0.0", "published": "2023-05-01"}]})");
  f.fake->AddJSON(At("badlatest"), R"({"name": "x", "latest": {"published": "yesterday"}})");
  // Decoded but unused members are type-checked too.
  f.fake->AddJSON(At("baddeps"),
                  R"({"name": "x", "latest": {"pubspec": {"dev_dependencies": []}}})");
  f.fake->AddJSON(At("badjson"), R"({"name": )");
  Context ctx;

  auto missing = f.pub->FetchPackage(ctx, "missing");
  EXPECT_THAT(missing, IsNotFound());
  EXPECT_EQ(missing.error().Message(), "pub: package missing not found");
  EXPECT_THAT(f.pub->FetchVersions(ctx, "missing"), IsNotFound());
  EXPECT_THAT(f.pub->FetchVersions(ctx, "broken"), IsHTTPError(500));
  EXPECT_THAT(f.pub->FetchPackage(ctx, "limited"), IsHTTPError(403));
  for (const char* name : {"badtime", "badlatest", "baddeps", "badjson"}) {
    for (bool versions : {false, true}) {
      // The two fetches return different result types, so the error is taken out into a common
      // variable before the result goes out of scope. Both are tried on each name because a fault
      // under "versions" must fail FetchPackage too, and one under "latest" must fail
      // FetchVersions.
      std::optional<Error> err;
      if (versions) {
        auto r = f.pub->FetchVersions(ctx, name);
        ASSERT_FALSE(r.has_value()) << name;
        err = r.error();
      } else {
        auto r = f.pub->FetchPackage(ctx, name);
        ASSERT_FALSE(r.has_value()) << name;
        err = r.error();
      }
      EXPECT_FALSE(err->Is(ErrNotFound)) << name;
      // As gives a null pointer when the error is not of the requested kind; a malformed document
      // must not look like a failed HTTP status.
      EXPECT_EQ(err->As<HTTPError>(), nullptr) << name;
    }
  }
}

TEST(Pub, URLBuilders) {
  // The trailing slash is there to be trimmed: the registry links below have a single slash before
  // "packages".
  Fixture f("https://mirror.test/");
  const URLBuilder& urls = f.pub->URLs();
  struct Case {
    std::string name, version, registry, download, purl, documentation;
  };
  // Download and Documentation name the public service's host whatever the base URL.
  const Case cases[] = {
      {"http", "", "https://mirror.test/packages/http", "", "pkg:pub/http",
       "https://pub.dev/documentation/http/latest/"},
      {"http", "1.2.0", "https://mirror.test/packages/http/versions/1.2.0",
       "https://pub.dev/packages/http/versions/1.2.0.tar.gz", "pkg:pub/http@1.2.0",
       "https://pub.dev/documentation/http/1.2.0/"},
      {"Flutter_X", "2.0.0+1", "https://mirror.test/packages/Flutter_X/versions/2.0.0+1",
       "https://pub.dev/packages/Flutter_X/versions/2.0.0+1.tar.gz", "pkg:pub/Flutter_X@2.0.0+1",
       "https://pub.dev/documentation/Flutter_X/2.0.0+1/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(urls.Registry(c.name, c.version), c.registry);
    EXPECT_EQ(urls.Download(c.name, c.version), c.download);
    EXPECT_EQ(urls.PURL(c.name, c.version), c.purl);
    EXPECT_EQ(urls.Documentation(c.name, c.version), c.documentation);
  }
}

TEST(Pub, RealResponses) {
  // The first macro argument names the variable that holds the stored document, which is then
  // served like an inline one.
  TESSARY_FIXTURE_OR_SKIP(meta, "pub/packages_meta.json");
  TESSARY_FIXTURE_OR_SKIP(protobuf, "pub/packages_protobuf.json");
  TESSARY_FIXTURE_OR_SKIP(retry, "pub/packages_retry.json");
  Fixture f;
  f.fake->AddJSON(At("meta"), meta);
  f.fake->AddJSON(At("protobuf"), protobuf);
  f.fake->AddJSON(At("retry"), retry);
  Context ctx;

  auto pkg = f.pub->FetchPackage(ctx, "meta");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "meta");
  EXPECT_EQ(pkg->Homepage, "");
  EXPECT_EQ(pkg->Repository, "https://github.com/dart-lang/sdk/tree/main/pkg/meta");
  EXPECT_EQ(pkg->Licenses, "");
  auto versions = f.pub->FetchVersions(ctx, "meta");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  // The exact count and both ends of the list catch dropped entries and a changed order; the
  // numbers belong to the stored file and must be updated with it.
  ASSERT_EQ(versions->size(), 112u);
  EXPECT_EQ(versions->front().Number, "0.2.7");
  EXPECT_EQ(versions->front().PublishedAt.UnixSeconds(), 1354310694);
  EXPECT_EQ(versions->back().Number, "1.15.0");
  EXPECT_EQ(versions->back().PublishedAt.UnixSeconds(), 1715097538);
  for (const Version& v : *versions) EXPECT_TRUE(v.PublishedAt.IsSet()) << v.Number;

  auto r = f.pub->FetchPackage(ctx, "retry");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  // Here homepage and repository are both given and differ, so the fallback must leave the
  // repository alone, including its ".git" ending.
  EXPECT_EQ(r->Homepage, "https://github.com/google/dart-neats/tree/master/retry");
  EXPECT_EQ(r->Repository, "https://github.com/google/dart-neats.git");

  auto p = f.pub->FetchVersions(ctx, "protobuf");
  ASSERT_TRUE(p.has_value()) << p.error().Message();
  EXPECT_EQ(p->size(), 87u);
  EXPECT_EQ(p->back().Number, "3.1.0");
  EXPECT_EQ(p->back().PublishedAt.UnixSeconds(), 1692012399);
}

// Pubspec dependency values: a constraint text, null (any version), or a source object.
constexpr char kDeps[] = R"({
  "name": "app",
  "latest": {"version": "2.0.0", "pubspec": {
      "dependencies": {"http": "^1.0.0", "flutter": {"sdk": "flutter"}, "any_dep": null,
                       "hosted_dep": {"hosted": "https://other.test", "version": ">=1.0.0 <2.0.0"},
                       "git_dep": {"git": {"url": "https://g.test/x.git", "ref": "main"}}},
      "dev_dependencies": {"test": "any"}}},
  "versions": [
    {"version": "1.0.0", "pubspec": {"dependencies": {"path": "1.8.0"}}},
    {"version": "1.5.0", "pubspec": {}},
    {"version": "2.0.0", "pubspec": {"dependencies": {"http": "^1.0.0"}}}
  ]
})";

// A plain text value is the constraint itself, a null gives an empty one, and a source object
// contributes only its "version" member if it has one. So hosted_dep keeps ">=1.0.0 <2.0.0", while
// flutter and git_dep end up with an empty requirement but are still listed.
TEST(Pub, FetchDependencies) {
  const std::string runtime(scope::kRuntime), development(scope::kDevelopment);
  struct Case {
    std::string version;
    std::vector<Dependency> want;
  };
  const std::vector<Case> cases = {
      // No version: the "latest" pubspec, runtime then development, in the document's order.
      {"",
       {{"http", "^1.0.0", runtime, false},
        {"flutter", "", runtime, false},
        {"any_dep", "", runtime, false},
        {"hosted_dep", ">=1.0.0 <2.0.0", runtime, false},
        {"git_dep", "", runtime, false},
        {"test", "any", development, false}}},
      {"1.0.0", {{"path", "1.8.0", runtime, false}}},
      {"1.5.0", {}},
      // A listed version is read from "versions", not from "latest".
      {"2.0.0", {{"http", "^1.0.0", runtime, false}}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.fake->AddJSON(At("app"), kDeps);
    auto deps = f.pub->FetchDependencies(Context::Background(), "app", c.version);
    ASSERT_TRUE(deps.has_value()) << c.version << ": " << deps.error().Message();
    // Comparing whole vectors checks order, count, scope and the optional flag together; a
    // development dependency is marked by its scope, not as optional.
    EXPECT_EQ(*deps, c.want) << c.version;
    // Asking for a particular version costs no extra request, since the package document carries
    // the pubspecs of the listed versions.
    EXPECT_EQ(f.fake->RequestedURLs(), std::vector<std::string>{At("app")});
  }
}

TEST(Pub, FetchDependenciesErrors) {
  Fixture f;
  f.fake->AddJSON(At("app"), kDeps);
  f.fake->Add(At("missing"), FakeResponse::Status(404));
  f.fake->Add(At("broken"), FakeResponse::Status(500));
  Context ctx;
  // The document loads but lists no 9.9.9, so the error is raised after the lookup and its message
  // names the version. A 404 for the document itself gives the message without a version.
  auto unknown = f.pub->FetchDependencies(ctx, "app", "9.9.9");
  EXPECT_THAT(unknown, IsNotFound());
  EXPECT_EQ(unknown.error().Message(), "pub: package app version 9.9.9 not found");
  auto missing = f.pub->FetchDependencies(ctx, "missing", "");
  EXPECT_THAT(missing, IsNotFound());
  EXPECT_EQ(missing.error().Message(), "pub: package missing not found");
  EXPECT_THAT(f.pub->FetchDependencies(ctx, "broken", "1.0.0"), IsHTTPError(500));
}

TEST(Pub, FetchMaintainersReadsThePublisher) {
  const std::string url = At("http") + "/publisher";
  struct Case {
    FakeResponse response;
    std::vector<Maintainer> want;
  };
  // A publisher ID becomes one maintainer with the role "publisher". A null or absent ID means no
  // publisher and gives an empty list, not an error.
  const std::vector<Case> cases = {
      {FakeResponse::Ok(R"({"publisherId": "dart.dev"})"),
       {{"", "dart.dev", "", "", "", "publisher"}}},
      {FakeResponse::Ok(R"({"publisherId": null})"), {}},
      {FakeResponse::Ok(R"({})"), {}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.fake->Add(url, c.response);
    auto owners = f.pub->FetchMaintainers(Context::Background(), "http");
    ASSERT_TRUE(owners.has_value()) << c.response.Body << ": " << owners.error().Message();
    EXPECT_EQ(*owners, c.want) << c.response.Body;
    // The publisher has its own address, and the package document must not be requested as well.
    EXPECT_EQ(f.fake->RequestedURLs(), std::vector<std::string>{url});
  }
  // The 404 comes from the publisher address, yet the message speaks of the package; other
  // statuses remain HTTP errors.
  Fixture f;
  f.fake->Add(At("gone") + "/publisher", FakeResponse::Status(404));
  f.fake->Add(At("down") + "/publisher", FakeResponse::Status(503));
  auto gone = f.pub->FetchMaintainers(Context::Background(), "gone");
  EXPECT_THAT(gone, IsNotFound());
  EXPECT_EQ(gone.error().Message(), "pub: package gone not found");
  EXPECT_THAT(f.pub->FetchMaintainers(Context::Background(), "down"), IsHTTPError(503));
}

TEST(Pub, RealResponsesDependencies) {
  TESSARY_FIXTURE_OR_SKIP(protobuf, "pub/packages_protobuf.json");
  TESSARY_FIXTURE_OR_SKIP(meta, "pub/packages_meta.json");
  Fixture f;
  f.fake->AddJSON(At("protobuf"), protobuf);
  f.fake->AddJSON(At("meta"), meta);
  const std::string runtime(scope::kRuntime), development(scope::kDevelopment);
  auto deps = f.pub->FetchDependencies(Context::Background(), "protobuf", "");
  ASSERT_TRUE(deps.has_value()) << deps.error().Message();
  EXPECT_EQ(*deps, (std::vector<Dependency>{
                       {"collection", "^1.15.0", runtime, false},
                       {"fixnum", "^1.0.0", runtime, false},
                       {"meta", "^1.7.0", runtime, false},
                       {"dart_flutter_team_lints", "^1.0.0", development, false},
                       {"matcher", "^0.12.11", development, false},
                       {"test", "^1.16.0", development, false},
                   }));
  // The latest pubspec of meta has "dependencies": null.
  auto m = f.pub->FetchDependencies(Context::Background(), "meta", "");
  ASSERT_TRUE(m.has_value()) << m.error().Message();
  // A null dependency map counts as empty instead of failing the decode, so only the development
  // entry remains.
  EXPECT_EQ(*m, (std::vector<Dependency>{{"lints", "any", development, false}}));
}

}  // namespace
}  // namespace tessary
