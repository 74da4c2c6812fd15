/*
 * Checks the npm registry and its parsing helpers against JSON documents served by a fake
 * transport. Helper tests call the free functions with small values; the others put one document
 * at a package's URL through Fixture, run a fetch and compare the resulting records or errors. The
 * four fetches read the same document, so AllFetchErrors runs them together wherever they must
 * accept or reject it alike. Much of the data separates two rules: members written by the registry
 * fail the decode when their kind is wrong, while members written in manifests by authors count as
 * absent. The last tests repeat the checks on recorded documents.
 */
#include "npm/npm.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_transport.hpp"
#include "support/fixtures.hpp"
#include "support/matchers.hpp"
#include "tessary/json.hpp"
#include "tessary/tessary.hpp"

namespace tessary {
namespace {

using ::testing::ElementsAre;
using testing::FakeClient;
using testing::FakeResponse;
using testing::FakeTransport;
using ::testing::IsEmpty;
using testing::IsHTTPError;
using testing::IsNotFound;

// Has no trailing slash, as the expected URLs are written out from it in full. Tests that give
// Fixture another base show how that base is treated.
constexpr char kBase[] = "http://registry.test";

using StringMap = std::map<std::string, std::string>;
using Object = std::map<std::string, JsonValue>;

// JSON text as a JsonValue; the empty text stands for an absent member.
JsonValue J(std::string_view text) {
  // Returns a default JsonValue without parsing, since an empty text is not valid JSON and would
  // otherwise fail the check below. The tables use this to tell an absent member, "", from an
  // explicit "null".
  if (text.empty()) return JsonValue();
  auto v = json::Parse(text);
  // A mistake in a test's own JSON is reported here with its text. The check does not stop the
  // test, so the next line still has to return something when parsing failed.
  EXPECT_TRUE(v.has_value()) << text;
  return v.has_value() ? *v : JsonValue();
}

// The test and the client share the fake, so documents can be added and requests counted after the
// registry is built. A document must be served before the fetch that needs it.
struct Fixture {
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  std::unique_ptr<Registry> npm;
  explicit Fixture(std::string base = kBase) {
    // Dereferences the result of New directly, so the base passed in must be one that New accepts.
    // The registry is moved out because a unique_ptr cannot be copied.
    npm = std::move(*New("npm", base, FakeClient(fake)));
  }
  // Serves `body` as the document of `name`.
  void Serve(std::string_view name, std::string body) {
    // The key is built from kBase, not from the base given to the constructor. A Fixture with
    // another base finds the document only if its requests come out at the same address.
    fake->AddJSON(npm::PackageURL(kBase, name), std::move(body));
  }
};

// Returns a reference to the value of kind T under key. A missing key and a value of another kind
// are two separate failures, and both give an empty T so that the test can go on. The reference
// points into m, which must outlive it.
template <class T>
const T& Meta(const Metadata& m, const std::string& key) {
  auto it = m.find(key);
  EXPECT_NE(it, m.end()) << key;
  // Static, because the function returns a reference and a local object would be gone by then.
  // There is one such object for each T.
  static const T kNone{};
  if (it == m.end()) return kNone;
  // get_if gives null for another kind where std::get would throw, so the failure can name the
  // key.
  const T* value = std::get_if<T>(&it->second);
  EXPECT_NE(value, nullptr) << key << " has another kind";
  return value != nullptr ? *value : kNone;
}

// Gives the keys in the order the map is walked. The tests compare them with ElementsAre, which is
// strict about order, so their expected keys are written sorted.
std::vector<std::string> Keys(const Metadata& m) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : m) keys.push_back(k);
  return keys;
}

// Returns a pointer into versions, valid as long as that vector is neither changed nor destroyed.
// A number that is not there is recorded as a failure and gives null, so callers follow up with
// ASSERT_NE before they read through it.
const Version* Find(const std::vector<Version>& versions, std::string_view number) {
  for (const Version& v : versions) {
    if (v.Number == number) return &v;
  }
  ADD_FAILURE() << "no version " << number;
  return nullptr;
}

// The positions are shared with AllFetchErrors: the result at index i belongs to the name at index
// i. RequestsAndErrors picks its results by that index, so both lists must change together.
constexpr std::array<std::string_view, 4> kFetches = {"FetchPackage", "FetchVersions",
                                                      "FetchDependencies", "FetchMaintainers"};

// Each fetch of `name` (FetchDependencies of its latest version) with its error, in the order of
// kFetches; no error where it succeeded.
std::vector<std::pair<std::string, std::optional<Error>>> AllFetchErrors(const Registry& npm,
                                                                         std::string_view name) {
  const Context& ctx = Context::Background();
  // Generic because each fetch returns its own result type. It keeps just the error, so results of
  // different types fit in one vector.
  auto error_of = [](const auto& r) {
    return r.has_value() ? std::nullopt : std::optional<Error>(r.error());
  };
  // All four fetches run on each call, even if an early one fails, so one call makes four requests
  // when the name is accepted. Elements of a braced list are evaluated from left to right, which
  // fixes the order of those requests.
  return {{std::string(kFetches[0]), error_of(npm.FetchPackage(ctx, name))},
          {std::string(kFetches[1]), error_of(npm.FetchVersions(ctx, name))},
          {std::string(kFetches[2]), error_of(npm.FetchDependencies(ctx, name, ""))},
          {std::string(kFetches[3]), error_of(npm.FetchMaintainers(ctx, name))}};
}

// A dependency as one line: "name requirements scope", with " optional" when it is.
std::string Line(const Dependency& d) {
  // Empty requirements leave two spaces in a row: a dependency mid with no range becomes "mid
  // runtime". The expected lines have to be written the same way.
  return d.Name + " " + d.Requirements + " " + d.Scope + (d.Optional ? " optional" : "");
}
// Keeps the order of the dependencies, which the tests check along with their contents.
std::vector<std::string> Lines(const std::vector<Dependency>& deps) {
  std::vector<std::string> out;
  for (const Dependency& d : deps) out.push_back(Line(d));
  return out;
}

// ---- Helpers ----

TEST(NpmHelpers, PackageURLEscapesTheNameAsOneSegment) {
  // The slash of a scoped name has to become %2F, or the server would see two path segments; the @
  // stays as it is. Other characters are escaped byte by byte, so the two UTF-8 bytes C3 A9 become
  // %C3%A9.
  struct Case {
    std::string name, url;
  };
  const Case cases[] = {
      {"lodash", "http://registry.test/lodash"},
      {"@babel/core", "http://registry.test/@babel%2Fcore"},
      {"a-b_c.d~e$f&g+h:i=j", "http://registry.test/a-b_c.d~e$f&g+h:i=j"},
      {"a b/\xC3\xA9!", "http://registry.test/a%20b%2F%C3%A9%21"},
  };
  for (const auto& c : cases) EXPECT_EQ(npm::PackageURL(kBase, c.name), c.url) << c.name;
}

