/*
 * Exercises the PyPI registry class and the helper functions behind it, using answers registered
 * on a fake transport. The helper tests call the pure functions for names, links, licences,
 * keywords and people with tables of inputs; the fixture tests send whole JSON documents through
 * the fetch methods and check how those rules combine. Package, version and maintainer data come
 * from one project document, while dependencies of a given version come from a document of that
 * version. Each fixture test starts with a fresh transport, and answers have to be registered
 * before the fetch that asks for them. Stored responses at the end of each group confirm the rules
 * on real projects.
 */
#include "pypi/pypi.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_transport.hpp"
#include "support/fixtures.hpp"
#include "support/matchers.hpp"
#include "support/records_support.hpp"
#include "tessary/tessary.hpp"

namespace tessary::pypi {
namespace {

using ::testing::ElementsAre;
using testing::FakeClient;
using testing::FakeResponse;
using testing::FakeTransport;
using testing::IsHTTPError;
using testing::IsNotFound;

constexpr char kBase[] = "http://registry.test";

std::string DocURL(std::string_view name) {
  return std::string(kBase) + "/pypi/" + std::string(name) + "/json";
}

// Returns the keys in the container's own iteration order. Callers compare them with alphabetical
// lists, so those checks catch extra or missing keys but also depend on that order.
std::vector<std::string> Keys(const Metadata& metadata) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : metadata) keys.push_back(key);
  return keys;
}

// Reads one metadata value of a known type. ADD_FAILURE records the failure and lets the function
// go on, which is needed because the fatal ASSERT macros cannot be used in a function that returns
// a value. The default value returned afterwards may equal the expected one, but the test has
// already failed by then.
template <class T>
T Meta(const Metadata& metadata, const std::string& key) {
  auto it = metadata.find(key);
  if (it == metadata.end()) {
    ADD_FAILURE() << "metadata key " << key << " missing";
    return T{};
  }
  // The stored type must match exactly: a size is held as std::int64_t, and asking for another
  // integer type would end in the "another kind" failure.
  const T* value = std::get_if<T>(&it->second);
  if (value == nullptr) {
    ADD_FAILURE() << "metadata key " << key << " has another kind";
    return T{};
  }
  return *value;
}

// Looks a version up by number, so tests need not assume any order of the releases. The pointer
// refers into the given vector and is valid only while that vector lives unchanged; a number that
// is not listed gives nullptr.
const Version* Find(const std::vector<Version>& versions, std::string_view number) {
  for (const Version& v : versions) {
    if (v.Number == number) return &v;
  }
  return nullptr;
}

// GoogleTest creates a new object for each test, so registered answers and counted requests do not
// carry over from one test to the next.
class PyPITest : public ::testing::Test {
 protected:
  // Must stay declared before pypi_, because members are initialised in declaration order and the
  // client of pypi_ is built from this pointer.
  std::shared_ptr<FakeTransport> fake_ = std::make_shared<FakeTransport>();
  Registry pypi_{kBase, FakeClient(fake_)};
  Context ctx_ = Context::Background();
};

TEST_F(PyPITest, URLBuilders) {
  struct Case {
    std::string base, name, version, registry, purl;
  };
  const std::vector<Case> cases = {
      {kBase, "requests", "", "http://registry.test/project/requests/", "pkg:pypi/requests"},
      {kBase, "requests", "2.31.0", "http://registry.test/project/requests/2.31.0/",
       "pkg:pypi/requests@2.31.0"},
      // The page keeps the name as given; the Package URL normalises the name, not the version.
      {kBase, "Zope.Interface_X", "1.0_RC1",
       "http://registry.test/project/Zope.Interface_X/1.0_RC1/",
       "pkg:pypi/zope-interface-x@1.0_RC1"},
      {"http://mirror.test/", "x", "", "http://mirror.test/project/x/", "pkg:pypi/x"},
      {"http://mirror.test//", "x", "", "http://mirror.test//project/x/", "pkg:pypi/x"},
      {"", "x", "1", "https://pypi.org/project/x/1/", "pkg:pypi/x@1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " " + c.name + "@" + c.version);
    Registry r(c.base, FakeClient(fake_));
    EXPECT_EQ(r.URLs().Registry(c.name, c.version), c.registry);
    // This registry offers no download or documentation link that could be built from name and
    // version alone, so both are empty for all the rows, even those with a version.
    EXPECT_EQ(r.URLs().Download(c.name, c.version), "");
    EXPECT_EQ(r.URLs().PURL(c.name, c.version), c.purl);
    EXPECT_EQ(r.URLs().Documentation(c.name, c.version), "");
  }
}

// Goes through New with an empty base, unlike the fixture, to check the registration and the
// default host together. The name is treated differently on its two ways: it is sent as
// "Flask_Login" but reported as "flask_login", lower-cased with the underscore kept.
TEST_F(PyPITest, RegisteredWithItsDefaultHost) {
  EXPECT_EQ(DefaultURL("pypi"), "https://pypi.org");
  fake_->AddJSON("https://pypi.org/pypi/Flask_Login/json", R"({"info": {"name": "Flask_Login"}})");
  auto r = New("pypi", "", FakeClient(fake_));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)->Ecosystem(), "pypi");
  // The request carries the name exactly as given: no lower-casing, no normalising.
  auto pkg = (*r)->FetchPackage(ctx_, "Flask_Login");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(fake_->RequestedURLs(),
            std::vector<std::string>{"https://pypi.org/pypi/Flask_Login/json"});
  EXPECT_EQ(pkg->Name, "flask_login");
}

