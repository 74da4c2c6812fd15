/*
 * Checks the Nimble registry without a network: a Fixture wires it to a fake transport, a test
 * puts a package list or an error response at one URL, then calls the fetches and compares the
 * records or errors. The lookups are answered from that single list, so several tests also check
 * that nothing else was requested. The response has to be added before the first fetch. Two tests
 * use a recorded list in place of inline JSON, and the parser for requirement texts is tested
 * directly.
 */
#include "nimble/nimble.hpp"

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

constexpr char kBase[] = "http://registry.test";
const std::string kListURL = std::string(kBase) + "/packages.json";

// Reduces the versions to their numbers but keeps their order, so comparing the result checks the
// order as well as the contents.
std::vector<std::string> Numbers(const std::vector<Version>& versions) {
  std::vector<std::string> out;
  for (const Version& v : versions) out.push_back(v.Number);
  return out;
}

// The value has to exist as a text: at() throws for a missing key and std::get for another kind.
// An expected empty text therefore proves that the key is present.
const std::string& Text(const Metadata& m, const std::string& key) {
  return std::get<std::string>(m.at(key));
}

// The fake is held through a shared_ptr because the client gets it too, while the test goes on
// adding responses and reading the recorded requests after the registry is built.
struct Fixture {
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  std::unique_ptr<Registry> nimble;
  explicit Fixture(std::string base = kBase) {
    nimble = std::move(*New("nimble", base, FakeClient(fake)));
  }
};

// The order and the gaps of these entries matter: Jester stands before jester, jester lists its
// versions upwards and nohome downwards, chain needs two alias steps to reach jester, dangling
// points at no entry, and UPPER has neither licence nor versions. Changing one of these shifts the
// expected values in several tests.
constexpr char kList[] = R"([
  {"name": "Jester", "url": "https://github.com/other/Jester", "method": "git", "tags": [],
   "description": "the case-insensitive match, listed first", "license": "BSD"},
  {"name": "jester", "url": "https://github.com/dom96/jester", "method": "git",
   "tags": ["web", "http"], "description": "A sinatra-like web framework", "license": "MIT",
   "web": "https://jester.example", "doc": "https://jester.example/docs",
   "versions": [{"version": "0.1.0", "requires": ["nim >= 1.0"]}, {"version": "0.2.0"},
                {"version": "0.3.0"}]},
  {"name": "nohome", "url": "https://hg.example/nohome", "method": "hg", "license": "MIT",
   "versions": [{"version": "3.0"}, {"version": "2.0"}, {"version": "1.0"}]},
  {"name": "single", "url": "u", "license": "ISC", "versions": [{"version": "1.0.0"}]},
  {"name": "old_name", "alias": "jester"},
  {"name": "chain", "alias": "old_name"},
  {"name": "dangling", "alias": "nowhere"},
  {"name": "UPPER", "url": "https://github.com/x/upper"}
])";

TEST(Nimble, FetchPackageMapsTheListEntry) {
  Fixture f;
  f.fake->AddJSON(kListURL, kList);
  auto pkg = f.nimble->FetchPackage(Context::Background(), "jester");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "jester");  // the exact match wins over an earlier case-insensitive one
  EXPECT_EQ(pkg->Description, "A sinatra-like web framework");
  EXPECT_EQ(pkg->Homepage, "https://jester.example");
  EXPECT_EQ(pkg->Repository, "https://github.com/dom96/jester");
  EXPECT_EQ(pkg->Licenses, "MIT");
  EXPECT_THAT(pkg->Keywords, ElementsAre("web", "http"));
  EXPECT_EQ(pkg->Namespace, "");
  // The entry has no "alias" member, yet the key is there with an empty text, so a caller can read
  // all three keys without testing for them first.
  ASSERT_EQ(pkg->Metadata.size(), 3u);
  EXPECT_EQ(Text(pkg->Metadata, "method"), "git");
  EXPECT_EQ(Text(pkg->Metadata, "doc"), "https://jester.example/docs");
  EXPECT_EQ(Text(pkg->Metadata, "alias"), "");
  EXPECT_EQ(f.fake->RequestedURLs(), std::vector<std::string>{kListURL});
}

