/*
 * Tests the CocoaPods client, mostly against canned answers looked up by URL and once against a
 * local HTTP server. FetchPackage reads two documents in turn, the pod and then its newest
 * podspec, so a failure of the first has to prevent the second request. Versions and maintainers
 * come from the pod document alone, dependencies from a single podspec. The small parsing rules
 * for licences, times and requirements are called directly, while the repository rule is reached
 * through FetchPackage. Tests register their answers first and read the request log after the
 * call.
 */
#include "cocoapods/cocoapods.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_transport.hpp"
#include "support/matchers.hpp"
#include "support/records_support.hpp"
#include "support/test_server.hpp"
#include "tessary/tessary.hpp"

namespace tessary::cocoapods {
namespace {

using ::testing::ElementsAre;
using testing::FakeClient;
using testing::FakeResponse;
using testing::FakeTransport;
using testing::IsHTTPError;
using testing::IsNotFound;
using testing::Person;

constexpr char kBase[] = "http://trunk.test";

// Answers are found by full URL, so this has to produce exactly what the client requests; the path
// brings its own leading slash.
std::string At(const std::string& path) { return std::string(kBase) + path; }

// Test and client share the transport, which lets a test add more answers after construction and
// inspect the requests afterwards. New must succeed for the given base, because its result is
// dereferenced without a branch for failure.
struct Fixture {
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  std::unique_ptr<tessary::Registry> pods;
  explicit Fixture(std::string base = kBase) {
    pods = std::move(*New("cocoapods", base, FakeClient(fake)));
  }
};

// Reduces the versions to their numbers without sorting, so one matcher can check count and order
// together.
std::vector<std::string> Numbers(const std::vector<Version>& versions) {
  std::vector<std::string> out;
  for (const Version& v : versions) out.push_back(v.Number);
  return out;
}

// The pod document as Trunk serves it: versions carry no podspec and the times are written
// "YYYY-MM-DD HH:MM:SS UTC".
constexpr char kAlamofirePod[] = R"({
  "versions": [
    {"name": "4.7.3", "created_at": "2018-08-07 13:14:13 UTC"},
    {"name": "5.0.0", "created_at": "2019-10-31T10:00:00.5+01:00"},
    {"name": "5.9.1", "created_at": "yesterday"}
  ],
  "owners": [{"name": "Jon Shier", "email": "jon@example.com", "created_at": "2015-01-01"}]
})";

// Holds both a summary and a description, to show which one wins. The null platform has to be
// accepted, although a number in that place is a decode error in the error table below.
constexpr char kAlamofireSpec[] = R"({
  "name": "Alamofire", "version": "5.9.1", "summary": "Elegant HTTP Networking in Swift",
  "description": "long", "homepage": "https://github.com/Alamofire/Alamofire",
  "license": {"type": "MIT", "file": "LICENSE"},
  "authors": {"Alamofire Software Foundation": "info@alamofire.org"},
  "source": {"git": "https://github.com/Alamofire/Alamofire.git", "tag": "5.9.1"},
  "platforms": {"ios": "10.0", "osx": "10.12", "watchos": null},
  "swift_versions": ["5"], "dependencies": {"Foo": [">= 1"]}, "frameworks": "CFNetwork"
})";

// The name, description, homepage, repository and licence expected here come from the podspec; the
// pod document holds just versions and owners.
TEST(CocoaPodsFetchPackage, ReadsThePodThenItsNewestPodspec) {
  Fixture f;
  f.fake->AddJSON(At("/api/v1/pods/Alamofire"), kAlamofirePod);
  f.fake->AddJSON(At("/api/v1/pods/Alamofire/specs/latest"), kAlamofireSpec);
  auto pkg = f.pods->FetchPackage(Context::Background(), "Alamofire");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "Alamofire");
  EXPECT_EQ(pkg->Description, "Elegant HTTP Networking in Swift");
  EXPECT_EQ(pkg->Homepage, "https://github.com/Alamofire/Alamofire");
  EXPECT_EQ(pkg->Repository, "https://github.com/Alamofire/Alamofire");
  EXPECT_EQ(pkg->Licenses, "MIT");
  EXPECT_TRUE(pkg->Keywords.empty());
  EXPECT_EQ(pkg->Namespace, "");
  // Platforms, Swift versions and frameworks are in the podspec but are not copied into the
  // metadata.
  EXPECT_TRUE(pkg->Metadata.empty());
  // ElementsAre is ordered, so this fixes the sequence as well as the number of requests: the pod
  // first, then the podspec.
  EXPECT_THAT(f.fake->RequestedURLs(),
              ElementsAre(At("/api/v1/pods/Alamofire"), At("/api/v1/pods/Alamofire/specs/latest")));
}

