#include "haxelib/haxelib.hpp"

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

std::string At(const std::string& name) {
  return std::string(kBase) + "/api/3.0/package-info/" + name;
}

std::vector<std::string> Numbers(const std::vector<Version>& versions) {
  std::vector<std::string> out;
  for (const Version& v : versions) out.push_back(v.Number);
  return out;
}

struct Fixture {
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  std::unique_ptr<Registry> haxelib;
  explicit Fixture(std::string base = kBase) {
    haxelib = std::move(*New("haxelib", base, FakeClient(fake)));
  }
};

constexpr char kLime[] = R"({
  "name": "lime", "description": "A foundational Haxe framework",
  "website": "https://github.com/openfl/lime", "license": "MIT", "tags": ["cross", "openfl"],
  "owner": "singmajesty", "contributors": ["singmajesty", "joshtynjala"], "downloads": 123456,
  "curversion": "2.0.0",
  "versions": [
    {"version": "1.0.0", "date": "2014-01-01 10:00:00", "comments": "first",
     "dependencies": {"format": "", "hxcpp": null}},
    {"version": "1.1.0", "date": "2015-01-01 10:00:00", "comments": "second"},
    {"version": "2.0.0", "date": "2016-01-01 10:00:00"}
  ]
})";

TEST(Haxelib, FetchPackageMapsTheDocument) {
  Fixture f;
  f.fake->AddJSON(At("lime"), kLime);
  auto pkg = f.haxelib->FetchPackage(Context::Background(), "lime");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "lime");
  EXPECT_EQ(pkg->Description, "A foundational Haxe framework");
  EXPECT_EQ(pkg->Homepage, "https://github.com/openfl/lime");
  EXPECT_EQ(pkg->Repository, "https://github.com/openfl/lime");
  EXPECT_EQ(pkg->Licenses, "MIT");
  EXPECT_THAT(pkg->Keywords, ElementsAre("cross", "openfl"));
  EXPECT_EQ(pkg->Namespace, "");
  ASSERT_EQ(pkg->Metadata.size(), 3u);
  EXPECT_EQ(std::get<std::string>(pkg->Metadata.at("owner")), "singmajesty");
  EXPECT_EQ(std::get<std::int64_t>(pkg->Metadata.at("downloads")), 123456);
  EXPECT_EQ(std::get<std::vector<std::string>>(pkg->Metadata.at("contributors")),
            (std::vector<std::string>{"singmajesty", "joshtynjala"}));
  EXPECT_EQ(f.fake->RequestedURLs(), std::vector<std::string>{At("lime")});
}

