/*
 * Exercises the Clojars client against canned HTTP answers, so the tests need no network. A
 * fixture joins a fake transport to a client made by New; a test registers answers by full URL,
 * calls a fetch method, then checks the mapped result and often the log of requested URLs. Package
 * data, versions, maintainers and the dependencies of the latest version come from one JSON
 * artifact document, while the dependencies of a given version come from a POM on the repository
 * host. Answers have to be registered before the call that reads them. Coordinate parsing and URL
 * building need no answers.
 */
#include "clojars/clojars.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fake_transport.hpp"
#include "support/matchers.hpp"
#include "tessary/tessary.hpp"

namespace tessary::clojars {
namespace {

using ::testing::ElementsAre;
using testing::FakeClient;
using testing::FakeResponse;
using testing::FakeTransport;
using testing::IsHTTPError;
using testing::IsNotFound;

constexpr char kBase[] = "http://clojars.test";

// The path must begin with a slash, because kBase has no trailing one and the two are joined as
// they stand. The result has to equal the URL the client asks for, or the fake will not find the
// registered answer.
std::string At(const std::string& path) { return std::string(kBase) + path; }

// The test keeps its own shared pointer to the transport, so it can add answers and read the
// request log after the client is built on it. The member initialiser of fake runs before the
// constructor body, so FakeClient receives a live transport. The base must be one that New
// accepts, since its result is dereferenced at once.
struct Fixture {
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  std::unique_ptr<tessary::Registry> clojars;
  explicit Fixture(std::string base = kBase) {
    clojars = std::move(*New("clojars", base, FakeClient(fake)));
  }
};

// The artifact document as the service writes it: it carries the licences, the source repository
// and every version itself.
constexpr char kRing[] = R"({
  "group_name": "ring", "jar_name": "ring-core", "description": "Ring core libraries.",
  "homepage": "https://github.com/ring-clojure/ring", "user": "weavejester", "downloads": 900,
  "latest_version": "1.10.0-RC1", "latest_release": "1.9.6",
  "licenses": [{"name": "The MIT License", "url": "http://opensource.org/licenses/MIT"},
               {"name": "EPL-1.0"}],
  "scm": {"tag": "abc", "url": "https://github.com/ring-clojure/ring.git",
          "connection": "scm:git:git://github.com/ring-clojure/ring.git",
          "developer-connection": "scm:git:ssh://git@github.com/ring-clojure/ring.git"},
  "dependencies": [{"group_name": "commons-io", "jar_name": "commons-io", "version": "2.6",
                    "scope": "compile"}],
  "recent_versions": [{"version": "1.10.0-RC1", "downloads": 12}, {"version": "1.9.6"},
                      {"version": "1.9.5", "downloads": 700}]
})";

// The first slash ends the group, so "a/b/c" gives group "a" and artifact "b/c". A name without a
// slash fills both halves, while an empty half stays empty, as in "/x" and "x/".
TEST(ClojarsCoordinates, SplitAtTheFirstSlash) {
  struct Case {
    std::string name, group, artifact, display;
  };
  const std::vector<Case> cases = {
      {"ring/ring-core", "ring", "ring-core", "ring/ring-core"},
      {"hiccup", "hiccup", "hiccup", "hiccup"},
      {"hiccup/hiccup", "hiccup", "hiccup", "hiccup"},
      {"a/b/c", "a", "b/c", "a/b/c"},
      {"/x", "", "x", "/x"},
      {"x/", "x", "", "x/"},
      {" a / b ", " a ", " b ", " a / b "},  // nothing is trimmed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [group, artifact] = ParseCoordinates(c.name);
    EXPECT_EQ(group, c.group);
    EXPECT_EQ(artifact, c.artifact);
    // Formats the parsed pair, not the input, which makes this a round trip. It gives the input
    // back except when both halves are equal and written out: "hiccup/hiccup" is displayed as
    // "hiccup".
    EXPECT_EQ(FormatName(group, artifact), c.display);
  }
}

