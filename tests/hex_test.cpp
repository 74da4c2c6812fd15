/*
 * Checks how the Hex client builds packages, versions, dependencies and maintainers from two kinds
 * of JSON document, one per package and one per release. FetchVersions reads the package document
 * and then asks for the listed releases one after another; FetchDependencies reads a single
 * release, after the package document if no version was given. Most tests register answers by URL
 * on a fake transport, where an unregistered URL answers 404, and compare both the values and the
 * order of requests. A missing or malformed release document leaves the listed entry in place,
 * whereas a failure such as cancellation fails the whole fetch, so that a partial list does not
 * pass for a complete one. The last two tests run the curl transport against a local server.
 */
#include "hex/hex.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/cancelling_transport.hpp"
#include "support/fake_transport.hpp"
#include "support/fixtures.hpp"
#include "support/matchers.hpp"
#include "support/test_server.hpp"
#include "support/version_answers.hpp"
#include "tessary/tessary.hpp"

namespace tessary::hex {
namespace {

using testing::CancellingTransport;
using ::testing::ElementsAre;
using testing::FakeClient;
using testing::FakeResponse;
using testing::FakeTransport;
using testing::IsHTTPError;
using testing::IsNotFound;
using Links = std::map<std::string, std::string>;
using Retirement = std::map<std::string, JsonValue>;

// Written without a trailing slash, because the paths passed to At begin with one. The host only
// has to match between the client and the registered answers.
constexpr char kBase[] = "http://hex.test";

std::string At(const std::string& path) { return std::string(kBase) + path; }

// Looks up one metadata entry and reports a missing key and a wrong type as separate failures.
// ASSERT macros need a function returning void, so it records a non-fatal failure and returns a
// reference to a static empty value, which lets the test run on. An expected 0 or empty map cannot
// hide a missing key, since the failure is already recorded. On success the reference points into
// `metadata`, which must outlive it.
template <class T>
const T& Meta(const Metadata& metadata, const std::string& key) {
  static const T kEmpty{};
  auto it = metadata.find(key);
  if (it == metadata.end()) {
    ADD_FAILURE() << "metadata key " << key << " missing";
    return kEmpty;
  }
  const T* value = std::get_if<T>(&it->second);
  if (value == nullptr) {
    ADD_FAILURE() << "metadata key " << key << " has another kind";
    return kEmpty;
  }
  return *value;
}

// Drops everything but the numbers and keeps the order, so one ElementsAre can check the count,
// order and spelling of a fetched list.
std::vector<std::string> Numbers(const std::vector<Version>& versions) {
  std::vector<std::string> out;
  for (const Version& v : versions) out.push_back(v.Number);
  return out;
}

// Shares the fake transport with the client, so answers can be registered after construction and
// the requests read back. The member type is written tessary::Registry because plain Registry
// means the Hex class in this namespace.
struct Fixture {
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  std::unique_ptr<tessary::Registry> hex;
  explicit Fixture(std::string base = kBase) {
    hex = std::move(*New("hex", base, FakeClient(fake)));
  }
};

// The package document most tests start from. Its five "inserted_at" values are, in order, UTC
// with microseconds, a time with an offset, text that is no date, an empty string and no key at
// all. It names no latest version, so FetchDependencies has to fall back to the first release,
// 1.2.0.
constexpr char kPlug[] = R"({
  "name": "Plug",
  "meta": {"description": "Composable web modules", "licenses": ["Apache-2.0", "MIT"],
           "links": {"GitHub": "https://github.com/elixir-plug/plug",
                     "Docs": "https://hexdocs.pm/plug"},
           "maintainers": []},
  "downloads": {"all": 1234, "recent": 5},
  "owners": [{"username": "josevalim", "email": null, "url": "https://hex.pm/api/users/josevalim"}],
  "releases": [
    {"version": "1.2.0", "inserted_at": "2014-04-23T18:58:54.000000Z", "has_docs": true},
    {"version": "1.1.0", "inserted_at": "2014-04-01T10:00:00+02:00"},
    {"version": "1.0.0", "inserted_at": "April 2014"},
    {"version": "0.9.0", "inserted_at": ""},
    {"version": "0.8.0"}
  ]
})";

