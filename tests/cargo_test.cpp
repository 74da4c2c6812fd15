/*
 * Checks the cargo registry client against a fake transport that answers from canned documents, so
 * no test needs the network. A test builds a Fixture, registers a response under the exact URL the
 * client should ask for, and only then calls a Fetch method; the result is compared field by
 * field. The transport is shared between the test and the client, which lets tests also check
 * which requests went out, in what order, or that none did. The URL tests build strings and fetch
 * nothing, and one test reads recorded registry responses from fixture files.
 */
#include "cargo/cargo.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_transport.hpp"
#include "support/fixtures.hpp"
#include "support/matchers.hpp"
#include "tessary/tessary.hpp"

namespace tessary {
namespace {

using testing::FakeClient;
using testing::FakeResponse;
using testing::FakeTransport;
using testing::IsHTTPError;
using testing::IsNotFound;

// No trailing slash here, because the tests append paths that begin with one. The ".test" ending
// is reserved and does not resolve on the public network.
constexpr char kBase[] = "http://crates.test";

// The three versions differ on purpose: the first is yanked and has its fields filled in, the
// second has nulls and a time with an offset, and the third lacks fields and has a date that
// cannot be parsed. Crate fields such as "badges" are there to show that they are ignored.
constexpr char kSerde[] = R"({
  "crate": {"id": "serde", "name": "serde", "description": "A serialization framework",
            "homepage": "https://serde.rs", "repository": "https://github.com/serde-rs/serde",
            "keywords": ["serde", "serialization"], "categories": ["encoding"],
            "downloads": 123, "documentation": null, "badges": []},
  "versions": [
    {"id": 2, "num": "1.0.1", "license": "MIT OR Apache-2.0", "checksum": "abc123",
     "yanked": true, "yank_message": "broken build", "created_at": "2023-01-01T00:00:00Z",
     "downloads": 7, "features": {"default": ["std"], "std": []}, "rust_version": "1.31",
     "crate_size": 77, "published_by": {"login": "dtolnay", "id": 3}},
    {"id": 1, "num": "1.0.0", "license": "MIT", "checksum": null, "yanked": false,
     "created_at": "2022-12-31T23:00:00.5+01:00", "downloads": 5, "features": null,
     "published_by": null},
    {"id": 0, "num": "0.9.0", "created_at": "yesterday"}
  ]
})";

struct Fixture {
  // Declared before the registry and shared with its client, so a test can add responses after
  // construction and read the recorded requests later.
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  std::unique_ptr<Registry> cargo;
  explicit Fixture(std::string base = kBase) {
    // The result holds a unique_ptr, which cannot be copied, so it is moved out.
    cargo = std::move(*New("cargo", base, FakeClient(fake)));
  }
};

TEST(Cargo, FetchPackageMapsTheCrateRecord) {
  Fixture f;
  f.fake->AddJSON(std::string(kBase) + "/api/v1/crates/serde", kSerde);
  auto pkg = f.cargo->FetchPackage(Context::Background(), "serde");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "serde");
  EXPECT_EQ(pkg->Description, "A serialization framework");
  EXPECT_EQ(pkg->Homepage, "https://serde.rs");
  EXPECT_EQ(pkg->Repository, "https://github.com/serde-rs/serde");
  EXPECT_EQ(pkg->Licenses, "MIT OR Apache-2.0");  // the first version's licence
  EXPECT_THAT(pkg->Keywords, ::testing::ElementsAre("serde", "serialization"));
  EXPECT_EQ(pkg->Namespace, "");
  // An exact count, so a crate field that is not meant to be passed on, such as "badges", would be
  // noticed.
  ASSERT_EQ(pkg->Metadata.size(), 2u);
  EXPECT_EQ(std::get<std::vector<std::string>>(pkg->Metadata.at("categories")),
            std::vector<std::string>{"encoding"});
  // std::get throws when the variant holds another type, so this checks that the number stayed an
  // integer as well as its value.
  EXPECT_EQ(std::get<std::int64_t>(pkg->Metadata.at("downloads")), 123);
}