TEST(ClojarsURLs, Builders) {
  // The base ends in a slash, yet the expected pages have a single slash after the host, so the
  // builder has to drop the extra one. Download links do not follow this base, as artifacts live
  // on their own host.
  Fixture f("https://mirror.test/");
  const URLBuilder& urls = f.clojars->URLs();
  struct Case {
    std::string name, version, registry, download, purl;
  };
  // Without a version there is no download link. Dots in the group become directories in the
  // download path, "org.clj-commons" giving "org/clj-commons", but stay dots in the page address
  // and the purl. Equal halves shorten to one name on the page, while the purl still writes both.
  const std::vector<Case> cases = {
      {"hiccup", "", "https://mirror.test/hiccup", "", "pkg:clojars/hiccup/hiccup"},
      {"hiccup", "2.0.0", "https://mirror.test/hiccup/versions/2.0.0",
       "https://repo.clojars.org/hiccup/hiccup/2.0.0/hiccup-2.0.0.jar",
       "pkg:clojars/hiccup/hiccup@2.0.0"},
      {"org.clj-commons/byte-streams", "0.3.4",
       "https://mirror.test/org.clj-commons/byte-streams/versions/0.3.4",
       "https://repo.clojars.org/org/clj-commons/byte-streams/0.3.4/byte-streams-0.3.4.jar",
       "pkg:clojars/org.clj-commons/byte-streams@0.3.4"},
      {"org.clj-commons/byte-streams", "", "https://mirror.test/org.clj-commons/byte-streams", "",
       "pkg:clojars/org.clj-commons/byte-streams"},
      {"ring/ring", "1.0", "https://mirror.test/ring/versions/1.0",
       "https://repo.clojars.org/ring/ring/1.0/ring-1.0.jar", "pkg:clojars/ring/ring@1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + "@" + c.version);
    EXPECT_EQ(urls.Registry(c.name, c.version), c.registry);
    EXPECT_EQ(urls.Download(c.name, c.version), c.download);
    EXPECT_EQ(urls.PURL(c.name, c.version), c.purl);
  }
  // Documentation is on its own host, always with group and artifact.
  EXPECT_EQ(urls.Documentation("hiccup", ""), "https://cljdoc.org/d/hiccup/hiccup");
  // The group keeps its dots here, unlike in the download path, and the version is one more path
  // segment.
  EXPECT_EQ(urls.Documentation("org.clj-commons/byte-streams", "0.3.4"),
            "https://cljdoc.org/d/org.clj-commons/byte-streams/0.3.4");
  EXPECT_EQ(f.clojars->Ecosystem(), "clojars");
  EXPECT_EQ(DefaultURL("clojars"), "https://clojars.org");
}

TEST(ClojarsFetchPackage, MapsTheArtifactDocumentInOneRequest) {
  Fixture f;
  f.fake->AddJSON(At("/api/artifacts/ring/ring-core"), kRing);
  auto pkg = f.clojars->FetchPackage(Context::Background(), "ring/ring-core");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "ring/ring-core");
  EXPECT_EQ(pkg->Description, "Ring core libraries.");
  EXPECT_EQ(pkg->Homepage, "https://github.com/ring-clojure/ring");
  // Taken from the "url" entry of "scm"; the two connection strings beside it carry an "scm:git:"
  // prefix and are not used.
  EXPECT_EQ(pkg->Repository, "https://github.com/ring-clojure/ring");  // without ".git"
  // Licence names are joined by a comma without a space, in document order. The second entry has
  // no "url", which does no harm.
  EXPECT_EQ(pkg->Licenses, "The MIT License,EPL-1.0");
  EXPECT_TRUE(pkg->Keywords.empty());
  EXPECT_EQ(pkg->Namespace, "ring");
  // The exact size keeps other document fields, such as "downloads" or "user", from slipping into
  // the metadata unnoticed.
  ASSERT_EQ(pkg->Metadata.size(), 2u);
  EXPECT_EQ(std::get<std::string>(pkg->Metadata.at("group_name")), "ring");
  EXPECT_EQ(std::get<std::string>(pkg->Metadata.at("jar_name")), "ring-core");
  // The whole request log is compared, so one extra request for the same or another document would
  // fail the test.
  EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(At("/api/artifacts/ring/ring-core")));
}

