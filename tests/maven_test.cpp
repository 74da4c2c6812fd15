/*
 * Checks the Maven adapter against scripted HTTP answers, from coordinates and URLs to project
 * documents, dependencies and maintainers. When no version is given, one is chosen first: at Maven
 * Central from the search service, elsewhere or when the search fails from the repository's
 * metadata document. The project document (POM) of that version is then read, and its parents too
 * for packages and maintainers. Tests script answers in a Fixture, run a fetch and compare the
 * result with the request log. The XML decoders and merge helpers are also called directly, and
 * some tests use real documents.
 */
#include "maven/maven.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/maven_pom.hpp"
#include "maven/maven_internal.hpp"
#include "support/fake_transport.hpp"
#include "support/fixtures.hpp"
#include "support/matchers.hpp"
#include "tessary/tessary.hpp"

namespace tessary::maven {
namespace {

using core::DecodePOM;
using core::GroupIDToPath;
using core::pomDep;
using core::pomSCM;
using core::pomXML;

using ::testing::ElementsAre;
using testing::FakeClient;
using testing::FakeResponse;
using testing::FakeTransport;
using ::testing::IsEmpty;
using testing::IsHTTPError;
using testing::IsNotFound;

// A repository other than Maven Central's: the search service is never asked about it.
constexpr char kBase[] = "http://repo.test/maven2";
// Maven Central's own repository, the one whose artifacts the search service is asked about.
const std::string kCentral(kSpec.default_url);

// The slash is added here, so a path must start without one. URLs are compared as exact strings,
// both for scripted answers and in the log.
std::string Repo(const std::string& path) { return std::string(kBase) + "/" + path; }
// The same for the default repository, for which the search service is asked before the metadata
// document when no version is known.
std::string Central(const std::string& path) { return kCentral + "/" + path; }

// The group and artifact go in as they are, so a test with special characters must pass them
// already escaped. The adapter asks for one row when it needs a single version and for 200 rows
// when it lists versions.
std::string SearchURL(const std::string& g, const std::string& a, int rows) {
  return "https://search.maven.org/solrsearch/select?q=g:" + g + "+AND+a:" + a +
         "&core=gav&rows=" + std::to_string(rows) + "&wt=json";
}

// Leaves the order untouched, because the tests compare it with the order of the search entries or
// of the metadata document.
std::vector<std::string> Numbers(const std::vector<Version>& versions) {
  std::vector<std::string> out;
  for (const Version& v : versions) out.push_back(v.Number);
  return out;
}

// The test and the registry's client share the transport, so answers may be added or replaced
// between fetches on the same registry. The default base is not Maven Central's, so a test of the
// search path must pass kCentral.
struct Fixture {
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  std::unique_ptr<tessary::Registry> maven;
  explicit Fixture(std::string base = kBase) {
    maven = std::move(*New("maven", base, FakeClient(fake)));
  }
  // Counts the requests since the Fixture was built, not since the last fetch.
  std::size_t Requests() const { return fake->Requests().size(); }
};

// A project document with the fields the package is described from.
std::string POM(const std::string& body) {
  // The body must hold just the children of the project element. The default namespace means the
  // decoder has to match elements by their local names.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<project xmlns=\"http://maven.apache.org/POM/4.0.0\">" +
         body + "</project>";
}

const std::string kLibPOM =
    POM("<description>A library</description><url>https://lib.example</url>"
        "<licenses><license><name>A</name></license><license><name>B</name></license></licenses>"
        "<scm><url>scm:git:git://github.com/example/lib.git</url></scm>");

// The latest version, 1.1, is not the last one listed, and the list is not sorted. Tests can
// therefore tell "latest" from "last listed", and document order from sorted order.
constexpr char kLibMetadata[] = R"(<metadata>
  <groupId>org.example</groupId><artifactId>lib</artifactId>
  <versioning><latest>1.1</latest><versions>
    <version>1.0</version><version>1.1</version><version>0.9</version>
  </versions></versioning>
</metadata>)";

// Parsing only splits and reports no error; refusing incomplete coordinates is left to the fetch
// methods, as the test of invalid coordinates shows.
TEST(MavenCoordinates, ParseAndGroupPath) {
  struct Case {
    std::string in, group, artifact, version;
  };
  // A name with a single piece leaves both parts empty, whereas ":a" keeps its artifact and "g::"
  // its group. The parts can thus be empty one by one, and a caller has to check both.
  const std::vector<Case> cases = {
      {"com.google.guava:guava", "com.google.guava", "guava", ""},
      {"g:a:1.0", "g", "a", "1.0"},
      {"g:a:1.0:jar:extra", "g", "a", "1.0"},  // pieces after the third are ignored
      {"guava", "", "", ""},                   // fewer than two pieces: both empty
      {"", "", "", ""},
      {":a", "", "a", ""},
      {"g::", "g", "", ""},
      {" g : a ", " g ", " a ", ""},  // nothing is trimmed
  };
  for (const auto& c : cases) {
    const Coordinates got = ParseCoordinates(c.in);
    EXPECT_EQ(got.group_id, c.group) << c.in;
    EXPECT_EQ(got.artifact_id, c.artifact) << c.in;
    EXPECT_EQ(got.version, c.version) << c.in;
  }
  EXPECT_EQ(GroupIDToPath("com.google.guava"), "com/google/guava");
  // Each dot is replaced by itself, so two dots in a row leave an empty path segment and are not
  // collapsed.
  EXPECT_EQ(GroupIDToPath("a..b"), "a//b");
  EXPECT_EQ(GroupIDToPath("junit"), "junit");
}

TEST(MavenURLs, Builders) {
  // The trailing slash must be gone from the download URLs expected below, which have one slash
  // after the base.
  Fixture f("http://repo.test/maven2/");
  EXPECT_EQ(f.maven->Ecosystem(), "maven");
  EXPECT_EQ(DefaultURL("maven"), kSpec.default_url);
  const URLBuilder& urls = f.maven->URLs();
  struct Case {
    std::string name, version, registry, download, purl, documentation;
  };
  // Dots in the group become slashes in the download path only; the other URLs keep the group as
  // written. Without a version there is no file to name, so the download URL is empty, and the
  // rest simply drop the version. Registry, documentation and package URLs do not depend on the
  // repository's base.
  const std::vector<Case> cases = {
      {"com.google.guava:guava", "", "https://search.maven.org/artifact/com.google.guava/guava", "",
       "pkg:maven/com.google.guava/guava", "https://javadoc.io/doc/com.google.guava/guava"},
      {"com.google.guava:guava", "23.0",
       "https://search.maven.org/artifact/com.google.guava/guava/23.0/jar",
       "http://repo.test/maven2/com/google/guava/guava/23.0/guava-23.0.jar",
       "pkg:maven/com.google.guava/guava@23.0",
       "https://javadoc.io/doc/com.google.guava/guava/23.0"},
      // The version piece of the name is ignored; only the argument counts.
      {"com.google.guava:guava:9.9", "23.0",
       "https://search.maven.org/artifact/com.google.guava/guava/23.0/jar",
       "http://repo.test/maven2/com/google/guava/guava/23.0/guava-23.0.jar",
       "pkg:maven/com.google.guava/guava@23.0",
       "https://javadoc.io/doc/com.google.guava/guava/23.0"},
      {"com.google.guava:guava:9.9", "", "https://search.maven.org/artifact/com.google.guava/guava",
       "", "pkg:maven/com.google.guava/guava", "https://javadoc.io/doc/com.google.guava/guava"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.version);
    EXPECT_EQ(urls.Registry(c.name, c.version), c.registry);
    EXPECT_EQ(urls.Download(c.name, c.version), c.download);
    EXPECT_EQ(urls.PURL(c.name, c.version), c.purl);
    EXPECT_EQ(urls.Documentation(c.name, c.version), c.documentation);
  }
}

// Names are checked before anything is sent, by two rules with different messages: a general one
// for names that could alter a request, and one for a missing group or artifact.
TEST(MavenFetch, InvalidCoordinatesFailBeforeAnyRequest) {
  Fixture f;
  const Context ctx;
  struct Case {
    std::string name, message;
  };
  // A dot-dot piece, a slash, '?', '#' or '%' would point the request at another path or add a
  // query, so such names are refused even though they split into two pieces. An empty piece, as in
  // ":guava", is reported as a bad coordinate instead.
  const std::vector<Case> cases = {
      {"guava", "invalid Maven coordinate: guava (expected groupId:artifactId)"},
      // An empty name is refused by the rule every adapter shares, before it is read as one.
      {"", "invalid package name: "},
      {":guava", "invalid Maven coordinate: :guava (expected groupId:artifactId)"},
      {"com.google:", "invalid Maven coordinate: com.google: (expected groupId:artifactId)"},
      // Pieces that would change what the repository requests ask for.
      {"org.example:..", "invalid package name: org.example:.."},
      {"org.example:lib?x=1", "invalid package name: org.example:lib?x=1"},
      {"org.example#x:lib", "invalid package name: org.example#x:lib"},
      {"org.example:lib%2F..", "invalid package name: org.example:lib%2F.."},
      {"org.example:../lib", "invalid package name: org.example:../lib"},
  };
  for (const auto& c : cases) {
    auto pkg = f.maven->FetchPackage(ctx, c.name);
    ASSERT_FALSE(pkg.has_value()) << c.name;
    EXPECT_EQ(pkg.error().Message(), c.message);
    // A malformed name says nothing about whether a package exists, so it must not be taken for
    // "not found".
    EXPECT_FALSE(pkg.error().Is(ErrNotFound));
    auto versions = f.maven->FetchVersions(ctx, c.name);
    ASSERT_FALSE(versions.has_value()) << c.name;
    EXPECT_EQ(versions.error().Message(), c.message);
    // Both versions are tried because they lead down different paths: an empty one needs a lookup
    // first, a given one goes straight to the project document. The name has to be checked ahead
    // of both.
    for (const char* version : {"", "1.0"}) {
      auto deps = f.maven->FetchDependencies(ctx, c.name, version);
      ASSERT_FALSE(deps.has_value()) << c.name;
      EXPECT_EQ(deps.error().Message(), c.message);
    }
    auto maintainers = f.maven->FetchMaintainers(ctx, c.name);
    ASSERT_FALSE(maintainers.has_value()) << c.name;
    EXPECT_EQ(maintainers.error().Message(), c.message);
  }
  // One Fixture serves all the names, so a single request from any of the calls above would show
  // here.
  EXPECT_EQ(f.Requests(), 0u);
}

TEST(MavenFetchPackage, SearchPathDescribesFromTheEntryAndTheProjectDocument) {
  struct Case {
    std::string label, search;
    // An entry's own versionCount is used when present, so the first case gives 7. The second has
    // none and falls back to numFound, which is 3.
    std::int64_t version_count;
  };
  const std::vector<Case> cases = {
      {"artifact entry",
       R"({"response": {"numFound": 1, "docs": [{"id": "org.example:lib", "g": "org.example",
           "a": "lib", "latestVersion": "2.0", "versionCount": 7, "timestamp": 1}]}})",
       7},
      // The "gav" core: one entry per version, the version under "v", no count of its own.
      {"gav entry",
       R"({"responseHeader": {"status": 0}, "response": {"numFound": 3, "start": 0, "docs": [
           {"id": "org.example:lib:2.0", "g": "org.example", "a": "lib", "v": "2.0",
            "p": "jar", "timestamp": 1407266204000, "tags": ["x"]}]}})",
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The search path is taken only with Maven Central's own base.
    Fixture f(kCentral);
    // The caller's pieces (not the entry's) name the project document.
    f.fake->AddJSON(SearchURL("Org.Example", "Lib", 1), c.search);
    // The path combines two sources: the spelling "Org.Example:Lib" from the caller and the
    // version 2.0 from the entry. The "0.1" in the caller's name plays no part.
    f.fake->Add(Central("Org/Example/Lib/2.0/Lib-2.0.pom"), FakeResponse::Ok(kLibPOM));
    auto pkg = f.maven->FetchPackage(Context(), "Org.Example:Lib:0.1");
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    // The reported names come from the entry, so they are in lower case although the caller wrote
    // capitals.
    EXPECT_EQ(pkg->Name, "org.example:lib");
    EXPECT_EQ(pkg->Namespace, "org.example");
    EXPECT_EQ(pkg->Description, "A library");
    EXPECT_EQ(pkg->Homepage, "https://lib.example");
    EXPECT_EQ(pkg->Repository, "https://github.com/example/lib");
    EXPECT_EQ(pkg->Licenses, "A,B");
    EXPECT_THAT(pkg->Keywords, IsEmpty());
    // Metadata values are variants, and equality also compares the held type. That is why the
    // literals are wrapped in std::string and the count is a 64-bit integer.
    EXPECT_EQ(pkg->Metadata, (Metadata{{"group_id", std::string("org.example")},
                                       {"artifact_id", std::string("lib")},
                                       {"version_count", c.version_count}}));
    // The metadata document is never asked for.
    EXPECT_THAT(f.fake->RequestedURLs(),
                ElementsAre("https://search.maven.org/solrsearch/select?q=g:Org.Example+AND+"
                            "a:Lib&core=gav&rows=1&wt=json",
                            Central("Org/Example/Lib/2.0/Lib-2.0.pom")));
  }
}