TEST(HexFetchPackage, MapsThePackageDocument) {
  Fixture f;
  f.fake->AddJSON(At("/api/packages/plug"), kPlug);
  auto pkg = f.hex->FetchPackage(Context::Background(), "plug");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "Plug");  // the document's name
  EXPECT_EQ(pkg->Description, "Composable web modules");
  EXPECT_EQ(pkg->Repository, "https://github.com/elixir-plug/plug");
  EXPECT_EQ(pkg->Homepage, "https://hexdocs.pm/plug");
  // Several licenses are joined with a comma and no space.
  EXPECT_EQ(pkg->Licenses, "Apache-2.0,MIT");
  EXPECT_TRUE(pkg->Keywords.empty());
  EXPECT_EQ(pkg->Namespace, "");
  ASSERT_EQ(pkg->Metadata.size(), 2u);
  // The count is the "all" figure of the document's "downloads"; the "recent" 5 is not used.
  EXPECT_EQ(Meta<std::int64_t>(pkg->Metadata, "downloads"), 1234);
  // The links as the document writes them, in their own letter case.
  EXPECT_EQ(Meta<Links>(pkg->Metadata, "links"),
            (Links{{"GitHub", "https://github.com/elixir-plug/plug"},
                   {"Docs", "https://hexdocs.pm/plug"}}));
  // A Package needs the package document alone, so none of the five listed releases is asked for.
  EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(At("/api/packages/plug")));
}

TEST(HexFetchPackage, RepositoryAndHomepageFromLinks) {
  struct Case {
    std::string meta, repository, homepage;
  };
  // The github key is matched in any letter case and gives the Repository. The Homepage is taken
  // from the other links, so "github" alone leaves it empty, and an empty Changelog is passed over
  // in favour of Site.
  const std::vector<Case> cases = {
      {R"("links": {"github": "g"})", "g", ""},
      {R"("links": {"GITHUB": "g", "Website": "w"})", "g", "w"},
      {R"("links": {"github": "", "Site": "w"})", "", "w"},     // an empty github link is kept
      {R"("links": {"github": "", "Site": ""})", "", ""},       // never taken as homepage
      {R"("links": {"Changelog": "", "Site": "w"})", "", "w"},  // the first non-empty value
      {R"("links": {})", "", ""},
      {R"("links": null)", "", ""},
      {R"("description": "no links")", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.meta);
    Fixture f;
    f.fake->AddJSON(At("/api/packages/p"), R"({"name": "p", "meta": {)" + c.meta + "}}");
    auto pkg = f.hex->FetchPackage(Context::Background(), "p");
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    EXPECT_EQ(pkg->Repository, c.repository);
    EXPECT_EQ(pkg->Homepage, c.homepage);
    EXPECT_EQ(pkg->Licenses, "");
    // Both metadata keys must be there even when the document has neither downloads nor links, so
    // a caller can read them without testing for presence.
    EXPECT_EQ(Meta<std::int64_t>(pkg->Metadata, "downloads"), 0);
    EXPECT_TRUE(pkg->Metadata.contains("links"));
  }
}

