/*
 * Checks how the Haxelib client turns two kinds of answer into packages, versions, dependencies
 * and maintainers: the remoting service's serialized record and a mirror's JSON package-info
 * document. A lookup first POSTs to the remoting endpoint; a 404 there leads to a GET of the
 * document, while another failure status or an unreadable record ends the lookup with an error.
 * Most tests build a Fixture, register answers by URL on its fake transport, run a fetch and
 * compare both the mapped values and the URLs requested. A URL with no registered answer gives
 * 404, so a test reaches the mirror path simply by leaving the remoting endpoint unregistered.
 */
#include "haxelib/haxelib.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fake_transport.hpp"
#include "support/fixtures.hpp"
#include "support/matchers.hpp"
#include "support/test_server.hpp"
#include "tessary/tessary.hpp"

namespace tessary {
namespace {

using ::testing::ElementsAre;
using testing::FakeClient;
using testing::FakeResponse;
using testing::FakeTransport;
using testing::IsHTTPError;
using testing::IsNotFound;

// The fake transport matches on the full URL, so this host is not contacted; it only has to be the
// same prefix in kRemoting, in At and in the fixture. It has no trailing slash because both paths
// appended to it begin with one.
constexpr char kBase[] = "http://registry.test";

// The remoting endpoint, and the package-info document of a mirror without one.
const std::string kRemoting = std::string(kBase) + "/api/3.0/index.n";
// Gives the key under which a mirror's document is registered and later looked for among the
// requested URLs. The name is appended unescaped, so it suits plain names such as "lime".
std::string At(const std::string& name) {
  return std::string(kBase) + "/api/3.0/package-info/" + name;
}

// Keeps the list order, so that one ElementsAre on the result checks the count, the order and the
// spelling of the numbers together.
std::vector<std::string> Numbers(const std::vector<Version>& versions) {
  std::vector<std::string> out;
  for (const Version& v : versions) out.push_back(v.Number);
  return out;
}

// Pairs a client with the transport behind it. The transport is shared, so answers registered
// after construction are seen by later fetches, and the requests made can be read back from
// `fake`. The table-driven tests build a new one for each case, which starts the request list
// empty.
struct Fixture {
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  std::unique_ptr<Registry> haxelib;
  explicit Fixture(std::string base = kBase) {
    // New returns the owning pointer inside a result object; the move takes it out of that
    // temporary, as a unique_ptr cannot be copied.
    haxelib = std::move(*New("haxelib", base, FakeClient(fake)));
  }
  // The remoting endpoint answers `answer` to every call.
  void Answer(std::string answer) { fake->Add(kRemoting, FakeResponse::Ok(std::move(answer))); }
};

// ---- The service: the remoting call api.infos(NAME) ----

// The service's answer for "format": a library with two versions and two contributors, in Haxe
// serialization as its server writes it (repeated strings, keys among them, as back-references;
// dates as the text of the time of day).
constexpr char kFormat[] =
    "hxroy4:namey6:formaty4:descy35:Various%20files%20formats%20supporty7:websitey50:https%3A%2F%"
    "2Fgithub.com%2FHaxeFoundation%2Fformaty5:ownery9:ncannassey7:licensey3:MITy10:curversiony5:"
    "3.5.0y9:downloadsi123456y4:tagsly5:crossR1hy12:contributorsaoR0R7y8:fullnamey18:Nicolas%"
    "20CannassegoR0y4:SimnR16y17:Simon%20Krajewskighy8:versionsaoy4:datev2019-06-04 "
    "10:11:12R0y5:3.4.2R12i1000y8:commentsy5:FixesgoR21v2020-01-02 "
    "03:04:05R0R11R12i2000R23y27:New%20formats%20%26%20fixesghg";

// What the service answers for a library it does not have: the exception its call threw.
constexpr char kNoSuchProject[] = "hxrxy34:No%20such%20Project%20%3A%20nosuch";

// Follows the serialized record into a Package: "website" fills Homepage and, being a GitHub
// address, Repository as well, and "tags" become Keywords. The second tag is written R1, which
// refers to the second string in the text, "format"; references count from zero over keys and
// values alike, so one string missed by the decoder would shift the later ones.
TEST(Haxelib, FetchPackageCallsTheService) {
  Fixture f;
  f.Answer(kFormat);
  auto pkg = f.haxelib->FetchPackage(Context::Background(), "format");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "format");
  EXPECT_EQ(pkg->Description, "Various files formats support");
  EXPECT_EQ(pkg->Homepage, "https://github.com/HaxeFoundation/format");
  EXPECT_EQ(pkg->Repository, "https://github.com/HaxeFoundation/format");
  EXPECT_EQ(pkg->Licenses, "MIT");
  EXPECT_THAT(pkg->Keywords, ElementsAre("cross", "format"));
  EXPECT_EQ(pkg->Namespace, "");
  // Three entries and no more: other keys of the record, such as "curversion", add none. std::get
  // throws when an entry holds another type, so the lines below check the kind along with the
  // value.
  ASSERT_EQ(pkg->Metadata.size(), 3u);
  EXPECT_EQ(std::get<std::string>(pkg->Metadata.at("owner")), "ncannasse");
  EXPECT_EQ(std::get<std::int64_t>(pkg->Metadata.at("downloads")), 123456);
  // The record has an object with "name" and "fullname" for each contributor, but the metadata
  // keeps the login names alone. The full names come out through FetchMaintainers.
  EXPECT_EQ(std::get<std::vector<std::string>>(pkg->Metadata.at("contributors")),
            (std::vector<std::string>{"ncannasse", "Simn"}));

