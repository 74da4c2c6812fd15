/*
 * Runs the dub registry client against canned HTTP answers and checks what it makes of the
 * registry's package document. A test registers a body or a status under the exact URL the client
 * should ask for, calls a fetch method and compares the parsed result. Packages, versions,
 * dependencies and maintainers are all read from that same document, which is why several tests
 * also compare the full list of requested URLs. Answers have to be registered before the fetch
 * that needs them, and a new fixture starts with its own transport, so no answers or recorded
 * requests carry over.
 */
#include "dub/dub.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fake_transport.hpp"
#include "support/matchers.hpp"
#include "tessary/json.hpp"
#include "tessary/tessary.hpp"

namespace tessary {
namespace {

using ::testing::ElementsAre;
using testing::FakeClient;
using testing::FakeResponse;
using testing::FakeTransport;
using testing::IsHTTPError;
using testing::IsNotFound;

constexpr char kBase[] = "http://registry.test";

// The registry's package document is its "info" route.
std::string At(const std::string& name) {
  return std::string(kBase) + "/api/packages/" + name + "/info";
}

// Keeps the order of the input, so a comparison with ElementsAre checks the order of the versions
// as well as their numbers.
std::vector<std::string> Numbers(const std::vector<Version>& versions) {
  std::vector<std::string> out;
  for (const Version& v : versions) out.push_back(v.Number);
  return out;
}

struct Fixture {
  // The test keeps this pointer beside the registry built over it, so answers can still be added
  // and requests read once the registry exists.
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  std::unique_ptr<Registry> dub;
  explicit Fixture(std::string base = kBase) {
    // The registry is moved out of the returned result because a unique_ptr cannot be copied.
    dub = std::move(*New("dub", base, FakeClient(fake)));
  }
};

// The shape of the registry's answer: the repository as an object, recipe fields per version.
constexpr char kVibe[] = R"({
  "name": "vibe-d", "id": "5a1b2c", "dateAdded": "2013-01-03T10:00:00Z", "owner": "s-ludwig",
  "repository": {"kind": "github", "owner": "vibe-d", "project": "vibe.d"},
  "categories": ["library.web", "application.server"],
  "documentationURL": "https://vibed.org/api",
  "versions": [
    {"version": "~master", "date": "2024-03-01T08:00:00.25Z", "description": "Event driven web framework",
     "homepage": "https://vibed.org", "license": "MIT", "readme": "# vibe.d", "commitID": "abc",
     "dependencies": {"vibe-d:core": "*", "diet-ng": {"version": "~>1.8"}},
     "authors": ["Sönke Ludwig"], "configurations": [{"name": "lib"}]},
    {"version": "0.9.0", "date": "2023-05-01T12:00:00", "license": "BSL-1.0",
     "description": "older", "homepage": "https://old.example"},
    {"version": "0.8.5", "date": "2023-05-01T12:00:00.125"},
    {"version": "0.8.0", "date": "2023-05-01"},
    {"version": "0.7.0", "date": ""},
    {"version": "0.6.0"}
  ]
})";

// The first entry here is the branch "~master", not a numbered release, and its description,
// homepage and license are still the ones the package gets. Nothing is sorted or filtered before
// the choice.
TEST(Dub, FetchPackageUsesTheFirstVersionEntry) {
  Fixture f;
  f.fake->AddJSON(At("vibe-d"), kVibe);
  auto pkg = f.dub->FetchPackage(Context::Background(), "vibe-d");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "vibe-d");
  EXPECT_EQ(pkg->Description, "Event driven web framework");
  EXPECT_EQ(pkg->Homepage, "https://vibed.org");
  EXPECT_EQ(pkg->Repository, "https://github.com/vibe-d/vibe.d");
  EXPECT_EQ(pkg->Licenses, "MIT");  // not the later entry's BSL-1.0
  EXPECT_THAT(pkg->Keywords, ElementsAre("library.web", "application.server"));
  EXPECT_EQ(pkg->Namespace, "");
  // The exact size keeps other document fields, such as "id" or "dateAdded", from slipping into
  // the metadata unnoticed.
  ASSERT_EQ(pkg->Metadata.size(), 2u);
  EXPECT_EQ(std::get<std::string>(pkg->Metadata.at("owner")), "s-ludwig");
  EXPECT_EQ(std::get<std::string>(pkg->Metadata.at("documentation_url")), "https://vibed.org/api");
  EXPECT_EQ(f.fake->RequestedURLs(), std::vector<std::string>{At("vibe-d")});
}

