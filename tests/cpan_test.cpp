/*
 * Checks the CPAN registry client against canned MetaCPAN replies, without touching the network.
 * Each Fixture joins a registry to a fake transport; a test adds replies by exact URL, calls a
 * Fetch method, and then checks both the result and the URLs that were requested. Module names
 * such as Foo::Bar are turned into distribution names such as Foo-Bar for requests, while errors
 * keep the name the caller gave. Package data, maintainers and the latest dependencies come from
 * the release endpoint; version lists and the dependencies of a given version come from its search
 * endpoint.
 */
#include "cpan/cpan.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_transport.hpp"
#include "support/fixtures.hpp"
#include "support/matchers.hpp"
#include "support/metadata.hpp"
#include "support/records_support.hpp"
#include "tessary/tessary.hpp"

namespace tessary::cpan {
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

constexpr char kBase[] = "http://metacpan.test";

std::string At(const std::string& path) { return std::string(kBase) + path; }

// The argument goes in as it is, so the caller passes it already escaped. The text has to match
// the request byte for byte, including the order of the parameters and the unescaped colons.
std::string SearchURL(const std::string& q) {
  return At("/v1/release/_search?q=distribution:" + q + "&size=100&sort=date:desc");
}

// The transport is shared between the client and the test, so replies can be added after the
// registry exists and the requested URLs read back afterwards.
struct Fixture {
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  std::unique_ptr<tessary::Registry> cpan;
  explicit Fixture(std::string base = kBase) {
    cpan = std::move(*New("cpan", base, FakeClient(fake)));
  }
};

// Keeps order and duplicates, so a comparison with its result also checks the order of the
// versions.
std::vector<std::string> Numbers(const std::vector<Version>& versions) {
  std::vector<std::string> out;
  for (const Version& v : versions) out.push_back(v.Number);
  return out;
}

// The latest release of a distribution, as MetaCPAN's release endpoint writes it.
constexpr char kMooseRelease[] = R"({
  "name": "Moose-2.2207", "distribution": "Moose", "version": 2.2207, "author": "ETHER",
  "abstract": "A postmodern object system for Perl 5", "date": "2024-01-21T22:30:42",
  "license": ["perl_5", "artistic_2"], "status": "latest", "maturity": "released",
  "resources": {"homepage": "http://moose.perl.org/",
                "repository": {"url": "git://github.com/moose/Moose.git",
                               "web": "https://github.com/moose/Moose", "type": "git"},
                "bugtracker": {"web": "https://rt.cpan.org/Dist/Display.html?Name=Moose",
                               "mailto": "bug-Moose@rt.cpan.org"},
                "license": ["http://dev.perl.org/licenses/"]},
  "dependency": [{"module": "perl", "version": "5.008003", "phase": "runtime",
                  "relationship": "requires"}]
})";

// A module name and its distribution name lead to the same request: "Moose::Util" and "Moose-Util"
// both ask for /v1/release/Moose-Util. The reply is the Moose document each time, which shows that
// the package's Name comes from the reply and not from the argument.
TEST(CpanFetchPackage, ReadsTheLatestReleaseOfTheDistribution) {
  for (const std::string name : {"Moose", "Moose::Util", "Moose-Util"}) {
    SCOPED_TRACE(name);
    Fixture f;
    const std::string url = At("/v1/release/" + DistributionName(name));
    f.fake->AddJSON(url, kMooseRelease);
    auto pkg = f.cpan->FetchPackage(Context::Background(), name);
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    // ElementsAre wants exactly this list, so an extra request would fail the test as well.
    EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(url));
    EXPECT_EQ(pkg->Name, "Moose");  // the distribution, not the release's name
    EXPECT_EQ(pkg->Description, "A postmodern object system for Perl 5");
    EXPECT_EQ(pkg->Homepage, "http://moose.perl.org/");
    // The "web" address wins over the git "url" when both are given.
    EXPECT_EQ(pkg->Repository, "https://github.com/moose/Moose");
    // Taken from the release's own "license" list and joined with a comma; the license links under
    // "resources" are not used.
    EXPECT_EQ(pkg->Licenses, "perl_5,artistic_2");
    EXPECT_TRUE(pkg->Keywords.empty());
    EXPECT_EQ(pkg->Namespace, "");
    EXPECT_THAT(KeysOf(pkg->Metadata), ElementsAre("author", "bugtracker"));
    EXPECT_EQ(MetaOf<std::string>(pkg->Metadata, "author"), "ETHER");
    EXPECT_EQ(MetaOf<std::string>(pkg->Metadata, "bugtracker"),
              "https://rt.cpan.org/Dist/Display.html?Name=Moose");
  }
  // The loop builds its URLs with DistributionName, the conversion it is meant to check, so an
  // error there could go unseen. This part spells the converted path out. It also shows that an
  // empty document is accepted.
  Fixture f;
  f.fake->AddJSON(At("/v1/release/Moose-Util"), "{}");
  ASSERT_TRUE(f.cpan->FetchPackage(Context::Background(), "Moose::Util").has_value());
  EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(At("/v1/release/Moose-Util")));
}