TEST(MavenFetch, OnlyMavenCentralsOwnArtifactsAreSearchedFor) {
  // The search service would name 9.9; the repository's metadata document names 1.1. Each
  // project document tells its version in its description, dependency and developer.
  const auto pom_of = [](const std::string& v) {
    // The version appears in three places so that one document tells FetchPackage,
    // FetchDependencies and FetchMaintainers apart: each reads another part, and each part names
    // the document it came from.
    return POM("<description>" + v +
               "</description><dependencies><dependency><groupId>g</groupId>"
               "<artifactId>a</artifactId><version>" +
               v + "</version></dependency></dependencies><developers><developer><id>" + v +
               "</id></developer></developers>");
  };
  const std::string search = R"({"response": {"numFound": 1, "docs": [{"g": "org.example",
      "a": "lib", "v": "9.9", "timestamp": 1}]}})";
  struct Case {
    std::string base;
    // Whether the adapter is expected to ask the search service for this base; it decides the
    // version, the list of versions and the request counts below.
    bool searched;
  };
  // The match is on the exact text after one trailing slash is removed. A different scheme, letter
  // case, path or a second slash makes it another repository, and a private repository's
  // coordinates are then not sent to the search service. An empty base stands for the default one.
  const std::vector<Case> cases = {
      {"", true},
      {kCentral, true},
      {kCentral + "/", true},    // one "/" is removed
      {kCentral + "//", false},  // and only one
      {kBase, false},
      {"https://nexus.example.internal/repository/maven-releases", false},
      {"https://repo1.maven.org", false},
      {"https://repo1.maven.org/maven2/private", false},
      {"http://repo1.maven.org/maven2", false},
      {"https://REPO1.maven.org/maven2", false},  // compared exactly
  };
  const Context ctx;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    // Follows the adapter's own treatment of the base so that the scripted URLs match its
    // requests. With two trailing slashes one is left, and the URLs then hold a double slash
    // before "org".
    std::string root = c.base.empty() ? kCentral : c.base;
    if (root.ends_with('/')) root.pop_back();
    Fixture f(c.base);
    // The search answers are scripted even where no search is expected. An unwanted search would
    // then succeed and bring in 9.9, so it shows in the results as well as in the count.
    f.fake->AddJSON(SearchURL("org.example", "lib", 1), search);
    f.fake->AddJSON(SearchURL("org.example", "lib", 200), search);
    f.fake->Add(root + "/org/example/lib/maven-metadata.xml", FakeResponse::Ok(kLibMetadata));
    // Both project documents exist at every base, so a choice of the other version gives a
    // different value and not just a missing document.
    for (const std::string v : {"1.1", "9.9"}) {
      f.fake->Add(root + "/org/example/lib/" + v + "/lib-" + v + ".pom",
                  FakeResponse::Ok(pom_of(v)));
    }
    const std::string want = c.searched ? "9.9" : "1.1";
    const std::size_t want_searches = c.searched ? 1 : 0;
    // The requests to the search service's host since the previous call.
    std::size_t seen = 0;
    // Counts just the requests made since its last call, by moving "seen" to the end of the log.
    // It must therefore run once after each fetch: after a FetchPackage that made two requests,
    // "seen" is 2 and the next count starts there.
    const auto searches = [&] {
      const std::vector<std::string> urls = f.fake->RequestedURLs();
      std::size_t n = 0;
      for (std::size_t i = seen; i < urls.size(); ++i) {
        if (urls[i].starts_with(kSearchURL)) ++n;
      }
      seen = urls.size();
      return n;
    };

    auto pkg = f.maven->FetchPackage(ctx, "org.example:lib");
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    EXPECT_EQ(pkg->Description, want);
    // The metadata document has no count to offer, so the key must be absent there and not set to
    // zero.
    EXPECT_EQ(pkg->Metadata.contains("version_count"), c.searched);
    EXPECT_EQ(searches(), want_searches) << "FetchPackage";

    auto versions = f.maven->FetchVersions(ctx, "org.example:lib");
    ASSERT_TRUE(versions.has_value()) << versions.error().Message();
    // The search knows one version; the metadata document gives three, in the order it lists them
    // and not sorted.
    const std::vector<std::string> want_versions =
        c.searched ? std::vector<std::string>{"9.9"}
                   : std::vector<std::string>{"1.0", "1.1", "0.9"};
    EXPECT_EQ(Numbers(*versions), want_versions);
    EXPECT_EQ(searches(), want_searches) << "FetchVersions";

    // The empty version makes the adapter choose one, by the same rule as FetchPackage.
    auto deps = f.maven->FetchDependencies(ctx, "org.example:lib", "");
    ASSERT_TRUE(deps.has_value()) << deps.error().Message();
    ASSERT_EQ(deps->size(), 1u);
    EXPECT_EQ(deps->front().Requirements, want);
    EXPECT_EQ(searches(), want_searches) << "FetchDependencies";

    auto maintainers = f.maven->FetchMaintainers(ctx, "org.example:lib");
    ASSERT_TRUE(maintainers.has_value()) << maintainers.error().Message();
    ASSERT_EQ(maintainers->size(), 1u);
    EXPECT_EQ(maintainers->front().Login, want);
    EXPECT_EQ(searches(), want_searches) << "FetchMaintainers";

    // A version the caller names is read without a search anywhere.
    deps = f.maven->FetchDependencies(ctx, "org.example:lib", "1.1");
    ASSERT_TRUE(deps.has_value()) << deps.error().Message();
    // Zero also at Maven Central: with a version given there is nothing to look up.
    EXPECT_EQ(searches(), 0u) << "FetchDependencies of 1.1";
  }
}

// Query and path are escaped by different rules. A space becomes '+' in the query but %20 in the
// path, a '+' becomes %2B in the query but stays as it is in the path, and '~' is left alone in
// both.
TEST(MavenFetch, SearchQueryValuesAreEscaped) {
  Fixture f(kCentral);
  // No search answer is scripted, so the search fails and this metadata document supplies the
  // versions.
  f.fake->Add(Central("org/ex%20ample/a+b~c/maven-metadata.xml"), FakeResponse::Ok(kLibMetadata));
  auto versions = f.maven->FetchVersions(Context(), "org.ex ample:a+b~c");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  EXPECT_EQ(f.fake->RequestedURLs().front(), SearchURL("org.ex+ample", "a%2Bb~c", 200));
}