// Calls RepositoryURL directly, with no transport involved. A string is returned as it stands,
// ".git" included, while an object needs a known kind plus an owner and a project that are both
// strings. The kind is matched by case, so "GitHub" gives an empty result just as "gitea" does,
// and no odd shape counts as an error.
TEST(Dub, RepositoryForms) {
  struct Case {
    std::string repository, want;
  };
  const std::vector<Case> cases = {
      {R"({"kind": "github", "owner": "o", "project": "p"})", "https://github.com/o/p"},
      {R"({"kind": "gitlab", "owner": "o", "project": "p"})", "https://gitlab.com/o/p"},
      {R"({"kind": "bitbucket", "owner": "o", "project": "p"})", "https://bitbucket.org/o/p"},
      {R"("https://git.example/x.git")", "https://git.example/x.git"},
      {R"({"kind": "gitea", "owner": "o", "project": "p"})", ""},
      {R"({"kind": "GitHub", "owner": "o", "project": "p"})", ""},
      {R"({"kind": "github", "owner": "o"})", ""},
      {R"({"kind": "github", "owner": 1, "project": "p"})", ""},
      {R"(["https://github.com/o/p"])", ""},
      {R"(42)", ""},
      {R"(null)", ""},
  };
  for (const Case& c : cases) {
    // The parsed value is checked first so that a typing mistake in the table shows up as bad JSON
    // and not as a wrong URL.
    auto value = json::Parse(c.repository);
    ASSERT_TRUE(value.has_value()) << c.repository;
    EXPECT_EQ(dub::RepositoryURL(*value), c.want) << c.repository;
  }
}

// The homepage fallback works one way only: a missing repository borrows the homepage, but in the
// third case a missing homepage stays empty although a repository is given. An empty version list
// still yields a package, with the per-version fields empty.
TEST(Dub, PackageFieldEdges) {
  struct Case {
    std::string doc, homepage, repository, licenses, owner, docs;
  };
  const std::vector<Case> cases = {
      // No repository: the first entry's homepage stands in.
      {R"({"name": "a", "versions": [{"homepage": "https://h", "license": "MIT"}]})", "https://h",
       "https://h", "MIT", "", ""},
      // A repository of an unknown kind also falls back.
      {R"({"name": "a", "repository": {"kind": "git"}, "versions": [{"homepage": "https://h"}]})",
       "https://h", "https://h", "", "", ""},
      {R"({"name": "a", "repository": "https://r", "owner": "me", "documentationURL": "https://d"})",
       "", "https://r", "", "me", "https://d"},
      {R"({"name": "a", "versions": []})", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    // The cases register different documents under the same URL, so each one gets its own
    // transport.
    Fixture f;
    f.fake->AddJSON(At("a"), c.doc);
    auto pkg = f.dub->FetchPackage(Context::Background(), "a");
    ASSERT_TRUE(pkg.has_value()) << c.doc << ": " << pkg.error().Message();
    EXPECT_EQ(pkg->Homepage, c.homepage) << c.doc;
    EXPECT_EQ(pkg->Repository, c.repository) << c.doc;
    EXPECT_EQ(pkg->Licenses, c.licenses) << c.doc;
    EXPECT_TRUE(pkg->Keywords.empty()) << c.doc;
    // Both keys are always present.
    EXPECT_EQ(std::get<std::string>(pkg->Metadata.at("owner")), c.owner) << c.doc;
    // at() throws when the key is missing, so this also proves that an absent "documentationURL"
    // is stored as an empty string.
    EXPECT_EQ(std::get<std::string>(pkg->Metadata.at("documentation_url")), c.docs) << c.doc;
  }
}

// The document's order is kept and an entry is never dropped for its date: one that cannot be read
// only leaves PublishedAt unset.
TEST(Dub, FetchVersionsParsesBothDateForms) {
  Fixture f;
  f.fake->AddJSON(At("vibe-d"), kVibe);
  auto versions = f.dub->FetchVersions(Context::Background(), "vibe-d");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  EXPECT_THAT(Numbers(*versions),
              ElementsAre("~master", "0.9.0", "0.8.5", "0.8.0", "0.7.0", "0.6.0"));
  const auto& v = *versions;
  // 2024-03-01T08:00:00Z is 1709280000 in Unix seconds. The fraction ".25" must scale to 250000000
  // nanoseconds, not be read as the integer 25.
  EXPECT_EQ(v[0].PublishedAt, Timestamp::FromUnix(1709280000, 250000000));
  EXPECT_EQ(v[0].Licenses, "MIT");
  EXPECT_EQ(v[1].PublishedAt, Timestamp::FromUnix(1682942400));  // no zone: taken as UTC
  EXPECT_EQ(v[1].PublishedAt.OffsetSeconds(), 0);
  EXPECT_EQ(v[1].Licenses, "BSL-1.0");
  // The same second as the entry before it, so only the fraction tells them apart; it is read in
  // the form without a zone too.
  EXPECT_EQ(v[2].PublishedAt, Timestamp::FromUnix(1682942400, 125000000));
  EXPECT_FALSE(v[3].PublishedAt.IsSet());  // a date alone parses by neither form
  // An empty date and an absent one end the same way as an unreadable one.
  EXPECT_FALSE(v[4].PublishedAt.IsSet());
  EXPECT_FALSE(v[5].PublishedAt.IsSet());
  for (const Version& x : v) {
    EXPECT_EQ(x.Integrity, "");
    EXPECT_EQ(x.Status, VersionStatus::kNone);
    EXPECT_TRUE(x.Metadata.empty());
  }

  f.fake->AddJSON(At("empty"), R"({"name": "empty", "versions": []})");
  // A package without versions is a success with an empty list, which callers can tell from a
  // package that does not exist.
  auto empty = f.dub->FetchVersions(Context::Background(), "empty");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

// Only a 404 turns into the not-found error, with the package name in its message; a 502 keeps its
// status. A document of the wrong shape is a DecodeError.
TEST(Dub, Errors) {
  Fixture f;
  f.fake->Add(At("missing"), FakeResponse::Status(404));
  f.fake->Add(At("broken"), FakeResponse::Status(502));
  // Both methods decode the whole document. Dependencies given as an array therefore fail
  // FetchPackage as well, and categories given as a string fail FetchVersions.
  f.fake->AddJSON(At("badtype"), R"({"name": "x", "versions": [{"dependencies": ["a"]}]})");
  f.fake->AddJSON(At("badcat"), R"({"name": "x", "categories": "web"})");
  Context ctx;
  auto missing = f.dub->FetchVersions(ctx, "missing");
  EXPECT_THAT(missing, IsNotFound());
  EXPECT_EQ(missing.error().Message(), "dub: package missing not found");
  EXPECT_THAT(f.dub->FetchPackage(ctx, "missing"), IsNotFound());
  EXPECT_THAT(f.dub->FetchPackage(ctx, "broken"), IsHTTPError(502));
  for (const char* name : {"badtype", "badcat"}) {
    auto p = f.dub->FetchPackage(ctx, name);
    ASSERT_FALSE(p.has_value()) << name;
    // As gives a null pointer when the error is of another kind, so this tells a decoding failure
    // from the HTTP errors above.
    EXPECT_NE(p.error().As<DecodeError>(), nullptr) << p.error().Message();
    auto v = f.dub->FetchVersions(ctx, name);
    ASSERT_FALSE(v.has_value()) << name;
    EXPECT_NE(v.error().As<DecodeError>(), nullptr) << v.error().Message();
  }
}

// The base ends in a slash, and the expected URLs show that it is not doubled when paths are
// appended. The PURL does not depend on the base at all.
TEST(Dub, URLBuildersFollowTheBaseURL) {
  Fixture f("https://mirror.test/");
  const URLBuilder& urls = f.dub->URLs();
  struct Case {
    std::string version, registry, download, purl;
  };
  // Without a version there is no archive to point at, so the download URL is empty while the
  // registry URL falls back to the package page.
  const Case cases[] = {
      {"", "https://mirror.test/packages/vibe-d", "", "pkg:dub/vibe-d"},
      {"0.9.0", "https://mirror.test/packages/vibe-d/0.9.0",
       "https://mirror.test/packages/vibe-d/0.9.0.zip", "pkg:dub/vibe-d@0.9.0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(urls.Registry("vibe-d", c.version), c.registry);
    EXPECT_EQ(urls.Download("vibe-d", c.version), c.download);
    EXPECT_EQ(urls.PURL("vibe-d", c.version), c.purl);
  }
  // A 404 is enough here, because only the address of the request matters: fetching must use the
  // same trimmed base as the builders.
  f.fake->Add("https://mirror.test/api/packages/vibe-d/info", FakeResponse::Status(404));
  EXPECT_THAT(f.dub->FetchPackage(Context::Background(), "vibe-d"), IsNotFound());
  EXPECT_EQ(f.fake->RequestedURLs(),
            std::vector<std::string>{"https://mirror.test/api/packages/vibe-d/info"});
}

TEST(Dub, FetchDependencies) {
  // The expected entries all carry this scope, including the optional one: being optional shows
  // only in the last field.
  const std::string runtime(scope::kRuntime);
  constexpr char kDoc[] = R"({
    "name": "app", "owner": "5a1b2c3d4e5f60718293a4b5",
    "versions": [
      {"version": "~master", "dependencies": {
         "vibe-d:core": "~>0.9.0",
         "diet-ng": {"version": ">=1.8.0 <2.0.0", "optional": true, "default": true},
         "local": {"path": "../local"},
         "fromgit": {"repository": "git+https://g.test/x.git", "version": "abc123"},
         "odd": {"version": 1, "optional": "yes"},
         "anything": null}},
      {"version": "1.0.0", "dependencies": {"mir-core": "*"}},
      {"version": "0.1.0"}
    ]})";
  struct Case {
    std::string version;
    std::vector<Dependency> want;
  };
  // A plain string is the requirement itself, while an object gives its "version" and "optional"
  // members. So "diet-ng" becomes ">=1.8.0 <2.0.0" with true, and its "default" member changes
  // nothing. Members of the wrong type are ignored instead of failing: "odd" has a number and a
  // string there and comes out as "" and false. "local" has only a path, so its requirement is
  // empty too.
  const std::vector<Case> cases = {
      // No version: the first entry, the one FetchPackage describes, in the document's order.
      {"",
       {{"vibe-d:core", "~>0.9.0", runtime, false},
        {"diet-ng", ">=1.8.0 <2.0.0", runtime, true},
        {"local", "", runtime, false},
        {"fromgit", "abc123", runtime, false},
        {"odd", "", runtime, false},
        {"anything", "", runtime, false}}},
      {"1.0.0", {{"mir-core", "*", runtime, false}}},
      {"0.1.0", {}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.fake->AddJSON(At("app"), kDoc);
    auto deps = f.dub->FetchDependencies(Context::Background(), "app", c.version);
    ASSERT_TRUE(deps.has_value()) << c.version << ": " << deps.error().Message();
    EXPECT_EQ(*deps, c.want) << c.version;
    EXPECT_EQ(f.fake->RequestedURLs(), std::vector<std::string>{At("app")});
  }

  Fixture f;
  f.fake->AddJSON(At("app"), kDoc);
  f.fake->AddJSON(At("bare"), R"({"name": "bare", "versions": []})");
  f.fake->Add(At("missing"), FakeResponse::Status(404));
  f.fake->Add(At("broken"), FakeResponse::Status(502));
  Context ctx;
  // A version that is not in the list is an error naming both package and version, unlike "0.1.0"
  // above, which exists and merely has no dependencies.
  auto unknown = f.dub->FetchDependencies(ctx, "app", "2.0.0");
  EXPECT_THAT(unknown, IsNotFound());
  EXPECT_EQ(unknown.error().Message(), "dub: package app version 2.0.0 not found");
  // With no version asked for and no entry to take, the answer is an empty list. Asking the same
  // package for "1.0.0" is not found.
  auto bare = f.dub->FetchDependencies(ctx, "bare", "");
  ASSERT_TRUE(bare.has_value()) << bare.error().Message();
  EXPECT_TRUE(bare->empty());
  EXPECT_THAT(f.dub->FetchDependencies(ctx, "bare", "1.0.0"), IsNotFound());
  auto missing = f.dub->FetchDependencies(ctx, "missing", "");
  EXPECT_THAT(missing, IsNotFound());
  EXPECT_EQ(missing.error().Message(), "dub: package missing not found");
  EXPECT_THAT(f.dub->FetchDependencies(ctx, "broken", ""), IsHTTPError(502));
}

// One owner string becomes at most one maintainer with the role "owner"; an empty or absent owner
// gives an empty list and no error.
TEST(Dub, FetchMaintainersReadsTheOwner) {
  struct Case {
    std::string doc;
    std::vector<Maintainer> want;
  };
  // The form of the string decides the field. 24 hexadecimal digits, in either case, fill the
  // first field as an id; the third case has only 23 and so lands in the second field as a login.
  const std::vector<Case> cases = {
      // The registry writes its account id; a plain name is taken as a login.
      {R"({"name": "a", "owner": "5a1b2c3d4e5f60718293A4B5"})",
       {{"5a1b2c3d4e5f60718293A4B5", "", "", "", "", "owner"}}},
      {R"({"name": "a", "owner": "s-ludwig"})", {{"", "s-ludwig", "", "", "", "owner"}}},
      {R"({"name": "a", "owner": "5a1b2c3d4e5f60718293a4b"})",
       {{"", "5a1b2c3d4e5f60718293a4b", "", "", "", "owner"}}},
      {R"({"name": "a", "owner": ""})", {}},
      {R"({"name": "a"})", {}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.fake->AddJSON(At("a"), c.doc);
    auto owners = f.dub->FetchMaintainers(Context::Background(), "a");
    ASSERT_TRUE(owners.has_value()) << c.doc << ": " << owners.error().Message();
    EXPECT_EQ(*owners, c.want) << c.doc;
    EXPECT_EQ(f.fake->RequestedURLs(), std::vector<std::string>{At("a")});
  }
  Fixture f;
  f.fake->Add(At("missing"), FakeResponse::Status(404));
  auto missing = f.dub->FetchMaintainers(Context::Background(), "missing");
  EXPECT_THAT(missing, IsNotFound());
  EXPECT_EQ(missing.error().Message(), "dub: package missing not found");
  // The ecosystem has no documentation host of its own.
  EXPECT_EQ(f.dub->URLs().Documentation("vibe-d", "0.9.0"), "");
}

}  // namespace
}  // namespace tessary