TEST(NpmHelpers, CoalesceStringAndExtractString) {
  // The first text that is not empty wins. When all of them are empty the result is empty too, not
  // an error.
  EXPECT_EQ(npm::CoalesceString({"", "pkg"}), "pkg");
  EXPECT_EQ(npm::CoalesceString({"manifest", "pkg"}), "manifest");
  EXPECT_EQ(npm::CoalesceString({"", ""}), "");

  struct Case {
    std::string json, want;
  };
  // A text is taken as it is and a list gives its first element if that is a text. The number in
  // front of a URL shows that the search does not move on to the second element, and an object
  // gives nothing even if it has a "url".
  const Case cases[] = {
      {R"("https://a.test")", "https://a.test"},
      {R"(["https://a.test", "https://b.test"])", "https://a.test"},
      {R"([1, "https://b.test"])", ""},  // only the first element counts
      {"[]", ""},
      {R"({"url": "https://a.test"})", ""},
      {"3", ""},
      {"null", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(npm::ExtractString(J(c.json)), c.want) << c.json;
}

TEST(NpmHelpers, ExtractKeywords) {
  // Elements that are empty or not texts are dropped one at a time and the rest keep their order.
  // The nested list is dropped as well, not flattened, so "c" does not appear.
  EXPECT_THAT(npm::ExtractKeywords(J(R"(["a", "", 3, null, "b", ["c"], {"d": 1}, "e"])")),
              ElementsAre("a", "b", "e"));
  EXPECT_THAT(npm::ExtractKeywords(J(R"("a, b")")), IsEmpty());  // one text is not a list
  EXPECT_THAT(npm::ExtractKeywords(J(R"({"a": "b"})")), IsEmpty());
  EXPECT_THAT(npm::ExtractKeywords(J("")), IsEmpty());
}

TEST(NpmHelpers, NormalizeGitURL) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"git+https://github.com/owner/repo.git", "https://github.com/owner/repo"},
      {"git://github.com/owner/repo.git", "https://github.com/owner/repo"},
      {"github.com/owner/repo", "https://github.com/owner/repo"},
      {"git+git://github.com/owner/repo", "https://github.com/owner/repo"},
      {"git+ssh://git@github.com/owner/repo.git", "ssh://git@github.com/owner/repo"},
      {"git@github.com:owner/repo.git", "git@github.com:owner/repo"},
      {"https://gitlab.com/owner/repo.git", "https://gitlab.com/owner/repo"},
      {"git://gitlab.com/owner/repo.git", "gitlab.com/owner/repo"},
      {"github.company.test/owner/repo", "github.company.test/owner/repo"},
      {"owner/repo", "owner/repo"},
      {"github:owner/repo", "github:owner/repo"},
      {"repo.git.git", "repo.git"},  // one suffix only
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(npm::NormalizeGitURL(c.in), c.want) << c.in;
}

TEST(NpmHelpers, ExtractRepoURLPrefersTheManifest) {
  // Both values are given as JSON texts, where "" stands for an absent member. The wanted address
  // is already normalised, since ExtractRepoURL applies the same rules as NormalizeGitURL.
  struct Case {
    std::string pkg, manifest, want;
  };
  // Used as the package's value in most rows. The address pkg/level in a result thus shows that
  // the manifest's value gave nothing and the fallback was taken.
  const std::string pkg = R"("git+https://github.com/pkg/level.git")";
  const Case cases[] = {
      {pkg, R"("git://github.com/m/text.git")", "https://github.com/m/text"},
      {pkg, R"({"type": "git", "url": "git+https://github.com/m/object.git"})",
       "https://github.com/m/object"},
      {pkg, R"([{"url": "https://github.com/m/list"}, {"url": "x"}])", "https://github.com/m/list"},
      // An empty text is a result: the package's value is not examined.
      {pkg, R"("")", ""},
      // Shapes that give nothing fall back to the package's value.
      {pkg, "", "https://github.com/pkg/level"},
      {pkg, R"({"type": "git"})", "https://github.com/pkg/level"},
      {pkg, R"({"url": 5})", "https://github.com/pkg/level"},
      {pkg, R"(["https://github.com/m/text-in-list"])", "https://github.com/pkg/level"},
      {pkg, "[]", "https://github.com/pkg/level"},
      {pkg, "7", "https://github.com/pkg/level"},
      {R"({"url": "github.com/pkg/object"})", "null", "https://github.com/pkg/object"},
      {R"([{"url": "owner/repo"}])", "", "owner/repo"},
      {"", "", ""},
      {"true", R"({"url": null})", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(npm::ExtractRepoURL(J(c.pkg), J(c.manifest)), c.want) << c.pkg << " / " << c.manifest;
  }
}

TEST(NpmHelpers, ExtractLicense) {
  struct Case {
    std::string json, want;
  };
  // A licence is a text or the "type" of an object, and a list joins what its elements give with
  // commas and no space. Elements that give nothing are skipped without leaving a comma, unlike an
  // empty text: six elements with one usable among them give plain "MIT".
  const Case cases[] = {
      {R"("MIT")", "MIT"},
      {R"("")", ""},
      {R"({"type": "MIT", "url": "https://x.test"})", "MIT"},
      {R"({"name": "MIT"})", ""},
      {R"({"type": 1})", ""},
      {R"(["MIT", {"type": "Apache-2.0"}])", "MIT,Apache-2.0"},
      {R"(["", "MIT"])", ",MIT"},  // an empty text still takes its place
      {R"([1, {"type": 2}, {"url": "x"}, "MIT", null, ["BSD"]])", "MIT"},
      {"[]", ""},
      {"[3]", ""},
      {"3", ""},
      {"true", ""},
      {"null", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(npm::ExtractLicense(J(c.json)), c.want) << c.json;
}

TEST(NpmHelpers, ExtractNamespace) {
  struct Case {
    std::string id, want;
  };
  // The scope is what lies between a leading @ and the first slash, so "@a/b/c" gives a. Without
  // the slash, or with an @ further along, the name has no namespace.
  const Case cases[] = {
      {"@babel/core", "babel"},
      {"@a/b/c", "a"},
      {"lodash", ""},
      {"@scope", ""},
      {"@/x", ""},
      {"a@b/c", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(npm::ExtractNamespace(c.id), c.want) << c.id;
}

// The mirror given as the base affects downloads alone; the package pages stay on npmjs.com. The
// base ends in a slash, and the expected archive addresses show that it is not doubled.
TEST(Npm, URLBuilders) {
  Fixture f("https://mirror.test/npm/");
  const URLBuilder& urls = f.npm->URLs();
  struct Case {
    std::string name, version, registry, download, purl;
  };
  // An archive needs a version, so an empty one gives no download address. For a scoped package
  // the path has the full name but the file name leaves the scope out: @babel/core at 7.0.0 ends
  // in core-7.0.0.tgz. The package URL escapes the @ of the scope and leaves its slash alone.
  const Case cases[] = {
      {"lodash", "", "https://www.npmjs.com/package/lodash", "", "pkg:npm/lodash"},
      {"lodash", "4.17.21", "https://www.npmjs.com/package/lodash/v/4.17.21",
       "https://mirror.test/npm/lodash/-/lodash-4.17.21.tgz", "pkg:npm/lodash@4.17.21"},
      {"@babel/core", "", "https://www.npmjs.com/package/@babel/core", "", "pkg:npm/%40babel/core"},
      {"@babel/core", "7.0.0", "https://www.npmjs.com/package/@babel/core/v/7.0.0",
       "https://mirror.test/npm/@babel/core/-/core-7.0.0.tgz", "pkg:npm/%40babel/core@7.0.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(urls.Registry(c.name, c.version), c.registry) << c.name << "@" << c.version;
    EXPECT_EQ(urls.Download(c.name, c.version), c.download) << c.name << "@" << c.version;
    EXPECT_EQ(urls.PURL(c.name, c.version), c.purl) << c.name << "@" << c.version;
    // npm has no documentation host.
    EXPECT_EQ(urls.Documentation(c.name, c.version), "") << c.name << "@" << c.version;
  }
  EXPECT_EQ(f.npm->Ecosystem(), "npm");
  // Looked up by ecosystem name without a registry object, so it does not depend on the mirror
  // used above.
  EXPECT_EQ(DefaultURL("npm"), "https://registry.npmjs.org");
}

// ---- FetchPackage ----

constexpr char kScoped[] = R"({
  "_id": "@scope/pkg", "name": "@scope/pkg",
  "description": "package level", "homepage": ["https://home.test", "https://other.test"],
  "repository": {"type": "git", "url": "git+https://github.com/scope/pkg-level.git"},
  "dist-tags": {"latest": "2.0.0", "next": "3.0.0-rc.1"},
  "maintainers": [{"name": "alice", "email": "alice@example.test"}],
  "time": {"created": "2020-01-01T00:00:00.000Z", "2.0.0": "2021-05-06T07:08:09.123+02:00"},
  "versions": {
    "1.0.0": {"name": "@scope/pkg", "version": "1.0.0", "description": "old",
              "license": "ISC", "keywords": ["old"], "funding": "https://old.test",
              "dist": {"tarball": "https://registry.test/@scope/pkg/-/pkg-1.0.0.tgz"}},
    "2.0.0": {"name": "@scope/pkg", "version": "2.0.0", "description": "latest manifest",
              "license": [{"type": "MIT"}, "Apache-2.0"],
              "keywords": ["a", "", 3, "b"],
              "homepage": "https://manifest-home.test",
              "repository": {"type": "git", "url": "git://github.com/scope/pkg.git"},
              "funding": {"type": "github", "url": "https://github.com/sponsors/scope"},
              "dependencies": {"left-pad": "^1.0.0"},
              "dist": {"shasum": "abc", "tarball": "https://registry.test/@scope/pkg/-/pkg-2.0.0.tgz"}}
  }
})";

// The document gives different values at the package level, in 1.0.0 and in 2.0.0, so each
// expected value shows where it came from. The latest tag picks 2.0.0, whose description,
// repository, licence and keywords win, while the homepage is the first element of the package's
// own list.
TEST(Npm, FetchPackageMapsTheLatestManifest) {
  Fixture f;
  f.Serve("@scope/pkg", kScoped);
  auto pkg = f.npm->FetchPackage(Context::Background(), "@scope/pkg");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  // The scoped name is requested as one escaped segment, and one request is enough for the whole
  // record.
  EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre("http://registry.test/@scope%2Fpkg"));
  EXPECT_EQ(pkg->Name, "@scope/pkg");
  EXPECT_EQ(pkg->Namespace, "scope");
  EXPECT_EQ(pkg->Description, "latest manifest");
  EXPECT_EQ(pkg->Homepage, "https://home.test");  // the package's, never the manifest's
  EXPECT_EQ(pkg->Repository, "https://github.com/scope/pkg");
  // The manifest's list mixes an object and a text; both add to the result, in the order written.
  EXPECT_EQ(pkg->Licenses, "MIT,Apache-2.0");
  EXPECT_THAT(pkg->Keywords, ElementsAre("a", "b"));
  // These two keys are the whole metadata of a package. Compare the five keys of a version in
  // FetchVersionsMapsEveryManifest.
  EXPECT_THAT(Keys(pkg->Metadata), ElementsAre("dist-tags", "funding"));
  using Tags = StringMap;
  EXPECT_EQ(Meta<Tags>(pkg->Metadata, "dist-tags"),
            (Tags{{"latest", "2.0.0"}, {"next", "3.0.0-rc.1"}}));
  // Funding is kept as the JSON value the manifest holds, not reduced to its address. The other
  // tests therefore compare it as a JsonValue even when it is a text.
  EXPECT_EQ(Meta<JsonValue>(pkg->Metadata, "funding"),
            J(R"({"type": "github", "url": "https://github.com/sponsors/scope"})"));
}

TEST(Npm, FetchPackageWithoutAUsableLatestTag) {
  // A fragment without the outer braces, so that each row can add its own tags and versions. The
  // description and repository differ from those of the manifest below, which shows which level
  // was used.
  const std::string pkg_level =
      R"("_id": "p", "description": "package level",
         "repository": "https://github.com/p/package-level.git")";
  // Holds the single version 1.0.0, so the rows without a usable tag have just one manifest that
  // can be chosen.
  const std::string one_version = R"("versions": {"1.0.0": {"description": "only",
      "license": "MIT", "keywords": ["k"], "funding": "https://fund.test",
      "repository": "github.com/p/manifest"}})";
  struct Case {
    std::string label, body;
    std::string description, repository, licenses;
    std::vector<std::string> keywords;
    JsonValue funding;
  };
  // A tag that names a missing version is not treated like a missing tag. With "9.9.9" no other
  // manifest is tried and the package's own values fill in, while an absent or empty "latest" lets
  // 1.0.0 supply the description "only".
  const Case cases[] = {
      // "latest" names a version the document lacks: the manifest is empty.
      {"missing latest",
       "{" + pkg_level + R"(, "dist-tags": {"latest": "9.9.9"}, )" + one_version + "}",
       "package level",
       "https://github.com/p/package-level",
       "",
       {},
       JsonValue()},
      // No "latest" (or an empty one): any manifest serves; here there is only one.
      {"no latest",
       "{" + pkg_level + R"(, "dist-tags": {"beta": "9.9.9"}, )" + one_version + "}",
       "only",
       "https://github.com/p/manifest",
       "MIT",
       {"k"},
       JsonValue("https://fund.test")},
      {"empty latest",
       "{" + pkg_level + R"(, "dist-tags": {"latest": ""}, )" + one_version + "}",
       "only",
       "https://github.com/p/manifest",
       "MIT",
       {"k"},
       JsonValue("https://fund.test")},
      // A null manifest is an empty one (it once failed the fetch: found by fuzzing).
      {"latest names a null manifest",
       "{" + pkg_level + R"(, "dist-tags": {"latest": "2.0.0"}, "versions": {"2.0.0": null}})",
       "package level",
       "https://github.com/p/package-level",
       "",
       {},
       JsonValue()},
      {"no versions",
       "{" + pkg_level + "}",
       "package level",
       "https://github.com/p/package-level",
       "",
       {},
       JsonValue()},
  };
  // Each row gets its own Fixture because they all serve a different document under the same name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    f.Serve("p", c.body);
    auto pkg = f.npm->FetchPackage(Context::Background(), "p");
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    EXPECT_EQ(pkg->Description, c.description);
    EXPECT_EQ(pkg->Repository, c.repository);
    EXPECT_EQ(pkg->Licenses, c.licenses);
    EXPECT_EQ(pkg->Keywords, c.keywords);
    EXPECT_EQ(pkg->Namespace, "");
    // A manifest without funding, or no manifest at all, still leaves the key in place with a
    // default JsonValue. Meta would report a key that was left out.
    EXPECT_EQ(Meta<JsonValue>(pkg->Metadata, "funding"), c.funding);
    // Counts dist-tags and funding, which must both exist even for the document that has no tags.
    EXPECT_EQ(pkg->Metadata.size(), 2u);
  }
}

// ---- FetchVersions ----

constexpr char kVersions[] = R"({
  "_id": "left-pad",
  "dist-tags": {"latest": "1.3.0"},
  "time": {"created": "2014-03-14T00:00:00.000Z",
           "1.0.0": "2014-03-14T11:58:51.123456789Z",
           "1.1.0": "2015-01-02T03:04:05+05:30",
           "1.2.0": "last tuesday"},
  "versions": {
    "1.0.0": {"version": "not-the-key", "license": {"type": "WTFPL"},
              "dist": {"shasum": "abc", "tarball": "https://t.test/left-pad-1.0.0.tgz"},
              "engines": {"node": ">=0.10"},
              "_npmUser": {"name": "azer", "email": "azer@example.test", "trustedPublisher": {"id": 1}}},
    "1.1.0": {"license": ["MIT", "ISC"], "deprecated": "use String.prototype.padStart",
              "dist": {"shasum": "def", "integrity": "sha512-AAAA",
                       "tarball": "https://t.test/left-pad-1.1.0.tgz"}},
    "1.2.0": {"license": "MIT", "deprecated": "", "dist": {}},
    "1.3.0": {"dist": {"integrity": "", "shasum": ""}}
  }
})";

TEST(Npm, FetchVersionsMapsEveryManifest) {
  Fixture f;
  f.Serve("left-pad", kVersions);
  auto versions = f.npm->FetchVersions(Context::Background(), "left-pad");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre("http://registry.test/left-pad"));
  ASSERT_EQ(versions->size(), 4u);
  using Engines = StringMap;

  const Version* v100 = Find(*versions, "1.0.0");  // the map key, not the manifest's "version"
  ASSERT_NE(v100, nullptr);
  // The nine digits after the second are kept in full: the seconds stand for 11:58:51 UTC and the
  // fraction becomes 123456789 nanoseconds.
  EXPECT_EQ(v100->PublishedAt, Timestamp::FromUnix(1394798331, 123456789));
  EXPECT_EQ(v100->Licenses, "WTFPL");
  // Without an integrity text the shasum is used, with "sha1-" put before it: "abc" gives
  // "sha1-abc".
  EXPECT_EQ(v100->Integrity, "sha1-abc");
  EXPECT_EQ(v100->Status, VersionStatus::kNone);
  // The manifest has no "deprecated" member, but the key is there with an empty text. A version
  // has the same five keys whatever its manifest leaves out.
  EXPECT_THAT(Keys(v100->Metadata),
              ElementsAre("_npmUser", "deprecated", "dist", "engines", "tarball"));
  EXPECT_EQ(Meta<std::string>(v100->Metadata, "deprecated"), "");
  // The fields stand in the order shasum, tarball, integrity. The last is empty here although the
  // version's Integrity is not, so the raw values are kept apart from the derived one.
  EXPECT_EQ(Meta<NpmDist>(v100->Metadata, "dist"),
            (NpmDist{"abc", "https://t.test/left-pad-1.0.0.tgz", ""}));
  EXPECT_EQ(Meta<std::string>(v100->Metadata, "tarball"), "https://t.test/left-pad-1.0.0.tgz");
  EXPECT_EQ(Meta<Engines>(v100->Metadata, "engines"), (Engines{{"node", ">=0.10"}}));
  // The whole object is kept, including members with no field of their own, such as the nested
  // trustedPublisher.
  EXPECT_EQ(Meta<Object>(v100->Metadata, "_npmUser"),
            (Object{{"name", "azer"},
                    {"email", "azer@example.test"},
                    {"trustedPublisher", J(R"({"id": 1})")}}));

  const Version* v110 = Find(*versions, "1.1.0");
  ASSERT_NE(v110, nullptr);
  // The local time 03:04:05 with offset +05:30 is 21:34:05 UTC on the day before, and the seconds
  // count that instant. The offset is 5.5 times 3600, or 19800 seconds.
  EXPECT_EQ(v110->PublishedAt.UnixSeconds(), 1420148045);
  EXPECT_EQ(v110->PublishedAt.OffsetSeconds(), 19800);  // the written offset is kept
  EXPECT_EQ(v110->Licenses, "MIT,ISC");
  EXPECT_EQ(v110->Integrity, "sha512-AAAA");  // integrity wins over shasum
  EXPECT_EQ(v110->Status, VersionStatus::kDeprecated);
  EXPECT_EQ(Meta<std::string>(v110->Metadata, "deprecated"), "use String.prototype.padStart");
  // An absent object gives an empty map of the expected kind, so a reader need not handle a
  // missing key or another kind.
  EXPECT_THAT(Meta<Engines>(v110->Metadata, "engines"), IsEmpty());
  EXPECT_THAT(Meta<Object>(v110->Metadata, "_npmUser"), IsEmpty());

  const Version* v120 = Find(*versions, "1.2.0");
  ASSERT_NE(v120, nullptr);
  EXPECT_FALSE(v120->PublishedAt.IsSet());  // a time that does not parse is unset, not an error
  EXPECT_EQ(v120->Status, VersionStatus::kNone);  // an empty message is no deprecation
  EXPECT_EQ(v120->Integrity, "");
  // An empty "dist" is accepted and gives a record with three empty fields; the separate "tarball"
  // entry is empty with it.
  EXPECT_EQ(Meta<NpmDist>(v120->Metadata, "dist"), NpmDist{});
  EXPECT_EQ(Meta<std::string>(v120->Metadata, "tarball"), "");

  const Version* v130 = Find(*versions, "1.3.0");
  ASSERT_NE(v130, nullptr);
  EXPECT_FALSE(v130->PublishedAt.IsSet());  // no time entry
  // Both checksums are present but empty. The result must be empty too, not a bare "sha1-" prefix.
  EXPECT_EQ(v130->Integrity, "");
  EXPECT_EQ(v130->Licenses, "");
  EXPECT_EQ(v130->Metadata.size(), 5u);
}

// Each version's time is its own entry of "time", in whatever order "time" lists them: the same
// order as "versions" (after "created" and "modified"), reversed, shuffled, with entries missing
// or more entries between them than a look-ahead would pass.
TEST(Npm, FetchVersionsFindsEachTimeInAnyOrder) {
  // The order here is also the order in which the document below lists its versions, and the
  // results are compared with it by position.
  const std::vector<std::string> numbers = {"1.0.0", "1.1.0", "2.0.0", "2.1.0", "3.0.0"};
  // Gives each version its own day, so a time taken from the wrong entry is noticed: index 0 is
  // 2020-01-01 and index 4 is 2020-01-05. The fixed "0" before the day limits the index to 8.
  const auto time_of = [](std::size_t i) {
    return "2020-01-0" + std::to_string(i + 1) + "T00:00:00Z";
  };
  // Each row lists the indices of `numbers` in the order "time" holds them; -1 is an entry of
  // another name ("created", "modified" or a version no longer in "versions").
  const std::vector<std::vector<int>> orders = {
      {-1, -1, 0, 1, 2, 3, 4}, {4, 3, 2, 1, 0},           {2, 0, 4, 1, 3},
      {0, -1, -1, -1, -1, 1},  {-1, -1, -1, -1, 3, 4, 0}, {1, 3},
  };
  for (const auto& order : orders) {
    // The text starts with one character, the opening brace, so a size above 1 means that an entry
    // has been written and a comma is due. The versions below are joined in the same way.
    std::string time = R"({)";
    int other = 0;
    for (int i : order) {
      if (time.size() > 1) time += ',';
      if (i < 0) {
        // The counter makes each of these names different, and none of them is in numbers. Their
        // year is 2019, so a time wrongly taken from one of them could not equal an expected time.
        time += "\"9.9." + std::to_string(other++) + "\":\"2019-01-01T00:00:00Z\"";
      } else {
        time += "\"" + numbers[static_cast<std::size_t>(i)] + "\":\"" +
                time_of(static_cast<std::size_t>(i)) + "\"";
      }
    }
    time += '}';
    std::string versions = "{";
    for (const std::string& n : numbers) {
      if (versions.size() > 1) versions += ',';
      versions += "\"" + n + "\":{\"dist\":{}}";
    }
    versions += '}';
    Fixture f;
    // Puts "versions" before "time", so the version numbers are read before the times that belong
    // to them.
    f.Serve("p", R"({"_id":"p","versions":)" + versions + R"(,"time":)" + time + "}");
    auto got = f.npm->FetchVersions(Context::Background(), "p");
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    ASSERT_EQ(got->size(), numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      // The versions come back in the order of the document, however "time" was arranged.
      const Version& v = (*got)[i];
      EXPECT_EQ(v.Number, numbers[i]);
      // A row such as {1, 3} leaves versions out. Those must have no time at all, not that of a
      // neighbour.
      const bool listed = std::find(order.begin(), order.end(), static_cast<int>(i)) != order.end();
      if (listed) {
        EXPECT_EQ(v.PublishedAt, Timestamp::ParseRFC3339(time_of(i))) << time << " " << v.Number;
      } else {
        EXPECT_FALSE(v.PublishedAt.IsSet()) << time << " " << v.Number;
      }
    }
  }
}

// An unpublished package keeps a document without "versions". That is a success with an empty
// list, not a not-found error, and the "unpublished" entry, an object among the times, does no
// harm.
TEST(Npm, FetchVersionsOfADocumentWithoutVersions) {
  Fixture f;
  f.Serve("gone", R"({"_id": "gone", "name": "gone",
      "time": {"created": "2016-03-23T00:00:00.000Z",
               "unpublished": {"time": "2016-03-23T00:00:00.000Z", "versions": ["1.0.0"]}}})");
  auto versions = f.npm->FetchVersions(Context::Background(), "gone");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  EXPECT_THAT(*versions, IsEmpty());
  auto pkg = f.npm->FetchPackage(Context::Background(), "gone");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "gone");
  // With no manifest to read, the key is still present and holds null.
  EXPECT_TRUE(Meta<JsonValue>(pkg->Metadata, "funding").IsNull());
}

// Manifests from before npm's "license" field give their licence as "licenses": a list of
// {type, url} objects or of texts. It serves only when "license" gives the empty text.
TEST(Npm, OldManifestsGiveTheirLicenceAsLicenses) {
  // Here members is a fragment placed inside the manifest of 1.0.0, so a row controls which
  // licence members exist and in what order.
  struct Case {
    std::string label, members, want;
  };
  // What decides is whether "license" yields a text, not whether it is present: an empty text,
  // null and an object without a "type" all give way to "licenses". The order of the two members
  // in the manifest makes no difference.
  const Case cases[] = {
      {"list of objects", R"("licenses": [{"type": "MIT", "url": "http://opensource.test/mit"}])",
       "MIT"},
      {"list of texts", R"("licenses": ["MIT", "BSD"])", "MIT,BSD"},
      {"one object", R"("licenses": {"type": "BSD", "url": "http://opensource.test/bsd"})", "BSD"},
      {"both: license wins", R"("license": "ISC", "licenses": [{"type": "MIT"}])", "ISC"},
      {"both, licenses first", R"("licenses": ["MIT"], "license": {"type": "ISC"})", "ISC"},
      {"empty license", R"("license": "", "licenses": [{"type": "MIT"}])", "MIT"},
      {"license without a type", R"("license": {"url": "x"}, "licenses": ["MIT"])", "MIT"},
      {"null license", R"("license": null, "licenses": ["MIT"])", "MIT"},
      {"neither", R"("name": "p")", ""},
      {"licenses without a type", R"("licenses": [{"url": "http://opensource.test/mit"}])", ""},
      // An author's value that no record member could hold counts as absent.
      {"out of range", R"("licenses": [1e999])", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    // The tag names the one version there is, so both fetches below work from the same manifest.
    f.Serve("p", R"({"_id": "p", "dist-tags": {"latest": "1.0.0"},
                     "versions": {"1.0.0": {)" +
                     c.members + R"(, "dist": {"shasum": "a"}}}})");
    auto versions = f.npm->FetchVersions(Context::Background(), "p");
    ASSERT_TRUE(versions.has_value()) << versions.error().Message();
    ASSERT_EQ(versions->size(), 1u);
    EXPECT_EQ(versions->front().Licenses, c.want);
    // The package's licence follows the same rule as the version's, so both are held to the same
    // expected text.
    auto pkg = f.npm->FetchPackage(Context::Background(), "p");
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    EXPECT_EQ(pkg->Licenses, c.want);
  }
}

// ---- Members of other shapes ----

// Authors write manifest members in shapes the records do not declare; such a member counts as
// absent and the rest of the document is used.
TEST(Npm, ManifestMembersOfAnotherShapeCountAsAbsent) {
  // Packs many wrong kinds into three manifests, next to members that are right. The right ones
  // must still come through, which shows that a bad member is dropped by itself and does not take
  // its manifest along.
  Fixture f;
  f.Serve("odd", R"({
    "_id": "odd", "dist-tags": {"latest": "1.0.0"},
    "time": {"1.0.0": "2012-01-01T00:00:00.000Z", "0.9.0": 17, "0.8.0": null,
             "unpublished": {"time": "2013-01-01T00:00:00.000Z"}},
    "versions": {
      "1.0.0": {"name": ["odd"], "version": 1, "description": {"text": "odd"},
                "deprecated": false, "engines": ["node >= 0.8"], "_npmUser": "bob",
                "dependencies": ["a"], "devDependencies": {"b": 1}, "maintainers": "bob",
                "optionalDependencies": true, "keywords": "one, two", "license": "MIT",
                "repository": "github.com/odd/odd",
                "dist": {"integrity": "sha512-x", "tarball": "https://t.test/odd.tgz"}},
      "0.9.0": {"deprecated": {"reason": "old"}, "engines": {"node": 8, "npm": ">=1"},
                "dist": {"shasum": "9"}},
      "0.8.0": {"engines": {"node": ">=0.6"}, "deprecated": "gone", "dist": {"shasum": "8"}}
    }
  })");
  Context ctx;
  auto versions = f.npm->FetchVersions(ctx, "odd");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  ASSERT_EQ(versions->size(), 3u);
  using Engines = StringMap;

  const Version* v100 = Find(*versions, "1.0.0");
  ASSERT_NE(v100, nullptr);
  // The boolean false must not count as a deprecation message; only a text that is not empty sets
  // the status.
  EXPECT_EQ(v100->Status, VersionStatus::kNone);
  EXPECT_EQ(Meta<std::string>(v100->Metadata, "deprecated"), "");
  EXPECT_THAT(Meta<Engines>(v100->Metadata, "engines"), IsEmpty());
  EXPECT_THAT(Meta<Object>(v100->Metadata, "_npmUser"), IsEmpty());
  // Licence, integrity and time are well formed in this manifest and survive the wrong members
  // around them.
  EXPECT_EQ(v100->Licenses, "MIT");
  EXPECT_EQ(v100->Integrity, "sha512-x");
  EXPECT_TRUE(v100->PublishedAt.IsSet());

  const Version* v090 = Find(*versions, "0.9.0");
  ASSERT_NE(v090, nullptr);
  EXPECT_EQ(v090->Status, VersionStatus::kNone);
  // One entry of the wrong kind makes the whole member absent, not just that entry.
  EXPECT_THAT(Meta<Engines>(v090->Metadata, "engines"), IsEmpty());
  EXPECT_FALSE(v090->PublishedAt.IsSet());  // a time entry that is not a text is skipped
  // The time for this version is a number and its engines are unusable, yet the checksum of the
  // same manifest is still read.
  EXPECT_EQ(v090->Integrity, "sha1-9");

  const Version* v080 = Find(*versions, "0.8.0");
  ASSERT_NE(v080, nullptr);
  // This manifest is well formed and just its time entry is null, so the deprecation and the
  // engines are kept while the time stays unset.
  EXPECT_EQ(v080->Status, VersionStatus::kDeprecated);
  EXPECT_EQ(Meta<Engines>(v080->Metadata, "engines"), (Engines{{"node", ">=0.6"}}));
  EXPECT_FALSE(v080->PublishedAt.IsSet());

  // "dependencies" as a list, "optionalDependencies" as a boolean and a devDependencies entry that
  // is not a text are absent; so is the manifest's "maintainers" given as a text, which leaves the
  // package without maintainers.
  auto deps = f.npm->FetchDependencies(ctx, "odd", "1.0.0");
  ASSERT_TRUE(deps.has_value()) << deps.error().Message();
  EXPECT_THAT(*deps, IsEmpty());
  auto maintainers = f.npm->FetchMaintainers(ctx, "odd");
  ASSERT_TRUE(maintainers.has_value()) << maintainers.error().Message();
  EXPECT_THAT(*maintainers, IsEmpty());

  auto pkg = f.npm->FetchPackage(ctx, "odd");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  // The description is an object in the manifest and the package level has none, so nothing is
  // left to fall back on. The keywords are one text with a comma, which is not split.
  EXPECT_EQ(pkg->Description, "");
  EXPECT_THAT(pkg->Keywords, IsEmpty());
  EXPECT_EQ(pkg->Licenses, "MIT");
  EXPECT_EQ(pkg->Repository, "https://github.com/odd/odd");
}

// A number beyond a double's range fails a member that would hold it. Members written by authors
// count as absent instead, and "time" is checked only for its kind: every fetch accepts such a
// document alike, whichever members each of them reads.
TEST(Npm, NumbersOutOfRangeInAuthorMembersFailNoFetch) {
  // 1e999 is valid JSON, but a double ends near 1.8e308. The rows place it, or its negative, in
  // members of the package and of a manifest, and once among the times.
  const std::string cases[] = {
      R"({"_id": "p", "homepage": 1e999})",
      R"({"_id": "p", "repository": {"url": 1e999}})",
      R"({"_id": "p", "time": {"1.0.0": 1e999}})",
      R"({"_id": "p", "versions": {"1.0.0": {"license": 1e999}}})",
      R"({"_id": "p", "versions": {"1.0.0": {"keywords": [1e999]}}})",
      R"({"_id": "p", "versions": {"1.0.0": {"repository": 1e999}}})",
      R"({"_id": "p", "versions": {"1.0.0": {"funding": [-1e999]}}})",
  };
  for (const std::string& body : cases) {
    SCOPED_TRACE(body);
    Fixture f;
    f.Serve("p", body);
    // Runs all four fetches, including those that do not use the member in question. A check made
    // in just one of them would let the same document pass in one call and fail in another.
    for (const auto& [fetch, error] : AllFetchErrors(*f.npm, "p")) {
      // The streamed part is evaluated only when the check fails, so the empty optional is not
      // read on success.
      EXPECT_FALSE(error.has_value()) << fetch << ": " << error->Message();
    }
  }
}

// The members the registry writes keep the strict rule: a wrong kind fails the whole fetch.
TEST(Npm, RegistryMembersOfAnotherShapeFailTheDecode) {
  struct Case {
    std::string body, message;
  };
  // Each message gives the path from the top of the document to the bad value, with map keys in
  // quoted brackets and list positions as numbers, then the expected and the found kind. An empty
  // message means that the wording is not compared, as for the text after the end of the document.
  const Case cases[] = {
      {R"({"_id": 5})", "_id: expected string, got number"},
      {R"({"_id": "p", "versions": []})", "versions: expected object, got array"},
      {R"({"_id": "p", "versions": {"1.0.0": "x"}})",
       "versions[\"1.0.0\"]: expected object, got string"},
      {R"({"_id": "p", "versions": {"1.0.0": {"dist": "x"}}})",
       "versions[\"1.0.0\"].dist: expected object, got string"},
      {R"({"_id": "p", "versions": {"1.0.0": {"dist": {"shasum": 1}}}})",
       "versions[\"1.0.0\"].dist.shasum: expected string, got number"},
      {R"({"_id": "p", "dist-tags": {"latest": 1}})",
       "dist-tags[\"latest\"]: expected string, got number"},
      {R"({"_id": "p", "time": "2012-01-01T00:00:00Z"})", "time: expected object, got string"},
      {R"({"_id": "p", "maintainers": [{"name": 1}]})",
       "maintainers[0].name: expected string, got number"},
      {R"({"_id": "p", "description": ["x"]})", "description: expected string, got array"},
      {R"({"_id": "p", "versions": {}} trailing)", ""},
  };
  // The bad member may be one that a fetch has no use for, such as a shasum for FetchMaintainers.
  // It must fail all the same, so the whole document is checked each time.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Fixture f;
    f.Serve("p", c.body);
    // Every fetch reads the same document and rejects it alike.
    for (const auto& [fetch, error] : AllFetchErrors(*f.npm, "p")) {
      SCOPED_TRACE(fetch);
      // Has to stop the test here, since the lines below read through the optional.
      ASSERT_TRUE(error.has_value());
      // The kind of the error is checked in every row, including the one that leaves its wording
      // open.
      EXPECT_NE(error->As<DecodeError>(), nullptr) << error->Message();
      if (!c.message.empty()) {
        EXPECT_EQ(error->Message(), c.message);
      }
    }
  }
}

// ---- FetchDependencies and FetchMaintainers ----

TEST(Npm, FetchDependenciesOfAManifest) {
  // The field versions holds the inside of the "versions" object, while dist_tags is a complete
  // object with its braces. An empty version asks for the latest one.
  struct Case {
    std::string label, versions, dist_tags, version;
    std::vector<std::string> want;
  };
  // Manifests whose members are out of alphabetical order, as authors write them.
  const std::string kinds = R"("2.0.0": {
      "dependencies": {"zeta": "^2.0.0", "alpha": "~1.2", "fsevents": "^1.2.0", "mid": ""},
      "devDependencies": {"tap": "*", "eslint": ">=8"},
      "optionalDependencies": {"fsevents": "^1.2.7", "bufferutil": "4.x"},
      "peerDependencies": {"react": "^18 || ^19", "sass": "^1.3.0", "less": "4"},
      "peerDependenciesMeta": {"sass": {"optional": true}, "less": {"optional": "true"},
                               "react": {"optional": false}, "vue": {"optional": true}},
      "dist": {"shasum": "2"}},
    "1.0.0": {"dependencies": {"old": "1"}, "dist": {"shasum": "1"}})";
  // Traces 2.0.0: fsevents is in both "dependencies" and "optionalDependencies" and appears once,
  // in the optional group with that group's range ^1.2.7. The meta entry for less has the text
  // "true", not a boolean, so less stays required, and vue has a meta entry but no peer
  // dependency, so it is not listed.
  const std::vector<std::string> latest = {"zeta ^2.0.0 runtime",
                                           "alpha ~1.2 runtime",
                                           "mid  runtime",
                                           "tap * development",
                                           "eslint >=8 development",
                                           "fsevents ^1.2.7 runtime optional",
                                           "bufferutil 4.x runtime optional",
                                           "react ^18 || ^19 peer",
                                           "sass ^1.3.0 peer optional",
                                           "less 4 peer"};
  // In the row of author mistakes the name f is first a text and then null. The last value counts,
  // so f disappears, while a keeps its first place and takes the later "3".
  const Case cases[] = {
      // Each kind in turn, each in the manifest's order; npm's copy of an optional dependency in
      // "dependencies" is not listed a second time; only an "optional": true meta entry counts.
      {"latest by the tag", kinds, R"({"latest": "2.0.0"})", "", latest},
      {"named version", kinds, R"({"latest": "2.0.0"})", "1.0.0", {"old 1 runtime"}},
      {"named version, latest elsewhere", kinds, R"({"latest": "1.0.0"})", "2.0.0", latest},
      // Without a "latest" tag the document's first version is the one FetchPackage describes.
      {"no latest tag", kinds, "{}", "", latest},
      // A "latest" tag naming a missing version leaves no manifest, so nothing to depend on.
      {"latest names a missing version", kinds, R"({"latest": "3.0.0"})", "", {}},
      {"no versions", "", R"({"latest": "1.0.0"})", "", {}},
      {"manifest without dependencies", R"("1.0.0": {"name": "p"})", "{}", "1.0.0", {}},
      // Entries that are not texts are left out, the rest of the map kept; a map of another
      // shape is absent; a name written twice keeps its first place and its last value.
      {"author mistakes",
       R"("1.0.0": {"dependencies": {"a": "1", "b": null, "c": {"version": "2"}, "d": 4,
                                      "a": "3", "e": "5", "f": "6", "f": null},
                     "devDependencies": ["x"], "optionalDependencies": "y",
                     "peerDependencies": {"p": "1", "q": true},
                     "peerDependenciesMeta": {"p": "optional"}})",
       "{}",
       "1.0.0",
       {"a 3 runtime", "e 5 runtime", "p 1 peer"}},
      {"meta of another shape",
       R"("1.0.0": {"peerDependencies": {"p": "1"}, "peerDependenciesMeta": ["p"]})",
       "{}",
       "1.0.0",
       {"p 1 peer"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    // A scoped name is used so that the request check in this loop also covers the escaping of the
    // slash.
    f.Serve("@scope/pkg", R"({"_id": "@scope/pkg", "dist-tags": )" + c.dist_tags +
                              R"(, "versions": {)" + c.versions + "}}");
    auto deps = f.npm->FetchDependencies(Context::Background(), "@scope/pkg", c.version);
    ASSERT_TRUE(deps.has_value()) << deps.error().Message();
    // The lines are compared in order, which covers both the order of the groups and the order
    // inside each.
    EXPECT_EQ(Lines(*deps), c.want);
    // Picking the version takes no second request; the manifest is found in the document already
    // fetched.
    EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre("http://registry.test/@scope%2Fpkg"));
  }
}

// A version given by name must equal a key of "versions". A leading v, a shortened number and even
// the tag name latest are refused, although an empty version would have led to 1.0.0 through that
// tag.
TEST(Npm, FetchDependenciesOfAVersionTheDocumentLacks) {
  Fixture f;
  f.Serve("p", R"({"_id": "p", "dist-tags": {"latest": "1.0.0"},
                   "versions": {"1.0.0": {"dependencies": {"a": "1"}}}})");
  for (std::string_view version : {"2.0.0", "v1.0.0", "1.0", "latest"}) {
    SCOPED_TRACE(version);
    auto deps = f.npm->FetchDependencies(Context::Background(), "p", version);
    ASSERT_FALSE(deps.has_value());
    EXPECT_THAT(deps.error(), IsNotFound());
    EXPECT_EQ(deps.error().Message(),
              "npm: package p version " + std::string(version) + " not found");
    // Besides the message, the error carries the name and the version as fields, so a caller can
    // tell a missing version from a missing package without reading text.
    const auto* nf = deps.error().As<NotFoundError>();
    ASSERT_NE(nf, nullptr);
    EXPECT_EQ(nf->Name, "p");
    EXPECT_EQ(nf->Version, version);
  }
}