// The empty home_page makes the "Homepage" label count, and the null license_expression lets the
// license text through. The name is only lower-cased, while its normalised form, with "." and "_"
// turned into "-", goes into the metadata.
TEST_F(PyPITest, FetchPackageMapsTheInfoBlock) {
  fake_->AddJSON(DocURL("Zope.Interface_X"), R"({
    "info": {
      "name": "Zope.Interface_X", "summary": "Interfaces for Python",
      "description": "long text", "version": "6.0", "home_page": "",
      "license": "ZPL 2.1", "license_expression": null,
      "keywords": "interface, , zope  component,",
      "classifiers": ["Framework :: Zope", "License :: OSI Approved :: Zope Public License"],
      "project_urls": {"Homepage": "https://zope.test", "Documentation": "https://docs.zope.test",
                       "Source": "https://github.com/zopefoundation/zope.interface"},
      "requires_dist": null, "requires_python": ">=3.7", "author": "Zope"
    },
    "releases": {"6.0": [{"size": 1}]}
  })");
  auto pkg = pypi_.FetchPackage(ctx_, "Zope.Interface_X");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "zope.interface_x");
  EXPECT_EQ(pkg->Description, "Interfaces for Python");
  EXPECT_EQ(pkg->Homepage, "https://zope.test");
  EXPECT_EQ(pkg->Repository, "https://github.com/zopefoundation/zope.interface");
  EXPECT_EQ(pkg->Licenses, "ZPL 2.1");
  // The keywords contain commas, so they are split there alone: blank parts vanish, the ends are
  // trimmed, and the two spaces inside "zope  component" survive.
  EXPECT_THAT(pkg->Keywords, ElementsAre("interface", "zope  component"));
  EXPECT_EQ(pkg->Namespace, "");
  EXPECT_EQ(Keys(pkg->Metadata),
            (std::vector<std::string>{"classifiers", "documentation", "normalized_name"}));
  EXPECT_THAT(Meta<std::vector<std::string>>(pkg->Metadata, "classifiers"),
              ElementsAre("Framework :: Zope", "License :: OSI Approved :: Zope Public License"));
  EXPECT_EQ(Meta<std::string>(pkg->Metadata, "documentation"), "https://docs.zope.test");
  EXPECT_EQ(Meta<std::string>(pkg->Metadata, "normalized_name"), "zope-interface-x");
}

// Null and absent members give empty values, and the metadata keys exist all the same; Meta would
// report a failure if "classifiers" or "documentation" were left out.
TEST_F(PyPITest, FetchPackageOfAnEmptyInfoBlock) {
  fake_->AddJSON(DocURL("x"),
                 R"({"info": {"name": "x", "project_urls": null, "classifiers": null}})");
  auto pkg = pypi_.FetchPackage(ctx_, "x");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Homepage, "");
  EXPECT_EQ(pkg->Repository, "");
  EXPECT_EQ(pkg->Licenses, "");
  EXPECT_TRUE(pkg->Keywords.empty());
  EXPECT_TRUE(Meta<std::vector<std::string>>(pkg->Metadata, "classifiers").empty());
  EXPECT_EQ(Meta<std::string>(pkg->Metadata, "documentation"), "");
}