TEST(ClojarsFetchPackage, NamesRepositoryAndLicences) {
  struct Case {
    std::string name, path, doc, display, repository, licenses;
  };
  // The requested spelling goes into the path, but the result takes its names from the document:
  // "Hiccup" asks for Hiccup/Hiccup and comes back as "hiccup". One ".git" suffix is removed, so
  // "y.git.git" becomes "y.git". An empty "scm", a null "scm" and null "licenses" all read as
  // absent, not as errors.
  const std::vector<Case> cases = {
      // A single name is both group and artifact.
      {"hiccup", "/api/artifacts/hiccup/hiccup",
       R"({"group_name": "hiccup", "jar_name": "hiccup"})", "hiccup", "", ""},
      // The document's names, not the requested text.
      {"Hiccup", "/api/artifacts/Hiccup/Hiccup",
       R"({"group_name": "hiccup", "jar_name": "hiccup", "scm": {"url": "https://x/y.git.git"}})",
       "hiccup", "https://x/y.git", ""},
      {"g/a", "/api/artifacts/g/a",
       R"({"group_name": "g", "jar_name": "a", "scm": {},
           "licenses": [{"name": "A"}, {"name": "B"}]})",
       "g/a", "", "A,B"},
      {"g/a", "/api/artifacts/g/a",
       R"({"group_name": "g", "jar_name": "a", "scm": null, "licenses": null})", "g/a", "", ""},
  };
  for (const auto& c : cases) {
    // Traces the document because two rows share the name "g/a", which would not tell them apart.
    SCOPED_TRACE(c.doc);
    // A new fixture for each row keeps the request count at one and stops the two "g/a" rows from
    // sharing an answer.
    Fixture f;
    f.fake->AddJSON(At(c.path), c.doc);
    auto pkg = f.clojars->FetchPackage(Context::Background(), c.name);
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    EXPECT_EQ(pkg->Name, c.display);
    EXPECT_EQ(pkg->Repository, c.repository);
    EXPECT_EQ(pkg->Licenses, c.licenses);
    EXPECT_EQ(f.fake->Requests().size(), 1u);
  }
}

TEST(ClojarsFetchVersions, EveryListedVersionFromTheArtifactDocument) {
  Fixture f;
  f.fake->AddJSON(At("/api/artifacts/ring/ring-core"), kRing);
  auto versions = f.clojars->FetchVersions(Context::Background(), "ring/ring-core");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  // A fatal check, because the loop below indexes the result by the expected positions.
  ASSERT_EQ(versions->size(), 3u);
  // Same order as "recent_versions" in kRing. The entry for 1.9.6 has no "downloads" there, so its
  // count is 0.
  const std::vector<std::pair<std::string, std::int64_t>> expected = {
      {"1.10.0-RC1", 12}, {"1.9.6", 0}, {"1.9.5", 700}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Version& v = (*versions)[i];
    EXPECT_EQ(v.Number, expected[i].first);
    // The "downloads" key is present even when the document gives no count, so readers of the
    // metadata need not test for it.
    ASSERT_EQ(v.Metadata.size(), 1u);
    EXPECT_EQ(std::get<std::int64_t>(v.Metadata.at("downloads")), expected[i].second);
    // The entries carry no date, licence or checksum, so these fields stay unset or empty instead
    // of being filled from the package.
    EXPECT_FALSE(v.PublishedAt.IsSet());
    EXPECT_EQ(v.Licenses, "");
    EXPECT_EQ(v.Integrity, "");
    EXPECT_EQ(v.Status, VersionStatus::kNone);
  }
  // No per-version requests: the service has no version document.
  EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(At("/api/artifacts/ring/ring-core")));

  // An empty version list is a success with no versions, not a missing package.
  Fixture empty;
  empty.fake->AddJSON(At("/api/artifacts/e/e"), R"({"group_name": "e", "jar_name": "e",
                                                    "recent_versions": []})");
  auto none = empty.clojars->FetchVersions(Context::Background(), "e");
  ASSERT_TRUE(none.has_value()) << none.error().Message();
  EXPECT_TRUE(none->empty());
}

TEST(ClojarsFetch, ArtifactErrors) {
  // The base ends in a slash while the answers are registered without a doubled one, so requests
  // match only if the client drops it.
  Fixture f("http://clojars.test/");
  f.fake->Add(At("/api/artifacts/missing/missing"), FakeResponse::Status(404, "Not Found"));
  f.fake->Add(At("/api/artifacts/g/broken"), FakeResponse::Status(502));
  // The wrong kinds are deliberate: a number where "tag" should be text, and below it a download
  // count written as text, which is not converted.
  f.fake->AddJSON(At("/api/artifacts/g/badscm"), R"({"scm": {"tag": 3}})");
  f.fake->AddJSON(At("/api/artifacts/g/badversions"),
                  R"({"recent_versions": [{"downloads": "7"}]})");
  Context ctx;

  auto missing = f.clojars->FetchPackage(ctx, "missing");
  EXPECT_THAT(missing, IsNotFound());
  ASSERT_FALSE(missing.has_value());
  // The message shows the display form, "missing", although the request went to missing/missing.
  EXPECT_EQ(missing.error().Message(), "clojars: package missing not found");
  EXPECT_THAT(f.clojars->FetchVersions(ctx, "missing"), IsNotFound());
  EXPECT_THAT(f.clojars->FetchPackage(ctx, "g/broken"), IsHTTPError(502));
  EXPECT_THAT(f.clojars->FetchVersions(ctx, "g/broken"), IsHTTPError(502));
  // Both documents go through FetchVersions. The first has its fault in "scm", which versions do
  // not use, so the call fails on the document as a whole and not just on the part it needs.
  for (std::string_view name : {"g/badscm", "g/badversions"}) {
    auto bad = f.clojars->FetchVersions(ctx, name);
    ASSERT_FALSE(bad.has_value()) << name;
    EXPECT_NE(bad.error().As<DecodeError>(), nullptr) << bad.error().Message();
  }
  // Earlier calls in this test have already made requests, so the count is remembered and compared
  // instead of expecting zero.
  const std::size_t before = f.fake->Requests().size();
  // A ".." segment would climb to another path on the server, so the name is refused before a
  // request is made.
  auto refused = f.clojars->FetchPackage(ctx, "g/../a");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), "invalid package name: g/../a");
  EXPECT_EQ(f.fake->Requests().size(), before);
}