TEST(Haxelib, RepositoryOnlyForGitHub) {
  struct Case {
    std::string website, repository;
  };
  const std::vector<Case> cases = {
      {"https://github.com/a/b", "https://github.com/a/b"},
      {"http://www.github.com/a", "http://www.github.com/a"},
      {"https://a.github.io/b", ""},   // not the GitHub host name
      {"https://GitHub.com/a/b", ""},  // the test is case-sensitive
      {"https://gitlab.com/a/b", ""},
      {"http://www.openfl.org", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.fake->AddJSON(At("x"), R"({"name": "x", "website": ")" + c.website + R"("})");
    auto pkg = f.haxelib->FetchPackage(Context::Background(), "x");
    ASSERT_TRUE(pkg.has_value()) << c.website << ": " << pkg.error().Message();
    EXPECT_EQ(pkg->Homepage, c.website);
    EXPECT_EQ(pkg->Repository, c.repository) << c.website;
    // Metadata keys are present even when the document has none of them.
    EXPECT_EQ(std::get<std::string>(pkg->Metadata.at("owner")), "");
    EXPECT_EQ(std::get<std::int64_t>(pkg->Metadata.at("downloads")), 0);
    EXPECT_TRUE(std::get<std::vector<std::string>>(pkg->Metadata.at("contributors")).empty());
  }
}

TEST(Haxelib, FetchVersionsReversesTheList) {
  Fixture f;
  f.fake->AddJSON(At("lime"), kLime);
  auto versions = f.haxelib->FetchVersions(Context::Background(), "lime");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  EXPECT_THAT(Numbers(*versions), ElementsAre("2.0.0", "1.1.0", "1.0.0"));
  const std::vector<std::string> comments = {"", "second", "first"};
  for (std::size_t i = 0; i < versions->size(); ++i) {
    const Version& v = (*versions)[i];
    EXPECT_EQ(v.Licenses, "MIT") << v.Number;
    EXPECT_FALSE(v.PublishedAt.IsSet()) << v.Number;  // "date" is never read
    EXPECT_EQ(v.Integrity, "");
    EXPECT_EQ(v.Status, VersionStatus::kNone);
    ASSERT_EQ(v.Metadata.size(), 1u);
    EXPECT_EQ(std::get<std::string>(v.Metadata.at("comments")), comments[i]) << v.Number;
  }

  f.fake->AddJSON(At("empty"), R"({"name": "empty", "versions": []})");
  auto empty = f.haxelib->FetchVersions(Context::Background(), "empty");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(f.haxelib->FetchPackage(Context::Background(), "empty").has_value());
}

TEST(Haxelib, Errors) {
  Fixture f;
  f.fake->Add(At("missing"), FakeResponse::Status(404));
  f.fake->Add(At("broken"), FakeResponse::Status(500));
  // Dependency values must be strings; the "downloads" count an integer.
  f.fake->AddJSON(At("baddeps"),
                  R"({"name": "x", "versions": [{"version": "1", "dependencies": {"a": 1}}]})");
  f.fake->AddJSON(At("baddownloads"), R"({"name": "x", "downloads": 1.5})");
  Context ctx;
  auto missing = f.haxelib->FetchPackage(ctx, "missing");
  EXPECT_THAT(missing, IsNotFound());
  EXPECT_EQ(missing.error().Message(), "haxelib: package missing not found");
  EXPECT_THAT(f.haxelib->FetchVersions(ctx, "missing"), IsNotFound());
  EXPECT_THAT(f.haxelib->FetchVersions(ctx, "broken"), IsHTTPError(500));
  for (const char* name : {"baddeps", "baddownloads"}) {
    auto p = f.haxelib->FetchPackage(ctx, name);
    ASSERT_FALSE(p.has_value()) << name;
    EXPECT_NE(p.error().As<DecodeError>(), nullptr) << p.error().Message();
    auto v = f.haxelib->FetchVersions(ctx, name);
    ASSERT_FALSE(v.has_value()) << name;
    EXPECT_NE(v.error().As<DecodeError>(), nullptr) << v.error().Message();
  }
}

TEST(Haxelib, URLBuilders) {
  Fixture f("https://mirror.test/");
  const URLBuilder& urls = f.haxelib->URLs();
  struct Case {
    std::string name, version, registry, download, purl;
  };
  const Case cases[] = {
      {"lime", "", "https://mirror.test/p/lime", "", "pkg:haxelib/lime"},
      // Every "." of NAME-VERSION is written as "," in the archive's name.
      {"lime", "8.0.0", "https://mirror.test/p/lime/8.0.0",
       "https://mirror.test/files/3.0/lime-8,0,0.zip", "pkg:haxelib/lime@8.0.0"},
      {"hx.ws", "1.0.0-rc.1", "https://mirror.test/p/hx.ws/1.0.0-rc.1",
       "https://mirror.test/files/3.0/hx,ws-1,0,0-rc,1.zip", "pkg:haxelib/hx.ws@1.0.0-rc.1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(urls.Registry(c.name, c.version), c.registry);
    EXPECT_EQ(urls.Download(c.name, c.version), c.download);
    EXPECT_EQ(urls.PURL(c.name, c.version), c.purl);
  }
}

// The recording is a library's own haxelib.json, not a service answer; its shared keys still map.
TEST(Haxelib, RealLibraryMetadataFile) {
  TESSARY_FIXTURE_OR_SKIP(openfl, "haxelib/haxelib.json_openfl_9.2.2.json");
  Fixture f;
  f.fake->AddJSON(At("openfl"), openfl);
  auto pkg = f.haxelib->FetchPackage(Context::Background(), "openfl");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "openfl");
  EXPECT_EQ(pkg->Description, "The \"Open Flash Library\" for fast 2D development");
  EXPECT_EQ(pkg->Licenses, "MIT");
  EXPECT_TRUE(pkg->Keywords.empty());
  EXPECT_EQ(pkg->Homepage, "");  // its site is under "url", which the service does not use
  EXPECT_EQ(std::get<std::vector<std::string>>(pkg->Metadata.at("contributors")),
            (std::vector<std::string>{"singmajesty", "bowlerhat", "Dimensionscape"}));
  auto versions = f.haxelib->FetchVersions(Context::Background(), "openfl");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  EXPECT_TRUE(versions->empty());
}

TEST(Haxelib, FetchDependencies) {
  const std::string runtime(scope::kRuntime);
  constexpr char kDoc[] = R"({
    "name": "app",
    "versions": [
      {"version": "1.0.0", "dependencies": {"lime": "7.9.0", "format": "", "hxcpp": null}},
      {"version": "1.1.0"},
      {"version": "2.0.0", "dependencies": {"openfl": "9.2.2", "actuate": ""}}
    ]})";
  struct Case {
    std::string version;
    std::vector<Dependency> want;
  };
  const std::vector<Case> cases = {
      // No version: the last entry, the one FetchVersions lists first. Libraries come in the
      // document's order; "" (or null) means any version.
      {"", {{"openfl", "9.2.2", runtime, false}, {"actuate", "", runtime, false}}},
      {"1.0.0",
       {{"lime", "7.9.0", runtime, false},
        {"format", "", runtime, false},
        {"hxcpp", "", runtime, false}}},
      {"1.1.0", {}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.fake->AddJSON(At("app"), kDoc);
    auto deps = f.haxelib->FetchDependencies(Context::Background(), "app", c.version);
    ASSERT_TRUE(deps.has_value()) << c.version << ": " << deps.error().Message();
    EXPECT_EQ(*deps, c.want) << c.version;
    EXPECT_EQ(f.fake->RequestedURLs(), std::vector<std::string>{At("app")});
  }

  Fixture f;
  f.fake->AddJSON(At("app"), kDoc);
  f.fake->AddJSON(At("bare"), R"({"name": "bare", "versions": []})");
  f.fake->Add(At("missing"), FakeResponse::Status(404));
  f.fake->Add(At("broken"), FakeResponse::Status(500));
  Context ctx;
  auto unknown = f.haxelib->FetchDependencies(ctx, "app", "3.0.0");
  EXPECT_THAT(unknown, IsNotFound());
  EXPECT_EQ(unknown.error().Message(), "haxelib: package app version 3.0.0 not found");
  auto bare = f.haxelib->FetchDependencies(ctx, "bare", "");
  ASSERT_TRUE(bare.has_value()) << bare.error().Message();
  EXPECT_TRUE(bare->empty());
  auto missing = f.haxelib->FetchDependencies(ctx, "missing", "1.0.0");
  EXPECT_THAT(missing, IsNotFound());
  EXPECT_EQ(missing.error().Message(), "haxelib: package missing not found");
  EXPECT_THAT(f.haxelib->FetchDependencies(ctx, "broken", ""), IsHTTPError(500));
}

