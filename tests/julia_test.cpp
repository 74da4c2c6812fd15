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

constexpr char kBase[] = "http://general.test/reg";

std::string At(const std::string& path) { return std::string(kBase) + path; }

std::vector<std::string> Numbers(const std::vector<Version>& versions) {
  std::vector<std::string> out;
  for (const Version& v : versions) out.push_back(v.Number);
  return out;
}

struct Fixture {
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  std::unique_ptr<tessary::Registry> julia;
  explicit Fixture(std::string base = kBase) {
    julia = std::move(*New("julia", base, FakeClient(fake)));
  }
};

TEST(JuliaGetPackagePath, FirstByteUpperCased) {
  struct Case {
    std::string name, path;
  };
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

TEST(JuliaParsePackageToml, KeysAndValues) {
  struct Case {
    std::string name, text;
    packageInfo want;
  };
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
  const std::string too_long = "# " + std::string(70000, 'x') + "\n";
  // The open table is stored; nothing after the long line is read.
  EXPECT_EQ(ParseVersionsToml("[\"1.0\"]\ngit-tree-sha1 = \"h\"\n" + too_long +
                              "[\"2.0\"]\ngit-tree-sha1 = \"i\"\n"),
            (std::map<std::string, versionInfo>{{"1.0", {"h"}}}));
  EXPECT_EQ(ParsePackageToml("name = \"A\"\n" + too_long + "uuid = \"u\"\n"),
            (packageInfo{.name = "A"}));
  // A line of exactly 65,536 bytes with its line end is still read.
  const std::string fits = "# " + std::string(65536 - 3, 'x') + "\n";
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
  EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(At("/E/example/Package.toml")));
  EXPECT_EQ(pkg->Name, "Example");  // from the file
  EXPECT_EQ(pkg->Repository, "https://github.com/JuliaLang/Example.jl.git");
  EXPECT_EQ(pkg->Description, "");
  EXPECT_EQ(pkg->Homepage, "");
  EXPECT_EQ(pkg->Licenses, "");
  EXPECT_THAT(pkg->Keywords, IsEmpty());
  EXPECT_EQ(pkg->Metadata,
            (Metadata{{"uuid", std::string("7876af07")}, {"subdir", std::string()}}));
}

TEST(JuliaFetchVersions, DescendingByteOrderWithHashes) {
  Fixture f;
  f.fake->Add(At("/F/Foo/Versions.toml"),
              FakeResponse::Ok("[\"0.9.0\"]\ngit-tree-sha1 = \"a\"\n[\"1.0.0\"]\ngit-tree-sha1 = "
                               "\"b\"\nyanked = true\n[\"0.10.0\"]\n"));
  f.fake->Add(At("/E/Empty/Versions.toml"), FakeResponse::Ok(""));
  auto versions = f.julia->FetchVersions(Context::Background(), "Foo");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  EXPECT_THAT(Numbers(*versions), ElementsAre("1.0.0", "0.9.0", "0.10.0"));
  const std::vector<std::string> hashes = {"b", "a", ""};
  for (std::size_t i = 0; i < versions->size(); ++i) {
    const Version& v = (*versions)[i];
    EXPECT_EQ(v.Metadata, (Metadata{{"git-tree-sha1", hashes[i]}})) << v.Number;
    EXPECT_EQ(v.Status, VersionStatus::kNone);
    EXPECT_FALSE(v.PublishedAt.IsSet());
    EXPECT_EQ(v.Licenses, "");
    EXPECT_EQ(v.Integrity, "");
  }
  auto empty = f.julia->FetchVersions(Context::Background(), "Empty");
  ASSERT_TRUE(empty.has_value()) << empty.error().Message();
  EXPECT_THAT(*empty, IsEmpty());
}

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
  auto limited = f.julia->FetchVersions(ctx, "Broken");
  ASSERT_FALSE(limited.has_value());
  EXPECT_THAT(limited, ::testing::Not(IsNotFound()));

  auto before = f.fake->Requests().size();
  auto bad = f.julia->FetchPackage(ctx, "A#b");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "invalid package name: A#b");
  EXPECT_EQ(f.fake->Requests().size(), before);
}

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
  const std::vector<Case> cases = {
      {"HTTP", "", "pkg:julia/HTTP"},
      {"HTTP", "1.10.0+x y", "pkg:julia/HTTP@1.10.0+x y"},  // the version is not filtered
      {"My Pkg/x@y!", "1.0", "pkg:julia/MyPkgxy@1.0"},
      {"a-b.c_d", "", "pkg:julia/a-b.c_d"},
      {"\xC3\x9Cn\xC3\xAF\xD9\xA1\xD9\xA2", "", "pkg:julia/\xC3\x9Cn\xC3\xAF\xD9\xA1\xD9\xA2"},
      {"x\xFFy\xE2\x85\xA0z", "", "pkg:julia/xyz"},  // invalid bytes and "Ⅰ" (a letter number)
      {"", "", "pkg:julia/"},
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
  ASSERT_FALSE(versions->empty());
  EXPECT_EQ(versions->front().Number, "0.5.4");
  EXPECT_EQ(std::get<std::string>(versions->front().Metadata.at("git-tree-sha1")),
            "11820aa9c229fd3833d4bd69e5e75ef4e7273bf1");
  EXPECT_EQ(versions->back().Number, "0.0.1");

  versions = f.julia->FetchVersions(ctx, "HTTP");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  std::vector<std::string> numbers = Numbers(*versions);
  EXPECT_TRUE(std::is_sorted(numbers.rbegin(), numbers.rend()));
  EXPECT_THAT(std::vector<std::string>(numbers.begin(), numbers.begin() + 3),
              ElementsAre("0.9.9", "0.9.8", "0.9.7"));
  for (const Version& v : *versions) {
    EXPECT_EQ(std::get<std::string>(v.Metadata.at("git-tree-sha1")).size(), 40u) << v.Number;
  }
  auto it = std::find(numbers.begin(), numbers.end(), "0.8.8");
  ASSERT_NE(it, numbers.end());
  EXPECT_EQ(std::get<std::string>((*versions)[it - numbers.begin()].Metadata.at("git-tree-sha1")),
            "5c49dab19938b119fe204fd7d7e8e174f4e9c68b");
}

}  // namespace
}  // namespace tessary::julia