// An empty string counts as missing: a "web" of "" falls back to "url", and an empty or absent
// distribution falls back to the release's name. A null or empty "resources" gives an empty
// repository and no error.
TEST(CpanFetchPackage, Fallbacks) {
  struct Case {
    std::string doc, name, repository, licenses;
  };
  const std::vector<Case> cases = {
      {R"({"name": "Foo-1.0", "resources": {"repository": {"web": "", "url": "git://x"}}})",
       "Foo-1.0", "git://x", ""},
      {R"({"distribution": "", "name": "Foo-1.0", "license": [],
           "resources": {"repository": {"url": "u"}}})",
       "Foo-1.0", "u", ""},
      {R"({"distribution": "Foo", "license": ["mit"], "resources": {}})", "Foo", "", "mit"},
      {R"({"distribution": "Foo", "version": "1.0", "resources": null})", "Foo", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    Fixture f;
    f.fake->AddJSON(At("/v1/release/Foo"), c.doc);
    auto pkg = f.cpan->FetchPackage(Context::Background(), "Foo");
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    EXPECT_EQ(pkg->Name, c.name);
    EXPECT_EQ(pkg->Repository, c.repository);
    EXPECT_EQ(pkg->Licenses, c.licenses);
    EXPECT_EQ(MetaOf<std::string>(pkg->Metadata, "author"), "");
    EXPECT_EQ(MetaOf<std::string>(pkg->Metadata, "bugtracker"), "");
  }
}

// The hits vary one thing after another: versions as number, text and null; dates without a zone,
// with an offset, unreadable and empty; checksums present, absent and empty. Members are left out
// on purpose, so adding them for symmetry would lose cases.
constexpr char kSearch[] = R"({"took": 2, "hits": {"total": 5, "hits": [
  {"_index": "cpan", "_source": {"name": "Foo-Bar-1.5", "version": 1.5, "distribution": "Foo-Bar",
    "date": "2023-08-17T18:49:01", "license": ["perl_5", "mit"], "status": "latest",
    "checksum_sha256": "abc123"}},
  {"_source": {"version": "1.04", "date": "2022-01-01T00:00:00Z", "status": "cpan",
    "license": []}},
  {"_source": {"version": "1.03", "date": "2021-06-01T12:00:00.5+02:00", "status": "backpan",
    "checksum_sha256": ""}},
  {"_source": {"version": 2, "date": "June 2020", "status": "BACKPAN"}},
  {"_source": {"version": null, "date": ""}}
]}})";

// A hit with missing or odd members still gives a version, so the result keeps one entry for each
// hit. Callers have to expect an empty Number or an unset PublishedAt.
TEST(CpanFetchVersions, SearchesTheDistributionAndMapsEachHit) {
  Fixture f;
  f.fake->AddJSON(SearchURL("Foo-Bar"), kSearch);
  auto versions = f.cpan->FetchVersions(Context::Background(), "Foo::Bar");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(SearchURL("Foo-Bar")));
  // In the service's order; numbers written as their shortest text.
  EXPECT_THAT(Numbers(*versions), ElementsAre("1.5", "1.04", "1.03", "2", ""));
  const auto& v = *versions;

  EXPECT_EQ(v[0].PublishedAt, Timestamp::ParseRFC3339("2023-08-17T18:49:01Z"));  // zone-less: UTC
  EXPECT_EQ(v[0].PublishedAt.OffsetSeconds(), 0);
  EXPECT_EQ(v[0].Licenses, "perl_5,mit");
  // The hex digest is kept as it is behind a "sha256-" prefix. Without a checksum the field stays
  // empty and does not hold a bare prefix.
  EXPECT_EQ(v[0].Integrity, "sha256-abc123");
  EXPECT_EQ(v[0].Status, VersionStatus::kNone);
  EXPECT_TRUE(v[0].Metadata.empty());

  EXPECT_EQ(v[1].PublishedAt, Timestamp::ParseRFC3339("2022-01-01T00:00:00Z"));
  EXPECT_EQ(v[1].Licenses, "");
  EXPECT_EQ(v[1].Integrity, "");

  // 12:00:00.5 at +02:00 is 10:00:00.5 UTC. Equality ignores the offset, so the next line checks
  // separately that 7200 was kept.
  EXPECT_EQ(v[2].PublishedAt, Timestamp::ParseRFC3339("2021-06-01T10:00:00.5Z"));
  EXPECT_EQ(v[2].PublishedAt.OffsetSeconds(), 7200);
  EXPECT_EQ(v[2].Status, VersionStatus::kYanked);

  // "June 2020" fits no accepted date form. The time is left unset and the version is kept.
  EXPECT_FALSE(v[3].PublishedAt.IsSet());
  EXPECT_EQ(v[3].Status, VersionStatus::kNone);  // only "backpan" exactly
  EXPECT_FALSE(v[4].PublishedAt.IsSet());
}

