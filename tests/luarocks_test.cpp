/*
 * Checks the LuaRocks adapter against scripted HTTP answers, comparing what it returns and which
 * URLs it requests. A Fixture ties a registry to a fake transport that the test also holds:
 * answers are added first, a fetch is run, then the result and the request log are compared.
 * FetchVersions needs just the manifest, while FetchPackage and FetchMaintainers take the first
 * version in descending byte order from it and read that version's rockspec. The log grows for the
 * life of a Fixture, so cases that compare a whole log get a new one.
 */
#include "luarocks/luarocks.hpp"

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

// Has no trailing slash, because the URL helpers below add their own; a second slash would give a
// URL the adapter does not request.
constexpr char kBase[] = "http://registry.test";
const std::string kManifestURL = std::string(kBase) + "/manifest.json";

// Spells the URL the adapter is expected to request, so it serves both as the key for a scripted
// answer and as the expected log entry. For "lpeg" and "1.9-1" the path is /lpeg-1.9-1.rockspec,
// directly under the base.
std::string Rockspec(const std::string& name, const std::string& version) {
  return std::string(kBase) + "/" + name + "-" + version + ".rockspec";
}

// Keeps the order of the input, so comparing the result with a literal list also checks how the
// adapter sorted the versions.
std::vector<std::string> Numbers(const std::vector<Version>& versions) {
  std::vector<std::string> out;
  for (const Version& v : versions) out.push_back(v.Number);
  return out;
}

// The transport is shared between the client inside the registry and the test. That is why answers
// can still be added after the registry is built, and why the log can be read after a fetch.
struct Fixture {
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  std::unique_ptr<Registry> rocks;
  explicit Fixture(std::string base = kBase) {
    rocks = std::move(*New("luarocks", base, FakeClient(fake)));
  }
};

// The version lists are chosen so that numeric order and byte order disagree, and the rockspec
// URLs scripted in other tests depend on which version comes first. "empty" has no versions at
// all, and the first version of "odd" holds a '?', which would start a query string in a URL.
constexpr char kManifest[] = R"({
  "repository": {
    "lpeg": {"1.0-1": [{"arch": "rockspec"}], "1.10-1": [{"arch": "src"}],
             "1.9-1": [{"arch": "rockspec"}, {"arch": "src"}]},
    "pair": {"2.0-1": [], "2.0-2": [], "10.0-1": []},
    "sorting": {"3.10.0-1": [], "3.9.0-1": []},
    "empty": {},
    "odd": {"1.0?x-1": [], "0.1-1": []}
  },
  "modules": {"lpeg": ["lpeg/1.0-1"]},
  "commands": {}
})";

// The order is by bytes, not by number: "1.9-1" precedes "1.10-1" because '9' is greater than '1'
// at the third character, and "10.0-1" comes last in "pair" because '1' is less than '2'. A
// package with no versions gives an empty list, not an error.
TEST(LuaRocks, VersionsInDescendingByteOrder) {
  Fixture f;
  f.fake->AddJSON(kManifestURL, kManifest);
  struct Case {
    std::string name;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"lpeg", {"1.9-1", "1.10-1", "1.0-1"}},
      {"pair", {"2.0-2", "2.0-1", "10.0-1"}},
      {"sorting", {"3.9.0-1", "3.10.0-1"}},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    auto versions = f.rocks->FetchVersions(Context::Background(), c.name);
    ASSERT_TRUE(versions.has_value()) << c.name << ": " << versions.error().Message();
    EXPECT_EQ(Numbers(*versions), c.want) << c.name;
    for (const Version& v : *versions) {
      EXPECT_EQ(v.Licenses, "") << v.Number;  // the manifest names no licence
      EXPECT_FALSE(v.PublishedAt.IsSet()) << v.Number;
      EXPECT_EQ(v.Integrity, "");
      EXPECT_EQ(v.Status, VersionStatus::kNone);
      EXPECT_TRUE(v.Metadata.empty());
    }
  }
  // Only the manifest is read, once per call.
  EXPECT_EQ(f.fake->Count(kManifestURL), cases.size());
  // With the manifest count above equal to the same number, this total rules out requests to other
  // URLs: four cases, four requests.
  EXPECT_EQ(f.fake->Requests().size(), cases.size());
}