// An exact name is preferred, then the first entry that matches without regard to case. JESTER
// equals no name exactly, so it gives Jester and not the later jester.
TEST(Nimble, NameLookup) {
  Fixture f;
  f.fake->AddJSON(kListURL, kList);
  struct Case {
    std::string requested, name, repository, homepage, alias;
  };
  // Entries without "web" expect the repository address as their homepage. The chain row ends at
  // old_name, which has neither address, so both are empty and its own alias stays visible.
  const std::vector<Case> cases = {
      {"upper", "UPPER", "https://github.com/x/upper", "https://github.com/x/upper", ""},
      {"JESTER", "Jester", "https://github.com/other/Jester", "https://github.com/other/Jester",
       ""},
      // An alias is followed to the entry it names.
      {"old_name", "jester", "https://github.com/dom96/jester", "https://jester.example", ""},
      {"OLD_NAME", "jester", "https://github.com/dom96/jester", "https://jester.example", ""},
      // ... but only once: the aliased entry is taken as it is.
      {"chain", "old_name", "", "", "jester"},
      {"nohome", "nohome", "https://hg.example/nohome", "https://hg.example/nohome", ""},
  };
  for (const Case& c : cases) {
    auto pkg = f.nimble->FetchPackage(Context::Background(), c.requested);
    ASSERT_TRUE(pkg.has_value()) << c.requested << ": " << pkg.error().Message();
    EXPECT_EQ(pkg->Name, c.name) << c.requested;
    EXPECT_EQ(pkg->Repository, c.repository) << c.requested;
    EXPECT_EQ(pkg->Homepage, c.homepage) << c.requested;
    EXPECT_EQ(Text(pkg->Metadata, "alias"), c.alias) << c.requested;
    EXPECT_EQ(Text(pkg->Metadata, "doc"), c.name == "jester" ? "https://jester.example/docs" : "")
        << c.requested;
  }
  // Three ways to miss: no such entry, an alias whose target is not in the list, and a longer name
  // that starts with an existing one.
  for (const char* name : {"absent", "dangling", "jester2"}) {
    auto p = f.nimble->FetchPackage(Context::Background(), name);
    EXPECT_THAT(p, IsNotFound()) << name;
    // For dangling the message names what was asked for, not the alias target that could not be
    // found.
    EXPECT_EQ(p.error().Message(), "nimble: package " + std::string(name) + " not found");
    EXPECT_THAT(f.nimble->FetchVersions(Context::Background(), name), IsNotFound()) << name;
  }
}

// The list is turned round by position, not sorted by number: jester comes out newest first, while
// nohome, written 3.0, 2.0, 1.0, comes out as 1.0, 2.0, 3.0. An entry without "versions" gives an
// empty list and not an error.
TEST(Nimble, FetchVersionsReversesTheList) {
  Fixture f;
  f.fake->AddJSON(kListURL, kList);
  struct Case {
    std::string name;
    std::vector<std::string> want;
    std::string licenses;
  };
  const std::vector<Case> cases = {
      {"jester", {"0.3.0", "0.2.0", "0.1.0"}, "MIT"},
      {"old_name", {"0.3.0", "0.2.0", "0.1.0"}, "MIT"},
      {"nohome", {"1.0", "2.0", "3.0"}, "MIT"},
      {"single", {"1.0.0"}, "ISC"},
      {"UPPER", {}, ""},
  };
  for (const Case& c : cases) {
    auto versions = f.nimble->FetchVersions(Context::Background(), c.name);
    ASSERT_TRUE(versions.has_value()) << c.name << ": " << versions.error().Message();
    EXPECT_EQ(Numbers(*versions), c.want) << c.name;
    for (const Version& v : *versions) {
      EXPECT_EQ(v.Licenses, c.licenses) << c.name;
      EXPECT_FALSE(v.PublishedAt.IsSet()) << c.name;
      EXPECT_EQ(v.Integrity, "");
      EXPECT_EQ(v.Status, VersionStatus::kNone);
      EXPECT_TRUE(v.Metadata.empty());
    }
  }
}

