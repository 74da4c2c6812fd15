/*
 * Checks the gem registry client by pairing a Registry with a fake transport, filing canned
 * answers under exact URLs and comparing what comes back. Most tests follow one path: file a JSON
 * body or status, call a fetch method, stop if it failed, then compare the mapped fields and often
 * the list of requested URLs. URL building, repository choice and version numbering are also
 * tested directly. Where cases answer the same URL differently, each builds its own transport, so
 * nothing carries over. The tests on recorded documents need fixture files on disk and skip
 * themselves when one is absent.
 */
#include "rubygems/rubygems.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_transport.hpp"
#include "tessary/tessary.hpp"

namespace tessary::rubygems {
namespace {

using testing::FakeClient;
using testing::FakeResponse;
using testing::FakeTransport;

// The two rails URLs below spell this base out again instead of being built from it, so all three
// must change together or the canned answers no longer match what the registry requests.
constexpr char kBase[] = "http://registry.test";
constexpr char kRailsURL[] = "http://registry.test/api/v1/gems/rails.json";
constexpr char kRailsVersionsURL[] = "http://registry.test/api/v1/versions/rails.json";

// Returns nullopt when the file can't be opened, which callers turn into a skipped test. An
// existing but empty file gives an empty string instead, so it would go on to be parsed. Binary
// mode keeps the recorded bytes as they are on every platform.
std::optional<std::string> ReadFixture(const std::string& relative) {
  std::ifstream in(std::string(TESSARY_FIXTURES_DIR) + "/" + relative, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Gets a metadata value of kind T, recording a test failure when the key is missing or holds
// another kind. Comparing against an empty value through this helper therefore also proves that
// the key is present, which a plain lookup with a default would hide.
template <class T>
const T& Meta(const Metadata& metadata, const std::string& key) {
  // The fallback is static because the function returns a reference, which must stay valid after
  // the return. ADD_FAILURE is used below since the fatal ASSERT macros only work in functions
  // returning void; the test goes on with this empty value.
  static const T kEmpty{};
  auto it = metadata.find(key);
  if (it == metadata.end()) {
    ADD_FAILURE() << "metadata key " << key << " missing";
    return kEmpty;
  }
  // get_if yields null when the variant holds another alternative, so a number stored where text
  // is expected is reported instead of throwing.
  const T* value = std::get_if<T>(&it->second);
  if (value == nullptr) {
    ADD_FAILURE() << "metadata key " << key << " has another kind";
    return kEmpty;
  }
  return *value;
}

// Lists keys in the map's own iteration order. Callers compare the result with lists written in
// alphabetical order, so an extra, missing or reordered key makes them differ.
std::vector<std::string> Keys(const Metadata& metadata) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : metadata) keys.push_back(k);
  return keys;
}

// GoogleTest builds a fresh fixture object for each test, so canned answers and the request log
// start anew every time.
class RubyGemsTest : public ::testing::Test {
 protected:
  // Must stay declared before gems_, whose initializer uses it; members are initialized in
  // declaration order. The shared pointer lets a test add answers and read the request log of the
  // transport that gems_ was built with.
  std::shared_ptr<FakeTransport> fake_ = std::make_shared<FakeTransport>();
  Registry gems_{kBase, FakeClient(fake_)};
  Context ctx_ = Context::Background();
};

TEST_F(RubyGemsTest, URLBuilders) {
  struct Case {
    std::string base, name, version, registry, download, purl, documentation;
  };
  const std::vector<Case> cases = {
      {kBase, "rails", "", "http://registry.test/gems/rails", "", "pkg:gem/rails",
       "https://www.rubydoc.info/gems/rails"},
      {kBase, "rails", "7.1.0", "http://registry.test/gems/rails/versions/7.1.0",
       "http://registry.test/downloads/rails-7.1.0.gem", "pkg:gem/rails@7.1.0",
       "https://www.rubydoc.info/gems/rails/7.1.0"},
      {kBase, "nokogiri", "1.16.0-x86_64-linux",
       "http://registry.test/gems/nokogiri/versions/1.16.0-x86_64-linux",
       "http://registry.test/downloads/nokogiri-1.16.0-x86_64-linux.gem",
       "pkg:gem/nokogiri@1.16.0-x86_64-linux",
       "https://www.rubydoc.info/gems/nokogiri/1.16.0-x86_64-linux"},
      // One trailing "/" of the base URL is dropped, a second one stays; documentation is on its
      // own host whatever the base URL.
      {"http://mirror.test/", "rack", "3.0.0", "http://mirror.test/gems/rack/versions/3.0.0",
       "http://mirror.test/downloads/rack-3.0.0.gem", "pkg:gem/rack@3.0.0",
       "https://www.rubydoc.info/gems/rack/3.0.0"},
      {"http://mirror.test//", "rack", "", "http://mirror.test//gems/rack", "", "pkg:gem/rack",
       "https://www.rubydoc.info/gems/rack"},
      {"", "rails", "", "https://rubygems.org/gems/rails", "", "pkg:gem/rails",
       "https://www.rubydoc.info/gems/rails"},
  };
  for (const auto& c : cases) {
    // Adds the case to any failure message, since all rows share the same four checks.
    SCOPED_TRACE(c.base + " " + c.name + "@" + c.version);
    Registry r(c.base, FakeClient(fake_));
    EXPECT_EQ(r.URLs().Registry(c.name, c.version), c.registry);
    EXPECT_EQ(r.URLs().Download(c.name, c.version), c.download);
    EXPECT_EQ(r.URLs().PURL(c.name, c.version), c.purl);
    EXPECT_EQ(r.URLs().Documentation(c.name, c.version), c.documentation);
  }
}

// Goes through the generic New factory with an empty base URL, which has to resolve to the default
// host. The canned answer is therefore filed under that host and not under kBase.
TEST_F(RubyGemsTest, RegisteredAsGemWithItsDefaultHost) {
  EXPECT_EQ(DefaultURL("gem"), "https://rubygems.org");
  fake_->AddJSON("https://rubygems.org/api/v1/gems/rails.json", R"({"name":"rails"})");
  auto r = New("gem", "", FakeClient(fake_));
  // Must be fatal: the lines below dereference r, which holds nothing if the ecosystem isn't
  // registered.
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)->Ecosystem(), "gem");
  auto pkg = (*r)->FetchPackage(ctx_, "rails");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "rails");
}