TEST(HexFetchVersions, OneReleaseDocumentPerRelease) {
  Fixture f;
  f.fake->AddJSON(At("/api/packages/plug"), kPlug);
  const std::string rel = "/api/packages/plug/releases/";
  // The five answers each test a different merge with the list entry: a full document, one whose
  // own version text differs, a 404, one without a version, and one with a checksum of the wrong
  // type.
  f.fake->AddJSON(At(rel + "1.2.0"), R"({"version": "1.2.0", "checksum": "ABCDEF01",
      "downloads": 42, "retirement": null,
      "requirements": {"mime": {"requirement": "~> 1.0", "optional": false, "app": "mime"}}})");
  f.fake->AddJSON(At(rel + "1.1.0"), R"({"version": "1.1.0-dev", "checksum": "",
      "downloads": [[1, 10], [2, 20]], "retirement": {}})");
  f.fake->Add(At(rel + "1.0.0"), FakeResponse::Status(404, R"({"status":404})"));
  f.fake->AddJSON(At(rel + "0.9.0"), R"({"checksum": "99", "downloads": [],
      "retirement": {"reason": "security", "message": "CVE"}})");
  f.fake->AddJSON(At(rel + "0.8.0"), R"({"version": "0.8.0", "checksum": 5})");

  auto versions = f.hex->FetchVersions(Context::Background(), "plug");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  // A release document that can be read supplies the number, even an empty one: 1.1.0 is reported
  // as 1.1.0-dev, and 0.9.0 as "". Where the document is missing or unreadable, as for 1.0.0 and
  // 0.8.0, the number from the list stays.
  EXPECT_THAT(Numbers(*versions), ElementsAre("1.2.0", "1.1.0-dev", "1.0.0", "", "0.8.0"));
  const auto& v = *versions;

  EXPECT_EQ(v[0].PublishedAt, Timestamp::FromUnix(1398279534));  // microseconds parse
  // The digest is the checksum behind the prefix "sha256-", with its letter case untouched. An
  // empty checksum gives an empty Integrity, not a bare prefix, as the second release shows.
  EXPECT_EQ(v[0].Integrity, "sha256-ABCDEF01");
  EXPECT_EQ(v[0].Status, VersionStatus::kNone);
  EXPECT_EQ(v[0].Licenses, "");
  EXPECT_EQ(v[0].Metadata.size(), 2u);
  EXPECT_EQ(Meta<std::int64_t>(v[0].Metadata, "downloads"), 42);
  EXPECT_TRUE(Meta<Retirement>(v[0].Metadata, "retirement").empty());

  // A list of daily counts still yields the digest and the status; its count is 0.
  EXPECT_EQ(v[1].PublishedAt.UnixSeconds(), 1396339200);  // the list entry's time
  // 10:00 at +02:00 is 08:00 UTC, which is the number of seconds checked above, and the offset of
  // two hours is kept as 7200 seconds.
  EXPECT_EQ(v[1].PublishedAt.OffsetSeconds(), 7200);
  EXPECT_EQ(v[1].Integrity, "");
  EXPECT_EQ(v[1].Status, VersionStatus::kRetracted);  // {} counts as retired
  EXPECT_EQ(Meta<std::int64_t>(v[1].Metadata, "downloads"), 0);
  EXPECT_TRUE(Meta<Retirement>(v[1].Metadata, "retirement").empty());

  // A release the service answers 404 for keeps the list entry's number and time.
  EXPECT_FALSE(v[2].PublishedAt.IsSet());  // "April 2014" does not parse
  EXPECT_EQ(v[2].Integrity, "");
  EXPECT_EQ(v[2].Status, VersionStatus::kNone);
  // Empty, not filled with defaults: without a release document there are no "downloads" or
  // "retirement" keys, so Meta must not be used on such a version.
  EXPECT_TRUE(v[2].Metadata.empty());

  EXPECT_FALSE(v[3].PublishedAt.IsSet());
  EXPECT_EQ(v[3].Integrity, "sha256-99");
  EXPECT_EQ(v[3].Status, VersionStatus::kRetracted);
  EXPECT_EQ(Meta<Retirement>(v[3].Metadata, "retirement"),
            (Retirement{{"reason", JsonValue("security")}, {"message", JsonValue("CVE")}}));

  // A release document of the wrong shape is not read.
  EXPECT_EQ(v[4].Integrity, "");
  // The number 5 as a checksum spoils the whole document, so nothing of it is used, yet the fetch
  // succeeds and the release keeps its place in the list.
  EXPECT_TRUE(v[4].Metadata.empty());

  // One request per release, in the order of the list, with no retry for the 404 and none for the
  // document of the wrong shape.
  EXPECT_THAT(f.fake->RequestedURLs(),
              ElementsAre(At("/api/packages/plug"), At(rel + "1.2.0"), At(rel + "1.1.0"),
                          At(rel + "1.0.0"), At(rel + "0.9.0"), At(rel + "0.8.0")));
}

TEST(HexReleaseDownloads, OnlyAnIntegerIsACount) {
  struct Case {
    JsonValue value;
    std::int64_t count;
  };
  // Anything but an integer counts as 0 and is not an error, so odd download data does not cost a
  // release its digest. 1.5 is not rounded, 1e300 is far beyond 64 bits, the text "17" is not
  // converted, and a list of daily counts is not summed.
  const std::vector<Case> cases = {
      {JsonValue(17), 17},
      {JsonValue(0), 0},
      {JsonValue(1.5), 0},
      {JsonValue(1e300), 0},
      {JsonValue(JsonValue::Array{JsonValue(JsonValue::Array{JsonValue(1), JsonValue(9)})}), 0},
      {JsonValue(JsonValue::Array{}), 0},
      {JsonValue("17"), 0},
      {JsonValue(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ReleaseDownloads(c.value), c.count);
}

TEST(HexFetch, PackageDocumentErrors) {
  // The base has a trailing slash here while At has none; the registered answers are found only if
  // the client drops it.
  Fixture f("http://hex.test/");
  f.fake->Add(At("/api/packages/missing"),
              FakeResponse::Status(404, R"({"message":"Page not found","status":404})"));
  f.fake->Add(At("/api/packages/broken"), FakeResponse::Status(503));
  // Every declared field is type-checked, used or not.
  f.fake->AddJSON(At("/api/packages/badowner"), R"({"name": "x", "owners": [{"email": 1}]})");
  f.fake->AddJSON(At("/api/packages/empty"), R"({"name": "empty", "releases": []})");
  Context ctx;

  auto missing = f.hex->FetchVersions(ctx, "missing");
  EXPECT_THAT(missing, IsNotFound());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), "hex: package missing not found");
  EXPECT_THAT(f.hex->FetchPackage(ctx, "missing"), IsNotFound());
  EXPECT_THAT(f.hex->FetchPackage(ctx, "broken"), IsHTTPError(503));
  EXPECT_THAT(f.hex->FetchVersions(ctx, "broken"), IsHTTPError(503));
  auto bad = f.hex->FetchPackage(ctx, "badowner");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().As<DecodeError>(), nullptr) << bad.error().Message();
  EXPECT_FALSE(f.hex->FetchVersions(ctx, "badowner").has_value());

  // Requests are counted from here, since the fake still holds those of the lookups above. An
  // empty release list must cost exactly one more, the package document.
  const std::size_t before = f.fake->Requests().size();
  auto empty = f.hex->FetchVersions(ctx, "empty");
  ASSERT_TRUE(empty.has_value()) << empty.error().Message();
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(f.fake->Requests().size(), before + 1);

  // A "?" would start a query and so change which address is asked. The name is refused before
  // anything is sent, hence the unchanged count.
  auto refused = f.hex->FetchPackage(ctx, "a?b");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), "invalid package name: a?b");
  EXPECT_EQ(f.fake->Requests().size(), before + 1);
}

