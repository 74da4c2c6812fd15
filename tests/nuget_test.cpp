/*
 * Exercises the NuGet registry client against scripted registration documents. JSON bodies are
 * stored under exact addresses in a fake transport, a Registry built on that transport runs a
 * Fetch call, and the mapped records, error texts and request log are compared with expected
 * values. Small builders produce the index address, a one-page index and the expected dependencies
 * and authors, so the test bodies show just what differs. Tests that need several replies for one
 * address build a new transport and Registry per case. Recorded registry documents check the same
 * mapping at real size, and the last test runs the curl transport against a local server to cover
 * gzip.
 */
#include "nuget/nuget.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_transport.hpp"
#include "support/fixtures.hpp"
#include "support/matchers.hpp"
#include "support/records_support.hpp"
#include "support/test_server.hpp"
#include "tessary/tessary.hpp"

namespace tessary::nuget {
namespace {

using ::testing::ElementsAre;
using testing::FakeClient;
using testing::FakeResponse;
using testing::FakeTransport;
using testing::IsHTTPError;
using testing::IsNotFound;

// The base has no trailing slash because IndexURL appends one. Page addresses in the tests must
// share this scheme, host and port for the client to follow them.
constexpr char kBase[] = "http://registry.test/v3";

// The caller passes the name already lower-cased; nothing is folded here. A test that fetches
// "Big" and scripts IndexURL("big") therefore checks that the client does the folding, since the
// fake is keyed by the full address.
std::string IndexURL(std::string_view lower_name) {
  return std::string(kBase) + "/registration5-gz-semver2/" + std::string(lower_name) +
         "/index.json";
}

// A registration index with one inline page holding `entries` (catalog entries as JSON objects).
std::string InlineIndex(const std::vector<std::string>& entries) {
  // The entries are pasted in as raw JSON, so a malformed one breaks the whole index. The empty
  // check puts commas between entries without a leading one, and an empty list gives a valid page
  // with no items.
  std::string items;
  for (const std::string& e : entries) {
    if (!items.empty()) items += ",";
    items += R"({"@id": "leaf", "catalogEntry": )" + e + "}";
  }
  // The page has an "@id" as well as "items". Its entries are already present, so the client must
  // not request that address, which the tests never script.
  return R"({"count": 1, "items": [{"@id": "http://registry.test/v3/x/index.json#page", "items": [)" +
         items + "]}]}";
}

using Deprecation = std::optional<NuGetDeprecation>;

// Reads one metadata value as exactly type T; the stored kind is not converted. A missing key and
// a wrong kind are reported with different messages, both through the non-fatal ADD_FAILURE,
// because the ASSERT macros can't be used in a function that returns a value. The default T
// returned afterwards lets the test run on, but the failure is already recorded.
template <class T>
T Meta(const Metadata& metadata, const std::string& key) {
  auto it = metadata.find(key);
  if (it == metadata.end()) {
    ADD_FAILURE() << "metadata key " << key << " missing";
    return T{};
  }
  const T* value = std::get_if<T>(&it->second);
  if (value == nullptr) {
    ADD_FAILURE() << "metadata key " << key << " has another kind";
    return T{};
  }
  return *value;
}

// Keeps the order of the input, so comparing with ElementsAre checks the order of the versions as
// well as their text.
std::vector<std::string> Numbers(const std::vector<Version>& versions) {
  std::vector<std::string> out;
  for (const Version& v : versions) out.push_back(v.Number);
  return out;
}

// The scope is part of the expected value: NuGet dependencies have no scope of their own in these
// documents, and the client must report them as runtime. Whole records are compared, so a change
// of scope fails every test that expects a Dep.
Dependency Dep(std::string name, std::string range) {
  Dependency d;
  d.Name = std::move(name);
  d.Requirements = std::move(range);
  d.Scope = std::string(scope::kRuntime);
  return d;
}

// Expected maintainers carry the role "author" in all cases, and an e-mail left out stays an empty
// string.
Maintainer Author(std::string name, std::string email = {}) {
  Maintainer m;
  m.Name = std::move(name);
  m.Email = std::move(email);
  m.Role = "author";
  return m;
}

// GoogleTest builds a new fixture object for each test, so the scripted replies and the request
// log start empty and tests can't see one another's requests.
class NuGetTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeTransport> fake_ = std::make_shared<FakeTransport>();
  // Must stay below fake_: members are initialized in declaration order, and this initializer
  // reads the shared pointer. Client and test share the one transport, so replies added later in a
  // test are seen by this registry.
  Registry nuget_{kBase, FakeClient(fake_)};
  Context ctx_ = Context::Background();
};

// The builders work from name and version alone. The registry page and the package URL keep the
// caller's spelling, while the download address lower-cases both the name and the version, in the
// directory part and again in the file name.
TEST_F(NuGetTest, URLBuilders) {
  struct Case {
    std::string base, name, version, registry, download, purl;
  };
  // In the first row there is no version: the registry page has no version segment, the package
  // URL has no "@" part, and the download address is empty because a file can't be named without a
  // version. In the last row the bytes C3 84 become C3 A4 and CE A3 become CF 83 in the download
  // address, where an ASCII-only conversion would leave them unchanged; the package URL
  // percent-encodes the original bytes instead.
  const std::vector<Case> cases = {
      {kBase, "Newtonsoft.Json", "", "https://www.nuget.org/packages/Newtonsoft.Json", "",
       "pkg:nuget/Newtonsoft.Json"},
      {kBase, "Newtonsoft.Json", "13.0.1-Beta1",
       "https://www.nuget.org/packages/Newtonsoft.Json/13.0.1-Beta1",
       "https://api.nuget.org/v3-flatcontainer/newtonsoft.json/13.0.1-beta1/"
       "newtonsoft.json.13.0.1-beta1.nupkg",
       "pkg:nuget/Newtonsoft.Json@13.0.1-Beta1"},
      // The hosts are fixed, whatever the base URL.
      {"", "NUnit", "3.12.0", "https://www.nuget.org/packages/NUnit/3.12.0",
       "https://api.nuget.org/v3-flatcontainer/nunit/3.12.0/nunit.3.12.0.nupkg",
       "pkg:nuget/NUnit@3.12.0"},
      // Lower-casing is Unicode.
      {"http://mirror.test/", "\xC3\x84pfel", "1.0-\xCE\xA3",
       "https://www.nuget.org/packages/\xC3\x84pfel/1.0-\xCE\xA3",
       "https://api.nuget.org/v3-flatcontainer/\xC3\xA4pfel/1.0-\xCF\x83/"
       "\xC3\xA4pfel.1.0-\xCF\x83.nupkg",
       "pkg:nuget/%C3%84pfel@1.0-%CE%A3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " " + c.name + "@" + c.version);
    Registry r(c.base, FakeClient(fake_));
    EXPECT_EQ(r.URLs().Registry(c.name, c.version), c.registry);
    EXPECT_EQ(r.URLs().Download(c.name, c.version), c.download);
    EXPECT_EQ(r.URLs().PURL(c.name, c.version), c.purl);
    // No documentation address is offered for NuGet, with or without a version.
    EXPECT_EQ(r.URLs().Documentation(c.name, c.version), "");
  }
}

TEST_F(NuGetTest, RequestIsLowerCasedAndNamesKeepTheirForms) {
  EXPECT_EQ(DefaultURL("nuget"), "https://api.nuget.org/v3");
  // The base given here ends in a slash, yet the request log below must match IndexURL, which has
  // a single slash at the join. The client has to drop the extra one.
  auto r = New("nuget", "http://registry.test/v3/", FakeClient(fake_));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)->Ecosystem(), "nuget");
  fake_->AddJSON(
      IndexURL("newtonsoft.json"),
      InlineIndex({R"({"id": "Newtonsoft.Json", "version": "13.0.1", "listed": true})"}));
  auto pkg = (*r)->FetchPackage(ctx_, "NewtonSoft.JSON");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  // Three spellings meet here: the caller's "NewtonSoft.JSON", the lower-case one in the request
  // and the entry's "id", which becomes the package name.
  EXPECT_EQ(pkg->Name, "Newtonsoft.Json");  // the registry's form
  EXPECT_EQ(fake_->RequestedURLs(), std::vector<std::string>{IndexURL("newtonsoft.json")});

