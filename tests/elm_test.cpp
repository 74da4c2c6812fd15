/*
 * Exercises the elm adapter without a network: a fake transport answers each URL from a table of
 * prepared responses and records what was asked. The usual path is to build a Fixture, register
 * bodies, call a fetch method, then check both the result and the recorded URLs. Behind the
 * fetches lie two documents: releases.json, which maps versions to times and so decides the latest
 * release, and the elm.json of one version, which gives the description and the dependencies.
 * Responses have to be registered before the call that needs them, and a URL nobody registered
 * answers 404, which several tests rely on.
 */
#include "elm/elm.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fake_transport.hpp"
#include "support/fixtures.hpp"
#include "support/matchers.hpp"
#include "support/metadata.hpp"
#include "support/records_support.hpp"
#include "tessary/tessary.hpp"

namespace tessary::elm {
namespace {

using ::testing::ElementsAre;
using testing::FakeClient;
using testing::FakeResponse;
using testing::FakeTransport;
using testing::IsHTTPError;
using testing::IsNotFound;
using testing::KeysOf;
using testing::MetaOf;
using testing::Person;

// No trailing slash, because the paths given to At begin with one; a second slash would make a URL
// the adapter never asks for.
constexpr char kBase[] = "http://elm.test";

std::string At(const std::string& path) { return std::string(kBase) + path; }

// The fake is shared between the test and the adapter's client, so responses added after
// construction are still served and the requests can be read back. It is declared before the
// adapter and the constructor body uses it.
struct Fixture {
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  std::unique_ptr<tessary::Registry> elm;
  explicit Fixture(std::string base = kBase) {
    elm = std::move(*New("elm", base, FakeClient(fake)));
  }
};

// Keeps the order of the input, so comparing the result with ElementsAre also checks how the
// adapter sorted the versions.
std::vector<std::string> Numbers(const std::vector<Version>& versions) {
  std::vector<std::string> out;
  for (const Version& v : versions) out.push_back(v.Number);
  return out;
}

// Times in seconds since the epoch, as the package site writes them; not in time order by key.
constexpr char kReleases[] = R"({"1.0.0": 1534771622, "1.0.10": 1581794195, "1.0.2": 1542317893,
                                 "0.0.1": 0, "0.0.2": -5})";

// Here exposed-modules is an object of groups, while kHttpElmJson has a plain list; the adapter
// has to accept both forms.
constexpr char kElmJson[] = R"({
  "type": "package", "name": "elm/core", "summary": "Elm's standard libraries",
  "license": "BSD-3-Clause", "version": "1.0.10",
  "exposed-modules": {"Primitives": ["Basics", "String"]},
  "elm-version": "0.19.0 <= v < 0.20.0", "dependencies": {}, "test-dependencies": {}
})";

// The latest release is the one with the greatest time, here 1.0.10 at 1581794195. Neither key
// order nor text order would find it: 1.0.0 is listed first, and "1.0.2" sorts after "1.0.10" as
// text.
TEST(ElmFetchPackage, DescribesTheLatestRelease) {
  Fixture f;
  f.fake->AddJSON(At("/packages/elm/core/releases.json"), kReleases);
  f.fake->AddJSON(At("/packages/elm/core/1.0.10/elm.json"), kElmJson);
  auto pkg = f.elm->FetchPackage(Context::Background(), "elm/core");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  // The order matters: the release list has to be read first, since it supplies the version in the
  // second URL.
  EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(At("/packages/elm/core/releases.json"),
                                                   At("/packages/elm/core/1.0.10/elm.json")));
  EXPECT_EQ(pkg->Name, "elm/core");
  EXPECT_EQ(pkg->Description, "Elm's standard libraries");
  EXPECT_EQ(pkg->Homepage, "https://package.elm-lang.org/packages/elm/core/latest");  // not kBase
  EXPECT_EQ(pkg->Repository, "https://github.com/elm/core");
  EXPECT_EQ(pkg->Licenses, "BSD-3-Clause");
  EXPECT_TRUE(pkg->Keywords.empty());
  EXPECT_EQ(pkg->Namespace, "elm");
  // The key list is exact, so another elm.json member copied into the metadata would fail here.
  EXPECT_THAT(KeysOf(pkg->Metadata), ElementsAre("elm_version", "type"));
  EXPECT_EQ(MetaOf<std::string>(pkg->Metadata, "elm_version"), "0.19.0 <= v < 0.20.0");
  EXPECT_EQ(MetaOf<std::string>(pkg->Metadata, "type"), "package");
}