TEST(PyPIHelpers, NormalizeName) {
  // Letters are lower-cased and each ".", "_" or "-" becomes one "-", without merging runs: "a__b"
  // gives "a--b". The last row shows that lower-casing reaches beyond ASCII, with both non-ASCII
  // letters changed in their UTF-8 bytes.
  const std::map<std::string, std::string> cases = {
      {"Django", "django"},   {"zope.interface", "zope-interface"},
      {"a__b", "a--b"},       {"a-_b", "a--b"},
      {"A.B_C-D", "a-b-c-d"}, {"\xC3\x84rger_\xCE\xA3", "\xC3\xA4rger-\xCF\x83"},  // Ärger_Σ
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(NormalizeName(in), want) << in;
}

TEST(PyPIHelpers, ExtractHomepage) {
  struct Case {
    ProjectURLs urls;
    std::string home_page, want;
  };
  // A filled home_page beats the labels; after it comes "Homepage", then "Home". What counts for
  // the labels is presence, not content, which is why an empty "Homepage" stops the search.
  const std::vector<Case> cases = {
      {{{"Homepage", "https://a.test"}}, "https://home.test", "https://home.test"},
      {{{"Homepage", "https://a.test"}, {"Home", "https://b.test"}}, "", "https://a.test"},
      {{{"Home", "https://b.test"}}, "", "https://b.test"},
      // An empty "Homepage" entry still wins over "Home".
      {{{"Homepage", ""}, {"Home", "https://b.test"}}, "", ""},
      {{{"homepage", "https://a.test"}}, "", ""},  // labels are exact
      {{}, "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractHomepage(c.urls, c.home_page), c.want);
}

TEST(PyPIHelpers, IsRepoURL) {
  // The test is a case-sensitive search for a known host name anywhere in the text. That accepts
  // the git@ form and even a sentence, but refuses "GitHub.com" in mixed case and hosts that are
  // not on the list.
  const std::map<std::string, bool> cases = {
      {"https://github.com/o/r", true},       {"git@gitlab.com:o/r.git", true},
      {"https://bitbucket.org/o/r", true},    {"https://codeberg.org/o/r", true},
      {"see github.com somewhere", true},     {"https://GitHub.com/o/r", false},
      {"https://git.example.org/o/r", false}, {"", false},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(IsRepoURL(url), want) << url;
}

TEST(PyPIHelpers, ExtractRepoURL) {
  struct Case {
    std::string name;
    ProjectURLs urls;
    std::string home_page, want;
  };
  // The search runs in stages. First come the preferred labels in a fixed order, taken only if
  // their URL names a known code host; then any other label with such a URL, except sponsors
  // pages; then home_page under the same host test. A self-hosted Source therefore fails the first
  // stage and loses to the Tracker link, and if no stage finds a code host the result is empty.
  const std::vector<Case> cases = {
      {"labels in order",
       {{"Code", "https://github.com/o/code"},
        {"Repository", "https://gitlab.com/o/repo"},
        {"Source", "https://github.com/o/src"}},
       "",
       "https://gitlab.com/o/repo"},
      {"Source Code before Code",
       {{"Code", "https://github.com/o/code"}, {"Source Code", "https://codeberg.org/o/sc"}},
       "",
       "https://codeberg.org/o/sc"},
      {"a self-hosted Source loses to a code-host URL under another label",
       {{"Source", "https://git.example.org/o/r"}, {"Tracker", "https://github.com/o/r/issues"}},
       "",
       "https://github.com/o/r/issues"},
      {"sponsors pages are skipped outside the four labels",
       {{"Funding", "https://github.com/sponsors/o"}},
       "https://gitlab.com/o/r",
       "https://gitlab.com/o/r"},
      {"a sponsors page under Repository is taken",
       {{"Repository", "https://github.com/sponsors/o"}},
       "",
       "https://github.com/sponsors/o"},
      {"an empty labelled entry is passed over",
       {{"Repository", ""}, {"Source", "https://bitbucket.org/o/r"}},
       "",
       "https://bitbucket.org/o/r"},
      {"home_page as last resort, unchanged",
       {{"Docs", "https://docs.test"}},
       "https://github.com/o/r.git",
       "https://github.com/o/r.git"},
      {"nothing names a code host",
       {{"Source", "https://git.example.org/o/r"}},
       "https://example.org",
       ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractRepoURL(c.urls, c.home_page), c.want) << c.name;
}

TEST(PyPIHelpers, ExtractLicense) {
  struct Case {
    std::string expression, license;
    std::vector<std::string> classifiers;
    std::string want;
  };
  // The expression wins over the license text, which wins over the classifiers. From the first
  // classifier that starts with "License :: " the part after the last " :: " is taken, so "License
  // :: OSI Approved :: MIT License" gives "MIT License". The prefix is case-sensitive: "license ::
  // ..." is ignored.
  const std::vector<Case> cases = {
      {"MIT OR Apache-2.0", "MIT", {"License :: OSI Approved :: BSD License"}, "MIT OR Apache-2.0"},
      {"", "BSD", {"License :: OSI Approved :: MIT License"}, "BSD"},
      {"", "", {"Topic :: X", "License :: OSI Approved :: MIT License"}, "MIT License"},
      {"", "", {"License :: OSI Approved"}, "OSI Approved"},
      // The first licence classifier decides even when its last level is empty.
      {"", "", {"License :: ", "License :: OSI Approved :: MIT License"}, ""},
      {"", "", {"license :: OSI Approved :: MIT License", "Topic :: X"}, ""},
      {"", "", {}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractLicense(c.expression, c.license, c.classifiers), c.want) << c.want;
  }
}

TEST(PyPIHelpers, ParseKeywords) {
  struct Case {
    std::string in;
    std::vector<std::string> want;
  };
  // A comma anywhere switches the separator: without one the text is split at white space, with
  // one only at commas, so " web framework , ,http," gives two keywords and not three. The
  // literals with NO-BREAK SPACE and IDEOGRAPHIC SPACE are broken up because a hex escape takes in
  // all hex digits that follow, and the letters "b" and "c" would become part of it.
  const std::vector<Case> cases = {
      {"", {}},
      {"  ", {}},
      {"web  http\tclient\n", {"web", "http", "client"}},
      // Unicode white space: NO-BREAK SPACE and IDEOGRAPHIC SPACE.
      {"a\xC2\xA0"
       "b\xE3\x80\x80"
       "c",
       {"a", "b", "c"}},
      {" web framework , ,http,", {"web framework", "http"}},
      {"\xC2\xA0x y\xE3\x80\x80,z", {"x y", "z"}},
      {",", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseKeywords(c.in), c.want) << c.in;
}

// The first file of a release stands for the whole release. Version 1.0 has a second file that is
// yanked and has another digest, and none of that may show in the result. The other releases cover
// missing digests, an empty digest, no files, a null list and a null first file.
TEST_F(PyPITest, FetchVersionsTakesTheFirstFileOfEachRelease) {
  fake_->AddJSON(DocURL("demo"), R"({
    "info": {"name": "demo"},
    "releases": {
      "1.0": [
        {"digests": {"md5": "m", "sha256": "abc"}, "url": "https://files.test/demo-1.0.tar.gz",
         "upload_time": "2019-10-17T17:34:46.123456", "yanked": false, "yanked_reason": null,
         "packagetype": "sdist", "python_version": "source", "requires_python": ">=3.8",
         "size": 1234, "downloads": -1},
        {"digests": {"sha256": "other"}, "yanked": true, "size": 1}
      ],
      "2.0": [{"yanked": true, "yanked_reason": "broken", "upload_time": "2020-01-01T00:00:00Z",
               "digests": {"md5": "m"}}],
      "2.1": [{"digests": {"sha256": ""}, "upload_time": "2020-01-02T03:04:05"}],
      "0.1": [],
      "0.2": null,
      "0.3": [null, {"size": 5}]
    }
  })");
  auto versions = pypi_.FetchVersions(ctx_, "demo");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  // Releases without usable files are still counted: the six are 1.0, 2.0, 2.1, 0.1, 0.2 and 0.3.
  ASSERT_EQ(versions->size(), 6u);

  const Version* v1 = Find(*versions, "1.0");
  ASSERT_NE(v1, nullptr);
  // The fraction .123456 is in microseconds and becomes 123456000 nanoseconds. The text has no
  // zone and is read as UTC, hence the offset of zero.
  EXPECT_EQ(v1->PublishedAt, Timestamp::FromUnix(1571333686, 123456000));
  EXPECT_EQ(v1->PublishedAt.OffsetSeconds(), 0);
  EXPECT_EQ(v1->Status, VersionStatus::kNone);  // a later file's yank does not count
  EXPECT_EQ(v1->Integrity, "sha256-abc");
  EXPECT_EQ(v1->Licenses, "");
  EXPECT_EQ(Keys(v1->Metadata),
            (std::vector<std::string>{"download_url", "packagetype", "requires_python", "size",
                                      "yanked_reason"}));
  EXPECT_EQ(Meta<std::string>(v1->Metadata, "download_url"), "https://files.test/demo-1.0.tar.gz");
  EXPECT_EQ(Meta<std::string>(v1->Metadata, "packagetype"), "sdist");
  EXPECT_EQ(Meta<std::string>(v1->Metadata, "requires_python"), ">=3.8");
  EXPECT_EQ(Meta<std::int64_t>(v1->Metadata, "size"), 1234);
  // The reason is null in the document but its key is kept with an empty string, so a version that
  // has a file carries the same five keys whatever the file leaves out.
  EXPECT_EQ(Meta<std::string>(v1->Metadata, "yanked_reason"), "");

  const Version* v2 = Find(*versions, "2.0");
  ASSERT_NE(v2, nullptr);
  EXPECT_EQ(v2->Status, VersionStatus::kYanked);
  EXPECT_EQ(Meta<std::string>(v2->Metadata, "yanked_reason"), "broken");
  EXPECT_FALSE(v2->PublishedAt.IsSet());  // a zone after the seconds does not parse
  EXPECT_EQ(v2->Integrity, "");           // no sha256 digest
  // The file gives no size; zero stands for "not stated" here and the key is still present.
  EXPECT_EQ(Meta<std::int64_t>(v2->Metadata, "size"), 0);

  const Version* v21 = Find(*versions, "2.1");
  ASSERT_NE(v21, nullptr);
  // The digest prefix depends on whether the sha256 member exists, not on its content. Compare
  // 2.0, which has only an md5 digest and so gets no integrity text at all.
  EXPECT_EQ(v21->Integrity, "sha256-");  // present but empty
  EXPECT_EQ(v21->PublishedAt, Timestamp::FromUnix(1577934245));

  // Releases without files carry only their number.
  for (std::string_view number : {"0.1", "0.2"}) {
    const Version* v = Find(*versions, number);
    ASSERT_NE(v, nullptr) << number;
    EXPECT_FALSE(v->PublishedAt.IsSet());
    EXPECT_EQ(v->Integrity, "");
    EXPECT_EQ(v->Status, VersionStatus::kNone);
    EXPECT_TRUE(v->Metadata.empty()) << number;
  }
  // A null first file still decides: the version has every key, with empty values.
  const Version* v3 = Find(*versions, "0.3");
  ASSERT_NE(v3, nullptr);
  // The five keys are the ones checked by name for 1.0. This sets a null file apart from an empty
  // list, where the metadata has no keys.
  EXPECT_EQ(v3->Metadata.size(), 5u);
  EXPECT_EQ(Meta<std::int64_t>(v3->Metadata, "size"), 0);
}

// An absent "releases" and an empty object mean the same: the fetch succeeds and returns no
// versions.
TEST_F(PyPITest, NoReleasesGiveNoVersions) {
  fake_->AddJSON(DocURL("a"), R"({"info": {"name": "a"}})");
  fake_->AddJSON(DocURL("b"), R"({"info": {"name": "b"}, "releases": {}})");
  for (std::string_view name : {"a", "b"}) {
    auto versions = pypi_.FetchVersions(ctx_, name);
    ASSERT_TRUE(versions.has_value()) << versions.error().Message();
    EXPECT_TRUE(versions->empty());
  }
}

// Both fetches decode the same document in full before picking what they need. That is why
// FetchPackage fails on a wrong type inside "releases" and FetchVersions on one inside "info".
TEST_F(PyPITest, EveryListedFieldIsTypeCheckedByBothFetches) {
  struct Case {
    std::string body, message;
  };
  // The expected messages give the path to the offending value, with array positions counted from
  // zero: [1].size is the size of the second file. The wording has to be the same from both
  // fetches.
  const std::vector<Case> cases = {
      // A file after the first is not used, yet a wrong type in it fails the decode.
      {R"({"info": {}, "releases": {"1.0": [{"size": 1}, {"size": "big"}]}})",
       R"(releases["1.0"][1].size: expected integer, got string)"},
      {R"({"info": {}, "releases": {"1.0": [{}, {"digests": {"sha256": 5}}]}})",
       R"(releases["1.0"][1].digests["sha256"]: expected string, got number)"},
      {R"({"info": {"description": 5}, "releases": {}})",
       "info.description: expected string, got number"},
      {R"({"info": {"requires_dist": "x"}})", "info.requires_dist: expected array, got string"},
      {R"({"info": {}, "releases": []})", "releases: expected object, got array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The cases give different bodies for one URL, so each uses its own transport and registry
    // instead of the members of the fixture.
    auto transport = std::make_shared<FakeTransport>();
    transport->AddJSON(DocURL("x"), c.body);
    Registry r(kBase, FakeClient(transport));
    auto pkg = r.FetchPackage(ctx_, "x");
    ASSERT_FALSE(pkg.has_value());
    EXPECT_NE(pkg.error().As<DecodeError>(), nullptr);
    EXPECT_EQ(pkg.error().Message(), c.message);
    auto versions = r.FetchVersions(ctx_, "x");
    ASSERT_FALSE(versions.has_value());
    EXPECT_EQ(versions.error().Message(), c.message);
  }
}

// A 404 turns into a not-found error, a 503 keeps its status, and a successful answer whose body
// is HTML is a decode error. An unacceptable name fails earlier still, without reaching the
// transport.
TEST_F(PyPITest, ErrorsOfTheRequest) {
  fake_->Add(DocURL("missing"), FakeResponse::Status(404, "Not Found"));
  fake_->Add(DocURL("broken"), FakeResponse::Status(503, "down"));
  fake_->Add(DocURL("garbage"), FakeResponse::Ok("<html>"));

  auto missing = pypi_.FetchVersions(ctx_, "missing");
  EXPECT_THAT(missing, IsNotFound());
  EXPECT_EQ(missing.error().Message(), "pypi: package missing not found");
  // The typed error carries ecosystem and name as separate fields, so a caller does not have to
  // take the message apart.
  const auto* nf = missing.error().As<NotFoundError>();
  ASSERT_NE(nf, nullptr);
  EXPECT_EQ(nf->Ecosystem, "pypi");
  EXPECT_EQ(nf->Name, "missing");
  EXPECT_THAT(pypi_.FetchPackage(ctx_, "missing"), IsNotFound());

  EXPECT_THAT(pypi_.FetchPackage(ctx_, "broken"), IsHTTPError(503));
  EXPECT_THAT(pypi_.FetchVersions(ctx_, "broken"), IsHTTPError(503));
  auto garbage = pypi_.FetchPackage(ctx_, "garbage");
  ASSERT_FALSE(garbage.has_value());
  EXPECT_NE(garbage.error().As<DecodeError>(), nullptr);

  // A name that would change what is requested is refused before any request.
  const auto before = fake_->Requests().size();
  auto bad = pypi_.FetchPackage(ctx_, "x?y");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "invalid package name: x?y");
  // An unchanged count shows that the name was refused locally. In "x?y" the question mark would
  // begin the query and cut the path short.
  EXPECT_EQ(fake_->Requests().size(), before);
}

// Checks the rules on stored project documents: luigi has its repository only in home_page, and
// the keywords of celery and pendulum are split into single words.
TEST_F(PyPITest, RealResponses) {
  TESSARY_FIXTURE_OR_SKIP(luigi, "pypi/pypi_luigi.json");
  TESSARY_FIXTURE_OR_SKIP(celery, "pypi/pypi_celery.json");
  TESSARY_FIXTURE_OR_SKIP(pendulum, "pypi/pypi_pendulum.json");
  fake_->AddJSON(DocURL("luigi"), luigi);
  fake_->AddJSON(DocURL("celery"), celery);
  fake_->AddJSON(DocURL("pendulum"), pendulum);

  auto pkg = pypi_.FetchPackage(ctx_, "luigi");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "luigi");
  EXPECT_EQ(pkg->Homepage, "https://github.com/spotify/luigi");
  EXPECT_EQ(pkg->Repository, "https://github.com/spotify/luigi");  // from home_page
  EXPECT_EQ(pkg->Licenses, "Apache License 2.0");
  EXPECT_TRUE(pkg->Keywords.empty());  // null keywords

  auto celery_pkg = pypi_.FetchPackage(ctx_, "celery");
  ASSERT_TRUE(celery_pkg.has_value()) << celery_pkg.error().Message();
  EXPECT_EQ(celery_pkg->Repository, "");  // no URL names a code host
  EXPECT_EQ(celery_pkg->Licenses, "BSD");
  EXPECT_THAT(celery_pkg->Keywords,
              ElementsAre("task", "job", "queue", "distributed", "messaging", "actor"));
  auto pendulum_pkg = pypi_.FetchPackage(ctx_, "pendulum");
  ASSERT_TRUE(pendulum_pkg.has_value()) << pendulum_pkg.error().Message();
  EXPECT_THAT(pendulum_pkg->Keywords, ElementsAre("datetime", "date", "time"));

  for (std::string_view name : {"luigi", "celery", "pendulum"}) {
    SCOPED_TRACE(name);
    auto versions = pypi_.FetchVersions(ctx_, name);
    ASSERT_TRUE(versions.has_value()) << versions.error().Message();
    ASSERT_FALSE(versions->empty());
    for (const Version& v : *versions) {
      // Empty metadata marks a release without files, which has no date, digest or size to check;
      // without this skip the checks below would fail on luigi.
      if (v.Metadata.empty()) continue;  // a release without files
      EXPECT_TRUE(v.PublishedAt.IsSet()) << v.Number;
      EXPECT_TRUE(v.Integrity.starts_with("sha256-")) << v.Number;
      EXPECT_TRUE(Meta<std::string>(v.Metadata, "download_url").starts_with("https://"))
          << v.Number;
      EXPECT_GT(Meta<std::int64_t>(v.Metadata, "size"), 0) << v.Number;
    }
  }
  // luigi lists releases without files.
  auto versions = pypi_.FetchVersions(ctx_, "luigi");
  // A known release without files makes sure that the skip in the loop above really has something
  // to skip and that such releases are not dropped.
  const Version* empty = Find(*versions, "1.0.8");
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->Metadata.empty());
  EXPECT_FALSE(empty->PublishedAt.IsSet());
}

// Builds an expected dependency. The scope is fixed to runtime because entries that belong to an
// extra keep that scope too and differ only in the optional flag.
Dependency Dep(std::string name, std::string requirements, bool optional = false) {
  Dependency d;
  d.Name = std::move(name);
  d.Requirements = std::move(requirements);
  d.Scope = std::string(scope::kRuntime);
  d.Optional = optional;
  return d;
}

// Builds an expected maintainer with name, e-mail and role. The remaining members keep their
// defaults, so comparing with a result also checks that the registry filled in nothing else.
Maintainer Person(std::string name, std::string email, std::string role) {
  Maintainer m;
  m.Name = std::move(name);
  m.Email = std::move(email);
  m.Role = std::move(role);
  return m;
}

// Each entry is cut after the leading name and the rest is kept word for word: "requests[socks]
// (>=2.0)" gives "requests" and "[socks] (>=2.0)". An extra marker makes an entry optional, a
// python_version marker does not, and entries without a leading name are dropped. The raw strings
// use the delimiter json because the text "(>=2.0)" followed by a quote would end a plain R"(
// literal.
TEST_F(PyPITest, FetchDependenciesReadsRequiresDist) {
  // The project document describes the latest release; a version has a document of its own.
  fake_->AddJSON(DocURL("demo"), R"json({
    "info": {"name": "demo", "version": "2.0", "requires_dist": [
      "requests[socks] (>=2.0)", "idna; python_version < \"3\"",
      "pytest>=7 ; extra == 'test'", "", ">=1 broken"]},
    "releases": {"2.0": [], "1.0": []}
  })json");
  fake_->AddJSON(kBase + std::string("/pypi/demo/1.0/json"), R"json({
    "info": {"name": "demo", "version": "1.0", "requires_dist": ["six"]},
    "urls": [{"packagetype": "sdist"}]
  })json");
  fake_->AddJSON(kBase + std::string("/pypi/demo/0.1/json"),
                 R"json({"info": {"name": "demo", "requires_dist": null}})json");
  struct Case {
    std::string version, url;
    std::vector<Dependency> want;
  };
  // An empty version reads the project document, any other one the document under that version.
  // The null list of 0.1 gives an empty result, not an error.
  const std::vector<Case> cases = {
      {"",
       DocURL("demo"),
       {Dep("requests", "[socks] (>=2.0)"), Dep("idna", "; python_version < \"3\""),
        Dep("pytest", ">=7 ; extra == 'test'", true)}},
      {"1.0", kBase + std::string("/pypi/demo/1.0/json"), {Dep("six", "")}},
      {"0.1", kBase + std::string("/pypi/demo/0.1/json"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    auto deps = pypi_.FetchDependencies(ctx_, "demo", c.version);
    ASSERT_TRUE(deps.has_value()) << deps.error().Message();
    EXPECT_EQ(*deps, c.want);
    // The transport is shared by the cases and its list of requests keeps growing, so the latest
    // entry is the one that belongs to this case.
    EXPECT_EQ(fake_->RequestedURLs().back(), c.url);
  }
  EXPECT_EQ(fake_->Requests().size(), cases.size());  // one request each
}

// When a version is given, the 404 message names it; for the project document it would name the
// package alone. A list entry of the wrong type fails the decode, unlike an entry that is text but
// cannot be read, which is passed over.
TEST_F(PyPITest, FetchDependenciesErrors) {
  fake_->Add(kBase + std::string("/pypi/demo/9.9/json"), FakeResponse::Status(404));
  fake_->Add(DocURL("gone"), FakeResponse::Status(404));
  fake_->Add(kBase + std::string("/pypi/demo/1.0/json"), FakeResponse::Status(503));
  fake_->AddJSON(kBase + std::string("/pypi/demo/2.0/json"), R"({"info": {"requires_dist": [1]}})");

  auto missing = pypi_.FetchDependencies(ctx_, "demo", "9.9");
  EXPECT_THAT(missing, IsNotFound());
  EXPECT_EQ(missing.error().Message(), "pypi: package demo version 9.9 not found");
  EXPECT_THAT(pypi_.FetchDependencies(ctx_, "gone", ""), IsNotFound());
  EXPECT_THAT(pypi_.FetchDependencies(ctx_, "demo", "1.0"), IsHTTPError(503));
  auto bad_type = pypi_.FetchDependencies(ctx_, "demo", "2.0");
  ASSERT_FALSE(bad_type.has_value());
  EXPECT_EQ(bad_type.error().Message(), "info.requires_dist[0]: expected string, got number");

  // A version that would change the request is refused before any request, like a name.
  const auto before = fake_->Requests().size();
  // The three samples would alter the path in different ways: "?" starts a query, ".." is a parent
  // segment and "%2F" is an encoded slash. The message says "package name" even though the version
  // is at fault.
  for (std::string_view version : {"1.0?x", "..", "1%2F0"}) {
    auto refused = pypi_.FetchDependencies(ctx_, "demo", version);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().Message(), "invalid package name: " + std::string(version));
  }
  EXPECT_EQ(pypi_.FetchDependencies(ctx_, "a#b", "1.0").error().Message(),
            "invalid package name: a#b");
  EXPECT_EQ(fake_->Requests().size(), before);
}

TEST(PyPIHelpers, MetadataPeople) {
  struct Case {
    std::string names, emails;
    std::vector<Maintainer> want;
  };
  // A single bare address is joined with the name field. An address that brings its own display
  // name uses that one, and when it equals the name field the person is listed once. With several
  // bare addresses the name field stays one undivided entry without an e-mail, so "Jane, Bob" is
  // not split, and the addresses follow as entries without names.
  const std::vector<Case> cases = {
      {"", "", {}},
      {"Jane Doe", "", {Person("Jane Doe", "", "author")}},
      {" Jane Doe ", "jane@example.test", {Person("Jane Doe", "jane@example.test", "author")}},
      // The core-metadata form of several people, with the name field empty.
      {"",
       "Jane Doe <jane@example.test>, bob@example.test",
       {Person("Jane Doe", "jane@example.test", "author"),
        Person("", "bob@example.test", "author")}},
      {"Jane Doe",
       "Jane Doe <jane@example.test>",
       {Person("Jane Doe", "jane@example.test", "author")}},
      // Several addresses are never paired with names by position.
      {"Jane, Bob",
       "jane@example.test, bob@example.test",
       {Person("Jane, Bob", "", "author"), Person("", "jane@example.test", "author"),
        Person("", "bob@example.test", "author")}},
      // An e-mail field that reads as no address gives nobody; an obfuscated one is no address.
      {"Jane", "jane at example dot test", {Person("Jane", "", "author")}},
      {"", "Jane Doe", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names + " | " + c.emails);
    EXPECT_EQ(MetadataPeople(c.names, c.emails, "author"), c.want);
  }
}

TEST_F(PyPITest, FetchMaintainersTakesAuthorThenMaintainer) {
  fake_->AddJSON(DocURL("demo"), R"({"info": {
    "name": "demo", "author": "Jane Doe", "author_email": "jane@example.test",
    "maintainer": null, "maintainer_email": "Team <team@example.test>, ops@example.test"}})");
  // Author-written fields of another type count as absent, in every fetch.
  fake_->AddJSON(DocURL("odd"), R"({"info": {"name": "odd", "author": ["x"],
    "author_email": 5, "maintainer": "Bob", "maintainer_email": {"a": 1}}})");
  fake_->AddJSON(DocURL("nobody"), R"({"info": {"name": "nobody"}})");
  fake_->Add(DocURL("gone"), FakeResponse::Status(404));

  auto demo = pypi_.FetchMaintainers(ctx_, "demo");
  ASSERT_TRUE(demo.has_value()) << demo.error().Message();
  EXPECT_EQ(*demo, (std::vector<Maintainer>{Person("Jane Doe", "jane@example.test", "author"),
                                            Person("Team", "team@example.test", "maintainer"),
                                            Person("", "ops@example.test", "maintainer")}));
  auto odd = pypi_.FetchMaintainers(ctx_, "odd");
  ASSERT_TRUE(odd.has_value()) << odd.error().Message();
  // The list in "author" and the number in "author_email" are ignored, so no author is left; Bob
  // remains without an e-mail because that field is an object.
  EXPECT_EQ(*odd, std::vector<Maintainer>{Person("Bob", "", "maintainer")});
  // Wrong types in these four fields must not break the package fetch either, in contrast to
  // members such as "description", where they fail the whole document.
  EXPECT_TRUE(pypi_.FetchPackage(ctx_, "odd").has_value());
  auto nobody = pypi_.FetchMaintainers(ctx_, "nobody");
  ASSERT_TRUE(nobody.has_value()) << nobody.error().Message();
  EXPECT_TRUE(nobody->empty());
  auto gone = pypi_.FetchMaintainers(ctx_, "gone");
  EXPECT_THAT(gone, IsNotFound());
  EXPECT_EQ(gone.error().Message(), "pypi: package gone not found");
}