  // Nothing is scripted for this name, and the fake's answer surfaces as not found. The message
  // repeats the caller's spelling rather than the lower-cased one that was requested.
  auto missing = (*r)->FetchVersions(ctx_, "No.Such");
  EXPECT_THAT(missing, IsNotFound());
  EXPECT_EQ(missing.error().Message(), "nuget: package No.Such not found");
  EXPECT_EQ(fake_->RequestedURLs().back(), IndexURL("no.such"));
}

TEST_F(NuGetTest, FetchPackageMapsTheChosenEntry) {
  // The raw string needs the "json" delimiter: the range "[1.0, )" followed by a quote contains
  // the two characters that would end a plain raw string early.
  fake_->AddJSON(IndexURL("pkg"), InlineIndex({R"json({
    "id": "Pkg", "version": "2.0.0", "description": "", "summary": "Short summary",
    "authors": "Someone", "iconUrl": "https://icons.test/pkg.png",
    "licenseUrl": "https://licenses.test/pkg", "licenseExpression": "",
    "projectUrl": "https://github.com/o/pkg", "tags": ["json", "serializer"], "listed": true,
    "dependencyGroups": [{"targetFramework": "net6.0",
                          "dependencies": [{"id": "Dep", "range": "[1.0, )"}]}],
    "published": "2020-01-01T00:00:00+00:00", "title": "ignored"
  })json"}));
  auto pkg = nuget_.FetchPackage(ctx_, "Pkg");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "Pkg");
  EXPECT_EQ(pkg->Description, "Short summary");  // empty description falls back
  // One field, projectUrl, feeds both results. It is the homepage as it stands, and also the
  // repository when ExtractRepository knows its host, as it does here.
  EXPECT_EQ(pkg->Homepage, "https://github.com/o/pkg");
  EXPECT_EQ(pkg->Repository, "https://github.com/o/pkg");
  EXPECT_EQ(pkg->Licenses, "https://licenses.test/pkg");  // empty expression falls back
  EXPECT_THAT(pkg->Keywords, ElementsAre("json", "serializer"));
  EXPECT_EQ(pkg->Namespace, "");
  // Exactly two keys are stored. The title, tags, publication time and dependency groups of this
  // entry must not leak into the package's metadata.
  ASSERT_EQ(pkg->Metadata.size(), 2u);
  EXPECT_EQ(Meta<std::string>(pkg->Metadata, "icon_url"), "https://icons.test/pkg.png");
  EXPECT_EQ(Meta<std::string>(pkg->Metadata, "license_url"), "https://licenses.test/pkg");

  // The opposite of the first entry: with both members filled, the description wins over the
  // summary and the licence expression over the licence address. The project's host is not a known
  // code host, so the homepage is set while the repository stays empty.
  fake_->AddJSON(IndexURL("selfhosted"), InlineIndex({R"({
    "id": "SelfHosted", "description": "Desc", "summary": "Sum", "licenseExpression": "MIT",
    "licenseUrl": "https://licenses.nuget.org/MIT", "projectUrl": "https://selfhosted.example/x"
  })"}));
  auto self = nuget_.FetchPackage(ctx_, "selfhosted");
  ASSERT_TRUE(self.has_value()) << self.error().Message();
  EXPECT_EQ(self->Description, "Desc");
  EXPECT_EQ(self->Homepage, "https://selfhosted.example/x");
  EXPECT_EQ(self->Repository, "");
  EXPECT_EQ(self->Licenses, "MIT");
  EXPECT_TRUE(self->Keywords.empty());
  // The entry has no iconUrl, but the key must still exist and hold an empty string; Meta would
  // report a missing key as a failure.
  EXPECT_EQ(Meta<std::string>(self->Metadata, "icon_url"), "");
}

// Pins the rule that picks which version stands for the package: the last listed entry in document
// order, or the first entry when none is listed. FetchDependencies without a version and
// FetchMaintainers depend on the same choice.
TEST_F(NuGetTest, ChoiceOfThePackagesEntry) {
  struct Case {
    std::string name;
    std::vector<std::string> listed;  // "true", "false" or "" for an absent member
    std::string chosen;               // the id of the chosen entry
  };
  const std::vector<Case> cases = {
      {"last listed wins", {"true", "true", "false"}, "e1"},
      {"none listed: the first", {"false", "false"}, "e0"},
      {"an unlisted first is replaced", {"false", "true", "false"}, "e1"},
      // The protocol documents an absent "listed" as listed.
      {"absent counts as listed", {"true", "", "false"}, "e1"},
      {"null counts as absent", {"false", "null"}, "e1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Entry i gets the id "e" plus i, so the package name reveals the choice. For {"true", "true",
    // "false"} the entries are e0, e1 and e2; e2 is unlisted, so e1 is expected.
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < c.listed.size(); ++i) {
      std::string e =
          R"({"id": "e)" + std::to_string(i) + R"(", "version": "1.0.)" + std::to_string(i) + "\"";
      // An empty string leaves the member out, while "null" writes an explicit null. The decoder
      // meets these as different input, and both must count as listed.
      if (!c.listed[i].empty()) e += R"(, "listed": )" + c.listed[i];
      entries.push_back(e + "}");
    }
    // The cases reuse the address for "x" with different bodies, so each needs its own transport
    // and a Registry bound to it.
    auto transport = std::make_shared<FakeTransport>();
    transport->AddJSON(IndexURL("x"), InlineIndex(entries));
    Registry r(kBase, FakeClient(transport));
    auto pkg = r.FetchPackage(ctx_, "x");
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    EXPECT_EQ(pkg->Name, c.chosen);
  }
}