// An elm.json without members is no error: its texts come out empty. The name is split at its
// first slash only, so "a/b/c" has the namespace "a", while the repository and homepage keep the
// whole name.
TEST(ElmFetchPackage, DescriptionWithoutMembersAndDeepNames) {
  Fixture f;
  f.fake->AddJSON(At("/packages/a/b/c/releases.json"), R"({"1.0.0": 5})");
  f.fake->AddJSON(At("/packages/a/b/c/1.0.0/elm.json"), "{}");
  auto pkg = f.elm->FetchPackage(Context::Background(), "a/b/c");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "a/b/c");
  EXPECT_EQ(pkg->Namespace, "a");
  EXPECT_EQ(pkg->Repository, "https://github.com/a/b/c");
  EXPECT_EQ(pkg->Homepage, "https://package.elm-lang.org/packages/a/b/c/latest");
  EXPECT_EQ(MetaOf<std::string>(pkg->Metadata, "elm_version"), "");
  EXPECT_EQ(MetaOf<std::string>(pkg->Metadata, "type"), "");
}

// Only a time above zero can make a release the latest. With times 0 and -1, or no releases, the
// version stays empty, and the path gets a double slash where it would have stood.
TEST(ElmFetchPackage, WithoutAPositiveTimeTheEmptyVersionIsAskedFor) {
  for (const std::string releases : {R"({"1.0.0": 0, "2.0.0": -1})", "{}"}) {
    SCOPED_TRACE(releases);
    Fixture f;
    f.fake->AddJSON(At("/packages/a/b/releases.json"), releases);
    // Its outcome is returned as it is: a 404 stays an HTTPError.
    auto pkg = f.elm->FetchPackage(Context::Background(), "a/b");
    EXPECT_THAT(f.fake->RequestedURLs(),
                ElementsAre(At("/packages/a/b/releases.json"), At("/packages/a/b//elm.json")));
    EXPECT_THAT(pkg, IsHTTPError(404));
    EXPECT_FALSE(pkg.error().Is(ErrNotFound));
  }
}