// The search service is a shortcut, not an authority: whatever goes wrong with it, the
// repository's own metadata document still answers, and the search error is not shown to the
// caller.
TEST(MavenFetch, EverySearchFailureFallsBackToTheMetadataDocument) {
  struct Case {
    std::string label;
    FakeResponse search;
    bool versions_from_search;  // FetchVersions stays on the search path
  };
  // The cases cover HTTP errors, a transport failure, bodies that do not decode, and an answer
  // without a match. In the last one numFound is 2 but no entry is given: that counts as a valid,
  // empty list for FetchVersions, yet offers no version for FetchPackage to describe.
  const std::vector<Case> cases = {
      {"500", FakeResponse::Status(500, "oops"), false},
      {"404", FakeResponse::Status(404), false},
      {"transport", FakeResponse::Fail(MakeError(TransportError(7, "refused", "x"))), false},
      {"429", FakeResponse::Status(429, "", {{"Retry-After", "3"}}), false},
      {"not JSON", FakeResponse::Ok("<html>"), false},
      {"wrong type", FakeResponse::Ok(R"({"response": {"numFound": "1", "docs": []}})"), false},
      {"no match", FakeResponse::Ok(R"({"response": {"numFound": 0, "docs": []}})"), false},
      {"count without entries", FakeResponse::Ok(R"({"response": {"numFound": 2, "docs": []}})"),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f(kCentral);
    // FetchPackage and FetchVersions ask for different numbers of rows, so the failure has to be
    // scripted under both URLs.
    f.fake->Add(SearchURL("org.example", "lib", 1), c.search);
    f.fake->Add(SearchURL("org.example", "lib", 200), c.search);
    f.fake->Add(Central("org/example/lib/maven-metadata.xml"), FakeResponse::Ok(kLibMetadata));
    f.fake->Add(Central("org/example/lib/1.1/lib-1.1.pom"), FakeResponse::Ok(kLibPOM));

    auto pkg = f.maven->FetchPackage(Context(), "org.example:lib");
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    EXPECT_EQ(pkg->Name, "org.example:lib");
    EXPECT_EQ(pkg->Description, "A library");
    // One metadata request shows that the fallback happened, and one project document request that
    // it went on to the latest version, 1.1.
    EXPECT_EQ(f.fake->Count(Central("org/example/lib/maven-metadata.xml")), 1u);
    EXPECT_EQ(f.fake->Count(Central("org/example/lib/1.1/lib-1.1.pom")), 1u);

    auto versions = f.maven->FetchVersions(Context(), "org.example:lib");
    ASSERT_TRUE(versions.has_value()) << versions.error().Message();
    if (c.versions_from_search) {
      EXPECT_THAT(*versions, IsEmpty());
      // Counts build up over both fetches. FetchPackage made the single metadata request, and
      // FetchVersions added none because it accepted the empty search result.
      EXPECT_EQ(f.fake->Count(Central("org/example/lib/maven-metadata.xml")), 1u);
    } else {
      EXPECT_THAT(Numbers(*versions), ElementsAre("1.0", "1.1", "0.9"));  // document order
      // One request from FetchPackage and one from FetchVersions: the document is fetched again
      // for the second call.
      EXPECT_EQ(f.fake->Count(Central("org/example/lib/maven-metadata.xml")), 2u);
    }
  }
}

// Shows the order of choice in the metadata document: a non-empty latest first, then the last
// listed version. The release element is not consulted.
TEST(MavenFetchPackage, MetadataPathChoosesTheVersionAndNamesFromTheDocument) {
  struct Case {
    std::string versioning, pom_path;
  };
  // In the first case latest is 2.0 and wins although 3.0 is listed. In the second latest is
  // empty, so the last entry, 3.0, is taken. In the third only release is given, which leaves the
  // version empty and puts a double slash in the path.
  const std::vector<Case> cases = {
      {"<latest>2.0</latest><versions><version>1.0</version><version>3.0</version></versions>",
       "Org/Example/Lib/2.0/Lib-2.0.pom"},
      {"<latest></latest><versions><version>1.0</version><version>3.0</version></versions>",
       "Org/Example/Lib/3.0/Lib-3.0.pom"},
      // No version at all: the empty one is requested all the same.
      {"<release>9</release>", "Org/Example/Lib//Lib-.pom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pom_path);
    Fixture f;
    // The root element is called "m" on purpose: the metadata decoder accepts any root name. The
    // document's names are in lower case, while the requests keep the caller's capitals.
    f.fake->Add(Repo("Org/Example/Lib/maven-metadata.xml"),
                FakeResponse::Ok("<m><groupId>org.example</groupId><artifactId>lib</artifactId>"
                                 "<versioning>" +
                                 c.versioning + "</versioning></m>"));
    f.fake->Add(Repo(c.pom_path), FakeResponse::Ok(kLibPOM));
    auto pkg = f.maven->FetchPackage(Context(), "Org.Example:Lib");
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    EXPECT_EQ(f.fake->RequestedURLs().back(), Repo(c.pom_path));
    EXPECT_EQ(pkg->Name, "org.example:lib");
    EXPECT_EQ(pkg->Namespace, "org.example");
    EXPECT_EQ(pkg->Licenses, "A,B");
    // Has no version_count, since the version came from the metadata document and not from the
    // search.
    EXPECT_EQ(pkg->Metadata, (Metadata{{"group_id", std::string("org.example")},
                                       {"artifact_id", std::string("lib")}}));
  }
}

TEST(MavenFetch, MetadataDocumentErrors) {
  const Context ctx;
  // At Maven Central the search finds nothing first (nothing is scripted for it); elsewhere the
  // metadata document is the first request.
  for (const std::string& base : {std::string(kBase), kCentral}) {
    // Both bases must end in the same errors, which shows that a failed search leaves no trace in
    // what the caller sees.
    SCOPED_TRACE(base);
    const std::string metadata = base + "/org/example/lib/maven-metadata.xml";
    Fixture f(base);

    // A metadata 404: the artifact does not exist.
    for (const char* name : {"org.example:lib", "org.example:lib:1.0"}) {
      // Nothing is scripted yet, and the fake answers such requests with a 404.
      auto pkg = f.maven->FetchPackage(ctx, name);
      EXPECT_THAT(pkg, IsNotFound());
      EXPECT_EQ(pkg.error().Message(), "maven: package " + std::string(name) + " not found");
      const auto* nf = pkg.error().As<NotFoundError>();
      ASSERT_NE(nf, nullptr);
      EXPECT_EQ(nf->Ecosystem, "maven");
      // The error holds the name exactly as the caller gave it, with the version piece if there
      // was one.
      EXPECT_EQ(nf->Name, name);
      EXPECT_THAT(f.maven->FetchVersions(ctx, name), IsNotFound());
    }

    // Adds an answer to the Fixture that has just given 404s. A server failure must keep its
    // status, since it does not prove that the artifact is missing.
    f.fake->Add(metadata, FakeResponse::Status(503, "busy"));
    EXPECT_THAT(f.maven->FetchPackage(ctx, "org.example:lib"), IsHTTPError(503));
    EXPECT_THAT(f.maven->FetchVersions(ctx, "org.example:lib"), IsHTTPError(503));

    Fixture g(base);
    // An element that is never closed makes the document malformed, which has to come back as a
    // decode error with the "XML: " prefix and not as an artifact without versions.
    g.fake->Add(metadata, FakeResponse::Ok("<metadata>"));
    for (auto r : {g.maven->FetchPackage(ctx, "org.example:lib").error(),
                   g.maven->FetchVersions(ctx, "org.example:lib").error()}) {
      ASSERT_NE(r.As<DecodeError>(), nullptr) << r.Message();
      EXPECT_THAT(r.Message(), ::testing::StartsWith("XML: "));
    }

    // A cancelled context fails every request (at Maven Central the search first); the metadata
    // request's error is returned.
    Fixture h(base);
    h.fake->Add(metadata, FakeResponse::Ok(kLibMetadata));
    // The context is cancelled before the first fetch, so no request can succeed even though the
    // metadata document is scripted.
    auto [cancelled, cancel] = Context::WithCancel(Context::Background());
    cancel();
    auto pkg = h.maven->FetchPackage(cancelled, "org.example:lib");
    ASSERT_FALSE(pkg.has_value());
    EXPECT_TRUE(pkg.error().Is(ErrCanceled)) << pkg.error().Message();
    auto versions = h.maven->FetchVersions(cancelled, "org.example:lib");
    ASSERT_FALSE(versions.has_value());
    EXPECT_TRUE(versions.error().Is(ErrCanceled)) << versions.error().Message();
    const std::vector<std::string> urls = h.fake->RequestedURLs();
    ASSERT_FALSE(urls.empty());
    // The log also records requests that failed through cancellation, so its last entry shows that
    // the metadata request was tried after the search.
    EXPECT_EQ(urls.back(), metadata);
  }
}

// For a package the project document just adds detail: its name and namespace are already known
// from the search entry, so a document that cannot be read leaves fields empty. FetchDependencies
// and FetchMaintainers return such errors instead, as their results come from that document alone.
TEST(MavenFetchPackage, ProjectDocumentFailuresAreDropped) {
  const std::string search =
      R"({"response": {"numFound": 1, "docs": [{"g": "org.example", "a": "lib", "v": "2.0"}]}})";
  struct Case {
    std::string label;
    FakeResponse pom;
  };
  // Covers failures of the request and of the decoding. The last document is well-formed XML with
  // a description, but its root is not a project, so that description must not be used.
  const std::vector<Case> cases = {
      {"404", FakeResponse::Status(404)},
      {"500", FakeResponse::Status(500)},
      {"malformed", FakeResponse::Ok("<project><description>x</project>")},
      {"not a project", FakeResponse::Ok("<metadata><description>x</description></metadata>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f(kCentral);
    f.fake->AddJSON(SearchURL("org.example", "lib", 1), search);
    f.fake->Add(Central("org/example/lib/2.0/lib-2.0.pom"), c.pom);
    auto pkg = f.maven->FetchPackage(Context(), "org.example:lib");
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    EXPECT_EQ(pkg->Name, "org.example:lib");
    EXPECT_EQ(pkg->Namespace, "org.example");
    EXPECT_EQ(pkg->Description, "");
    EXPECT_EQ(pkg->Homepage, "");
    EXPECT_EQ(pkg->Repository, "");
    EXPECT_EQ(pkg->Licenses, "");
    // The count comes from the search entry, so it survives too. The entry has no versionCount,
    // hence numFound, 1.
    EXPECT_EQ(std::get<std::int64_t>(pkg->Metadata.at("version_count")), 1);
  }
}

// Document i of a chain: artifact "p<i>", whose parent is "org.chain:p<i+1>:1".
std::string ChainURL(int i) {
  // All documents in the chain have version 1, so ChainURL(0) ends in org/chain/p0/1/p0-1.pom.
  const std::string a = "p" + std::to_string(i);
  return Repo("org/chain/" + a + "/1/" + a + "-1.pom");
}

// Missing fields are filled from the nearest ancestor that has them, over at most six documents
// counting the project itself. Each field is resolved on its own, so one package can draw on
// several ancestors.
TEST(MavenFetchPackage, ParentChainInheritsFromTheNearestOfSixDocuments) {
  // The index is the depth in the chain: 0 is the project, 6 the first document beyond the limit.
  std::vector<std::string> body(7);
  // The project has an scm connection but no scm url: the parent's whole scm record replaces it.
  body[0] = "<scm><connection>scm:git:https://own.example/lib.git</connection></scm>";
  body[1] =
      "<scm><url>scm:git:git://github.com/one/x.git</url>"
      "<connection>scm:git:https://other.example/x.git</connection></scm>";
  // The licence list is taken as a whole from the nearest document that has one, so these two must
  // not be joined with the L4 of depth 4.
  body[2] =
      "<licenses><license><name>L2a</name></license><license><name>L2b</name></license>"
      "</licenses>";
  body[3] = "<url>https://three.example</url>";
  body[4] = "<licenses><license><name>L4</name></license></licenses>";
  body[5] = "<description>five</description><url>https://five.example</url>";
  body[6] = "<description>six</description>";  // depth 6: never read
  Fixture f;
  f.fake->Add(Repo("org/chain/p0/maven-metadata.xml"),
              FakeResponse::Ok("<metadata><groupId>org.chain</groupId><artifactId>p0</artifactId>"
                               "<versioning><latest>1</latest></versioning></metadata>"));
  // Each document names the next as its parent, including the last, whose parent p7 is not
  // scripted. The chain can therefore end only through the depth limit, not for want of a
  // reference.
  for (int i = 0; i < 7; ++i) {
    const std::string parent = "<parent><groupId>org.chain</groupId><artifactId>p" +
                               std::to_string(i + 1) + "</artifactId><version>1</version></parent>";
    f.fake->Add(ChainURL(i), FakeResponse::Ok(POM(parent + body[i])));
  }
  auto pkg = f.maven->FetchPackage(Context(), "org.chain:p0");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  // Depths 0 to 4 have no description, so it comes from depth 5, the last document read. The
  // homepage is found earlier, at depth 3, and hides the one at depth 5.
  EXPECT_EQ(pkg->Description, "five");
  EXPECT_EQ(pkg->Homepage, "https://three.example");
  EXPECT_EQ(pkg->Licenses, "L2a,L2b");
  // The project's own scm connection is gone: with no scm url of its own, it took over the whole
  // record of depth 1, whose url then decides.
  EXPECT_EQ(pkg->Repository, "https://github.com/one/x");
  for (int i = 0; i < 6; ++i) EXPECT_EQ(f.fake->Count(ChainURL(i)), 1u) << i;
  EXPECT_EQ(f.fake->Count(ChainURL(6)), 0u);  // the chain stops after the sixth document
}

TEST(MavenFetchPOM, FailedAncestorEndsTheChainAndReferenceFillsIdentity) {
  const Context ctx;
  auto fake = std::make_shared<FakeTransport>();
  // FetchPOM takes the adapter's own Registry and not the public interface, so it is built
  // directly here.
  const Registry maven(kBase, FakeClient(fake));
  // p0 -> p1 -> p2 (404) -> p3 is never asked for.
  fake->Add(ChainURL(0),
            FakeResponse::Ok(POM("<parent><groupId>org.chain</groupId><artifactId>p1</artifactId>"
                                 "<version>1</version></parent><artifactId>p0</artifactId>")));
  // This parent names p2, which is not scripted and gives a 404. Its own group differs from the
  // one in p0's reference, so the test can tell which of the two fills p0's identity.
  fake->Add(ChainURL(1),
            FakeResponse::Ok(POM("<parent><groupId>org.chain</groupId><artifactId>p2</artifactId>"
                                 "<version>1</version></parent><groupId>own.group</groupId>"
                                 "<description>one</description>")));
  // Scripted although it must not be requested: if the chain went past the failed p2, this url
  // would turn up in the result.
  fake->Add(ChainURL(3), FakeResponse::Ok(POM("<url>https://three.example</url>")));
  // The last argument is the depth of the requested document; 0 leaves room for the longest chain.
  auto pom = FetchPOM(ctx, maven, "org.chain", "p0", "1", 0);
  ASSERT_TRUE(pom.has_value()) << pom.error().Message();
  // p1 was read before its own parent failed, so its fields are still inherited. The failure ends
  // the chain without failing the call.
  EXPECT_EQ(pom->description, "one");
  EXPECT_EQ(pom->url, "");
  // The group is that of the reference, not the "own.group" that p1 declares for itself.
  EXPECT_EQ(pom->group_id, "org.chain");  // from the parent reference
  EXPECT_EQ(pom->version, "1");
  EXPECT_EQ(fake->Count(ChainURL(3)), 0u);

  // The reference fills the identity even when the parent cannot be read; own values stay.
  fake->Add(
      Repo("g/own/1/own-1.pom"),
      FakeResponse::Ok(POM("<parent><groupId>org.parent</groupId><artifactId>gone"
                           "</artifactId><version>9</version></parent><version>3</version>")));
  pom = FetchPOM(ctx, maven, "g", "own", "1", 0);
  ASSERT_TRUE(pom.has_value()) << pom.error().Message();
  // The parent answers with a 404, yet its reference alone supplies the missing group. The version
  // stays at the document's own 3 and is not replaced by the 9 in the reference.
  EXPECT_EQ(pom->group_id, "org.parent");
  EXPECT_EQ(pom->version, "3");

  // The project document's own errors are returned as they are (no 404 translation).
  EXPECT_THAT(FetchPOM(ctx, maven, "g", "missing", "1", 0), IsHTTPError(404));
  // At depth 5 the parent reference is not followed.
  EXPECT_EQ(FetchPOM(ctx, maven, "org.chain", "p0", "1", 5)->description, "");
}

// A project document is outside input, so the coordinates in a parent reference are held to the
// same rule as a caller's. One that fails it ends the chain, and the document's own fields are
// kept.
TEST(MavenFetchPOM, ReferenceThatWouldChangeTheRequestIsNotRequested) {
  auto fake = std::make_shared<FakeTransport>();
  fake->Add(ChainURL(0),
            FakeResponse::Ok(POM("<parent><groupId>org.chain</groupId><artifactId>p1</artifactId>"
                                 "<version>../../../secret</version></parent>"
                                 "<description>own</description>")));
  auto pom = FetchPOM(Context(), Registry(kBase, FakeClient(fake)), "org.chain", "p0", "1", 0);
  ASSERT_TRUE(pom.has_value()) << pom.error().Message();
  EXPECT_EQ(pom->description, "own");
  EXPECT_EQ(pom->version, "../../../secret");  // kept as written, never requested
  // The log holds the child alone, so the reference was turned down before a request was made.
  EXPECT_THAT(fake->RequestedURLs(), ElementsAre(ChainURL(0)));
}

// The scm url decides whenever it is not empty; the connection is a fallback with stricter rules
// about what it accepts.
TEST(MavenHelpers, ExtractRepository) {
  struct Case {
    std::string url, connection, developer, want;
  };
  const std::vector<Case> cases = {
      {"scm:git:git://github.com/a/b.git", "", "", "https://github.com/a/b"},
      {"", "scm:git:https://github.com/a/b.git", "", "https://github.com/a/b"},
      {"", "scm:git:git://github.com/a/b.git", "", "git://github.com/a/b"},
      {"", "scm:git:git@github.com:a/b.git", "", ""},
      {"", "scm:svn:http://svn.example/x", "", "http://svn.example/x"},
      {"", "scm:git:scm:svn:https://h.example/p.git", "", "https://h.example/p"},
      {"https://github.com/a/b/", "scm:git:git://other/x", "", "https://github.com/a/b/"},
      {"ssh://git@h.example/p.git", "", "", "ssh://git@h.example/p"},  // the url, as it is
      {"scm:git:", "https://h.example/p", "", ""},                     // the url wins, even empty
      {"", "", "scm:git:https://github.com/a/b.git", ""},              // never used
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractRepository(pomSCM{c.url, c.connection, c.developer}), c.want)
        << c.url << " | " << c.connection;
  }
}

TEST(MavenHelpers, FormatLicensesAndMerge) {
  EXPECT_EQ(FormatLicenses({{"A", ""}, {"B", "u"}}), "A,B");
  // A licence without a name keeps its place, so the result starts with a comma.
  EXPECT_EQ(FormatLicenses({{"", ""}, {"B", ""}}), ",B");
  EXPECT_EQ(FormatLicenses({}), "");

  // The child has a description and an scm connection but no scm url, the one combination in which
  // merging discards a value the child had.
  pomXML child;
  child.description = "mine";
  child.scm.connection = "scm:git:https://mine.example";
  pomXML parent;
  parent.description = "theirs";
  parent.url = "https://theirs.example";
  parent.licenses = {{"P", ""}};
  parent.scm = {"https://theirs.example/scm", "", "dev"};
  parent.developers = {{"id", "Dev", "", "", {}}};
  // Merging does not carry over the group; FetchPOM fills the identity from the parent reference
  // instead.
  parent.group_id = "not.inherited";
  // Changes the first argument in place and fills only what it lacks, which is why FetchPOM can
  // work up a chain from the nearest parent outwards.
  MergePOMs(child, parent);
  EXPECT_EQ(child.description, "mine");
  EXPECT_EQ(child.url, "https://theirs.example");
  EXPECT_EQ(FormatLicenses(child.licenses), "P");
  EXPECT_EQ(child.scm.url, "https://theirs.example/scm");
  // Keeping the child's connection beside the parent's url would mix two repositories in one
  // record.
  EXPECT_EQ(child.scm.connection, "");  // replaced as a whole
  EXPECT_EQ(child.scm.developer_connection, "dev");
  ASSERT_EQ(child.developers.size(), 1u);
  EXPECT_EQ(child.group_id, "");
}

TEST(MavenFetchVersions, FromTheSearchService) {
  Fixture f(kCentral);
  // The second entry has both latestVersion and v: the first wins, so "17.0" is expected and
  // "ignored" is not. Its timestamp of 0 and the third entry's missing one both have to read as no
  // date.
  f.fake->AddJSON(SearchURL("com.google.guava", "guava", 200), R"({"response": {"numFound": 3,
      "docs": [
        {"id": "com.google.guava:guava:18.0", "g": "com.google.guava", "a": "guava", "v": "18.0",
         "timestamp": 1407266204000},
        {"g": "com.google.guava", "a": "guava", "latestVersion": "17.0", "v": "ignored",
         "timestamp": 0},
        {"g": "com.google.guava", "a": "guava", "v": "18.0-rc1"}]}})");
  // The "1" in the name does not filter the list.
  auto versions = f.maven->FetchVersions(Context(), "com.google.guava:guava:1");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  // The order is that of the entries, with the release candidate last.
  EXPECT_THAT(Numbers(*versions), ElementsAre("18.0", "17.0", "18.0-rc1"));
  const Version& v = versions->front();
  // The service gives milliseconds: 1407266204000 divided by 1000 is 1407266204 seconds.
  EXPECT_EQ(v.PublishedAt.UnixSeconds(), 1407266204);
  EXPECT_EQ(v.PublishedAt, Timestamp::FromUnixMillisLocal(1407266204000));
  EXPECT_EQ(v.Licenses, "");
  EXPECT_EQ(v.Integrity, "");
  EXPECT_EQ(v.Status, VersionStatus::kNone);
  EXPECT_THAT(v.Metadata, IsEmpty());
  EXPECT_FALSE((*versions)[1].PublishedAt.IsSet());
  EXPECT_FALSE((*versions)[2].PublishedAt.IsSet());
  EXPECT_EQ(f.Requests(), 1u);  // neither the metadata nor any project document
}

// Pins down what the decoder reads from a document that is legal but awkward, and what it must
// pass over.
TEST(MavenXML, ReadsTheElementsItNames) {
  // Some elements carry the namespace prefix p and others none, and both must be found. The same
  // element names also occur with the value "wrong" under build and profiles: an element counts
  // only at its proper place below the project, not wherever its name turns up.
  const std::string doc = R"(<?xml version="1.0" encoding="utf-8"?>
<!-- a comment -->
<p:project xmlns:p="http://maven.apache.org/POM/4.0.0" p:x="&amp;&#65;">
  <p:groupId>org.example</p:groupId>
  <artifactId>lib</artifactId>
  <version>0.1</version>
  <version>1.0</version>
  <name>Lib &amp; co &#x263A; &lt;&gt;&quot;&apos;</name>
  <description>
    Line one <!-- note --><b>not this</b>and <![CDATA[<raw> & more]]>
  </description>
  <url>https://lib.example</url>
  <licenses>
    <license><name>First</name><url>u1</url><comments/></license>
    <license><name>Second</name></license>
  </licenses>
  <scm><url>s</url><connection>c</connection><developerConnection>d</developerConnection>
       <tag>t</tag></scm>
  <parent/>
  <dependencies>
    <dependency><groupId>g1</groupId><artifactId>a1</artifactId><version>1</version>
      <scope>test</scope><optional>true</optional><type>pom</type></dependency>
  </dependencies>
  <dependencyManagement><dependencies>
    <dependency><groupId>g2</groupId><artifactId>a2</artifactId></dependency>
  </dependencies></dependencyManagement>
  <developers><developer><id>i</id><name>n</name><email>e</email><url>w</url></developer>
  </developers>
  <build><plugins><plugin><groupId>wrong</groupId><version>wrong</version>
    <url>wrong</url></plugin></plugins></build>
  <profiles><profile><licenses><license><name>wrong</name></license></licenses></profile>
  </profiles>
</p:project>)";
  auto pom = DecodePOM(doc);
  ASSERT_TRUE(pom.has_value()) << pom.error().Message();
  EXPECT_EQ(pom->group_id, "org.example");
  EXPECT_EQ(pom->artifact_id, "lib");
  EXPECT_EQ(pom->version, "1.0");  // a repeated element: the last one holds
  EXPECT_EQ(pom->name, "Lib & co \u263A <>\"'");
  // Text on both sides of the comment and of the nested element is joined, the nested text is
  // dropped and the CDATA part is taken literally. Line breaks and indentation stay, so trimming
  // is up to whoever uses the value.
  EXPECT_EQ(pom->description, "\n    Line one and <raw> & more\n  ");
  EXPECT_EQ(pom->url, "https://lib.example");
  // Two, not three: the licence inside the profile is not the project's.
  ASSERT_EQ(pom->licenses.size(), 2u);
  EXPECT_EQ(pom->licenses[0].name, "First");
  EXPECT_EQ(pom->licenses[0].url, "u1");
  EXPECT_EQ(pom->licenses[1].name, "Second");
  EXPECT_EQ(pom->scm.url, "s");
  EXPECT_EQ(pom->scm.connection, "c");
  EXPECT_EQ(pom->scm.developer_connection, "d");
  ASSERT_TRUE(pom->parent.has_value());  // an empty element is a reference all the same
  EXPECT_EQ(pom->parent->group_id, "");
  ASSERT_EQ(pom->dependencies.size(), 1u);
  const pomDep& d = pom->dependencies[0];
  // The fields joined in order are g1, a1, 1, test, true and pom. The optional flag is still text
  // at this stage.
  EXPECT_EQ(d.group_id + d.artifact_id + d.version + d.scope + d.optional + d.type,
            "g1a11testtruepom");
  // Managed dependencies go to a list of their own, so that they cannot be mistaken for declared
  // ones.
  ASSERT_EQ(pom->managed.size(), 1u);
  EXPECT_EQ(pom->managed[0].artifact_id, "a2");
  ASSERT_EQ(pom->developers.size(), 1u);
  EXPECT_EQ(pom->developers[0].email, "e");

  auto bare = DecodePOM("<project><artifactId>x</artifactId></project>");
  ASSERT_TRUE(bare.has_value()) << bare.error().Message();
  // Without a parent element there is no reference, whereas the empty element above gave one with
  // blank fields.
  EXPECT_FALSE(bare->parent.has_value());

  // Metadata: any root name; "version" elements count only under versioning/versions.
  auto metadata = DecodeMetadata(R"(<?xml version="1.0" encoding="UTF-8"?>
<anything><groupId>g</groupId><artifactId>a</artifactId><version>root</version>
  <versioning><latest>2</latest><release>1</release>
    <versions><version>1</version><version> 2 </version></versions>
    <version>not listed</version></versioning></anything>)");
  ASSERT_TRUE(metadata.has_value()) << metadata.error().Message();
  EXPECT_EQ(metadata->group_id, "g");
  EXPECT_EQ(metadata->latest, "2");
  EXPECT_EQ(metadata->release, "1");
  // Neither the root's version nor the one directly under versioning is listed, and the spaces
  // around 2 are kept.
  EXPECT_THAT(metadata->versions, ElementsAre("1", " 2 "));
}