TEST(Npm, FetchMaintainers) {
  // Sets the login and the email and leaves the other fields at their defaults. Since whole
  // records are compared, a filled display name or role would fail the test.
  auto who = [](std::string login, std::string email) {
    Maintainer m;
    m.Login = std::move(login);
    m.Email = std::move(email);
    return m;
  };
  // Manifests with lists of their own; "latest" names the second one.
  const std::string manifests = R"("dist-tags": {"latest": "2.0.0"}, "versions": {
      "1.0.0": {"maintainers": [{"name": "old", "email": "old@example.test"}]},
      "2.0.0": {"maintainers": [{"name": "new", "email": "new@example.test"}, {"name": "bo"}]}})";
  // An entry without an email is kept, with that field empty.
  const std::vector<Maintainer> latest = {who("new", "new@example.test"), who("bo", "")};
  struct Case {
    std::string label, members;
    std::vector<Maintainer> want;
  };
  // The document's own list is used if it has an entry; absent, null and empty all lead on to the
  // chosen manifest. That choice is final: if the manifest has no list, or the tag names a missing
  // version, the result is empty and other manifests are not searched.
  const Case cases[] = {
      {"in the document's order",
       R"("maintainers": [{"name": "zed", "email": "zed@example.test"},
                          {"name": "amy", "email": "amy@example.test"}, {"name": "nomail"}])",
       {who("zed", "zed@example.test"), who("amy", "amy@example.test"), who("nomail", "")}},
      // The document's own list wins over the manifests' lists.
      {"document and manifests",
       R"("maintainers": [{"name": "pkg", "email": "pkg@example.test"}], )" + manifests,
       {who("pkg", "pkg@example.test")}},
      // Without one, the manifest FetchPackage describes gives its list.
      {"absent", manifests, latest},
      {"null", R"("maintainers": null, )" + manifests, latest},
      {"empty", R"("maintainers": [], )" + manifests, latest},
      {"no latest tag: the first manifest",
       R"("versions": {"1.0.0": {"maintainers": [{"name": "first"}]},
                       "0.9.0": {"maintainers": [{"name": "second"}]}})",
       {who("first", "")}},
      {"latest names a missing version",
       R"("dist-tags": {"latest": "3.0.0"},
          "versions": {"1.0.0": {"maintainers": [{"name": "old"}]}})",
       {}},
      {"chosen manifest without a list",
       R"("dist-tags": {"latest": "2.0.0"},
          "versions": {"1.0.0": {"maintainers": [{"name": "old"}]}, "2.0.0": {}})",
       {}},
      // A manifest's list is the author's to write: one of another shape counts as absent.
      {"manifest list of another shape",
       R"("dist-tags": {"latest": "1.0.0"},
          "versions": {"1.0.0": {"maintainers": [{"name": "ok"}, {"name": 7}]},
                       "0.9.0": {"maintainers": [{"name": "unused"}]}})",
       {}},
      {"nothing anywhere", R"("versions": {"1.0.0": {}})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    // The members follow "_id" in the same object, so a row can set the lists, the tags and the
    // versions together.
    f.Serve("p", R"({"_id": "p", )" + c.members + "}");
    auto maintainers = f.npm->FetchMaintainers(Context::Background(), "p");
    ASSERT_TRUE(maintainers.has_value()) << maintainers.error().Message();
    EXPECT_EQ(*maintainers, c.want);
    EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre("http://registry.test/p"));
  }
}