TEST(HexFetchVersions, ReleaseVersionThatWouldChangeTheRequestIsNotRequested) {
  Fixture f;
  // As part of an address, "../" would climb out of the releases path and "#" would cut the rest
  // off as a fragment. Such releases are treated like ones without a document: they stay in the
  // list under their own numbers, and the fetch goes on without requesting them.
  f.fake->AddJSON(At("/api/packages/p"),
                  R"({"name": "p", "releases": [{"version": "../1.0"}, {"version": "1.0#x"}]})");
  auto versions = f.hex->FetchVersions(Context::Background(), "p");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  EXPECT_THAT(Numbers(*versions), ElementsAre("../1.0", "1.0#x"));
  EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(At("/api/packages/p")));
}

TEST(HexFetchVersions, EachReleaseAnswerKeepsTheListedReleaseOrFailsTheFetch) {
  // Adds two Hex cases to the shared ones: a body cut off in the middle and a field of the wrong
  // type. Both arrive with a success status, so only decoding can notice them, and both must leave
  // the listed release in place.
  std::vector<testing::VersionAnswerCase> cases = testing::VersionAnswerCases();
  cases.push_back(
      testing::VersionAnswerCase::Kept("not JSON", FakeResponse::Ok(R"({"version": "1.1.0",)")));
  cases.push_back(testing::VersionAnswerCase::Kept(
      "a wrong type", FakeResponse::Ok(R"({"version": "1.1.0", "checksum": 5})")));
  const std::string rel = "/api/packages/p/releases/";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = std::make_shared<FakeTransport>();
    fake->AddJSON(At("/api/packages/p"), R"({"name": "p", "releases": [
        {"version": "1.0.0", "inserted_at": "2020-01-01T00:00:00Z"},
        {"version": "1.1.0", "inserted_at": "2021-01-01T00:00:00Z"},
        {"version": "1.2.0", "inserted_at": "2022-01-01T00:00:00Z"}]})");
    // Only the middle release gets the answer under test. Its good neighbours show on one side
    // that earlier results survive, and on the other whether the fetch went on or stopped.
    for (const char* v : {"1.0.0", "1.2.0"}) {
      fake->AddJSON(At(rel + v), std::string(R"({"version": ")") + v + R"(", "checksum": "ab"})");
    }
    fake->Add(At(rel + "1.1.0"), c.answer);
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    Registry hex(kBase, testing::VersionAnswerClient(fake, c, cancel, 2));

    auto versions = hex.FetchVersions(ctx, "p");
    // A failure that is not the release's own must end the fetch with an error. 1.2.0 comes after
    // the failing release, so a count of zero for it proves that the loop stopped there.
    if (!c.kept) {
      ASSERT_FALSE(versions.has_value()) << "a partial list passed for a complete one";
      EXPECT_TRUE(c.failed_with(versions.error())) << versions.error().Message();
      EXPECT_EQ(fake->Count(At(rel + "1.2.0")), 0u) << "the fetch went on after failing";
      continue;
    }
    ASSERT_TRUE(versions.has_value()) << versions.error().Message();
    EXPECT_THAT(Numbers(*versions), ElementsAre("1.0.0", "1.1.0", "1.2.0"));
    // The package document's number and time, and nothing of the release document.
    const Version& kept = (*versions)[1];
    // 1609459200 is 2021-01-01T00:00:00Z, the time in the list entry for 1.1.0.
    EXPECT_EQ(kept.PublishedAt, Timestamp::FromUnix(1609459200));
    EXPECT_EQ(kept.Integrity, "");
    EXPECT_TRUE(kept.Metadata.empty());
    EXPECT_EQ((*versions)[0].Integrity, "sha256-ab");
    EXPECT_EQ((*versions)[2].Integrity, "sha256-ab");
  }
}