// The decoders refuse malformed input, encodings other than UTF-8, and references to entities
// declared in the document, in text and in attributes alike.
TEST(MavenXML, RejectsDocuments) {
  // Each entity refers ten times to the one before. Starting from ten letters, e would expand to
  // 10 x 10 x 10 x 10 x 10, or 100,000 characters. The reference must be refused and not expanded.
  const std::string lol =
      "<!DOCTYPE project [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
      "]>";
  struct Case {
    std::string label, doc, message;  // `message` is a prefix of the error's
  };
  // The messages are prefixes, so some cases check just the "XML: " part. The text with the
  // byte-order mark is built with an explicit length of 10, because it contains zero bytes at
  // which a plain literal would end.
  const std::vector<Case> cases = {
      {"empty", "", "XML: no element found"},
      {"mismatched", "<project><name></project>", "XML: mismatched tag"},
      {"two roots", "<project/><project/>", "XML: junk after document element"},
      {"invalid UTF-8", "<project><name>\xFF</name></project>", "XML: not well-formed"},
      {"undefined entity", "<project><name>&nbsp;</name></project>", "XML: undefined entity"},
      {"undefined entity in attribute", "<project a='&nbsp;'/>", "XML: undefined entity"},
      {"declared entity", "<!DOCTYPE project [<!ENTITY e \"x\">]><project>&e;</project>",
       "XML: unknown entity &e; at line 1"},
      {"declared entity in attribute",
       "<!DOCTYPE project [<!ENTITY e \"x\">]><project><url a=\"1&e;\">u</url></project>",
       "XML: unknown entity &e;"},
      {"entity expansion", lol + "<project><name>&e;</name></project>", "XML: unknown entity &e;"},
      {"entity expansion in attribute", lol + "<project a='&e;'/>", "XML: "},
      {"external entity",
       "<!DOCTYPE project [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><project>&e;</project>",
       "XML: "},
      {"external subset", "<!DOCTYPE project SYSTEM \"http://x/p.dtd\"><project>&e;</project>",
       "XML: unknown entity &e;"},
      {"latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><project/>",
       "XML: unsupported encoding \"ISO-8859-1\""},
      {"utf8 without hyphen", "<?xml version='1.0' encoding='UTF8'?><project/>",
       "XML: unsupported encoding \"UTF8\""},
      {"utf-16 mark", std::string("\xFF\xFE<\0p\0/\0>\0", 10), "XML: unsupported encoding"},
      {"root", "<metadata><description>x</description></metadata>",
       "XML: root element <metadata> is not <project>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto pom = DecodePOM(c.doc);
    ASSERT_FALSE(pom.has_value());
    ASSERT_NE(pom.error().As<DecodeError>(), nullptr);
    EXPECT_THAT(pom.error().Message(), ::testing::StartsWith(c.message));
    // The exception is a well-formed document that merely has another root. DecodePOM insists on a
    // project element, while DecodeMetadata takes any root.
    if (c.label != "root") {
      EXPECT_FALSE(DecodeMetadata(c.doc).has_value()) << "metadata";
    }
  }
  // A document without content is still valid metadata; having no version is dealt with by the
  // fetch methods.
  EXPECT_TRUE(DecodeMetadata("<metadata/>").has_value());

  // Accepted: UTF-8 in any letter case, no declaration, a byte-order mark, and a declared entity
  // that is never referenced.
  for (std::string doc : {"<?xml version='1.0' encoding='Utf-8'?><project/>",
                          "<?xml version='1.0'?><project/>", "\xEF\xBB\xBF<project/>",
                          "<!DOCTYPE project [<!ENTITY e \"x\">]><project>&amp;</project>"}) {
    // Declaring an entity is allowed, as only a reference to it is refused. The predefined one for
    // the ampersand works as usual.
    EXPECT_TRUE(DecodePOM(doc).has_value()) << doc;
  }
}

// Uses metadata files from real repositories to check that no version is lost or moved.
TEST(MavenRealDocuments, MetadataDocumentsListEveryVersionInOrder) {
  struct Case {
    std::string file, group, artifact, latest;
  };
  const std::vector<Case> cases = {
      {"maven/maven-metadata_com.google.guava_guava.xml", "com.google.guava", "guava", "23.6-jre"},
      {"maven/maven-metadata_commons-collections.xml", "commons-collections", "commons-collections",
       "20040616"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TESSARY_FIXTURE_OR_SKIP(body, c.file);
    std::vector<std::string> want;
    // Builds the expected list from the raw text, independently of the XML decoder. It picks up
    // each version element in the file, so it fits files that have them in the versions list
    // alone.
    const std::regex version("<version>([^<]*)</version>");
    for (std::sregex_iterator it(body.begin(), body.end(), version), end; it != end; ++it) {
      want.push_back((*it)[1]);
    }
    // With nothing found, the comparison below would pass for an adapter that also returned
    // nothing.
    ASSERT_FALSE(want.empty());

    Fixture f;
    const std::string dir = GroupIDToPath(c.group) + "/" + c.artifact + "/";
    f.fake->Add(Repo(dir + "maven-metadata.xml"), FakeResponse::Ok(body));
    const std::string name = c.group + ":" + c.artifact;
    auto versions = f.maven->FetchVersions(Context(), name);
    ASSERT_TRUE(versions.has_value()) << versions.error().Message();
    EXPECT_EQ(Numbers(*versions), want);

    // No project document is scripted, so the request for it gets a 404 that FetchPackage drops.
    // The name and the namespace come from the metadata document.
    auto pkg = f.maven->FetchPackage(Context(), name);
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    EXPECT_EQ(pkg->Name, name);
    EXPECT_EQ(pkg->Namespace, c.group);
    // The last request reveals which version was chosen, and it must be the one the document calls
    // latest.
    EXPECT_EQ(f.fake->RequestedURLs().back(),
              Repo(dir + c.latest + "/" + c.artifact + "-" + c.latest + ".pom"));
  }
}

// Follows a real child document to its parent and on to a missing grandparent, with the version
// taken from the search.
TEST(MavenRealDocuments, ProjectDocumentWithItsParent) {
  TESSARY_FIXTURE_OR_SKIP(okhttp, "maven/pom_okhttp-3.10.0.pom");
  TESSARY_FIXTURE_OR_SKIP(parent, "maven/pom_okhttp-parent-3.10.0.pom");
  Fixture f(kCentral);
  // The entry has no versionCount, so the 40 in numFound is expected as the count further down.
  f.fake->AddJSON(SearchURL("com.squareup.okhttp3", "okhttp", 1),
                  R"({"response": {"numFound": 40, "docs": [{"g": "com.squareup.okhttp3",
                      "a": "okhttp", "v": "3.10.0", "timestamp": 1519000000000}]}})");
  f.fake->Add(Central("com/squareup/okhttp3/okhttp/3.10.0/okhttp-3.10.0.pom"),
              FakeResponse::Ok(okhttp));
  f.fake->Add(Central("com/squareup/okhttp3/parent/3.10.0/parent-3.10.0.pom"),
              FakeResponse::Ok(parent));
  // The grandparent (org.sonatype.oss:oss-parent:7) is absent: the chain ends there.
  auto pkg = f.maven->FetchPackage(Context(), "com.squareup.okhttp3:okhttp");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "com.squareup.okhttp3:okhttp");
  EXPECT_EQ(pkg->Description, "An HTTP+HTTP/2 client for Android and Java applications");
  EXPECT_EQ(pkg->Homepage, "https://github.com/square/okhttp");
  EXPECT_EQ(pkg->Repository, "https://github.com/square/okhttp/");
  EXPECT_EQ(pkg->Licenses, "Apache 2.0");
  EXPECT_EQ(std::get<std::int64_t>(pkg->Metadata.at("version_count")), 40);
  // The grandparent is asked for once and answered with a 404, which ends the chain but does not
  // fail the package.
  EXPECT_EQ(f.fake->Count(Central("org/sonatype/oss/oss-parent/7/oss-parent-7.pom")), 1u);

  // Decodes the child without following its parent, to show what it holds by itself: the group is
  // empty here and comes from the parent reference in a fetch.
  auto child = DecodePOM(okhttp);
  ASSERT_TRUE(child.has_value()) << child.error().Message();
  EXPECT_EQ(child->artifact_id, "okhttp");
  EXPECT_EQ(child->group_id, "");
  ASSERT_TRUE(child->parent.has_value());
  EXPECT_EQ(child->parent->artifact_id, "parent");
  EXPECT_EQ(child->dependencies.size(), 4u);
}