// Entries of all pages are joined into one list in document order; nothing is sorted or filtered,
// and the empty page p2 adds nothing. The entries cover the three statuses and the forms of
// "published" that give a time or leave it unset.
TEST_F(NuGetTest, FetchVersionsMapsEveryEntryInOrder) {
  fake_->AddJSON(IndexURL("x"), R"({"items": [
    {"@id": "p1", "items": [
      {"catalogEntry": {"version": "1.0.0", "listed": true, "licenseExpression": "MIT",
                        "published": "2019-05-15T00:24:28.39+00:00"}},
      {"catalogEntry": {"version": "1.1.0-Beta", "listed": false, "licenseUrl": "https://l.test",
                        "published": "1900-01-01T00:00:00+00:00",
                        "deprecation": {"message": "old", "reasons": ["Legacy"]}}}
    ]},
    {"@id": "p2", "items": []},
    {"@id": "p3", "items": [
      {"catalogEntry": {"version": "2.0.0", "listed": true, "published": "2020-02-03T04:05:06Z",
                        "deprecation": {"message": "use Y", "reasons": ["Legacy", "CriticalBugs"],
                                        "alternatePackage": {"id": "Y"}}}},
      {"catalogEntry": {"version": "2.1.0", "published": "2020-02-03T04:05:06+02:00",
                        "deprecation": null}},
      {"catalogEntry": {"version": "3.0.0", "listed": true, "published": "2020-02-03 04:05"}}
    ]}
  ]})");
  auto versions = nuget_.FetchVersions(ctx_, "x");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  // This must be fatal: the checks below index into the list up to v[4].
  ASSERT_THAT(Numbers(*versions), ElementsAre("1.0.0", "1.1.0-Beta", "2.0.0", "2.1.0", "3.0.0"));
  const auto& v = *versions;

  EXPECT_EQ(v[0].Status, VersionStatus::kNone);
  EXPECT_EQ(v[0].Licenses, "MIT");
  EXPECT_EQ(v[0].Integrity, "");
  // 390000000 is the fraction .39 in nanoseconds: the digits after the point are scaled by their
  // place, not read as the number 39.
  EXPECT_EQ(v[0].PublishedAt, Timestamp::FromUnix(1557879868, 390000000));
  // Both keys, "listed" and "deprecation", are stored for a version that has no deprecation too.
  // The value is then an empty optional, so readers can tell "not deprecated" from a missing key.
  EXPECT_EQ(v[0].Metadata.size(), 2u);
  EXPECT_TRUE(Meta<bool>(v[0].Metadata, "listed"));
  EXPECT_EQ(Meta<Deprecation>(v[0].Metadata, "deprecation"), std::nullopt);

  // Unlisted is yanked even when deprecated; the record is still kept.
  EXPECT_EQ(v[1].Status, VersionStatus::kYanked);
  EXPECT_EQ(v[1].Licenses, "https://l.test");
  EXPECT_FALSE(Meta<bool>(v[1].Metadata, "listed"));
  EXPECT_EQ(Meta<Deprecation>(v[1].Metadata, "deprecation"), (NuGetDeprecation{"old", {"Legacy"}}));
  EXPECT_FALSE(v[1].PublishedAt.IsSet());  // the registry's placeholder for unlisted versions

  // A listed version with a deprecation is deprecated. Together with v[1] this fixes the
  // precedence: unlisted first, then deprecated, then no status. The reasons keep their order, and
  // the alternate package in the document is not part of the expected value.
  EXPECT_EQ(v[2].Status, VersionStatus::kDeprecated);
  EXPECT_EQ(Meta<Deprecation>(v[2].Metadata, "deprecation"),
            (NuGetDeprecation{"use Y", {"Legacy", "CriticalBugs"}}));
  EXPECT_EQ(v[2].PublishedAt, Timestamp::FromUnix(1580702706));

  // Absent "listed" counts as listed; a null deprecation is absent.
  EXPECT_EQ(v[3].Status, VersionStatus::kNone);
  EXPECT_TRUE(Meta<bool>(v[3].Metadata, "listed"));
  EXPECT_EQ(Meta<Deprecation>(v[3].Metadata, "deprecation"), std::nullopt);
  // The written offset is kept next to the instant. 04:05:06+02:00 is two hours earlier than
  // v[2]'s 04:05:06Z, hence the 7200 seconds taken off below; the comparison with FromUnix goes by
  // the instant.
  EXPECT_EQ(v[3].PublishedAt.OffsetSeconds(), 7200);
  EXPECT_EQ(v[3].PublishedAt, Timestamp::FromUnix(1580702706 - 7200));

  EXPECT_FALSE(v[4].PublishedAt.IsSet());  // not RFC 3339: unset, not an error
}