// Feeds a full record to show which fields are kept. Licenses are joined with a comma and no
// space, so ["MIT", "Ruby"] becomes "MIT,Ruby". Fields such as sha and mailing_list_uri must not
// turn up in the metadata.
TEST_F(RubyGemsTest, FetchPackageMapsTheGemRecord) {
  fake_->AddJSON(kRailsURL, R"({
    "name": "rails", "info": "Full-stack web framework.", "version": "7.1.0",
    "downloads": 456789, "licenses": ["MIT", "Ruby"], "sha": "abc",
    "homepage_uri": "https://rubyonrails.org", "source_code_uri": "https://github.com/rails/rails",
    "wiki_uri": null, "documentation_uri": "https://api.rubyonrails.org",
    "bug_tracker_uri": "", "changelog_uri": null, "funding_uri": "https://fund.test/rails",
    "mailing_list_uri": "https://lists.test", "authors": "DHH",
    "metadata": {"source_code_uri": "https://github.com/rails/rails"},
    "dependencies": {"development": [], "runtime": [{"name": "rack", "requirements": ">= 2"}]}
  })");
  auto pkg = gems_.FetchPackage(ctx_, "rails");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  // Comparing the whole request log shows that one fetch costs exactly one request.
  EXPECT_EQ(fake_->RequestedURLs(), std::vector<std::string>{kRailsURL});
  EXPECT_EQ(pkg->Name, "rails");
  EXPECT_EQ(pkg->Description, "Full-stack web framework.");
  EXPECT_EQ(pkg->Homepage, "https://rubyonrails.org");
  EXPECT_EQ(pkg->Repository, "https://github.com/rails/rails");
  EXPECT_EQ(pkg->Licenses, "MIT,Ruby");
  EXPECT_TRUE(pkg->Keywords.empty());
  EXPECT_EQ(pkg->Namespace, "");
  // An exact key list, so copying a further field of the record into the metadata breaks this test
  // until the list is extended.
  EXPECT_EQ(Keys(pkg->Metadata), (std::vector<std::string>{"downloads", "funding_uri"}));
  EXPECT_EQ(Meta<std::int64_t>(pkg->Metadata, "downloads"), 456789);
  EXPECT_EQ(Meta<std::string>(pkg->Metadata, "funding_uri"), "https://fund.test/rails");
}

// Null and absent fields are treated alike: licenses is null and downloads is absent, and both end
// as empty values. The two metadata keys still have to exist, with 0 and "", because Meta fails on
// a missing key.
TEST_F(RubyGemsTest, FetchPackageWithOnlyAName) {
  fake_->AddJSON(kRailsURL, R"({"name": "rails", "licenses": null, "funding_uri": null})");
  auto pkg = gems_.FetchPackage(ctx_, "rails");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Repository, "");
  EXPECT_EQ(pkg->Licenses, "");
  EXPECT_EQ(Meta<std::int64_t>(pkg->Metadata, "downloads"), 0);
  EXPECT_EQ(Meta<std::string>(pkg->Metadata, "funding_uri"), "");
}

