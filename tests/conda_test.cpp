/*
 * Tests the conda registry adapter against canned JSON, with no network involved. Each test puts
 * answers into a fake transport under exact URLs, calls the registry built on top of it, and
 * compares the mapped package, versions, dependencies or owner. The URLs recorded by the same fake
 * then show which requests were sent. Answers must be added before the call that needs them. Small
 * inline documents cover fallbacks and malformed input, while two tests run the same calls over a
 * recorded response for pytest.
 */
#include "conda/conda.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fake_transport.hpp"
#include "support/fixtures.hpp"
#include "support/matchers.hpp"
#include "support/metadata.hpp"
#include "support/records_support.hpp"
#include "tessary/tessary.hpp"

namespace tessary::conda {
namespace {

using ::testing::ElementsAre;
using testing::FakeClient;
using testing::FakeResponse;
using testing::FakeTransport;
using testing::IsHTTPError;
using testing::IsNotFound;
using testing::KeysOf;
using testing::MetaOf;
using testing::Person;

// Base for both the registry and the canned answers; the two have to agree, since answers are
// looked up by full URL.
constexpr char kBase[] = "http://conda.test";

std::string At(const std::string& path) { return std::string(kBase) + path; }

// A registry wired to its own fake transport. Loops build a new one per case, so neither answers
// nor recorded requests carry over from one case to the next.
struct Fixture {
  // Held here as well as handed to the client, so a test can add answers and read the recorded
  // URLs after the registry exists. Its initializer runs before the constructor body, which needs
  // it.
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  // Qualified because this namespace has a Registry of its own, which the Builders test constructs
  // directly.
  std::unique_ptr<tessary::Registry> conda;
  explicit Fixture(std::string base = kBase) {
    // The outer dereference takes the pointer out of New's result unchecked, so this relies on
    // "conda" being a registered ecosystem.
    conda = std::move(*New("conda", base, FakeClient(fake)));
  }
};

// Keeps order and duplicates, so that comparisons can check the sequence of versions and not just
// the set.
std::vector<std::string> Numbers(const std::vector<Version>& versions) {
  std::vector<std::string> out;
  for (const Version& v : versions) out.push_back(v.Number);
  return out;
}

// A package document in the shape the API serves today: "owner" is an object and "upload_time" a
// date-time text; the older shapes (owner text, epoch seconds) appear in later cases.
constexpr char kNumpy[] = R"({
  "name": "numpy", "summary": "Array processing", "description": "Long text",
  "license": "BSD-3-Clause", "license_url": "https://numpy.org/license", "dev_url": "",
  "source_url": "https://github.com/numpy/numpy", "home": "https://numpy.org",
  "doc_url": "https://numpy.org/doc", "latest_version": "2.0.0", "public_access": true,
  "owner": {"login": "conda-forge", "name": "conda-forge", "user_type": "org"},
  "versions": ["2.0.0", "1.26.0", "1.0.0", "2.0.0", "0.9.0"],
  "files": [
    {"version": "1.26.0", "basename": "linux-64/numpy-1.26.0.tar.bz2",
     "upload_time": "2023-09-16 12:40:03.123000+00:00", "md5": "m1", "sha256": "s1",
     "size": 10, "ndownloads": 7,
     "attrs": {"depends": ["python"], "arch": "x86_64", "platform": "linux", "build_number": 0,
               "license": "BSD"}},
    {"version": "2.0.0", "upload_time": "2024-06-16T10:00:00+02:00", "md5": "m2", "sha256": "",
     "ndownloads": 3, "attrs": {"arch": null, "platform": null}},
    {"version": "1.26.0", "upload_time": "2023-10-01 00:00:00+00:00", "md5": "m3",
     "sha256": "s3", "ndownloads": 1000},
    {"version": "1.0.0", "md5": "", "sha256": "", "ndownloads": 0},
    {"version": "0.1.0", "sha256": "unlisted", "ndownloads": 1}
  ]
})";