// Separates three outcomes: a 404 for the list counts as the package not being found, a 500 keeps
// its code, and a list of the wrong shape is a decode error.
TEST(Nimble, Errors) {
  Context ctx;
  {
    Fixture f;
    f.fake->Add(kListURL, FakeResponse::Status(404));
    EXPECT_THAT(f.nimble->FetchPackage(ctx, "jester"), IsNotFound());
  }
  {
    Fixture f;
    f.fake->Add(kListURL, FakeResponse::Status(500));
    EXPECT_THAT(f.nimble->FetchVersions(ctx, "jester"), IsHTTPError(500));
  }
  // Each text is valid JSON of the wrong shape: "tags" as a text, an object where the list
  // belongs, and "requires" as a text in a version that also lacks its number. The last one shows
  // that a bad version fails FetchPackage too.
  for (const char* list : {R"([{"name": "a", "tags": "web"}])", R"({"name": "a"})",
                           R"([{"name": "a", "versions": [{"requires": "x"}]}])"}) {
    Fixture f;
    f.fake->AddJSON(kListURL, list);
    auto p = f.nimble->FetchPackage(ctx, "a");
    ASSERT_FALSE(p.has_value()) << list;
    EXPECT_NE(p.error().As<DecodeError>(), nullptr) << p.error().Message();
  }
}

// The base ends in a slash and the expected page address has a single one there, so the slash must
// be dropped before the path is joined.
TEST(Nimble, URLBuilders) {
  Fixture f("https://mirror.test/");
  const URLBuilder& urls = f.nimble->URLs();
  for (const char* version : {"", "0.3.0"}) {
    // The directory has no per-version pages and serves no archives.
    EXPECT_EQ(urls.Registry("jester", version), "https://mirror.test/pkg/jester");
    EXPECT_EQ(urls.Download("jester", version), "");
  }
  EXPECT_EQ(urls.PURL("jester", ""), "pkg:nimble/jester");
  EXPECT_EQ(urls.PURL("jester", "0.3.0"), "pkg:nimble/jester@0.3.0");
}

// The expected values belong to the recorded list, so replacing that file means updating them here
// and in the maintainers test at the end.
TEST(Nimble, RealPackageList) {
  TESSARY_FIXTURE_OR_SKIP(list, "nimble/packages.json");
  Fixture f;
  f.fake->AddJSON(kListURL, list);
  Context ctx;

  auto jester = f.nimble->FetchPackage(ctx, "jester");
  ASSERT_TRUE(jester.has_value()) << jester.error().Message();
  EXPECT_EQ(jester->Repository, "https://github.com/dom96/jester/");
  EXPECT_EQ(jester->Homepage, "https://github.com/dom96/jester");
  EXPECT_EQ(jester->Licenses, "MIT");
  EXPECT_THAT(jester->Keywords, ElementsAre("web", "http", "framework", "dsl"));
  auto none = f.nimble->FetchVersions(ctx, "jester");
  ASSERT_TRUE(none.has_value()) << none.error().Message();
  EXPECT_TRUE(none->empty());  // the list carries no versions

  // No "web": the repository stands in; "doc" is kept.
  auto engine = f.nimble->FetchPackage(ctx, "periapsisengine");
  ASSERT_TRUE(engine.has_value()) << engine.error().Message();
  EXPECT_EQ(engine->Name, "periapsisEngine");
  EXPECT_EQ(engine->Homepage, "https://github.com/Periapsis-Studios/Periapsis-Engine");
  EXPECT_EQ(Text(engine->Metadata, "doc"),
            "https://periapsis-studios.github.io/Periapsis-Engine/theindex.html");

  auto hg = f.nimble->FetchPackage(ctx, "linagl");
  ASSERT_TRUE(hg.has_value()) << hg.error().Message();
  EXPECT_EQ(Text(hg->Metadata, "method"), "hg");

  // Alias-only entries, and one that has both an alias and a record of its own.
  struct Alias {
    std::string from, to;
  };
  for (const Alias& a : {Alias{"nimantic_versioning", "nimver"}, Alias{"saya", "shizuka"}}) {
    auto pkg = f.nimble->FetchPackage(ctx, a.from);
    ASSERT_TRUE(pkg.has_value()) << a.from << ": " << pkg.error().Message();
    EXPECT_EQ(pkg->Name, a.to);
  }
  EXPECT_THAT(f.nimble->FetchPackage(ctx, "no-such-nim-package"), IsNotFound());
}