// Tests the order in which the record's links are offered as repository candidates. A link on a
// code host wins over other links, and only if there is none does the first non-empty link count.
// In the first case source_code_uri is empty and the documentation site is no code host, so the
// GitHub homepage is chosen. Several rows list the losing link first in the JSON, which shows that
// priority doesn't follow document order.
TEST_F(RubyGemsTest, RepositoryCandidatesThroughTheGemRecord) {
  struct Case {
    std::string name;
    std::string fields;  // JSON members of the gem record
    std::string repository;
  };
  const std::vector<Case> cases = {
      {"homepage on GitHub beats a documentation site",
       R"("source_code_uri": "", "documentation_uri": "https://docs.test/x",
          "homepage_uri": "https://github.com/o/x")",
       "https://github.com/o/x"},
      {"only a documentation URL", R"("documentation_uri": "https://docs.test/x")",
       "https://docs.test/x"},
      {"wiki before documentation in the second pass",
       R"("documentation_uri": "https://docs.test/x", "wiki_uri": "https://wiki.test/x")",
       "https://wiki.test/x"},
      {"source code first among code hosts",
       R"("homepage_uri": "https://github.com/o/home", "changelog_uri": "https://gitlab.com/o/log",
          "source_code_uri": "https://bitbucket.org/o/src")",
       "https://bitbucket.org/o/src"},
      {"bug tracker before changelog",
       R"("changelog_uri": "https://gitlab.com/o/log", "bug_tracker_uri": "https://github.com/o/x/issues")",
       "https://github.com/o/x/issues"},
      {"changelog before homepage",
       R"("homepage_uri": "https://github.com/o/home", "changelog_uri": "https://gitlab.com/o/log")",
       "https://gitlab.com/o/log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case answers the same URL with another body, so it gets a transport of its own.
    auto fake = std::make_shared<FakeTransport>();
    // The opening text already ends in a comma, so fields must hold at least one member and no
    // trailing comma, or the body isn't valid JSON.
    fake->AddJSON(kRailsURL, R"({"name": "rails", )" + c.fields + "}");
    auto pkg = Registry(kBase, FakeClient(fake)).FetchPackage(ctx_, "rails");
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    EXPECT_EQ(pkg->Repository, c.repository);
  }
}

// Calls the selection directly, without a record. The first pass takes the earliest URL that names
// a code host, the second the earliest non-empty one. For "", docs.test and bitbucket.org the
// first pass finds Bitbucket; with wiki.test in place of Bitbucket it finds nothing and the second
// returns docs.test. An empty list or only empty strings give "".
TEST(RubyGemsExtractRepoURLTest, TwoPasses) {
  struct Case {
    // Views are enough here because they point at string literals, which live as long as the
    // program.
    std::vector<std::string_view> urls;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{"", "", ""}, ""},
      {{"https://example.test/src", "https://gitlab.com/o/r"}, "https://gitlab.com/o/r"},
      {{"", "https://docs.test", "https://bitbucket.org/o/r"}, "https://bitbucket.org/o/r"},
      {{"", "https://docs.test", "https://wiki.test"}, "https://docs.test"},
      {{"https://github.com/a/b", "https://github.com/c/d"}, "https://github.com/a/b"},
      // The host test is on the exact text anywhere in the URL.
      {{"https://mirror.test/?from=github.com", "https://gitlab.com/o/r"},
       "https://mirror.test/?from=github.com"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractRepoURL(c.urls), c.want);
  }
}