// Decodes two real documents with no registry, so the fields are those written in each file and
// nothing is inherited.
TEST(MavenRealDocuments, StandaloneProjectDocuments) {
  TESSARY_FIXTURE_OR_SKIP(guava, "maven/pom_guava-23.3-jre.pom");
  TESSARY_FIXTURE_OR_SKIP(struts, "maven/pom_struts2-parent-2.5.10.pom");
  auto g = DecodePOM(guava);
  ASSERT_TRUE(g.has_value()) << g.error().Message();
  EXPECT_EQ(g->artifact_id, "guava");
  EXPECT_EQ(g->group_id, "");  // only in the parent reference
  ASSERT_TRUE(g->parent.has_value());
  EXPECT_EQ(g->parent->group_id, "com.google.guava");
  EXPECT_EQ(g->parent->artifact_id, "guava-parent");
  EXPECT_EQ(g->parent->version, "23.3-jre");
  EXPECT_THAT(g->description, ::testing::StartsWith("Guava is a suite of core"));

  auto s = DecodePOM(struts);
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  EXPECT_EQ(s->description, "Apache Struts 2");  // the commented-out one is not read
  EXPECT_EQ(s->url, "http://struts.apache.org/");
  EXPECT_EQ(ExtractRepository(s->scm), "http://git.apache.org/struts");
  EXPECT_EQ(FormatLicenses(s->licenses), "The Apache Software License, Version 2.0");
  // The managed entries must be kept apart from the declared ones; the test on real dependencies
  // expects none for this same document.
  EXPECT_FALSE(s->managed.empty());
}