// The placeholder is recognized by the date and time as written, not by the instant. With the
// offset -08:00 the instant is 08:00 UTC, which is not the start of 1900 in UTC, and the result
// must still be unset.
TEST_F(NuGetTest, TheUnlistedPlaceholderIsNoPublicationTime) {
  struct Case {
    std::string published;
    Timestamp want;
  };
  // -2208988800 is the start of 1900 in UTC, in Unix seconds. One second later gives -2208988799.
  // For ".5" the nanoseconds count forward from the whole second, also for times before 1970. 1900
  // had 365 days, so 1901 begins 31536000 seconds later, at -2177452800.
  const std::vector<Case> cases = {
      {"1900-01-01T00:00:00+00:00", {}},
      {"1900-01-01T00:00:00Z", {}},
      {"1900-01-01T00:00:00.000Z", {}},
      {"1900-01-01T00:00:00-08:00", {}},  // the same date and time, written in another offset
      {"1900-01-01T00:00:00", {}},        // no zone: not RFC 3339 at all
      // Times near the placeholder are real times.
      {"1900-01-01T00:00:01Z", Timestamp::FromUnix(-2208988799)},
      {"1900-01-01T00:00:00.5Z", Timestamp::FromUnix(-2208988800, 500000000)},
      {"1900-01-02T00:00:00+00:00", Timestamp::FromUnix(-2208988800 + 86400)},
      {"1901-01-01T00:00:00Z", Timestamp::FromUnix(-2177452800)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.published);
    auto transport = std::make_shared<FakeTransport>();
    transport->AddJSON(IndexURL("x"), InlineIndex({R"({"version": "1.0.0", "listed": false,
        "published": ")" + c.published + R"("})"}));
    Registry r(kBase, FakeClient(transport));
    auto versions = r.FetchVersions(ctx_, "x");
    ASSERT_TRUE(versions.has_value()) << versions.error().Message();
    ASSERT_EQ(versions->size(), 1u);
    EXPECT_EQ(versions->front().PublishedAt, c.want);
    // The status comes from "listed" alone, so it is yanked both for the placeholder and for a
    // real time.
    EXPECT_EQ(versions->front().Status, VersionStatus::kYanked);
  }
}

// The hive read lists SemVer 2.0.0 versions (dotted pre-release labels, build metadata), so a
// package that has only such versions is found.
TEST_F(NuGetTest, SemVer2VersionsAreRead) {
  // The first entry is a pre-release with build metadata and is listed; the second is unlisted.
  // The choice therefore falls on the first, which is also the one that has dependencies.
  fake_->AddJSON(IndexURL("modern"), InlineIndex({
                                         R"json({"id": "Modern", "version": "1.0.0-beta.1+build.5",
      "listed": true, "published": "2023-04-05T06:07:08.9+00:00",
      "dependencyGroups": [{"targetFramework": "net8.0",
                            "dependencies": [{"id": "Base", "range": "[2.0.0-rc.1.2, )"}]}]})json",
                                         R"json({"id": "Modern", "version": "1.0.0+sha.0a1b2c",
      "listed": false, "published": "1900-01-01T00:00:00+00:00"})json",
                                     }));
  auto pkg = nuget_.FetchPackage(ctx_, "Modern");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "Modern");

  auto versions = nuget_.FetchVersions(ctx_, "Modern");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  ASSERT_THAT(Numbers(*versions), ElementsAre("1.0.0-beta.1+build.5", "1.0.0+sha.0a1b2c"));
  EXPECT_EQ((*versions)[0].Status, VersionStatus::kNone);
  EXPECT_EQ((*versions)[0].PublishedAt, Timestamp::FromUnix(1680674828, 900000000));
  EXPECT_EQ((*versions)[1].Status, VersionStatus::kYanked);
  EXPECT_FALSE((*versions)[1].PublishedAt.IsSet());

  // The empty version takes the chosen entry; the other two match by text without regard to case,
  // including the pre-release label and the build metadata. The loop variable is a std::string by
  // value because the braces hold plain character pointers.
  for (const std::string version : {"", "1.0.0-beta.1+build.5", "1.0.0-BETA.1+Build.5"}) {
    SCOPED_TRACE(version);
    auto deps = nuget_.FetchDependencies(ctx_, "modern", version);
    ASSERT_TRUE(deps.has_value()) << deps.error().Message();
    EXPECT_EQ(*deps, std::vector<Dependency>{Dep("Base", "[2.0.0-rc.1.2, )")});
  }
  // Five fetches make five index requests: one for the package, one for the versions and three for
  // the dependencies. Nothing is cached between calls.
  EXPECT_EQ(fake_->RequestedURLs(), std::vector<std::string>(5, IndexURL("modern")));
}

// An index that exists but lists nothing is treated differently by the two calls. FetchPackage has
// no entry to describe and reports not found, while FetchVersions succeeds with an empty list.
TEST_F(NuGetTest, AnIndexWithoutEntries) {
  // The bodies cover an empty list, a missing list, and pages that have neither entries nor a
  // usable address. A page's "count" of 3 does not make it an error or cause a request.
  const std::vector<std::string> bodies = {
      R"({"items": []})",
      R"({})",
      R"({"items": [{"count": 0, "items": []}, {"count": 3}, {"@id": "", "count": 3}]})",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    auto transport = std::make_shared<FakeTransport>();
    transport->AddJSON(IndexURL("x"), body);
    Registry r(kBase, FakeClient(transport));
    auto pkg = r.FetchPackage(ctx_, "X");
    EXPECT_THAT(pkg, IsNotFound());
    EXPECT_EQ(pkg.error().Message(), "nuget: package X not found");
    auto versions = r.FetchVersions(ctx_, "X");
    ASSERT_TRUE(versions.has_value()) << versions.error().Message();
    EXPECT_TRUE(versions->empty());
    EXPECT_EQ(transport->Requests().size(), 2u);  // no page without an address is requested
  }
}

// Large packages: the index gives each page by address only, and the page documents hold the
// entries.
TEST_F(NuGetTest, PagesGivenByAddressAreRequestedInOrder) {
  const std::string page1 =
      std::string(kBase) + "/registration5-gz-semver2/big/page/1.0.0/1.1.0.json";
  const std::string page3 =
      std::string(kBase) + "/registration5-gz-semver2/big/page/3.0.0/3.0.0.json";
  // The middle page is inline between two given by address. Its entry must land between theirs, so
  // pages have to be joined in index order and not with the inline ones first.
  fake_->AddJSON(IndexURL("big"), R"({"count": 3, "items": [
    {"@id": ")" + page1 + R"(", "count": 2, "lower": "1.0.0", "upper": "1.1.0"},
    {"@id": "http://registry.test/v3/inline#page", "items": [
      {"catalogEntry": {"id": "Big", "version": "2.0.0", "listed": true}}]},
    {"@id": ")" + page3 + R"(", "count": 1, "lower": "3.0.0", "upper": "3.0.0"}
  ]})");
  fake_->AddJSON(page1, R"({"@id": "p1", "items": [
    {"catalogEntry": {"id": "Big", "version": "1.0.0", "listed": true}},
    {"catalogEntry": {"id": "Big", "version": "1.1.0", "listed": true}}]})");
  fake_->AddJSON(page3, R"({"@id": "p3", "items": [
    {"catalogEntry": {"id": "Big", "version": "3.0.0", "listed": false}}]})");

  auto versions = nuget_.FetchVersions(ctx_, "Big");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  EXPECT_THAT(Numbers(*versions), ElementsAre("1.0.0", "1.1.0", "2.0.0", "3.0.0"));
  // Three requests for three pages and an index: the inline page costs none. Its "@id" is not
  // scripted, so requesting it would also fail the fetch.
  EXPECT_EQ(fake_->RequestedURLs(), (std::vector<std::string>{IndexURL("big"), page1, page3}));

  auto pkg = nuget_.FetchPackage(ctx_, "Big");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "Big");
  // One request per fetch. FetchPackage must read through to the last page too, because a later
  // page could hold a later listed entry.
  EXPECT_EQ(fake_->Count(page3), 2u);
}