// Runs the dependency and people rules over stored documents, where older requirement forms with
// parentheses and null lists occur as published.
TEST_F(PyPITest, DependenciesAndMaintainersOfRealResponses) {
  TESSARY_FIXTURE_OR_SKIP(luigi, "pypi/pypi_luigi.json");
  TESSARY_FIXTURE_OR_SKIP(celery, "pypi/pypi_celery.json");
  TESSARY_FIXTURE_OR_SKIP(pendulum, "pypi/pypi_pendulum.json");
  fake_->AddJSON(DocURL("luigi"), luigi);
  fake_->AddJSON(DocURL("celery"), celery);
  fake_->AddJSON(DocURL("pendulum"), pendulum);

  auto celery_deps = pypi_.FetchDependencies(ctx_, "celery", "");
  ASSERT_TRUE(celery_deps.has_value()) << celery_deps.error().Message();
  ASSERT_EQ(celery_deps->size(), 42u);
  EXPECT_EQ(celery_deps->front(), Dep("pytz", "(>dev)"));
  EXPECT_EQ((*celery_deps)[3], Dep("vine", "(==1.3.0)"));
  // The text after the name keeps the extras, the constraint and the marker together; the marker
  // naming an extra is what sets the optional flag.
  EXPECT_EQ((*celery_deps)[25], Dep("pymongo", "[srv] (>=3.3.0) ; extra == 'mongodb'", true));
  EXPECT_EQ(celery_deps->back(), Dep("zstandard", "; extra == 'zstd'", true));
  for (std::size_t i = 0; i < celery_deps->size(); ++i) {
    // The required entries stand first in this document, at positions 0 to 3, and the other 38 of
    // the 42 belong to extras. A lost entry or a changed order would shift that border.
    EXPECT_EQ((*celery_deps)[i].Optional, i >= 4) << (*celery_deps)[i].Name;  // four required
  }

  auto pendulum_deps = pypi_.FetchDependencies(ctx_, "pendulum", "");
  ASSERT_TRUE(pendulum_deps.has_value()) << pendulum_deps.error().Message();
  // The typing entry has a python_version marker and is still expected as not optional, since only
  // a marker for an extra counts.
  EXPECT_EQ(*pendulum_deps,
            (std::vector<Dependency>{Dep("typing", "(>=3.6,<4.0); python_version < \"3.5\""),
                                     Dep("pytzdata", "(>=2018.3)"),
                                     Dep("python-dateutil", "(>=2.6,<3.0)")}));
  auto luigi_deps = pypi_.FetchDependencies(ctx_, "luigi", "");
  ASSERT_TRUE(luigi_deps.has_value()) << luigi_deps.error().Message();
  EXPECT_TRUE(luigi_deps->empty());  // requires_dist is null

  auto pendulum_people = pypi_.FetchMaintainers(ctx_, "pendulum");
  ASSERT_TRUE(pendulum_people.has_value()) << pendulum_people.error().Message();
  // The same name and address under both roles gives two entries, as author and maintainer are not
  // merged. The name is written as two adjacent literals because the "b" and "a" after the escape
  // are hex digits and would be read as part of it.
  EXPECT_EQ(*pendulum_people,
            (std::vector<Maintainer>{Person("S\xC3\xA9"
                                            "bastien Eustace",
                                            "sebastien@eustace.io", "author"),
                                     Person("S\xC3\xA9"
                                            "bastien Eustace",
                                            "sebastien@eustace.io", "maintainer")}));
  auto luigi_people = pypi_.FetchMaintainers(ctx_, "luigi");
  ASSERT_TRUE(luigi_people.has_value()) << luigi_people.error().Message();
  // Only the author name is available here, so the list has one entry with an empty e-mail and
  // none with the maintainer role.
  EXPECT_EQ(*luigi_people, std::vector<Maintainer>{Person("The Luigi Authors", "", "author")});
}

}  // namespace
}  // namespace tessary::pypi