// ---- Dependencies ----

Dependency Dep(std::string name, std::string requirements, std::string_view scope,
               bool optional = false) {
  // The scope constants are string views, and a string has to be built from one explicitly.
  return {std::move(name), std::move(requirements), std::string(scope), optional};
}

// The project's own dependencies, with a parent, managed dependencies, plugin and profile
// dependencies that are none of them.
const std::string kDepsPOM = POM(R"(
  <parent><groupId>org.example</groupId><artifactId>parent</artifactId><version>1</version>
  </parent>
  <artifactId>lib</artifactId>
  <dependencyManagement><dependencies>
    <dependency><groupId>managed</groupId><artifactId>bom</artifactId><version>3</version>
      <type>pom</type><scope>import</scope></dependency>
  </dependencies></dependencyManagement>
  <dependencies>
    <dependency><groupId>g</groupId><artifactId>plain</artifactId><version>1.0</version>
    </dependency>
    <dependency><groupId>g</groupId><artifactId>compile</artifactId><version>[1.0,2.0)</version>
      <scope>compile</scope></dependency>
    <dependency><groupId>g</groupId><artifactId>runtime</artifactId>
      <version>${project.version}</version><scope>runtime</scope></dependency>
    <dependency><groupId>g</groupId><artifactId>test</artifactId><version>4.12</version>
      <scope>test</scope></dependency>
    <dependency><groupId>g</groupId><artifactId>provided</artifactId><scope>provided</scope>
      <optional>false</optional></dependency>
    <dependency><groupId>g</groupId><artifactId>system</artifactId><version>1</version>
      <scope>system</scope><systemPath>${java.home}/lib/tools.jar</systemPath></dependency>
    <dependency><groupId>g</groupId><artifactId>optional</artifactId><version>2</version>
      <optional>true</optional></dependency>
    <dependency><groupId>g</groupId><artifactId>import</artifactId><version>1</version>
      <type>pom</type><scope>import</scope></dependency>
    <dependency>
      <groupId>
        g.spaced
      </groupId>
      <artifactId> spaced </artifactId>
      <version> 1.0 </version>
      <scope> test </scope>
      <optional> true </optional>
    </dependency>
    <dependency><groupId>g</groupId><artifactId>test</artifactId><version>4.12</version>
      <classifier>tests</classifier><type>test-jar</type><scope>test</scope></dependency>
  </dependencies>
  <build><plugins><plugin><artifactId>p</artifactId><dependencies>
    <dependency><groupId>plugin</groupId><artifactId>dep</artifactId></dependency>
  </dependencies></plugin></plugins></build>
  <profiles><profile><id>x</id><dependencies>
    <dependency><groupId>profile</groupId><artifactId>dep</artifactId></dependency>
  </dependencies></profile></profiles>)");

// One entry per declared dependency, in document order. A scope that is missing, compile, runtime
// or import becomes runtime, test stays test, and provided and system both become provided. The
// dependency is optional only where the element says "true". Whitespace is trimmed here, which the
// XML decoder does not do.
const std::vector<Dependency> kDepsWant = {
    Dep("g:plain", "1.0", scope::kRuntime),
    Dep("g:compile", "[1.0,2.0)", scope::kRuntime),
    Dep("g:runtime", "${project.version}", scope::kRuntime),  // never interpolated
    Dep("g:test", "4.12", scope::kTest),
    Dep("g:provided", "", scope::kProvided),  // the version is left to dependencyManagement
    Dep("g:system", "1", scope::kProvided),
    Dep("g:optional", "2", scope::kRuntime, true),
    Dep("g:import", "1", scope::kRuntime),  // import means nothing outside dependencyManagement
    Dep("g.spaced:spaced", "1.0", scope::kTest, true),
    Dep("g:test", "4.12", scope::kTest),  // another classifier of the same artifact: kept
};