// Covers the whole path from manifest to package: the version is picked by byte order, so the
// rockspec read is 1.9-1 and not 1.10-1.
TEST(LuaRocks, FetchPackageReadsTheNewestRockspec) {
  Fixture f;
  f.fake->AddJSON(kManifestURL, kManifest);
  // The long-bracket text contains a homepage assignment that must be taken as text, and the real
  // homepage follows in single quotes. The labels mix both quote styles, so the two kinds must be
  // read alike.
  f.fake->Add(Rockspec("lpeg", "1.9-1"), FakeResponse::Ok(R"(package = "LPeg"
version = "1.9-1"
description = {
   summary = "Parsing Expression Grammars For Lua",
   detailed = [[
      LPeg is a new pattern-matching library for Lua. homepage = "not this"
   ]],
   homepage = 'http://www.inf.puc-rio.br/~roberto/lpeg.html',
   license = "MIT/X11",
   labels = { "parsing", 'peg' }
}
)"));
  auto pkg = f.rocks->FetchPackage(Context::Background(), "lpeg");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "lpeg");  // the requested name, not the rockspec's "LPeg"
  EXPECT_EQ(pkg->Description, "Parsing Expression Grammars For Lua");
  EXPECT_EQ(pkg->Homepage, "http://www.inf.puc-rio.br/~roberto/lpeg.html");
  EXPECT_EQ(pkg->Licenses, "MIT/X11");
  EXPECT_THAT(pkg->Keywords, ElementsAre("parsing", "peg"));
  EXPECT_EQ(pkg->Repository, "");
  EXPECT_EQ(pkg->Namespace, "");
  EXPECT_TRUE(pkg->Metadata.empty());
  // Compares the full log in order: the manifest has to come first since it names the version, and
  // exactly one rockspec follows it.
  EXPECT_EQ(f.fake->RequestedURLs(),
            (std::vector<std::string>{kManifestURL, Rockspec("lpeg", "1.9-1")}));
}

// The manifest alone decides whether a package exists. A rockspec that is missing, refused or
// unreadable costs the descriptive fields, whereas a server or connection failure fails the fetch.
TEST(LuaRocks, ThePackageExistsWithoutAReadableRockspec) {
  struct Case {
    std::string label;
    FakeResponse rockspec;
  };
  const std::vector<Case> cases = {
      {"missing", FakeResponse::Status(404)},
      {"refused", FakeResponse::Status(403)},
      {"unterminated string", FakeResponse::Ok("description = { summary = \"abc }")},
      {"not Lua", FakeResponse::Ok("<html>rate limited</html>")},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.fake->AddJSON(kManifestURL, kManifest);
    // "2.0-2" is the first version of "pair" in byte order: it beats "2.0-1" on the last character
    // and "10.0-1" on the first.
    f.fake->Add(Rockspec("pair", "2.0-2"), c.rockspec);
    auto pkg = f.rocks->FetchPackage(Context::Background(), "pair");
    ASSERT_TRUE(pkg.has_value()) << c.label << ": " << pkg.error().Message();
    EXPECT_EQ(pkg->Name, "pair") << c.label;
    EXPECT_EQ(pkg->Description, "") << c.label;
    EXPECT_EQ(pkg->Licenses, "") << c.label;
    EXPECT_TRUE(pkg->Keywords.empty()) << c.label;
  }

  // No answer for the rockspec: an empty description would pass for the package's own.
  for (const FakeResponse& failure :
       {FakeResponse::Status(500), FakeResponse::Fail(MakePlainError("connection reset"))}) {
    Fixture f;
    f.fake->AddJSON(kManifestURL, kManifest);
    f.fake->Add(Rockspec("pair", "2.0-2"), failure);
    auto pkg = f.rocks->FetchPackage(Context::Background(), "pair");
    ASSERT_FALSE(pkg.has_value());
    // The manifest lists the package, so the error must not read as "not found"; a caller could
    // otherwise take a passing outage for a missing package.
    EXPECT_FALSE(pkg.error().Is(ErrNotFound)) << pkg.error().Message();
    // FetchMaintainers depends on the same rockspec, so an empty list here would hide the failure
    // in the same way.
    EXPECT_FALSE(f.rocks->FetchMaintainers(Context::Background(), "pair").has_value());
  }

  // No versions: nothing to read. A version that would change the rockspec request is not used.
  Fixture f;
  f.fake->AddJSON(kManifestURL, kManifest);
  // For "odd" the first version is "1.0?x-1", since '1' is greater than '0'. The adapter does not
  // move on to "0.1-1" instead, as the log below shows.
  for (const char* name : {"empty", "odd"}) {
    auto pkg = f.rocks->FetchPackage(Context::Background(), name);
    ASSERT_TRUE(pkg.has_value()) << name << ": " << pkg.error().Message();
    EXPECT_EQ(pkg->Name, name);
  }
  // Two calls, two manifest requests: neither package led to a rockspec request.
  EXPECT_EQ(f.fake->RequestedURLs(), (std::vector<std::string>{kManifestURL, kManifestURL}));
}