TEST(CocoaPodsFetchPackage, NameAndDescriptionFallbacks) {
  struct Case {
    std::string pod, spec, name, description;
  };
  // The name is taken from the podspec, then the pod, then the request; the description from the
  // summary, then the long description. Empty text counts as absent: in the last row the podspec
  // name is "" and the pod has none, so "requested" is used.
  const std::vector<Case> cases = {
      {R"({"name": "FromPod"})", R"({"name": "FromSpec", "summary": "s", "description": "d"})",
       "FromSpec", "s"},
      {R"({"name": "FromPod"})", R"({"summary": "", "description": "d"})", "FromPod", "d"},
      {R"({"versions": []})", R"({"name": ""})", "requested", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    Fixture f;
    f.fake->AddJSON(At("/api/v1/pods/requested"), c.pod);
    f.fake->AddJSON(At("/api/v1/pods/requested/specs/latest"), c.spec);
    auto pkg = f.pods->FetchPackage(Context::Background(), "requested");
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    EXPECT_EQ(pkg->Name, c.name);
    EXPECT_EQ(pkg->Description, c.description);
  }
}

// A plain string is the licence itself and an object gives its "type". Anything else, including a
// list or a "type" that is not text, yields an empty licence and no error, as podspec authors
// write this field in several shapes.
TEST(CocoaPodsRules, License) {
  struct Case {
    std::string json, want;
  };
  const std::vector<Case> cases = {
      {R"("MIT")", "MIT"},
      {R"({"type": "Apache-2.0", "file": "LICENSE"})", "Apache-2.0"},
      {R"({"file": "LICENSE"})", ""},
      {R"({"type": 3})", ""},
      {"null", ""},
      {"42", ""},
      {"true", ""},
      {R"(["MIT"])", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto value = json::Parse(c.json);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(ExtractLicense(*value), c.want);
  }
}

TEST(CocoaPodsRules, Repository) {
  struct Case {
    std::string source, want;
  };
  // A "git" entry that is text decides the result even when empty; "http" is tried when "git" is
  // missing or not text. Removing the suffix from ".git" leaves nothing, while "git" has no dot
  // before it and stays whole.
  const std::vector<Case> cases = {
      {R"({"git": "https://github.com/a/b.git", "tag": "1"})", "https://github.com/a/b"},
      {R"({"git": "https://github.com/a/b"})", "https://github.com/a/b"},
      {R"({"git": "https://x/a.git.git"})", "https://x/a.git"},  // one suffix only
      {R"({"git": ".git"})", ""},
      {R"({"git": "git"})", "git"},
      {R"({"git": "", "http": "https://h/a.zip"})", ""},  // an empty git still wins
      {R"({"git": 5, "http": "https://h/a.zip"})", "https://h/a.zip"},
      {R"({"http": "https://h/a.zip"})", "https://h/a.zip"},
      {R"({"svn": "x"})", ""},
      {R"({})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    Fixture f;
    // An empty pod document is enough, since FetchPackage requires none of its fields; the podspec
    // alone sets the repository.
    f.fake->AddJSON(At("/api/v1/pods/p"), "{}");
    // The row is spliced in as raw JSON, so each source must be a complete JSON value.
    f.fake->AddJSON(At("/api/v1/pods/p/specs/latest"), R"({"source": )" + c.source + "}");
    auto pkg = f.pods->FetchPackage(Context::Background(), "p");
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    EXPECT_EQ(pkg->Repository, c.want);
  }
}

TEST(CocoaPodsFetchVersions, DocumentOrderTimesAndLicences) {
  Fixture f;
  f.fake->AddJSON(At("/api/v1/pods/Alamofire"), kAlamofirePod);
  auto versions = f.pods->FetchVersions(Context::Background(), "Alamofire");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  EXPECT_THAT(Numbers(*versions), ElementsAre("4.7.3", "5.0.0", "5.9.1"));  // not sorted
  const auto& v = *versions;
  EXPECT_EQ(v[0].PublishedAt, Timestamp::ParseRFC3339("2018-08-07T13:14:13Z"));
  EXPECT_EQ(v[0].PublishedAt.OffsetSeconds(), 0);
  // Timestamps compare as instants: 10:00:00.5 at +01:00 is 09:00:00.5 in UTC. The written offset
  // is kept beside the instant, hence the 3600 seconds checked next.
  EXPECT_EQ(v[1].PublishedAt, Timestamp::ParseRFC3339("2019-10-31T09:00:00.5Z"));
  EXPECT_EQ(v[1].PublishedAt.OffsetSeconds(), 3600);
  EXPECT_FALSE(v[2].PublishedAt.IsSet());  // an unreadable time is no failure
  for (const Version& version : v) {
    EXPECT_EQ(version.Licenses, "") << version.Number;  // no spec in the entry
    EXPECT_EQ(version.Integrity, "");
    EXPECT_EQ(version.Status, VersionStatus::kNone);
    EXPECT_TRUE(version.Metadata.empty());
  }
  // Licences are left empty rather than fetched, because asking for the podspec of each version
  // would cost one request per version.
  EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(At("/api/v1/pods/Alamofire")));
}

// When an entry carries its own "spec", the licence is read from it by the same rules, as a string
// or as an object with a "type". A null "spec" and a null "created_at" count as absent.
TEST(CocoaPodsFetchVersions, EntriesWithASpecGiveItsLicence) {
  Fixture f;
  f.fake->AddJSON(At("/api/v1/pods/p"), R"({"name": "p", "versions": [
      {"name": "1", "created_at": null, "spec": {"name": "p", "license": "MIT"}},
      {"name": "2", "spec": {"license": {"type": "BSD"}}},
      {"name": "3", "spec": null}]})");
  auto versions = f.pods->FetchVersions(Context::Background(), "p");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  ASSERT_THAT(Numbers(*versions), ElementsAre("1", "2", "3"));
  EXPECT_EQ((*versions)[0].Licenses, "MIT");
  EXPECT_FALSE((*versions)[0].PublishedAt.IsSet());
  EXPECT_EQ((*versions)[1].Licenses, "BSD");
  EXPECT_EQ((*versions)[2].Licenses, "");

  // Added to the same fixture after a fetch, which is fine because this test does not check the
  // request log.
  f.fake->AddJSON(At("/api/v1/pods/empty"), R"({"name": "empty", "versions": []})");
  auto none = f.pods->FetchVersions(Context::Background(), "empty");
  ASSERT_TRUE(none.has_value()) << none.error().Message();
  EXPECT_TRUE(none->empty());
}

TEST(CocoaPodsRules, CreatedAt) {
  struct Case {
    std::string text;
    Timestamp want;
  };
  // Two forms are read: RFC 3339, and date and time with a space and a closing " UTC". The offset
  // is applied, so 13:14:13 at -07:00 is 20:14:13 in UTC. With no zone, or another such as CET,
  // the result is an unset time, not a guess. 30 February is refused instead of rolling over into
  // March.
  const std::vector<Case> cases = {
      {"2018-08-07 13:14:13 UTC", Timestamp::ParseRFC3339("2018-08-07T13:14:13Z")},
      {"2018-08-07 13:14:13.25 UTC", Timestamp::ParseRFC3339("2018-08-07T13:14:13.25Z")},
      {"2018-08-07T13:14:13Z", Timestamp::ParseRFC3339("2018-08-07T13:14:13Z")},
      {"2018-08-07T13:14:13-07:00", Timestamp::ParseRFC3339("2018-08-07T20:14:13Z")},
      {"2018-08-07 13:14:13", {}},
      {"2018-08-07 13:14:13 CET", {}},
      {"2018-02-30 13:14:13 UTC", {}},
      {" UTC", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseCreatedAt(c.text), c.want);
  }
}

TEST(CocoaPodsErrors, NotFoundAndPassThrough) {
  // The same error object is put into the failing answers and compared with the result, to show
  // that a transport error comes through still recognisable.
  const Error refused = MakeError(TransportError(7, "connection refused", "x"));
  struct Case {
    std::string label;
    FakeResponse pod, spec;
    // Tells which of the two answers is the failing one, and whether the podspec request is
    // expected at all.
    bool spec_requested;
  };
  const FakeResponse ok_pod = FakeResponse::Ok(kAlamofirePod);
  const FakeResponse ok_spec = FakeResponse::Ok(kAlamofireSpec);
  // The rows marked as wrong kind answer 200 with valid JSON of the wrong shape, such as the
  // number 10 where a platform version must be text. A "source" that is a string fails too,
  // although an unknown key inside a source object is accepted.
  const std::vector<Case> cases = {
      {"pod 404", FakeResponse::Status(404), ok_spec, false},
      {"pod 500", FakeResponse::Status(500), ok_spec, false},
      {"pod transport", FakeResponse::Fail(refused), ok_spec, false},
      {"pod wrong kind", FakeResponse::Ok(R"({"versions": [{"created_at": 5}]})"), ok_spec, false},
      {"spec 404", ok_pod, FakeResponse::Status(404), true},
      {"spec 503", ok_pod, FakeResponse::Status(503), true},
      {"spec transport", ok_pod, FakeResponse::Fail(refused), true},
      {"spec platform kind", ok_pod, FakeResponse::Ok(R"({"platforms": {"ios": 10}})"), true},
      {"spec source kind", ok_pod, FakeResponse::Ok(R"({"source": "git"})"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    f.fake->Add(At("/api/v1/pods/Alamofire"), c.pod);
    // Registered even when it should not be asked for, so that a count of zero comes from the
    // client stopping early and not from a missing answer.
    f.fake->Add(At("/api/v1/pods/Alamofire/specs/latest"), c.spec);
    auto pkg = f.pods->FetchPackage(Context::Background(), "Alamofire");
    ASSERT_FALSE(pkg.has_value());
    EXPECT_EQ(f.fake->Count(At("/api/v1/pods/Alamofire/specs/latest")), c.spec_requested ? 1u : 0u);
    const FakeResponse& failing = c.spec_requested ? c.spec : c.pod;
    const Error& err = pkg.error();
    // Tested before the status code, because a transport failure means that no HTTP answer
    // arrived.
    if (failing.Failure) {
      EXPECT_TRUE(err.Is(refused));
    } else if (failing.StatusCode == 404) {
      EXPECT_THAT(err, IsNotFound());
      const auto* nf = err.As<NotFoundError>();
      ASSERT_NE(nf, nullptr);
      EXPECT_EQ(nf->Ecosystem, "cocoapods");
      // The error names the pod in both 404 rows, so a missing podspec looks to the caller like a
      // missing package.
      EXPECT_EQ(nf->Name, "Alamofire");
    } else if (failing.StatusCode != 200) {
      EXPECT_THAT(err, IsHTTPError(failing.StatusCode));
    } else {
      // Reached with status 200, where the body is the sole thing that can have failed.
      EXPECT_NE(err.As<DecodeError>(), nullptr) << err.Message();
    }
    // Rows that fail in the podspec are left out, since FetchVersions does not read it and would
    // succeed.
    if (!c.spec_requested) {
      // FetchVersions reads the same pod document and fails alike.
      auto versions = f.pods->FetchVersions(Context::Background(), "Alamofire");
      ASSERT_FALSE(versions.has_value());
      // Compares two booleans: a 404 has to be reported as not found, and a 500, a transport error
      // or a decode error must not be.
      EXPECT_EQ(versions.error().Is(ErrNotFound), failing.StatusCode == 404);
    }
  }
}

TEST(CocoaPodsURLs, Builders) {
  // The mirror serves as the base for requests, but the expected pages stay on the public site, so
  // they do not follow this base.
  Fixture f("http://mirror.test/");
  const URLBuilder& urls = f.pods->URLs();
  struct Case {
    std::string name, version, registry, purl;
  };
  const std::vector<Case> cases = {
      {"Alamofire", "", "https://cocoapods.org/pods/Alamofire", "pkg:cocoapods/Alamofire"},
      {"Alamofire", "5.9.1", "https://cocoapods.org/pods/Alamofire",
       "pkg:cocoapods/Alamofire@5.9.1"},
      {"GoogleUtilities/Logger", "7.0", "https://cocoapods.org/pods/GoogleUtilities/Logger",
       "pkg:cocoapods/GoogleUtilities@7.0#Logger"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + "@" + c.version);
    EXPECT_EQ(urls.Registry(c.name, c.version), c.registry);
    EXPECT_EQ(urls.PURL(c.name, c.version), c.purl);
    EXPECT_EQ(urls.Download(c.name, c.version), "");
  }
  EXPECT_EQ(f.pods->Ecosystem(), "cocoapods");
  // Compares the registered default with the module's own constant, so the two cannot drift apart.
  EXPECT_EQ(DefaultURL("cocoapods"), kSpec.default_url);
}

// Trunk answers the newest podspec with a redirect to that version's podspec.
TEST(CocoaPodsLocalServer, FollowsTheRedirectOfTheNewestPodspec) {
  // A real server and the default client are used here, so the redirect is followed over actual
  // HTTP and not imitated by the fake.
  testing::TestServer server;
  server.Serve("/api/v1/pods/Alamofire", 200, kAlamofirePod);
  server.Handle("/api/v1/pods/Alamofire/specs/latest",
                [](const httplib::Request&, httplib::Response& res) {
                  res.set_redirect("/api/v1/pods/Alamofire/specs/5.9.1", 302);
                });
  server.Serve("/api/v1/pods/Alamofire/specs/5.9.1", 200, kAlamofireSpec);
  // Built directly instead of through New. The added slash checks once more that a trailing slash
  // in the base does not spoil the paths.
  Registry pods(server.BaseURL() + "/", DefaultClient());
  auto pkg = pods.FetchPackage(Context::Background(), "Alamofire");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "Alamofire");
  // The pod document has no licence, so this value proves that the body behind the redirect was
  // read.
  EXPECT_EQ(pkg->Licenses, "MIT");
}

TEST(CocoaPodsRules, RequirementText) {
  struct Case {
    std::string json, want;
  };
  // Several requirements are joined with a comma and a space: ">= 1.0" and "< 2.0" give ">= 1.0, <
  // 2.0". Items that are not text are skipped, and null, an object or an empty list give empty
  // text, which stands for no constraint.
  const std::vector<Case> cases = {
      {R"(["~> 1.0"])", "~> 1.0"},
      {R"([">= 1.0", "< 2.0"])", ">= 1.0, < 2.0"},
      {R"([])", ""},
      {R"("~> 3")", "~> 3"},
      {R"([1, ">= 2"])", ">= 2"},
      {R"(null)", ""},
      {R"({"a": "b"})", ""},
  };
  for (const auto& c : cases) {
    auto value = json::Parse(c.json);
    ASSERT_TRUE(value.has_value()) << c.json;
    EXPECT_EQ(RequirementText(*value), c.want) << c.json;
  }
}

TEST(CocoaPodsFetchDependencies, ThePodspecOfTheVersion) {
  // Hides the kSpec that the URL test reads, within this test alone. The dependency under
  // "subspecs" is there to show that it is not collected with those of the pod itself.
  constexpr char kSpec[] = R"({"name": "Firebase", "version": "10.0.0",
    "dependencies": {"GoogleUtilities/Logger": [">= 7.8", "< 8.0"], "Promises": "~> 2.1",
                     "FirebaseCore": []},
    "subspecs": [{"name": "Analytics", "dependencies": {"FirebaseAnalytics": ["~> 10.0"]}}]})";
  // Document order is kept; sorting by name would put FirebaseCore first.
  const std::vector<Dependency> want = {
      {"GoogleUtilities/Logger", ">= 7.8, < 8.0", "runtime", false},
      {"Promises", "~> 2.1", "runtime", false},
      {"FirebaseCore", "", "runtime", false},
  };
  for (const char* version : {"", "10.0.0"}) {
    SCOPED_TRACE(version);
    // An empty version asks for "latest", any other goes into the path as written. The same
    // podspec is served both ways, so both runs must give the same list.
    const std::string spec_url =
        At(std::string("/api/v1/pods/Firebase/specs/") + (*version ? version : "latest"));
    Fixture f;
    f.fake->AddJSON(spec_url, kSpec);
    auto deps = f.pods->FetchDependencies(Context::Background(), "Firebase", version);
    ASSERT_TRUE(deps.has_value()) << deps.error().Message();
    EXPECT_EQ(*deps, want);
    // The pod document is not requested; the podspec is enough, even for the latest version.
    EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(spec_url));
  }

  Fixture f;
  f.fake->AddJSON(At("/api/v1/pods/Alamofire/specs/5.9.1"), R"({"name": "Alamofire"})");
  f.fake->Add(At("/api/v1/pods/Broken/specs/latest"), FakeResponse::Status(500));
  // A list where an object of names is needed is an error, whereas a podspec without
  // "dependencies", as above, gives an empty list.
  f.fake->AddJSON(At("/api/v1/pods/Odd/specs/latest"), R"({"dependencies": ["Foo"]})");
  Context ctx;
  auto none = f.pods->FetchDependencies(ctx, "Alamofire", "5.9.1");
  ASSERT_TRUE(none.has_value()) << none.error().Message();
  EXPECT_TRUE(none->empty());
  auto missing = f.pods->FetchDependencies(ctx, "Alamofire", "0.0.1");
  EXPECT_THAT(missing, IsNotFound());
  EXPECT_EQ(missing.error().Message(), "cocoapods: package Alamofire version 0.0.1 not found");
  EXPECT_THAT(f.pods->FetchDependencies(ctx, "Broken", ""), IsHTTPError(500));
  auto odd = f.pods->FetchDependencies(ctx, "Odd", "");
  ASSERT_FALSE(odd.has_value());
  EXPECT_NE(odd.error().As<DecodeError>(), nullptr) << odd.error().Message();
  const std::size_t before = f.fake->Requests().size();
  // The "?" would turn the rest of the version into a query, so it is refused before any request,
  // as the unchanged count shows.
  EXPECT_EQ(f.pods->FetchDependencies(ctx, "Alamofire", "1.0?x").error().Message(),
            "invalid package name: 1.0?x");
  EXPECT_EQ(f.fake->Requests().size(), before);
}

TEST(CocoaPodsFetchMaintainers, TheOwnersOfThePod) {
  struct Case {
    std::string pod;
    std::vector<Maintainer> want;
  };
  // Owners keep their document order. A missing or null email becomes empty text, and an owner
  // with just an email is still listed. A pod without "owners" gives an empty list, not an error.
  const std::vector<Case> cases = {
      {kAlamofirePod, {Person("", "Jon Shier", "jon@example.com")}},
      {R"({"owners": [{"name": "A"}, {"name": "B", "email": null}, {"email": "c@x.test"}]})",
       {Person("", "A"), Person("", "B"), Person("", "", "c@x.test")}},
      {R"({"name": "Lonely", "versions": []})", {}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.fake->AddJSON(At("/api/v1/pods/Alamofire"), c.pod);
    auto people = f.pods->FetchMaintainers(Context::Background(), "Alamofire");
    ASSERT_TRUE(people.has_value()) << people.error().Message();
    EXPECT_EQ(*people, c.want) << c.pod;
    // Owners are in the pod document, so no podspec is fetched.
    EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(At("/api/v1/pods/Alamofire")));
  }
  Fixture f;
  f.fake->Add(At("/api/v1/pods/Broken"), FakeResponse::Status(502));
  // Nothing is registered for "Gone", which comes back as not found, while the 502 registered for
  // "Broken" keeps its status.
  EXPECT_THAT(f.pods->FetchMaintainers(Context::Background(), "Gone"), IsNotFound());
  EXPECT_THAT(f.pods->FetchMaintainers(Context::Background(), "Broken"), IsHTTPError(502));
  // There is no documentation link for this ecosystem, and the builder says so with empty text
  // even when a version is given.
  EXPECT_EQ(f.pods->URLs().Documentation("Alamofire", "5.9.1"), "");
}

}  // namespace
}  // namespace tessary::cocoapods