// With a version given, the document at that version is the one thing needed, and its parent
// reference is not followed even though it has one.
TEST(MavenFetchDependencies, TheVersionsOwnProjectDocument) {
  Fixture f;
  f.fake->Add(Repo("org/example/lib/1.0/lib-1.0.pom"), FakeResponse::Ok(kDepsPOM));
  auto deps = f.maven->FetchDependencies(Context(), "org.example:lib", "1.0");
  ASSERT_TRUE(deps.has_value()) << deps.error().Message();
  EXPECT_EQ(*deps, kDepsWant);
  // Neither the search service, the metadata document nor the parent is asked for.
  EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(Repo("org/example/lib/1.0/lib-1.0.pom")));

  // A document without dependencies (or with managed ones only) has none.
  for (const std::string& body :
       {POM(""), POM("<dependencies/>"),
        POM("<dependencyManagement><dependencies><dependency><groupId>g</groupId>"
            "<artifactId>a</artifactId></dependency></dependencies></dependencyManagement>")}) {
    Fixture g;
    g.fake->Add(Repo("org/example/lib/2/lib-2.pom"), FakeResponse::Ok(body));
    auto none = g.maven->FetchDependencies(Context(), "org.example:lib", "2");
    // No dependencies is a normal answer, so an empty list comes back and not an error.
    ASSERT_TRUE(none.has_value()) << none.error().Message();
    EXPECT_THAT(*none, IsEmpty()) << body;
  }
}

// An empty version must lead to the version FetchPackage would describe, so that the two calls
// tell of the same release.
TEST(MavenFetchDependencies, EmptyVersionIsTheOneFetchPackageDescribes) {
  struct Case {
    std::string label;
    FakeResponse search;
    std::string metadata;  // empty: not scripted
    std::string pom_version;
  };
  // Each case takes the next source in line: latestVersion of the entry, its v, the metadata's
  // latest, and then the last version listed. In the final case that is 0.5, because position
  // counts and not size.
  const std::vector<Case> cases = {
      {"search entry",
       FakeResponse::Ok(R"({"response": {"numFound": 1, "docs": [{"g": "org.example",
           "a": "lib", "latestVersion": "2.0", "versionCount": 7}]}})"),
       "", "2.0"},
      {"gav entry", FakeResponse::Ok(R"({"response": {"numFound": 9, "docs": [{"g": "org.example",
           "a": "lib", "v": "3.0"}]}})"),
       "", "3.0"},
      {"search failure: metadata latest", FakeResponse::Status(500), kLibMetadata, "1.1"},
      {"no match: last listed version",
       FakeResponse::Ok(R"({"response": {"numFound": 0, "docs": []}})"),
       "<metadata><versioning><versions><version>1</version><version>0.5</version>"
       "</versions></versioning></metadata>",
       "0.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f(kCentral);
    f.fake->Add(SearchURL("org.example", "lib", 1), c.search);
    // Where the search gives the version, the metadata document stays unscripted.
    if (!c.metadata.empty()) {
      f.fake->Add(Central("org/example/lib/maven-metadata.xml"), FakeResponse::Ok(c.metadata));
    }
    const std::string pom =
        Central("org/example/lib/" + c.pom_version + "/lib-" + c.pom_version + ".pom");
    f.fake->Add(pom, FakeResponse::Ok(kDepsPOM));
    // The "0.1" in the name is passed over; a version counts only as the separate argument.
    auto deps = f.maven->FetchDependencies(Context(), "org.example:lib:0.1", "");
    ASSERT_TRUE(deps.has_value()) << deps.error().Message();
    EXPECT_EQ(*deps, kDepsWant);
    EXPECT_EQ(f.fake->RequestedURLs().front(), SearchURL("org.example", "lib", 1));
    EXPECT_EQ(f.fake->RequestedURLs().back(), pom);
    // With the search first in the log and this document last, a single request for it shows that
    // it was not read again after the version was chosen.
    EXPECT_EQ(f.fake->Count(pom), 1u);
  }

  // Metadata that lists no version: nothing to read, and no project document is asked for.
  Fixture f(kCentral);
  // The search is not scripted and fails, so this document decides, and it lists nothing.
  f.fake->Add(Central("org/example/lib/maven-metadata.xml"),
              FakeResponse::Ok("<metadata><versioning/></metadata>"));
  auto deps = f.maven->FetchDependencies(Context(), "org.example:lib", "");
  ASSERT_TRUE(deps.has_value()) << deps.error().Message();
  EXPECT_THAT(*deps, IsEmpty());
  // FetchPackage would go on to request the empty version here, while FetchDependencies stops at
  // the metadata document.
  EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(SearchURL("org.example", "lib", 1),
                                                   Central("org/example/lib/maven-metadata.xml")));
}

TEST(MavenFetchDependencies, Errors) {
  const Context ctx;
  const std::string pom = Repo("org/example/lib/1.0/lib-1.0.pom");
  {
    // A missing project document is a missing version: the caller's, or the one the search entry
    // or the metadata document names. Without a metadata document the artifact itself is missing.
    struct Case {
      std::string label, base, version;
      // Whatever is not listed here answers with a 404. The project document is missing in each
      // case, so what varies is how far the adapter gets before that.
      std::vector<std::pair<std::string, std::string>> documents;  // URL, body
      std::string want_version;                                    // empty: the package
    };
    const std::string search_entry = R"({"response": {"numFound": 1, "docs": [{"v": "2.0"}]}})";
    // If a version is known, the error names it, wherever it came from. In the last two cases no
    // version could be found at all, so the error is about the package.
    const std::vector<Case> cases = {
        {"the caller's version", kBase, "1.0", {}, "1.0"},
        {"the caller's version at Maven Central", kCentral, "1.0", {}, "1.0"},
        {"the metadata's latest",
         kBase,
         "",
         {{Repo("org/example/lib/maven-metadata.xml"), kLibMetadata}},
         "1.1"},
        {"the search entry's",
         kCentral,
         "",
         {{SearchURL("org.example", "lib", 1), search_entry}},
         "2.0"},
        {"no artifact", kBase, "", {}, ""},
        {"no artifact at Maven Central", kCentral, "", {}, ""},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      Fixture f(c.base);
      for (const auto& [url, body] : c.documents) f.fake->Add(url, FakeResponse::Ok(body));
      auto deps = f.maven->FetchDependencies(ctx, "org.example:lib", c.version);
      ASSERT_THAT(deps, IsNotFound());
      const auto* nf = deps.error().As<NotFoundError>();
      ASSERT_NE(nf, nullptr) << deps.error().Message();
      // The error needs both parts, name and version, so that a caller can tell a missing release
      // from a missing artifact.
      EXPECT_EQ(nf->Name, "org.example:lib");
      EXPECT_EQ(nf->Version, c.want_version);
      EXPECT_EQ(deps.error().Message(),
                c.want_version.empty()
                    ? "maven: package org.example:lib not found"
                    : "maven: package org.example:lib version " + c.want_version + " not found");
      if (!c.version.empty()) {
        // A 404 for a version the caller gave is final: no metadata request follows to find out
        // whether the artifact exists.
        EXPECT_EQ(f.Requests(), 1u);  // the project document alone
      }
    }
  }
  {
    Fixture f;
    // Only a 404 is turned into "not found"; other statuses reach the caller as they are.
    f.fake->Add(pom, FakeResponse::Status(503, "busy"));
    EXPECT_THAT(f.maven->FetchDependencies(ctx, "org.example:lib", "1.0"), IsHTTPError(503));
    // The second call has no version, so it goes through the metadata document first and must
    // return that document's 500.
    f.fake->Add(Repo("org/example/lib/maven-metadata.xml"), FakeResponse::Status(500));
    EXPECT_THAT(f.maven->FetchDependencies(ctx, "org.example:lib", ""), IsHTTPError(500));
  }
  // One body is malformed and the other has the wrong root. Either would leave FetchPackage with
  // empty fields, but here an empty list would claim that there are no dependencies.
  for (const std::string body : {"<project><dependencies></project>", "<metadata/>"}) {
    Fixture f;
    f.fake->Add(pom, FakeResponse::Ok(body));
    auto deps = f.maven->FetchDependencies(ctx, "org.example:lib", "1.0");
    ASSERT_FALSE(deps.has_value()) << body;
    ASSERT_NE(deps.error().As<DecodeError>(), nullptr) << deps.error().Message();
  }
  {
    // A version that would change the request, from the caller or from the search service, is
    // never requested.
    Fixture f(kCentral);
    // The version becomes part of the path just as the name does, so it is checked by the same
    // rule and reported with the same words.
    auto deps = f.maven->FetchDependencies(ctx, "org.example:lib", "../../secret");
    ASSERT_FALSE(deps.has_value());
    EXPECT_EQ(deps.error().Message(), "invalid package name: ../../secret");
    EXPECT_EQ(f.Requests(), 0u);
    // A version from the search service gets no more credit than the caller's: the '?' in it would
    // turn the rest of the path into a query.
    f.fake->AddJSON(SearchURL("org.example", "lib", 1),
                    R"({"response": {"numFound": 1, "docs": [{"v": "1?x=1"}]}})");
    deps = f.maven->FetchDependencies(ctx, "org.example:lib", "");
    ASSERT_FALSE(deps.has_value());
    EXPECT_EQ(deps.error().Message(), "invalid package name: 1?x=1");
    // The earlier call sent nothing, so the one entry is the search of the second call.
    EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(SearchURL("org.example", "lib", 1)));
  }
}

// ---- Maintainers ----

std::string Developer(const std::string& body) { return "<developer>" + body + "</developer>"; }