// ---- Requests and errors ----

TEST(Npm, RequestsAndErrors) {
  // This base ends in a slash, while the responses below are registered under kBase, which has
  // none. They are found only if the slash is dropped before the name is added.
  Fixture f("http://registry.test/");
  f.fake->Add(npm::PackageURL(kBase, "@scope/missing"), FakeResponse::Status(404, "{}"));
  f.fake->Add(npm::PackageURL(kBase, "broken"), FakeResponse::Status(500, "oops"));
  f.fake->Add(npm::PackageURL(kBase, "denied"), FakeResponse::Status(403, "no"));
  // Kept in a variable so that the error coming back can be compared with this very one by Is.
  const Error cut = MakePlainError("connection reset");
  f.fake->Add(npm::PackageURL(kBase, "cut"), FakeResponse::Fail(cut));
  Context ctx;

  for (std::size_t which = 0; which < kFetches.size(); ++which) {
    SCOPED_TRACE(kFetches[which]);
    // Runs all four fetches and keeps the result of one, so each call costs four requests. The
    // count after the loop depends on this.
    auto fetch = [&](std::string_view name) { return AllFetchErrors(*f.npm, name)[which].second; };
    auto missing = fetch("@scope/missing");
    ASSERT_TRUE(missing.has_value());
    EXPECT_THAT(*missing, IsNotFound());
    EXPECT_EQ(missing->Message(), "npm: package @scope/missing not found");
    // The scoped name is reported as the caller wrote it, not in the escaped form used for the
    // request.
    const auto* nf = missing->As<NotFoundError>();
    ASSERT_NE(nf, nullptr);
    EXPECT_EQ(nf->Ecosystem, "npm");
    EXPECT_EQ(nf->Name, "@scope/missing");

    auto broken = fetch("broken");
    ASSERT_TRUE(broken.has_value());
    EXPECT_THAT(*broken, IsHTTPError(500));
    // A server error must stay distinct from a missing package, or a caller would take an outage
    // for a package that does not exist.
    EXPECT_THAT(*broken, ::testing::Not(IsNotFound()));
    EXPECT_THAT(*fetch("denied"), IsHTTPError(403));
    auto transport = fetch("cut");
    ASSERT_TRUE(transport.has_value());
    EXPECT_TRUE(transport->Is(cut));  // returned unchanged
  }
  // One request per fetch, with the trailing "/" of the base URL not doubled.
  EXPECT_EQ(f.fake->Count("http://registry.test/@scope%2Fmissing"), 4u * kFetches.size());

  // A name that would change what is requested is refused before any request.
  const auto before = f.fake->Requests().size();
  // Two of the names are path steps, two would begin a query or a fragment, and the last is the
  // escaped form of a dot. Each would reach another address than that of a package by this name.
  for (std::string_view name : {"..", ".", "a?b", "a#b", "%2e"}) {
    for (const auto& [fetch, error] : AllFetchErrors(*f.npm, name)) {
      ASSERT_TRUE(error.has_value()) << fetch;
      EXPECT_EQ(error->Message(), "invalid package name: " + std::string(name)) << fetch;
    }
  }
  // The count is unchanged after twenty refused fetches, so the name is checked before the
  // transport is used.
  EXPECT_EQ(f.fake->Requests().size(), before);
}