TEST(CpanVersionText, TextsAndNumbers) {
  struct Case {
    std::string json, want;
  };
  const std::vector<Case> cases = {
      {R"("1.0048")", "1.0048"},
      {R"("v1.2.3")", "v1.2.3"},
      {"1.5", "1.5"},
      {"2", "2"},
      {"0.001", "0.001"},
      {"1.10", "1.1"},
      {"-1", "-1"},
      {"null", ""},
      {"true", ""},
      {"[1]", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto value = json::Parse(c.json);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(VersionText(*value), c.want);
  }
}

// Two layers of escaping are expected. Characters special to the search syntax first get a
// backslash, then the result is escaped as a query value: "Foo&size=1" becomes "Foo\&size\=1" and
// then "Foo%5C%26size%5C%3D1". With the second layer alone, "*" or " OR " would still act as
// search syntax.
TEST(CpanFetchVersions, NameStaysOneLiteralTermOfTheSearch) {
  struct Case {
    std::string name, q;
  };
  const std::vector<Case> cases = {
      {"Plack", "Plack"},
      {"Foo::Bar::Baz", "Foo-Bar-Baz"},
      {"libwww-perl_2.0", "libwww-perl_2.0"},
      {"Foo&size=1", "Foo%5C%26size%5C%3D1"},  // cannot add query parameters
      {"Foo OR author:X", "Foo%5C+OR%5C+author%5C%3AX"},
      {"*", "%5C%2A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.fake->AddJSON(SearchURL(c.q), R"({"hits": {"hits": [{"_source": {"version": "1"}}]}})");
    auto versions = f.cpan->FetchVersions(Context::Background(), c.name);
    ASSERT_TRUE(versions.has_value()) << versions.error().Message();
    EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(SearchURL(c.q)));
  }
  Fixture f;
  for (const std::string name : {"Foo?x", "Foo#x", "Foo%26"}) {
    auto versions = f.cpan->FetchVersions(Context::Background(), name);
    ASSERT_FALSE(versions.has_value());
    EXPECT_EQ(versions.error().Message(), "invalid package name: " + name);
  }
  // The three names are refused before anything is sent, so the transport has seen no request.
  EXPECT_TRUE(f.fake->RequestedURLs().empty());
}

// Both endpoints get the same reply, and the two calls may judge it differently: an empty hit list
// means not found for versions, while a release document without members is an empty package.
TEST(CpanErrors, NotFoundNamesTheRequestedName) {
  const Error refused = MakeError(TransportError(7, "connection refused", "x"));
  struct Case {
    std::string label;
    FakeResponse response;
    bool versions_not_found;  // FetchVersions also takes an empty hit list as not found
  };
  // The "wrong kind" document serves both calls: its "license" is text where the release has a
  // list, and its inner "hits" is a number where the search has one.
  const std::vector<Case> cases = {
      {"404", FakeResponse::Status(404), true},
      {"500", FakeResponse::Status(500), false},
      {"transport", FakeResponse::Fail(refused), false},
      {"wrong kind", FakeResponse::Ok(R"({"license": "perl_5", "hits": {"hits": 3}})"), false},
      {"no hits", FakeResponse::Ok(R"({"hits": {"total": 0, "hits": []}})"), true},
      {"no hits member", FakeResponse::Ok("{}"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    f.fake->Add(At("/v1/release/Foo-Bar"), c.response);
    f.fake->Add(SearchURL("Foo-Bar"), c.response);
    auto pkg = f.cpan->FetchPackage(Context::Background(), "Foo::Bar");
    auto versions = f.cpan->FetchVersions(Context::Background(), "Foo::Bar");
    // None of these replies gives versions, so this holds for the whole table; the branches below
    // sort out which error it is.
    ASSERT_FALSE(versions.has_value());
    const Error& err = versions.error();
    if (c.versions_not_found) {
      EXPECT_THAT(err, IsNotFound());
      const auto* nf = err.As<NotFoundError>();
      ASSERT_NE(nf, nullptr);
      EXPECT_EQ(nf->Ecosystem, "cpan");
      EXPECT_EQ(nf->Name, "Foo::Bar");  // as requested, not converted
      EXPECT_EQ(err.Message(), "cpan: package Foo::Bar not found");
    } else if (c.response.Failure) {
      EXPECT_TRUE(err.Is(refused));
    } else if (c.response.StatusCode != 200) {
      EXPECT_THAT(err, IsHTTPError(c.response.StatusCode));
    } else {
      // A reply with status 200 but members of the wrong type is a decode error. Reporting it as
      // not found would hide a change in the service's format.
      EXPECT_NE(err.As<DecodeError>(), nullptr) << err.Message();
    }
    if (c.response.StatusCode == 200 && !c.response.Failure) {
      // A release document without members is an empty package, not an error.
      EXPECT_EQ(pkg.has_value(), c.label != "wrong kind");
      continue;
    }
    ASSERT_FALSE(pkg.has_value());
    // Of the replies that reach this point, just the 404 means not found. A 500 or a refused
    // connection says nothing about whether the package exists.
    EXPECT_EQ(pkg.error().Is(ErrNotFound), c.label == "404");
    if (c.label == "404") {
      EXPECT_EQ(pkg.error().As<NotFoundError>()->Name, "Foo::Bar");
    }
  }
}

// The registry is built on a mirror address, yet the page links lead to metacpan.org: the base
// affects requests and not the links shown to people. The package URL does carry the version,
// unlike the page link.
TEST(CpanURLs, Builders) {
  Fixture f("http://mirror.test/");
  const URLBuilder& urls = f.cpan->URLs();
  struct Case {
    std::string name, version, registry, purl;
  };
  const std::vector<Case> cases = {
      {"Foo::Bar", "", "https://metacpan.org/dist/Foo-Bar", "pkg:cpan/Foo-Bar"},
      // A release page needs its author, so a version gives the distribution page too.
      {"Foo::Bar", "1.0", "https://metacpan.org/dist/Foo-Bar", "pkg:cpan/Foo-Bar@1.0"},
      {"Moose", "2.2207", "https://metacpan.org/dist/Moose", "pkg:cpan/Moose@2.2207"},
      {"libwww-perl", "", "https://metacpan.org/dist/libwww-perl", "pkg:cpan/libwww-perl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + "@" + c.version);
    EXPECT_EQ(urls.Registry(c.name, c.version), c.registry);
    EXPECT_EQ(urls.PURL(c.name, c.version), c.purl);
    EXPECT_EQ(urls.Download(c.name, c.version), "");  // the archive path needs the author too
  }
  EXPECT_EQ(f.cpan->Ecosystem(), "cpan");
  EXPECT_EQ(DefaultURL("cpan"), kSpec.default_url);
  EXPECT_EQ(DistributionName("A::B::C"), "A-B-C");
  // A single colon is not a module separator and stays; just the pair "::" turns into "-".
  EXPECT_EQ(DistributionName("A:B"), "A:B");
}

TEST(CpanRealResponse, SearchEnvelopeAndZonelessDates) {
  TESSARY_FIXTURE_OR_SKIP(body, "cpan/file_search_Plack.json");
  Fixture f;
  f.fake->AddJSON(SearchURL("Plack"), body);
  auto versions = f.cpan->FetchVersions(Context::Background(), "Plack");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  // Every hit gives a version, in the service's order, with its zone-less date read as UTC.
  auto doc = json::Parse(body);
  ASSERT_TRUE(doc.has_value());
  const auto& hits = *doc->Find("hits")->Find("hits")->AsArray();
  // Has to hold before the loop, which uses one index for both lists.
  ASSERT_EQ(versions->size(), hits.size());
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const std::string& date = *hits[i].Find("_source")->Find("date")->AsString();
    // The "Z" is added here because the recorded dates have no zone, and ParseRFC3339 refuses such
    // text.
    EXPECT_EQ((*versions)[i].PublishedAt, Timestamp::ParseRFC3339(date + "Z")) << date;
  }
  // The loop compares parsed values with parsed values, and two unset times are equal, so it would
  // also pass if no date could be read. This literal date rules that out for the first version.
  EXPECT_EQ(versions->front().PublishedAt, Timestamp::ParseRFC3339("2020-11-30T00:21:36Z"));
}

// Uses a recorded reply with no hits, so the not-found rule is tested on the service's own
// envelope as well as on the short documents written by hand.
TEST(CpanRealResponse, EmptySearchIsNotFound) {
  TESSARY_FIXTURE_OR_SKIP(body, "cpan/file_search_empty.json");
  Fixture f;
  f.fake->AddJSON(SearchURL("No-Such"), body);
  auto versions = f.cpan->FetchVersions(Context::Background(), "No::Such");
  EXPECT_THAT(versions, IsNotFound());
}

// The phase picks the scope and the relationship picks the optional flag. "configure" counts as
// build, "develop" becomes "development", and "recommends" and "suggests" are optional. A conflict
// is not something to install, so it gives nothing, and so does a phase outside the known ones.
TEST(CpanReleaseDependency, PhasesAndRelationships) {
  struct Case {
    std::string phase, relationship;
    std::optional<Dependency> want;
  };
  const std::vector<Case> cases = {
      {"runtime", "requires", Dependency{"Moo", "2.0", "runtime", false}},
      {"runtime", "recommends", Dependency{"Moo", "2.0", "runtime", true}},
      {"runtime", "suggests", Dependency{"Moo", "2.0", "runtime", true}},
      {"build", "requires", Dependency{"Moo", "2.0", "build", false}},
      {"configure", "requires", Dependency{"Moo", "2.0", "build", false}},
      {"test", "requires", Dependency{"Moo", "2.0", "test", false}},
      {"develop", "recommends", Dependency{"Moo", "2.0", "development", true}},
      {"runtime", "conflicts", std::nullopt},
      {"x_author", "requires", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReleaseDependency("Moo", "2.0", c.phase, c.relationship), c.want)
        << c.phase << "/" << c.relationship;
  }
  // An entry without a module name is dropped, because there would be nothing to depend on.
  EXPECT_EQ(ReleaseDependency("", "1", "runtime", "requires"), std::nullopt);
}

// Five entries, of which four are expected back: the "conflicts" one is dropped. The requirement
// on perl itself is kept like the others.
constexpr char kReleaseWithDependencies[] = R"({"distribution": "Foo-Bar", "author": "ANN",
  "dependency": [
    {"module": "perl", "version": "5.008001", "phase": "runtime", "relationship": "requires"},
    {"module": "Test::More", "version": "0.88", "phase": "test", "relationship": "requires"},
    {"module": "Bad::Old", "version": "1.0", "phase": "runtime", "relationship": "conflicts"},
    {"module": "JSON::XS", "version": "0", "phase": "runtime", "relationship": "recommends"},
    {"module": "ExtUtils::MakeMaker", "version": "0", "phase": "configure",
     "relationship": "requires"}
  ]})";

// An empty version reads the release endpoint; a given version needs a search, which asks for a
// single hit, newest first. Both routes should give the same list in the document's order.
TEST(CpanFetchDependencies, LatestReleaseOrTheVersionsRelease) {
  const std::vector<Dependency> want = {
      {"perl", "5.008001", "runtime", false},
      {"Test::More", "0.88", "test", false},
      {"JSON::XS", "0", "runtime", true},
      {"ExtUtils::MakeMaker", "0", "build", false},
  };
  // Here the colons are escaped and blanks become "+", because the whole query is encoded as one
  // value. SearchURL above leaves its colon unescaped, so the two forms cannot be swapped.
  const std::string version_search =
      At("/v1/release/_search?q=distribution%3AFoo-Bar+AND+version%3A1.0&size=1&sort=date:desc");
  Fixture f;
  f.fake->AddJSON(At("/v1/release/Foo-Bar"), kReleaseWithDependencies);
  // Wraps the same release document in a search hit, so a difference between the two results could
  // come only from the route taken.
  f.fake->AddJSON(version_search, std::string(R"({"hits": {"hits": [{"_source": )") +
                                      kReleaseWithDependencies + "}]}}");
  Context ctx;
  auto latest = f.cpan->FetchDependencies(ctx, "Foo::Bar", "");
  ASSERT_TRUE(latest.has_value()) << latest.error().Message();
  EXPECT_EQ(*latest, want);
  auto versioned = f.cpan->FetchDependencies(ctx, "Foo-Bar", "1.0");
  ASSERT_TRUE(versioned.has_value()) << versioned.error().Message();
  EXPECT_EQ(*versioned, want);
  // One request for each call, in call order: the versioned call does not read the latest release
  // first.
  EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(At("/v1/release/Foo-Bar"), version_search));

  // The version stays one literal term of the search.
  EXPECT_EQ(
      ReleaseVersionSearchPath(core::RequestPath::At("http://m.test"), "Foo", "1.0 OR author:X")
          .URL(),
      "http://m.test/v1/release/_search?q=distribution%3AFoo+AND+version%3A1.0%5C+OR%5C+"
      "author%5C%3AX&size=1&sort=date:desc");
}