// Developers are inherited as a whole list from the nearest document that names any, and are not
// merged across the chain.
TEST(MavenFetchMaintainers, DevelopersOfTheNearestDocumentThatListsAny) {
  // Covers what is kept of a developer. Of two roles the first is used, surrounding whitespace in
  // a name is trimmed, and an empty roles element gives no role. The entry with just an
  // organization is dropped, and an email that is not a valid address is passed on unchanged.
  const std::string own = "<developers>" +
                          Developer(
                              "<id>jdoe</id><name>Jane Doe</name><email>jane@example.org</email>"
                              "<url>https://jane.example</url><organization>O</organization>"
                              "<roles><role>lead</role><role>developer</role></roles>") +
                          Developer("<name>\n      Bob\n    </name><roles/>") +
                          Developer("<organization>only this</organization>") +  // nothing to tell
                          Developer("<email>bob at example dot org</email>") +   // as written
                          "</developers>";
  const std::string parent_ref =
      "<parent><groupId>org.example</groupId><artifactId>parent</artifactId><version>1</version>"
      "</parent>";
  const std::string parent_url = Repo("org/example/parent/1/parent-1.pom");
  const std::string grandparent_ref =
      "<parent><groupId>org.example</groupId><artifactId>root</artifactId><version>1</version>"
      "</parent>";
  const std::string grandparent_url = Repo("org/example/root/1/root-1.pom");
  // Filled by position; the second value is the login, taken from the id, followed by name, email,
  // url and role. The four developers above give three entries.
  const std::vector<Maintainer> jane_and_bob = {
      {"", "jdoe", "Jane Doe", "jane@example.org", "https://jane.example", "lead"},
      {"", "", "Bob", "", "", ""},
      {"", "", "", "bob at example dot org", "", ""},
  };
  const std::vector<Maintainer> root = {{"", "r", "", "", "", "pmc"}};
  const std::string root_developers =
      "<developers>" + Developer("<id>r</id><roles><role>pmc</role></roles>") + "</developers>";

  struct Case {
    std::string label, project, parent, grandparent;  // empty parent/grandparent: not scripted
    std::vector<Maintainer> want;
  };
  // In the first case the parent's list must not be added to the project's own. In the third the
  // project has an empty developers element, which counts as having none, so the search goes on to
  // the grandparent. A missing parent ends the chain with an empty list and no error.
  const std::vector<Case> cases = {
      {"own, parent ignored", parent_ref + own, root_developers, "", jane_and_bob},
      {"from the parent", parent_ref, grandparent_ref + own, root_developers, jane_and_bob},
      {"from the grandparent", parent_ref + "<developers/>", grandparent_ref, root_developers,
       root},
      {"parent missing", parent_ref, "", "", {}},
      {"none anywhere", "<description>d</description>", "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    f.fake->Add(
        Repo("org/example/lib/maven-metadata.xml"),
        FakeResponse::Ok("<metadata><versioning><latest>2.0</latest></versioning></metadata>"));
    f.fake->Add(Repo("org/example/lib/2.0/lib-2.0.pom"), FakeResponse::Ok(POM(c.project)));
    if (!c.parent.empty()) f.fake->Add(parent_url, FakeResponse::Ok(POM(c.parent)));
    if (!c.grandparent.empty()) f.fake->Add(grandparent_url, FakeResponse::Ok(POM(c.grandparent)));
    auto maintainers = f.maven->FetchMaintainers(Context(), "org.example:lib");
    ASSERT_TRUE(maintainers.has_value()) << maintainers.error().Message();
    EXPECT_EQ(*maintainers, c.want);
    // The same documents FetchPackage reads.
    auto pkg = f.maven->FetchPackage(Context(), "org.example:lib");
    ASSERT_TRUE(pkg.has_value());
    const std::vector<std::string> urls = f.fake->RequestedURLs();
    // The first half of the log belongs to FetchMaintainers and the second to FetchPackage. With a
    // project, a parent and a grandparent that is four requests each, the metadata included. An
    // odd total would leave the halves unequal in length, and the comparison would fail.
    const std::size_t half = urls.size() / 2;
    EXPECT_EQ(std::vector<std::string>(urls.begin(), urls.begin() + half),
              std::vector<std::string>(urls.begin() + half, urls.end()));
  }
}

TEST(MavenFetchMaintainers, Errors) {
  const Context ctx;
  struct Case {
    std::string label;
    FakeResponse metadata, pom;
    bool not_found;
    int status;  // the HTTPError's when not `not_found`; 0: a DecodeError
  };
  // A missing project document counts as a missing package, since the caller named no version that
  // could be reported. Server errors and malformed documents must not pass for an empty list of
  // maintainers.
  const std::vector<Case> cases = {
      {"no artifact", FakeResponse::Status(404), FakeResponse::Status(404), true, 0},
      {"no project document", FakeResponse::Ok(kLibMetadata), FakeResponse::Status(404), true, 0},
      {"metadata 500", FakeResponse::Status(500), FakeResponse::Ok(kLibPOM), false, 500},
      {"project document 502", FakeResponse::Ok(kLibMetadata), FakeResponse::Status(502), false,
       502},
      {"malformed project document", FakeResponse::Ok(kLibMetadata),
       FakeResponse::Ok("<project><developers></project>"), false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    // The metadata's latest is 1.1, so the project document is scripted at that version. Where the
    // metadata fails, the second answer is not reached.
    f.fake->Add(Repo("org/example/lib/maven-metadata.xml"), c.metadata);
    f.fake->Add(Repo("org/example/lib/1.1/lib-1.1.pom"), c.pom);
    auto maintainers = f.maven->FetchMaintainers(ctx, "org.example:lib");
    ASSERT_FALSE(maintainers.has_value());
    if (c.not_found) {
      EXPECT_THAT(maintainers, IsNotFound());
      // The message is the same for both cases: it does not mention 1.1 even when that is the
      // version whose document is missing.
      EXPECT_EQ(maintainers.error().Message(), "maven: package org.example:lib not found");
    } else if (c.status != 0) {
      EXPECT_THAT(maintainers, IsHTTPError(c.status));
    } else {
      EXPECT_NE(maintainers.error().As<DecodeError>(), nullptr) << maintainers.error().Message();
    }
  }

  // Metadata that lists no version: no project document, no maintainers.
  Fixture f;
  f.fake->Add(Repo("org/example/lib/maven-metadata.xml"), FakeResponse::Ok("<metadata/>"));
  auto maintainers = f.maven->FetchMaintainers(ctx, "org.example:lib");
  ASSERT_TRUE(maintainers.has_value()) << maintainers.error().Message();
  EXPECT_THAT(*maintainers, IsEmpty());
  // The log proves that no project document was requested with an empty version in its path.
  EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(Repo("org/example/lib/maven-metadata.xml")));
}

// Runs both fetches on real project documents, where versions are often left to a parent or
// written as properties.
TEST(MavenRealDocuments, DependenciesAndMaintainers) {
  TESSARY_FIXTURE_OR_SKIP(okhttp, "maven/pom_okhttp-3.10.0.pom");
  TESSARY_FIXTURE_OR_SKIP(parent, "maven/pom_okhttp-parent-3.10.0.pom");
  TESSARY_FIXTURE_OR_SKIP(guava, "maven/pom_guava-23.3-jre.pom");
  TESSARY_FIXTURE_OR_SKIP(struts, "maven/pom_struts2-parent-2.5.10.pom");
  Fixture f;
  f.fake->Add(Repo("com/squareup/okhttp3/okhttp/3.10.0/okhttp-3.10.0.pom"),
              FakeResponse::Ok(okhttp));
  f.fake->Add(Repo("com/squareup/okhttp3/parent/3.10.0/parent-3.10.0.pom"),
              FakeResponse::Ok(parent));
  f.fake->Add(Repo("com/google/guava/guava/23.3-jre/guava-23.3-jre.pom"), FakeResponse::Ok(guava));
  f.fake->Add(Repo("org/apache/struts/struts2-parent/2.5.10/struts2-parent-2.5.10.pom"),
              FakeResponse::Ok(struts));

  auto deps = f.maven->FetchDependencies(Context(), "com.squareup.okhttp3:okhttp", "3.10.0");
  ASSERT_TRUE(deps.has_value()) << deps.error().Message();
  // Empty requirements mean that the document gives no version: the one managed by the parent is
  // not looked up, although the parent is scripted here.
  EXPECT_EQ(*deps, (std::vector<Dependency>{
                       Dep("com.squareup.okio:okio", "", scope::kRuntime),
                       Dep("org.conscrypt:conscrypt-openjdk-uber", "1.0.1", scope::kProvided),
                       Dep("com.google.android:android", "", scope::kProvided),
                       Dep("com.google.code.findbugs:jsr305", "", scope::kProvided),
                   }));

  // The profile's optional system dependency is not the project's.
  deps = f.maven->FetchDependencies(Context(), "com.google.guava:guava", "23.3-jre");
  ASSERT_TRUE(deps.has_value()) << deps.error().Message();
  // The property in the last requirement is handed on unresolved, as nothing is interpolated.
  EXPECT_EQ(*deps, (std::vector<Dependency>{
                       Dep("com.google.code.findbugs:jsr305", "", scope::kRuntime),
                       Dep("com.google.errorprone:error_prone_annotations", "", scope::kRuntime),
                       Dep("com.google.j2objc:j2objc-annotations", "", scope::kRuntime),
                       Dep("org.codehaus.mojo:animal-sniffer-annotations",
                           "${animal.sniffer.version}", scope::kRuntime),
                   }));

  // A parent that only manages dependencies declares none.
  deps = f.maven->FetchDependencies(Context(), "org.apache.struts:struts2-parent", "2.5.10");
  ASSERT_TRUE(deps.has_value()) << deps.error().Message();
  EXPECT_THAT(*deps, IsEmpty());

  // Neither okhttp nor its parent lists developers; the grandparent is absent.
  f.fake->Add(Repo("com/squareup/okhttp3/okhttp/maven-metadata.xml"),
              FakeResponse::Ok("<metadata><versioning><latest>3.10.0</latest></versioning>"
                               "</metadata>"));
  auto maintainers = f.maven->FetchMaintainers(Context(), "com.squareup.okhttp3:okhttp");
  ASSERT_TRUE(maintainers.has_value()) << maintainers.error().Message();
  // The whole chain is read and none of its documents names a developer, so the result is an empty
  // list and not an error, even though the last request got a 404.
  EXPECT_THAT(*maintainers, IsEmpty());
}

}  // namespace
}  // namespace tessary::maven