TEST(LuaRocks, Errors) {
  Context ctx;
  {
    Fixture f;
    f.fake->AddJSON(kManifestURL, kManifest);
    // A name the manifest does not list (names are matched exactly).
    for (const char* name : {"absent", "LPEG"}) {
      auto v = f.rocks->FetchVersions(ctx, name);
      EXPECT_THAT(v, IsNotFound());
      // The message carries the name as the caller wrote it, so "LPEG" is reported in capitals
      // although the manifest has "lpeg".
      EXPECT_EQ(v.error().Message(), "luarocks: package " + std::string(name) + " not found");
      EXPECT_THAT(f.rocks->FetchPackage(ctx, name), IsNotFound());
    }
  }
  {
    Fixture f;
    // A missing manifest is reported as a missing package, while the 503 in the next block keeps
    // its HTTP status.
    f.fake->Add(kManifestURL, FakeResponse::Status(404));
    EXPECT_THAT(f.rocks->FetchVersions(ctx, "lpeg"), IsNotFound());
  }
  {
    Fixture f;
    f.fake->Add(kManifestURL, FakeResponse::Status(503));
    EXPECT_THAT(f.rocks->FetchPackage(ctx, "lpeg"), IsHTTPError(503));
    EXPECT_THAT(f.rocks->FetchVersions(ctx, "lpeg"), IsHTTPError(503));
  }
  {
    Fixture f;
    // The versions are given as an array where an object keyed by version is expected, which must
    // surface as a decode error and not as a package without versions.
    f.fake->AddJSON(kManifestURL, R"({"repository": {"lpeg": ["1.0-1"]}})");
    auto v = f.rocks->FetchVersions(ctx, "lpeg");
    ASSERT_FALSE(v.has_value());
    EXPECT_NE(v.error().As<DecodeError>(), nullptr) << v.error().Message();
  }
  {
    // Names that could change the rockspec request are refused before any request.
    Fixture f;
    auto r = f.rocks->FetchPackage(ctx, "../x");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "invalid package name: ../x");
    EXPECT_TRUE(f.fake->Requests().empty());
  }
}

