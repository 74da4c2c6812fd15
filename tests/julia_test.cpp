/*
 * Tests a Julia package registry client that reads TOML files over HTTP, from path building and
 * parsing up to whole fetches. The parsing, range and dependency functions are called directly on
 * strings. The fetch tests first register answers by full URL in a fake transport, then run the
 * client on it and check the result, the error or the requested URLs. Two orders of versions run
 * through the cases: FetchVersions lists them in descending byte order, while LatestVersion and
 * FetchDependencies without a version pick the highest by number.
 */
#include "julia/julia.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_transport.hpp"
#include "support/fixtures.hpp"
#include "support/matchers.hpp"
#include "support/records_support.hpp"
#include "tessary/tessary.hpp"

namespace tessary::julia {
namespace {

using ::testing::ElementsAre;
using testing::FakeClient;
using testing::FakeResponse;
using testing::FakeTransport;
using ::testing::IsEmpty;
using testing::IsHTTPError;
using testing::IsNotFound;

// No slash at the end, because the paths given to At bring their own.
constexpr char kBase[] = "http://general.test/reg";

std::string At(const std::string& path) { return std::string(kBase) + path; }

// Keeps the input order, so a test can check how the versions are sorted and use a position in the
// result as an index into the versions themselves.
std::vector<std::string> Numbers(const std::vector<Version>& versions) {
  std::vector<std::string> out;
  for (const Version& v : versions) out.push_back(v.Number);
  return out;
}

// Joins a client to a fake transport that the test keeps a share of, so answers can be added after
// the client is built and the request log read after the calls. A test passes its own base to
// check how the client treats a trailing slash or a mirror address.
struct Fixture {
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  std::unique_ptr<tessary::Registry> julia;
  explicit Fixture(std::string base = kBase) {
    julia = std::move(*New("julia", base, FakeClient(fake)));
  }
};

// The directory is the upper-cased first byte written as UTF-8, while the name after the slash
// keeps its bytes. For 0xFF that means U+00FF, whose upper case U+0178 lies outside Latin-1 and is
// encoded as C5 B8. Characters without case, such as 1 and _, stand for themselves, and an empty
// name gives an empty path rather than a lone slash.
TEST(JuliaGetPackagePath, FirstByteUpperCased) {
  struct Case {
    std::string name, path;
  };
  // The last name is split into two literals because a hex escape swallows every hex digit that
  // follows it: the c of "clair" would become part of \xA9.
  const std::vector<Case> cases = {
      {"JSON", "J/JSON"},
      {"example", "E/example"},
      {"1x", "1/1x"},
      {"_a", "_/_a"},
      {"", ""},
      // The first byte alone, read as Latin-1: 0xE9 is "é", upper-cased "É".
      {"\xE9t\xE9", "\xC3\x89/\xE9t\xE9"},
      {"\xFFx", "\xC5\xB8/\xFFx"},  // "ÿ" becomes "Ÿ"
      {"\xDFx", "\xC3\x9F/\xDFx"},  // "ß" has no simple upper case
      {"\xC3\xA9"
       "clair",
       "\xC3\x83/\xC3\xA9"
       "clair"},  // of "é" in UTF-8 only the byte 0xC3 ("Ã")
  };
  for (const auto& c : cases) EXPECT_EQ(GetPackagePath(c.name), c.path) << c.name;
}

// The cases pin down a line reader, not a TOML parser: table headers do not scope the keys below
// them, so a name under [extra] overrides the one at the top. Only double quotes at the two ends
// of a value are removed. In "r" # c the value ends in c, so just the opening quote goes and r" #
// c remains.
TEST(JuliaParsePackageToml, KeysAndValues) {
  struct Case {
    std::string name, text;
    packageInfo want;
  };
  // The expected packageInfo values written without field names follow the order name, uuid, repo,
  // subdir. Fields left out are empty, which is also what a key missing from the text must give.
  const std::vector<Case> cases = {
      {"quoted and bare values",
       "name = \"Foo\"\nuuid = 1234\nrepo = \"https://github.com/o/Foo.jl.git\"\nsubdir = \"lib\"",
       {"Foo", "1234", "https://github.com/o/Foo.jl.git", "lib"}},
      {"comments, blanks and lines without \"=\"",
       "# name = \"No\"\n\n  [package]\nname\nname = \"Yes\"\r\n",
       {.name = "Yes"}},
      {"keys inside tables, the last wins", "name = \"A\"\n[extra]\nname = \"B\"\n", {.name = "B"}},
      {"keys are exact", "Name = \"X\"\n\"name\" = \"Y\"\nname=\"Z\"", {.name = "Z"}},
      {"the first \"=\" splits", "repo = \"a=b\"", {.repo = "a=b"}},
      {"every surrounding double quote goes, nothing else is decoded",
       "name = \"\"x\"\"\nuuid = 'u'\nrepo = \"r\" # c\nsubdir = \"a\\tb\"",
       {"x", "'u'", "r\" # c", "a\\tb"}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParsePackageToml(c.text), c.want) << c.name;
}

// A header starts a new entry under the text between its brackets, less the surrounding double
// quotes, and the hash line below fills it. A repeated header therefore starts from nothing and
// does not merge: the second [1.0] without a hash leaves an empty string where "old" was. In [
// "1.0" ] the spaces are the outermost characters, so the quotes inside them stay in the key.
TEST(JuliaParseVersionsToml, TablesAndHashes) {
  using Map = std::map<std::string, versionInfo>;
  struct Case {
    std::string name, text;
    Map want;
  };
  const std::vector<Case> cases = {
      {"tables with their hashes",
       "[\"1.0.0\"]\ngit-tree-sha1 = \"aa\"\n\n[\"0.9.0\"]\ngit-tree-sha1 = \"bb\"\n",
       {{"1.0.0", {"aa"}}, {"0.9.0", {"bb"}}}},
      {"a repeated table keeps its last values",
       "[\"1.0\"]\ngit-tree-sha1 = \"old\"\n[\"2.0\"]\ngit-tree-sha1 = \"x\"\n[\"1.0\"]\n"
       "git-tree-sha1 = \"new\"",
       {{"1.0", {"new"}}, {"2.0", {"x"}}}},
      {"a repeated table without a hash replaces the earlier one",
       "[\"1.0\"]\ngit-tree-sha1 = \"old\"\n[\"1.0\"]\nyanked = true\n",
       {{"1.0", {""}}}},
      {"a yanked flag is ignored",
       "[\"1.0\"]\nyanked = true\ngit-tree-sha1 = \"h\"\n",
       {{"1.0", {"h"}}}},
      {"lines before the first table and empty headers collect nothing",
       "git-tree-sha1 = \"lost\"\n[]\ngit-tree-sha1 = \"lost too\"\n[1.2]\n",
       {{"1.2", {""}}}},
      {"spaces inside the brackets stay",
       "[ \"1.0\" ]\n# c\n  git-tree-sha1=h  \r\n",
       {{" \"1.0\" ", {"h"}}}},
      {"not TOML", "<html>\n[\n]\n", {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseVersionsToml(c.text), c.want) << c.name;
}

TEST(JuliaParsers, StopAtAnOverlongLine) {
  // A comment line would be ignored anyway, so only its length can make the parsers stop. Neither
  // reports an error: what was read before it is returned.
  const std::string too_long = "# " + std::string(70000, 'x') + "\n";
  // The open table is stored; nothing after the long line is read.
  EXPECT_EQ(ParseVersionsToml("[\"1.0\"]\ngit-tree-sha1 = \"h\"\n" + too_long +
                              "[\"2.0\"]\ngit-tree-sha1 = \"i\"\n"),
            (std::map<std::string, versionInfo>{{"1.0", {"h"}}}));
  EXPECT_EQ(ParsePackageToml("name = \"A\"\n" + too_long + "uuid = \"u\"\n"),
            (packageInfo{.name = "A"}));
  // A line of exactly 65,536 bytes with its line end is still read.
  const std::string fits = "# " + std::string(65536 - 3, 'x') + "\n";
  // The line holds 2 bytes of "# ", 65,533 of x and 1 line end, which makes 65,536. The uuid
  // behind it shows that reading went on.
  EXPECT_EQ(ParsePackageToml("name = \"A\"\n" + fits + "uuid = \"u\"\n"),
            (packageInfo{.name = "A", .uuid = "u"}));
}

TEST(JuliaFetchPackage, ReadsPackageToml) {
  Fixture f("http://general.test/reg/");
  f.fake->Add(At("/E/example/Package.toml"),
              FakeResponse::Ok("name = \"Example\"\nuuid = \"7876af07\"\nrepo = "
                               "\"https://github.com/JuliaLang/Example.jl.git\"\n"));
  auto pkg = f.julia->FetchPackage(Context::Background(), "example");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  // The base was given with a trailing slash, yet the URL has a single one at the join, and one
  // request is enough for the whole package.
  EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(At("/E/example/Package.toml")));
  // The lookup used "example" in lower case; the name in the file takes precedence over the name
  // asked for.
  EXPECT_EQ(pkg->Name, "Example");  // from the file
  EXPECT_EQ(pkg->Repository, "https://github.com/JuliaLang/Example.jl.git");
  EXPECT_EQ(pkg->Description, "");
  EXPECT_EQ(pkg->Homepage, "");
  EXPECT_EQ(pkg->Licenses, "");
  EXPECT_THAT(pkg->Keywords, IsEmpty());
  // The subdir key is present although the file has no such line, so readers of the metadata find
  // an empty string and not a missing key.
  EXPECT_EQ(pkg->Metadata,
            (Metadata{{"uuid", std::string("7876af07")}, {"subdir", std::string()}}));
}

// Byte order puts "0.9.0" before "0.10.0", since the first difference is 9 against 1. The yanked
// 1.0.0 is still listed and carries no special status, and a table without a hash gives an empty
// git-tree-sha1 value.
TEST(JuliaFetchVersions, DescendingByteOrderWithHashes) {
  Fixture f;
  f.fake->Add(At("/F/Foo/Versions.toml"),
              FakeResponse::Ok("[\"0.9.0\"]\ngit-tree-sha1 = \"a\"\n[\"1.0.0\"]\ngit-tree-sha1 = "
                               "\"b\"\nyanked = true\n[\"0.10.0\"]\n"));
  f.fake->Add(At("/E/Empty/Versions.toml"), FakeResponse::Ok(""));
  auto versions = f.julia->FetchVersions(Context::Background(), "Foo");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  EXPECT_THAT(Numbers(*versions), ElementsAre("1.0.0", "0.9.0", "0.10.0"));
  // Listed in the order of the sorted result, not of the file: 1.0.0 has b, 0.9.0 has a and 0.10.0
  // has none.
  const std::vector<std::string> hashes = {"b", "a", ""};
  for (std::size_t i = 0; i < versions->size(); ++i) {
    const Version& v = (*versions)[i];
    EXPECT_EQ(v.Metadata, (Metadata{{"git-tree-sha1", hashes[i]}})) << v.Number;
    EXPECT_EQ(v.Status, VersionStatus::kNone);
    EXPECT_FALSE(v.PublishedAt.IsSet());
    EXPECT_EQ(v.Licenses, "");
    EXPECT_EQ(v.Integrity, "");
  }
  // A file that exists but is empty means a package with no versions, which is a success and not a
  // not-found error.
  auto empty = f.julia->FetchVersions(Context::Background(), "Empty");
  ASSERT_TRUE(empty.has_value()) << empty.error().Message();
  EXPECT_THAT(*empty, IsEmpty());
}

// Nothing is registered for "gone", and that must surface as not found with the package named in
// the message. Other failing statuses must stay distinguishable from it, or an outage would look
// like a package that does not exist.
TEST(JuliaFetch, Errors) {
  Fixture f;
  f.fake->Add(At("/B/Broken/Package.toml"), FakeResponse::Status(500, "oops"));
  f.fake->Add(At("/B/Broken/Versions.toml"), FakeResponse::Status(429));
  Context ctx;
  auto missing = f.julia->FetchPackage(ctx, "gone");
  EXPECT_THAT(missing, IsNotFound());
  EXPECT_EQ(missing.error().Message(), "julia: package gone not found");
  EXPECT_THAT(f.julia->FetchVersions(ctx, "gone"), IsNotFound());
  EXPECT_THAT(f.julia->FetchPackage(ctx, "Broken"), IsHTTPError(500));
  // The check for 429 is deliberately loose: it must be an error and must not be the not-found
  // one.
  auto limited = f.julia->FetchVersions(ctx, "Broken");
  ASSERT_FALSE(limited.has_value());
  EXPECT_THAT(limited, ::testing::Not(IsNotFound()));

  // A # would start the fragment of a URL and cut the path short, so the name must be refused
  // before a request goes out. The unchanged request count shows that.
  auto before = f.fake->Requests().size();
  auto bad = f.julia->FetchPackage(ctx, "A#b");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "invalid package name: A#b");
  EXPECT_EQ(f.fake->Requests().size(), before);
}

// The web links and the purl do not depend on the base URL: the client points at a mirror, and the
// links still lead to the public sites. Download gives an empty string with or without a version.
TEST(JuliaURLs, Builders) {
  Fixture f("https://mirror.test/General/");
  const URLBuilder& urls = f.julia->URLs();
  EXPECT_EQ(urls.Registry("HTTP", ""), "https://juliahub.com/ui/Packages/General/HTTP");
  EXPECT_EQ(urls.Registry("HTTP", "1.10.0"),
            "https://juliahub.com/ui/Packages/General/HTTP/1.10.0");
  EXPECT_EQ(urls.Download("HTTP", ""), "");
  EXPECT_EQ(urls.Download("HTTP", "1.10.0"), "");

  struct Case {
    std::string name, version, purl;
  };
  // The name is first reduced to letters, decimal digits, hyphens, dots and underscores, then
  // percent-encoded. "My Pkg/x@y!" loses the space, slash, at sign and exclamation mark and
  // becomes MyPkgxy. Letters and digits outside ASCII survive, so the Arabic digit D9 A1 appears
  // as %D9%A1. The version is only encoded: its space turns into %20 and its plus sign stays.
  const std::vector<Case> cases = {
      {"HTTP", "", "pkg:julia/HTTP"},
      {"HTTP", "1.10.0+x y", "pkg:julia/HTTP@1.10.0+x%20y"},  // the version is not filtered
      {"My Pkg/x@y!", "1.0", "pkg:julia/MyPkgxy@1.0"},
      {"a-b.c_d", "", "pkg:julia/a-b.c_d"},
      {"\xC3\x9Cn\xC3\xAF\xD9\xA1\xD9\xA2", "", "pkg:julia/%C3%9Cn%C3%AF%D9%A1%D9%A2"},
      {"x\xFFy\xE2\x85\xA0z", "", "pkg:julia/xyz"},  // invalid bytes and "Ⅰ" (a letter number)
      {"", "", ""},                                  // nothing left of the name: no purl
  };
  for (const auto& c : cases) EXPECT_EQ(urls.PURL(c.name, c.version), c.purl) << c.name;
  EXPECT_EQ(f.julia->Ecosystem(), "julia");
  EXPECT_EQ(DefaultURL("julia"),
            "https://raw.githubusercontent.com/JuliaRegistries/General/master");
}

TEST(JuliaFixtures, RealRegistryFiles) {
  TESSARY_FIXTURE_OR_SKIP(example_pkg, "julia/General_E_Example_Package.toml");
  TESSARY_FIXTURE_OR_SKIP(example_versions, "julia/General_E_Example_Versions.toml");
  TESSARY_FIXTURE_OR_SKIP(http_pkg, "julia/General_H_HTTP_Package.toml");
  TESSARY_FIXTURE_OR_SKIP(http_versions, "julia/General_H_HTTP_Versions_2020.toml");
  Fixture f;
  f.fake->Add(At("/E/Example/Package.toml"), FakeResponse::Ok(example_pkg));
  f.fake->Add(At("/E/Example/Versions.toml"), FakeResponse::Ok(example_versions));
  f.fake->Add(At("/H/HTTP/Package.toml"), FakeResponse::Ok(http_pkg));
  f.fake->Add(At("/H/HTTP/Versions.toml"), FakeResponse::Ok(http_versions));
  Context ctx;

  auto pkg = f.julia->FetchPackage(ctx, "Example");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "Example");
  EXPECT_EQ(pkg->Repository, "https://github.com/JuliaLang/Example.jl.git");
  EXPECT_EQ(pkg->Metadata, (Metadata{{"uuid", std::string("7876af07-990d-54b4-ab0e-23690620f79a")},
                                     {"subdir", std::string()}}));
  pkg = f.julia->FetchPackage(ctx, "HTTP");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Repository, "https://GitHub.com/JuliaWeb/HTTP.jl.git");  // as written