  // One POST: the serialized path ["api", "infos"] and arguments ["format"] in the form field
  // "__x", marked as a remoting call.
  const auto requests = f.fake->Requests();
  // A fatal assertion, because the checks below index into the list and would read past its end if
  // nothing had been sent.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].URL, kRemoting);
  EXPECT_EQ(requests[0].Method, "POST");
  // Without the form encoding this reads ay3:apiy5:infoshay6:formath, that is, two arrays one
  // after the other. Each string has its length in front, and each array is closed by "h". The
  // colons travel as %3A.
  EXPECT_EQ(requests[0].Body, "__x=ay3%3Aapiy5%3Ainfoshay6%3Aformath");
  // A superset match, so that the client may send further headers. The leading :: reaches
  // GoogleMock; a plain testing:: inside this namespace means the project's own test support.
  EXPECT_THAT(requests[0].Headers,
              ::testing::IsSupersetOf({std::pair<std::string, std::string>{"X-Haxe-Remoting", "1"},
                                       std::pair<std::string, std::string>{
                                           "Content-Type", "application/x-www-form-urlencoded"}}));
}

// The record lists 3.4.2 before 3.5.0, so the expected order is the reverse of the text. The
// license stands once, on the library, and is repeated on each version.
TEST(Haxelib, FetchVersionsFromTheService) {
  Fixture f;
  f.Answer(kFormat);
  auto versions = f.haxelib->FetchVersions(Context::Background(), "format");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  // The last of the service's list first; each with its date, as UTC.
  ASSERT_THAT(Numbers(*versions), ElementsAre("3.5.0", "3.4.2"));
  // Both lists run parallel to the reversed result. The date text in the record names no time
  // zone, and its clock time must come out unchanged with a Z, whatever zone the test machine is
  // in.
  const std::vector<std::string> dates = {"2020-01-02T03:04:05Z", "2019-06-04T10:11:12Z"};
  const std::vector<std::string> comments = {"New formats & fixes", "Fixes"};
  for (std::size_t i = 0; i < versions->size(); ++i) {
    const Version& v = (*versions)[i];
    EXPECT_EQ(v.PublishedAt.FormatRFC3339(), dates[i]);
    EXPECT_EQ(v.Licenses, "MIT");
    EXPECT_EQ(v.Integrity, "");
    EXPECT_EQ(v.Status, VersionStatus::kNone);
    // The record also counts downloads per version, 1000 and 2000. A size of one shows that these
    // counts are not passed on.
    ASSERT_EQ(v.Metadata.size(), 1u);
    EXPECT_EQ(std::get<std::string>(v.Metadata.at("comments")), comments[i]);
  }
  EXPECT_EQ(f.fake->RequestedURLs(), std::vector<std::string>{kRemoting});
}

// Dates as older servers write them (the text), as newer ones do (milliseconds since the epoch),
// or as plain text.
TEST(Haxelib, VersionDates) {
  // `date` is the serialized value with its type letter, exactly as spliced into the record.
  // `want` is the RFC 3339 text, empty when the version should have no time.
  struct Case {
    std::string date, want;
  };
  // 1559643072000 milliseconds are 1559643072 seconds, the same moment as the text form. The added
  // .5 is half a millisecond, hence .0005 of a second, and -1000 is one second before the epoch.
  // 1e17 milliseconds is about three million years, far beyond a four-digit year.
  const std::vector<Case> cases = {
      {"v2019-06-04 10:11:12", "2019-06-04T10:11:12Z"},
      {"v1559643072000", "2019-06-04T10:11:12Z"},
      {"v1.559643072e12", "2019-06-04T10:11:12Z"},
      {"v1559643072000.5", "2019-06-04T10:11:12.0005Z"},
      {"v-1000", "1969-12-31T23:59:59Z"},
      {"y25:2019-06-04%2010%3A11%3A12", "2019-06-04T10:11:12Z"},
      // No time, or none that a date-time can hold.
      {"n", ""},
      {"y4:soon", ""},
      {"v1e17", ""},
      {"v-1e17", ""},
  };
  for (const Case& c : cases) {
    Fixture f;
    // The name follows the date on purpose: a decoder that took too many or too few characters for
    // the date would lose the 1.0.0 checked below. In the service's record a version's number is
    // under "name".
    f.Answer("hxroy8:versionsaoy4:date" + c.date + "y4:namey5:1.0.0ghg");
    auto versions = f.haxelib->FetchVersions(Context::Background(), "x");
    ASSERT_TRUE(versions.has_value()) << c.date << ": " << versions.error().Message();
    ASSERT_EQ(versions->size(), 1u);
    EXPECT_EQ((*versions)[0].Number, "1.0.0");
    // A date that cannot be used does not fail the fetch. The version stays in the list with its
    // time unset, which is formatted as an empty string.
    EXPECT_EQ((*versions)[0].PublishedAt.FormatRFC3339(), c.want) << c.date;
  }
}

// The expected rows are positional: login second, full name third, role last. In the second case
// the owner is not among the contributors and so has no full name, and the null after the one
// contributor is skipped. An empty record is a success with an empty list.
TEST(Haxelib, FetchMaintainersFromTheService) {
  struct Case {
    std::string answer;
    std::vector<Maintainer> want;
  };
  const std::vector<Case> cases = {
      // The owner, with the full name of their entry among the contributors, once.
      {kFormat,
       {{"", "ncannasse", "Nicolas Cannasse", "", "", "owner"},
        {"", "Simn", "Simon Krajewski", "", "", "contributor"}}},
      {"hxroy5:ownery1:oy12:contributorsaoy4:namey1:cy8:fullnamey5:C%20Cgnhg",
       {{"", "o", "", "", "", "owner"}, {"", "c", "C C", "", "", "contributor"}}},
      {"hxrog", {}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.Answer(c.answer);
    auto owners = f.haxelib->FetchMaintainers(Context::Background(), "format");
    ASSERT_TRUE(owners.has_value()) << c.answer << ": " << owners.error().Message();
    EXPECT_EQ(*owners, c.want) << c.answer;
    EXPECT_EQ(f.fake->RequestedURLs(), std::vector<std::string>{kRemoting});
  }
}

// The service publishes no dependencies: a version it lists has none, one it does not list is
// not found.
TEST(Haxelib, FetchDependenciesFromTheService) {
  Fixture f;
  f.Answer(kFormat);
  Context ctx;
  // An empty version is accepted just like the two listed ones. The empty list is a successful
  // answer here, so a caller can tell "nothing published" from "no such version".
  for (const char* version : {"", "3.4.2", "3.5.0"}) {
    auto deps = f.haxelib->FetchDependencies(ctx, "format", version);
    ASSERT_TRUE(deps.has_value()) << version << ": " << deps.error().Message();
    EXPECT_TRUE(deps->empty()) << version;
  }
  auto unknown = f.haxelib->FetchDependencies(ctx, "format", "9.9.9");
  EXPECT_THAT(unknown, IsNotFound());
  EXPECT_EQ(unknown.error().Message(), "haxelib: package format version 9.9.9 not found");
  // Four lookups make four remoting calls, the failed one included: the record is fetched afresh
  // for each, and the 404-only fallback is not used for an unknown version.
  EXPECT_EQ(f.fake->RequestedURLs(), std::vector<std::string>(4, kRemoting));
}

// The HTTP request succeeds here and the failure is in the body, where the "x" after "hxr" marks a
// thrown value. The 34 before its text counts the escaped form, in which a space is the three
// characters %20. Each lookup must report this as not found and not as a decoding error.
TEST(Haxelib, ExceptionFromTheServiceIsNotFound) {
  Fixture f;
  f.Answer(kNoSuchProject);
  Context ctx;
  auto pkg = f.haxelib->FetchPackage(ctx, "nosuch");
  EXPECT_THAT(pkg, IsNotFound());
  EXPECT_EQ(pkg.error().Message(), "haxelib: package nosuch not found");
  EXPECT_THAT(f.haxelib->FetchVersions(ctx, "nosuch"), IsNotFound());
  EXPECT_THAT(f.haxelib->FetchDependencies(ctx, "nosuch", "1.0.0"), IsNotFound());
  EXPECT_THAT(f.haxelib->FetchMaintainers(ctx, "nosuch"), IsNotFound());
  // The service answered: no package-info document is asked for.
  EXPECT_EQ(f.fake->RequestedURLs(), std::vector<std::string>(4, kRemoting));
}

TEST(Haxelib, ServiceErrors) {
  // Failures other than 404 are the service's own: no package-info document is asked for.
  for (int status : {500, 403, 429}) {
    Fixture f;
    f.fake->Add(kRemoting, FakeResponse::Status(status));
    EXPECT_THAT(f.haxelib->FetchPackage(Context::Background(), "format"), IsHTTPError(status));
    EXPECT_EQ(f.fake->RequestedURLs(), std::vector<std::string>{kRemoting});
  }

  // Answers that are no remoting answer, or whose record has a field of the wrong kind.
  struct Case {
    // `path` is what DecodeError must name: empty when the answer as a whole is unusable,
    // otherwise the way to the offending field.
    std::string answer, path;
  };
  // The record with only "name" lacks its closing "g", while hxrn and hxray1:xh are well formed
  // but hold a null and an array in place of a record. For versions[1].name the first entry is an
  // empty object, which is accepted, so the error points at the second, counted from zero. A count
  // of 1.5 is refused because it is not whole.
  const std::vector<Case> cases = {
      {"<html></html>", ""},
      {"hxr", ""},
      {"hxroy4:namey1:x", ""},
      {"hxrn", ""},
      {"hxray1:xh", ""},
      {"hxroy4:desci5g", "desc"},
      {"hxroy9:downloadsd1.5g", "downloads"},
      {"hxroy9:downloadsy4:manyg", "downloads"},
      {"hxroy4:tagsy1:xg", "tags"},
      {"hxroy4:tagsli1hg", "tags[0]"},
      {"hxroy10:curversionfg", "curversion"},
      {"hxroy12:contributorsay1:xhg", "contributors[0]"},
      {"hxroy12:contributorsaoy8:fullnamei1ghg", "contributors[0].fullname"},
      {"hxroy8:versionsaogoy4:namei1ghg", "versions[1].name"},
      {"hxroy8:versionsaoy4:datetghg", "versions[0].date"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.Answer(c.answer);
    auto pkg = f.haxelib->FetchPackage(Context::Background(), "format");
    ASSERT_FALSE(pkg.has_value()) << c.answer;
    const auto* err = pkg.error().As<DecodeError>();
    // As gives a null pointer for an error of another kind, so this has to stop the test before
    // Path is read.
    ASSERT_NE(err, nullptr) << c.answer << ": " << pkg.error().Message();
    EXPECT_EQ(err->Path, c.path) << c.answer << ": " << pkg.error().Message();
    // FetchVersions applies the same checks to the whole record, so it fails even over fields that
    // no Version carries, such as "desc" or "tags".
    EXPECT_FALSE(f.haxelib->FetchVersions(Context::Background(), "format").has_value());
  }
}

// What the record may hold besides the usual: wide counts as floats, tags as an array, nulls
// where a value would be.
TEST(Haxelib, ServiceRecordVariants) {
  // 3000000000 does not fit a signed 32-bit integer and arrives as a float; being whole, it is
  // accepted, unlike the 1.5 in ServiceErrors. The null among the tags is dropped, null text reads
  // as empty, and the single null in "versions" is skipped, which leaves no versions instead of
  // one blank entry.
  Fixture f;
  f.Answer(
      "hxroy4:namey1:xy9:downloadsd3000000000y4:tagsany3:onenhy7:websiteny4:descny8:versionsanhg");
  auto pkg = f.haxelib->FetchPackage(Context::Background(), "x");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(std::get<std::int64_t>(pkg->Metadata.at("downloads")), 3000000000);
  EXPECT_THAT(pkg->Keywords, ElementsAre("one"));
  EXPECT_EQ(pkg->Homepage, "");
  EXPECT_EQ(pkg->Description, "");
  auto versions = f.haxelib->FetchVersions(Context::Background(), "x");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  EXPECT_TRUE(versions->empty());
}

// Over the real transport: the form reaches a server as the field "__x".
TEST(Haxelib, RemotingOverHTTP) {
  testing::TestServer server;
  server.Handle("/api/3.0/index.n", [](const httplib::Request& req, httplib::Response& res) {
    // The server has already undone the form encoding, so the text is compared with plain colons.
    // A mismatch answers 400 because a 404 would be taken for a missing endpoint and send the
    // client on to the package-info document, hiding the cause.
    if (req.method != "POST" || req.get_header_value("X-Haxe-Remoting") != "1" ||
        req.get_param_value("__x") != "ay3:apiy5:infoshay6:formath") {
      res.status = 400;
      return;
    }
    res.set_content(kFormat, "text/plain");
  });
  Client client;
  // The curl transport replaces the fake one, so the header and the form body are checked as a
  // server receives them.
  client.HTTPClient = NewCurlTransport();
  client.UserAgent = "tessary-test";
  auto haxelib = std::move(*New("haxelib", server.BaseURL(), client));
  auto versions = haxelib->FetchVersions(Context::Background(), "format");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  EXPECT_THAT(Numbers(*versions), ElementsAre("3.5.0", "3.4.2"));
  EXPECT_EQ(server.RequestCount(), 1u);
}

// ---- A mirror without the remoting endpoint (404): the package-info document ----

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

// Expects the same mapping as from the service's record, although the JSON differs in shape:
// contributors are plain strings, and a version's number is under "version" and not "name".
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
  // The remoting call first; its 404 sends the GET for the document.
  const auto requests = f.fake->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].URL, kRemoting);
  EXPECT_EQ(requests[0].Method, "POST");
  EXPECT_EQ(requests[1].URL, At("lime"));
  EXPECT_EQ(requests[1].Method, "GET");
  EXPECT_EQ(requests[1].Body, "");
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
    // The website is pasted into the JSON without escaping, so a new case must not contain quotes
    // or backslashes.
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
  // Parallel to the reversed list. The document has no comments for 2.0.0, and the metadata key
  // must be present all the same, with an empty string.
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