TEST(HexFetchVersions, CancelledAfterThePackageDocumentFailsAtOnce) {
  auto fake = std::make_shared<FakeTransport>();
  fake->AddJSON(At("/api/packages/plug"), kPlug);
  // All five releases would be answered well, so the fetch can fail only because of the
  // cancellation.
  for (const char* v : {"1.2.0", "1.1.0", "1.0.0", "0.9.0", "0.8.0"}) {
    fake->AddJSON(At("/api/packages/plug/releases/") + v,
                  std::string(R"({"version": ")") + v + R"(", "checksum": "ab"})");
  }
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  Client client = FakeClient(fake);
  // Wraps the fake so that the Context is cancelled after one request, which is the package
  // document.
  client.HTTPClient = std::make_shared<CancellingTransport>(fake, cancel, 1);
  // Retries are allowed and the wait between them is an hour, so a client that treated
  // cancellation as a passing fault would hang here instead of failing quietly.
  client.MaxRetries = 5;
  client.BaseDelay = std::chrono::hours(1);  // a back-off wait would never end
  Registry hex(kBase, client);

  auto versions = hex.FetchVersions(ctx, "plug");
  ASSERT_FALSE(versions.has_value());
  EXPECT_TRUE(versions.error().Is(ErrCanceled)) << versions.error().Message();
  // The first release request met the cancelled Context; nothing was asked after it.
  EXPECT_THAT(fake->RequestedURLs(),
              ElementsAre(At("/api/packages/plug"), At("/api/packages/plug/releases/1.2.0")));
}

TEST(HexURLs, Builders) {
  // The base is a mirror, and only the registry pages follow it: the tarball address below stays
  // on its own host. The trailing slash is dropped before paths are added.
  Fixture f("https://mirror.test/");
  const URLBuilder& urls = f.hex->URLs();
  struct Case {
    std::string version, registry, download, purl;
  };
  // Hex names are lower case only, and the purl writes them so.
  const std::vector<Case> cases = {
      {"", "https://mirror.test/packages/Plug_X", "", "pkg:hex/plug_x"},
      {"1.0.0-RC.1", "https://mirror.test/packages/Plug_X/1.0.0-RC.1",
       "https://repo.hex.pm/tarballs/Plug_X-1.0.0-RC.1.tar", "pkg:hex/plug_x@1.0.0-RC.1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(urls.Registry("Plug_X", c.version), c.registry);
    EXPECT_EQ(urls.Download("Plug_X", c.version), c.download);
    EXPECT_EQ(urls.PURL("Plug_X", c.version), c.purl);
  }
  // Documentation is on the docs host whatever the base URL.
  EXPECT_EQ(urls.Documentation("plug", ""), "https://hexdocs.pm/plug");
  EXPECT_EQ(urls.Documentation("plug", "1.14.0"), "https://hexdocs.pm/plug/1.14.0");
  EXPECT_EQ(f.hex->Ecosystem(), "hex");
  EXPECT_EQ(DefaultURL("hex"), "https://hex.pm");
}

TEST(HexFetch, RealPackageDocuments) {
  TESSARY_FIXTURE_OR_SKIP(certifi, "hex/packages_certifi.json");
  TESSARY_FIXTURE_OR_SKIP(phoenix, "hex/packages_phoenix_2025.json");
  TESSARY_FIXTURE_OR_SKIP(verk_web, "hex/packages_verk_web.json");
  TESSARY_FIXTURE_OR_SKIP(not_found, "hex/not_found.json");
  Fixture f;
  f.fake->AddJSON(At("/api/packages/certifi"), certifi);
  f.fake->AddJSON(At("/api/packages/phoenix"), phoenix);
  f.fake->AddJSON(At("/api/packages/verk_web"), verk_web);
  f.fake->Add(At("/api/packages/nope"), FakeResponse::Status(404, not_found));
  // The release documents are not recorded: their requests answer 404.
  Context ctx;

  struct Case {
    std::string name, repository, licenses;
    bool times;
  };
  // `times` says whether the recorded releases carry "inserted_at". Where they do not, as for
  // verk_web, each version must have no time at all.
  const std::vector<Case> cases = {
      {"certifi", "https://github.com/certifi/erlang-certifi", "BSD", true},
      {"phoenix", "https://github.com/phoenixframework/phoenix", "MIT", true},
      {"verk_web", "https://github.com/edgurgel/verk_web", "MIT", false},  // no "inserted_at"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pkg = f.hex->FetchPackage(ctx, c.name);
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    EXPECT_EQ(pkg->Name, c.name);
    EXPECT_EQ(pkg->Repository, c.repository);
    EXPECT_EQ(pkg->Homepage, "");  // a github link only
    EXPECT_EQ(pkg->Licenses, c.licenses);
    EXPECT_GT(Meta<std::int64_t>(pkg->Metadata, "downloads"), 0);
    EXPECT_EQ(Meta<Links>(pkg->Metadata, "links").size(), 1u);

    auto versions = f.hex->FetchVersions(ctx, c.name);
    ASSERT_TRUE(versions.has_value()) << versions.error().Message();
    ASSERT_FALSE(versions->empty());
    // Each release request gets a 404, so what is left is the number and the time from the package
    // document, with no digest.
    for (const Version& v : *versions) {
      EXPECT_FALSE(v.Number.empty());
      EXPECT_EQ(v.PublishedAt.IsSet(), c.times) << v.Number;
      EXPECT_EQ(v.Integrity, "") << v.Number;
    }
  }
  EXPECT_EQ(f.hex->FetchPackage(ctx, "certifi")->Description,
            "CA bundle adapted from Mozilla by https://certifi.io");
  auto phoenix_versions = f.hex->FetchVersions(ctx, "phoenix");
  ASSERT_TRUE(phoenix_versions.has_value());
  // The list keeps the document's order, so a release candidate can stand first. Its time keeps
  // all six digits of the fraction.
  EXPECT_EQ(phoenix_versions->front().Number, "1.8.0-rc.3");
  EXPECT_EQ(phoenix_versions->front().PublishedAt.FormatRFC3339(), "2025-05-07T04:40:42.585211Z");
  EXPECT_THAT(f.hex->FetchPackage(ctx, "nope"), IsNotFound());
}

// A release document's requirements, keyed by package name; they come in the document's order.
constexpr char kPlugRelease[] = R"({
  "version": "1.2.0", "checksum": "abc", "downloads": 5, "retirement": null,
  "requirements": {
    "telemetry": {"app": "telemetry", "optional": false, "requirement": "~> 0.4 or ~> 1.0"},
    "mime": {"app": "mime", "optional": false, "requirement": "~> 1.0 or ~> 2.0"},
    "plug_crypto": {"app": "plug_crypto", "optional": true, "requirement": ">= 1.1.1"}
  }
})";

