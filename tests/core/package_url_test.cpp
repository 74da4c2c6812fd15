/*
 * Tests how Package URL text is parsed, written back and turned into what a registry adapter
 * takes. Text goes into PackageURL::Parse, the decoded components are checked, String() must give
 * the canonical form, and ResolvePackageURL must give the ecosystem, name, version and base URL.
 * Most tests walk a local table and trace the current row, so a failure names its input. The last
 * test closes the circle: each built-in adapter writes a purl, which is parsed and resolved, and
 * ResolvedName predicts the name that comes back. The tests share no mutable state, only one flag
 * computed before main.
 */
#include "tessary/package_url.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/builtin.hpp"
#include "support/fake_transport.hpp"

namespace tessary {
namespace {

using Qualifiers = std::map<std::string, std::string>;

// Valid Package URLs of the published test suite for the types we serve (and a few generic ones
// the parser handles the same way): the input, its canonical form and its components.
struct ValidCase {
  // The rows fill these fields by position, so their order must match the table. The components
  // hold decoded values: "%40angular" in the input is "@angular" in ns. An empty string means the
  // part is absent.
  std::string input, canonical, type, ns, name, version;
  // Keys are expected in lower case. As a map it ignores the order of the input, while the
  // canonical text has sorted keys: "type=zip&classifier=dist" is written
  // "classifier=dist&type=zip".
  Qualifiers qualifiers;
  std::string subpath;
};

// Parsed while static objects are built: the sentinel is constant-initialised, so the failure
// already matches it.
const bool kRefusedAtStart = [] {
  // "npm/x" lacks the "pkg:" scheme, so parsing has to fail here. The check against ErrInvalidName
  // proves that Is tells sentinels apart, since a match on any error would pass the first check
  // too. A sentinel built dynamically in another translation unit might not exist yet when this
  // runs.
  auto purl = PackageURL::Parse("npm/x");
  return !purl && purl.error().Is(ErrInvalidPackageURL) && !purl.error().Is(ErrInvalidName);
}();

// The initialiser runs before any test is active, so it only records a flag, and this test reports
// it.
TEST(PackageURLTest, SentinelWorksFromStaticInitialisers) {
  EXPECT_TRUE(kRefusedAtStart);
  EXPECT_EQ(ErrInvalidPackageURL.Message(), "invalid Package URL");
}

// Checks three directions for each row: input to components, components to canonical text, and
// canonical text back to an equal value.
TEST(PackageURLTest, ParsesAndWritesTheSuiteCases) {
  // The rows also pin which types fold case. bitbucket, github, composer, hex and pypi names come
  // out in lower case, and pypi turns "_" into "-" as well: "Django_package" becomes
  // "django-package". maven, npm, nuget, golang, cran, cpan and swift names keep their letters.
  // The type itself is lower-cased for all of them, as "GOLANG" and "Nuget" show.
  const std::vector<ValidCase> cases = {
      {"pkg:/gem/x", "pkg:gem/x", "gem", "", "x", "", {}, ""},
      {"pkg:maven/org.apache.commons/io@1.3.4",
       "pkg:maven/org.apache.commons/io@1.3.4",
       "maven",
       "org.apache.commons",
       "io",
       "1.3.4",
       {},
       ""},
      {"pkg:maven/org.apache.commons/io",
       "pkg:maven/org.apache.commons/io",
       "maven",
       "org.apache.commons",
       "io",
       "",
       {},
       ""},
      {"pkg:GOLANG/google.golang.org/genproto#/googleapis/api/annotations/",
       "pkg:golang/google.golang.org/genproto#googleapis/api/annotations",
       "golang",
       "google.golang.org",
       "genproto",
       "",
       {},
       "googleapis/api/annotations"},
      {"pkg:GOLANG/google.golang.org/genproto@abcdedf#/googleapis/api/annotations/",
       "pkg:golang/google.golang.org/genproto@abcdedf#googleapis/api/annotations",
       "golang",
       "google.golang.org",
       "genproto",
       "abcdedf",
       {},
       "googleapis/api/annotations"},
      {"pkg:bitbucket/birKenfeld/pyGments-main@244fd47e07d1014f0aed9c",
       "pkg:bitbucket/birkenfeld/pygments-main@244fd47e07d1014f0aed9c",
       "bitbucket",
       "birkenfeld",
       "pygments-main",
       "244fd47e07d1014f0aed9c",
       {},
       ""},
      {"pkg:github/Package-url/purl-Spec@244fd47e07d1004f0aed9c",
       "pkg:github/package-url/purl-spec@244fd47e07d1004f0aed9c",
       "github",
       "package-url",
       "purl-spec",
       "244fd47e07d1004f0aed9c",
       {},
       ""},
      {"pkg:deb/debian/curl@7.50.3-1?arch=i386&distro=jessie",
       "pkg:deb/debian/curl@7.50.3-1?arch=i386&distro=jessie", "deb", "debian", "curl", "7.50.3-1",
       Qualifiers{{"arch", "i386"}, {"distro", "jessie"}}, ""},
      // ":" is written as it is, in a version as anywhere else.
      {"pkg:docker/customer/dockerimage@sha256%3A244fd47e07d1004f0aed9c?repository_url=gcr.io",
       "pkg:docker/customer/dockerimage@sha256:244fd47e07d1004f0aed9c?repository_url=gcr.io",
       "docker", "customer", "dockerimage", "sha256:244fd47e07d1004f0aed9c",
       Qualifiers{{"repository_url", "gcr.io"}}, ""},
      {"pkg:gem/jruby-launcher@1.1.2?Platform=java", "pkg:gem/jruby-launcher@1.1.2?platform=java",
       "gem", "", "jruby-launcher", "1.1.2", Qualifiers{{"platform", "java"}}, ""},
      {"pkg:Maven/org.apache.xmlgraphics/batik-anim@1.9.1?classifier=sources&repositorY_url=repo."
       "spring.io/release",
       "pkg:maven/org.apache.xmlgraphics/batik-anim@1.9.1?classifier=sources&repository_url=repo."
       "spring.io/release",
       "maven", "org.apache.xmlgraphics", "batik-anim", "1.9.1",
       Qualifiers{{"classifier", "sources"}, {"repository_url", "repo.spring.io/release"}}, ""},
      {"pkg:Maven/org.apache.xmlgraphics/batik-anim@1.9.1?extension=pom&repositorY_url=repo."
       "spring.io/release",
       "pkg:maven/org.apache.xmlgraphics/batik-anim@1.9.1?extension=pom&repository_url=repo."
       "spring.io/release",
       "maven", "org.apache.xmlgraphics", "batik-anim", "1.9.1",
       Qualifiers{{"extension", "pom"}, {"repository_url", "repo.spring.io/release"}}, ""},
      {"pkg:Maven/net.sf.jacob-project/jacob@1.14.3?classifier=x86&type=dll",
       "pkg:maven/net.sf.jacob-project/jacob@1.14.3?classifier=x86&type=dll", "maven",
       "net.sf.jacob-project", "jacob", "1.14.3",
       Qualifiers{{"classifier", "x86"}, {"type", "dll"}}, ""},
      {"pkg:maven/organization/name@1.0?type=zip&classifier=dist",
       "pkg:maven/organization/name@1.0?classifier=dist&type=zip", "maven", "organization", "name",
       "1.0", Qualifiers{{"classifier", "dist"}, {"type", "zip"}}, ""},
      {"pkg:npm/%40angular/animation@12.3.1",
       "pkg:npm/%40angular/animation@12.3.1",
       "npm",
       "@angular",
       "animation",
       "12.3.1",
       {},
       ""},
      // The npm registry's names are case-sensitive and older packages have upper-case letters:
      // lower-casing would name another package.
      {"pkg:npm/JSONStream@1.3.5",
       "pkg:npm/JSONStream@1.3.5",
       "npm",
       "",
       "JSONStream",
       "1.3.5",
       {},
       ""},
      {"pkg:Nuget/EnterpriseLibrary.Common@6.0.1304",
       "pkg:nuget/EnterpriseLibrary.Common@6.0.1304",
       "nuget",
       "",
       "EnterpriseLibrary.Common",
       "6.0.1304",
       {},
       ""},
      {"pkg:PYPI/Django_package@1.11.1.dev1",
       "pkg:pypi/django-package@1.11.1.dev1",
       "pypi",
       "",
       "django-package",
       "1.11.1.dev1",
       {},
       ""},
      {"pkg:Rpm/fedora/curl@7.50.3-1.fc25?Arch=i386&Distro=fedora-25",
       "pkg:rpm/fedora/curl@7.50.3-1.fc25?arch=i386&distro=fedora-25", "rpm", "fedora", "curl",
       "7.50.3-1.fc25", Qualifiers{{"arch", "i386"}, {"distro", "fedora-25"}}, ""},
      {"pkg:maven/HTTPClient/HTTPClient@0.3-3",
       "pkg:maven/HTTPClient/HTTPClient@0.3-3",
       "maven",
       "HTTPClient",
       "HTTPClient",
       "0.3-3",
       {},
       ""},
      {"pkg:maven/mygroup/myartifact@1.0.0%20Final?mykey=my%20value",
       "pkg:maven/mygroup/myartifact@1.0.0%20Final?mykey=my%20value", "maven", "mygroup",
       "myartifact", "1.0.0 Final", Qualifiers{{"mykey", "my value"}}, ""},
      {"pkg:conda/absl-py@0.4.1?build=py36h06a4308_0&channel=main&subdir=linux-64&type=tar.bz2",
       "pkg:conda/absl-py@0.4.1?build=py36h06a4308_0&channel=main&subdir=linux-64&type=tar.bz2",
       "conda", "", "absl-py", "0.4.1",
       Qualifiers{{"build", "py36h06a4308_0"},
                  {"channel", "main"},
                  {"subdir", "linux-64"},
                  {"type", "tar.bz2"}},
       ""},
      {"pkg:cran/A3@0.9.1", "pkg:cran/A3@0.9.1", "cran", "", "A3", "0.9.1", {}, ""},
      {"pkg:hackage/AC-HalfInteger@1.2.1",
       "pkg:hackage/AC-HalfInteger@1.2.1",
       "hackage",
       "",
       "AC-HalfInteger",
       "1.2.1",
       {},
       ""},
      {"pkg:hackage/3d-graphics-examples",
       "pkg:hackage/3d-graphics-examples",
       "hackage",
       "",
       "3d-graphics-examples",
       "",
       {},
       ""},
      {"pkg:cocoapods/AFNetworking@4.0.1",
       "pkg:cocoapods/AFNetworking@4.0.1",
       "cocoapods",
       "",
       "AFNetworking",
       "4.0.1",
       {},
       ""},
      {"pkg:cocoapods/GoogleUtilities@7.5.2#NSData+zlib",
       "pkg:cocoapods/GoogleUtilities@7.5.2#NSData+zlib",
       "cocoapods",
       "",
       "GoogleUtilities",
       "7.5.2",
       {},
       "NSData+zlib"},
      {"pkg:cargo/rand@0.7.2", "pkg:cargo/rand@0.7.2", "cargo", "", "rand", "0.7.2", {}, ""},
      {"pkg:pub/characters@1.2.0",
       "pkg:pub/characters@1.2.0",
       "pub",
       "",
       "characters",
       "1.2.0",
       {},
       ""},
      {"pkg:hex/jason@1.1.2", "pkg:hex/jason@1.1.2", "hex", "", "jason", "1.1.2", {}, ""},
      {"pkg:hex/acme/foo@2.3.", "pkg:hex/acme/foo@2.3.", "hex", "acme", "foo", "2.3.", {}, ""},
      {"pkg:hex/phoenix_html@2.13.3#priv/static/phoenix_html.js",
       "pkg:hex/phoenix_html@2.13.3#priv/static/phoenix_html.js",
       "hex",
       "",
       "phoenix_html",
       "2.13.3",
       {},
       "priv/static/phoenix_html.js"},
      {"pkg:hex/bar@1.2.3?repository_url=https://myrepo.example.com",
       "pkg:hex/bar@1.2.3?repository_url=https://myrepo.example.com", "hex", "", "bar", "1.2.3",
       Qualifiers{{"repository_url", "https://myrepo.example.com"}}, ""},
      {"pkg:HEX/Plug@1.0", "pkg:hex/plug@1.0", "hex", "", "plug", "1.0", {}, ""},
      {"pkg:composer/Laravel/Laravel@5.5.0",
       "pkg:composer/laravel/laravel@5.5.0",
       "composer",
       "laravel",
       "laravel",
       "5.5.0",
       {},
       ""},
      {"pkg:golang/github.com/Azure/go-autorest@v10.8.1",
       "pkg:golang/github.com/Azure/go-autorest@v10.8.1",
       "golang",
       "github.com/Azure",
       "go-autorest",
       "v10.8.1",
       {},
       ""},
      {"pkg:luarocks/hisham/luafilesystem@1.8.0-1",
       "pkg:luarocks/hisham/luafilesystem@1.8.0-1",
       "luarocks",
       "hisham",
       "luafilesystem",
       "1.8.0-1",
       {},
       ""},
      {"pkg:cpan/DROLSKY/DateTime@1.55",
       "pkg:cpan/DROLSKY/DateTime@1.55",
       "cpan",
       "DROLSKY",
       "DateTime",
       "1.55",
       {},
       ""},
      {"pkg:swift/github.com/Alamofire/Alamofire@5.4.3",
       "pkg:swift/github.com/Alamofire/Alamofire@5.4.3",
       "swift",
       "github.com/Alamofire",
       "Alamofire",
       "5.4.3",
       {},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto purl = PackageURL::Parse(c.input);
    // Fatal, because the lines below dereference the result. A row that does not parse therefore
    // ends the test, and later rows are not run.
    ASSERT_TRUE(purl) << purl.error().Message();
    EXPECT_EQ(purl->Type, c.type);
    EXPECT_EQ(purl->Namespace, c.ns);
    EXPECT_EQ(purl->Name, c.name);
    EXPECT_EQ(purl->Version, c.version);
    EXPECT_EQ(purl->Qualifiers, c.qualifiers);
    EXPECT_EQ(purl->Subpath, c.subpath);
    EXPECT_EQ(purl->String(), c.canonical);
    // The canonical form has to be a fixed point: parsing it gives an equal value, and writing
    // that value gives the same text. Without this a form could pass once and still drift on the
    // next round.
    auto again = PackageURL::Parse(c.canonical);
    ASSERT_TRUE(again) << again.error().Message();
    EXPECT_EQ(*again, *purl);
    EXPECT_EQ(again->String(), c.canonical);
  }
}

// Other spellings of values the table above checks component by component: each parses to the
// same value as its canonical form and is written as that form.
TEST(PackageURLTest, OtherSpellingsParseToTheSameValue) {
  struct Case {
    // Compared with String() as well as parsed, so it must be spelled exactly as the writer spells
    // it.
    std::string canonical;
    std::vector<std::string> spellings;
  };
  const std::vector<Case> cases = {
      // Slashes after the scheme, doubled ones and a trailing one are dropped.
      {"pkg:maven/org.apache.commons/io",
       {"pkg:///maven/org.apache.commons/io", "pkg:maven//org.apache.commons/io",
        "pkg://maven/org.apache.commons/io/"}},
      // "." and "..", written raw or encoded, are dropped from a subpath, never followed.
      {"pkg:golang/google.golang.org/genproto@abcdedf#googleapis/api/annotations",
       {"pkg:GOLANG/google.golang.org/genproto@abcdedf#/googleapis/%2E%2E/api/annotations/",
        "pkg:GOLANG/google.golang.org/genproto@abcdedf#/googleapis/../api/./annotations/"}},
      // A scope written raw: an "@" before the last "/" is not the version's.
      {"pkg:npm/%40angular/animation@12.3.1", {"pkg:npm/@angular/animation@12.3.1"}},
  };
  for (const auto& c : cases) {
    // Parsed once per row and used as the reference value, so each spelling is compared as a whole
    // rather than component by component.
    auto want = PackageURL::Parse(c.canonical);
    ASSERT_TRUE(want) << want.error().Message();
    for (const std::string& spelling : c.spellings) {
      SCOPED_TRACE(spelling);
      auto purl = PackageURL::Parse(spelling);
      ASSERT_TRUE(purl) << purl.error().Message();
      EXPECT_EQ(*purl, *want);
      // Equal values alone would not show that the extra slashes or the raw "@" are gone from the
      // text, so the written form is compared too.
      EXPECT_EQ(purl->String(), c.canonical);
    }
  }
}

// Each row is refused twice, by Parse and by ResolvePackageURL, with the same kind of error. The
// message is compared in full for Parse, so a change of wording there has to be made here as well.
TEST(PackageURLTest, RefusesBadInputNamingTheFault) {
  struct Case {
    // `what` is the part of the message after the quoted input. A bad escape is quoted from its
    // "%" for at most three characters, fewer where the text ends: "a%4" gives "%4".
    std::string input, what;
  };
  const std::vector<Case> cases = {
      {"EnterpriseLibrary.Common@6.0.1304", "missing \"pkg:\" scheme"},
      {"", "missing \"pkg:\" scheme"},
      {"pk:npm/x", "missing \"pkg:\" scheme"},
      {"npm/x", "missing \"pkg:\" scheme"},
      {"pkg:", "missing type"},
      {"pkg:/", "missing type"},
      {"pkg:EnterpriseLibrary.Common@6.0.1304", "missing name"},
      {"pkg:npm", "missing name"},
      {"pkg:npm/", "missing name"},
      {"pkg:maven/@1.3.4", "missing name"},
      {"pkg:cran/@0.9.1", "missing name"},
      {"pkg:npm/?a=b", "missing name"},
      {"pkg:3npm/x", "invalid type \"3npm\""},
      {"pkg:n%70m/x", "invalid type \"n%70m\""},
      {"pkg:n_pm/x", "invalid type \"n_pm\""},
      {"pkg:np m/x", "invalid type \"np m\""},
      {"pkg:npm/a%4", "bad percent escape \"%4\""},
      {"pkg:npm/a%zz", "bad percent escape \"%zz\""},
      {"pkg:npm/a%", "bad percent escape \"%\""},
      {"pkg:npm/%g1/a", "bad percent escape \"%g1\""},
      {"pkg:npm/a@1%2", "bad percent escape \"%2\""},
      {"pkg:npm/a?k=%x1", "bad percent escape \"%x1\""},
      {"pkg:npm/a#sub/%", "bad percent escape \"%\""},
      {"pkg:npm/myartifact@1.0.0?in%20production=true",
       "invalid qualifier key \"in%20production\""},
      {"pkg:npm/a?1key=v", "invalid qualifier key \"1key\""},
      {"pkg:npm/a?=v", "invalid qualifier key \"\""},
      {"pkg:npm/a?k y=v", "invalid qualifier key \"k y\""},
      {"pkg:npm/a?Key=1&key=2", "duplicate qualifier key \"key\""},
      {"pkg:maven/io@1.0", "missing namespace (a maven purl needs the group)"},
      {"pkg:maven/io", "missing namespace (a maven purl needs the group)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto purl = PackageURL::Parse(c.input);
    // If the input is accepted by mistake, the purl it was read as is printed.
    ASSERT_FALSE(purl) << purl->String();
    // The error still matches the sentinel although its message carries the input and the fault,
    // so callers can test the kind without reading the text.
    EXPECT_TRUE(purl.error().Is(ErrInvalidPackageURL));
    EXPECT_EQ(purl.error().Message(), "invalid Package URL \"" + c.input + "\": " + c.what);
    // Resolving text has to pass the parse failure on under the same sentinel, not turn it into an
    // unknown ecosystem.
    auto target = ResolvePackageURL(c.input);
    ASSERT_FALSE(target);
    EXPECT_TRUE(target.error().Is(ErrInvalidPackageURL));
  }
}

TEST(PackageURLTest, QualifiersAreLowerCasedSortedAndEncoded) {
  // The string is split at "&" and "=" before values are decoded, so "a%26b%3Dc" stays one value,
  // "a&b=c". "mid=" has an empty value, "&&" encloses an empty pair and "Empty" has no "=": all
  // three are dropped without an error.
  auto purl = PackageURL::Parse(
      "pkg:gem/x@1?Zeta=z&ALPHA=a%26b%3Dc&mid=&&Empty&url=https://h.example/p%3Fq%231");
  ASSERT_TRUE(purl) << purl.error().Message();
  EXPECT_EQ(purl->Qualifiers,
            (Qualifiers{{"alpha", "a&b=c"}, {"url", "https://h.example/p?q#1"}, {"zeta", "z"}}));
  // Keys come out sorted. Within a value "&", "=", "?" and "#" are encoded again, while ":" and
  // "/" stay as they are, which keeps a URL readable.
  EXPECT_EQ(purl->String(), "pkg:gem/x@1?alpha=a%26b%3Dc&url=https://h.example/p%3Fq%231&zeta=z");

  // Only empty values: no "?" at all.
  auto bare = PackageURL::Parse("pkg:gem/x?a=&b=");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->Qualifiers.empty());
  EXPECT_EQ(bare->String(), "pkg:gem/x");
}

// Covers the different cleaning of the two multi-segment parts: both lose empty segments, but only
// a subpath loses "." and "..".
TEST(PackageURLTest, SubpathAndNamespaceAreCleaned) {
  struct Case {
    std::string input, ns, subpath, canonical;
  };
  // In the first row the last path segment, "d", is the name, and "a.b" and "c" are left to form
  // the namespace "a.b/c". A dropped ".." does not take the segment before it along: "./x/../y/."
  // gives "x/y", not "y". Cleaning has to follow decoding, as "x%2F..%2Fy" shows: it becomes
  // "x/../y" first and then "x/y". A subpath that is cleaned away entirely, as "..", leaves no "#"
  // in the text.
  const std::vector<Case> cases = {
      {"pkg:golang/a.b//c///d#/x//y/", "a.b/c", "x/y", "pkg:golang/a.b/c/d#x/y"},
      {"pkg:golang/a/d#./x/../y/.", "a", "x/y", "pkg:golang/a/d#x/y"},
      {"pkg:golang/a/d#..", "a", "", "pkg:golang/a/d"},
      {"pkg:golang/a/d#%2E/x%2F..%2Fy", "a", "x/y", "pkg:golang/a/d#x/y"},
      // A "/" decoded from a segment separates segments like any other.
      {"pkg:golang/a%2Fb/d#x%2Fy", "a/b", "x/y", "pkg:golang/a/b/d#x/y"},
      // "." and ".." stay in a namespace, encoded or not; only empty segments go.
      {"pkg:golang/%2E%2E/./d", "../.", "", "pkg:golang/.././d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto purl = PackageURL::Parse(c.input);
    ASSERT_TRUE(purl) << purl.error().Message();
    EXPECT_EQ(purl->Namespace, c.ns);
    EXPECT_EQ(purl->Subpath, c.subpath);
    EXPECT_EQ(purl->String(), c.canonical);
  }
}

// A hand-built value with every awkward character in every part is written so that it parses
// back to the same value, and writing what was parsed gives the same text again.
TEST(PackageURLTest, WritesAnyValueSoThatItParsesBack) {
  // Holds the purl separators, a space, control characters, a two-byte UTF-8 letter, a lone 0xFF
  // byte and punctuation. The null byte is appended as a one-character string, because a string
  // built from a literal would end at it.
  const std::string awkward = std::string("a@b?c#d%e f/g\t\x01\x7F\xC3\xA9\xFF!$&'()*+,;=:~") +
                              std::string(1, '\0') + "\"<>\\^`{|}[]";
  struct Case {
    // Filled by position: type, namespace, name, version, qualifiers, subpath. Nothing is checked
    // while the value is built.
    PackageURL value;
    std::string text;  // "" when only the round trip is checked
  };
  // What is encoded depends on the part. A "/" in a name or version must become "%2F": written
  // raw, "a b/c" would be read back as namespace "a b" and name "c". In a qualifier value "/" and
  // ":" stay raw but "@" becomes "%40". Non-ASCII letters are encoded byte by byte, so one letter
  // of two bytes gives two escapes.
  const std::vector<Case> cases = {
      {{"npm", "@babel", "core", "7.0.0", {}, ""}, "pkg:npm/%40babel/core@7.0.0"},
      {{"npm", "", "@weird", "1.0.0", {}, ""}, "pkg:npm/%40weird@1.0.0"},
      {{"golang", "github.com/!azure", "go", "", {}, ""}, "pkg:golang/github.com/!azure/go"},
      {{"cargo", "", "a b/c", "1.0/2@3", {}, ""}, "pkg:cargo/a%20b%2Fc@1.0%2F2%403"},
      {{"nuget", "", "\xC3\x84pfel", "1.0-\xCE\xA3", {}, ""}, "pkg:nuget/%C3%84pfel@1.0-%CE%A3"},
      {{"gem", "", "x", "", {{"k", "a/b:c@d e"}}, "s p/a%"},
       "pkg:gem/x?k=a/b:c%40d%20e#s%20p/a%25"},
      {{"generic", awkward, awkward, awkward, {{"q", awkward}}, awkward}, ""},
  };
  for (const auto& c : cases) {
    const std::string text = c.value.String();
    SCOPED_TRACE(text);
    if (!c.text.empty()) {
      EXPECT_EQ(text, c.text);
    }
    // Only the name and version are compared with the hand-built value in this loop, since
    // cleaning may change the namespace and subpath of a row. The whole value is instead compared
    // between the first and the second parse.
    auto parsed = PackageURL::Parse(text);
    ASSERT_TRUE(parsed) << parsed.error().Message();
    EXPECT_EQ(parsed->String(), text);
    EXPECT_EQ(PackageURL::Parse(parsed->String()).value(), *parsed);
    EXPECT_EQ(parsed->Name, c.value.Name);
    EXPECT_EQ(parsed->Version, c.value.Version);
  }
  // The components come back exactly, apart from the cleaning of namespace and subpath segments.
  auto parsed = PackageURL::Parse(cases.back().value.String());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->Qualifiers.at("q"), awkward);
  // This equals the awkward string itself: its one "/" parts two non-empty segments, so cleaning
  // has nothing to remove.
  EXPECT_EQ(parsed->Namespace, "a@b?c#d%e f/g\t\x01\x7F\xC3\xA9\xFF!$&'()*+,;=:~" +
                                   std::string(1, '\0') + "\"<>\\^`{|}[]");
}

TEST(PackageURLTest, StringOfAHandBuiltValueAppliesTheTypeRules) {
  // One value that needs each normalisation at once: the type and the qualifier key are
  // lower-cased, the pypi name becomes "zope-interface", the qualifier with an empty value is left
  // out, and "/a/./b/" is cleaned to "a/b".
  PackageURL purl{"PyPI", "", "Zope_Interface", "1.0", {{"Arch", "x"}, {"empty", ""}}, "/a/./b/"};
  EXPECT_EQ(purl.String(), "pkg:pypi/zope-interface@1.0?arch=x#a/b");
  // A value that breaks a rule is written as it is.
  EXPECT_EQ((PackageURL{"maven", "", "io", "1", {}, ""}).String(), "pkg:maven/io@1");
}

// Checks both lookups against a hand-written list and then against the adapters' own specs, so
// that the two tables cannot drift apart unnoticed.
TEST(PackageURLTest, MapsEveryEcosystemToItsTypeAndBack) {
  const std::vector<std::string> ids = {
      "cargo",   "npm",  "pypi",  "maven",    "golang", "gem",       "composer", "nuget",
      "hackage", "cran", "julia", "conda",    "hex",    "cocoapods", "clojars",  "cpan",
      "elm",     "pub",  "dub",   "luarocks", "nimble", "haxelib"};
  // Fails when an adapter is added or removed without this list being updated.
  ASSERT_EQ(ids.size(), core::BuiltinAdapters().size());
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    const std::string_view type = PURLTypeOfEcosystem(id);
    EXPECT_EQ(type, id);  // each ecosystem's type is its id
    EXPECT_EQ(EcosystemOfPURLType(type), id);
  }
  for (const auto& a : core::BuiltinAdapters())
    EXPECT_EQ(PURLTypeOfEcosystem(a.spec->id), a.spec->purl_type);
  // The lookup by type ignores case, as purl types do. The lookup by ecosystem id is exact, so
  // "NPM" finds nothing further down.
  EXPECT_EQ(EcosystemOfPURLType("NPM"), "npm");
  // Both lookups answer an unknown key with an empty string rather than an error. Aliases such as
  // "go" or "packagist" count as unknown, and "golang/x" shows that the whole string has to match.
  for (std::string_view other :
       {"", "github", "bitbucket", "deb", "docker", "rubygems", "packagist", "go", "golang/x"}) {
    EXPECT_EQ(EcosystemOfPURLType(other), "") << other;
  }
  EXPECT_EQ(PURLTypeOfEcosystem("rubygems"), "");
  EXPECT_EQ(PURLTypeOfEcosystem("NPM"), "");
}

// Checks that `target` resolved and names `want`, component by component.
void ExpectTarget(const Result<PackageTarget>& target, const PackageTarget& want) {
  // A fatal assertion leaves only this helper, which must return void for that. The calling loop
  // goes on with its next row.
  ASSERT_TRUE(target) << target.error().Message();
  EXPECT_EQ(target->Ecosystem, want.Ecosystem);
  EXPECT_EQ(target->Name, want.Name);
  EXPECT_EQ(target->Version, want.Version);
  EXPECT_EQ(target->BaseURL, want.BaseURL);
}

// Shows how each ecosystem joins the purl's parts into the one name its adapter expects, and that
// the version passes through decoded.
TEST(PackageURLTest, ResolvesToWhatEachAdapterTakes) {
  // The last field of a target is the base URL, taken from "repository_url" and empty without it.
  // Namespace and name are joined with ":" for maven and with "/" for most others, but cpan drops
  // the namespace. golang turns "!my!org" into "MyOrg" and ignores the subpath, whereas cocoapods
  // appends the subpath to the name. For conda a "channel" qualifier stands in for a missing
  // namespace: "absl-py" with channel "main" becomes "main/absl-py".
  const std::vector<std::pair<std::string, PackageTarget>> cases = {
      {"pkg:cargo/serde@1.0.0", {"cargo", "serde", "1.0.0", ""}},
      {"pkg:npm/lodash", {"npm", "lodash", "", ""}},
      {"pkg:npm/%40babel/core@7.0.0?repository_url=https://npm.example/r/",
       {"npm", "@babel/core", "7.0.0", "https://npm.example/r/"}},
      {"pkg:pypi/Django_Package@1.0", {"pypi", "django-package", "1.0", ""}},
      {"pkg:maven/org.apache.commons/commons-lang3@3.12.0?classifier=sources&type=jar",
       {"maven", "org.apache.commons:commons-lang3", "3.12.0", ""}},
      {"pkg:maven/g/a?repository_url=https://repo.example/maven2",
       {"maven", "g:a", "", "https://repo.example/maven2"}},
      {"pkg:golang/github.com/!my!org/!repo@v1.2.0-RC1",
       {"golang", "github.com/MyOrg/Repo", "v1.2.0-RC1", ""}},
      {"pkg:golang/github.com/Azure/go-autorest@v10.8.1#autorest",
       {"golang", "github.com/Azure/go-autorest", "v10.8.1", ""}},
      {"pkg:golang/golang.org/x/net", {"golang", "golang.org/x/net", "", ""}},
      {"pkg:gem/rails@7.1.0?platform=java", {"gem", "rails", "7.1.0", ""}},
      {"pkg:composer/monolog/monolog@3.2.0", {"composer", "monolog/monolog", "3.2.0", ""}},
      {"pkg:nuget/Newtonsoft.Json@13.0.1", {"nuget", "Newtonsoft.Json", "13.0.1", ""}},
      {"pkg:hackage/aeson@2.2.1.0", {"hackage", "aeson", "2.2.1.0", ""}},
      {"pkg:cran/data.table@1.14.8", {"cran", "data.table", "1.14.8", ""}},
      {"pkg:julia/HTTP@1.10.0", {"julia", "HTTP", "1.10.0", ""}},
      {"pkg:conda/conda-forge/numpy@1.26.0", {"conda", "conda-forge/numpy", "1.26.0", ""}},
      {"pkg:conda/absl-py@0.4.1?channel=main&subdir=linux-64",
       {"conda", "main/absl-py", "0.4.1", ""}},
      {"pkg:conda/numpy", {"conda", "numpy", "", ""}},
      // The namespace says the channel; a "channel" qualifier beside it does not override it.
      {"pkg:conda/bioconda/samtools?channel=main", {"conda", "bioconda/samtools", "", ""}},
      {"pkg:hex/jason@1.1.2?repository_url=https://hex.example",
       {"hex", "jason", "1.1.2", "https://hex.example"}},
      {"pkg:cocoapods/Alamofire@5.9.1", {"cocoapods", "Alamofire", "5.9.1", ""}},
      {"pkg:cocoapods/GoogleUtilities@7.5.2#NSData+zlib",
       {"cocoapods", "GoogleUtilities/NSData+zlib", "7.5.2", ""}},
      {"pkg:cocoapods/GoogleUtilities/Logger@7.0",
       {"cocoapods", "GoogleUtilities/Logger", "7.0", ""}},
      {"pkg:clojars/org.clj-commons/byte-streams@0.3.4",
       {"clojars", "org.clj-commons/byte-streams", "0.3.4", ""}},
      {"pkg:clojars/hiccup/hiccup", {"clojars", "hiccup/hiccup", "", ""}},
      {"pkg:cpan/Foo-Bar@1.0", {"cpan", "Foo-Bar", "1.0", ""}},
      {"pkg:cpan/DROLSKY/DateTime@1.55", {"cpan", "DateTime", "1.55", ""}},
      {"pkg:elm/elm/core@1.0.5", {"elm", "elm/core", "1.0.5", ""}},
      {"pkg:pub/http@1.2.0", {"pub", "http", "1.2.0", ""}},
      {"pkg:dub/vibe-d@0.9.0", {"dub", "vibe-d", "0.9.0", ""}},
      {"pkg:luarocks/lpeg@1.0-1?repository_url=https://rocks.example",
       {"luarocks", "lpeg", "1.0-1", "https://rocks.example"}},
      {"pkg:nimble/jester@0.3.0", {"nimble", "jester", "0.3.0", ""}},
      {"pkg:haxelib/hx.ws@1.0.0-rc.1", {"haxelib", "hx.ws", "1.0.0-rc.1", ""}},
      {"PKG://Cargo/a%20b@1%2B2", {"cargo", "a b", "1+2", ""}},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    ExpectTarget(ResolvePackageURL(text), want);
  }
}

TEST(PackageURLTest, ResolveRefusesTypesNoEcosystemServes) {
  // These are well-formed purls, so they get past parsing and fail only at the ecosystem lookup.
  for (std::string_view text :
       {"pkg:github/package-url/purl-spec@244fd47", "pkg:deb/debian/curl@7.50.3-1",
        "pkg:bitbucket/a/b", "pkg:rubygems/rails"}) {
    SCOPED_TRACE(text);
    auto target = ResolvePackageURL(text);
    ASSERT_FALSE(target);
    EXPECT_TRUE(target.error().Is(ErrUnknownEcosystem));
    // The two errors stay distinct, so a caller can tell an unsupported type from malformed text.
    EXPECT_FALSE(target.error().Is(ErrInvalidPackageURL));
    // Cuts the type out between the four characters of "pkg:" and the first "/". For
    // "pkg:deb/debian/curl" the slash is at 7, which leaves 3 characters, "deb". New rows must
    // therefore not have a slash right after the scheme.
    const std::string type(text.substr(4, text.find('/') - 4));
    EXPECT_EQ(target.error().Message(), "unknown Package URL type: " + type);
  }
  // A hand-built value is held to the same rules as a parsed one.
  auto bad = ResolvePackageURL(PackageURL{"maven", "", "io", "1", {}, ""});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Is(ErrInvalidPackageURL));
  EXPECT_EQ(bad.error().Message(),
            "invalid Package URL \"pkg:maven/io@1\": missing namespace (a maven purl needs the "
            "group)");
}

// The name an adapter's purl resolves back to, where the adapter's name form changes it, or
// `name` itself; "" when the adapter writes no purl for the name.
std::string ResolvedName(std::string_view id, const std::string& name) {
  // Folds ASCII letters only and does not depend on the locale, so the bytes of a UTF-8 letter
  // pass through unchanged.
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  std::string out;
  // "Mixed_Case.Name" is expected back as "mixed-case-name".
  if (id == "pypi") {
    // Written normalised (lower case, "_" and "." as "-"): the registry's same project.
    for (const char c : name) out += c == '_' || c == '.' ? '-' : lower(c);
    return out;
  }
  // Unlike pypi, "_" and "." are kept: "Mixed_Case.Name" becomes "mixed_case.name".
  if (id == "composer" || id == "hex") {
    // Lower-cased: both registries' names are lower case only.
    for (const char c : name) out += lower(c);
    return out;
  }
  if (id == "julia") {
    // Filtered to the letters, digits, "-", "." and "_" a Julia package name holds (the table's
    // non-ASCII letters are kept).
    for (const char c : name) {
      // Characters outside the set are removed, not replaced: "@scope/pkg" becomes "scopepkg". The
      // cast is needed because char may be signed, and a UTF-8 byte would then be negative and
      // fail the comparison with 0x80.
      const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                        static_cast<unsigned char>(c) >= 0x80;
      if (keep) out += c;
    }
    return out;
  }
  if (id == "maven") {
    // A third ":" part of "group:artifact:version" is a version, which the purl takes from its
    // own argument.
    const std::size_t second = name.find(':', name.find(':') + 1);
    return name.substr(0, second);
  }
  // Tied to the one entry of the names table that holds a "!". Another such entry would need its
  // own expected name here.
  if (id == "golang" && name == "x+y!z~") {
    // "!" and a lower-case letter is the proxy's encoding of an upper-case letter, which the purl
    // keeps; a module path never holds a "!" of its own.
    return "x+yZ~";
  }
  // Decides whether a name already carries its channel, group or author. "plain" is expected as
  // "conda-forge/plain" for conda and "plain/plain" for clojars, while "owner/repo/sub" is
  // returned unchanged.
  const bool has_slash = name.find('/') != std::string::npos;
  // A name without a channel is the default channel's; one without a group is group = artifact;
  // an Elm name without an author names no package and has no purl.
  if (id == "conda" && !has_slash) return "conda-forge/" + name;
  if (id == "clojars" && !has_slash) return name + "/" + name;
  if (id == "elm" && !has_slash) return "";
  return name;
}

// Runs each adapter with each name and version, including names its registry would not hold,
// because the writer must produce a parsable purl or none at all.
TEST(PackageURLTest, EveryAdapterWritesCanonicalPURLsThatResolveBack) {
  // Apart from ordinary names these hold the characters that separate purl parts, so one left
  // unencoded would move text into another component.
  const std::vector<std::string> names = {
      "plain",      "Mixed_Case.Name",
      "@scope/pkg", "owner/repo/sub",
      "a@b",        "a?b",
      "a#b",        "a%b",
      "a b",        "n\xC3\xA4me",
      "x+y!z~",     "a:b",
  };
  // Covers no version, a plain one, and one whose space, "/" and "@" have to be encoded to come
  // back whole.
  const std::vector<std::string> versions = {"", "1.0.0", "2.0 rc/1@x"};
  for (const core::BuiltinAdapter& adapter : core::BuiltinAdapters()) {
    const std::string id(adapter.spec->id);
    SCOPED_TRACE(id);
    // Built with an empty base URL over a fake transport. One registry serves all names of its
    // adapter, and only its purl writer is called.
    auto registry =
        adapter.make("", testing::FakeClient(std::make_shared<testing::FakeTransport>()));
    // Taken by value, since the maven prefix below is added to this copy and the shared table must
    // stay as it is for the next adapter.
    for (std::string name : names) {
      // Maven takes "group:artifact".
      if (id == "maven") name = "org.example:" + name;
      for (const std::string& version : versions) {
        SCOPED_TRACE(name + " @ " + version);
        const std::string written = registry->URLs().PURL(name, version);
        const std::string want_name = ResolvedName(id, name);
        // An empty expected name means that the adapter writes no purl, so there is nothing to
        // parse. This is the case for elm names without a "/".
        if (want_name.empty()) {
          EXPECT_EQ(written, "");
          continue;
        }
        auto parsed = PackageURL::Parse(written);
        ASSERT_TRUE(parsed) << parsed.error().Message();
        // The adapter's text must already be canonical: parsing and writing it again may not
        // change a character.
        EXPECT_EQ(parsed->String(), written);
        // Resolves the parsed value, not the text. The empty base URL also checks that an adapter
        // without one of its own adds no "repository_url" to its purls.
        ExpectTarget(ResolvePackageURL(*parsed), {id, want_name, version, ""});
      }
    }
  }
}

}  // namespace
}  // namespace tessary