// A package split over pages is read completely or not at all. If a failed page were skipped,
// versions would be missing without notice and the chosen entry could change.
TEST_F(NuGetTest, PageFailuresFailTheFetch) {
  const std::string good = std::string(kBase) + "/registration5-gz-semver2/x/page/a.json";
  const std::string bad = std::string(kBase) + "/registration5-gz-semver2/x/page/b.json";
  const std::string never = std::string(kBase) + "/registration5-gz-semver2/x/page/c.json";
  // The failing page sits between two valid ones, so the test can tell a fetch that stops at the
  // failure from one that carries on to the third page.
  const std::string index = R"({"items": [{"@id": ")" + good + R"("}, {"@id": ")" + bad +
                            R"("}, {"@id": ")" + never + R"("}]})";
  struct Case {
    std::string name;
    FakeResponse page;
    // Empty means the failure must be an HTTPError with the page's status; otherwise this is the
    // exact decode message. That message counts from the root of the page document, so it starts
    // with items[0] and has no index into the registration index.
    std::string message;
  };
  const std::vector<Case> cases = {
      // A missing page is the page's own error, not "package not found".
      {"404", FakeResponse::Status(404, "gone"), ""},
      {"500", FakeResponse::Status(500, "oops"), ""},
      {"wrong type", FakeResponse::Ok(R"({"items": [{"catalogEntry": {"listed": "yes"}}]})"),
       "items[0].catalogEntry.listed: expected boolean, got string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto transport = std::make_shared<FakeTransport>();
    transport->AddJSON(IndexURL("x"), index);
    transport->AddJSON(good, R"({"items": [{"catalogEntry": {"version": "1.0.0"}}]})");
    transport->Add(bad, c.page);
    transport->AddJSON(never, R"({"items": [{"catalogEntry": {"version": "3.0.0"}}]})");
    Registry r(kBase, FakeClient(transport));
    auto versions = r.FetchVersions(ctx_, "x");
    auto pkg = r.FetchPackage(ctx_, "x");
    ASSERT_FALSE(versions.has_value());
    ASSERT_FALSE(pkg.has_value());
    // Both calls read the same pages and must fail alike. The pointers stay valid because the two
    // results live until the end of the outer loop's body.
    for (const Error* e : {&versions.error(), &pkg.error()}) {
      EXPECT_FALSE(e->Is(ErrNotFound));
      if (c.message.empty()) {
        ASSERT_NE(e->As<HTTPError>(), nullptr);
        EXPECT_EQ(e->As<HTTPError>()->StatusCode, c.page.StatusCode);
        // The error names the page and not the index, so the failing document can be found from
        // the error alone.
        EXPECT_EQ(e->As<HTTPError>()->URL, bad);
      } else {
        EXPECT_EQ(e->Message(), c.message);
      }
    }
    EXPECT_EQ(transport->Count(never), 0u);  // no request after the failed page
  }
}

// A page address comes from the document, so it is checked before it is requested: it must be
// absolute, have the base URL's scheme, host and port, and carry no user information.
TEST_F(NuGetTest, PagesOffTheRegistrysHostAreNotFollowed) {
  const std::vector<std::string> pages = {
      "https://registry.test/v3/page.json",             // another scheme
      "http://elsewhere.test/v3/page.json",             // another host
      "http://registry.test:8080/v3/page.json",         // another port
      "http://registry.test@elsewhere.test/page.json",  // another host, behind user information
      "http://someone@registry.test/v3/page.json",      // user information
      "http://registry.test.elsewhere.test/page.json",  // a longer host
      "/v3/registration5-gz-semver2/x/page.json",       // not absolute
  };
  for (const std::string& page : pages) {
    SCOPED_TRACE(page);
    auto transport = std::make_shared<FakeTransport>();
    transport->AddJSON(IndexURL("x"), R"({"items": [{"@id": ")" + page + R"("}]})");
    // The address is scripted with a valid page, so following it would succeed. The failure below
    // can thus come only from the check, not from a missing reply.
    transport->AddJSON(page, R"({"items": [{"catalogEntry": {"version": "1.0.0"}}]})");
    Registry r(kBase, FakeClient(transport));
    auto versions = r.FetchVersions(ctx_, "x");
    ASSERT_FALSE(versions.has_value());
    EXPECT_EQ(versions.error().Message(), "registration page outside the registry's host: " + page);
    EXPECT_FALSE(versions.error().Is(ErrNotFound));
    EXPECT_FALSE(r.FetchPackage(ctx_, "x").has_value());
    // Two index requests, one for each fetch, and no page request: the refusal happens before
    // anything is sent to the page's address.
    EXPECT_EQ(transport->RequestedURLs(), (std::vector<std::string>{IndexURL("x"), IndexURL("x")}));
  }
}

// The result is either the input unchanged, even with a trailing slash, or an empty string. Hosts
// are compared with regard to case, so "GitHub.com" gives nothing, as do hosts outside the
// recognized ones.
TEST(NuGetHelpers, ExtractRepository) {
  const std::map<std::string, std::string> cases = {
      {"https://github.com/nunit/nunit", "https://github.com/nunit/nunit"},
      {"https://gitlab.com/o/r/", "https://gitlab.com/o/r/"},
      {"https://bitbucket.org/o/r", "https://bitbucket.org/o/r"},
      {"https://codeberg.org/o/r", ""},
      {"https://GitHub.com/o/r", ""},
      {"http://nunit.org", ""},
      {"", ""},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(ExtractRepository(url), want) << url;
}

// Covers failures of the first request: an HTTP status is passed through as an HTTPError, a body
// of the wrong shape becomes a DecodeError whose text is the JSON path to the member, and a name
// that can't be used fails before any request.
TEST_F(NuGetTest, ErrorsOfTheIndexRequest) {
  fake_->Add(IndexURL("broken"), FakeResponse::Status(503, "down"));
  fake_->AddJSON(IndexURL("badtype"),
                 R"({"items": [{"items": [{"catalogEntry": {"tags": "a, b"}}]}]})");
  // The range is a number where a string is required. FetchPackage has no use for ranges, so this
  // shows that the index is decoded as a whole before a call picks what it needs.
  fake_->AddJSON(IndexURL("baddeps"), R"({"items": [{"items": [{"catalogEntry":
      {"dependencyGroups": [{"dependencies": [{"range": 1}]}]}}]}]})");
  EXPECT_THAT(nuget_.FetchPackage(ctx_, "broken"), IsHTTPError(503));
  EXPECT_THAT(nuget_.FetchVersions(ctx_, "broken"), IsHTTPError(503));
  auto bad = nuget_.FetchVersions(ctx_, "badtype");
  ASSERT_FALSE(bad.has_value());
  ASSERT_NE(bad.error().As<DecodeError>(), nullptr);
  EXPECT_EQ(bad.error().Message(),
            "items[0].items[0].catalogEntry.tags: expected array, got string");
  // Keys that are not used are still type-checked.
  auto deps = nuget_.FetchPackage(ctx_, "baddeps");
  ASSERT_FALSE(deps.has_value());
  EXPECT_EQ(deps.error().Message(),
            "items[0].items[0].catalogEntry.dependencyGroups[0].dependencies[0].range: expected "
            "string, got number");

  // Earlier calls in this test have already filled the log, so the check compares with the count
  // at this point instead of zero. A "#" would begin a fragment and cut the address short, so the
  // name is refused, not sent.
  const auto before = fake_->Requests().size();
  auto refused = nuget_.FetchPackage(ctx_, "a#b");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), "invalid package name: a#b");
  EXPECT_EQ(fake_->Requests().size(), before);
}