TEST(CondaFetchPackage, MapsThePackageDocumentOfTheDefaultChannel) {
  Fixture f;
  f.fake->AddJSON(At("/package/conda-forge/numpy"), kNumpy);
  auto pkg = f.conda->FetchPackage(Context::Background(), "numpy");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "numpy");
  // The document has both texts; "summary" wins over "description".
  EXPECT_EQ(pkg->Description, "Array processing");
  EXPECT_EQ(pkg->Homepage, "https://numpy.org");
  EXPECT_EQ(pkg->Repository, "https://github.com/numpy/numpy");  // dev_url is empty
  EXPECT_EQ(pkg->Licenses, "BSD-3-Clause");
  EXPECT_EQ(pkg->Namespace, "conda-forge");
  EXPECT_TRUE(pkg->Keywords.empty());
  EXPECT_THAT(KeysOf(pkg->Metadata), ElementsAre("channel", "doc_url", "license_url", "owner"));
  EXPECT_EQ(MetaOf<std::string>(pkg->Metadata, "channel"), "conda-forge");
  EXPECT_EQ(MetaOf<std::string>(pkg->Metadata, "owner"), "conda-forge");  // the object's login
  EXPECT_EQ(MetaOf<std::string>(pkg->Metadata, "doc_url"), "https://numpy.org/doc");
  EXPECT_EQ(MetaOf<std::string>(pkg->Metadata, "license_url"), "https://numpy.org/license");
  // One document supplies everything above, so a second request would be a regression.
  EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(At("/package/conda-forge/numpy")));
}

TEST(CondaFetchPackage, FallbacksAndOwnerForms) {
  struct Case {
    // `members` is the inside of a JSON object, without its braces; the other three are the
    // expected results.
    std::string members, description, repository, owner;
  };
  // Descriptions fall back from "summary" to "description", and repositories from "dev_url" to
  // "source_url", with an empty text counting as absent. The owner is either a text or an object's
  // "login". Any other form, such as 17, null or a login of 5, gives an empty owner and leaves the
  // fetch successful.
  const std::vector<Case> cases = {
      {R"("summary": "s", "description": "d", "dev_url": "dev", "source_url": "src",
          "owner": "bioconda")",
       "s", "dev", "bioconda"},
      {R"("summary": "", "description": "d", "source_url": "src", "owner": {"login": "x"})", "d",
       "src", "x"},
      {R"("description": "d", "owner": {"name": "no login"})", "d", "", ""},
      {R"("owner": {"login": 5})", "", "", ""},
      {R"("owner": null)", "", "", ""},
      {R"("owner": 17)", "", "", ""},
      {R"("name": "p")", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    Fixture f;
    f.fake->AddJSON(At("/package/conda-forge/p"), "{" + c.members + "}");
    auto pkg = f.conda->FetchPackage(Context::Background(), "p");
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    EXPECT_EQ(pkg->Description, c.description);
    EXPECT_EQ(pkg->Repository, c.repository);
    // The four entries are there even when empty.
    EXPECT_THAT(KeysOf(pkg->Metadata), ElementsAre("channel", "doc_url", "license_url", "owner"));
    EXPECT_EQ(MetaOf<std::string>(pkg->Metadata, "owner"), c.owner);
  }
}

