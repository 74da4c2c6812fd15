// End-to-end tests of the tessary command-line tool: the built binary is run against a local server
// and its stdout, stderr and exit code are checked.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <tessary/tessary.hpp>
#include <vector>

#include "core/builtin.hpp"
#include "e2e/cli_runner.hpp"
#include "support/test_server.hpp"

namespace {

using tessary::testing::CliResult;
using tessary::testing::Keys;
using tessary::testing::Member;
using tessary::testing::ParseOrFail;
using tessary::testing::RunCli;
using tessary::testing::Str;

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The texts of the strings the output's writer must escape, and characters it must pass as they
// are.
constexpr std::string_view kTrickyText =
    "quote \" backslash \\ slash / nl \n tab \t cr \r bs \b ff \f ctl \x01\x1f del \x7f "
    "utf8 h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x98\x80 \xE2\x80\xA8";

// The crate document served for "demo". Integers beyond 2^53 and doubles that need all 17 digits
// show whether numbers survive the trip exactly.
constexpr std::string_view kCrateDoc = R"({
  "crate": {
    "id": "demo", "name": "demo",
    "description": "quote \" backslash \\ slash \/ nl \n tab \t cr \r bs \b ff \f ctl \u0001\u001f del \u007f utf8 h\u00e9llo \u2713 \ud83d\ude00 \u2028",
    "homepage": "https://example.org/demo", "repository": null,
    "keywords": ["alpha", "b\u00e9ta"], "categories": [],
    "downloads": 9007199254740993
  },
  "versions": [
    {"id": 3, "num": "2.0.0", "license": "MIT OR Apache-2.0", "checksum": "abc123",
     "yanked": true, "yank_message": "broken \"build\"", "created_at": "2024-02-29T23:59:59.120+05:30",
     "downloads": 12, "features": {"default": ["std"], "std": []}, "rust_version": "1.70",
     "crate_size": 4096,
     "published_by": {"id": 7, "login": "someone", "ratio": 0.1, "huge": 1.7976931348623157e308,
                      "tiny": 5e-324, "neg": -2.5, "third": 0.3333333333333333, "big": 1e21,
                      "nothing": null, "flag": false, "list": [1, "two", [3.5], {"x": true}],
                      "nested": {"a": {"b": []}}}},
    {"id": 2, "num": "1.0.0", "license": "MIT", "checksum": "", "yanked": false,
     "created_at": "2023-01-01T00:00:00Z"},
    {"id": 1, "num": "0.1.0", "created_at": null}
  ]
})";

// Shared fixture for the tests below. GoogleTest builds a new object for each test, so routes and
// recorded requests start afresh and a test may count requests exactly. Only the demo crate is
// served from the start; a test that needs another path registers it before it runs the tool, and
// a path nobody registered, such as that of the crate "missing", ends as not found.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override { server_.Serve("/api/v1/crates/demo", 200, std::string(kCrateDoc)); }

  std::string BaseURL() const { return server_.BaseURL(); }

  tessary::testing::TestServer server_;
};