// Splits one "requires" text into a name and the rest. The name ends at a space, a comparison sign
// or #, and the rest keeps its spacing and its #: "nim>=1.6.0" gives nim and ">=1.6.0", while
// "jester#head" gives jester and "#head".
TEST(Nimble, RequireDependency) {
  const std::string runtime(scope::kRuntime);
  struct Case {
    std::string in, name, requirements;
  };
  // A URL can stand as the name, so its colon, slashes and dots must not end it. Blanks around the
  // text are dropped, and a text without a condition gives empty requirements.
  const std::vector<Case> cases = {
      {"nim >= 1.6.0", "nim", ">= 1.6.0"},
      {"nim>=1.6.0", "nim", ">=1.6.0"},
      {"jester > 0.1 & <= 0.5", "jester", "> 0.1 & <= 0.5"},
      {"jester#head", "jester", "#head"},
      {"karax ~= 1.2", "karax", "~= 1.2"},
      {"semver ^= 1.1", "semver", "^= 1.1"},
      {"https://github.com/x/y.git >= 0.1", "https://github.com/x/y.git", ">= 0.1"},
      {"https://github.com/x/y#abc123", "https://github.com/x/y", "#abc123"},
      {"  bare  ", "bare", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nimble::RequireDependency(c.in), (Dependency{c.name, c.requirements, runtime, false}))
        << c.in;
  }
}

// An empty version takes the last element of "versions", here 0.3.0, and a given one must match a
// listed number. An alias is followed first, so old with 0.1.0 reads the versions of app.
TEST(Nimble, FetchDependencies) {
  const std::string runtime(scope::kRuntime);
  constexpr char kDeps[] = R"([
    {"name": "app", "url": "u", "versions": [
      {"version": "0.1.0", "requires": ["nim >= 1.0", "jester#head"]},
      {"version": "0.2.0"},
      {"version": "0.3.0", "requires": ["nim >= 2.0", "karax", "asynctools >= 0.1 & < 1"]}]},
    {"name": "plain", "url": "u"},
    {"name": "old", "alias": "app"}
  ])";
  struct Case {
    std::string name, version;
    std::vector<Dependency> want;
  };
  const std::vector<Case> cases = {
      // No version: the last entry, the newest, kept in the order written.
      {"app",
       "",
       {{"nim", ">= 2.0", runtime, false},
        {"karax", "", runtime, false},
        {"asynctools", ">= 0.1 & < 1", runtime, false}}},
      {"old", "0.1.0", {{"nim", ">= 1.0", runtime, false}, {"jester", "#head", runtime, false}}},
      {"app", "0.2.0", {}},
      {"plain", "", {}},
  };
  for (const Case& c : cases) {
    // A new Fixture for each row starts with no recorded requests, so the check at the end of the
    // loop can demand exactly one.
    Fixture f;
    f.fake->AddJSON(kListURL, kDeps);
    auto deps = f.nimble->FetchDependencies(Context::Background(), c.name, c.version);
    ASSERT_TRUE(deps.has_value()) << c.name << "@" << c.version << ": " << deps.error().Message();
    EXPECT_EQ(*deps, c.want) << c.name << "@" << c.version;
    EXPECT_EQ(f.fake->RequestedURLs(), std::vector<std::string>{kListURL});
  }

  Fixture f;
  f.fake->AddJSON(kListURL, kDeps);
  Context ctx;
  auto unknown = f.nimble->FetchDependencies(ctx, "app", "9.0");
  EXPECT_THAT(unknown, IsNotFound());
  EXPECT_EQ(unknown.error().Message(), "nimble: package app version 9.0 not found");
  // With an empty version plain succeeded above; naming a version it does not list turns the same
  // entry into a not-found error.
  EXPECT_THAT(f.nimble->FetchDependencies(ctx, "plain", "1.0"), IsNotFound());
  auto absent = f.nimble->FetchDependencies(ctx, "absent", "");
  EXPECT_THAT(absent, IsNotFound());
  EXPECT_EQ(absent.error().Message(), "nimble: package absent not found");
  Fixture down;
  down.fake->Add(kListURL, FakeResponse::Status(500));
  EXPECT_THAT(down.nimble->FetchDependencies(ctx, "app", ""), IsHTTPError(500));
}