TEST(NuGetReal, InlineIndex) {
  TESSARY_FIXTURE_OR_SKIP(nunit, "nuget/registration_nunit_index_inline.json");
  auto fake = std::make_shared<FakeTransport>();
  fake->AddJSON("https://api.nuget.org/v3/registration5-gz-semver2/nunit/index.json", nunit);
  // An empty base falls back to the public registry address, which is why the recorded index is
  // scripted there and not under kBase.
  Registry r("", FakeClient(fake));
  Context ctx = Context::Background();

  auto pkg = r.FetchPackage(ctx, "NUnit");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "NUnit");
  EXPECT_FALSE(pkg->Description.empty());
  EXPECT_EQ(fake->RequestedURLs().size(), 1u);  // every page is inline

  auto versions = r.FetchVersions(ctx, "NUnit");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  ASSERT_EQ(versions->size(), 45u);
  EXPECT_EQ(versions->front().Number, "2.5.7.10213");
  EXPECT_EQ(versions->back().Number, "3.12.0");
  // Counts the yanked versions, so the loop can't pass merely because all versions are listed; the
  // unlisted branch must have been taken once.
  int yanked = 0;
  for (const Version& v : *versions) {
    // The unlisted version's "published" is the registry's 1900 placeholder.
    EXPECT_EQ(v.PublishedAt.IsSet(), Meta<bool>(v.Metadata, "listed")) << v.Number;
    yanked += v.Status == VersionStatus::kYanked ? 1 : 0;
    EXPECT_EQ(v.Status == VersionStatus::kYanked, !Meta<bool>(v.Metadata, "listed")) << v.Number;
  }
  EXPECT_EQ(yanked, 1);  // the recording has one unlisted version
}

TEST(NuGetReal, IndexOfPageAddresses) {
  TESSARY_FIXTURE_OR_SKIP(index, "nuget/registration_nlog_index_pagerefs.json");
  TESSARY_FIXTURE_OR_SKIP(page3, "nuget/registration_nlog_page_4.6.0-rc3_5.0.0-beta11.json");
  const std::string hive = "https://api.nuget.org/v3/registration5-gz-semver2/nlog/";
  auto fake = std::make_shared<FakeTransport>();
  fake->AddJSON(hive + "index.json", index);
  // The first two pages were not recorded: small stand-ins of the same shape.
  fake->AddJSON(hive + "page/1.0.0.505/4.4.0-beta5.json",
                R"({"items": [{"catalogEntry": {"id": "NLog", "version": "1.0.0.505",
                    "listed": true, "projectUrl": "http://nlog-project.org/"}}]})");
  fake->AddJSON(hive + "page/4.4.0-beta6/4.6.0-rc2.json",
                R"({"items": [{"catalogEntry": {"id": "NLog", "version": "4.4.0-beta6",
                    "listed": true}}]})");
  fake->AddJSON(hive + "page/4.6.0-rc3/5.0.0-beta11.json", page3);
  Registry r("https://api.nuget.org/v3/", FakeClient(fake));
  Context ctx = Context::Background();

  auto versions = r.FetchVersions(ctx, "NLog");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  ASSERT_EQ(versions->size(), 2u + 28u);
  EXPECT_EQ((*versions)[0].Number, "1.0.0.505");
  EXPECT_EQ((*versions)[2].Number, "4.6.0-rc3");
  EXPECT_EQ(versions->back().Number, "5.0.0-beta11");
  EXPECT_EQ(versions->back().Status, VersionStatus::kYanked);
  // The recorded page's unlisted versions carry the 1900 placeholder; the listed ones a real time.
  for (std::size_t i = 2; i < versions->size(); ++i) {
    const Version& v = (*versions)[i];
    EXPECT_EQ(v.PublishedAt.IsSet(), Meta<bool>(v.Metadata, "listed")) << v.Number;
  }

  // The package's entry is the last listed one, from the recorded page.
  auto pkg = r.FetchPackage(ctx, "NLog");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "NLog");
  EXPECT_FALSE(pkg->Description.empty());
  EXPECT_EQ(fake->RequestedURLs().size(), 8u);  // an index and three pages per fetch
}