// The four elements go from complete to nearly bare: a plain release, one for a native platform
// with null fields, one with an unreadable time and one with just a number. Each must still give a
// version, in the order of the document.
TEST_F(RubyGemsTest, FetchVersionsMapsEachElementInOrder) {
  fake_->AddJSON(kRailsVersionsURL, R"([
    {"number": "7.1.0", "platform": "ruby", "created_at": "2023-10-05T10:20:30.123Z",
     "downloads_count": 100, "licenses": ["MIT", "Ruby"], "sha": "deadbeef",
     "ruby_version": ">= 2.7.0", "rubygems_version": ">= 1.8.11", "prerelease": false,
     "metadata": {"changelog_uri": "https://x.test"}, "summary": "s", "authors": "a"},
    {"number": "1.16.0", "platform": "x86_64-linux", "created_at": "2023-12-29T16:01:02+01:00",
     "downloads_count": 7, "licenses": null, "sha": "", "ruby_version": null,
     "rubygems_version": ">= 3.3.22", "prerelease": true},
    {"number": "0.9.0", "platform": "", "created_at": "yesterday"},
    {"number": "0.1.0"}
  ])");
  auto versions = gems_.FetchVersions(ctx_, "rails");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  EXPECT_EQ(fake_->RequestedURLs(), std::vector<std::string>{kRailsVersionsURL});
  // Fatal, because the checks below index elements 0 to 3 directly.
  ASSERT_EQ(versions->size(), 4u);

  const Version& plain = (*versions)[0];
  EXPECT_EQ(plain.Number, "7.1.0");
  // The fraction .123 becomes 123000000 nanoseconds beside the whole seconds.
  EXPECT_EQ(plain.PublishedAt, Timestamp::FromUnix(1696501230, 123000000));
  EXPECT_EQ(plain.Licenses, "MIT,Ruby");
  // The digest is passed on as the registry gives it, behind a "sha256-" prefix. An empty sha
  // gives an empty Integrity and not a bare prefix, as the next element shows.
  EXPECT_EQ(plain.Integrity, "sha256-deadbeef");
  EXPECT_EQ(Meta<std::string>(plain.Metadata, "platform"), "ruby");
  EXPECT_EQ(Meta<std::int64_t>(plain.Metadata, "downloads"), 100);
  EXPECT_EQ(Meta<std::string>(plain.Metadata, "ruby_version"), ">= 2.7.0");
  EXPECT_EQ(Meta<std::string>(plain.Metadata, "rubygems_version"), ">= 1.8.11");
  EXPECT_EQ(Meta<bool>(plain.Metadata, "prerelease"), false);

  const Version& native = (*versions)[1];
  // The platform becomes part of the number, since releases for different platforms can share one
  // number. FetchDependencies later takes this combined form apart again.
  EXPECT_EQ(native.Number, "1.16.0-x86_64-linux");
  // 16:01:02 at +01:00 is 15:01:02 UTC, the instant 1703862062. The offset of 3600 seconds is kept
  // beside the instant and checked separately.
  EXPECT_EQ(native.PublishedAt, Timestamp::FromUnix(1703862062));
  EXPECT_EQ(native.PublishedAt.OffsetSeconds(), 3600);
  EXPECT_EQ(native.Licenses, "");
  EXPECT_EQ(native.Integrity, "");
  EXPECT_EQ(Meta<std::string>(native.Metadata, "platform"), "x86_64-linux");
  EXPECT_EQ(Meta<std::string>(native.Metadata, "ruby_version"), "");
  EXPECT_EQ(Meta<bool>(native.Metadata, "prerelease"), true);

  // A time that does not parse leaves PublishedAt unset; the version stays.
  EXPECT_EQ((*versions)[2].Number, "0.9.0");
  EXPECT_FALSE((*versions)[2].PublishedAt.IsSet());
  EXPECT_EQ((*versions)[3].Number, "0.1.0");
  EXPECT_FALSE((*versions)[3].PublishedAt.IsSet());

  // The same five keys are required on every version, even on the element that has only a number;
  // absent fields are stored as empty values instead of being left out.
  const std::vector<std::string> keys = {"downloads", "platform", "prerelease", "ruby_version",
                                         "rubygems_version"};
  for (const Version& v : *versions) {
    EXPECT_EQ(v.Status, VersionStatus::kNone) << v.Number;
    EXPECT_EQ(Keys(v.Metadata), keys) << v.Number;
  }
}

// Only the exact text "ruby" or an empty platform leaves the number bare. The comparison is
// case-sensitive, so "Ruby" counts as a platform and gives "1.0.0-Ruby".
TEST(RubyGemsVersionNumberTest, PlatformSuffix) {
  struct Case {
    std::string number, platform, want;
  };
  const std::vector<Case> cases = {
      {"1.0.0", "ruby", "1.0.0"},
      {"1.0.0", "", "1.0.0"},
      {"1.0.0", "x86_64-linux", "1.0.0-x86_64-linux"},
      {"1.0.0", "java", "1.0.0-java"},
      {"1.0.0", "Ruby", "1.0.0-Ruby"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VersionNumber(c.number, c.platform), c.want) << c.platform;
  }
}