TEST(Cargo, FetchVersionsKeepsOrderAndMapsEveryVersion) {
  Fixture f;
  f.fake->AddJSON(std::string(kBase) + "/api/v1/crates/serde", kSerde);
  auto versions = f.cargo->FetchVersions(Context::Background(), "serde");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  ASSERT_EQ(versions->size(), 3u);

  // The list keeps the document's order and is not sorted by number or date. FetchPackage takes
  // its licence from the first entry, so the order has meaning.
  const Version& yanked = (*versions)[0];
  EXPECT_EQ(yanked.Number, "1.0.1");
  // 1672531200 is 2023-01-01T00:00:00Z in Unix seconds.
  EXPECT_EQ(yanked.PublishedAt, Timestamp::FromUnix(1672531200));
  // The registry sends the bare digest, and the client puts the algorithm in front.
  EXPECT_EQ(yanked.Integrity, "sha256-abc123");
  EXPECT_EQ(yanked.Status, VersionStatus::kYanked);
  EXPECT_EQ(std::get<std::string>(yanked.Metadata.at("yank_message")), "broken build");
  EXPECT_EQ(std::get<std::int64_t>(yanked.Metadata.at("id")), 2);
  EXPECT_EQ(std::get<std::int64_t>(yanked.Metadata.at("crate_size")), 77);
  EXPECT_EQ(std::get<std::string>(yanked.Metadata.at("rust_version")), "1.31");
  using Features = std::map<std::string, std::vector<std::string>>;
  // A feature that enables nothing keeps its key with an empty list, so it can still be told from
  // a feature that does not exist.
  EXPECT_EQ(std::get<Features>(yanked.Metadata.at("features")),
            (Features{{"default", {"std"}}, {"std", {}}}));
  const auto& publisher =
      std::get<std::map<std::string, JsonValue>>(yanked.Metadata.at("published_by"));
  EXPECT_EQ(publisher.at("login"), JsonValue("dtolnay"));

  const Version& plain = (*versions)[1];
  EXPECT_EQ(plain.Status, VersionStatus::kNone);
  // A null checksum gives an empty string and not a lone "sha256-" prefix, which would look like a
  // digest.
  EXPECT_EQ(plain.Integrity, "");
  EXPECT_EQ(plain.PublishedAt.OffsetSeconds(), 3600);  // the written offset is kept
  // 23:00 at an offset of one hour is 22:00 UTC, two hours before the new year: 1672531200 - 7200
  // = 1672524000. The written ".5" becomes the 500000000 nanoseconds below.
  EXPECT_EQ(plain.PublishedAt.UnixSeconds(), 1672524000);
  EXPECT_EQ(plain.PublishedAt.Nanos(), 500000000);
  // Every key is present, empty when the registry sent nothing.
  EXPECT_EQ(plain.Metadata.size(), 7u);
  // This version has no "yank_message" at all, while its "features" is null. Both end up as an
  // empty value of the usual type, so readers of the metadata need not test for the key.
  EXPECT_EQ(std::get<std::string>(plain.Metadata.at("yank_message")), "");
  EXPECT_TRUE(std::get<Features>(plain.Metadata.at("features")).empty());

  EXPECT_FALSE((*versions)[2].PublishedAt.IsSet());  // an unparsable time is unset, not an error
}