// Exercises the parser on its own, since a fetch would hide the difference between an unreadable
// rockspec and one with empty fields.
TEST(LuaRocks, RockspecScanner) {
  struct Case {
    std::string label, source;
    // Filled by position: summary, homepage, license, labels, maintainer. Fields left out of an
    // initializer are expected to be empty.
    luarocks::RockspecDescription want;
  };
  const std::vector<Case> cases = {
      {"escapes and long brackets",
       "description = {\n summary = \"a \\\"quoted\\\" \\65\\x42\\u{E9}\\tz\",\n"
       " homepage = [==[http://x]]y]==], license = [[\nMIT]] }",
       {"a \"quoted\" AB\xC3\xA9\tz", "http://x]]y", "MIT", {}}},
      {"comments are skipped",
       "-- description = { summary = 'no' }\n--[[ description = { summary = 'no' } ]]\n"
       "description = { --[==[ summary = 'no', ]==] summary = 'yes' -- license = 'no'\n }",
       {"yes", "", "", {}}},
      {"only the top-level description table",
       "build = { description = { summary = 'no' } }\nx.description = { summary = 'no' }\n"
       "source = { summary = 'no' }",
       {"", "", "", {}}},
      {"nested tables and odd values are stepped over",
       "description = { detailed = { summary = 'no' }, summary = 'a' .. \"b\", "
       "homepage = url, license = 'MIT' .. x; labels = { 'one', 2, {'no'}, \"two\"; f('no') } }",
       {"ab", "", "", {"one", "two"}}},
      {"bracketed keys and a later assignment",
       "description = { summary = 'old' }\ndescription = { [\"summary\"] = 'new', ['license'] = "
       "'BSD' }",
       {"new", "", "BSD", {}}},
      {"comparison is not assignment", "if description == { summary = 'no' } then end", {}},
      {"invalid UTF-8 is repaired",
       "description = { summary = '\\255ok' }",
       {"\xEF\xBF\xBDok", "", "", {}}},
      {"unterminated long comment", "description = { summary = 'x' } --[[ open", {}},
      {"bad escape", "description = { summary = '\\q' }", {}},
      {"empty", "", {}},
      {"maintainer",
       "description = { maintainer = 'Hisham Muhammad <hisham@example.org>' }\n"
       "build = { maintainer = 'no' }",
       {"", "", "", {}, "Hisham Muhammad <hisham@example.org>"}},
      {"a maintainer that is not a plain text", "description = { maintainer = who }", {}},
  };
  for (const Case& c : cases) {
    // The result has no error channel: source that cannot be scanned gives an empty description.
    // That holds even when a summary came before the fault, as in the case where a complete table
    // is followed by an unterminated long comment.
    luarocks::RockspecDescription got = luarocks::ParseRockspecDescription(c.source);
    EXPECT_EQ(got.summary, c.want.summary) << c.label;
    EXPECT_EQ(got.homepage, c.want.homepage) << c.label;
    EXPECT_EQ(got.license, c.want.license) << c.label;
    EXPECT_EQ(got.labels, c.want.labels) << c.label;
    EXPECT_EQ(got.maintainer, c.want.maintainer) << c.label;
  }
}

TEST(LuaRocks, URLBuilders) {
  // The base ends in a slash here; the expected URLs have just one slash before "modules", so it
  // is removed first.
  Fixture f("https://mirror.test/");
  const URLBuilder& urls = f.rocks->URLs();
  EXPECT_EQ(urls.Registry("lpeg", ""), "https://mirror.test/modules/lpeg");
  EXPECT_EQ(urls.Registry("lpeg", "1.0-1"), "https://mirror.test/modules/lpeg/1.0-1");
  EXPECT_EQ(urls.PURL("lpeg", ""), "pkg:luarocks/lpeg");
  EXPECT_EQ(urls.PURL("lpeg", "1.0-1"), "pkg:luarocks/lpeg@1.0-1");
  // Download gives the empty string with and without a version.
  for (const char* version : {"", "1.0-1"}) EXPECT_EQ(urls.Download("lpeg", version), "");
}

TEST(LuaRocks, RealRockspec) {
  TESSARY_FIXTURE_OR_SKIP(rockspec, "luarocks/argparse-0.5.0-1.rockspec");
  Fixture f;
  // 0.5.0-1 is the later of the two in byte order, as '5' is greater than '4', so the scripted
  // rockspec must be the one chosen.
  f.fake->AddJSON(kManifestURL,
                  R"({"repository": {"argparse": {"0.4.1-1": [], "0.5.0-1": [{"arch": "all"}]}}})");
  f.fake->Add(Rockspec("argparse", "0.5.0-1"), FakeResponse::Ok(rockspec));
  auto pkg = f.rocks->FetchPackage(Context::Background(), "argparse");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Description, "A feature-rich command-line argument parser");
  EXPECT_EQ(pkg->Homepage, "https://github.com/mpeterv/argparse");
  EXPECT_EQ(pkg->Licenses, "MIT/X11");
  EXPECT_TRUE(pkg->Keywords.empty());
}