// A value of the wrong JSON type fails the whole fetch instead of being skipped or converted. This
// also holds for parts that the fetched package or version doesn't expose in its metadata, such as
// the gem's sha, or a dependency name read during FetchPackage. Among the rows are an object where
// a list is expected, and 1.5 for a whole-number count.
TEST_F(RubyGemsTest, WrongJSONTypesFailTheDecode) {
  struct Case {
    std::string url, body;
  };
  const std::vector<Case> cases = {
      {kRailsVersionsURL, R"({"number": "1.0.0"})"},
      {kRailsVersionsURL, R"([{"number": "1.0.0", "licenses": "MIT"}])"},
      {kRailsVersionsURL, R"([{"number": "1.0.0", "prerelease": "no"}])"},
      {kRailsVersionsURL, R"([{"number": "1.0.0", "metadata": {"a": 1}}])"},
      {kRailsURL, R"({"name": "rails", "licenses": "MIT"})"},
      {kRailsURL, R"({"name": "rails", "downloads": 1.5})"},
      {kRailsURL, R"({"name": "rails", "sha": 12})"},
      {kRailsURL, R"({"name": "rails", "dependencies": {"runtime": [{"name": 1}]}})"},
      {kRailsURL, "not json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto fake = std::make_shared<FakeTransport>();
    fake->AddJSON(c.url, c.body);
    Registry r(kBase, FakeClient(fake));
    // The two fetches return different result types, so their errors are gathered here for one
    // shared check. If a bad body were accepted, this would stay empty and the assertion below
    // would fail.
    std::optional<Error> err;
    if (c.url == kRailsURL) {
      auto pkg = r.FetchPackage(ctx_, "rails");
      if (!pkg) err = pkg.error();
    } else {
      auto versions = r.FetchVersions(ctx_, "rails");
      if (!versions) err = versions.error();
    }
    ASSERT_TRUE(err.has_value());
    EXPECT_NE(err->As<DecodeError>(), nullptr) << err->Message();
  }
}

// Runs each failure through both fetch methods. A 404 becomes a not-found error that names the
// gem, other statuses stay HTTP errors with their code, and a transport failure must still be
// recognizable as the original error.
TEST_F(RubyGemsTest, NotFoundAndOtherErrors) {
  const Error transport_failure = MakeError(TransportError(7, "connection refused", kRailsURL));
  struct Case {
    std::string name;
    FakeResponse response;
  };
  const std::vector<Case> cases = {
      {"404", FakeResponse::Status(404, R"({"error":"not found"})")},
      {"500", FakeResponse::Status(500, "boom")},
      {"403", FakeResponse::Status(403)},
      {"transport", FakeResponse::Fail(transport_failure)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = std::make_shared<FakeTransport>();
    // Both URLs get the same answer, so the package and the version list must report it in the
    // same way.
    fake->Add(kRailsURL, c.response).Add(kRailsVersionsURL, c.response);
    Registry r(kBase, FakeClient(fake));
    auto pkg = r.FetchPackage(ctx_, "rails");
    auto versions = r.FetchVersions(ctx_, "rails");
    ASSERT_FALSE(pkg.has_value());
    ASSERT_FALSE(versions.has_value());
    for (const Error& err : {pkg.error(), versions.error()}) {
      // The transport failure is tested first because that case is set up without an HTTP status,
      // so the branches below, which compare the status code, don't apply to it.
      if (c.response.Failure) {
        EXPECT_TRUE(err.Is(transport_failure));
        EXPECT_FALSE(err.Is(ErrNotFound));
      } else if (c.response.StatusCode == 404) {
        EXPECT_TRUE(err.Is(ErrNotFound));
        const auto* nf = err.As<NotFoundError>();
        ASSERT_NE(nf, nullptr);
        EXPECT_EQ(nf->Ecosystem, "gem");
        EXPECT_EQ(nf->Name, "rails");
        // Both calls ask about the gem as a whole, so no version is recorded and the message has
        // no version part. A dependency lookup for a given version does include it.
        EXPECT_EQ(nf->Version, "");
        EXPECT_EQ(err.Message(), "gem: package rails not found");
      } else {
        const auto* http = err.As<HTTPError>();
        ASSERT_NE(http, nullptr) << err.Message();
        EXPECT_EQ(http->StatusCode, c.response.StatusCode);
        EXPECT_FALSE(err.Is(ErrNotFound));
      }
    }
  }
}

// In a URL, "?" would start a query, "#" a fragment, and ".." could climb out of the path, so such
// a name would address another resource. It has to be rejected before anything is sent.
TEST_F(RubyGemsTest, NameThatWouldChangeTheRequestIsRefused) {
  for (const std::string name : {"rails?x=1", "../rails", "rails#a"}) {
    auto pkg = gems_.FetchPackage(ctx_, name);
    ASSERT_FALSE(pkg.has_value());
    EXPECT_EQ(pkg.error().Message(), "invalid package name: " + name);
    auto versions = gems_.FetchVersions(ctx_, name);
    ASSERT_FALSE(versions.has_value());
    EXPECT_EQ(versions.error().Message(), "invalid package name: " + name);
  }
  // Checked after the loop, so it covers both fetches for all three names.
  EXPECT_TRUE(fake_->Requests().empty());
}

// Runs recorded gem documents through the same mapping as the hand-written ones, to catch
// differences between the assumed and the real shape. The expected values belong to these
// recordings and must be updated together with them.
TEST_F(RubyGemsTest, RecordedGemRecords) {
  struct Case {
    std::string file, name, homepage, repository;
    std::int64_t downloads;
  };
  const std::vector<Case> cases = {
      {"gem/gems_rails.json", "rails", "http://rubyonrails.org", "http://github.com/rails/rails",
       156058530},
      {"gem/gems_activerecord.json", "activerecord", "http://rubyonrails.org",
       "https://github.com/rails/rails/tree/v5.2.2/activerecord", 169371097},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto body = ReadFixture(c.file);
    // GTEST_SKIP returns from the test function, so one absent fixture also leaves out the cases
    // after it.
    if (!body) GTEST_SKIP() << "fixture " << c.file << " absent";
    auto fake = std::make_shared<FakeTransport>();
    fake->AddJSON(std::string(kBase) + "/api/v1/gems/" + c.name + ".json", *body);
    auto pkg = Registry(kBase, FakeClient(fake)).FetchPackage(ctx_, c.name);
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    EXPECT_EQ(pkg->Name, c.name);
    EXPECT_FALSE(pkg->Description.empty());
    EXPECT_EQ(pkg->Homepage, c.homepage);
    EXPECT_EQ(pkg->Repository, c.repository);
    EXPECT_EQ(pkg->Licenses, "MIT");
    EXPECT_EQ(Meta<std::int64_t>(pkg->Metadata, "downloads"), c.downloads);
    // The key must exist even though these records give no funding link.
    EXPECT_EQ(Meta<std::string>(pkg->Metadata, "funding_uri"), "");
  }
}

// Checks the first version against fixed values, then compares each version with its element in
// the recorded document, so a shifted or mixed-up entry is noticed anywhere in the list.
TEST_F(RubyGemsTest, RecordedVersionLists) {
  struct Case {
    std::string file, name, first_number, first_sha;
    Timestamp first_published;
  };
  const std::vector<Case> cases = {
      {"gem/versions_rails.json", "rails", "5.2.2",
       "d9ff5d9be16ee277dfc8f3c760bf171aa497d8685ec5c8988fba21a3dbd72cd5",
       Timestamp::FromUnix(1543947302, 233000000)},
      {"gem/versions_bundler.json", "bundler", "1.16.3",
       "d89111fd6fcea3039df8f945a6be00988e29f32f9271ee35a14c7b83a36ced6a",
       Timestamp::FromUnix(1531803560, 38000000)},
      {"gem/versions_statesman.json", "statesman", "3.4.1",
       "3632908ce2c81c1a26bf635e4a72828efe8b8f92e065cfec1c6b86a3f5bbc953",
       Timestamp::FromUnix(1518626463, 275000000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto body = ReadFixture(c.file);
    if (!body) GTEST_SKIP() << "fixture " << c.file << " absent";
    // The document is parsed a second time here to obtain expected values straight from the JSON,
    // apart from the registry's mapping.
    auto doc = json::Parse(*body);
    ASSERT_TRUE(doc.has_value());
    // A reference into doc, which must outlive every use of elements. The body must be a JSON
    // array, as the result of AsArray is dereferenced without a check.
    const JsonValue::Array& elements = *doc->AsArray();

    auto fake = std::make_shared<FakeTransport>();
    fake->AddJSON(std::string(kBase) + "/api/v1/versions/" + c.name + ".json", *body);
    auto versions = Registry(kBase, FakeClient(fake)).FetchVersions(ctx_, c.name);
    ASSERT_TRUE(versions.has_value()) << versions.error().Message();
    // Fatal, because the loop uses one index for both lists.
    ASSERT_EQ(versions->size(), elements.size());
    EXPECT_EQ(versions->front().Number, c.first_number);
    EXPECT_EQ(versions->front().Integrity, "sha256-" + c.first_sha);
    EXPECT_EQ(versions->front().PublishedAt, c.first_published);
    // Each version keeps the registry's order and its own fields.
    for (std::size_t i = 0; i < elements.size(); ++i) {
      const Version& v = (*versions)[i];
      // The raw number can be compared directly only because every recorded version is for
      // platform "ruby", which adds no suffix. A recording with native platforms would need the
      // combined form here.
      EXPECT_EQ(v.Number, *elements[i].Find("number")->AsString());
      EXPECT_TRUE(v.PublishedAt.IsSet()) << v.Number;
      EXPECT_EQ(v.Integrity, "sha256-" + *elements[i].Find("sha")->AsString());
      EXPECT_EQ(v.Status, VersionStatus::kNone);
      EXPECT_EQ(Meta<std::string>(v.Metadata, "platform"), "ruby");
      // Rebuilds the expected text by joining with commas, placing one only when something is
      // already there. A licenses value that isn't an array, such as null, leaves it empty,
      // matching what the mapping gives for null.
      std::string licenses;
      if (const JsonValue::Array* list = elements[i].Find("licenses")->AsArray()) {
        for (const JsonValue& l : *list) licenses += (licenses.empty() ? "" : ",") + *l.AsString();
      }
      EXPECT_EQ(v.Licenses, licenses) << v.Number;
    }
  }
}

// A version's own record, shaped like the gem record of that version.
constexpr char kRailsVersionRecord[] = R"({
  "name": "rails", "version": "7.1.0", "platform": "ruby", "version_created_at": "2023-10-05T00:00:00Z",
  "licenses": ["MIT"], "metadata": {"source_code_uri": "https://github.com/rails/rails"},
  "dependencies": {
    "development": [{"name": "minitest", "requirements": ">= 5.1, < 6"}],
    "runtime": [{"name": "actionpack", "requirements": "= 7.1.0"},
                {"name": "bundler", "requirements": ">= 1.15.0"}]
  }
})";

// Shows which document each kind of version is read from, and that runtime dependencies come
// before development ones even though the JSON lists development first. For 7.1.0 the result is
// actionpack, bundler, minitest. Within a scope the document's order is kept.
TEST_F(RubyGemsTest, DependenciesOfTheLatestOrAGivenVersion) {
  fake_->AddJSON(kRailsURL, R"({"name": "rails", "version": "7.1.1", "dependencies": {
    "development": [{"name": "rake", "requirements": ">= 0"}],
    "runtime": [{"name": "actioncable", "requirements": "= 7.1.1"}]}})");
  fake_->AddJSON(std::string(kBase) + "/api/v2/rubygems/rails/versions/7.1.0.json",
                 kRailsVersionRecord);
  // The version "7.1.0-x86_64-linux" is split at its first hyphen: 7.1.0 goes into the path and
  // x86_64-linux, which has a hyphen of its own, into the query.
  const std::string platform_url =
      std::string(kBase) + "/api/v2/rubygems/rails/versions/7.1.0.json?platform=x86_64-linux";
  fake_->AddJSON(platform_url, R"({"dependencies": {"runtime": [{"name": "racc",
                                                                   "requirements": "~> 1.4"}]}})");
  struct Case {
    std::string version, request;
    std::vector<Dependency> deps;
  };
  const std::vector<Case> cases = {
      // No version: the gem record FetchPackage reads, which describes the latest version.
      {"",
       kRailsURL,
       {{"actioncable", "= 7.1.1", "runtime", false}, {"rake", ">= 0", "development", false}}},
      {"7.1.0",
       std::string(kBase) + "/api/v2/rubygems/rails/versions/7.1.0.json",
       {{"actionpack", "= 7.1.0", "runtime", false},
        {"bundler", ">= 1.15.0", "runtime", false},
        {"minitest", ">= 5.1, < 6", "development", false}}},
      // A number with a platform, as FetchVersions gives it: that platform's record.
      {"7.1.0-x86_64-linux", platform_url, {{"racc", "~> 1.4", "runtime", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // The cases share one transport, so its log keeps growing. Only the difference shows that each
    // call sends a single request.
    const auto before = fake_->Requests().size();
    auto deps = gems_.FetchDependencies(ctx_, "rails", c.version);
    ASSERT_TRUE(deps.has_value()) << deps.error().Message();
    EXPECT_EQ(*deps, c.deps);
    ASSERT_EQ(fake_->Requests().size(), before + 1);
    EXPECT_EQ(fake_->RequestedURLs().back(), c.request);
  }
}

// Four canned answers cover the outcomes for a given version: not found, server error, wrong type
// and null dependencies. The last is a success with an empty list, while a string in place of the
// runtime list is a decode error.
TEST_F(RubyGemsTest, DependenciesErrors) {
  const std::string v2 = std::string(kBase) + "/api/v2/rubygems/rails/versions/";
  fake_->Add(v2 + "0.0.0.json", FakeResponse::Status(404, "This version could not be found."));
  fake_->Add(v2 + "1.0.0.json", FakeResponse::Status(500));
  fake_->AddJSON(v2 + "2.0.0.json", R"({"dependencies": {"runtime": "none"}})");
  fake_->AddJSON(v2 + "3.0.0.json", R"({"name": "rails", "dependencies": null})");

  auto missing = gems_.FetchDependencies(ctx_, "rails", "0.0.0");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().Is(ErrNotFound));
  EXPECT_EQ(missing.error().Message(), "gem: package rails version 0.0.0 not found");
  auto failed = gems_.FetchDependencies(ctx_, "rails", "1.0.0");
  ASSERT_FALSE(failed.has_value());
  ASSERT_NE(failed.error().As<HTTPError>(), nullptr);
  auto bad = gems_.FetchDependencies(ctx_, "rails", "2.0.0");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().As<DecodeError>(), nullptr) << bad.error().Message();
  auto none = gems_.FetchDependencies(ctx_, "rails", "3.0.0");
  ASSERT_TRUE(none.has_value()) << none.error().Message();
  EXPECT_TRUE(none->empty());

  // The calls above have already filled the request log, so the refused versions are checked
  // against this count and not against an empty log.
  const auto before = fake_->Requests().size();
  for (const std::string version : {"1.0?x", "..", "1#2"}) {
    auto r = gems_.FetchDependencies(ctx_, "rails", version);
    ASSERT_FALSE(r.has_value());
    // A refused version is reported with the same wording as a refused package name, followed by
    // the version text.
    EXPECT_EQ(r.error().Message(), "invalid package name: " + version);
  }
  EXPECT_EQ(fake_->Requests().size(), before);
}

