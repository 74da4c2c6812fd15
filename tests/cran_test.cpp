/*
 * Checks how a CRAN registry turns DESCRIPTION files and archive listings into packages, versions,
 * dependencies and maintainers. The parsing helpers are called directly with literal text, while
 * the fetch tests go through a registry whose client is backed by a fake transport. Such a test
 * first registers a response for each exact URL it wants answered, then calls a fetch method, then
 * compares the result and sometimes the list of requested URLs. A URL with no registered response
 * is how a missing package is played. Two tests near the end run the same paths over DESCRIPTION
 * files loaded as fixtures.
 */
#include "cran/cran.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "support/fake_transport.hpp"
#include "support/fixtures.hpp"
#include "support/matchers.hpp"
#include "support/records_support.hpp"
#include "tessary/tessary.hpp"

namespace tessary::cran {
namespace {

using ::testing::ElementsAre;
using testing::FakeClient;
using testing::FakeResponse;
using testing::FakeTransport;
using ::testing::IsEmpty;
using testing::IsHTTPError;
using testing::IsNotFound;
using testing::Person;

// Has no trailing slash, because the paths handed to At begin with one. The expected URLs are
// compared as whole strings, so a doubled slash would fail a test.
constexpr char kBase[] = "http://cran.test";

std::string At(const std::string& path) { return std::string(kBase) + path; }

// Keeps order and duplicates, so an ElementsAre on the result also proves the listing order and
// that no version is repeated.
std::vector<std::string> Numbers(const std::vector<Version>& versions) {
  std::vector<std::string> out;
  for (const Version& v : versions) out.push_back(v.Number);
  return out;
}

// One registry wired to one fake transport. The test keeps its own reference to the transport, so
// responses can be added after the registry exists and the requested URLs can be read back
// afterwards.
struct Fixture {
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  std::unique_ptr<tessary::Registry> cran;
  explicit Fixture(std::string base = kBase) {
    // Dereferences the result of New without testing it, so a Fixture may only be built for an
    // ecosystem name that New knows. The members are initialized before this body runs, so the
    // transport already exists when the client takes it.
    cran = std::move(*New("cran", base, FakeClient(fake)));
  }
};

// Pins how lines fold into fields: a continuation is trimmed and joined to the value so far with
// one space, unless that value is still empty. "Title: a", a blank continuation and "  b" give
// "a", then "a ", then "a  b" with two spaces, whereas "Title:" followed by "  Words" gives just
// "Words".
TEST(CranParseDescription, FieldsAndContinuations) {
  struct Case {
    std::string name, text;
    // The first case fills this by position, so it depends on the member order of descriptionInfo.
    // The designated initializers in the other cases must follow that order too, or they do not
    // compile.
    descriptionInfo want;
  };
  const std::vector<Case> cases = {
      {"every field",
       "Package: p\nVersion: 1.0\nTitle: T\nDescription: D\nLicense: GPL-3\nURL: u\n"
       "BugReports: b\nAuthor: A\nMaintainer: M\nDepends: R\nImports: i\nSuggests: s\n"
       "LinkingTo: l\nPublished: 2024-01-15\nNeedsCompilation: no\n"
       "Date/Publication: 2024-01-15 10:00:00 UTC",
       {"p", "1.0", "T", "D", "GPL-3", "u", "b", "A", "M", "R", "i", "s", "l", "2024-01-15", "no",
        "2024-01-15 10:00:00 UTC"}},
      {"continued over several lines, a colon inside is text",
       "Title: One\n    two: three  \n\tfour\nVersion: 2\n",
       {.Version = "2", .Title = "One two: three four"}},
      {"an empty first line is continued without a leading space",
       "Title:\n  Words\n",
       {.Title = "Words"}},
      {"empty lines and top-level lines without a colon do not end a field",
       "Title: a\n\nnot a field\n  b\n",
       {.Title = "a b"}},
      {"keys are case-sensitive and trimmed",
       "title: no\nTitle : yes\nURL:x:y\n",
       {.Title = "yes", .URL = "x:y"}},
      {"the last value of a key wins", "Version: 1\nVersion: 2\n", {.Version = "2"}},
      {"carriage returns", "Package: p\r\nTitle: a\r\n  b\r\n", {.Package = "p", .Title = "a b"}},
      {"continuation before any field", "  stray\nPackage: p", {.Package = "p"}},
      {"a blank continuation line adds a space", "Title: a\n   \n  b\n", {.Title = "a  b"}},
      {"empty", "", {}},
      {"not a DESCRIPTION file", "<html>\n<body>x</body>\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDescription(c.text), c.want) << c.name;
}

TEST(CranParseDescription, StopsAtAnOverlongLine) {
  // The prefix "Description: " is 13 bytes, so 13 + 65,522 + 1 for the newline makes 65,536, the
  // longest line still read.
  const std::string fits = "Description: " + std::string(65535 - 13, 'x') + "\n";  // 65,536 bytes
  const std::string too_long = "Description: " + std::string(65536 - 13, 'x') + "\n";
  // Has as many x characters as the line that fits, but the carriage return brings it to 65,537
  // bytes. The limit is therefore applied before the carriage return is stripped.
  const std::string too_long_crlf = "Description: " + std::string(65535 - 13, 'x') + "\r\n";

  // A field after the long line shows that reading went on, not merely that the long value was
  // stored.
  descriptionInfo d = ParseDescription("Version: 1\n" + fits + "Title: after\n");
  EXPECT_EQ(d.Description.size(), 65535u - 13);
  EXPECT_EQ(d.Title, "after");

  // The field under way keeps what it had; later lines are never read.
  for (const std::string& line : {too_long, too_long_crlf}) {
    // Title is still open when the long line arrives, so the parser has to store "a b" as it
    // stops. Package and License stay empty because they come after the stop, and the long line
    // itself leaves no partial Description.
    d = ParseDescription("Version: 1\nTitle: a\n  b\n" + line + "Package: p\nLicense: MIT\n");
    EXPECT_EQ(d.Version, "1");
    EXPECT_EQ(d.Title, "a b");
    EXPECT_EQ(d.Description, "");
    EXPECT_EQ(d.Package, "");
    EXPECT_EQ(d.License, "");
  }
  // A long continuation line stops the reading just the same.
  d = ParseDescription("Title: a\n " + std::string(70000, 'y') + "\nVersion: 1\n");
  EXPECT_EQ(d.Title, "a");
  EXPECT_EQ(d.Version, "");
}

// Both helpers split the field on commas and trim the entries. GetFirstURL takes the first entry
// even when it is empty, so a leading comma gives "". ExtractRepository looks for an entry that
// contains a known code host, and returns that entry whole; this is why the case with only a space
// between two URLs gives both of them back.
TEST(CranURLField, FirstURLAndRepository) {
  struct Case {
    std::string field, first, repository;
  };
  const std::vector<Case> cases = {
      {"https://r.dev, https://github.com/o/r", "https://r.dev", "https://github.com/o/r"},
      {" https://gitlab.com/o/r ,https://r.dev", "https://gitlab.com/o/r",
       "https://gitlab.com/o/r"},
      {"https://r.dev https://github.com/o/r", "https://r.dev https://github.com/o/r",
       "https://r.dev https://github.com/o/r"},  // white space does not separate
      {"https://r.dev,\n https://bitbucket.org/o/r", "https://r.dev", "https://bitbucket.org/o/r"},
      {"https://r.dev, https://GitHub.com/o/r", "https://r.dev", ""},  // case-sensitive
      {"https://r.dev", "https://r.dev", ""},
      {",https://github.com/o/r", "", "https://github.com/o/r"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetFirstURL(c.field), c.first) << c.field;
    EXPECT_EQ(ExtractRepository(c.field), c.repository) << c.field;
  }
}

// The pattern is the literal name, an underscore, digits, a dot, digits, then any run of digits,
// dots and dashes before ".tar.gz". In "foo_1.0..tar.gz" the run takes the first of the two dots
// and leaves the second for the suffix, giving "1.0.". "foo_1..tar.gz" fails because a digit must
// follow the first dot. Duplicates are kept here; FetchVersions removes them.
TEST(CranParseArchiveVersions, MatchesThePattern) {
  struct Case {
    std::string name, html, pkg;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"link target and text both count",
       R"(<a href="foo_1.0.tar.gz">foo_1.0.tar.gz</a> <a href="foo_1.10-2.tar.gz">x</a>)",
       "foo",
       {"1.0", "1.0", "1.10-2"}},
      {"the name matches literally",
       "dataXtable_1.0.tar.gz data.table_1.2.tar.gz",
       "data.table",
       {"1.2"}},
      {"unanchored: the tail of a longer name", "mydata.table_2.0.tar.gz", "data.table", {"2.0"}},
      {"two components at least", "foo_1.tar.gz foo_.1.tar.gz foo_1..tar.gz", "foo", {}},
      {"dots and dashes before the suffix",
       "foo_1.0..tar.gz foo_1.0-.tar.gz foo_1.2.3-4.5.tar.gz",
       "foo",
       {"1.0.", "1.0-", "1.2.3-4.5"}},
      {"the first suffix ends the match", "foo_1.0.tar.gz.tar.gz", "foo", {"1.0"}},
      {"a later start after a failed one", "foo_foo_1.0.tar.gz", "foo", {"1.0"}},
      {"other extensions", "foo_1.0.zip foo_1.0.tar.bz2 foo_1.0.tgz", "foo", {}},
      {"metacharacters in the name",
       "a+b_1.0.tar.gz aab_1.1.tar.gz x(1)_2.0.tar.gz",
       "a+b",
       {"1.0"}},
      {"an empty name", "_1.0.tar.gz", "", {"1.0"}},
      {"empty listing", "", "foo", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseArchiveVersions(c.html, c.pkg), c.want) << c.name;
}

// The escaped name followed by the fixed pattern, as a regular-expression engine would run it.
std::vector<std::string> RegexVersions(const std::string& html, const std::string& name) {
  std::string escaped;
  for (char ch : name) {
    // Without the backslash, "data.table" would also match "dataXtable", and the plus in "a+b"
    // would act as a repeat count. A dash needs none, since outside brackets it is an ordinary
    // character.
    if (std::string_view("\\^$.|?*+()[]{}").find(ch) != std::string_view::npos) escaped += '\\';
    escaped += ch;
  }
  const std::regex pattern(escaped + R"(_([0-9]+\.[0-9]+[0-9.-]*)\.tar\.gz)");
  std::vector<std::string> out;
  // The iterator yields matches from left to right without overlap, each search starting where the
  // last match ended. ParseArchiveVersions has to step the same way for the two lists to agree.
  for (auto it = std::sregex_iterator(html.begin(), html.end(), pattern);
       it != std::sregex_iterator(); ++it) {
    // Group 1 is the version alone, without the name and the suffix.
    out.push_back((*it)[1].str());
  }
  return out;
}

// Runs the hand-picked rules of the test above against std::regex on random text, where the
// results must be equal in content, order and number of repeats.
TEST(CranParseArchiveVersions, AgreesWithARegexEngineOnGeneratedListings) {
  // Mixes plain names with ones holding metacharacters, the empty name, and "1.0", which itself
  // looks like a version and so can blur where the name ends.
  const std::vector<std::string> names = {"foo", "data.table", "a+b", "R6", "x(1)", "", "1.0"};
  // Noise, and the parts of near-miss and matching file names.
  const std::vector<std::string> noise = {"<a href=\"", "\">", "</a>\n", " ",  "data",
                                          "table",      "x",   "(1)",    "_",  "tar",
                                          ".gz",        "foo", "a+b",    "aab"};
  const std::vector<std::string> suffixes = {".tar.gz", ".tar.gz.tar.gz", "tar.gz",   ".tar.g",
                                             ".tgz",    "..tar.gz",       "-.tar.gz", ""};
  // The dot and the dash appear twice, so each is drawn in 2 of 16 picks. The underscore and x
  // cannot belong to a version and break the run.
  constexpr std::string_view kVersionChars = "0123456789..--_x";
  // A fixed seed gives the same listings on each run of a build, so a failure can be repeated.
  std::mt19937 rng(20240115);
  // Returns an index from 0 to n - 1, so n must not be zero; the tables it indexes must stay
  // non-empty.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  // Counts rounds with at least one version, out of 7 names times 500 rounds, or 3,500. Without a
  // floor on this count, the test could pass by comparing empty lists.
  int matched = 0;
  for (const std::string& name : names) {
    for (int round = 0; round < 500; ++round) {
      std::string html;
      for (std::size_t n = pick(12); n > 0; --n) {
        if (pick(2) == 0) {
          html += noise[pick(noise.size())];
          continue;
        }
        html += name + "_";
        // Half of the file names start with a well-formed "N.N". The rest need the random
        // characters below to form one, which yields mostly near misses.
        if (pick(2) == 0) html += std::to_string(pick(20)) + "." + std::to_string(pick(20));
        for (std::size_t k = pick(8); k > 0; --k) html += kVersionChars[pick(kVersionChars.size())];
        html += suffixes[pick(suffixes.size())];
      }
      const std::vector<std::string> want = RegexVersions(html, name);
      matched += want.empty() ? 0 : 1;
      // Stops at the first mismatch and prints the name and the listing, which is enough to turn
      // it into a case of the table test.
      ASSERT_EQ(ParseArchiveVersions(html, name), want) << "name " << name << " in: " << html;
    }
  }
  EXPECT_GT(matched, 1000);  // the generator does reach the matching paths
}

// A non-empty Published decides the result alone: if it does not parse as a plain date, the time
// is unset even when Date/Publication is valid. Date/Publication is read only when Published is
// empty, and needs a full date and time with either no zone or "UTC".
TEST(CranPublicationTime, PublishedOrDatePublication) {
  struct Case {
    std::string published, date_publication;
    Timestamp want;
  };
  // 1705276800 is midnight UTC on 2024-01-15, so a date without a time counts as the start of that
  // day.
  const std::vector<Case> cases = {
      {"2024-01-15", "", Timestamp::FromUnix(1705276800)},
      {"2024-01-15", "2023-10-12 11:40:02 UTC", Timestamp::FromUnix(1705276800)},
      {"2024-01-15 10:00:00", "", {}},  // Published with a time of day is not a date
      {"2024-01-15 10:00:00", "2023-10-12 11:40:02 UTC", {}},  // and no fallback then
      {"yesterday", "", {}},
      {"", "2023-10-12 11:40:02 UTC", Timestamp::FromUnix(1697110802)},
      {"", "2023-10-12 11:40:02", Timestamp::FromUnix(1697110802)},
      {"", "2023-10-12T11:40:02 UTC", {}},
      {"", "2023-10-12 11:40:02 CET", {}},
      {"", "2023-10-12", {}},
      {"", "2023-13-12 11:40:02 UTC", {}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    descriptionInfo d;
    d.Published = c.published;
    d.DatePublication = c.date_publication;
    const Timestamp got = PublicationTime(d);
    EXPECT_EQ(got, c.want) << c.published << " / " << c.date_publication;
    // The offset is checked apart from the instant, so text without a zone is shown to be read as
    // UTC and not as local time.
    if (got.IsSet()) {
      EXPECT_EQ(got.OffsetSeconds(), 0);
    }
  }
}

// URL and Author run over two lines, so the tests using this text also cover folding. There is no
// Published field, so the time comes from Date/Publication. Package is "Foo" while the requests
// ask for "foo", which shows where a returned name came from.
constexpr char kDescription[] =
    "Package: Foo\nVersion: 1.2\nTitle: Does Foo\nLicense: MIT + file LICENSE\n"
    "URL: https://foo.r-lib.org,\n    https://github.com/r-lib/foo\n"
    "BugReports: https://github.com/r-lib/foo/issues\nAuthor: Ann [aut, cre],\n  Bob [ctb]\n"
    "Maintainer: Ann <ann@foo.org>\nNeedsCompilation: yes\n"
    "Date/Publication: 2024-02-01 09:30:00 UTC\n";

TEST(CranFetchPackage, MapsTheDescription) {
  Fixture f;
  f.fake->Add(At("/web/packages/foo/DESCRIPTION"), FakeResponse::Ok(kDescription));
  auto pkg = f.cran->FetchPackage(Context::Background(), "foo");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(At("/web/packages/foo/DESCRIPTION")));
  EXPECT_EQ(pkg->Name, "Foo");  // from the file
  // Filled from Title, not from the Description field; the jsonlite fixture below has both and
  // gives the same result.
  EXPECT_EQ(pkg->Description, "Does Foo");
  EXPECT_EQ(pkg->Homepage, "https://foo.r-lib.org");
  EXPECT_EQ(pkg->Repository, "https://github.com/r-lib/foo");
  EXPECT_EQ(pkg->Licenses, "MIT + file LICENSE");
  EXPECT_THAT(pkg->Keywords, IsEmpty());
  EXPECT_EQ(pkg->Namespace, "");
  // Metadata values are variants, so the expected ones are built as std::string explicitly.
  // Comparing the whole map also proves that there are no further keys.
  EXPECT_EQ(pkg->Metadata, (Metadata{
                               {"author", std::string("Ann [aut, cre], Bob [ctb]")},
                               {"maintainer", std::string("Ann <ann@foo.org>")},
                               {"bug_reports", std::string("https://github.com/r-lib/foo/issues")},
                               {"needs_compilation", std::string("yes")},
                           }));

  // A body that is no DESCRIPTION file gives empty fields, every key still present.
  f.fake->Add(At("/web/packages/odd/DESCRIPTION"), FakeResponse::Ok("<html></html>"));
  pkg = f.cran->FetchPackage(Context::Background(), "odd");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "");
  EXPECT_EQ(pkg->Metadata, (Metadata{{"author", std::string()},
                                     {"maintainer", std::string()},
                                     {"bug_reports", std::string()},
                                     {"needs_compilation", std::string()}}));
}

TEST(CranFetchVersions, CurrentVersionThenTheArchiveOnce) {
  // The base ends in a slash here, yet the expected URLs contain no double slash: the registry
  // must trim it.
  Fixture f("http://cran.test/");
  f.fake->Add(At("/web/packages/foo/DESCRIPTION"), FakeResponse::Ok(kDescription));
  f.fake->Add(At("/src/contrib/Archive/foo/"),
              FakeResponse::Ok(R"(<a href="foo_1.0.tar.gz">foo_1.0.tar.gz</a>
<a href="foo_0.9.tar.gz">foo_0.9.tar.gz</a>
<a href="foo_1.2.tar.gz">foo_1.2.tar.gz</a>
<a href="foo_1.1.tar.gz">foo_1.1.tar.gz</a>
<a href="foo_0.9.tar.gz">again</a>)"));
  // The listing matches as 1.0, 1.0, 0.9, 0.9, 1.2, 1.2, 1.1, 1.1, 0.9. With 1.2 already placed
  // first from the DESCRIPTION file, dropping what was seen before leaves 1.2, 1.0, 0.9, 1.1.
  auto versions = f.cran->FetchVersions(Context::Background(), "foo");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  EXPECT_THAT(f.fake->RequestedURLs(),
              ElementsAre(At("/web/packages/foo/DESCRIPTION"), At("/src/contrib/Archive/foo/")));
  // Listing order, each archived version once, the current one not repeated.
  EXPECT_THAT(Numbers(*versions), ElementsAre("1.2", "1.0", "0.9", "1.1"));
  const Version& current = versions->front();
  EXPECT_EQ(current.Licenses, "MIT + file LICENSE");
  EXPECT_EQ(current.PublishedAt, Timestamp::FromUnix(1706779800));
  for (const Version& v : *versions) {
    EXPECT_EQ(v.Integrity, "");
    EXPECT_EQ(v.Status, VersionStatus::kNone);
    EXPECT_THAT(v.Metadata, IsEmpty());
    // Compares addresses to skip the first element. The others come from the listing, which
    // supplies only a number, so their date and license stay empty.
    if (&v == &current) continue;
    EXPECT_FALSE(v.PublishedAt.IsSet());
    EXPECT_EQ(v.Licenses, "");
  }
}

// An archive listing the registry answered without versions leaves the current one alone; without
// an answer for the listing, the current version alone would pass for the whole list.
TEST(CranFetchVersions, TheArchiveListingAddsVersionsOrFailsTheFetch) {
  struct Case {
    FakeResponse listing;
    bool kept;
  };
  // 404 and 403 count as an answer that there is no archive, like a page without tarballs. A
  // server error, rate limiting or a broken connection says nothing about the archive, so the
  // whole fetch fails.
  const std::vector<Case> cases = {
      {FakeResponse::Status(404), true},
      {FakeResponse::Status(403), true},
      {FakeResponse::Ok("<html>no tarballs</html>"), true},
      {FakeResponse::Status(500), false},
      {FakeResponse::Status(429), false},
      {FakeResponse::Fail(MakePlainError("connection reset")), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listing.Failure ? c.listing.Failure->Message()
                                   : std::to_string(c.listing.StatusCode));
    Fixture f;
    f.fake->Add(At("/web/packages/foo/DESCRIPTION"),
                FakeResponse::Ok("Version: 1.0\nPublished: 2024-01-15\n"));
    f.fake->Add(At("/src/contrib/Archive/foo/"), c.listing);
    auto versions = f.cran->FetchVersions(Context::Background(), "foo");
    if (!c.kept) {
      ASSERT_FALSE(versions.has_value());
      // The error must not look like a missing package, since the DESCRIPTION request has just
      // shown that it exists.
      EXPECT_FALSE(versions.error().Is(ErrNotFound)) << versions.error().Message();
      continue;
    }
    ASSERT_TRUE(versions.has_value()) << versions.error().Message();
    ASSERT_THAT(Numbers(*versions), ElementsAre("1.0"));
    EXPECT_EQ(versions->front().PublishedAt, Timestamp::FromUnix(1705276800));
  }
}

// The DESCRIPTION request comes first in both fetches and its error is passed on: an unregistered
// URL becomes not found, while a 502 keeps its status code.
TEST(CranFetch, DescriptionErrors) {
  Fixture f;
  f.fake->Add(At("/web/packages/broken/DESCRIPTION"), FakeResponse::Status(502, "bad gateway"));
  Context ctx;
  auto missing = f.cran->FetchPackage(ctx, "gone");
  EXPECT_THAT(missing, IsNotFound());
  EXPECT_EQ(missing.error().Message(), "cran: package gone not found");
  EXPECT_THAT(f.cran->FetchVersions(ctx, "gone"), IsNotFound());
  EXPECT_THAT(f.cran->FetchPackage(ctx, "broken"), IsHTTPError(502));
  EXPECT_THAT(f.cran->FetchVersions(ctx, "broken"), IsHTTPError(502));
  // No archive request follows a failed DESCRIPTION request.
  for (const std::string& url : f.fake->RequestedURLs()) {
    EXPECT_TRUE(url.ends_with("/DESCRIPTION")) << url;
  }
  // A name of ".." would climb a level in the URL path, so it is rejected by its own message, with
  // no "cran: " prefix.
  auto bad = f.cran->FetchVersions(ctx, "..");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "invalid package name: ..");
}

TEST(CranURLs, Builders) {
  Fixture f("https://mirror.test/");
  const URLBuilder& urls = f.cran->URLs();
  struct Case {
    std::string version, registry, download, purl;
  };
  // The registry page is the same with or without a version. A download needs a version and is
  // empty without one, and the package URL gains "@" and the version only when one is given.
  const std::vector<Case> cases = {
      {"", "https://mirror.test/web/packages/data.table/index.html", "", "pkg:cran/data.table"},
      {"1.14.8", "https://mirror.test/web/packages/data.table/index.html",
       "https://mirror.test/src/contrib/data.table_1.14.8.tar.gz", "pkg:cran/data.table@1.14.8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(urls.Registry("data.table", c.version), c.registry);
    EXPECT_EQ(urls.Download("data.table", c.version), c.download);
    EXPECT_EQ(urls.PURL("data.table", c.version), c.purl);
  }
  EXPECT_EQ(f.cran->Ecosystem(), "cran");
  EXPECT_EQ(DefaultURL("cran"), "https://cran.r-project.org");
}

TEST(CranFixtures, RealDescriptionFiles) {
  TESSARY_FIXTURE_OR_SKIP(jsonlite, "cran/DESCRIPTION_jsonlite_1.8.0");
  TESSARY_FIXTURE_OR_SKIP(ggplot2, "cran/DESCRIPTION_ggplot2_3.4.4");
  Fixture f;
  f.fake->Add(At("/web/packages/jsonlite/DESCRIPTION"), FakeResponse::Ok(jsonlite));
  f.fake->Add(At("/web/packages/ggplot2/DESCRIPTION"), FakeResponse::Ok(ggplot2));
  f.fake->Add(At("/src/contrib/Archive/ggplot2/"),
              FakeResponse::Ok(R"(<a href="ggplot2_3.4.3.tar.gz">ggplot2_3.4.3.tar.gz</a>)"
                               "\n"
                               R"(<a href="ggplot2_3.4.4.tar.gz">ggplot2_3.4.4.tar.gz</a>)"));
  Context ctx;

  auto pkg = f.cran->FetchPackage(ctx, "jsonlite");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "jsonlite");
  EXPECT_EQ(pkg->Description, "A Simple and Robust JSON Parser and Generator for R");
  // Only a comma ends an entry, so the remark in parentheses stays part of the homepage.
  EXPECT_EQ(pkg->Homepage, "https://arxiv.org/abs/1403.2805 (paper)");
  EXPECT_EQ(pkg->Repository, "");
  EXPECT_EQ(pkg->Licenses, "MIT + file LICENSE");
  EXPECT_EQ(std::get<std::string>(pkg->Metadata.at("needs_compilation")), "yes");
  EXPECT_EQ(std::get<std::string>(pkg->Metadata.at("author")),
            "Jeroen Ooms [aut, cre] (<https://orcid.org/0000-0002-4035-0289>), Duncan Temple "
            "Lang [ctb], Lloyd Hilaiel [cph] (author of bundled libyajl)");
  const descriptionInfo desc = ParseDescription(jsonlite);
  EXPECT_TRUE(
      desc.Description.starts_with("A reasonably fast JSON parser and generator, "
                                   "optimized for statistical data and the web. Offers"))
      << desc.Description;

  pkg = f.cran->FetchPackage(ctx, "ggplot2");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Homepage, "https://ggplot2.tidyverse.org");
  EXPECT_EQ(pkg->Repository, "https://github.com/tidyverse/ggplot2");
  EXPECT_EQ(std::get<std::string>(pkg->Metadata.at("bug_reports")),
            "https://github.com/tidyverse/ggplot2/issues");
  EXPECT_EQ(std::get<std::string>(pkg->Metadata.at("needs_compilation")), "no");
  EXPECT_EQ(std::get<std::string>(pkg->Metadata.at("maintainer")),
            "Thomas Lin Pedersen <thomas.pedersen@posit.co>");
  EXPECT_NE(ParseDescription(ggplot2).Imports.find("scales (>= 1.2.0), stats"), std::string::npos);

  auto versions = f.cran->FetchVersions(ctx, "ggplot2");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  EXPECT_THAT(Numbers(*versions), ElementsAre("3.4.4", "3.4.3"));
  EXPECT_EQ(versions->front().PublishedAt.FormatRFC3339(), "2023-10-12T11:40:02Z");
  // No archive listing is registered for this package. That counts as no archived versions, so the
  // fetch still succeeds with the current one.
  versions = f.cran->FetchVersions(ctx, "jsonlite");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  EXPECT_EQ(versions->front().PublishedAt.FormatRFC3339(), "2022-02-22T11:20:02Z");
}

// The output order is Depends, Imports, LinkingTo, Suggests. LinkingTo entries get the build
// scope, and Suggests entries are runtime but optional. Rcpp appears twice in the first case
// because entries are not merged across fields.
TEST(CranDescriptionDependencies, FieldsEntriesAndR) {
  struct Case {
    std::string name;
    descriptionInfo desc;
    std::vector<Dependency> want;
  };
  // Empty entries between commas are dropped, so "cli(>=3.0),, glue ," yields two dependencies.
  // The requirement is the text inside the parentheses as written: ">=3.0" gains no space.
  const std::vector<Case> cases = {
      {"every field in its place, R left out",
       {.Depends = "R (>= 3.5.0), methods",
        .Imports = "Rcpp (>= 1.0.0), stats",
        .Suggests = "testthat (>= 3.0.0), knitr",
        .LinkingTo = "Rcpp, BH (>= 1.81)"},
       {{"methods", "", "runtime", false},
        {"Rcpp", ">= 1.0.0", "runtime", false},
        {"stats", "", "runtime", false},
        {"Rcpp", "", "build", false},
        {"BH", ">= 1.81", "build", false},
        {"testthat", ">= 3.0.0", "runtime", true},
        {"knitr", "", "runtime", true}}},
      {"no blank before the parenthesis, trailing and doubled commas",
       {.Imports = "cli(>=3.0),, glue ,"},
       {{"cli", ">=3.0", "runtime", false}, {"glue", "", "runtime", false}}},
      {"R alone", {.Depends = "R(>= 4.1)"}, {}},
      {"nothing declared", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(DescriptionDependencies(c.desc), c.want) << c.name;
}

TEST(CranFetchDependencies, TheCurrentVersionOnly) {
  Fixture f;
  // The requirement for bar is broken across two lines; folding joins them with one space, which
  // gives ">= 2.0".
  f.fake->Add(At("/web/packages/foo/DESCRIPTION"),
              FakeResponse::Ok("Package: foo\nVersion: 1.2\nImports: bar (>=\n    2.0), baz\n"));
  f.fake->Add(At("/web/packages/broken/DESCRIPTION"), FakeResponse::Status(500));
  Context ctx;
  const std::vector<Dependency> want = {{"bar", ">= 2.0", "runtime", false},
                                        {"baz", "", "runtime", false}};
  for (const char* version : {"", "1.2"}) {
    auto deps = f.cran->FetchDependencies(ctx, "foo", version);
    ASSERT_TRUE(deps.has_value()) << deps.error().Message();
    EXPECT_EQ(*deps, want) << version;
  }
  // Two calls made two requests: the DESCRIPTION file is fetched afresh each time, and no archive
  // URL is touched.
  EXPECT_THAT(f.fake->RequestedURLs(), ElementsAre(At("/web/packages/foo/DESCRIPTION"),
                                                   At("/web/packages/foo/DESCRIPTION")));
  // Another version's file is not published: its dependencies are not the current ones.
  auto old = f.cran->FetchDependencies(ctx, "foo", "1.1");
  // The file was fetched, but its Version is 1.2 and not 1.1. The message therefore names the
  // version, unlike the one for a missing package below.
  EXPECT_THAT(old, IsNotFound());
  EXPECT_EQ(old.error().Message(), "cran: package foo version 1.1 not found");
  auto gone = f.cran->FetchDependencies(ctx, "gone", "");
  EXPECT_THAT(gone, IsNotFound());
  EXPECT_EQ(gone.error().Message(), "cran: package gone not found");
  EXPECT_THAT(f.cran->FetchDependencies(ctx, "broken", ""), IsHTTPError(500));
}

// The field yields at most one maintainer, so the comma inside the second case's name does not
// split it. Text without angle brackets becomes the name with no email, and a missing field gives
// an empty list instead of an error.
TEST(CranFetchMaintainers, TheMaintainerField) {
  struct Case {
    std::string description;
    std::vector<Maintainer> want;
  };
  const std::vector<Case> cases = {
      {kDescription, {Person("", "Ann", "ann@foo.org")}},
      {"Maintainer: Posit, PBC <ops@posit.test>", {Person("", "Posit, PBC", "ops@posit.test")}},
      {"Maintainer: The Team", {Person("", "The Team")}},
      {"Package: foo\n", {}},
  };
  for (const auto& c : cases) {
    // Each case answers the same URL with different text, so each gets a fresh transport.
    Fixture f;
    f.fake->Add(At("/web/packages/foo/DESCRIPTION"), FakeResponse::Ok(c.description));
    auto people = f.cran->FetchMaintainers(Context::Background(), "foo");
    ASSERT_TRUE(people.has_value()) << people.error().Message();
    EXPECT_EQ(*people, c.want) << c.description;
  }
  Fixture f;
  EXPECT_THAT(f.cran->FetchMaintainers(Context::Background(), "gone"), IsNotFound());
  EXPECT_EQ(f.cran->URLs().Documentation("foo", "1.0"), "");
}

TEST(CranFixtures, RealDescriptionDependenciesAndMaintainers) {
  TESSARY_FIXTURE_OR_SKIP(jsonlite, "cran/DESCRIPTION_jsonlite_1.8.0");
  TESSARY_FIXTURE_OR_SKIP(ggplot2, "cran/DESCRIPTION_ggplot2_3.4.4");
  const std::vector<Dependency> json_deps = DescriptionDependencies(ParseDescription(jsonlite));
  ASSERT_EQ(json_deps.size(), 9u);
  EXPECT_EQ(json_deps.front(), (Dependency{"methods", "", "runtime", false}));
  // Suggests is emitted last, so the final entry is an optional one.
  EXPECT_EQ(json_deps.back(), (Dependency{"sf", "", "runtime", true}));

  const std::vector<Dependency> gg = DescriptionDependencies(ParseDescription(ggplot2));
  // Imports first (Depends holds only R), an entry split over two lines read whole.
  EXPECT_EQ(gg.front(), (Dependency{"cli", "", "runtime", false}));
  // The search compares whole entries, so name, requirement, scope and the optional flag must all
  // match.
  EXPECT_NE(std::find(gg.begin(), gg.end(), Dependency{"scales", ">= 1.2.0", "runtime", false}),
            gg.end());
  EXPECT_NE(
      std::find(gg.begin(), gg.end(), Dependency{"svglite", ">= 1.2.0.9001", "runtime", true}),
      gg.end());
  EXPECT_EQ(gg.back(), (Dependency{"xml2", "", "runtime", true}));

  Fixture f;
  f.fake->Add(At("/web/packages/ggplot2/DESCRIPTION"), FakeResponse::Ok(ggplot2));
  auto deps = f.cran->FetchDependencies(Context::Background(), "ggplot2", "3.4.4");
  ASSERT_TRUE(deps.has_value()) << deps.error().Message();
  // The requested 3.4.4 equals the Version in the file, so the fetch must return the same list as
  // parsing the text directly.
  EXPECT_EQ(*deps, gg);
  auto people = f.cran->FetchMaintainers(Context::Background(), "ggplot2");
  ASSERT_TRUE(people.has_value()) << people.error().Message();
  EXPECT_THAT(*people, ElementsAre(Person("", "Thomas Lin Pedersen", "thomas.pedersen@posit.co")));
}

}  // namespace
}  // namespace tessary::cran