TEST(HexFetchDependencies, FromTheReleaseDocument) {
  // Neither the names nor the requirements are in alphabetical order, so a client that sorted them
  // or kept them in a sorted map would fail. "optional" is carried over as the last field, and the
  // scope is "runtime" for optional ones too.
  const std::vector<Dependency> expected = {
      {"telemetry", "~> 0.4 or ~> 1.0", "runtime", false},
      {"mime", "~> 1.0 or ~> 2.0", "runtime", false},
      {"plug_crypto", ">= 1.1.1", "runtime", true},
  };
  struct Case {
    std::string label, package_document, version;
    std::vector<std::string> requests;
  };
  const std::string release = At("/api/packages/plug/releases/1.2.0");
  // Each document offers a tempting wrong choice. In "stable" both the latest version and the
  // first release are a release candidate, and in "latest" the first release is 1.1.0. Only 1.2.0
  // has a release document, so another choice would end in a 404. In "given" the package document
  // is not requested at all.
  const std::vector<Case> cases = {
      {"given", "{}", "1.2.0", {release}},
      // No version: the latest stable one, else the latest, else the first release.
      {"stable",
       R"({"latest_version": "2.0.0-rc.1", "latest_stable_version": "1.2.0",
           "releases": [{"version": "2.0.0-rc.1"}]})",
       "",
       {At("/api/packages/plug"), release}},
      {"latest",
       R"({"latest_version": "1.2.0", "latest_stable_version": null,
           "releases": [{"version": "1.1.0"}]})",
       "",
       {At("/api/packages/plug"), release}},
      {"first release", kPlug, "", {At("/api/packages/plug"), release}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    f.fake->AddJSON(At("/api/packages/plug"), c.package_document);
    f.fake->AddJSON(release, kPlugRelease);
    auto deps = f.hex->FetchDependencies(Context::Background(), "plug", c.version);
    ASSERT_TRUE(deps.has_value()) << deps.error().Message();
    EXPECT_EQ(*deps, expected);
    EXPECT_EQ(f.fake->RequestedURLs(), c.requests);
  }
}