// The numeric id is turned into text, so 1 becomes "1", and the handle goes into the second field.
// A null email and an absent one both give an empty string. A 404 for the owners document is
// reported as not found.
TEST_F(RubyGemsTest, MaintainersFromTheOwnersDocument) {
  const std::string owners = std::string(kBase) + "/api/v1/gems/rails/owners.json";
  fake_->AddJSON(owners, R"([{"id": 1, "handle": "dhh", "email": "dhh@example.org"},
                            {"id": 2, "handle": "rafaelfranca", "email": null},
                            {"id": 3, "handle": "quiet"}])");
  fake_->Add(std::string(kBase) + "/api/v1/gems/gone/owners.json", FakeResponse::Status(404));
  auto m = gems_.FetchMaintainers(ctx_, "rails");
  ASSERT_TRUE(m.has_value()) << m.error().Message();
  EXPECT_EQ(fake_->RequestedURLs(), std::vector<std::string>{owners});
  // Only the emails the registry publishes; none is made up.
  EXPECT_EQ(*m, (std::vector<Maintainer>{{"1", "dhh", "", "dhh@example.org", "", ""},
                                         {"2", "rafaelfranca", "", "", "", ""},
                                         {"3", "quiet", "", "", "", ""}}));
  auto gone = gems_.FetchMaintainers(ctx_, "gone");
  ASSERT_FALSE(gone.has_value());
  EXPECT_TRUE(gone.error().Is(ErrNotFound));
}