TEST(Cargo, RequestsAndErrors) {
  // The base URL ends in a slash here while the responses are registered without a doubled one, so
  // a badly joined address would not find them.
  Fixture f("http://crates.test/");
  f.fake->Add(std::string(kBase) + "/api/v1/crates/missing", FakeResponse::Status(404, "{}"));
  f.fake->Add(std::string(kBase) + "/api/v1/crates/broken", FakeResponse::Status(500, "oops"));
  f.fake->AddJSON(std::string(kBase) + "/api/v1/crates/badtype",
                  R"({"crate": {"downloads": "1"}})");
  f.fake->AddJSON(std::string(kBase) + "/api/v1/crates/empty", R"({"crate": {"id": "empty"}})");
  Context ctx;

  auto missing = f.cargo->FetchVersions(ctx, "missing");
  // A 404 becomes a separate not-found error that names the package, from both Fetch methods.
  // Other statuses stay HTTP errors, as the 500 below does.
  EXPECT_THAT(missing, IsNotFound());
  EXPECT_EQ(missing.error().Message(), "cargo: package missing not found");
  EXPECT_THAT(f.cargo->FetchPackage(ctx, "missing"), IsNotFound());

  EXPECT_THAT(f.cargo->FetchPackage(ctx, "broken"), IsHTTPError(500));
  auto bad = f.cargo->FetchPackage(ctx, "badtype");
  ASSERT_FALSE(bad.has_value());
  ASSERT_NE(bad.error().As<DecodeError>(), nullptr);
  // The message gives the path of the field within the document and both types. The string "1" is
  // not quietly converted to a number.
  EXPECT_EQ(bad.error().Message(), "crate.downloads: expected integer, got string");

  auto empty = f.cargo->FetchPackage(ctx, "empty");
  ASSERT_TRUE(empty.has_value());
  // Without versions there is no first version to take a licence from, so the field stays empty
  // and the call still succeeds.
  EXPECT_EQ(empty->Licenses, "");
  EXPECT_TRUE(f.cargo->FetchVersions(ctx, "empty")->empty());

  // A name that would change what is requested is refused before any request.
  auto before = f.fake->Requests().size();
  // The name becomes part of the URL path: "?" and "#" would start a query or a fragment, ".."
  // would step out of the crates path, and "%2e" is an escaped dot.
  for (std::string_view name : {"a?b", "a#b", "%2e", "..", "x/../y"}) {
    auto r = f.cargo->FetchPackage(ctx, name);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "invalid package name: " + std::string(name));
  }
  EXPECT_EQ(f.fake->Requests().size(), before);
  // The trailing "/" of the base URL is not doubled.
  EXPECT_EQ(f.fake->RequestedURLs().front(), "http://crates.test/api/v1/crates/missing");
}

TEST(Cargo, URLBuilders) {
  Fixture f("https://mirror.test/");
  // Refers to an object reached through the registry, so the fixture has to stay alive while it is
  // used.
  const URLBuilder& urls = f.cargo->URLs();
  struct Case {
    std::string version, registry, download, purl;
  };
  // The page address follows the configured base, but the download address does not: crate files
  // come from static.crates.io even for a mirror. Without a version there is no file to name, so
  // the download address is empty while the page and the purl just leave the version out.
  const Case cases[] = {
      {"", "https://mirror.test/crates/serde", "", "pkg:cargo/serde"},
      {"1.0.0", "https://mirror.test/crates/serde/1.0.0",
       "https://static.crates.io/crates/serde/serde-1.0.0.crate", "pkg:cargo/serde@1.0.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(urls.Registry("serde", c.version), c.registry);
    EXPECT_EQ(urls.Download("serde", c.version), c.download);
    EXPECT_EQ(urls.PURL("serde", c.version), c.purl);
  }
}

TEST(Cargo, RealResponses) {
  // The test is skipped when a recording is not available. Otherwise each macro leaves the
  // document's text in the variable it names.
  TESSARY_FIXTURE_OR_SKIP(regex, "cargo/crates_regex.json");
  TESSARY_FIXTURE_OR_SKIP(sentry, "cargo/crates_sentry_include_empty.json");
  Fixture f;
  f.fake->AddJSON(std::string(kBase) + "/api/v1/crates/regex", regex);
  f.fake->AddJSON(std::string(kBase) + "/api/v1/crates/sentry", sentry);
  Context ctx;

  auto pkg = f.cargo->FetchPackage(ctx, "regex");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "regex");
  EXPECT_EQ(pkg->Repository, "https://github.com/rust-lang/regex");
  // Older crates separate licences with a slash. The text is passed on as written and not
  // rewritten to "OR".
  EXPECT_EQ(pkg->Licenses, "MIT/Apache-2.0");
  auto versions = f.cargo->FetchVersions(ctx, "regex");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  ASSERT_FALSE(versions->empty());
  // Goes through the whole recorded history, so one version with a missing number or a date the
  // parser cannot read is enough to fail.
  for (const Version& v : *versions) {
    EXPECT_FALSE(v.Number.empty());
    EXPECT_TRUE(v.PublishedAt.IsSet()) << v.Number;
    EXPECT_EQ(v.Integrity, "") << v.Number;  // the 2018 recording carries no checksums
  }

  // Null lists decode as empty.
  auto s = f.cargo->FetchPackage(ctx, "sentry");
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  EXPECT_TRUE(s->Keywords.empty());
  EXPECT_EQ(s->Licenses, "");
  // The version list is empty in this recording, which gives an empty result and not an error.
  EXPECT_TRUE(f.cargo->FetchVersions(ctx, "sentry")->empty());
}