// An empty version means the latest, read from the artifact document without touching the
// repository host. Scope "compile" and a null scope both become "runtime"; "provided" and "test"
// are kept.
TEST(ClojarsFetchDependencies, LatestFromTheArtifactDocument) {
  Fixture f;
  f.fake->AddJSON(At("/api/artifacts/ring/ring-core"), R"({
    "group_name": "ring", "jar_name": "ring-core", "user": "weavejester",
    "latest_version": "1.10.0",
    "dependencies": [
      {"group_name": "org.clojure", "jar_name": "clojure", "version": "1.9.0", "scope": "provided"},
      {"group_name": "ring", "jar_name": "ring-codec", "version": "1.2.0", "scope": "compile"},
      {"group_name": "commons-io", "jar_name": "commons-io", "version": "2.6", "scope": null},
      {"group_name": "clj-time", "jar_name": "clj-time", "version": "0.15.2", "scope": "test"}
    ]})");
  auto deps = f.clojars->FetchDependencies(Context::Background(), "ring/ring-core", "");
  ASSERT_TRUE(deps.has_value()) << deps.error().Message();
  // Names as Clojars writes them: the artifact alone when group and artifact are equal.
  EXPECT_EQ(*deps, (std::vector<Dependency>{{"org.clojure/clojure", "1.9.0", "provided", false},
                                            {"ring/ring-codec", "1.2.0", "runtime", false},
                                            {"commons-io", "2.6", "runtime", false},
                                            {"clj-time", "0.15.2", "test", false}}));
  EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(At("/api/artifacts/ring/ring-core")));
}

TEST(ClojarsFetchDependencies, AuthorWrittenDependenciesNeverFailOtherFetches) {
  Fixture f;
  // Here "user" is a list and the one dependency has a numeric version and no names. Unlike "scm"
  // or "recent_versions", these two fields are read leniently: what does not fit is left out and
  // the fetch still succeeds.
  f.fake->AddJSON(At("/api/artifacts/g/a"), R"({"group_name": "g", "jar_name": "a",
      "user": ["not", "a", "name"], "dependencies": [{"version": 1}]})");
  Context ctx;
  auto pkg = f.clojars->FetchPackage(ctx, "g/a");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "g/a");
  auto deps = f.clojars->FetchDependencies(ctx, "g/a", "");
  ASSERT_TRUE(deps.has_value()) << deps.error().Message();
  EXPECT_TRUE(deps->empty());
  auto m = f.clojars->FetchMaintainers(ctx, "g/a");
  ASSERT_TRUE(m.has_value()) << m.error().Message();
  EXPECT_TRUE(m->empty());
}

// A version's project document on the repository host.
constexpr char kRingCorePOM[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<project xmlns="http://maven.apache.org/POM/4.0.0">
  <modelVersion>4.0.0</modelVersion>
  <groupId>ring</groupId>
  <artifactId>ring-core</artifactId>
  <version>1.9.5</version>
  <dependencies>
    <dependency>
      <groupId>org.clojure</groupId><artifactId>clojure</artifactId><version>1.7.0</version>
      <scope>provided</scope>
    </dependency>
    <dependency>
      <groupId>ring</groupId><artifactId>ring-codec</artifactId><version>${codec.version}</version>
    </dependency>
    <dependency>
      <groupId>commons-fileupload</groupId><artifactId>commons-fileupload</artifactId>
      <version>1.4</version><optional>true</optional>
    </dependency>
    <dependency>
      <groupId>clj-time</groupId><artifactId>clj-time</artifactId><version>0.15.2</version>
      <scope>test</scope>
    </dependency>
    <dependency>
      <groupId>javax.servlet</groupId><artifactId>servlet-api</artifactId><version>2.5</version>
      <scope>system</scope>
    </dependency>
  </dependencies>
  <dependencyManagement><dependencies><dependency>
    <groupId>managed</groupId><artifactId>only</artifactId><version>1</version>
  </dependency></dependencies></dependencyManagement>
</project>)";