TEST(CondaNames, ChannelFromTheFirstSlash) {
  struct Case {
    std::string name, request, channel, purl, page;
  };
  // Only the first slash splits: "a/b/c" is channel "a" and package "b/c". The request path and
  // the web page keep the second slash as it is, while the purl escapes it as %2F so that it stays
  // inside the name. A leading slash leaves the channel empty, which selects the default one.
  const std::vector<Case> cases = {
      {"numpy", "/package/conda-forge/numpy", "conda-forge", "pkg:conda/conda-forge/numpy",
       "https://anaconda.org/conda-forge/numpy"},
      {"bioconda/samtools", "/package/bioconda/samtools", "bioconda", "pkg:conda/bioconda/samtools",
       "https://anaconda.org/bioconda/samtools"},
      {"a/b/c", "/package/a/b/c", "a", "pkg:conda/a/b%2Fc", "https://anaconda.org/a/b/c"},
      {"/numpy", "/package/conda-forge/numpy", "conda-forge", "pkg:conda/conda-forge/numpy",
       "https://anaconda.org/conda-forge/numpy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.fake->AddJSON(At(c.request), R"({"name": "x"})");
    auto pkg = f.conda->FetchPackage(Context::Background(), c.name);
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    EXPECT_EQ(pkg->Namespace, c.channel);
    EXPECT_EQ(MetaOf<std::string>(pkg->Metadata, "channel"), c.channel);
    ASSERT_TRUE(f.conda->FetchVersions(Context::Background(), c.name).has_value());
    // The same URL twice: each fetch asks for the document itself, and nothing is reused from the
    // first call.
    EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(At(c.request), At(c.request)));
    EXPECT_EQ(f.conda->URLs().PURL(c.name, ""), c.purl);
    EXPECT_EQ(f.conda->URLs().Registry(c.name, ""), c.page);
  }
  // Parsing alone reports the empty channel. The default is filled in later, as the "/numpy" case
  // above shows by requesting from conda-forge.
  const PackageName split = ParsePackageName("/x");
  EXPECT_EQ(split.channel, "");
  EXPECT_EQ(split.package, "x");
}

// "versions" decides which records come out and in what order; "files" only fills them in. For a
// version with several files, the first in document order is used.
TEST(CondaFetchVersions, FollowsVersionsWithTheFirstFileOfEach) {
  Fixture f;
  f.fake->AddJSON(At("/package/conda-forge/numpy"), kNumpy);
  auto versions = f.conda->FetchVersions(Context::Background(), "numpy");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  // Order and length of "versions", the duplicate included; the unlisted 0.1.0 is left out.
  EXPECT_THAT(Numbers(*versions), ElementsAre("2.0.0", "1.26.0", "1.0.0", "2.0.0", "0.9.0"));
  const auto& v = *versions;

  // 2.0.0: no sha256, so md5; the offset of the text is kept.
  EXPECT_EQ(v[0].PublishedAt, Timestamp::ParseRFC3339("2024-06-16T08:00:00Z"));
  // Checked separately because the comparison above matches 10:00+02:00 with 08:00Z, so equality
  // looks at the instant and not at the offset. Two hours are 7200 seconds.
  EXPECT_EQ(v[0].PublishedAt.OffsetSeconds(), 7200);
  EXPECT_EQ(v[0].Integrity, "md5-m2");
  // This file states no license, so the package's own is used.
  EXPECT_EQ(v[0].Licenses, "BSD-3-Clause");
  EXPECT_THAT(KeysOf(v[0].Metadata), ElementsAre("downloads"));
  EXPECT_EQ(MetaOf<std::int64_t>(v[0].Metadata, "downloads"), 3);

  // 1.26.0: the first of its two files decides (time, sha256, count; no sum).
  EXPECT_EQ(v[1].PublishedAt, Timestamp::ParseRFC3339("2023-09-16T12:40:03.123Z"));
  // The file has both digests; sha256 is preferred to md5.
  EXPECT_EQ(v[1].Integrity, "sha256-s1");
  EXPECT_EQ(MetaOf<std::int64_t>(v[1].Metadata, "downloads"), 7);

  // 1.0.0: a file without time or digest.
  EXPECT_FALSE(v[2].PublishedAt.IsSet());
  EXPECT_EQ(v[2].Integrity, "");
  // Having a file is enough to receive the package's license, even when that file has no "attrs"
  // at all. Compare 0.9.0 below, which has no file and gets none.
  EXPECT_EQ(v[2].Licenses, "BSD-3-Clause");
  // A count of zero is still recorded, unlike a missing file, which leaves the metadata empty.
  EXPECT_EQ(MetaOf<std::int64_t>(v[2].Metadata, "downloads"), 0);

  // The listed-twice version is the same record twice.
  EXPECT_EQ(v[3].Integrity, "md5-m2");

  // 0.9.0 has no file: only its number.
  EXPECT_FALSE(v[4].PublishedAt.IsSet());
  EXPECT_EQ(v[4].Integrity, "");
  EXPECT_EQ(v[4].Licenses, "");
  EXPECT_TRUE(v[4].Metadata.empty());
  EXPECT_EQ(v[4].Status, VersionStatus::kNone);
}