// A search without hits names the version in its message, while a missing release names just the
// package, so a caller can tell a wrong version from a wrong package.
TEST(CpanFetchDependencies, Errors) {
  const std::string search =
      At("/v1/release/_search?q=distribution%3AFoo-Bar+AND+version%3A9.9&size=1&sort=date:desc");
  Fixture f;
  f.fake->AddJSON(search, R"({"hits": {"total": 0, "hits": []}})");
  f.fake->Add(At("/v1/release/Broken"), FakeResponse::Status(500));
  Context ctx;
  auto no_release = f.cpan->FetchDependencies(ctx, "Foo::Bar", "9.9");
  EXPECT_THAT(no_release, IsNotFound());
  EXPECT_EQ(no_release.error().Message(), "cpan: package Foo::Bar version 9.9 not found");
  // No reply was added for /v1/release/Foo-Bar, and the call reports the package as not found.
  auto missing = f.cpan->FetchDependencies(ctx, "Foo::Bar", "");
  EXPECT_THAT(missing, IsNotFound());
  EXPECT_EQ(missing.error().Message(), "cpan: package Foo::Bar not found");
  EXPECT_THAT(f.cpan->FetchDependencies(ctx, "Broken", ""), IsHTTPError(500));
  // The name is checked on the search route too, although the query would be escaped there anyway.
  auto bad = f.cpan->FetchDependencies(ctx, "Foo?x", "1.0");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "invalid package name: Foo?x");
}