TEST(HexFetchDependencies, Errors) {
  Fixture f;
  // This release has no "requirements" key, and the package "new" further down has no releases;
  // both are checked as successes with an empty list.
  f.fake->AddJSON(At("/api/packages/plug/releases/1.0.0"), R"({"version": "1.0.0"})");
  f.fake->Add(At("/api/packages/plug/releases/1.1.0"), FakeResponse::Status(500));
  f.fake->AddJSON(At("/api/packages/plug/releases/1.3.0"),
                  R"({"requirements": {"mime": {"optional": "maybe"}}})");
  f.fake->AddJSON(At("/api/packages/new"), R"({"name": "new", "releases": []})");
  Context ctx;

  // No answer is registered for 9.9.9, and the fake's 404 becomes an error naming package and
  // version. FetchVersions treats the same 404 mildly because it has a list entry to keep; here
  // there is nothing to fall back on.
  auto missing = f.hex->FetchDependencies(ctx, "plug", "9.9.9");
  EXPECT_THAT(missing, IsNotFound());
  EXPECT_EQ(missing.error().Message(), "hex: package plug version 9.9.9 not found");
  EXPECT_THAT(f.hex->FetchDependencies(ctx, "nosuch", ""), IsNotFound());
  EXPECT_THAT(f.hex->FetchDependencies(ctx, "plug", "1.1.0"), IsHTTPError(500));
  // "maybe" is not a boolean, so the release document fails to decode. This is an error here,
  // whereas FetchVersions would keep the listed release.
  auto bad = f.hex->FetchDependencies(ctx, "plug", "1.3.0");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().As<DecodeError>(), nullptr) << bad.error().Message();
  // std::pair deduces const char* for both members whatever the length of the literals, so the two
  // pairs have one type and can share the braced list.
  for (auto [name, version] : {std::pair{"plug", "1.0.0"}, std::pair{"new", ""}}) {
    auto none = f.hex->FetchDependencies(ctx, name, version);
    ASSERT_TRUE(none.has_value()) << none.error().Message();
    EXPECT_TRUE(none->empty());
  }
  const auto before = f.fake->Requests().size();
  // These versions would alter the address: "?" starts a query, ".." climbs a level and "#" starts
  // a fragment. They are refused before a request is made, with the same wording as for a bad
  // package name but the version as its value. FetchVersions does not fail on such versions; it
  // lists them unasked.
  for (std::string_view version : {"1?x", "..", "1#a"}) {
    auto r = f.hex->FetchDependencies(ctx, "plug", version);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "invalid package name: " + std::string(version));
  }
  EXPECT_EQ(f.fake->Requests().size(), before);
}

TEST(HexFetchMaintainers, OwnersOfThePackageDocument) {
  Fixture f;
  f.fake->AddJSON(At("/api/packages/plug"), kPlug);
  f.fake->AddJSON(At("/api/packages/lonely"), R"({"name": "lonely"})");
  Context ctx;
  auto m = f.hex->FetchMaintainers(ctx, "plug");
  ASSERT_TRUE(m.has_value()) << m.error().Message();
  // The login and the address come from the owner entry; a null email becomes an empty string, and
  // no role is given.
  EXPECT_EQ(*m, (std::vector<Maintainer>{
                    {"", "josevalim", "", "", "https://hex.pm/api/users/josevalim", ""}}));
  // A package document without "owners" is a success with nobody listed, unlike the unregistered
  // package below, which is not found.
  auto lonely = f.hex->FetchMaintainers(ctx, "lonely");
  ASSERT_TRUE(lonely.has_value());
  EXPECT_TRUE(lonely->empty());
  EXPECT_THAT(f.hex->FetchMaintainers(ctx, "nosuch"), IsNotFound());
}