// ---- The recorded documents of real packages ----

TEST(Npm, RealDocuments) {
  // The expected values describe the recorded documents and have to be updated when a recording is
  // replaced.
  struct Case {
    std::string name, latest, repository, licenses;
    // A version whose manifest predates "license" and gives "licenses", with that licence.
    std::string old, old_licenses;
  };
  // A repository given in short form, such as lodash/lodash, is passed on as written and not
  // expanded to an address. The row for next has no old version, so the last check is skipped for
  // it.
  const Case cases[] = {
      {"lodash", "4.18.1", "lodash/lodash", "MIT", "0.1.0", "MIT"},
      {"react", "19.3.1", "https://github.com/react/react", "MIT", "0.0.1", "MIT"},
      {"typescript", "7.1.2", "https://github.com/microsoft/TypeScript", "Apache-2.0", "0.8.2",
       "Apache License 2.0"},
      {"next", "16.5.2", "vercel/next.js", "MIT", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TESSARY_FIXTURE_OR_SKIP(body, "npm/" + c.name + ".json");
    // The number of versions, read independently of the records.
    auto doc = json::Parse(body);
    ASSERT_TRUE(doc.has_value()) << doc.error().Message();
    const JsonValue* manifests = doc->Find("versions");
    ASSERT_NE(manifests, nullptr);
    // Counted from the parsed JSON and not from a fetch, so a version lost in the mapping would
    // show up as a difference.
    const std::size_t count = manifests->AsObject()->size();
    // Manifests that give a licence in neither form.
    std::size_t unlicensed = 0;
    for (const auto& [number, manifest] : *manifests->AsObject()) {
      // Looks for the presence of the members and not at their contents. The count below thus also
      // fails if a licence is present but could not be read.
      if (manifest.Find("license") == nullptr && manifest.Find("licenses") == nullptr) ++unlicensed;
    }

    Fixture f;
    f.Serve(c.name, body);
    Context ctx;
    auto pkg = f.npm->FetchPackage(ctx, c.name);
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    EXPECT_EQ(pkg->Name, c.name);
    EXPECT_EQ(pkg->Repository, c.repository);
    EXPECT_EQ(pkg->Licenses, c.licenses);
    EXPECT_FALSE(pkg->Description.empty());
    // Here at() throws if the tag is missing, which fails the test as well.
    EXPECT_EQ(Meta<StringMap>(pkg->Metadata, "dist-tags").at("latest"), c.latest);

    auto versions = f.npm->FetchVersions(ctx, c.name);
    ASSERT_TRUE(versions.has_value()) << versions.error().Message();
    EXPECT_EQ(versions->size(), count);
    std::size_t without_licence = 0;
    for (const Version& v : *versions) {
      if (v.Licenses.empty()) ++without_licence;
      EXPECT_TRUE(v.PublishedAt.IsSet()) << v.Number;
      // Accepts either origin of the checksum: an integrity text used as it is, or a shasum with
      // its prefix added. An empty value fails.
      EXPECT_TRUE(v.Integrity.starts_with("sha512-") || v.Integrity.starts_with("sha1-"))
          << v.Number << ": " << v.Integrity;
      EXPECT_FALSE(Meta<std::string>(v.Metadata, "tarball").empty()) << v.Number;
      EXPECT_EQ(v.Metadata.size(), 5u) << v.Number;
    }
    // The versions without a licence must be as many as the manifests that state none, so the
    // mapping may neither lose a licence nor invent one.
    EXPECT_EQ(without_licence, unlicensed);
    if (!c.old.empty()) {
      const Version* old = Find(*versions, c.old);
      ASSERT_NE(old, nullptr);
      EXPECT_EQ(old->Licenses, c.old_licenses);
    }
  }
}

// Compares complete dependency lists in the order of the recorded manifests. The rows cover the
// latest version with an empty text, old versions by number, and packages whose latest version
// depends on nothing.
TEST(Npm, RealDocumentsDependenciesAndMaintainers) {
  struct Case {
    std::string name, version;
    std::vector<std::string> want;
  };
  // The first row shows the order of the groups in a real manifest: plain runtime entries, then
  // optional ones, then peers. The alternatives in the range for react contain spaces and bars and
  // must come through unchanged.
  const Case cases[] = {
      {"next",
       "",
       {"@next/env 16.5.2 runtime",
        "@next/safe-image-optimization 0.0.5 runtime",
        "@swc/helpers 0.5.24 runtime",
        "baseline-browser-mapping ^2.9.19 runtime",
        "caniuse-lite ^1.0.30001579 runtime",
        "postcss 8.5.23 runtime",
        "styled-jsx 5.1.6 runtime",
        "sharp ^0.35.6 runtime optional",
        "@next/swc-darwin-arm64 16.5.2 runtime optional",
        "@next/swc-darwin-x64 16.5.2 runtime optional",
        "@next/swc-linux-arm64-gnu 16.5.2 runtime optional",
        "@next/swc-linux-arm64-musl 16.5.2 runtime optional",
        "@next/swc-linux-x64-gnu 16.5.2 runtime optional",
        "@next/swc-linux-x64-musl 16.5.2 runtime optional",
        "@next/swc-win32-arm64-msvc 16.5.2 runtime optional",
        "@next/swc-win32-x64-msvc 16.5.2 runtime optional",
        "@opentelemetry/api ^1.1.0 peer optional",
        "@playwright/test ^1.51.1 peer optional",
        "babel-plugin-react-compiler * peer optional",
        "react ^18.2.0 || 19.0.0-rc-de68d2f4-20241204 || ^19.0.0 peer",
        "react-dom ^18.2.0 || 19.0.0-rc-de68d2f4-20241204 || ^19.0.0 peer",
        "sass ^1.3.0 peer optional"}},
      {"next",
       "0.2.1",
       {"es5-ext 0.6.x runtime", "deferred 0.2.x runtime", "tad 0.1.x development"}},
      {"react",
       "0.1.2",
       {"eventemitter2 ~0.4.1 runtime", "sprintf ~0.1.1 runtime", "ensure-array ~0.0.2 runtime",
        "tap ~0.1.0 development", "tapr ~0.1.0 development"}},
      {"react", "", {}},
      {"lodash", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + "@" + c.version);
    TESSARY_FIXTURE_OR_SKIP(body, "npm/" + c.name + ".json");
    Fixture f;
    f.Serve(c.name, body);
    auto deps = f.npm->FetchDependencies(Context::Background(), c.name, c.version);
    ASSERT_TRUE(deps.has_value()) << deps.error().Message();
    EXPECT_EQ(Lines(*deps), c.want);
    // The recorded documents carry no "maintainers" list.
    auto maintainers = f.npm->FetchMaintainers(Context::Background(), c.name);
    ASSERT_TRUE(maintainers.has_value()) << maintainers.error().Message();
    // Neither the document nor the chosen manifest gives a list, which is a success with nothing
    // in it.
    EXPECT_THAT(*maintainers, IsEmpty());
  }
  // The 21 platform packages of typescript's latest version, all optional, in the manifest's
  // order (not alphabetical).
  TESSARY_FIXTURE_OR_SKIP(body, "npm/typescript.json");
  Fixture f;
  f.Serve("typescript", body);
  auto deps = f.npm->FetchDependencies(Context::Background(), "typescript", "");
  ASSERT_TRUE(deps.has_value()) << deps.error().Message();
  // Must stop the test when the list is empty, because front() and back() below are undefined on
  // an empty vector.
  ASSERT_FALSE(deps->empty());
  // The first and the last line fix both ends of the order; sorted by name, the win32 entry would
  // not come before the sunos one.
  EXPECT_EQ(Line(deps->front()), "@typescript/typescript-win32-x64 7.1.2 runtime optional");
  EXPECT_EQ(Line(deps->back()), "@typescript/typescript-sunos-x64 7.1.2 runtime optional");
  for (const Dependency& d : *deps) EXPECT_TRUE(d.Optional) << d.Name;
}

// Real documents carry "deprecated": false (react) and "engines" as a list (lodash): the fetch
// still succeeds and those members count as absent.
TEST(Npm, RealDocumentsWithMembersOfAnotherShape) {
  struct Case {
    std::string name, version;
  };
  // The react version has the boolean deprecation, and the lodash version has the engines given as
  // a list.
  const Case cases[] = {{"react", "16.14.0"}, {"lodash", "0.1.0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TESSARY_FIXTURE_OR_SKIP(body, "npm/" + c.name + ".json");
    Fixture f;
    f.Serve(c.name, body);
    auto versions = f.npm->FetchVersions(Context::Background(), c.name);
    ASSERT_TRUE(versions.has_value()) << versions.error().Message();
    const Version* v = Find(*versions, c.version);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Status, VersionStatus::kNone);
    EXPECT_EQ(Meta<std::string>(v->Metadata, "deprecated"), "");
    // The engines are checked for lodash alone, as that is the document with the list; the
    // deprecation checks above apply to both.
    if (c.name == "lodash") {
      EXPECT_THAT(Meta<StringMap>(v->Metadata, "engines"), IsEmpty());
    }
  }
}

}  // namespace
}  // namespace tessary