// Runs the same command in both output styles and puts both through the same checks on the parsed
// document, so --compact may change the layout but no value.
TEST_F(CliTest, PackageRecordRoundTrips) {
  for (bool compact : {false, true}) {
    SCOPED_TRACE(compact ? "compact" : "indented");
    std::vector<std::string> args = {"package", "cargo", "demo", "--base-url", BaseURL()};
    if (compact) args.push_back("--compact");
    CliResult r = RunCli(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.err, IsEmpty());
    ASSERT_THAT(r.out, EndsWith("}\n"));
    // Counts raw newline bytes. The description holds a line break of its own, so exactly one
    // newline in compact output also shows that this break was written as an escape and that only
    // the final newline is real.
    const auto lines = std::count(r.out.begin(), r.out.end(), '\n');
    if (compact) {
      EXPECT_EQ(lines, 1) << r.out;
    } else {
      EXPECT_GT(lines, 1) << r.out;
      // The key check further down ignores order, so this prefix is what pins the two-space indent
      // and Name as the first member.
      EXPECT_THAT(r.out, StartsWith("{\n  \"Name\": \"demo\",\n")) << r.out;
    }
    // Written as an integer, not rounded through a double.
    EXPECT_THAT(r.out, HasSubstr("9007199254740993"));

    // The number searched for above is 2^53 + 1. A double would round it to 9007199254740992, and
    // since a parser might do the same to both sides of a comparison, it is looked for in the raw
    // text and not in the parsed document.
    tessary::JsonValue doc = ParseOrFail(r.out);
    EXPECT_THAT(Keys(doc),
                ::testing::UnorderedElementsAre("Name", "Description", "Homepage", "Repository",
                                                "Licenses", "Keywords", "Namespace", "Metadata"));
    EXPECT_EQ(Str(Member(doc, "Name")), "demo");
    EXPECT_EQ(Str(Member(doc, "Description")), kTrickyText);
    EXPECT_EQ(Str(Member(doc, "Homepage")), "https://example.org/demo");
    // The served repository is null. The record still carries the member, as an empty string, so a
    // reader of the output need not handle null here.
    EXPECT_EQ(Str(Member(doc, "Repository")), "");
    // The crate object has no license of its own. The expected text is that of 2.0.0, the first
    // version listed, even though it is yanked; 1.0.0 would have given plain MIT.
    EXPECT_EQ(Str(Member(doc, "Licenses")), "MIT OR Apache-2.0");
    EXPECT_EQ(Member(doc, "Keywords"),
              tessary::JsonValue(tessary::JsonValue::Array{"alpha", "b\xC3\xA9ta"}));
    EXPECT_EQ(Str(Member(doc, "Namespace")), "");
    const auto& meta = Member(doc, "Metadata");
    // The exact list also proves that nothing else of the crate object, such as its id, leaks into
    // the metadata.
    EXPECT_THAT(Keys(meta), ::testing::ElementsAre("categories", "downloads"));
    // An empty array must stay an empty array and not turn into null or drop out.
    EXPECT_EQ(Member(meta, "categories"), tessary::JsonValue(tessary::JsonValue::Array{}));
  }
}

// Checks each version by its position, so the served order has to be kept. The options stand
// before the command and between the command and its arguments here, unlike in the package test.
TEST_F(CliTest, VersionsKeepOrderTimesAndMetadata) {
  CliResult r = RunCli({"--compact", "versions", "--base-url", BaseURL(), "cargo", "demo"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.err, IsEmpty());
  tessary::JsonValue doc = ParseOrFail(r.out);
  const auto* list = doc.AsArray();
  ASSERT_NE(list, nullptr) << r.out;
  ASSERT_EQ(list->size(), 3u);

  // One row per version. The time is a JSON value and not a string because a version without a
  // time must give a real null, which an empty string would not tell apart.
  struct Expected {
    std::string number;
    tessary::JsonValue published_at;
    std::string licenses, integrity, status;
  };
  // In the first row the fraction .120 loses its trailing zero while the offset +05:30 is kept,
  // not converted to UTC, and the checksum abc123 gains the prefix sha256-. An empty checksum and
  // an absent one both give an empty integrity, with no bare prefix. Likewise yanked false and
  // yanked absent both give an empty status.
  const std::vector<Expected> expected = {
      {"2.0.0", "2024-02-29T23:59:59.12+05:30", "MIT OR Apache-2.0", "sha256-abc123", "yanked"},
      {"1.0.0", "2023-01-01T00:00:00Z", "MIT", "", ""},
      {"0.1.0", nullptr, "", "", ""},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].number);
    const auto& v = (*list)[i];
    EXPECT_THAT(Keys(v), ::testing::UnorderedElementsAre("Number", "PublishedAt", "Licenses",
                                                         "Integrity", "Status", "Metadata"));
    EXPECT_EQ(Str(Member(v, "Number")), expected[i].number);
    EXPECT_EQ(Member(v, "PublishedAt"), expected[i].published_at);
    EXPECT_EQ(Str(Member(v, "Licenses")), expected[i].licenses);
    EXPECT_EQ(Str(Member(v, "Integrity")), expected[i].integrity);
    EXPECT_EQ(Str(Member(v, "Status")), expected[i].status);
    // The same seven keys are required of every version, including 0.1.0, whose document has just
    // an id, a number and a null time. Consumers can rely on the set of members whatever the
    // registry left out.
    EXPECT_THAT(Keys(Member(v, "Metadata")),
                ::testing::ElementsAre("crate_size", "downloads", "features", "id", "published_by",
                                       "rust_version", "yank_message"));
  }

  // Every kind of value of the first version, compared with the served document itself: the
  // publisher record (any JSON, doubles included) must come back exactly as it was sent.
  tessary::JsonValue served = ParseOrFail(std::string(kCrateDoc));
  const auto& served_v = (*Member(served, "versions").AsArray())[0];
  const auto& meta = Member((*list)[0], "Metadata");
  // Both sides pass through the same parser, so this compares values and not spelling. How the
  // doubles are written is checked on the raw text at the end.
  EXPECT_EQ(Member(meta, "published_by"), Member(served_v, "published_by"));
  EXPECT_EQ(Member(meta, "features"), Member(served_v, "features"));
  EXPECT_EQ(Member(meta, "yank_message"), tessary::JsonValue("broken \"build\""));
  // Must stay a string: read as a number, 1.70 would become 1.7 and name another release.
  EXPECT_EQ(Member(meta, "rust_version"), tessary::JsonValue("1.70"));
  EXPECT_EQ(Member(meta, "crate_size"), tessary::JsonValue(4096));
  EXPECT_EQ(Member(meta, "id"), tessary::JsonValue(3));
  // Version 0.1.0 has no publisher at all, which gives an empty object and neither null nor an
  // absent key.
  EXPECT_EQ(Member(Member((*list)[2], "Metadata"), "published_by"),
            tessary::JsonValue(tessary::JsonValue::Object{}));
  // Shortest forms, not a fixed precision.
  EXPECT_THAT(r.out, AllOf(HasSubstr("\"ratio\":0.1,"), HasSubstr("\"tiny\":5e-324"),
                           HasSubstr("\"third\":0.3333333333333333,")));
}

