/*
 * Tests the Hackage client from its pure text functions up to whole fetches, with no real network
 * behind them. The parsing tests feed tables of small inputs to the version comparison, the
 * preferred-versions reader, the cabal reader and the library-dependency reader. The fetch tests
 * register canned answers by full URL on a fake transport, run one registry call, then check both
 * the result and the recorded list of requested URLs. That list matters because a fetch works in
 * steps: the preferred document picks the highest version, the cabal file of that version is read,
 * and an unversioned file may stand in for it. Answers have to be registered before the call that
 * asks for them.
 */
#include "hackage/hackage.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_transport.hpp"
#include "support/fixtures.hpp"
#include "support/matchers.hpp"
#include "support/records_support.hpp"
#include "support/version_answers.hpp"
#include "tessary/tessary.hpp"

namespace tessary::hackage {
namespace {

using ::testing::ElementsAre;
using testing::FakeClient;
using testing::FakeResponse;
using testing::FakeTransport;
using ::testing::IsEmpty;
using testing::IsHTTPError;
using testing::IsNotFound;
using testing::Person;

// Has no trailing slash, since the paths joined to it begin with one.
constexpr char kBase[] = "http://hackage.test";

// Builds the key under which an answer is registered and also the URL expected in the request log,
// so both sides of a check are formed the same way.
std::string At(const std::string& path) { return std::string(kBase) + path; }

// Keeps the order of the input, so a check with ElementsAre also proves how the fetch sorted the
// versions.
std::vector<std::string> Numbers(const std::vector<Version>& versions) {
  std::vector<std::string> out;
  for (const Version& v : versions) out.push_back(v.Number);
  return out;
}

// Shares one fake between the registry's client and the test. That lets a test add answers after
// construction and read the requests afterwards.
struct Fixture {
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  std::unique_ptr<tessary::Registry> hackage;
  explicit Fixture(std::string base = kBase) {
    // The registry is moved out of what New returns, so the fixture is its sole owner and it goes
    // away with the fixture.
    hackage = std::move(*New("hackage", base, FakeClient(fake)));
  }
};

// Reduces a comparison to -1, 0 or 1, because the table below fixes only the order of two versions
// and not the size of their difference.
int Sign(std::int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

TEST(HackageCompareVersions, ComponentsByLeadingInteger) {
  struct Case {
    std::string a, b;
    int sign;
  };
  // Text that gives no usable number is 0 and not an error. "1..2" reads as 1, 0, 2 and so equals
  // "1.0.2". The twenty-digit value does not fit in 64 bits and falls to 0, while the largest
  // value that fits is still told apart from the one just below it.
  const std::vector<Case> cases = {
      {"1.10", "1.9", 1},
      {"1.2", "1.10", -1},
      {"1", "1.0.0", 0},
      {"1.0", "1", 0},
      {"1.0.0.1", "1", 1},
      {"2rc1", "2", 0},   // digits then anything: the digits count
      {"1.x", "1.0", 0},  // no leading digits: 0
      {"", "0", 0},
      {"1..2", "1.0.2", 0},  // an empty component is 0
      {" 3", "3", 0},        // leading white space is allowed
      {"+4", "4", 0},
      {"-1", "0", -1},
      {"1.-", "1.0", 0},                 // a sign without digits is 0
      {"99999999999999999999", "0", 0},  // outside int64: 0
      {"9223372036854775807", "9223372036854775806", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(CompareVersions(c.a, c.b)), c.sign) << c.a << " vs " << c.b;
    // The swapped call must give the opposite sign. A comparison that broke this would not be a
    // valid order for sorting.
    EXPECT_EQ(Sign(CompareVersions(c.b, c.a)), -c.sign) << c.b << " vs " << c.a;
  }
  // The second components differ, so the result is 7 - 2 = 5.
  EXPECT_EQ(CompareVersions("1.7", "1.2"), 5);  // the difference of the first differing component
}

TEST(HackageCompareVersions, HugeDifferencesKeepTheirSign) {
  // The plain difference would overflow int64 and flip the order.
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // 9223372036854775807 - (-1) is one more than the type can hold, so the result is held at the
  // maximum. In the next check the difference falls below the minimum and is held there.
  EXPECT_EQ(CompareVersions("9223372036854775807", "-1"), kMax);
  EXPECT_EQ(CompareVersions("-9223372036854775808", "1"), kMin);
  // The same extremes have to sort correctly in a list: a wrapped difference would make the lowest
  // number look higher than the highest.
  EXPECT_EQ(ParsePreferredVersions("normal-versions: -9223372036854775808, 9223372036854775807, 0"),
            (std::vector<std::string>{"9223372036854775807", "0", "-9223372036854775808"}));
}

// The preferred document comes as plain lines or as a JSON object, and both must give the same
// kind of list: trimmed, without empty entries, highest version first.
TEST(HackageParsePreferredVersions, TextAndJSONForms) {
  struct Case {
    std::string name, body;
    std::vector<std::string> want;
  };
  // In the text form, values from several matching lines are pooled before sorting, which is why
  // 0.1 from an earlier line ends up last. With the "\r\n" ending, the piece after the last comma
  // is a lone carriage return, which trims to nothing and is dropped. JSON entries that are not
  // strings are skipped one by one, but a value that is not a list gives no versions. Text that
  // opens with a brace and fails to parse is read again as lines.
  const std::vector<Case> cases = {
      {"sorted highest first", "normal-versions: 1.9, 1.10, 1.2", {"1.10", "1.9", "1.2"}},
      {"every line contributes",
       "deprecated-versions: 3.0\n  normal-versions: 0.1\nother: 9.9\nnormal-versions: 2.0,1.5\n",
       {"2.0", "1.5", "0.1"}},
      {"padding trimmed, empty entries skipped",
       "normal-versions:  1.0 ,, ,2.0,\r\n",
       {"2.0", "1.0"}},
      {"prefix must start the line", "x normal-versions: 1.0", {}},
      {"no normal versions", "deprecated-versions: 1.0\n", {}},
      {"empty", "", {}},
      {"JSON form",
       R"({"deprecated-version":["9.0"],"normal-version":["2.2.1.0","2.10","2.9"]})",
       {"2.10", "2.9", "2.2.1.0"}},
      {"JSON form, padded",
       "\n  {\"normal-version\": [\" 1.0 \", \"\", 3, null, \"1.1\"]}",
       {"1.1", "1.0"}},
      {"JSON form without normal versions", R"({"deprecated-version":["1.0"]})", {}},
      {"JSON form, wrong kind", R"({"normal-version":"1.0"})", {}},
      {"not JSON after all", "{ broken\nnormal-versions: 1.0", {"1.0"}},
      {"a JSON list is not the document", R"(["1.0"])", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParsePreferredVersions(c.body), c.want) << c.name;
}

// The cabal reader goes line by line and carries two pieces of state: whether the author or
// description can still be continued, and whether a source-repository stanza is open.
TEST(HackageParseCabalFile, FieldsContinuationsAndSourceRepositories) {
  struct Case {
    std::string name, text;
    cabalInfo want;
  };
  const std::vector<Case> cases = {
      {"fields, any key case, further colons kept",
       "Name: foo\nVERSION:  1.0\nsynopsis: A: B\nlicense: MIT\nhomepage: https://foo.dev\n"
       "maintainer: M <m@x>\ncategory: Web\ndescription: short\nauthor: A\n",
       {.Name = "foo",
        .Version = "1.0",
        .Synopsis = "A: B",
        .Description = "short",
        .License = "MIT",
        .Homepage = "https://foo.dev",
        .Author = "A",
        .Maintainer = "M <m@x>",
        .Category = "Web"}},
      {"the last line of a key wins, in any stanza",
       "description: top\nflag dev\n  description: dev mode\n",
       {.Description = "dev mode"}},
      {"author continued", "author: Ann\n  Bob\n\tCy\n", {.Author = "Ann Bob Cy"}},
      {"empty author continued", "author:\n  Bob\n", {.Author = " Bob"}},
      {"comments and stanza headers keep the continuation",
       "author: Ann\n-- note\nlibrary\n  Bob\n",
       {.Author = "Ann Bob"}},
      {"a continuation with a colon ends it",
       "description: a\n  see http://x\n  more\nauthor: B\n  other: x\n  C\n",
       {.Description = "a", .Author = "B"}},
      {"other fields are not continued", "copyright: 2011\n  2012\nauthor: A\n", {.Author = "A"}},
      {"carriage returns",
       "name: foo\r\nauthor: Ann\r\n  Bob\r\n",
       {.Name = "foo", .Author = "Ann Bob"}},
      {"location inside a stanza",
       "source-repository head\n  type: git\n  location: https://github.com/a/b\n",
       {.SourceRepository = "https://github.com/a/b"}},
      {"location outside a stanza", "location: https://github.com/a/b\n", {}},
      {"a top-level field ends the stanza",
       "source-repository head\n  type: git\nname: foo\n  location: https://github.com/a/b\n",
       {.Name = "foo"}},
      {"top-level stanza keys keep it",
       "source-repository head\ntype: git\nlocation: https://github.com/a/b\n",
       {.SourceRepository = "https://github.com/a/b"}},
      {"a stanza header does not end it",
       "source-repository head\nlibrary\n  location: https://github.com/a/b\n",
       {.SourceRepository = "https://github.com/a/b"}},
      {"any letter case and indentation, the last location wins",
       "  Source-Repository this\n  location: one\nsource-repository head\n  Location: two\n",
       {.SourceRepository = "two"}},
      {"empty", "", {}},
      {"no fields at all", "just words\n\x01\xff\n:\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCabalFile(c.text), c.want) << c.name;
}

// Synopsis and description differ, so a test can tell which one reaches the package. The author
// spans two lines to take the continuation path through a whole fetch.
constexpr char kCabal[] =
    "name: foo\nversion: 1.10\nsynopsis: Foo things\nhomepage: https://foo.dev\n"
    "license: BSD-3-Clause\nauthor: Ann\n  Bob\nmaintainer: ann@foo.dev\n"
    "category: Network, Web\ndescription: long\n"
    "source-repository head\n  type: git\n  location: https://github.com/ann/foo\n";

// Follows the normal path of a fetch: two requests, then the cabal fields mapped onto the package.
TEST(HackageFetchPackage, ReadsTheHighestVersionsCabalFile) {
  Fixture f;
  // 1.10 has to win over 1.9, which a comparison as text would get wrong. The next answer exists
  // only for 1.10, and the request check below would expose another choice.
  f.fake->Add(At("/package/foo/preferred"), FakeResponse::Ok("normal-versions: 1.9, 1.10, 1.2\n"));
  f.fake->Add(At("/package/foo-1.10/foo.cabal"), FakeResponse::Ok(kCabal));
  auto pkg = f.hackage->FetchPackage(Context::Background(), "foo");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_THAT(f.fake->RequestedURLs(),
              ElementsAre(At("/package/foo/preferred"), At("/package/foo-1.10/foo.cabal")));
  EXPECT_EQ(pkg->Name, "foo");
  // The package description comes from the synopsis, not from the longer description field.
  EXPECT_EQ(pkg->Description, "Foo things");
  EXPECT_EQ(pkg->Homepage, "https://foo.dev");
  EXPECT_EQ(pkg->Repository, "https://github.com/ann/foo");
  EXPECT_EQ(pkg->Licenses, "BSD-3-Clause");
  // The category is split at commas and each part trimmed, so "Network, Web" gives two keywords.
  EXPECT_THAT(pkg->Keywords, ElementsAre("Network", "Web"));
  EXPECT_EQ(pkg->Namespace, "");
  EXPECT_EQ(pkg->Metadata, (Metadata{{"author", std::string("Ann Bob")},
                                     {"maintainer", std::string("ann@foo.dev")}}));
}

TEST(HackageFetchPackage, NameAndKeywords) {
  struct Case {
    std::string cabal;
    std::vector<std::string> keywords;
  };
  // Unlike the version list, the category keeps its empty parts: "Network," gives "Network" and
  // "". A category that is empty as a whole gives no keywords, not a single empty one, and so does
  // a missing field.
  const std::vector<Case> cases = {
      {"name: other\ncategory: Network,\n", {"Network", ""}},
      {"category: , x ,\n", {"", "x", ""}},
      {"category:\n", {}},
      {"synopsis: none\n", {}},
  };
  for (const auto& c : cases) {
    // A new fixture for each case keeps the answers apart, since the cases use the same URLs.
    Fixture f;
    f.fake->Add(At("/package/foo/preferred"), FakeResponse::Ok("normal-versions: 1.0"));
    f.fake->Add(At("/package/foo-1.0/foo.cabal"), FakeResponse::Ok(c.cabal));
    auto pkg = f.hackage->FetchPackage(Context::Background(), "foo");
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    EXPECT_EQ(pkg->Name, "foo");  // the caller's name, not the file's
    EXPECT_EQ(pkg->Keywords, c.keywords) << c.cabal;
    // Both entries are present even when the file has neither.
    EXPECT_EQ(pkg->Metadata, (Metadata{{"author", std::string()}, {"maintainer", std::string()}}));
  }
}

// When the versioned cabal file answers 404, the unversioned one is asked next, and its answer
// decides the outcome.
TEST(HackageFetchPackage, FallsBackToTheUnversionedCabalFile) {
  struct Case {
    std::string name;
    FakeResponse versioned;
    FakeResponse unversioned;
    int want_status;  // 0: success from the unversioned file
  };
  const std::vector<Case> cases = {
      {"versioned 404", FakeResponse::Status(404), FakeResponse::Ok("synopsis: plain\n"), 0},
      {"both 404: the HTTPError itself", FakeResponse::Status(404), FakeResponse::Status(404), 404},
      {"unversioned 503 passes through", FakeResponse::Status(404), FakeResponse::Status(503), 503},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.fake->Add(At("/package/foo/preferred"), FakeResponse::Ok("normal-versions: 2.0"));
    f.fake->Add(At("/package/foo-2.0/foo.cabal"), c.versioned);
    f.fake->Add(At("/package/foo/foo.cabal"), c.unversioned);
    auto pkg = f.hackage->FetchPackage(Context::Background(), "foo");
    // Checked before the outcome, because the three requests and their order are the same whether
    // the fallback succeeds or fails.
    EXPECT_THAT(f.fake->RequestedURLs(),
                ElementsAre(At("/package/foo/preferred"), At("/package/foo-2.0/foo.cabal"),
                            At("/package/foo/foo.cabal")));
    if (c.want_status == 0) {
      ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
      EXPECT_EQ(pkg->Description, "plain");
    } else {
      EXPECT_THAT(pkg, IsHTTPError(c.want_status));
      // The preferred document did list a version, so two missing cabal files surface here as the
      // plain HTTP error. FetchDependencies and FetchMaintainers turn the same situation into a
      // not-found error.
      EXPECT_THAT(pkg, ::testing::Not(IsNotFound()));
    }
  }
}

// The unversioned file stands in only where the server answered for the versioned one; a request
// without an answer fails the fetch instead.
TEST(HackageFetchPackage, VersionedCabalFileAnswers) {
  for (const auto& c : testing::VersionAnswerCases()) {
    SCOPED_TRACE(c.name);
    auto fake = std::make_shared<FakeTransport>();
    fake->Add(At("/package/foo/preferred"), FakeResponse::Ok("normal-versions: 2.0"));
    fake->Add(At("/package/foo-2.0/foo.cabal"), c.answer);
    fake->Add(At("/package/foo/foo.cabal"), FakeResponse::Ok("synopsis: plain\n"));
    // The client is given the cancel function of the same context the fetch runs under, so the two
    // must come from this one call.
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    Registry hackage(kBase, testing::VersionAnswerClient(fake, c, cancel, 1));

    auto pkg = hackage.FetchPackage(ctx, "foo");
    // When the answer does not allow a fallback, the error must match the one the case describes
    // and the unversioned file must never have been asked for. Checking the error alone would miss
    // a fetch that asked for it and then failed anyway.
    if (!c.kept) {
      ASSERT_FALSE(pkg.has_value());
      EXPECT_TRUE(c.failed_with(pkg.error())) << pkg.error().Message();
      EXPECT_EQ(fake->Count(At("/package/foo/foo.cabal")), 0u);
      continue;
    }
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    EXPECT_EQ(pkg->Description, "plain");
  }
}

TEST(HackageFetchPackage, UnsafeHighestVersionUsesTheUnversionedFile) {
  Fixture f;
  // The first entry compares as 9, 0 because only leading digits count, so it ranks above 1.0. Its
  // question mark would start a query in the URL, so no request is made for it. The fetch goes
  // straight to the unversioned file and does not try 1.0 instead.
  f.fake->Add(At("/package/foo/preferred"), FakeResponse::Ok("normal-versions: 9.0?x=1, 1.0"));
  f.fake->Add(At("/package/foo/foo.cabal"), FakeResponse::Ok("synopsis: plain\n"));
  auto pkg = f.hackage->FetchPackage(Context::Background(), "foo");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Description, "plain");
  EXPECT_THAT(f.fake->RequestedURLs(),
              ElementsAre(At("/package/foo/preferred"), At("/package/foo/foo.cabal")));
}

// A package counts as not found in three ways: the preferred document is a 404, its text has no
// normal versions, or its JSON list is empty. A 500 keeps its own error, so a failing server is
// not taken for a missing package.
TEST(HackageFetch, PreferredDocumentErrors) {
  Fixture f;
  f.fake->Add(At("/package/gone/preferred"), FakeResponse::Status(404));
  f.fake->Add(At("/package/broken/preferred"), FakeResponse::Status(500, "oops"));
  f.fake->Add(At("/package/dep/preferred"), FakeResponse::Ok("deprecated-versions: 1.0\n"));
  f.fake->Add(At("/package/empty/preferred"), FakeResponse::Ok(R"({"normal-version":[]})"));
  Context ctx;
  for (std::string name : {"gone", "dep", "empty"}) {
    auto pkg = f.hackage->FetchPackage(ctx, name);
    EXPECT_THAT(pkg, IsNotFound()) << name;
    EXPECT_EQ(pkg.error().Message(), "hackage: package " + name + " not found");
    // Stops the test here, since the next line reads through this pointer.
    ASSERT_NE(pkg.error().As<NotFoundError>(), nullptr);
    EXPECT_EQ(pkg.error().As<NotFoundError>()->Name, name);
    EXPECT_THAT(f.hackage->FetchVersions(ctx, name), IsNotFound()) << name;
  }
  EXPECT_THAT(f.hackage->FetchPackage(ctx, "broken"), IsHTTPError(500));
  EXPECT_THAT(f.hackage->FetchVersions(ctx, "broken"), IsHTTPError(500));
  // Only preferred documents were asked for: nothing follows a failed one.
  for (const std::string& url : f.fake->RequestedURLs()) {
    EXPECT_TRUE(url.ends_with("/preferred")) << url;
  }

  // The count is taken first so that the check after the call proves the name was refused before a
  // request went out. The question mark in "a?b" would otherwise end the path.
  auto before = f.fake->Requests().size();
  auto bad = f.hackage->FetchVersions(ctx, "a?b");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "invalid package name: a?b");
  EXPECT_EQ(f.fake->Requests().size(), before);
}

TEST(HackageFetchVersions, UploadTimesPerVersion) {
  // This base ends in a slash, yet the URLs expected below have single slashes, so the registry
  // must drop it before joining paths.
  Fixture f("http://hackage.test/");
  f.fake->Add(At("/package/foo/preferred"),
              FakeResponse::Ok(R"({"normal-version":["1.9","1.10","1.2","0.1","../x"]})"));
  f.fake->Add(At("/package/foo-1.10/upload-time"), FakeResponse::Ok("2024-01-15T10:30:00Z\n"));
  f.fake->Add(At("/package/foo-1.9/upload-time"),
              FakeResponse::Ok("  2023-06-01T08:00:00.25+02:00  "));
  // The answers cover an ISO time in UTC, one with padding, a fraction and an offset, the form
  // printed by the Unix date command, and text that is no time.
  f.fake->Add(At("/package/foo-1.2/upload-time"), FakeResponse::Ok("Tue Jan 16 09:41:23 UTC 2024"));
  f.fake->Add(At("/package/foo-0.1/upload-time"), FakeResponse::Ok("last Tuesday"));
  auto versions = f.hackage->FetchVersions(Context::Background(), "foo");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  EXPECT_THAT(Numbers(*versions), ElementsAre("1.10", "1.9", "1.2", "0.1", "../x"));
  // One after another, in the sorted order; a version that would change the path is not asked.
  EXPECT_THAT(f.fake->RequestedURLs(),
              ElementsAre(At("/package/foo/preferred"), At("/package/foo-1.10/upload-time"),
                          At("/package/foo-1.9/upload-time"), At("/package/foo-1.2/upload-time"),
                          At("/package/foo-0.1/upload-time")));

  EXPECT_EQ((*versions)[0].PublishedAt, Timestamp::FromUnix(1705314600));
  // 08:00 at offset +02:00 is 06:00 UTC, which is this number of seconds. The fraction .25 is kept
  // as 250000000 nanoseconds and the offset as 2 * 3600 = 7200 seconds, so the original local time
  // can still be recovered.
  EXPECT_EQ((*versions)[1].PublishedAt.UnixSeconds(), 1685599200);
  EXPECT_EQ((*versions)[1].PublishedAt.Nanos(), 250000000);
  EXPECT_EQ((*versions)[1].PublishedAt.OffsetSeconds(), 7200);
  EXPECT_EQ((*versions)[2].PublishedAt, Timestamp::FromUnix(1705398083));  // the server's own form
  // Covers the version with an unreadable time and the one that was not asked. Both stay in the
  // list with no time set, because a missing time is no reason to lose a version.
  for (std::size_t i = 3; i < versions->size(); ++i) {
    EXPECT_FALSE((*versions)[i].PublishedAt.IsSet()) << (*versions)[i].Number;
  }
  // Only the number and the upload time are filled in; the remaining fields must keep their empty
  // values.
  for (const Version& v : *versions) {
    EXPECT_EQ(v.Licenses, "");
    EXPECT_EQ(v.Integrity, "");
    EXPECT_EQ(v.Status, VersionStatus::kNone);
    EXPECT_THAT(v.Metadata, IsEmpty());
  }
}

// Puts the answer under test on the middle of three versions. This shows both that a tolerated
// answer leaves its neighbours alone and that a failing one stops the loop.
TEST(HackageFetchVersions, EachUploadTimeAnswerKeepsTheVersionOrFailsTheFetch) {
  std::vector<testing::VersionAnswerCase> cases = testing::VersionAnswerCases();
  // Added to the shared cases because it concerns times only: a bare date is a successful answer
  // that fits neither accepted form, so the version stays without a time.
  cases.push_back(
      testing::VersionAnswerCase::Kept("a time in neither form", FakeResponse::Ok("2024-01-16")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = std::make_shared<FakeTransport>();
    fake->Add(At("/package/foo/preferred"), FakeResponse::Ok("normal-versions: 1.0, 1.1, 1.2"));
    for (const char* v : {"1.0", "1.2"}) {
      fake->Add(At("/package/foo-" + std::string(v) + "/upload-time"),
                FakeResponse::Ok("Tue Jan 16 10:00:00 UTC 2024"));
    }
    fake->Add(At("/package/foo-1.1/upload-time"), c.answer);
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    Registry hackage(kBase, testing::VersionAnswerClient(fake, c, cancel, 2));

    auto versions = hackage.FetchVersions(ctx, "foo");
    if (!c.kept) {
      ASSERT_FALSE(versions.has_value()) << "a partial list passed for a complete one";
      EXPECT_TRUE(c.failed_with(versions.error())) << versions.error().Message();
      // Versions are asked highest first: 1.2, 1.1, 1.0. A failure at 1.1 must therefore leave 1.0
      // without a request.
      EXPECT_EQ(fake->Count(At("/package/foo-1.0/upload-time")), 0u)
          << "the fetch went on after failing";
      continue;
    }
    ASSERT_TRUE(versions.has_value()) << versions.error().Message();
    EXPECT_THAT(Numbers(*versions), ElementsAre("1.2", "1.1", "1.0"));
    // Index 1 is version 1.1, whose answer gave no usable time, while the versions on both sides
    // keep theirs.
    EXPECT_FALSE((*versions)[1].PublishedAt.IsSet());
    EXPECT_TRUE((*versions)[0].PublishedAt.IsSet());
    EXPECT_TRUE((*versions)[2].PublishedAt.IsSet());
  }
}

TEST(HackageURLs, Builders) {
  Fixture f("https://mirror.test/");
  const URLBuilder& urls = f.hackage->URLs();
  struct Case {
    std::string version, registry, download, purl;
  };
  // Without a version the page and the package URL lose their version suffix, but the download is
  // an empty string, since an archive belongs to one version. With a version, the name and version
  // pair appears twice in the download path, as directory and as file name.
  const std::vector<Case> cases = {
      {"", "https://mirror.test/package/aeson", "", "pkg:hackage/aeson"},
      {"2.2.1.0", "https://mirror.test/package/aeson-2.2.1.0",
       "https://mirror.test/package/aeson-2.2.1.0/aeson-2.2.1.0.tar.gz",
       "pkg:hackage/aeson@2.2.1.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(urls.Registry("aeson", c.version), c.registry);
    EXPECT_EQ(urls.Download("aeson", c.version), c.download);
    EXPECT_EQ(urls.PURL("aeson", c.version), c.purl);
  }
  EXPECT_EQ(f.hackage->Ecosystem(), "hackage");
  EXPECT_EQ(DefaultURL("hackage"), "https://hackage.haskell.org");
}

TEST(HackageFixtures, RealCabalFiles) {
  TESSARY_FIXTURE_OR_SKIP(aeson, "hackage/aeson-0.8.1.0.cabal");
  TESSARY_FIXTURE_OR_SKIP(splitmix, "hackage/splitmix-0.0.3.cabal");
  Fixture f;
  f.fake->Add(At("/package/aeson/preferred"),
              FakeResponse::Ok(R"({"normal-version":["0.8.1.0","0.8.0.2","0.10.0.0"],)"
                               R"("deprecated-version":["0.8.1.1"]})"));
  f.fake->Add(At("/package/aeson-0.10.0.0/aeson.cabal"), FakeResponse::Status(404));
  f.fake->Add(At("/package/aeson/aeson.cabal"), FakeResponse::Ok(aeson));
  f.fake->Add(At("/package/splitmix/preferred"), FakeResponse::Ok("normal-versions: 0.0.3"));
  f.fake->Add(At("/package/splitmix-0.0.3/splitmix.cabal"), FakeResponse::Ok(splitmix));
  Context ctx;

  auto pkg = f.hackage->FetchPackage(ctx, "aeson");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Description, "Fast JSON parsing and encoding");
  EXPECT_EQ(pkg->Homepage, "https://github.com/bos/aeson");
  EXPECT_EQ(pkg->Repository, "https://bitbucket.org/bos/aeson");  // the second stanza's
  EXPECT_EQ(pkg->Licenses, "BSD3");
  EXPECT_THAT(pkg->Keywords, ElementsAre("Text", "Web", "JSON"));
  EXPECT_EQ(std::get<std::string>(pkg->Metadata.at("author")),
            "Bryan O'Sullivan <bos@serpentine.com>");
  EXPECT_EQ(std::get<std::string>(pkg->Metadata.at("maintainer")),
            "Bryan O'Sullivan <bos@serpentine.com>");

  pkg = f.hackage->FetchPackage(ctx, "splitmix");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Description, "Fast Splittable PRNG");
  EXPECT_EQ(pkg->Homepage, "");
  EXPECT_EQ(pkg->Repository, "https://github.com/phadej/splitmix.git");
  EXPECT_EQ(pkg->Licenses, "BSD3");
  EXPECT_THAT(pkg->Keywords, ElementsAre("System", "Random"));
  // The author entry is present with an empty value, just as for the small hand-written files.
  EXPECT_EQ(pkg->Metadata,
            (Metadata{{"author", std::string()},
                      {"maintainer", std::string("Oleg Grenrus <oleg.grenrus@iki.fi>")}}));

  // Name and version are checked on the parser directly, because a fetched package takes its name
  // from the caller.
  const cabalInfo info = ParseCabalFile(splitmix);
  EXPECT_EQ(info.Name, "splitmix");
  EXPECT_EQ(info.Version, "0.0.3");
}

// Builds an expected dependency with the kind and flag that are the same for each library
// dependency, leaving only name and constraint to the tables.
Dependency Runtime(std::string name, std::string requirements = "") {
  return {std::move(name), std::move(requirements), "runtime", false};
}

// Only the stanza of the unnamed library counts. Dependencies of executables, test suites and
// named internal libraries are left out.
TEST(HackageParseLibraryDepends, TheMainLibraryOnly) {
  struct Case {
    std::string name, text;
    std::vector<Dependency> want;
  };
  // Spacing inside one line is kept, as in ">=4.3     && <4.13", while a constraint broken over
  // two lines is joined with one space. Commas inside braces do not separate entries. Conditions
  // are not evaluated, so both branches contribute and "time" is listed twice. For "import: extra,
  // deps, missing", "extra" first pulls in "deps", giving base and then text. The second mention
  // of "deps" adds nothing, the unknown name is ignored, and the library's own containers follows.
  const std::vector<Case> cases = {
      {"leading commas, other stanzas and comments left out",
       "name: foo\ndescription:\n  build-depends: prose, not a field\n"
       "library\n  exposed-modules:\n    Foo\n  -- build-depends: commented\n"
       "  build-depends:\n      base     >=4.3     && <4.13\n    , deepseq  >=1.3\n"
       "    , random\n  ghc-options: -Wall\n"
       "executable foo\n  build-depends: base, foo\n"
       "test-suite t\n  build-depends: HUnit ==1.3.1.2 || >=1.6 && <1.7\n",
       {Runtime("base", ">=4.3     && <4.13"), Runtime("deepseq", ">=1.3"), Runtime("random")}},
      {"conditional blocks in file order, continued constraints joined",
       "Library\n  Build-Depends: a >= 1 &&\n                  < 2, b\n"
       "  if flag(old)\n    build-depends: time < 1.5, old-locale\n  else\n"
       "    build-depends: time >= 1.5\n",
       {Runtime("a", ">= 1 && < 2"), Runtime("b"), Runtime("time", "< 1.5"), Runtime("old-locale"),
        Runtime("time", ">= 1.5")}},
      {"imported common stanzas in place, each once; unknown imports ignored",
       "common deps\n  build-depends: base ^>= {4.12, 4.13}\n"
       "common extra\n  import: deps\n  build-depends: text\n"
       "library\n  import: extra, deps, missing\n  build-depends: containers\n",
       {Runtime("base", "^>= {4.12, 4.13}"), Runtime("text"), Runtime("containers")}},
      {"a named library is not the main one",
       "library internal\n  build-depends: hidden\nlibrary\n  build-depends: mylib:{internal, "
       "extra},"
       " base>=4\n",
       {Runtime("mylib:{internal, extra}"), Runtime("base", ">=4")}},
      {"files without stanzas keep the library fields at the top",
       "name: old\r\nbuild-depends: base < 5,\r\n  haskell98\r\nexposed-modules: Old\r\n",
       {Runtime("base", "< 5"), Runtime("haskell98")}},
      {"a top-level field ends the library",
       "library\n  build-depends: a\nsource-repository head\n  location: x\n"
       "flag f\n  description: build-depends: no\n",
       {Runtime("a")}},
      {"no library", "executable x\n  build-depends: base\n", {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseLibraryDepends(c.text), c.want) << c.name;
}

TEST(HackageFetchDependencies, RequestsAndErrors) {
  constexpr char kDeps[] = "name: foo\nlibrary\n  build-depends: base >=4, text\n";
  struct Case {
    std::string name, version;
    // A path with no answer registered here counts as absent, and the fallback and not-found cases
    // rely on that.
    std::vector<std::pair<std::string, FakeResponse>> answers;
    std::vector<std::string> requested;
    bool not_found = false;
    int status = 0;  // an HTTPError passed through
  };
  // A version named by the caller is read directly: one request, no preferred document and no
  // unversioned fallback, since that file might describe another version. With no version, the
  // steps are those of FetchPackage.
  const std::vector<Case> cases = {
      {"a version reads its own cabal file",
       "1.0",
       {{"/package/foo-1.0/foo.cabal", FakeResponse::Ok(kDeps)}},
       {"/package/foo-1.0/foo.cabal"}},
      {"no version: the cabal file FetchPackage reads",
       "",
       {{"/package/foo/preferred", FakeResponse::Ok("normal-versions: 1.9, 1.10")},
        {"/package/foo-1.10/foo.cabal", FakeResponse::Ok(kDeps)}},
       {"/package/foo/preferred", "/package/foo-1.10/foo.cabal"}},
      {"no version, with the unversioned fallback",
       "",
       {{"/package/foo/preferred", FakeResponse::Ok("normal-versions: 2.0")},
        {"/package/foo/foo.cabal", FakeResponse::Ok(kDeps)}},
       {"/package/foo/preferred", "/package/foo-2.0/foo.cabal", "/package/foo/foo.cabal"}},
      {"a missing version's cabal file", "9.9", {}, {"/package/foo-9.9/foo.cabal"}, true},
      {"no cabal file at all",
       "",
       {{"/package/foo/preferred", FakeResponse::Ok("normal-versions: 2.0")}},
       {"/package/foo/preferred", "/package/foo-2.0/foo.cabal", "/package/foo/foo.cabal"},
       true},
      {"a missing package", "", {}, {"/package/foo/preferred"}, true},
      {"other errors pass through",
       "1.0",
       {{"/package/foo-1.0/foo.cabal", FakeResponse::Status(500)}},
       {"/package/foo-1.0/foo.cabal"},
       false,
       500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    for (const auto& [path, answer] : c.answers) f.fake->Add(At(path), answer);
    auto deps = f.hackage->FetchDependencies(Context::Background(), "foo", c.version);
    std::vector<std::string> want;
    for (const auto& path : c.requested) want.push_back(At(path));
    EXPECT_EQ(f.fake->RequestedURLs(), want);
    if (c.not_found) {
      EXPECT_THAT(deps, IsNotFound());
      // A failed EXPECT does not end the test, so the error is read only if there is one.
      if (!deps) {
        // A version the caller named is that version's absence; otherwise the package's.
        const std::string version = c.version.empty() ? "" : " version " + std::string(c.version);
        EXPECT_EQ(deps.error().Message(), "hackage: package foo" + version + " not found");
      }
    } else if (c.status != 0) {
      EXPECT_THAT(deps, IsHTTPError(c.status));
    } else {
      ASSERT_TRUE(deps.has_value()) << deps.error().Message();
      EXPECT_EQ(*deps, (std::vector<Dependency>{Runtime("base", ">=4"), Runtime("text")}));
    }
  }
  Fixture f;
  // The version is checked like a name before it becomes part of a path, and the message quotes
  // it. The empty request log proves that nothing was sent.
  EXPECT_EQ(f.hackage->FetchDependencies(Context::Background(), "foo", "../x").error().Message(),
            "invalid package name: ../x");
  EXPECT_TRUE(f.fake->RequestedURLs().empty());
}

TEST(HackageFetchMaintainers, TheMaintainerFieldOfTheLatestCabalFile) {
  struct Case {
    std::string field;
    std::vector<Maintainer> want;
  };
  // The field is split at commas. Text before angle brackets becomes the name and their content
  // the address, and a bare address leaves the name empty. "ann at foo dot dev" is not turned into
  // an address, so the whole text stays as the name. An empty field is a success with an empty
  // list, not an error.
  const std::vector<Case> cases = {
      {"Ann Bob <ann@foo.dev>", {Person("", "Ann Bob", "ann@foo.dev")}},
      {"Ann <ann@foo.dev>, libraries@haskell.org",
       {Person("", "Ann", "ann@foo.dev"), Person("", "", "libraries@haskell.org")}},
      {"Ann (ann at foo dot dev)", {Person("", "Ann (ann at foo dot dev)")}},
      {"", {}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.fake->Add(At("/package/foo/preferred"), FakeResponse::Ok("normal-versions: 1.0"));
    f.fake->Add(At("/package/foo-1.0/foo.cabal"),
                FakeResponse::Ok("name: foo\nmaintainer: " + c.field + "\n"));
    auto people = f.hackage->FetchMaintainers(Context::Background(), "foo");
    ASSERT_TRUE(people.has_value()) << people.error().Message();
    EXPECT_EQ(*people, c.want) << c.field;
  }
  Fixture f;
  // Nothing is registered yet, so the preferred document itself is absent. After the next line the
  // package has a version but neither cabal file, and the result must still be not found.
  EXPECT_THAT(f.hackage->FetchMaintainers(Context::Background(), "foo"), IsNotFound());
  f.fake->Add(At("/package/foo/preferred"), FakeResponse::Ok("normal-versions: 1.0"));
  EXPECT_THAT(f.hackage->FetchMaintainers(Context::Background(), "foo"), IsNotFound());
}

TEST(HackageURLs, Documentation) {
  Fixture f("https://mirror.test/");
  // The version joins the name with a hyphen, as in the page URL, and "docs" follows as a path
  // segment of its own.
  EXPECT_EQ(f.hackage->URLs().Documentation("aeson", ""), "https://mirror.test/package/aeson/docs");
  EXPECT_EQ(f.hackage->URLs().Documentation("aeson", "2.2.1.0"),
            "https://mirror.test/package/aeson-2.2.1.0/docs");
}

TEST(HackageFixtures, RealCabalFilesDependenciesAndMaintainers) {
  TESSARY_FIXTURE_OR_SKIP(aeson, "hackage/aeson-0.8.1.0.cabal");
  TESSARY_FIXTURE_OR_SKIP(splitmix, "hackage/splitmix-0.0.3.cabal");
  EXPECT_EQ(ParseLibraryDepends(splitmix),
            (std::vector<Dependency>{
                Runtime("base", ">=4.3     && <4.13"), Runtime("deepseq", ">=1.3.0.0 && <1.5"),
                Runtime("random", ">=1.0     && <1.2"), Runtime("time", ">=1.2.0.3 && <1.9")}));
  const std::vector<Dependency> deps = ParseLibraryDepends(aeson);
  // Fixes the total first, so the indexes below are valid: 16 entries at 0 to 15, then the last
  // three.
  ASSERT_EQ(deps.size(), 19u);
  EXPECT_EQ(deps.front(), Runtime("attoparsec", ">= 0.13.0.0"));
  EXPECT_EQ(deps[1], Runtime("base", "== 4.*"));
  EXPECT_EQ(deps[9], Runtime("scientific", ">= 0.3.1 && < 0.4"));
  EXPECT_EQ(deps[15], Runtime("vector", ">= 0.7.1"));
  // The two entries for "time" have opposite bounds and both must survive in file order; merging
  // by name would lose one of them.
  EXPECT_THAT(
      std::vector<Dependency>(deps.begin() + 16, deps.end()),
      ElementsAre(Runtime("time", "< 1.5"), Runtime("old-locale"), Runtime("time", ">= 1.5")));

  Fixture f;
  f.fake->Add(At("/package/aeson/preferred"), FakeResponse::Ok("normal-versions: 0.8.1.0"));
  // The versioned file is served this time, so the maintainers come from it without the fallback.
  f.fake->Add(At("/package/aeson-0.8.1.0/aeson.cabal"), FakeResponse::Ok(aeson));
  auto people = f.hackage->FetchMaintainers(Context::Background(), "aeson");
  ASSERT_TRUE(people.has_value()) << people.error().Message();
  // The same field that FetchPackage keeps as one string in its metadata is split here into name
  // and address.
  EXPECT_THAT(*people, ElementsAre(Person("", "Bryan O'Sullivan", "bos@serpentine.com")));
}

}  // namespace
}  // namespace tessary::hackage