TEST_F(NuGetTest, FetchDependenciesOfACatalogEntry) {
  // Four versions cover the shapes of dependencyGroups: absent, several groups sharing a
  // dependency, a group without dependencies, and a group without a target framework. The last
  // entry is unlisted, so without a version the choice falls on 2.0.0.
  fake_->AddJSON(IndexURL("pkg"),
                 InlineIndex({
                     R"json({"id": "Pkg", "version": "0.1.0", "listed": true})json",
                     R"json({"id": "Pkg", "version": "1.0.0", "listed": true, "dependencyGroups": [
      {"targetFramework": ".NETFramework4.5",
       "dependencies": [{"@type": "PackageDependency", "id": "Shared", "range": "[1.0.0, )",
                         "registration": "https://api.test/shared/index.json"}]},
      {"targetFramework": ".NETStandard2.0",
       "dependencies": [{"id": "Shared", "range": "[1.0.0, )"}, {"id": "NoRange"}]}]})json",
                     R"json({"id": "Pkg", "version": "2.0.0", "listed": true, "dependencyGroups": [
      {"targetFramework": ".NETFramework4.5"},
      {"targetFramework": "net6.0",
       "dependencies": [{"id": "Next", "range": "[2.0.0, 3.0.0)"}]}]})json",
                     R"json({"id": "Pkg", "version": "3.0.0-Beta", "listed": false,
      "dependencyGroups": [{"dependencies": [{"id": "Beta", "range": "3.0.0"}]}]})json",
                 }));
  struct Case {
    std::string version;
    std::vector<Dependency> want;
  };
  // For "1.0.0" the first group gives Shared and the second gives Shared and NoRange, three
  // records in all. Duplicates across groups are kept, and a missing range becomes an empty
  // string. "0.1.0" exists without groups, so it succeeds with an empty list instead of not found.
  const std::vector<Case> cases = {
      // No version: the entry FetchPackage describes, the last listed one.
      {"", {Dep("Next", "[2.0.0, 3.0.0)")}},
      // One dependency per group that lists it, in document order.
      {"1.0.0", {Dep("Shared", "[1.0.0, )"), Dep("Shared", "[1.0.0, )"), Dep("NoRange", "")}},
      // Versions are matched without regard to case; unlisted ones are still found.
      {"3.0.0-beta", {Dep("Beta", "3.0.0")}},
      {"0.1.0", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    auto deps = nuget_.FetchDependencies(ctx_, "PKG", c.version);
    ASSERT_TRUE(deps.has_value()) << deps.error().Message();
    EXPECT_EQ(*deps, c.want);
  }
  // FetchPackage describes the same entry.
  fake_->AddJSON(IndexURL("last"), InlineIndex({
                                       R"json({"id": "A", "version": "1", "listed": true,
      "dependencyGroups": [{"dependencies": [{"id": "One"}]}]})json",
                                       R"json({"id": "B", "version": "2", "listed": false,
      "dependencyGroups": [{"dependencies": [{"id": "Two"}]}]})json",
                                   }));
  // "B" comes later but is unlisted, so both calls must settle on "A". If they chose separately,
  // the name could come from one version and the dependencies from another.
  EXPECT_EQ(nuget_.FetchPackage(ctx_, "last")->Name, "A");
  EXPECT_EQ(*nuget_.FetchDependencies(ctx_, "last", ""), std::vector<Dependency>{Dep("One", "")});
  // The dependencies are in the index itself, so no other document is read. The "registration"
  // link inside the first Shared dependency must not be followed.
  for (const std::string& url : fake_->RequestedURLs()) {
    EXPECT_TRUE(url == IndexURL("pkg") || url == IndexURL("last")) << url;
  }
}

TEST_F(NuGetTest, FetchDependenciesErrors) {
  fake_->AddJSON(IndexURL("pkg"), InlineIndex({R"({"id": "Pkg", "version": "1.0.0"})"}));
  fake_->AddJSON(IndexURL("empty"), R"({"items": []})");
  fake_->Add(IndexURL("broken"), FakeResponse::Status(503));

  // The package exists but this version does not, so the message and the NotFoundError carry the
  // version. For the missing package below, a version is also given, yet the message leaves it out
  // because the package itself was not found.
  auto no_version = nuget_.FetchDependencies(ctx_, "Pkg", "9.9.9");
  EXPECT_THAT(no_version, IsNotFound());
  EXPECT_EQ(no_version.error().Message(), "nuget: package Pkg version 9.9.9 not found");
  const auto* nf = no_version.error().As<NotFoundError>();
  ASSERT_NE(nf, nullptr);
  EXPECT_EQ(nf->Version, "9.9.9");

  auto missing = nuget_.FetchDependencies(ctx_, "Missing", "1.0.0");
  EXPECT_THAT(missing, IsNotFound());
  EXPECT_EQ(missing.error().Message(), "nuget: package Missing not found");
  // With no entries there is nothing to choose, so an empty version string gives the package
  // error, the same as for FetchPackage.
  auto empty = nuget_.FetchDependencies(ctx_, "Empty", "");
  EXPECT_THAT(empty, IsNotFound());
  EXPECT_EQ(empty.error().Message(), "nuget: package Empty not found");
  EXPECT_THAT(nuget_.FetchDependencies(ctx_, "broken", ""), IsHTTPError(503));
}

TEST_F(NuGetTest, FetchMaintainersAreTheAuthorsOfThePackagesEntry) {
  struct Case {
    std::string authors;  // the member as JSON, or "" for none
    std::vector<Maintainer> want;
  };
  // The text is split at commas, each piece is trimmed and blank pieces are dropped, so the row
  // with two trailing commas still gives one author. An address in angle brackets moves to Email
  // and leaves the bare name. An empty string, null and an absent member give an empty list, not
  // an error.
  const std::vector<Case> cases = {
      {R"("Jarek Kowalski,Kim Christensen, Julian Verdurmen")",
       {Author("Jarek Kowalski"), Author("Kim Christensen"), Author("Julian Verdurmen")}},
      {R"("Microsoft")", {Author("Microsoft")}},
      {R"("Jane Doe <jane@example.test>, , ")", {Author("Jane Doe", "jane@example.test")}},
      {R"("")", {}},
      {"null", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.authors);
    // The object is left open here so that the authors member can be added; the closing brace
    // follows where the index is built.
    std::string listed = R"({"id": "X", "version": "1.0", "listed": true)";
    if (!c.authors.empty()) listed += R"(, "authors": )" + c.authors;
    auto transport = std::make_shared<FakeTransport>();
    // An unlisted later entry's authors are not the package's.
    transport->AddJSON(IndexURL("x"), InlineIndex({listed + "}", R"({"id": "X", "version": "2.0",
        "listed": false, "authors": "Someone Else"})"}));
    Registry r(kBase, FakeClient(transport));
    auto people = r.FetchMaintainers(ctx_, "X");
    ASSERT_TRUE(people.has_value()) << people.error().Message();
    EXPECT_EQ(*people, c.want);
  }
  EXPECT_THAT(nuget_.FetchMaintainers(ctx_, "Missing"), IsNotFound());
  EXPECT_EQ(nuget_.FetchMaintainers(ctx_, "Missing").error().Message(),
            "nuget: package Missing not found");
  fake_->AddJSON(IndexURL("empty"), R"({"items": []})");
  // An empty authors text gives success with no maintainers, but an index without entries is not
  // found: there is no entry whose authors could be read.
  EXPECT_THAT(nuget_.FetchMaintainers(ctx_, "empty"), IsNotFound());
}

TEST(NuGetReal, DependenciesAndAuthors) {
  TESSARY_FIXTURE_OR_SKIP(nunit, "nuget/registration_nunit_index_inline.json");
  auto fake = std::make_shared<FakeTransport>();
  fake->AddJSON("https://api.nuget.org/v3/registration5-gz-semver2/nunit/index.json", nunit);
  Registry r("", FakeClient(fake));
  Context ctx = Context::Background();

  // 3.12.0, the last listed entry: frameworks without dependencies give nothing.
  auto latest = r.FetchDependencies(ctx, "NUnit", "");
  ASSERT_TRUE(latest.has_value()) << latest.error().Message();
  // NETStandard.Library appears twice with different ranges, once for each framework group that
  // lists it. Merging by name would lose one of the ranges.
  EXPECT_EQ(*latest, (std::vector<Dependency>{
                         Dep("NETStandard.Library", "[1.6.1, )"),
                         Dep("System.ComponentModel.TypeConverter", "[4.3.0, )"),
                         Dep("System.Reflection.TypeExtensions", "[4.4.0, )"),
                         Dep("NETStandard.Library", "[2.0.0, )"),
                     }));
  auto alpha = r.FetchDependencies(ctx, "NUnit", "3.0.0-alpha");
  ASSERT_TRUE(alpha.has_value()) << alpha.error().Message();
  EXPECT_EQ(*alpha, std::vector<Dependency>{Dep("Microsoft.Bcl.Async", "[1.0.165, )")});
  // This version is in the recording, so an empty list here means it was found and has no
  // dependencies.
  auto old = r.FetchDependencies(ctx, "NUnit", "2.6.4");
  ASSERT_TRUE(old.has_value()) << old.error().Message();
  EXPECT_TRUE(old->empty());

  auto authors = r.FetchMaintainers(ctx, "NUnit");
  ASSERT_TRUE(authors.has_value()) << authors.error().Message();
  EXPECT_EQ(*authors, (std::vector<Maintainer>{Author("Charlie Poole"), Author("Rob Prouse")}));
}

// `text` gzip-compressed, as the registration hive serves its documents.
std::string Gzip(const std::string& text) {
  // Zeroed because zlib reads the allocator members during initialization; null there selects its
  // own allocator.
  z_stream z{};
  // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead of
  // its own format. 9 is the highest memory level. Without the 16, the body would not match the
  // "gzip" encoding announced by the server.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    return {};
  }
  // deflateBound gives the largest size the output can have, so one deflate call with Z_FINISH is
  // enough and no loop is needed.
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
  // next_in is a pointer to non-const unless zlib is configured otherwise, hence the cast; deflate
  // only reads the input. The length goes into an unsigned int, so the text must fit in one.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  // Cuts the buffer from the upper bound to the bytes written; otherwise trailing zero bytes would
  // be sent after the gzip data.
  out.resize(z.total_out);
  deflateEnd(&z);
  // Anything but Z_STREAM_END means the stream is incomplete. An empty string is a clear failure
  // mark, because even empty text compresses to a header and trailer; the caller asserts on it.
  return status == Z_STREAM_END ? out : std::string();
}