// A version's dependencies document as the registry writes it.
constexpr char kSerdeDeps[] = R"json({"dependencies": [
  {"id": 11, "version_id": 2, "crate_id": "serde_derive", "req": "=1.0.1", "optional": true,
   "default_features": true, "features": [], "target": null, "kind": "normal", "downloads": 9},
  {"id": 12, "version_id": 2, "crate_id": "serde_json", "req": "^1.0", "optional": false,
   "default_features": true, "features": ["std"], "target": null, "kind": "dev", "downloads": 1},
  {"id": 13, "version_id": 2, "crate_id": "cc", "req": "^1", "optional": false,
   "default_features": false, "features": [], "target": "cfg(unix)", "kind": "build",
   "downloads": 0},
  {"id": 14, "version_id": 2, "crate_id": "libc", "req": "*", "optional": false,
   "default_features": true, "features": [], "target": null, "kind": null, "downloads": 0}
]})json";

TEST(CargoDependencies, FromTheVersionsDependenciesDocument) {
  // The kinds are translated: "normal" and a null kind become "runtime", "dev" becomes
  // "development", and "build" stays. The dependency limited to cfg(unix) is listed like the
  // others, without its condition.
  const std::vector<Dependency> expected = {
      {"serde_derive", "=1.0.1", "runtime", true},
      {"serde_json", "^1.0", "development", false},
      {"cc", "^1", "build", false},
      {"libc", "*", "runtime", false},
  };
  struct Case {
    std::string version;
    // The exact URLs in order, so an extra request fails the test as surely as a missing one.
    std::vector<std::string> requests;
  };
  const std::string crate = std::string(kBase) + "/api/v1/crates/serde";
  const std::vector<Case> cases = {
      // No version: the first version the crate document lists, as FetchPackage takes it.
      {"", {crate, crate + "/1.0.1/dependencies"}},
      {"1.0.1", {crate + "/1.0.1/dependencies"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // A new fixture for each case, since the transport keeps its list of requests and the first
    // case would otherwise show up in the second.
    Fixture f;
    f.fake->AddJSON(crate, kSerde);
    f.fake->AddJSON(crate + "/1.0.1/dependencies", kSerdeDeps);
    auto deps = f.cargo->FetchDependencies(Context::Background(), "serde", c.version);
    ASSERT_TRUE(deps.has_value()) << deps.error().Message();
    EXPECT_EQ(*deps, expected);
    // An empty version costs two requests, one to learn that 1.0.1 is listed first and one for its
    // dependencies. It is taken although it is yanked. A given version goes straight to the second
    // request.
    EXPECT_EQ(f.fake->RequestedURLs(), c.requests);
  }
}

TEST(CargoDependencies, Errors) {
  Fixture f;
  const std::string crate = std::string(kBase) + "/api/v1/crates/";
  f.fake->Add(crate + "serde/9.9.9/dependencies", FakeResponse::Status(404, "{}"));
  f.fake->Add(crate + "serde/1.0.0/dependencies", FakeResponse::Status(503, "busy"));
  // "optional" is a string where a boolean belongs, which must give a decode error and not a
  // default value.
  f.fake->AddJSON(crate + "serde/2.0.0/dependencies", R"({"dependencies": [{"optional": "no"}]})");
  f.fake->AddJSON(crate + "empty", R"({"crate": {"id": "empty"}, "versions": []})");
  Context ctx;

  auto missing = f.cargo->FetchDependencies(ctx, "serde", "9.9.9");
  EXPECT_THAT(missing, IsNotFound());
  // When a version was asked for, the message names it too, so the reader can tell a missing
  // version from a missing crate.
  EXPECT_EQ(missing.error().Message(), "cargo: package serde version 9.9.9 not found");
  // No response is registered for this crate, so the fake's answer to an unknown URL has to count
  // as not found. With no version given, it is the lookup of the crate document that fails.
  EXPECT_THAT(f.cargo->FetchDependencies(ctx, "nosuch", ""), IsNotFound());
  EXPECT_THAT(f.cargo->FetchDependencies(ctx, "serde", "1.0.0"), IsHTTPError(503));
  auto bad = f.cargo->FetchDependencies(ctx, "serde", "2.0.0");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().As<DecodeError>(), nullptr) << bad.error().Message();
  // A crate without versions depends on nothing.
  auto empty = f.cargo->FetchDependencies(ctx, "empty", "");
  ASSERT_TRUE(empty.has_value()) << empty.error().Message();
  // The crate document lists no versions, so there is no dependencies address to ask for and the
  // result is an empty list.
  EXPECT_TRUE(empty->empty());

  // A version that would change what is requested is refused before any request.
  const auto before = f.fake->Requests().size();
  // The version is a path segment just like the name, so it goes through the same check and is
  // refused with the same message.
  for (std::string_view version : {"1.0?x", "#", "..", "%2e"}) {
    auto r = f.cargo->FetchDependencies(ctx, "serde", version);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "invalid package name: " + std::string(version));
  }
  EXPECT_EQ(f.fake->Requests().size(), before);
}