TEST(Haxelib, FetchMaintainersOwnerThenContributors) {
  struct Case {
    std::string doc;
    std::vector<Maintainer> want;
  };
  const std::vector<Case> cases = {
      // The owner, listed again among the contributors, appears once.
      {kLime,
       {{"", "singmajesty", "", "", "", "owner"}, {"", "joshtynjala", "", "", "", "contributor"}}},
      {R"({"name": "a", "contributors": ["x", "", "y"]})",
       {{"", "x", "", "", "", "contributor"}, {"", "y", "", "", "", "contributor"}}},
      {R"({"name": "a", "owner": "o"})", {{"", "o", "", "", "", "owner"}}},
      {R"({"name": "a"})", {}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.fake->AddJSON(At("a"), c.doc);
    auto owners = f.haxelib->FetchMaintainers(Context::Background(), "a");
    ASSERT_TRUE(owners.has_value()) << c.doc << ": " << owners.error().Message();
    EXPECT_EQ(*owners, c.want) << c.doc;
    EXPECT_EQ(f.fake->RequestedURLs(), std::vector<std::string>{At("a")});
  }
  Fixture f;
  f.fake->Add(At("missing"), FakeResponse::Status(404));
  f.fake->Add(At("broken"), FakeResponse::Status(500));
  auto missing = f.haxelib->FetchMaintainers(Context::Background(), "missing");
  EXPECT_THAT(missing, IsNotFound());
  EXPECT_EQ(missing.error().Message(), "haxelib: package missing not found");
  EXPECT_THAT(f.haxelib->FetchMaintainers(Context::Background(), "broken"), IsHTTPError(500));
  EXPECT_EQ(f.haxelib->URLs().Documentation("lime", "8.0.0"), "");
}

TEST(Haxelib, RealLibraryMetadataFileMaintainers) {
  TESSARY_FIXTURE_OR_SKIP(openfl, "haxelib/haxelib.json_openfl_9.2.2.json");
  Fixture f;
  f.fake->AddJSON(At("openfl"), openfl);
  auto owners = f.haxelib->FetchMaintainers(Context::Background(), "openfl");
  ASSERT_TRUE(owners.has_value()) << owners.error().Message();
  EXPECT_EQ(*owners, (std::vector<Maintainer>{{"", "singmajesty", "", "", "", "contributor"},
                                              {"", "bowlerhat", "", "", "", "contributor"},
                                              {"", "Dimensionscape", "", "", "", "contributor"}}));
}

}  // namespace
}  // namespace tessary