// Each case breaks one of the two requests FetchPackage makes and leaves the other good, so the
// error can only come from the broken one.
TEST(ElmErrors, ReleaseListAndDescription) {
  const Error refused = MakeError(TransportError(7, "connection refused", "x"));
  const FakeResponse ok_releases = FakeResponse::Ok(R"({"1.0.0": 10})");
  const FakeResponse ok_desc = FakeResponse::Ok(kElmJson);
  struct Case {
    // The label is more than a trace text: its "releases" prefix selects the response that is
    // expected to fail, and "releases 404" has a branch of its own below. Renaming a case can
    // therefore change what is checked.
    std::string label;
    FakeResponse releases, desc;
  };
  // The DecodeError cases answer 200 with JSON of the wrong shape: a time that is not a whole
  // number, a list in place of an object, and a dependency constraint that is a number.
  const std::vector<Case> cases = {
      {"releases 404", FakeResponse::Status(404), ok_desc},
      {"releases 500", FakeResponse::Status(500), ok_desc},
      {"releases transport", FakeResponse::Fail(refused), ok_desc},
      {"releases fraction", FakeResponse::Ok(R"({"1.0.0": 1.5})"), ok_desc},
      {"releases list", FakeResponse::Ok("[1, 2]"), ok_desc},
      {"desc 404", ok_releases, FakeResponse::Status(404)},
      {"desc 502", ok_releases, FakeResponse::Status(502)},
      {"desc transport", ok_releases, FakeResponse::Fail(refused)},
      {"desc wrong kind", ok_releases, FakeResponse::Ok(R"({"dependencies": {"x": 1}})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    f.fake->Add(At("/packages/elm/core/releases.json"), c.releases);
    f.fake->Add(At("/packages/elm/core/1.0.0/elm.json"), c.desc);
    auto pkg = f.elm->FetchPackage(Context::Background(), "elm/core");
    ASSERT_FALSE(pkg.has_value());
    const bool on_releases = c.label.starts_with("releases");
    const FakeResponse& failing = on_releases ? c.releases : c.desc;
    const Error& err = pkg.error();
    // Only a 404 for the release list means that the package does not exist; it is turned into a
    // NotFoundError carrying the ecosystem and the name.
    if (c.label == "releases 404") {
      EXPECT_THAT(err, IsNotFound());
      const auto* nf = err.As<NotFoundError>();
      ASSERT_NE(nf, nullptr);
      EXPECT_EQ(nf->Ecosystem, "elm");
      EXPECT_EQ(nf->Name, "elm/core");
      EXPECT_EQ(err.Message(), "elm: package elm/core not found");
    } else if (failing.Failure) {
      // A transport failure is recognised before the status is looked at, and the original error
      // has to remain reachable through Is.
      EXPECT_TRUE(err.Is(refused));
    } else if (failing.StatusCode != 200) {
      EXPECT_THAT(err, IsHTTPError(failing.StatusCode));  // a description 404 included
      EXPECT_FALSE(err.Is(ErrNotFound));
    } else {
      EXPECT_NE(err.As<DecodeError>(), nullptr) << err.Message();
    }
    // FetchVersions reads the same release list, so it has to fail with the same message. The
    // description cases are left out because it never asks for elm.json.
    if (on_releases) {
      auto versions = f.elm->FetchVersions(Context::Background(), "elm/core");
      ASSERT_FALSE(versions.has_value());
      EXPECT_EQ(versions.error().Message(), err.Message());
    }
  }
}

// "elm" has no slash and "/core" has nothing before it, so neither yields an author.
TEST(ElmNames, WithoutAnAuthorNothingIsRequested) {
  Fixture f;
  const std::string format = "elm package name must be in format 'author/name'";
  struct Case {
    std::string name, message;
  };
  // An empty name is refused as every adapter refuses it, before the author is looked for.
  for (const Case& c :
       {Case{"elm", format}, Case{"/core", format}, Case{"", "invalid package name: "}}) {
    const std::string& name = c.name;
    SCOPED_TRACE(name);
    auto pkg = f.elm->FetchPackage(Context::Background(), name);
    auto versions = f.elm->FetchVersions(Context::Background(), name);
    ASSERT_FALSE(pkg.has_value());
    ASSERT_FALSE(versions.has_value());
    EXPECT_EQ(pkg.error().Message(), c.message);
    EXPECT_EQ(versions.error().Message(), c.message);
    EXPECT_FALSE(pkg.error().Is(ErrNotFound));
    // The URL builders return plain strings and cannot report an error, so a name they cannot use
    // gives an empty one.
    EXPECT_EQ(f.elm->URLs().Registry(name, "1.0.0"), "");
    EXPECT_EQ(f.elm->URLs().Download(name, "1.0.0"), "");
    EXPECT_EQ(f.elm->URLs().PURL(name, ""), "");
  }
  // The fixture is shared by the three names, so this one check covers all the calls above.
  EXPECT_TRUE(f.fake->RequestedURLs().empty());
}

// The version comes from the server's own list and goes into the next path. Unchecked,
// "/packages/a/b/1.0/../../x/elm.json" would resolve to "/packages/a/x/elm.json", another package.
// The refusal uses the wording for package names, with the version in it.
TEST(ElmFetchPackage, AVersionThatWouldChangeTheRequestIsRefused) {
  Fixture f;
  f.fake->AddJSON(At("/packages/a/b/releases.json"), R"({"1.0/../../x": 10})");
  auto pkg = f.elm->FetchPackage(Context::Background(), "a/b");
  ASSERT_FALSE(pkg.has_value());
  EXPECT_EQ(pkg.error().Message(), "invalid package name: 1.0/../../x");
  EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(At("/packages/a/b/releases.json")));
}

TEST(ElmFetchVersions, NewestFirstInSeconds) {
  Fixture f;
  f.fake->AddJSON(At("/packages/elm/core/releases.json"), kReleases);
  auto versions = f.elm->FetchVersions(Context::Background(), "elm/core");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  // Sorted by time, descending. Releases at 0 and -5 are still listed, last, although such times
  // can never make a release the latest.
  EXPECT_THAT(Numbers(*versions), ElementsAre("1.0.10", "1.0.2", "1.0.0", "0.0.1", "0.0.2"));
  const auto& v = *versions;
  // The number is in seconds; taken as milliseconds, 1581794195 would fall on 19 January 1970.
  EXPECT_EQ(v[0].PublishedAt, Timestamp::ParseRFC3339("2020-02-15T19:16:35Z"));
  // The expected offset is computed for the same second, because it depends on the zone of the
  // machine running the test and, with daylight saving, on the date.
  EXPECT_EQ(v[0].PublishedAt.OffsetSeconds(),
            Timestamp::FromUnixSecondsLocal(1581794195).OffsetSeconds());
  EXPECT_EQ(v[2].PublishedAt, Timestamp::FromUnix(1534771622));
  // The release list holds nothing but times, so the other fields have to stay at their empty
  // values.
  for (const Version& version : v) {
    EXPECT_EQ(version.Licenses, "");
    EXPECT_EQ(version.Integrity, "");
    EXPECT_EQ(version.Status, VersionStatus::kNone);
    EXPECT_TRUE(version.Metadata.empty());
  }
  EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(At("/packages/elm/core/releases.json")));

  // An empty list is a package without releases, which is a success and not a missing package.
  f.fake->AddJSON(At("/packages/a/empty/releases.json"), "{}");
  auto none = f.elm->FetchVersions(Context::Background(), "a/empty");
  ASSERT_TRUE(none.has_value()) << none.error().Message();
  EXPECT_TRUE(none->empty());
}