TEST(CargoMaintainers, FromTheOwnersDocument) {
  Fixture f;
  const std::string owners = std::string(kBase) + "/api/v1/crates/serde/owners";
  // One user and one team. The team has a null name, and its login contains colons that must be
  // kept.
  f.fake->AddJSON(owners, R"({"users": [
    {"id": 3618, "login": "dtolnay", "kind": "user", "url": "https://github.com/dtolnay",
     "name": "David Tolnay", "avatar": "https://avatars.example/3618"},
    {"id": 7, "login": "github:serde-rs:publish", "kind": "team",
     "url": "https://github.com/serde-rs", "name": null, "avatar": null}
  ]})");
  f.fake->Add(std::string(kBase) + "/api/v1/crates/gone/owners", FakeResponse::Status(404));
  f.fake->AddJSON(std::string(kBase) + "/api/v1/crates/lonely/owners", R"({"users": []})");
  Context ctx;

  // The numeric id is turned into text, a null name becomes an empty string, and the kind is
  // passed on as the role, so users and teams can be told apart.
  auto m = f.cargo->FetchMaintainers(ctx, "serde");
  ASSERT_TRUE(m.has_value()) << m.error().Message();
  // One request is enough: the crate document is not fetched first to see whether the crate
  // exists.
  EXPECT_EQ(f.fake->RequestedURLs(), std::vector<std::string>{owners});
  // No email: the registry publishes none, and none is made up.
  EXPECT_EQ(*m,
            (std::vector<Maintainer>{
                {"3618", "dtolnay", "David Tolnay", "", "https://github.com/dtolnay", "user"},
                {"7", "github:serde-rs:publish", "", "", "https://github.com/serde-rs", "team"}}));
  auto gone = f.cargo->FetchMaintainers(ctx, "gone");
  // A 404 on the owners address is reported as the package not being found, with the same wording
  // as the other Fetch methods.
  EXPECT_THAT(gone, IsNotFound());
  EXPECT_EQ(gone.error().Message(), "cargo: package gone not found");
  auto lonely = f.cargo->FetchMaintainers(ctx, "lonely");
  ASSERT_TRUE(lonely.has_value());
  // A crate without owners is a success with an empty list, unlike the missing crate above.
  EXPECT_TRUE(lonely->empty());
}

TEST(Cargo, DocumentationOnTheDocsHost) {
  Fixture f("https://mirror.test");
  // Documentation lives on docs.rs whatever the base URL is, so a mirror does not change it.
  // Without a version the address ends at the crate name.
  EXPECT_EQ(f.cargo->URLs().Documentation("serde", ""), "https://docs.rs/serde");
  EXPECT_EQ(f.cargo->URLs().Documentation("serde", "1.0.1"), "https://docs.rs/serde/1.0.1");
}

}  // namespace
}  // namespace tessary