// A name followed by an address in angle brackets fills both the name and the email, and a bare
// name leaves the email empty. An alias gives the author of its target.
TEST(Nimble, FetchMaintainersReadsTheAuthor) {
  constexpr char kAuthors[] = R"([
    {"name": "a", "url": "u", "author": "Skylar Hill"},
    {"name": "b", "url": "u", "author": "Jane Doe <jane@example.org>"},
    {"name": "c", "url": "u"},
    {"name": "d", "url": "u", "author": ["not", "a", "text"]},
    {"name": "e", "alias": "b"}
  ])";
  struct Case {
    std::string name;
    std::vector<Maintainer> want;
  };
  const std::vector<Case> cases = {
      {"a", {{"", "", "Skylar Hill", "", "", "author"}}},
      {"b", {{"", "", "Jane Doe", "jane@example.org", "", "author"}}},
      {"e", {{"", "", "Jane Doe", "jane@example.org", "", "author"}}},
      {"c", {}},
      // An "author" that is not a text is left out; the rest of the list still reads.
      {"d", {}},
  };
  Fixture f;
  f.fake->AddJSON(kListURL, kAuthors);
  for (const Case& c : cases) {
    auto owners = f.nimble->FetchMaintainers(Context::Background(), c.name);
    ASSERT_TRUE(owners.has_value()) << c.name << ": " << owners.error().Message();
    EXPECT_EQ(*owners, c.want) << c.name;
  }
  // Entry d stays usable as a package: "author" is read leniently, unlike "tags" in the Errors
  // test, where a wrong kind fails the whole list.
  auto pkg = f.nimble->FetchPackage(Context::Background(), "d");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_THAT(f.nimble->FetchMaintainers(Context::Background(), "absent"), IsNotFound());
  EXPECT_EQ(f.nimble->URLs().Documentation("a", "1.0"), "");
}

TEST(Nimble, RealPackageListMaintainers) {
  TESSARY_FIXTURE_OR_SKIP(list, "nimble/packages.json");
  Fixture f;
  f.fake->AddJSON(kListURL, list);
  Context ctx;
  auto artemis = f.nimble->FetchMaintainers(ctx, "artemis");
  ASSERT_TRUE(artemis.has_value()) << artemis.error().Message();
  // The whole vector is compared, so a second maintainer or a filled login or email would fail
  // here as well.
  EXPECT_EQ(*artemis, (std::vector<Maintainer>{{"", "", "Skylar Hill", "", "", "author"}}));
  auto jester = f.nimble->FetchMaintainers(ctx, "jester");
  ASSERT_TRUE(jester.has_value()) << jester.error().Message();
  EXPECT_TRUE(jester->empty());
  // The list carries no versions, so no dependencies.
  auto deps = f.nimble->FetchDependencies(ctx, "jester", "");
  ASSERT_TRUE(deps.has_value()) << deps.error().Message();
  EXPECT_TRUE(deps->empty());
}

}  // namespace
}  // namespace tessary