TEST(LuaRocks, FetchMaintainersReadsTheNewestRockspec) {
  struct Case {
    std::string label;
    FakeResponse rockspec;
    // Filled by position; the third value is the name, the fourth the email and the last the role,
    // which the adapter sets to "maintainer" itself.
    std::vector<Maintainer> want;
  };
  // "Name <email>" is split in two, and a text without an address becomes the name. A blank
  // maintainer gives no entry at all, the same as an absent one.
  const std::vector<Case> cases = {
      {"name and email",
       FakeResponse::Ok("description = {\n maintainer = 'Jane Doe <jane@example.org>'\n}"),
       {{"", "", "Jane Doe", "jane@example.org", "", "maintainer"}}},
      {"a name alone",
       FakeResponse::Ok("description = { maintainer = \"Jane Doe\" }"),
       {{"", "", "Jane Doe", "", "", "maintainer"}}},
      {"no maintainer", FakeResponse::Ok("description = { summary = 's' }"), {}},
      {"blank maintainer", FakeResponse::Ok("description = { maintainer = '  ' }"), {}},
      // As for FetchPackage, the package exists without a rockspec (a failing one fails the
      // fetch, tested with FetchPackage).
      {"missing rockspec", FakeResponse::Status(404), {}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.fake->AddJSON(kManifestURL, kManifest);
    f.fake->Add(Rockspec("lpeg", "1.9-1"), c.rockspec);
    auto owners = f.rocks->FetchMaintainers(Context::Background(), "lpeg");
    ASSERT_TRUE(owners.has_value()) << c.label << ": " << owners.error().Message();
    EXPECT_EQ(*owners, c.want) << c.label;
    // The rockspec is requested in each case, also where the result is empty, so an empty list
    // comes from reading it and not from skipping it.
    EXPECT_EQ(f.fake->RequestedURLs(),
              (std::vector<std::string>{kManifestURL, Rockspec("lpeg", "1.9-1")}))
        << c.label;
  }

  Fixture f;
  f.fake->AddJSON(kManifestURL, kManifest);
  auto absent = f.rocks->FetchMaintainers(Context::Background(), "absent");
  EXPECT_THAT(absent, IsNotFound());
  EXPECT_EQ(absent.error().Message(), "luarocks: package absent not found");
  // A listed package without versions has no rockspec to read, so the result is a successful empty
  // list, unlike the unlisted name above.
  auto empty = f.rocks->FetchMaintainers(Context::Background(), "empty");
  ASSERT_TRUE(empty.has_value()) << empty.error().Message();
  EXPECT_TRUE(empty->empty());
  Fixture down;
  down.fake->Add(kManifestURL, FakeResponse::Status(503));
  EXPECT_THAT(down.rocks->FetchMaintainers(Context::Background(), "lpeg"), IsHTTPError(503));
}

// Nothing is scripted, and the log must stay empty: the answer is an empty list whether or not a
// version is given.
TEST(LuaRocks, FetchDependenciesIsEmptyWithoutARequest) {
  Fixture f;
  for (const char* version : {"", "1.9-1"}) {
    auto deps = f.rocks->FetchDependencies(Context::Background(), "lpeg", version);
    ASSERT_TRUE(deps.has_value()) << deps.error().Message();
    EXPECT_TRUE(deps->empty());
  }
  EXPECT_TRUE(f.fake->Requests().empty());
  EXPECT_EQ(f.rocks->URLs().Documentation("lpeg", "1.9-1"), "");
}

TEST(LuaRocks, RealRockspecHasNoMaintainer) {
  TESSARY_FIXTURE_OR_SKIP(rockspec, "luarocks/argparse-0.5.0-1.rockspec");
  Fixture f;
  // One listed version is enough here, since the test is about the rockspec text and not about the
  // choice of version.
  f.fake->AddJSON(kManifestURL, R"({"repository": {"argparse": {"0.5.0-1": []}}})");
  f.fake->Add(Rockspec("argparse", "0.5.0-1"), FakeResponse::Ok(rockspec));
  auto owners = f.rocks->FetchMaintainers(Context::Background(), "argparse");
  ASSERT_TRUE(owners.has_value()) << owners.error().Message();
  EXPECT_TRUE(owners->empty());
}

}  // namespace
}  // namespace tessary