// The release document holds a single author, so the list has at most one person, with the author
// id in the first field and nothing in the second. A release without an author gives an empty list
// and not a person with an empty name.
TEST(CpanFetchMaintainers, TheAuthorOfTheLatestRelease) {
  Fixture f;
  f.fake->AddJSON(At("/v1/release/Foo-Bar"), kReleaseWithDependencies);
  f.fake->AddJSON(At("/v1/release/Anon"), R"({"distribution": "Anon"})");
  Context ctx;
  auto people = f.cpan->FetchMaintainers(ctx, "Foo::Bar");
  ASSERT_TRUE(people.has_value()) << people.error().Message();
  EXPECT_THAT(*people, ElementsAre(Person("ANN", "")));
  people = f.cpan->FetchMaintainers(ctx, "Anon");
  ASSERT_TRUE(people.has_value()) << people.error().Message();
  EXPECT_TRUE(people->empty());
  auto missing = f.cpan->FetchMaintainers(ctx, "Gone::Away");
  EXPECT_THAT(missing, IsNotFound());
  EXPECT_EQ(missing.error().Message(), "cpan: package Gone::Away not found");
}

// Documentation pages go by module name, so the conversion runs the other way here: "Foo-Bar"
// becomes "Foo::Bar". The version does not appear in the link, and the mirror address is not used.
TEST(CpanURLs, Documentation) {
  const URLs urls("http://mirror.test", kSpec.purl_type);
  struct Case {
    std::string name, version, want;
  };
  const std::vector<Case> cases = {
      {"Foo::Bar", "", "https://metacpan.org/pod/Foo::Bar"},
      {"Foo-Bar", "1.0", "https://metacpan.org/pod/Foo::Bar"},
      {"Moose", "2.2207", "https://metacpan.org/pod/Moose"},
  };
  for (const auto& c : cases) EXPECT_EQ(urls.Documentation(c.name, c.version), c.want) << c.name;
}

}  // namespace
}  // namespace tessary::cpan