  auto versions = f.julia->FetchVersions(ctx, "Example");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  // front and back below need at least one element, so an empty list has to end the test here.
  ASSERT_FALSE(versions->empty());
  EXPECT_EQ(versions->front().Number, "0.5.4");
  EXPECT_EQ(std::get<std::string>(versions->front().Metadata.at("git-tree-sha1")),
            "11820aa9c229fd3833d4bd69e5e75ef4e7273bf1");
  EXPECT_EQ(versions->back().Number, "0.0.1");

  versions = f.julia->FetchVersions(ctx, "HTTP");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  std::vector<std::string> numbers = Numbers(*versions);
  // Ascending order seen from the back is descending order from the front, and equal neighbours
  // would pass.
  EXPECT_TRUE(std::is_sorted(numbers.rbegin(), numbers.rend()));
  // By bytes "0.9.9" comes before "0.9.14", so the first entry of this list is not the highest
  // version.
  EXPECT_THAT(std::vector<std::string>(numbers.begin(), numbers.begin() + 3),
              ElementsAre("0.9.9", "0.9.8", "0.9.7"));
  // A SHA-1 written in hex has 40 characters, so a leftover quote or a cut value would show up
  // here.
  for (const Version& v : *versions) {
    EXPECT_EQ(std::get<std::string>(v.Metadata.at("git-tree-sha1")).size(), 40u) << v.Number;
  }
  auto it = std::find(numbers.begin(), numbers.end(), "0.8.8");
  ASSERT_NE(it, numbers.end());
  // numbers was built from versions in the same order, so the position found in one is valid in
  // the other.
  EXPECT_EQ(std::get<std::string>((*versions)[it - numbers.begin()].Metadata.at("git-tree-sha1")),
            "5c49dab19938b119fe204fd7d7e8e174f4e9c68b");
}

// A bound covers everything below the components it names. In "0.7-0" the lower bound is 0.7 and
// the upper one is any 0.x, so 0.9.3 is in and 1.0.0 is out; likewise "0-0.5" still takes in
// 0.5.1. A single version such as "1" acts as both bounds, and * leaves its side open.
TEST(JuliaVersionInRange, RegistryRanges) {
  struct Case {
    std::string version, range;
    bool in;
  };
  // A range that cannot be read matches nothing: a bound that is not a number, an empty text or
  // four components. The version must be readable too, since "one" fails even against *. The
  // pre-release 1.2.0-rc1 counts as inside "1.2".
  const std::vector<Case> cases = {
      {"0.7.0", "0.7-0", true},    {"0.9.3", "0.7-0", true},  {"1.0.0", "0.7-0", false},
      {"0.6.9", "0.7-0", false},   {"1.4.2", "1", true},      {"2.0.0", "1", false},
      {"1.2.3", "1.2.3", true},    {"1.2.4", "1.2.3", false}, {"0.5.0", "0-0.5", true},
      {"0.5.1", "0-0.5", true},    {"0.6.0", "0-0.5", false}, {"3.1.0", "*", true},
      {"3.1.0", "1.5-*", true},    {"1.4.0", "1.5-*", false}, {"1.2.0-rc1", "1.2", true},
      {"1.0.0", "1.0.0-2", true},  {"1.0.0", "x-2", false},   {"1.0.0", "", false},
      {"1.0.0", "1.2.3.4", false}, {"one", "*", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VersionInRange(c.version, c.range), c.in) << c.version << " in " << c.range;
  }
}

// Components are compared as numbers, so 0.10.0 beats 0.9.0. Yanked versions are skipped as long
// as another one is left; if all are yanked, the highest of them is returned rather than nothing.
// An explicit yanked = false counts as not yanked, which is why 1.0.1 wins over both 1.0.0 and the
// yanked 1.1.0. Text without versions gives an empty string.
TEST(JuliaLatestVersion, HighestByNumbersNotYanked) {
  struct Case {
    std::string name, text, want;
  };
  const std::vector<Case> cases = {
      {"numeric, not byte order", "[\"0.9.0\"]\n[\"0.10.0\"]\n[\"0.2.0\"]\n", "0.10.0"},
      {"a yanked version is passed over",
       "[\"1.0.0\"]\n[\"1.1.0\"]\nyanked = true\n[\"1.0.1\"]\nyanked = false\n", "1.0.1"},
      {"every version yanked", "[\"1.0.0\"]\nyanked = true\n[\"2.0.0\"]\nyanked = true\n", "2.0.0"},
      {"a pre-release is below its release", "[\"2.0.0\"]\n[\"2.0.0-rc1\"]\n", "2.0.0"},
      {"no versions", "# nothing\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LatestVersion(c.text), c.want) << c.name;
}

// The headers are version ranges, not versions, and they may overlap: 0.8.1 falls into both "0"
// and "0.7-0" and collects the entries of both.
constexpr char kDepsToml[] = R"([0]
Dates = "ade2ca70-3891-5945-98fb-dc099432e06a"
JSON = "682c06a0-de6a-54ab-a142-c8b1cf79cde6"

["0.7-0"]
Parsers = "69de0a69-1ddd-5017-9359-2bf0b02dc9f0"

[1]
Dates = "ade2ca70-3891-5945-98fb-dc099432e06a"
)";

// The ranges here need not match those of kDepsToml, since each file is searched for the version
// on its own. The julia entry has no counterpart among the dependencies and so must not show up in
// a result. Parsers uses an array over several lines, which the reader has to join.
constexpr char kCompatToml[] = R"([0]
julia = "0.7-1"

["0.5-0"]
JSON = "0.18-0.21"

["0.7-0"]
Parsers = [
    "0.3",
    "1",
]
)";

// Builds an expected dependency; the last two fields are the same for every one these tests
// expect.
Dependency Runtime(std::string name, std::string requirements = "") {
  return {std::move(name), std::move(requirements), "runtime", false};
}

// Dependencies come from the matching Deps tables, and each then takes its requirement from the
// matching Compat tables. For 0.4.0, JSON has none because its entry starts at 0.5. For 0.8.1 the
// range "0.5-0" supplies "0.18-0.21", and the array for Parsers becomes "0.3, 1". 1.2.0 matches
// only [1], and 2.0.0 matches no table, which gives an empty list and not an error.
TEST(JuliaVersionDependencies, DepsWithTheirCompatEntries) {
  struct Case {
    std::string version;
    std::vector<Dependency> want;
  };
  const std::vector<Case> cases = {
      {"0.4.0", {Runtime("Dates"), Runtime("JSON")}},
      {"0.8.1", {Runtime("Dates"), Runtime("JSON", "0.18-0.21"), Runtime("Parsers", "0.3, 1")}},
      {"1.2.0", {Runtime("Dates")}},
      {"2.0.0", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VersionDependencies(kDepsToml, kCompatToml, c.version), c.want) << c.version;
  }
  // An array on one line is joined the same way as one spread over several, and the upper bound of
  // "0-1" includes 1.0.
  EXPECT_EQ(
      VersionDependencies("[\"0-1\"]\nA = \"u\"\n", "[\"0-1\"]\nA = [\"1.2\", \"2\"]\n", "1.0"),
      (std::vector<Dependency>{Runtime("A", "1.2, 2")}));
}

// Versions.toml is read first and settles the version, then Deps.toml, then Compat.toml, and the
// first failure ends the chain. A missing Deps.toml means no dependencies, so Compat.toml is not
// asked for; a missing Compat.toml only leaves the requirements empty. Other failing statuses are
// passed on to the caller.
TEST(JuliaFetchDependencies, RegistryFilesAndErrors) {
  // Without a version, 0.10.0 is the one to take: 0.11.0 is yanked, and 10 is greater than 8. It
  // falls into the same ranges of the Deps and Compat texts as 0.8.1, so both cases expect the
  // same list.
  constexpr char kVersions[] =
      "[\"0.8.1\"]\ngit-tree-sha1 = \"a\"\n[\"0.10.0\"]\n"
      "git-tree-sha1 = \"b\"\n[\"0.11.0\"]\nyanked = true\n";
  struct Case {
    std::string name, version;
    // A path left out here gets no answer registered and so plays the part of a missing file.
    std::vector<std::pair<std::string, FakeResponse>> answers;
    std::vector<std::string> requested;
    std::vector<Dependency> want;
    std::string not_found = {};  // the message of a NotFoundError
    int status = 0;              // an HTTPError passed through
  };
  const std::vector<Case> cases = {
      {"no version: the highest that is not yanked",
       "",
       {{"/E/example/Deps.toml", FakeResponse::Ok(kDepsToml)},
        {"/E/example/Compat.toml", FakeResponse::Ok(kCompatToml)}},
       {"/E/example/Versions.toml", "/E/example/Deps.toml", "/E/example/Compat.toml"},
       {Runtime("Dates"), Runtime("JSON", "0.18-0.21"), Runtime("Parsers", "0.3, 1")}},
      {"a listed version",
       "0.8.1",
       {{"/E/example/Deps.toml", FakeResponse::Ok(kDepsToml)},
        {"/E/example/Compat.toml", FakeResponse::Ok(kCompatToml)}},
       {"/E/example/Versions.toml", "/E/example/Deps.toml", "/E/example/Compat.toml"},
       {Runtime("Dates"), Runtime("JSON", "0.18-0.21"), Runtime("Parsers", "0.3, 1")}},
      {"no Deps.toml: no dependencies",
       "",
       {},
       {"/E/example/Versions.toml", "/E/example/Deps.toml"},
       {}},
      {"no Compat.toml: no requirements",
       "0.8.1",
       {{"/E/example/Deps.toml", FakeResponse::Ok(kDepsToml)}},
       {"/E/example/Versions.toml", "/E/example/Deps.toml", "/E/example/Compat.toml"},
       {Runtime("Dates"), Runtime("JSON"), Runtime("Parsers")}},
      {"a version the registry does not list",
       "0.9.0",
       {},
       {"/E/example/Versions.toml"},
       {},
       "julia: package example version 0.9.0 not found"},
      {"Deps.toml fails",
       "",
       {{"/E/example/Deps.toml", FakeResponse::Status(500)}},
       {"/E/example/Versions.toml", "/E/example/Deps.toml"},
       {},
       "",
       500},
      {"Compat.toml fails",
       "",
       {{"/E/example/Deps.toml", FakeResponse::Ok(kDepsToml)},
        {"/E/example/Compat.toml", FakeResponse::Status(403)}},
       {"/E/example/Versions.toml", "/E/example/Deps.toml", "/E/example/Compat.toml"},
       {},
       "",
       403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps the request log and the registered answers from carrying
    // over.
    Fixture f;
    f.fake->Add(At("/E/example/Versions.toml"), FakeResponse::Ok(kVersions));
    for (const auto& [path, answer] : c.answers) f.fake->Add(At(path), answer);
    auto deps = f.julia->FetchDependencies(Context::Background(), "example", c.version);
    std::vector<std::string> want;
    for (const auto& path : c.requested) want.push_back(At(path));
    // Compares the exact order as well as the set, and does so for failing cases too, so a request
    // made after the chain should have ended is caught.
    EXPECT_EQ(f.fake->RequestedURLs(), want);
    if (!c.not_found.empty()) {
      EXPECT_THAT(deps, IsNotFound());
      // EXPECT_THAT does not stop the test on a mismatch, so the error is read only if there is
      // one.
      if (!deps) {
        EXPECT_EQ(deps.error().Message(), c.not_found);
      }
    } else if (c.status != 0) {
      EXPECT_THAT(deps, IsHTTPError(c.status));
    } else {
      ASSERT_TRUE(deps.has_value()) << deps.error().Message();
      EXPECT_EQ(*deps, c.want);
    }
  }
  Fixture f;
  // Here Versions.toml itself is missing, so the message names the package alone and no version.
  auto missing = f.julia->FetchDependencies(Context::Background(), "gone", "");
  EXPECT_THAT(missing, IsNotFound());
  EXPECT_EQ(missing.error().Message(), "julia: package gone not found");
  // The base maintainer default: the registry records none.
  auto people = f.julia->FetchMaintainers(Context::Background(), "gone");
  ASSERT_TRUE(people.has_value());
  EXPECT_TRUE(people->empty());
}

// An empty version leads to the stable documentation, and the mirror base again has no effect on
// the link.
TEST(JuliaURLs, Documentation) {
  Fixture f("https://mirror.test/General/");
  EXPECT_EQ(f.julia->URLs().Documentation("HTTP", ""),
            "https://docs.juliahub.com/General/HTTP/stable/");
  EXPECT_EQ(f.julia->URLs().Documentation("HTTP", "1.10.0"),
            "https://docs.juliahub.com/General/HTTP/1.10.0/");
}

TEST(JuliaFixtures, LatestVersionOfRealVersionFiles) {
  TESSARY_FIXTURE_OR_SKIP(example_versions, "julia/General_E_Example_Versions.toml");
  TESSARY_FIXTURE_OR_SKIP(http_versions, "julia/General_H_HTTP_Versions_2020.toml");
  EXPECT_EQ(LatestVersion(example_versions), "0.5.4");
  // FetchVersions puts 0.9.9 first (byte order); the highest version is 0.9.14.
  EXPECT_EQ(LatestVersion(http_versions), "0.9.14");
}

}  // namespace
}  // namespace tessary::julia