// An upload time that can't be read leaves PublishedAt unset and does not fail the fetch, so one
// odd file can't hide a package's versions.
TEST(CondaFetchVersions, UploadTimeForms) {
  struct Case {
    // Raw JSON pasted into the document below, so text values must bring their own quotes.
    std::string value;
    Timestamp want;
    bool local = false;  // epoch seconds carry the host's offset
  };
  // Whole positive numbers count as epoch seconds; 0, negative numbers and fractions give no time.
  // Texts may separate date and time with a space or a "T" but need a zone. For example, 11:46:01
  // at -05:30 is 11:46:01 plus 5:30, or 17:16:01Z.
  const std::vector<Case> cases = {
      {"1541443263", Timestamp::FromUnix(1541443263), true},
      {"0", {}},
      {"-5", {}},
      {"1.5", {}},
      {R"("2020-02-28 11:46:01.948000+00:00")",
       Timestamp::ParseRFC3339("2020-02-28T11:46:01.948Z")},
      {R"("2020-02-28T11:46:01Z")", Timestamp::ParseRFC3339("2020-02-28T11:46:01Z")},
      {R"("2020-02-28 11:46:01-05:30")", Timestamp::ParseRFC3339("2020-02-28T17:16:01Z")},
      {R"("2020-02-28 11:46:01")", {}},  // no zone
      {R"("2020-02-28")", {}},
      {R"("")", {}},
      {"true", {}},
      {"null", {}},
      {R"({"t": 1})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Fixture f;
    f.fake->AddJSON(
        At("/package/conda-forge/p"),
        R"({"versions": ["1"], "files": [{"version": "1", "upload_time": )" + c.value + "}]}");
    auto versions = f.conda->FetchVersions(Context::Background(), "p");
    ASSERT_TRUE(versions.has_value()) << versions.error().Message();
    // Must be fatal, since front() on an empty vector is undefined.
    ASSERT_EQ(versions->size(), 1u);
    const Timestamp& got = versions->front().PublishedAt;
    EXPECT_EQ(got, c.want);
    if (c.local) {
      // The expected offset is computed on the spot because it depends on the time zone of the
      // machine running the test. The equality check above would not notice a wrong one.
      EXPECT_EQ(got.OffsetSeconds(), Timestamp::FromUnixSecondsLocal(1541443263).OffsetSeconds());
    }
  }
}

TEST(CondaErrors, NotFoundNamesTheWholeNameOtherErrorsPassThrough) {
  // Kept in a variable so the same error can be fed to the transport and later looked for in what
  // the adapter returns.
  const Error refused = MakeError(TransportError(7, "connection refused", "x"));
  struct Case {
    std::string label;
    FakeResponse response;
  };
  // The last three answer with status 200 and fail only on decoding. A mistyped download count is
  // an error, whereas a mistyped owner or upload time is tolerated.
  const std::vector<Case> cases = {
      {"404", FakeResponse::Status(404, R"({"error": "not found"})")},
      {"500", FakeResponse::Status(500)},
      {"403", FakeResponse::Status(403)},
      {"transport", FakeResponse::Fail(refused)},
      {"wrong kind", FakeResponse::Ok(R"({"versions": "1.0"})")},
      {"file wrong kind", FakeResponse::Ok(R"({"files": [{"ndownloads": "many"}]})")},
      {"not json", FakeResponse::Ok("<html>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    f.fake->Add(At("/package/bioconda/samtools"), c.response);
    auto pkg = f.conda->FetchPackage(Context::Background(), "bioconda/samtools");
    auto versions = f.conda->FetchVersions(Context::Background(), "bioconda/samtools");
    ASSERT_FALSE(pkg.has_value());
    ASSERT_FALSE(versions.has_value());
    // Both operations read the same document, so they have to fail alike.
    for (const Error& err : {pkg.error(), versions.error()}) {
      // The order of the branches matters. Once 404 and the transport failure are taken out by
      // label, any status other than 200 must surface as an HTTP error, and the remaining 200s
      // must be bodies that don't decode.
      if (c.label == "404") {
        EXPECT_THAT(err, IsNotFound());
        const auto* nf = err.As<NotFoundError>();
        ASSERT_NE(nf, nullptr);
        EXPECT_EQ(nf->Ecosystem, "conda");
        // The name as the caller gave it, channel included, not just the part after the slash.
        EXPECT_EQ(nf->Name, "bioconda/samtools");
        EXPECT_EQ(err.Message(), "conda: package bioconda/samtools not found");
      } else if (c.label == "transport") {
        EXPECT_TRUE(err.Is(refused));
      } else if (c.response.StatusCode != 200) {
        EXPECT_THAT(err, IsHTTPError(c.response.StatusCode));
      } else {
        EXPECT_NE(err.As<DecodeError>(), nullptr) << err.Message();
        // A broken document must not look like a missing package to callers that treat not-found
        // as an ordinary answer.
        EXPECT_FALSE(err.Is(ErrNotFound));
      }
    }
  }
}

TEST(CondaURLs, Builders) {
  // A mirror with a trailing slash, to show that web pages and purls don't change with the
  // configured base.
  Fixture f("http://mirror.test/");
  const URLBuilder& urls = f.conda->URLs();
  struct Case {
    std::string name, version, registry, purl;
  };
  const std::vector<Case> cases = {
      {"numpy", "", "https://anaconda.org/conda-forge/numpy", "pkg:conda/conda-forge/numpy"},
      {"numpy", "1.26.0", "https://anaconda.org/conda-forge/numpy/1.26.0",
       "pkg:conda/conda-forge/numpy@1.26.0"},
      {"bioconda/samtools", "1.9", "https://anaconda.org/bioconda/samtools/1.9",
       "pkg:conda/bioconda/samtools@1.9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + "@" + c.version);
    EXPECT_EQ(urls.Registry(c.name, c.version), c.registry);  // never the base URL
    EXPECT_EQ(urls.PURL(c.name, c.version), c.purl);
    // Empty with and without a version: the builder offers no download link for conda.
    EXPECT_EQ(urls.Download(c.name, c.version), "");
  }
  EXPECT_EQ(f.conda->Ecosystem(), "conda");
  EXPECT_EQ(DefaultURL("conda"), kSpec.default_url);
  // Built without New, to reach Channel(), which is read here from the conda class itself.
  Registry direct("", FakeClient(f.fake));
  EXPECT_EQ(direct.Channel(), "conda-forge");
}

TEST(CondaRealResponse, AnacondaPytest) {
  TESSARY_FIXTURE_OR_SKIP(body, "conda/package_anaconda_pytest.json");
  Fixture f;
  f.fake->AddJSON(At("/package/main/pytest"), body);
  auto pkg = f.conda->FetchPackage(Context::Background(), "main/pytest");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "pytest");
  EXPECT_EQ(pkg->Description, "Simple and powerful testing with Python.");
  EXPECT_EQ(pkg->Repository, "https://github.com/pytest-dev/pytest/");
  EXPECT_EQ(pkg->Licenses, "MIT");
  // Namespace follows the channel in the requested name, while "owner" comes from the document, so
  // the two can differ as they do here.
  EXPECT_EQ(pkg->Namespace, "main");
  EXPECT_EQ(MetaOf<std::string>(pkg->Metadata, "owner"), "anaconda");
  EXPECT_EQ(MetaOf<std::string>(pkg->Metadata, "doc_url"), "https://docs.pytest.org/en/latest/");
  EXPECT_EQ(MetaOf<std::string>(pkg->Metadata, "license_url"), "");  // null

  auto versions = f.conda->FetchVersions(Context::Background(), "main/pytest");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  // Exactly the document's "versions", in its order.
  auto doc = json::Parse(body);
  // Must stop the test on failure, because the next lines dereference the parsed document.
  ASSERT_TRUE(doc.has_value());
  std::vector<std::string> listed;
  for (const JsonValue& v : *doc->Find("versions")->AsArray()) listed.push_back(*v.AsString());
  EXPECT_EQ(Numbers(*versions), listed);
  // Counts matches so that the test can't pass with the checks on 3.10.0 skipped because that
  // version never turned up.
  std::size_t with_file = 0;
  for (const Version& v : *versions) {
    if (v.Number != "3.10.0") {
      EXPECT_TRUE(v.Metadata.empty()) << v.Number;
      continue;
    }
    ++with_file;
    EXPECT_EQ(v.PublishedAt, Timestamp::ParseRFC3339("2020-02-28T11:46:01.948Z"));
    EXPECT_EQ(v.Integrity, "md5-5b2f041b36b1fa2b1a52369b49f0265d");
    EXPECT_EQ(v.Licenses, "MIT");
    EXPECT_EQ(MetaOf<std::int64_t>(v.Metadata, "downloads"), 6);
  }
  EXPECT_EQ(with_file, 1u);  // the recording keeps one file
}

// The name ends at the first space or comparison operator, and the remainder is kept verbatim
// apart from outer spaces. So "numpy>=1.21" splits without a space, and the build part "*_cp38"
// stays in the requirements. Kind "runtime" and false are the same for each spec.
TEST(CondaParseMatchSpec, NameAndTheRestAsWritten) {
  struct Case {
    std::string spec, name, requirements;
  };
  const std::vector<Case> cases = {
      {"python >=3.8,<3.9.0a0", "python", ">=3.8,<3.9.0a0"},
      {"python_abi 3.8.* *_cp38", "python_abi", "3.8.* *_cp38"},
      {"libgcc-ng", "libgcc-ng", ""},
      {"  __glibc >=2.17  ", "__glibc", ">=2.17"},
      {"numpy>=1.21", "numpy", ">=1.21"},
      {"six==1.16.0", "six", "==1.16.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseMatchSpec(c.spec), (Dependency{c.name, c.requirements, "runtime", false}))
        << c.spec;
  }
}

// Files of several versions and platforms; "latest_version" names 2.0.0.
constexpr char kScipy[] = R"({
  "name": "scipy", "latest_version": "2.0.0",
  "owner": {"login": "conda-forge", "name": "conda-forge", "url": "https://conda-forge.org"},
  "versions": ["1.0.0", "2.0.0", "1.5.0"],
  "files": [
    {"version": "1.0.0", "attrs": {"depends": ["numpy >=1.16", "python >=3.7,<3.8.0a0", ""]}},
    {"version": "2.0.0", "attrs": {"depends": ["libgfortran5 >=12", "numpy >=1.22"]}},
    {"version": "2.0.0", "attrs": {"depends": ["numpy >=1.21"]}},
    {"version": "1.0.0", "attrs": {"depends": ["other"]}},
    {"version": "0.1.0", "attrs": {"depends": ["unlisted"]}}
  ]
})";

TEST(CondaFetchDependencies, TheFirstFileOfTheVersion) {
  struct Case {
    std::string version;
    std::vector<Dependency> want;
    // Expected message when the version is missing; empty means the call should succeed.
    std::string not_found = {};
  };
  // An empty version means "latest_version", here 2.0.0, although "versions" starts with 1.0.0.
  // For 1.0.0 the blank entry is dropped and the second file's "other" is ignored. Being listed or
  // having a file is enough for a version to exist: 1.5.0 gives an empty list and 0.1.0 its
  // dependency, while 3.0.0 has neither and is not found.
  const std::vector<Case> cases = {
      {"", {{"libgfortran5", ">=12", "runtime", false}, {"numpy", ">=1.22", "runtime", false}}},
      {"1.0.0",
       {{"numpy", ">=1.16", "runtime", false}, {"python", ">=3.7,<3.8.0a0", "runtime", false}}},
      {"1.5.0", {}},  // listed, without files
      {"0.1.0", {{"unlisted", "", "runtime", false}}},
      {"3.0.0", {}, "conda: package scipy version 3.0.0 not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    Fixture f;
    f.fake->AddJSON(At("/package/conda-forge/scipy"), kScipy);
    auto deps = f.conda->FetchDependencies(Context::Background(), "scipy", c.version);
    // Placed before the not-found branch so that it covers failures too: a missing version is
    // established from the one document, without a further request.
    EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(At("/package/conda-forge/scipy")));
    if (!c.not_found.empty()) {
      EXPECT_THAT(deps, IsNotFound());
      // The expectation above doesn't stop the test, and error() may be called only on a result
      // that holds no value.
      if (!deps) {
        EXPECT_EQ(deps.error().Message(), c.not_found);
      }
      continue;
    }
    ASSERT_TRUE(deps.has_value()) << deps.error().Message();
    EXPECT_EQ(*deps, c.want);
  }
  Fixture f;
  f.fake->Add(At("/package/bioconda/samtools"), FakeResponse::Status(503));
  EXPECT_THAT(f.conda->FetchDependencies(Context::Background(), "bioconda/samtools", ""),
              IsHTTPError(503));
  // No answer was added for this name, so the fake replies 404. The message then names the package
  // alone, although a version was asked for.
  auto missing = f.conda->FetchDependencies(Context::Background(), "bioconda/gone", "1.0");
  EXPECT_THAT(missing, IsNotFound());
  EXPECT_EQ(missing.error().Message(), "conda: package bioconda/gone not found");
}

TEST(CondaFetchMaintainers, TheOwner) {
  struct Case {
    std::string doc;
    std::vector<Maintainer> want;
  };
  // An owner given as text becomes a maintainer with just a login. Within an object, a null name
  // or a numeric url is treated as empty and the login still counts. A null or absent owner gives
  // an empty list, not an error.
  const std::vector<Case> cases = {
      {kScipy, {Person("conda-forge", "conda-forge", "", "https://conda-forge.org")}},
      {R"({"owner": "bioconda"})", {Person("bioconda", "")}},
      {R"({"owner": {"login": "x", "name": null, "url": 5}})", {Person("x", "")}},
      {R"({"owner": null})", {}},
      {R"({"name": "p"})", {}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.fake->AddJSON(At("/package/conda-forge/p"), c.doc);
    auto people = f.conda->FetchMaintainers(Context::Background(), "p");
    ASSERT_TRUE(people.has_value()) << people.error().Message();
    EXPECT_EQ(*people, c.want) << c.doc;
  }
  Fixture f;
  // The new fixture holds no answers, so this is the missing package, as opposed to the existing
  // package without an owner above.
  EXPECT_THAT(f.conda->FetchMaintainers(Context::Background(), "p"), IsNotFound());
  EXPECT_EQ(f.conda->URLs().Documentation("numpy", "1.0"), "");
}

TEST(CondaRealResponse, AnacondaPytestDependenciesAndOwner) {
  TESSARY_FIXTURE_OR_SKIP(body, "conda/package_anaconda_pytest.json");
  Fixture f;
  f.fake->AddJSON(At("/package/main/pytest"), body);
  auto deps = f.conda->FetchDependencies(Context::Background(), "main/pytest", "3.10.0");
  ASSERT_TRUE(deps.has_value()) << deps.error().Message();
  // Fatal, because the checks below index up to element 7.
  ASSERT_EQ(deps->size(), 10u);
  // Positions are compared as well as contents: the dependencies keep the order of the file's
  // "depends".
  EXPECT_EQ(deps->front(), (Dependency{"atomicwrites", ">=1.0", "runtime", false}));
  EXPECT_EQ((*deps)[2], (Dependency{"funcsigs", "", "runtime", false}));
  EXPECT_EQ((*deps)[7], (Dependency{"python", ">=2.7,<2.8.0a0", "runtime", false}));
  // The latest version (6.2.5) is listed, but the recording kept no file of it.
  deps = f.conda->FetchDependencies(Context::Background(), "main/pytest", "");
  ASSERT_TRUE(deps.has_value()) << deps.error().Message();
  // An empty list and not a not-found error, because being listed is enough for the version to
  // exist.
  EXPECT_TRUE(deps->empty());

  auto people = f.conda->FetchMaintainers(Context::Background(), "main/pytest");
  ASSERT_TRUE(people.has_value()) << people.error().Message();
  EXPECT_THAT(*people, ElementsAre(Person("anaconda", "Anaconda's internal mirroring channel")));
}

}  // namespace
}  // namespace tessary::conda