TEST(HexFetch, RealPackageDocumentsOwnersAndLatestRelease) {
  struct Case {
    std::string name, file, release;
    std::vector<std::string> logins;
  };
  // `release` is the version that must be chosen when none is asked for. For phoenix it is 1.7.21
  // although the recorded list begins with 1.8.0-rc.3, so a stable release is preferred to a newer
  // candidate.
  const std::vector<Case> cases = {
      {"certifi", "hex/packages_certifi.json", "2.5.2", {"benoitc"}},
      {"phoenix",
       "hex/packages_phoenix_2025.json",
       "1.7.21",
       {"chrismccord", "josevalim", "gazler", "jeregrine"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TESSARY_FIXTURE_OR_SKIP(doc, c.file);
    Fixture f;
    f.fake->AddJSON(At("/api/packages/" + c.name), doc);
    // The made-up release document is registered under the expected version only. Choosing any
    // other version would meet a 404, so the three dependencies counted at the end prove the
    // choice.
    f.fake->AddJSON(At("/api/packages/" + c.name + "/releases/" + c.release), kPlugRelease);
    Context ctx;
    auto m = f.hex->FetchMaintainers(ctx, c.name);
    ASSERT_TRUE(m.has_value()) << m.error().Message();
    std::vector<std::string> logins;
    for (const Maintainer& owner : *m) {
      logins.push_back(owner.Login);
      EXPECT_THAT(owner.Email, ::testing::HasSubstr("@"));
      EXPECT_EQ(owner.URL, "https://hex.pm/api/users/" + owner.Login);
    }
    EXPECT_EQ(logins, c.logins);
    auto deps = f.hex->FetchDependencies(ctx, c.name, "");
    ASSERT_TRUE(deps.has_value()) << deps.error().Message();
    EXPECT_EQ(deps->size(), 3u);
  }
}

// The curl transport against a local server.

constexpr int kManyReleases = 300;

// Builds a package document listing 1.0.0 to 1.0.299. The comma goes before each entry but the
// first, which keeps the JSON valid without a trailing one.
std::string ManyReleasesDocument() {
  std::string doc = R"({"name": "big", "releases": [)";
  for (int i = 0; i < kManyReleases; ++i) {
    if (i > 0) doc += ",";
    doc += R"({"version": "1.0.)" + std::to_string(i) +
           R"(", "inserted_at": "2020-01-01T00:00:00.000000Z"})";
  }
  return doc + "]}";
}

// The list costs one request and each release another, 301 in all. They must share one connection,
// because a client that opened a new one for each release would pay for the set-up 300 times more.
TEST(HexLocalServer, ManyReleasesReuseOneConnection) {
  testing::TestServer server;
  server.Serve("/api/packages/big", 200, ManyReleasesDocument());
  for (int i = 0; i < kManyReleases; ++i) {
    const std::string v = "1.0." + std::to_string(i);
    server.Serve("/api/packages/big/releases/" + v, 200,
                 R"({"version": ")" + v + R"(", "checksum": "ab", "downloads": 1})");
  }
  Registry hex(server.BaseURL(), DefaultClient());

  auto versions = hex.FetchVersions(Context::Background(), "big");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  ASSERT_EQ(versions->size(), static_cast<std::size_t>(kManyReleases));
  for (const Version& v : *versions) EXPECT_EQ(v.Integrity, "sha256-ab") << v.Number;
  EXPECT_EQ(server.RequestCount(), static_cast<std::size_t>(kManyReleases) + 1);
  EXPECT_EQ(server.ConnectionCount(), 1u);
}

// Covers what the fake transport cannot: a cancellation that arrives while a request is already
// waiting for its answer.
TEST(HexLocalServer, CancelDuringAReleaseRequestEndsTheRestAtOnce) {
  testing::TestServer server;
  server.Serve("/api/packages/big", 200, ManyReleasesDocument());
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  // The first release request cancels the operation and never answers.
  server.Handle("/api/packages/big/releases/1.0.0",
                [&server, cancel = cancel](const httplib::Request&, httplib::Response& res) {
                  // The cancellation comes first and the handler then holds the answer back, so
                  // the client cannot finish by receiving a response and has to give up the
                  // request itself. The lambda keeps its own copy of `cancel`, while the server is
                  // held by reference and must outlive the handler.
                  cancel();
                  server.StallUntilStopped();
                  res.status = 500;
                });
  Client client = DefaultClient();
  client.BaseDelay = std::chrono::hours(1);  // a back-off wait would never end
  Registry hex(server.BaseURL(), client);

  auto versions = hex.FetchVersions(ctx, "big");
  // 299 further releases are still listed at this point. The fetch must end with the cancellation
  // error and must not return the releases without their documents, as it would for a 404.
  ASSERT_FALSE(versions.has_value());
  EXPECT_TRUE(versions.error().Is(ErrCanceled)) << versions.error().Message();
  EXPECT_EQ(server.RequestCount(), 2u);  // the package document and the first release only
}

}  // namespace
}  // namespace tessary::hex