// With an empty version the dependencies come from the gem record itself, so the recordings that
// serve FetchPackage work here too.
TEST_F(RubyGemsTest, RecordedGemRecordsCarryTheLatestDependencies) {
  struct Case {
    std::string file, name;
    std::size_t count;
    Dependency last;
  };
  const std::vector<Case> cases = {
      {"gem/gems_rails.json", "rails", 12, {"sprockets-rails", ">= 2.0.0", "runtime", false}},
      {"gem/gems_activerecord.json", "activerecord", 3, {"arel", ">= 9.0", "runtime", false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto body = ReadFixture(c.file);
    if (!body) GTEST_SKIP() << "fixture " << c.file << " absent";
    auto fake = std::make_shared<FakeTransport>();
    fake->AddJSON(std::string(kBase) + "/api/v1/gems/" + c.name + ".json", *body);
    auto deps = Registry(kBase, FakeClient(fake)).FetchDependencies(ctx_, c.name, "");
    ASSERT_TRUE(deps.has_value()) << deps.error().Message();
    // Fatal, so that back() below is not called on an empty list.
    ASSERT_EQ(deps->size(), c.count);
    EXPECT_EQ(deps->back(), c.last);
    // Holds for these recordings because they list runtime dependencies only; a recording with
    // development entries would need another expectation.
    for (const Dependency& d : *deps) {
      EXPECT_EQ(d.Scope, "runtime") << d.Name;
      EXPECT_FALSE(d.Requirements.empty()) << d.Name;
    }
  }
}

}  // namespace
}  // namespace tessary::rubygems