// The URLs are computed from the arguments alone. The base points at an address outside the test
// server, so a command that tried to fetch something would not get an answer from the fixture.
TEST_F(CliTest, URLsNeedNoRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string registry, download_suffix, purl;
  };
  const std::string base = "http://127.0.0.1:9/mirror";  // never contacted
  // The first case names a version, which shows up in the registry path, the download file name
  // and after the @ of the Package URL. The second leaves it out, so the download is empty and the
  // Package URL has no @ part. Its base also ends in a slash, which must be dropped so that the
  // path does not begin with a double slash.
  const std::vector<Case> cases = {
      {{"urls", "cargo", "serde", "1.0.0", "--base-url", base},
       base + "/crates/serde/1.0.0",
       "/crates/serde/serde-1.0.0.crate",
       "pkg:cargo/serde@1.0.0"},
      {{"--base-url", base + "/", "urls", "cargo", "serde"},
       base + "/crates/serde",
       "",
       "pkg:cargo/serde"},
  };
  for (const auto& c : cases) {
    // The argument count serves as the label because it differs between the cases: six with the
    // version, five without.
    SCOPED_TRACE(c.args.size());
    CliResult r = RunCli(c.args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    tessary::JsonValue doc = ParseOrFail(r.out);
    EXPECT_THAT(Keys(doc),
                ::testing::UnorderedElementsAre("Registry", "Download", "PURL", "Documentation"));
    EXPECT_EQ(Str(Member(doc, "Registry")), c.registry);
    // Needs its own branch, because every string ends with an empty suffix and the check below
    // would then accept any URL. That check also asks for https although the base is http, so the
    // download address is not built from --base-url.
    if (c.download_suffix.empty()) {
      EXPECT_EQ(Str(Member(doc, "Download")), "");
    } else {
      EXPECT_THAT(Str(Member(doc, "Download")),
                  AllOf(StartsWith("https://"), EndsWith(c.download_suffix)));
    }
    EXPECT_EQ(Str(Member(doc, "PURL")), c.purl);
    // Only the type is checked; the address itself is left open.
    EXPECT_TRUE(Member(doc, "Documentation").IsString());
  }
}