  // An empty list is a valid answer for a library without releases and must not be reported as not
  // found. The fixture can be reused because each name has its own URL.
  f.fake->AddJSON(At("empty"), R"({"name": "empty", "versions": []})");
  auto empty = f.haxelib->FetchVersions(Context::Background(), "empty");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(f.haxelib->FetchPackage(Context::Background(), "empty").has_value());
}

TEST(Haxelib, Errors) {
  Fixture f;
  // These statuses belong to the documents. The remoting endpoint's own 404 only starts the
  // fallback; it takes a second 404, from the document, to make the package not found, while a 500
  // there reaches the caller with its status.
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
  // Each lookup checks the full document before picking what it needs. A numeric dependency value
  // therefore fails FetchPackage too, although a Package holds no dependencies.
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
  // The base is given with a trailing slash, which must be dropped: the expected URLs have a
  // single slash before "p" and "files".
  Fixture f("https://mirror.test/");
  const URLBuilder& urls = f.haxelib->URLs();
  struct Case {
    std::string name, version, registry, download, purl;
  };
  // Without a version there is no archive to name, so Download gives an empty string, while
  // Registry and PURL fall back to the library alone. In the last case the dots change in the name
  // and in the version, giving hx,ws-1,0,0-rc,1.zip; hyphens stay, and the page address and the
  // purl keep their dots.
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
  // The recording yields no versions, and that is an empty result, not a decoding error.
  EXPECT_TRUE(versions->empty());
}