TEST(ClojarsFetchDependencies, GivenVersionFromItsProjectDocument) {
  Fixture f;
  // The path is the group, the artifact, the version, then a file named after artifact and
  // version.
  const std::string pom = "https://repo.clojars.org/ring/ring-core/1.9.5/ring-core-1.9.5.pom";
  f.fake->Add(pom, FakeResponse::Ok(kRingCorePOM));
  auto deps = f.clojars->FetchDependencies(Context::Background(), "ring/ring-core", "1.9.5");
  ASSERT_TRUE(deps.has_value()) << deps.error().Message();
  // The property reference is passed on unexpanded. A missing scope becomes "runtime" and "system"
  // becomes "provided", while the optional flag is carried over. The entry under
  // dependencyManagement is absent, since it pins a version without adding a dependency.
  EXPECT_EQ(*deps,
            (std::vector<Dependency>{{"org.clojure/clojure", "1.7.0", "provided", false},
                                     {"ring/ring-codec", "${codec.version}", "runtime", false},
                                     {"commons-fileupload", "1.4", "runtime", true},
                                     {"clj-time", "0.15.2", "test", false},
                                     {"javax.servlet/servlet-api", "2.5", "provided", false}}));
  EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(pom));

  // A group with dots is a path on the repository.
  f.fake->Add("https://repo.clojars.org/org/clj-commons/byte-streams/0.3.4/byte-streams-0.3.4.pom",
              FakeResponse::Ok("<project/>"));
  // A project without a dependencies element gives an empty list, not a decode error.
  auto none =
      f.clojars->FetchDependencies(Context::Background(), "org.clj-commons/byte-streams", "0.3.4");
  ASSERT_TRUE(none.has_value()) << none.error().Message();
  EXPECT_TRUE(none->empty());
}

TEST(ClojarsFetchDependencies, Errors) {
  Fixture f;
  f.fake->Add("https://repo.clojars.org/g/a/1.0/a-1.0.pom", FakeResponse::Status(500));
  // The element is never closed, so the body is not well-formed XML and a 200 answer still ends in
  // a decode error.
  f.fake->Add("https://repo.clojars.org/g/a/2.0/a-2.0.pom", FakeResponse::Ok("<project>"));
  Context ctx;
  // No answer is registered for 9.9, which the client reports as not found. Since a version was
  // asked for, the message names it as well as the package.
  auto missing = f.clojars->FetchDependencies(ctx, "g/a", "9.9");
  EXPECT_THAT(missing, IsNotFound());
  EXPECT_EQ(missing.error().Message(), "clojars: package g/a version 9.9 not found");
  // With no version the artifact document is asked for instead, and it is not registered either.
  EXPECT_THAT(f.clojars->FetchDependencies(ctx, "g/a", ""), IsNotFound());
  EXPECT_THAT(f.clojars->FetchDependencies(ctx, "g/a", "1.0"), IsHTTPError(500));
  auto bad = f.clojars->FetchDependencies(ctx, "g/a", "2.0");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().As<DecodeError>(), nullptr) << bad.error().Message();
  const std::size_t before = f.fake->Requests().size();
  // Each of these would change the meaning of the URL: "?" starts a query, "#" a fragment and ".."
  // a parent step. They are refused without a request, with the wording used for a bad name.
  for (std::string_view version : {"1?x", "..", "1#a"}) {
    auto r = f.clojars->FetchDependencies(ctx, "g/a", version);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "invalid package name: " + std::string(version));
  }
  EXPECT_EQ(f.fake->Requests().size(), before);
}

TEST(ClojarsFetchMaintainers, ThePublishingUser) {
  Fixture f;
  f.fake->AddJSON(At("/api/artifacts/ring/ring-core"), kRing);
  // A document without "user" gives an empty list, whereas a missing document is an error.
  f.fake->AddJSON(At("/api/artifacts/e/e"), R"({"group_name": "e", "jar_name": "e"})");
  Context ctx;
  auto m = f.clojars->FetchMaintainers(ctx, "ring/ring-core");
  ASSERT_TRUE(m.has_value()) << m.error().Message();
  EXPECT_EQ(*m, (std::vector<Maintainer>{{"", "weavejester", "", "", "", ""}}));
  auto none = f.clojars->FetchMaintainers(ctx, "e");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  EXPECT_THAT(f.clojars->FetchMaintainers(ctx, "missing"), IsNotFound());
}

}  // namespace
}  // namespace tessary::clojars