TEST_F(CliTest, OutputIsValidJSONForAnyArgumentBytes) {
  // The registry URL builder passes names through unchanged, so arguments reach the output as
  // given (the Package URL percent-encodes them, so it is checked in its encoded form). Bytes
  // that are not UTF-8 become U+FFFD, one per maximal invalid part: a stray byte, a cut-off
  // sequence, an overlong form and an encoded surrogate. The raw text is checked, because a
  // lenient parser would hide invalid bytes.
  constexpr std::string_view kFFFD = "\xEF\xBF\xBD";
  struct Case {
    std::string name;
    std::string written;  // the name as it must appear between the quotes
  };
  // The stray FF gives one replacement. E2 9C is a sequence cut off by z, so it gives one and z
  // survives. C0 can never start a sequence and AF cannot stand alone, which makes two. ED may not
  // be followed by A0, so each of the three surrogate bytes counts by itself. F0 9F 98 is a valid
  // beginning without its end and counts once. The last row is valid throughout, including EF BF
  // BF, which is U+FFFF, and must pass unchanged.
  const std::vector<Case> cases = {
      {"a\"b\\c\n\x02", R"(a\"b\\c\n\u0002)"},
      {"x\xFFy", "x" + std::string(kFFFD) + "y"},
      {"\xE2\x9Cz", std::string(kFFFD) + "z"},
      {"\xC0\xAF", std::string(kFFFD) + std::string(kFFFD)},
      {"\xED\xA0\x80", std::string(kFFFD) + std::string(kFFFD) + std::string(kFFFD)},
      {"\xF0\x9F\x98", std::string(kFFFD)},
      {"ok \xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBF", "ok \xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    // Compact output has no space after the colon, which the searches below depend on. Without
    // --base-url the default registry address is used, and that is harmless here because urls
    // makes no request.
    CliResult r = RunCli({"urls", "cargo", c.name, "--compact"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\"Registry\":\"https://crates.io/crates/" + c.written + "\""));
    // The expected text comes from the library's own PackageURL, so this shows that the tool hands
    // the name on with its bytes intact. It does not test the percent-encoding itself.
    EXPECT_THAT(r.out,
                HasSubstr("\"PURL\":\"" +
                          tessary::PackageURL{"cargo", "", c.name, "", {}, ""}.String() + "\""));
    // Called for its check alone: the searches above look at two members, this makes sure that the
    // output as a whole parses.
    ParseOrFail(r.out);
  }
}

// The expected list is built from the library linked into this test, while the tool lists what its
// own process knows, so the two must agree in number, order and default URLs.
TEST_F(CliTest, EcosystemsSortedWithDefaults) {
  CliResult r = RunCli({"ecosystems"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  tessary::JsonValue doc = ParseOrFail(r.out);
  const auto* list = doc.AsArray();
  ASSERT_NE(list, nullptr);
  // The built-in adapters (other tests of this process register ids of their own).
  std::vector<std::string> ids;
  for (const auto& a : tessary::core::BuiltinAdapters()) ids.emplace_back(a.spec->id);
  std::sort(ids.begin(), ids.end());
  ASSERT_EQ(list->size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // The keys come out here as default_url before id, though the text has them the other way
    // round. The parsed form therefore says nothing about written order, which is why the last
    // check of this test searches the raw text.
    EXPECT_THAT(Keys((*list)[i]), ::testing::ElementsAre("default_url", "id"));
    EXPECT_EQ(Str(Member((*list)[i], "id")), ids[i]);
    EXPECT_EQ(Str(Member((*list)[i], "default_url")), tessary::DefaultURL(ids[i]));
  }
  // Guards against an empty pass: with no adapters on either side the loop above would check
  // nothing and succeed.
  EXPECT_NE(std::find(ids.begin(), ids.end(), "cargo"), ids.end());
  // Each entry's members in the documented order.
  EXPECT_THAT(r.out, HasSubstr("{\n    \"id\": \"cargo\",\n    \"default_url\": "));
}

// Each option is proved by its effect on the server or on the outcome. The back-off doubles per
// retry and ten retries add up to about 51 s, so the first wait is about 51 / 1023 s, or 50 ms.
// Two retries wait some 0.15 s, well inside the 5 s timeout, so the 503 and not the deadline ends
// the command.
TEST_F(CliTest, OptionsReachTheClient) {
  server_.Serve("/api/v1/crates/flaky", 503, "busy");
  CliResult r = RunCli({"package", "cargo", "flaky", "--base-url", BaseURL(), "--retries", "2",
                        "--user-agent", "probe/2.0 (test)", "--timeout", "5"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_EQ(r.err, "tessary: HTTP 503: " + BaseURL() + "/api/v1/crates/flaky\n");
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);  // the first attempt and two retries
  for (const auto& req : requests) {
    // Exactly one value is allowed, so the given agent has to replace the default one and not be
    // sent beside it, on the retries as well.
    EXPECT_THAT(req.HeaderValues("User-Agent"), ::testing::ElementsAre("probe/2.0 (test)"));
  }
}

TEST_F(CliTest, TimeoutEndsAStalledRequest) {
  // The handler holds its reply back, so the command can end only through its own timeout. The
  // route must be registered before the tool runs, or the request would end at once as not found.
  server_.Handle("/api/v1/crates/stall", [this](const httplib::Request&, httplib::Response& res) {
    server_.StallUntilStopped();
    res.set_content("{}", "application/json");
  });
  // A tiny timeout must not round down to none at all.
  for (std::string timeout : {"0.2", "0.0001"}) {
    SCOPED_TRACE(timeout);
    // With no retries a single attempt is measured. The wording of the error is left open below,
    // because 0.1 ms can run out before the connection is even made.
    CliResult r = RunCli({"versions", "cargo", "stall", "--base-url", BaseURL(), "--retries", "0",
                          "--timeout", timeout});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_THAT(r.err, StartsWith("tessary: "));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST_F(CliTest, TimeoutBoundsTheWholeCommand) {
  // Every attempt fails at once; ten retries would back off for 51 s in all, so only a deadline
  // on the whole command ends this one.
  server_.Serve("/api/v1/crates/busy", 503, "busy");
  CliResult r = RunCli({"versions", "cargo", "busy", "--base-url", BaseURL(), "--retries", "10",
                        "--timeout", "0.5"});
  EXPECT_EQ(r.exit_code, 1);
  // The deadline is reported in place of the last 503, since it is what stopped the command.
  EXPECT_EQ(r.err, "tessary: context deadline exceeded\n");
  // Without the deadline there would be one attempt and ten retries, eleven in all. With waits of
  // roughly 50, 100 and 200 ms, the next one of 400 ms would already pass the half second, so
  // about four requests are expected; the bound is loose to allow for slow machines.
  EXPECT_LT(server_.RequestCount(), 11u);
}

// The body is 4096 spaces, which is no JSON document either. Getting the size error shows that the
// limit acts before parsing, and the single request shows that the failure is not tried again.
TEST_F(CliTest, MaxBodyStopsALargerBody) {
  server_.Serve("/api/v1/crates/big", 200, std::string(4096, ' '));
  CliResult r = RunCli({"versions", "cargo", "big", "--base-url", BaseURL(), "--max-body", "1000"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "tessary: response body larger than 1000 bytes: " + BaseURL() + "/api/v1/crates/big\n");
  EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST_F(CliTest, FailuresGiveOneLineAndTheirExitCode) {
  // The download count is a string where a number belongs, so the text is valid JSON and the
  // failure comes from reading its fields.
  server_.Serve("/api/v1/crates/broken", 200, R"({"crate": {"downloads": "many"}})");
  struct Case {
    std::string label;
    std::vector<std::string> args;
    int exit_code;
    std::string err;  // the whole of stderr; empty: only its form is checked
  };
  const std::string base = BaseURL();
  // The exit code tells scripts what went wrong: 3 for a package that is not found, 4 for an
  // unknown ecosystem, 1 for other failures; usage errors have 2 and a test of their own. The name
  // a?b is refused since a question mark in a URL would start the query, whereas the urls command
  // passes such names through.
  const std::vector<Case> cases = {
      {"not found",
       {"package", "cargo", "missing", "--base-url", base},
       3,
       "tessary: cargo: package missing not found\n"},
      {"not found versions",
       {"versions", "cargo", "missing", "--base-url", base},
       3,
       "tessary: cargo: package missing not found\n"},
      {"unknown ecosystem",
       {"package", "nosuch", "x", "--base-url", base},
       4,
       "tessary: unknown ecosystem: nosuch\n"},
      {"unknown ecosystem urls",
       {"urls", "nosuch", "x"},
       4,
       "tessary: unknown ecosystem: nosuch\n"},
      {"bad document", {"package", "cargo", "broken", "--base-url", base}, 1, ""},
      {"refused name",
       {"package", "cargo", "a?b", "--base-url", base},
       1,
       "tessary: invalid package name: a?b\n"},
      {"nothing listening",
       {"package", "cargo", "demo", "--base-url", "http://127.0.0.1:1", "--retries", "0"},
       1,
       ""},
      // A name with a line break is refused, and its message still gives one line.
      {"one line",
       {"package", "cargo", "two\nlines", "--base-url", base},
       1,
       "tessary: invalid package name: two\\nlines\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CliResult r = RunCli(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_THAT(r.err, StartsWith("tessary: "));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // The messages for the bad document and the refused connection are not spelled out in the
    // table; for those the prefix and the single line are enough.
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
  }
}

TEST_F(CliTest, UsageErrors) {
  const std::string base = BaseURL();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Numbers must be read to their end, so 5s, 1k and 1.5 retries are refused and not cut short.
  // inf and nan are refused although common number parsers accept them, and 99999999999 is beyond
  // a 32-bit int, so it must not wrap around into a valid count.
  const std::vector<Case> cases = {
      {{}, "missing command"},
      {{"frobnicate", "cargo", "x"}, "unknown command: frobnicate"},
      {{"package"}, "missing argument: <ecosystem>"},
      {{"package", "cargo"}, "missing argument: <name>"},
      {{"versions", "cargo", "a", "b"}, "unexpected argument: b"},
      {{"urls", "cargo", "a", "1", "2"}, "unexpected argument: 2"},
      {{"ecosystems", "extra"}, "unexpected argument: extra"},
      {{"package", "cargo", "demo", "--nope"}, "unknown option: --nope"},
      {{"package", "cargo", "demo", "--base-url"}, "option --base-url needs a value"},
      {{"package", "cargo", "demo", "--compact=yes"}, "option --compact takes no value"},
      {{"package", "cargo", "demo", "--timeout", "0"}, "invalid --timeout value: 0"},
      {{"package", "cargo", "demo", "--timeout", "-1"}, "invalid --timeout value: -1"},
      {{"package", "cargo", "demo", "--timeout", "abc"}, "invalid --timeout value: abc"},
      {{"package", "cargo", "demo", "--timeout", "inf"}, "invalid --timeout value: inf"},
      {{"package", "cargo", "demo", "--timeout", "nan"}, "invalid --timeout value: nan"},
      {{"package", "cargo", "demo", "--timeout", "5s"}, "invalid --timeout value: 5s"},
      {{"package", "cargo", "demo", "--timeout", ""}, "invalid --timeout value: "},
      {{"package", "cargo", "demo", "--retries", "-1"}, "invalid --retries value: -1"},
      {{"package", "cargo", "demo", "--retries", "1.5"}, "invalid --retries value: 1.5"},
      {{"package", "cargo", "demo", "--retries", "+1"}, "invalid --retries value: +1"},
      {{"package", "cargo", "demo", "--retries", "99999999999"},
       "invalid --retries value: 99999999999"},
      // The back-off doubles per retry: more than ten would wait for hours.
      {{"package", "cargo", "demo", "--retries", "11"},
       "invalid --retries value: 11 (want 0 to 10)"},
      {{"package", "cargo", "demo", "--max-body", "0"}, "invalid --max-body value: 0"},
      {{"package", "cargo", "demo", "--max-body", "1k"}, "invalid --max-body value: 1k"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--base-url", base});  // a request, if one were made, stays local
    // This case needs the bare option at the very end. The appended pair would put something after
    // it that could be taken for its value, and the error would not arise.
    if (c.message == "option --base-url needs a value") args = c.args;
    SCOPED_TRACE(c.message);
    CliResult r = RunCli(args);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_THAT(r.out, IsEmpty());
    // Only the start is compared, because the usage text follows the message. Extra words after a
    // listed message, such as an allowed range, are accepted too.
    EXPECT_THAT(r.err, StartsWith("tessary: " + c.message));
    EXPECT_THAT(r.err, HasSubstr("usage: tessary package"));
  }
}

// Help that was asked for goes to stdout with exit code 0, while the same usage text after a
// mistake goes to stderr with code 2.
TEST_F(CliTest, HelpVersionAndOptionPlacement) {
  CliResult help = RunCli({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_THAT(help.out, StartsWith("usage: tessary package"));
  EXPECT_THAT(help.err, IsEmpty());

  CliResult version = RunCli({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_THAT(version.out, AllOf(StartsWith("tessary "), EndsWith("\n")));

  // Options before, between and after the arguments, "=" forms, and "--" ending the options.
  const std::string base = BaseURL();
  // In the first form the address after --base-url must not be mistaken for the command. In the
  // last, a timeout of 1e300 s is far beyond what a clock type can hold and has to act as a very
  // long one, not overflow into a deadline already past.
  const std::vector<std::vector<std::string>> forms = {
      {"--base-url", base, "--compact", "package", "cargo", "demo"},
      {"package", "--base-url=" + base, "cargo", "--timeout=2.5", "demo", "--retries=0"},
      {"package", "cargo", "--base-url", base, "--", "demo"},
      {"package", "cargo", "demo", "--base-url", base, "--timeout", "1e300", "--retries", "0"},
  };
  for (const auto& args : forms) {
    SCOPED_TRACE(args[1]);
    CliResult r = RunCli(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Str(Member(ParseOrFail(r.out), "Name")), "demo");
  }
}

// The dependencies documents of the demo crate's versions (2.0.0 is the first it lists) and its
// owners document.
constexpr std::string_view kDemoDeps2 = R"json({"dependencies": [
  {"crate_id": "serde", "req": "^1.0", "optional": true, "kind": "normal", "target": null},
  {"crate_id": "cc", "req": ">=1, <2 \"quoted\"", "optional": false, "kind": "build",
   "target": "cfg(unix)"},
  {"crate_id": "proptest", "req": "*", "optional": false, "kind": "dev"}
]})json";
// A plain raw string is enough here. The dependencies text needs its own delimiter because
// cfg(unix) is followed by a quote, which would end the literal early.
constexpr std::string_view kDemoOwners = R"({"users": [
  {"id": 42, "login": "someone", "kind": "user", "url": "https://github.com/someone",
   "name": "Some \u00d8ne", "avatar": "https://avatars.example/42"},
  {"id": 7, "login": "github:org:team", "kind": "team", "url": "https://github.com/org",
   "name": null}
]})";

// Without a version the tool has to read the crate document first to find one; with a version it
// can ask for the dependencies directly. The list of requested paths at the end checks both.
TEST_F(CliTest, DepsOfTheLatestOrAGivenVersion) {
  server_.Serve("/api/v1/crates/demo/2.0.0/dependencies", 200, std::string(kDemoDeps2));
  server_.Serve("/api/v1/crates/demo/1.0.0/dependencies", 200, R"({"dependencies": []})");

  CliResult latest = RunCli({"deps", "cargo", "demo", "--base-url", BaseURL(), "--compact"});
  ASSERT_EQ(latest.exit_code, 0) << latest.err;
  EXPECT_THAT(latest.err, IsEmpty());
  // Each entry's members in the documented order.
  EXPECT_THAT(latest.out, StartsWith(R"([{"Name":"serde","Requirements":"^1.0","Scope":"runtime",)"
                                     R"("Optional":true},)"));
  tessary::JsonValue doc = ParseOrFail(latest.out);
  const auto* list = doc.AsArray();
  ASSERT_NE(list, nullptr) << latest.out;
  ASSERT_EQ(list->size(), 3u);
  struct Expected {
    std::string name, requirements, scope;
    bool optional;
  };
  // The registry's kinds are translated: normal becomes runtime, dev becomes development and build
  // stays. The served target has no counterpart in the output, which the exact key set confirms.
  const std::vector<Expected> expected = {{"serde", "^1.0", "runtime", true},
                                          {"cc", ">=1, <2 \"quoted\"", "build", false},
                                          {"proptest", "*", "development", false}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& d = (*list)[i];
    EXPECT_THAT(Keys(d),
                ::testing::UnorderedElementsAre("Name", "Requirements", "Scope", "Optional"));
    EXPECT_EQ(Str(Member(d, "Name")), expected[i].name);
    EXPECT_EQ(Str(Member(d, "Requirements")), expected[i].requirements);
    EXPECT_EQ(Str(Member(d, "Scope")), expected[i].scope);
    EXPECT_EQ(Member(d, "Optional"), tessary::JsonValue(expected[i].optional));
  }

  CliResult given = RunCli({"deps", "--base-url", BaseURL(), "cargo", "demo", "1.0.0"});
  ASSERT_EQ(given.exit_code, 0) << given.err;
  // A version without dependencies gives an empty list, never null.
  EXPECT_EQ(given.out, "[]\n");

  // Two requests belong to the first command and one to the second. The first path also shows that
  // 2.0.0, the first version listed, was chosen although it is yanked.
  std::vector<std::string> paths;
  for (const auto& req : server_.Requests()) paths.push_back(req.Path);
  EXPECT_THAT(
      paths, ::testing::ElementsAre("/api/v1/crates/demo", "/api/v1/crates/demo/2.0.0/dependencies",
                                    "/api/v1/crates/demo/1.0.0/dependencies"));
}

TEST_F(CliTest, MaintainersOfACrate) {
  server_.Serve("/api/v1/crates/demo/owners", 200, std::string(kDemoOwners));
  CliResult r = RunCli({"maintainers", "cargo", "demo", "--base-url", BaseURL()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.err, IsEmpty());
  EXPECT_THAT(r.out, StartsWith("[\n  {\n    \"UUID\": \"42\",\n    \"Login\": \"someone\",\n"));
  tessary::JsonValue doc = ParseOrFail(r.out);
  const auto* list = doc.AsArray();
  ASSERT_NE(list, nullptr) << r.out;
  ASSERT_EQ(list->size(), 2u);
  // The columns follow the order of the fields list below and have to be changed together with it.
  // The numeric ids turn into strings, kind becomes the role, and a null name and the email, which
  // the document never gives, become empty strings.
  const std::vector<std::vector<std::string>> expected = {
      {"42", "someone", "Some \xC3\x98ne", "", "https://github.com/someone", "user"},
      {"7", "github:org:team", "", "", "https://github.com/org", "team"}};
  const std::vector<std::string> fields = {"UUID", "Login", "Name", "Email", "URL", "Role"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_THAT(Keys((*list)[i]), ::testing::UnorderedElementsAreArray(fields));
    for (std::size_t k = 0; k < fields.size(); ++k) {
      EXPECT_EQ(Str(Member((*list)[i], fields[k])), expected[i][k]) << fields[k];
    }
  }

  // An ecosystem whose registry publishes no maintainers answers with an empty list, unasked.
  CliResult none = RunCli({"maintainers", "golang", "example.com/mod", "--base-url",
                           "http://127.0.0.1:9", "--compact"});
  // Success is the proof that no request was made, since the address given is not that of the test
  // server.
  ASSERT_EQ(none.exit_code, 0) << none.err;
  EXPECT_EQ(none.out, "[]\n");
}

TEST_F(CliTest, DepsAndMaintainersFailures) {
  // The crate exists here but this version does not, and the message has to name both. For an
  // unknown crate without a version the lookup already fails on the crate document, so only the
  // crate is named.
  server_.Serve("/api/v1/crates/demo/9.9.9/dependencies", 404, R"({"errors": []})");
  server_.Serve("/api/v1/crates/demo/owners", 500, "oops");
  const std::string base = BaseURL();
  struct Case {
    std::string label;
    std::vector<std::string> args;
    int exit_code;
    std::string err;  // the first line of stderr
  };
  const std::vector<Case> cases = {
      {"unknown crate",
       {"deps", "cargo", "missing"},
       3,
       "tessary: cargo: package missing not found"},
      {"unknown version",
       {"deps", "cargo", "demo", "9.9.9"},
       3,
       "tessary: cargo: package demo version 9.9.9 not found"},
      {"refused version",
       {"deps", "cargo", "demo", "1?x"},
       1,
       "tessary: invalid package name: 1?x"},
      {"unknown owners",
       {"maintainers", "cargo", "missing"},
       3,
       "tessary: cargo: package missing not found"},
      {"failing owners",
       {"maintainers", "cargo", "demo", "--retries", "0"},
       1,
       "tessary: HTTP 500: " + base + "/api/v1/crates/demo/owners"},
      {"unknown ecosystem", {"deps", "nosuch", "x"}, 4, "tessary: unknown ecosystem: nosuch"},
      {"unknown ecosystem maintainers",
       {"maintainers", "nosuch", "x"},
       4,
       "tessary: unknown ecosystem: nosuch"},
      {"deps without name", {"deps", "cargo"}, 2, "tessary: missing argument: <name>"},
      {"deps extra", {"deps", "cargo", "demo", "1.0.0", "2"}, 2, "tessary: unexpected argument: 2"},
      {"maintainers version",
       {"maintainers", "cargo", "demo", "1.0.0"},
       2,
       "tessary: unexpected argument: 1.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = c.args;
    // Appended to every case, so that even a command that wrongly gets as far as a request stays
    // on the test server.
    args.insert(args.end(), {"--base-url", base});
    CliResult r = RunCli(args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_THAT(r.out, IsEmpty());
    // The newline is part of the comparison, so the first line must match in full and not just
    // begin alike.
    EXPECT_THAT(r.err, StartsWith(c.err + "\n"));
    // Usage errors print the usage text after the message and so take many lines; all other
    // failures must keep to one. The searched lines include the column spacing of the usage text,
    // so realigning it means changing them here.
    if (c.exit_code == 2) {
      EXPECT_THAT(r.err, HasSubstr("tessary deps        <ecosystem> <name> [version]"));
      EXPECT_THAT(r.err, HasSubstr("tessary maintainers <ecosystem> <name>"));
    } else {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
}

}  // namespace