TEST(Haxelib, FetchDependencies) {
  const std::string runtime(scope::kRuntime);
  // The three versions cover the three situations: requirements given as text, empty or null; no
  // "dependencies" key at all, which is an empty list and not an error; and the last entry, which
  // serves as the default.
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
    // The same two requests whether or not a version was given, since the one document holds the
    // dependencies of all its versions.
    EXPECT_EQ(f.fake->RequestedURLs(), (std::vector<std::string>{kRemoting, At("app")}));
  }

  Fixture f;
  f.fake->AddJSON(At("app"), kDoc);
  f.fake->AddJSON(At("bare"), R"({"name": "bare", "versions": []})");
  f.fake->Add(At("missing"), FakeResponse::Status(404));
  f.fake->Add(At("broken"), FakeResponse::Status(500));
  Context ctx;
  // Three kinds of absence are kept apart from here on. An unknown version of a known library is
  // not found, with both named; a library without versions, asked for no particular one, gives an
  // empty list; an unknown library is not found with only its name in the message, even though a
  // version was asked for.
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
  // In the second case the blank contributor is dropped and the order of the others kept. Full
  // names stay empty throughout, as this document gives contributors as bare names.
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
    EXPECT_EQ(f.fake->RequestedURLs(), (std::vector<std::string>{kRemoting, At("a")}));
  }
  Fixture f;
  f.fake->Add(At("missing"), FakeResponse::Status(404));
  f.fake->Add(At("broken"), FakeResponse::Status(500));
  auto missing = f.haxelib->FetchMaintainers(Context::Background(), "missing");
  EXPECT_THAT(missing, IsNotFound());
  EXPECT_EQ(missing.error().Message(), "haxelib: package missing not found");
  EXPECT_THAT(f.haxelib->FetchMaintainers(Context::Background(), "broken"), IsHTTPError(500));
  // No documentation address is built for a Haxelib library, even when a version is given.
  EXPECT_EQ(f.haxelib->URLs().Documentation("lime", "8.0.0"), "");
}

TEST(Haxelib, RealLibraryMetadataFileMaintainers) {
  TESSARY_FIXTURE_OR_SKIP(openfl, "haxelib/haxelib.json_openfl_9.2.2.json");
  Fixture f;
  f.fake->AddJSON(At("openfl"), openfl);
  auto owners = f.haxelib->FetchMaintainers(Context::Background(), "openfl");
  ASSERT_TRUE(owners.has_value()) << owners.error().Message();
  // With no owner to report, the three keep the file's order and the contributor role; the first
  // is not promoted to owner.
  EXPECT_EQ(*owners, (std::vector<Maintainer>{{"", "singmajesty", "", "", "", "contributor"},
                                              {"", "bowlerhat", "", "", "", "contributor"},
                                              {"", "Dimensionscape", "", "", "", "contributor"}}));
}

}  // namespace
}  // namespace tessary