TEST(ElmURLs, Builders) {
  // The trailing slash of the base has to be dropped, or the registry URLs below would contain
  // "//packages".
  Fixture f("http://mirror.test/");
  const URLBuilder& urls = f.elm->URLs();
  struct Case {
    std::string name, version, registry, download, purl;
  };
  // Without a version the registry link falls back to "latest", there is no download, and the purl
  // has no "@" part. In "pkg:elm/elm/core" the first "elm" is the type and the second the author.
  // For "a/b/c" the slash left in the name part is escaped, giving "a/b%2Fc".
  const std::vector<Case> cases = {
      {"elm/core", "", "http://mirror.test/packages/elm/core/latest", "", "pkg:elm/elm/core"},
      {"elm/core", "1.0.5", "http://mirror.test/packages/elm/core/1.0.5",
       "https://github.com/elm/core/archive/1.0.5.tar.gz", "pkg:elm/elm/core@1.0.5"},
      {"a/b/c", "2.0.0", "http://mirror.test/packages/a/b/c/2.0.0",
       "https://github.com/a/b/c/archive/2.0.0.tar.gz", "pkg:elm/a/b%2Fc@2.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + "@" + c.version);
    EXPECT_EQ(urls.Registry(c.name, c.version), c.registry);
    EXPECT_EQ(urls.Download(c.name, c.version), c.download);
    EXPECT_EQ(urls.PURL(c.name, c.version), c.purl);
  }
  EXPECT_EQ(f.elm->Ecosystem(), "elm");
  EXPECT_EQ(DefaultURL("elm"), kSpec.default_url);
}

TEST(ElmRealResponse, ReleaseListsAreSeconds) {
  struct Case {
    std::string file, name, newest;
  };
  const std::vector<Case> cases = {
      {"elm/releases_elm-core.json", "elm/core", "1.0.5"},
      {"elm/releases_elm-lang-core_0.18.json", "elm-lang/core", "5.1.1"},
      {"elm/releases_mercurymedia-elm-datetime-picker.json", "mercurymedia/elm-datetime-picker",
       "5.0.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TESSARY_FIXTURE_OR_SKIP(body, c.file);
    Fixture f;
    f.fake->AddJSON(At("/packages/" + c.name + "/releases.json"), body);
    auto versions = f.elm->FetchVersions(Context::Background(), c.name);
    ASSERT_TRUE(versions.has_value()) << versions.error().Message();
    ASSERT_FALSE(versions->empty());
    EXPECT_EQ(versions->front().Number, c.newest);
    for (std::size_t i = 0; i < versions->size(); ++i) {
      const Timestamp& t = (*versions)[i].PublishedAt;
      // Every release of these lists is from 2014 to 2023, not January 1970.
      EXPECT_GT(t, Timestamp::ParseRFC3339("2014-01-01T00:00:00Z")) << (*versions)[i].Number;
      EXPECT_LT(t, Timestamp::ParseRFC3339("2024-01-01T00:00:00Z")) << (*versions)[i].Number;
      // Each release is compared with the one before it; equal times are allowed.
      if (i > 0) {
        EXPECT_GE((*versions)[i - 1].PublishedAt, t);
      }
    }
  }
}

TEST(ElmRealResponse, PublishedElmJsonFiles) {
  struct Case {
    std::string file, name, version, summary;
  };
  const std::vector<Case> cases = {
      {"elm/elm.json_elm-core_1.0.3.json", "elm/core", "1.0.3", "Elm's standard libraries"},
      {"elm/elm.json_elm-json_1.1.2.json", "elm/json", "1.1.2", "Encode and decode JSON values"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TESSARY_FIXTURE_OR_SKIP(body, c.file);
    Fixture f;
    // A release list of our own that names the recorded release as the latest.
    f.fake->AddJSON(At("/packages/" + c.name + "/releases.json"),
                    R"({"0.9.0": 1400000000, ")" + c.version + R"(": 1500000000})");
    // The recorded body is served under the version dated 1500000000, which beats 0.9.0 at
    // 1400000000, so FetchPackage has to choose it.
    f.fake->AddJSON(At("/packages/" + c.name + "/" + c.version + "/elm.json"), body);
    auto pkg = f.elm->FetchPackage(Context::Background(), c.name);
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    EXPECT_EQ(pkg->Description, c.summary);
    EXPECT_EQ(pkg->Licenses, "BSD-3-Clause");
    EXPECT_EQ(MetaOf<std::string>(pkg->Metadata, "type"), "package");
    EXPECT_EQ(MetaOf<std::string>(pkg->Metadata, "elm_version"), "0.19.0 <= v < 0.20.0");
  }
}

// The dependencies are deliberately not in alphabetical order, so a decoder that sorted the keys
// would be noticed.
constexpr char kHttpElmJson[] = R"({
  "type": "package", "name": "elm/http", "summary": "Make HTTP requests", "license": "BSD-3-Clause",
  "version": "2.0.0", "exposed-modules": ["Http"], "elm-version": "0.19.0 <= v < 0.20.0",
  "dependencies": {"elm/json": "1.0.0 <= v < 2.0.0", "elm/core": "1.0.0 <= v < 2.0.0",
                   "elm/bytes": "1.0.0 <= v < 2.0.0"},
  "test-dependencies": {"elm-explorations/test": "1.0.0 <= v < 2.0.0"}
})";

TEST(ElmFetchDependencies, DependenciesThenTestDependencies) {
  // Document order is kept within each group, and the test dependencies follow the runtime ones.
  const std::vector<Dependency> want = {
      {"elm/json", "1.0.0 <= v < 2.0.0", "runtime", false},
      {"elm/core", "1.0.0 <= v < 2.0.0", "runtime", false},
      {"elm/bytes", "1.0.0 <= v < 2.0.0", "runtime", false},
      {"elm-explorations/test", "1.0.0 <= v < 2.0.0", "test", false},
  };
  struct Case {
    std::string version;
    std::vector<std::string> requested;
  };
  // An empty version is resolved through the release list, where 2.0.0 has the later time. A given
  // version goes straight to its elm.json, even though the list is registered in both cases.
  const std::vector<Case> cases = {
      {"", {"/packages/elm/http/releases.json", "/packages/elm/http/2.0.0/elm.json"}},
      {"2.0.0", {"/packages/elm/http/2.0.0/elm.json"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    Fixture f;
    f.fake->AddJSON(At("/packages/elm/http/releases.json"),
                    R"({"1.0.0": 1534771622, "2.0.0": 1542199511})");
    f.fake->AddJSON(At("/packages/elm/http/2.0.0/elm.json"), kHttpElmJson);
    auto deps = f.elm->FetchDependencies(Context::Background(), "elm/http", c.version);
    ASSERT_TRUE(deps.has_value()) << deps.error().Message();
    EXPECT_EQ(*deps, want);
    std::vector<std::string> requested;
    for (const auto& path : c.requested) requested.push_back(At(path));
    EXPECT_EQ(f.fake->RequestedURLs(), requested);
  }
}

TEST(ElmFetchDependencies, Errors) {
  Fixture f;
  f.fake->AddJSON(At("/packages/elm/core/releases.json"), R"({"1.0.0": 10})");
  f.fake->AddJSON(At("/packages/a/undated/releases.json"), R"({"1.0.0": 0})");
  f.fake->Add(At("/packages/a/broken/1.0.0/elm.json"), FakeResponse::Status(500));
  Context ctx;
  // Unlike FetchPackage, a missing description is a NotFoundError: of the package for its latest
  // release, of the version for the one asked for.
  struct Missing {
    const char* version;
    const char* message;
  };
  // For the empty version the list names 1.0.0, whose elm.json is not registered and so answers
  // 404; the message then speaks of the package alone.
  const Missing missing_cases[] = {{"", "elm: package elm/core not found"},
                                   {"9.9.9", "elm: package elm/core version 9.9.9 not found"}};
  for (const Missing& c : missing_cases) {
    auto missing = f.elm->FetchDependencies(ctx, "elm/core", c.version);
    EXPECT_THAT(missing, IsNotFound()) << c.version;
    if (!missing) {
      EXPECT_EQ(missing.error().Message(), c.message);
    }
  }
  EXPECT_THAT(f.elm->FetchDependencies(ctx, "elm/gone", ""), IsNotFound());
  // Only a 404 is translated; another status stays an HTTPError.
  EXPECT_THAT(f.elm->FetchDependencies(ctx, "a/broken", "1.0.0"), IsHTTPError(500));
  // No release with a time: nothing to describe, and no description request.
  auto undated = f.elm->FetchDependencies(ctx, "a/undated", "");
  ASSERT_TRUE(undated.has_value()) << undated.error().Message();
  EXPECT_TRUE(undated->empty());
  // The double slash is what an empty version would produce, as it does in FetchPackage.
  EXPECT_EQ(f.fake->Count(At("/packages/a/undated//elm.json")), 0u);

  // Earlier calls on this fixture have already sent requests, so the check is that the count does
  // not grow: a bad name or version is refused before anything is sent.
  const std::size_t before = f.fake->Requests().size();
  EXPECT_EQ(f.elm->FetchDependencies(ctx, "elm", "").error().Message(),
            "elm package name must be in format 'author/name'");
  EXPECT_EQ(f.elm->FetchDependencies(ctx, "elm/core", "1.0/../x").error().Message(),
            "invalid package name: 1.0/../x");
  EXPECT_EQ(f.fake->Requests().size(), before);
}

// The maintainer is derived from the part of the name before the slash, with a GitHub profile link
// built from it. The release list serves to show that the package exists, so an unknown one is not
// found.
TEST(ElmFetchMaintainers, TheAuthorOfAnExistingPackage) {
  Fixture f;
  f.fake->AddJSON(At("/packages/mercurymedia/elm-datetime-picker/releases.json"),
                  R"({"1.0.0": 1600000000})");
  Context ctx;
  auto people = f.elm->FetchMaintainers(ctx, "mercurymedia/elm-datetime-picker");
  ASSERT_TRUE(people.has_value()) << people.error().Message();
  EXPECT_THAT(*people,
              ElementsAre(Person("mercurymedia", "", "", "https://github.com/mercurymedia")));
  auto missing = f.elm->FetchMaintainers(ctx, "elm/gone");
  EXPECT_THAT(missing, IsNotFound());
  EXPECT_EQ(missing.error().Message(), "elm: package elm/gone not found");
  const std::size_t before = f.fake->Requests().size();
  EXPECT_EQ(f.elm->FetchMaintainers(ctx, "core").error().Message(),
            "elm package name must be in format 'author/name'");
  EXPECT_EQ(f.fake->Requests().size(), before);
}

// Documentation links keep the public site as their host even when the adapter is given a mirror,
// unlike the registry links. A name without an author gives an empty string.
TEST(ElmURLs, Documentation) {
  Fixture f("http://mirror.test/");
  struct Case {
    std::string name, version, want;
  };
  const std::vector<Case> cases = {
      {"elm/core", "", "https://package.elm-lang.org/packages/elm/core/latest"},
      {"elm/core", "1.0.5", "https://package.elm-lang.org/packages/elm/core/1.0.5"},
      {"core", "1.0.5", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f.elm->URLs().Documentation(c.name, c.version), c.want) << c.name << c.version;
  }
}

TEST(ElmRealResponse, PublishedElmJsonDependencies) {
  TESSARY_FIXTURE_OR_SKIP(json_body, "elm/elm.json_elm-json_1.1.2.json");
  TESSARY_FIXTURE_OR_SKIP(core_body, "elm/elm.json_elm-core_1.0.3.json");
  // No release list is registered: with the version given, elm.json alone has to be enough.
  Fixture f;
  f.fake->AddJSON(At("/packages/elm/json/1.1.2/elm.json"), json_body);
  f.fake->AddJSON(At("/packages/elm/core/1.0.3/elm.json"), core_body);
  auto deps = f.elm->FetchDependencies(Context::Background(), "elm/json", "1.1.2");
  ASSERT_TRUE(deps.has_value()) << deps.error().Message();
  EXPECT_THAT(*deps, ElementsAre(Dependency{"elm/core", "1.0.0 <= v < 2.0.0", "runtime", false}));
  deps = f.elm->FetchDependencies(Context::Background(), "elm/core", "1.0.3");
  ASSERT_TRUE(deps.has_value()) << deps.error().Message();
  // elm/core depends on nothing, and that is an empty list rather than an error.
  EXPECT_TRUE(deps->empty());
}

}  // namespace
}  // namespace tessary::elm