// The real transport against a local server that sends the hive's documents gzip-compressed, as
// the NuGet API does: the index and a page it gives by address.
TEST(NuGetOverHTTP, ReadsTheCompressedHive) {
  testing::TestServer server;
  const std::string hive = "/v3/registration5-gz-semver2/modern/";
  // The address must come from the running server: the client follows a page only on the host and
  // port of its base URL, and that is this server.
  const std::string page_url = server.URL(hive + "page/1.0.0/2.0.0-rc.1.json");
  const std::string index = R"({"count": 2, "items": [
    {"@id": ")" + page_url + R"(", "count": 1, "lower": "1.0.0", "upper": "2.0.0-rc.1"},
    {"@id": ")" + server.URL(hive + "index.json#page/3.0.0/3.0.0") +
                            R"(", "items": [
      {"catalogEntry": {"id": "Modern", "version": "3.0.0+build.7", "listed": false,
                        "published": "1900-01-01T00:00:00+00:00"}}]}]})";
  const std::string page = R"({"items": [
    {"catalogEntry": {"id": "Modern", "version": "1.0.0-beta.1+build.5", "listed": true,
                      "published": "2023-04-05T06:07:08Z", "description": "gzip-body"}}]})";
  // The handlers run later, while the client is fetching, so each one captures its own copy of the
  // body; the pairs in this loop are gone by then.
  for (const auto& [path, body] : {std::pair{hive + "index.json", Gzip(index)},
                                   std::pair{hive + "page/1.0.0/2.0.0-rc.1.json", Gzip(page)}}) {
    ASSERT_FALSE(body.empty());
    // The server would compress a plain "application/json" body once more on its own; with the
    // charset it sends the body as given (checked on the wire below).
    server.Handle(path, [body](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", "gzip");
      res.set_content(body, "application/json; charset=utf-8");
    });
  }

  // Up to here the tests replaced the transport; this client uses curl, so headers, connection and
  // decompression are the real ones.
  Client client;
  client.HTTPClient = NewCurlTransport();
  client.UserAgent = "tessary-test/1.0";
  auto r = New("nuget", server.URL("/v3/"), client);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  Context ctx = Context::Background();
  auto versions = (*r)->FetchVersions(ctx, "Modern");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  ASSERT_THAT(Numbers(*versions), ElementsAre("1.0.0-beta.1+build.5", "3.0.0+build.7"));
  EXPECT_EQ((*versions)[0].PublishedAt, Timestamp::FromUnix(1680674828));
  EXPECT_FALSE((*versions)[1].PublishedAt.IsSet());
  auto pkg = (*r)->FetchPackage(ctx, "Modern");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  // The unlisted 3.0.0 is passed over, so the description comes from the page given by address.
  // Reading it shows that a compressed page is decoded as well as the index.
  EXPECT_EQ(pkg->Description, "gzip-body");

  std::vector<std::string> paths;
  for (const auto& request : server.Requests()) {
    paths.push_back(request.Path);
    // Exactly one Accept-Encoding header is wanted per request, and it must offer gzip; a second
    // would mean that two layers each add their own.
    ASSERT_EQ(request.HeaderValues("Accept-Encoding").size(), 1u);
    EXPECT_THAT(request.HeaderValues("Accept-Encoding")[0], ::testing::HasSubstr("gzip"));
  }
  EXPECT_THAT(paths, ElementsAre(hive + "index.json", hive + "page/1.0.0/2.0.0-rc.1.json",
                                 hive + "index.json", hive + "page/1.0.0/2.0.0-rc.1.json"));

  // What went over the wire was compressed once: the decoding above was the transport's.
  httplib::Client raw("127.0.0.1", server.Port());
  // The raw client must hand over the bytes as received. If it decompressed them, the comparison
  // with the compressed index below would fail.
  raw.set_decompress(false);
  auto wire = raw.Get(hive + "index.json", {{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(wire);
  EXPECT_EQ(wire->get_header_value_count("Content-Encoding"), 1u);
  // The same text and settings give the same compressed bytes within one build of zlib, so
  // compressing again yields the expected body. A server that compressed it a second time would
  // send something else.
  EXPECT_EQ(wire->body, Gzip(index));
}

}  // namespace
}  // namespace tessary::nuget
