// End-to-end tests of the tool's output forms (JSON Lines, tables, --no-metadata) and of its help
// texts and ecosystem hints: the built binary is run against a local server.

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
using tessary::testing::Lines;
using tessary::testing::Member;
using tessary::testing::ParseOrFail;
using tessary::testing::RunCli;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// A description a hostile server could send: terminal escapes (ESC sequences and the C1 CSI,
// U+009B), a bell, a line break and a tab.
constexpr std::string_view kHostileDescription =
    R"(red \u001b[31mALERT\u001b[0m csi \u009b2J bell \u0007 nl\nnext\ttab)";
// What the table shows of it.
constexpr std::string_view kHostileShown =
    R"(red \x1b[31mALERT\x1b[0m csi \u009b2J bell \x07 nl\nnext\ttab)";

std::string CrateDoc() {
  return R"({"crate": {"id": "demo", "name": "demo", "description": ")" +
         std::string(kHostileDescription) + R"(",
    "homepage": "https://example.org/demo", "repository": null,
    "keywords": ["alpha", "b\u00e9ta"], "categories": [], "downloads": 42},
  "versions": [
    {"id": 3, "num": "10.2.0-\u03b2eta", "license": "Apache-2.0 OR MIT", "yanked": true,
     "created_at": "2024-02-29T23:59:59Z", "crate_size": 7},
    {"id": 2, "num": "1.0.0", "license": "MIT", "yanked": false,
     "created_at": "2023-01-01T00:00:00Z"},
    {"id": 1, "num": "0.1.0", "created_at": null}
  ]})";
}

// One dependency of each kind: the table test expects "normal" to come out as runtime, "build" as
// build and "dev" as development. Only serde is optional, so both values of that column are
// covered.
constexpr std::string_view kDeps = R"({"dependencies": [
  {"crate_id": "serde", "req": "^1.0", "optional": true, "kind": "normal"},
  {"crate_id": "cc", "req": ">=1, <2", "optional": false, "kind": "build"},
  {"crate_id": "proptest", "req": "*", "optional": false, "kind": "dev"}
]})";

// Logins and names whose widths differ from their lengths in bytes and in code points: CJK
// characters take two columns each, a combining accent none.
constexpr std::string_view kOwners = R"({"users": [
  {"id": 1, "login": "\u5f20\u4e09", "kind": "user", "name": "Zha\u0300ng San"},
  {"id": 2, "login": "someone", "kind": "user", "name": "\u00dcn\u00efcode"},
  {"id": 3, "login": "bot", "kind": "team", "name": null}
]})";

// GoogleTest builds a fresh fixture for each TEST_F, so every test has its own server with these
// same documents.
class CliOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Serve("/api/v1/crates/demo", 200, CrateDoc());
    // These dependencies are served only under the first version, so "deps cargo demo" with no
    // version gives three records only if the tool picks 10.2.0-βeta although it is yanked. The
    // literal is split after \xB2 because a hex escape takes every hex digit that follows, and
    // would swallow the "e" of "eta".
    server_.Serve(
        "/api/v1/crates/demo/10.2.0-\xCE\xB2"
        "eta/dependencies",
        200, std::string(kDeps));
    // An empty list is a success, not an error: JSON Lines then has no lines and the table only
    // its header.
    server_.Serve("/api/v1/crates/demo/1.0.0/dependencies", 200, R"({"dependencies": []})");
    server_.Serve("/api/v1/crates/demo/owners", 200, std::string(kOwners));
  }

  // The tool run with `args` against the server.
  CliResult Run(std::vector<std::string> args) {
    // The base URL goes at the end, after whatever the case passes, and is also given to commands
    // such as ecosystems and to the usage error cases. `args` is a copy, so the caller's vector is
    // unchanged.
    args.insert(args.end(), {"--base-url", server_.BaseURL()});
    return RunCli(args);
  }

  tessary::testing::TestServer server_;
};

// Each command runs twice, once in the default format and once as JSON Lines, and the parsed
// values are compared, so differences in spacing between the two do not matter.
TEST_F(CliOutputTest, JsonLinesHoldTheElementsOfTheJsonDocument) {
  struct Case {
    std::vector<std::string> args;
    bool list;  // the JSON document is an array, one line per element
    // Zero means no output at all: Lines("") is empty, while a lone "\n" would count as one empty
    // line and fail.
    std::size_t lines;
  };
  // The ecosystems count is taken from the built-in adapters, so adding one needs no change here.
  const std::vector<Case> cases = {
      {{"versions", "cargo", "demo"}, true, 3},
      {{"deps", "cargo", "demo"}, true, 3},
      {{"deps", "cargo", "demo", "1.0.0"}, true, 0},
      {{"maintainers", "cargo", "demo"}, true, 3},
      {{"package", "cargo", "demo"}, false, 1},
      {{"urls", "cargo", "demo", "1.0.0"}, false, 1},
      {{"ecosystems"}, true, tessary::core::BuiltinAdapters().size()},
  };
  for (const auto& c : cases) {
    // The argument count tells apart cases of one command: "deps 3" is without a version, "deps 4"
    // with one.
    SCOPED_TRACE(c.args[0] + " " + std::to_string(c.args.size()));
    CliResult json = Run(c.args);
    ASSERT_EQ(json.exit_code, 0) << json.err;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--format", "jsonl"});
    CliResult jsonl = Run(args);
    ASSERT_EQ(jsonl.exit_code, 0) << jsonl.err;
    EXPECT_THAT(jsonl.err, IsEmpty());

    const auto lines = Lines(jsonl.out);
    // This must stop the case on a mismatch, since the loop below uses the line index to pick an
    // element of the array.
    ASSERT_EQ(lines.size(), c.lines) << jsonl.out;
    // Lines() drops the line ends, so the final one is checked on the raw output. back() is
    // undefined on an empty string, hence the guard for the case without records.
    if (c.lines > 0) {
      EXPECT_EQ(jsonl.out.back(), '\n');
    }
    const tessary::JsonValue doc = ParseOrFail(json.out);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // For a list, line i must equal element i, so order counts too; otherwise the single line
      // must equal the whole document.
      EXPECT_EQ(ParseOrFail(lines[i]), c.list ? (*doc.AsArray())[i] : doc) << lines[i];
    }
  }
}

TEST_F(CliOutputTest, NoMetadataLeavesOnlyMetadataOut) {
  // The key sets are compared exactly, so an extra key fails like a missing one. Members without a
  // value, such as the null repository, must still be present.
  const std::vector<std::string> package_keys = {
      "Name", "Description", "Homepage", "Repository", "Licenses", "Keywords", "Namespace"};
  const std::vector<std::string> version_keys = {"Number", "PublishedAt", "Licenses", "Integrity",
                                                 "Status"};
  for (std::string format : {"json", "jsonl"}) {
    SCOPED_TRACE(format);
    CliResult package = Run({"package", "cargo", "demo", "--no-metadata", "--format", format});
    ASSERT_EQ(package.exit_code, 0) << package.err;
    EXPECT_THAT(Keys(ParseOrFail(package.out)), ::testing::UnorderedElementsAreArray(package_keys));

    CliResult versions = Run({"versions", "cargo", "demo", "--no-metadata", "--format", format});
    ASSERT_EQ(versions.exit_code, 0) << versions.err;
    std::vector<tessary::JsonValue> records;
    // Both formats are brought to the same list of records, so the checks below apply to either:
    // the elements of one array, or one parsed document per line.
    if (format == "json") {
      const auto doc = ParseOrFail(versions.out);
      records = *doc.AsArray();
    } else {
      for (const auto& line : Lines(versions.out)) records.push_back(ParseOrFail(line));
    }
    ASSERT_EQ(records.size(), 3u);
    for (const auto& r : records)
      EXPECT_THAT(Keys(r), ::testing::UnorderedElementsAreArray(version_keys));
    // Record 0 is 10.2.0-βeta, as records keep the server's order. Its yanked state is a field of
    // its own and must survive the option.
    EXPECT_EQ(Member(records[0], "Status"), tessary::JsonValue("yanked"));
  }
  // With metadata (the default), the same records plus Metadata.
  CliResult full = Run({"package", "cargo", "demo", "--compact"});
  ASSERT_EQ(full.exit_code, 0) << full.err;
  // The two closing braces end Metadata and then the document, so this also pins Metadata as the
  // last member. --compact is needed for the text to match without spaces.
  EXPECT_THAT(full.out, HasSubstr(R"("Metadata":{"categories":[],"downloads":42}})"));

  CliResult table = Run({"package", "cargo", "demo", "--format", "table", "--no-metadata"});
  ASSERT_EQ(table.exit_code, 0) << table.err;
  EXPECT_THAT(table.out, Not(HasSubstr("Metadata")));
}

// Whole tables are compared, padding included. A column is as wide as its widest cell plus two
// spaces, and the last one is not padded: with "10.2.0-βeta" at 11 columns, "1.0.0" is followed by
// 6 + 2 = 8 spaces. Padding by bytes would add one more.
TEST_F(CliOutputTest, TablesAlignColumnsByDisplayWidth) {
  struct Case {
    std::vector<std::string> args;
    std::string table;
  };
  const std::vector<Case> cases = {
      // "10.2.0-βeta" is 12 bytes and 11 columns.
      {{"versions", "cargo", "demo"},
       "NUMBER       PUBLISHED             STATUS  LICENSES\n"
       "10.2.0-\xCE\xB2"
       "eta  2024-02-29T23:59:59Z  yanked  Apache-2.0 OR MIT\n"
       "1.0.0        2023-01-01T00:00:00Z  -       MIT\n"
       "0.1.0        -                     -       -\n"},
      {{"deps", "cargo", "demo"},
       "NAME      REQUIREMENTS  SCOPE        OPTIONAL\n"
       "serde     ^1.0          runtime      yes\n"
       "cc        >=1, <2       build        no\n"
       "proptest  *             development  no\n"},
      {{"deps", "cargo", "demo", "1.0.0"}, "NAME  REQUIREMENTS  SCOPE  OPTIONAL\n"},
      // "张三" takes four columns; "Zhàng San" (with a combining grave) nine.
      {{"maintainers", "cargo", "demo"},
       "LOGIN    NAME       EMAIL\n"
       "\xE5\xBC\xA0\xE4\xB8\x89     Zha\xCC\x80ng San  -\n"
       "someone  \xC3\x9Cn\xC3\xAF"
       "code    -\n"
       "bot      -          -\n"},
      {{"package", "cargo", "demo"},
       "FIELD                VALUE\n"
       "Name                 demo\n"
       "Description          " +
           std::string(kHostileShown) +
           "\n"
           "Homepage             https://example.org/demo\n"
           "Repository           -\n"
           "Licenses             Apache-2.0 OR MIT\n"
           "Keywords             alpha, b\xC3\xA9ta\n"
           "Namespace            -\n"
           "Metadata.categories  []\n"
           "Metadata.downloads   42\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + std::to_string(c.args.size()));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--format", "table"});
    CliResult r = Run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.err, IsEmpty());
    EXPECT_EQ(r.out, c.table);
  }
}

// Nothing a terminal acts on reaches it through a table, whether it comes from a server or from
// an argument (a name is passed into the URLs unchanged).
TEST_F(CliOutputTest, TablesEscapeControlCharactersAndStrayBytes) {
  struct Case {
    std::vector<std::string> args;
    std::string shown;  // must appear in the table
  };
  const std::vector<Case> cases = {
      {{"package", "cargo", "demo"}, std::string(kHostileShown)},
      {{"urls", "cargo",
        "x\x1b]0;title\x07y\xC2\x9B"
        "1m\x9bz\xFF",
        "1.0"},
       R"(/crates/x\x1b]0;title\x07y\u009b1m\x9bz\xff/1.0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--format", "table"});
    CliResult r = Run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.shown));
    // Printable ASCII and line ends only, but for the "é" of a keyword.
    std::string rest = r.out;
    // The two bytes are removed only as a pair, so a stray C3 or A9 stays in `rest` and fails the
    // check below. Each pass shortens the string, so the loop ends.
    for (auto at = rest.find("\xC3\xA9"); at != std::string::npos; at = rest.find("\xC3\xA9")) {
      rest.erase(at, 2);
    }
    // Bytes from 0x80 up fail whether char is signed (they are negative, below 0x20) or unsigned
    // (they are above 0x7E). Tab and DEL are refused as well.
    EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](char ch) {
      return ch == '\n' || (ch >= 0x20 && ch < 0x7F);
    })) << r.out;
  }
}

TEST_F(CliOutputTest, JsonEscapesC1Controls) {
  // The C1 CSI is valid UTF-8, but printed raw some terminals read it as an escape sequence.
  CliResult r = Run({"package", "cargo", "demo", "--compact"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr(R"(\u001b[31mALERT\u001b[0m csi \u009b2J bell \u0007)"));
  EXPECT_THAT(r.out, Not(HasSubstr("\xC2\x9B")));
  // Escaping must lose nothing: parsing the output gives back the real control characters the
  // server's document stood for.
  EXPECT_EQ(Member(ParseOrFail(r.out), "Description"),
            tessary::JsonValue("red \x1b[31mALERT\x1b[0m csi \xC2\x9B"
                               "2J bell \x07 nl\nnext\ttab"));
}

TEST_F(CliOutputTest, OutputUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // An empty --format value is refused rather than taken as the default, which leaves two spaces
  // in its message. In the last case the unknown command is reported even though --help is
  // present.
  const std::vector<Case> cases = {
      {{"versions", "cargo", "demo", "--format", "xml"},
       "invalid --format value: xml (want json, jsonl or table)"},
      {{"versions", "cargo", "demo", "--format="},
       "invalid --format value:  (want json, jsonl or table)"},
      {{"versions", "cargo", "demo", "--no-metadata=yes"}, "option --no-metadata takes no value"},
      {{"versions", "cargo", "demo", "--jobs", "4"}, "option --jobs applies to batch only"},
      {{"versions", "cargo", "demo", "--rate", "2"}, "option --rate applies to batch only"},
      {{"help", "nosuch"}, "unknown command: nosuch"},
      {{"help", "versions", "extra"}, "unexpected argument: extra"},
      {{"nosuch", "--help"}, "unknown command: nosuch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    CliResult r = Run(c.args);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_THAT(r.out, IsEmpty());
    // The order is fixed: the error comes first on a line of its own, then the usage text. Stdout
    // stays empty, so a reader of the output never gets usage text as data.
    EXPECT_THAT(r.err, StartsWith("tessary: " + c.message + "\nusage: tessary package"));
    EXPECT_THAT(r.err, HasSubstr("run \"tessary help\""));
  }
}

TEST(CliHelpTest, MainHelpNamesEveryEcosystemAndExitCode) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"help"}, std::vector<std::string>{"--help"}}) {
    SCOPED_TRACE(args[0] + std::to_string(args.size()));
    CliResult r = RunCli(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.err, IsEmpty());
    EXPECT_THAT(r.out, StartsWith("usage: tessary package"));
    // Each built-in ecosystem on a line of its own with what it serves.
    for (const auto& a : tessary::core::BuiltinAdapters()) {
      const std::string id(a.spec->id);
      const auto lines = Lines(r.out);
      // The space after the id makes it match as a whole word: "go" would not be found in a line
      // for "golang".
      const auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.starts_with("  " + id + " ");
      });
      ASSERT_NE(it, lines.end()) << id << " is missing from\n" << r.out;
      // The whole line must match: a lower-case id, at least two spaces, a description and
      // something in parentheses.
      EXPECT_THAT(*it, ::testing::MatchesRegex("  [a-z]+  +[^ ].*\\(.+\\)")) << id;
    }
    EXPECT_THAT(r.out, HasSubstr("\n  cargo      Rust crates (crates.io)\n"));
    // The line break and the spaces around the digit tie it to the start of a line, so a digit
    // elsewhere in the text does not count.
    for (std::string code : {"0", "1", "2", "3", "4", "5"}) {
      EXPECT_THAT(r.out, HasSubstr("\n  " + code + "  ")) << code;
    }
    EXPECT_THAT(r.out, HasSubstr("repository_url"));
  }
}

TEST(CliHelpTest, EveryCommandHasItsOwnHelp) {
  for (std::string command :
       {"package", "versions", "deps", "maintainers", "urls", "batch", "ecosystems", "help"}) {
    SCOPED_TRACE(command);
    CliResult help = RunCli({"help", command});
    ASSERT_EQ(help.exit_code, 0) << help.err;
    EXPECT_THAT(help.out, StartsWith("usage: tessary " + command + " "));
    EXPECT_THAT(help.err, IsEmpty());
    // The same text from "COMMAND --help", whatever else is on the line.
    CliResult flag =
        RunCli(command == "help" ? std::vector<std::string>{"help", "--help"}
                                 : std::vector<std::string>{command, "cargo", "--help"});
    // For most commands "cargo" alone would be an incomplete call, yet --help wins. The help
    // command is run without it, and "help --help" must print that command's own text, not the
    // main help that a bare "help" gives.
    EXPECT_EQ(flag.exit_code, 0) << flag.err;
    EXPECT_EQ(flag.out, help.out);
  }
  CliResult batch = RunCli({"help", "batch"});
  for (std::string kind : {"not_found", "invalid_name", "invalid_purl", "unknown_ecosystem", "http",
                           "rate_limited", "decode", "transport", "body_too_large", "canceled",
                           "deadline", "usage", "untrusted_host"}) {
    EXPECT_THAT(batch.out, HasSubstr(kind)) << kind;
  }
  // The batch options the main help and the batch help both explain.
  CliResult main_help = RunCli({"help"});
  // The second text includes its line break, so the sentence must end its line in both helps.
  for (const std::string& text : {std::string("--trust-host"),
                                  std::string("with a Redis cache, --rate is one budget shared by "
                                              "every process\n")}) {
    EXPECT_THAT(batch.out, HasSubstr(text));
    EXPECT_THAT(main_help.out, HasSubstr(text));
  }
}

// Common names of ecosystems get a hint on the line after the error; other unknown names do not.
TEST(CliHelpTest, MisnamedEcosystemsGetAHint) {
  struct Case {
    std::string given;
    std::string meant;  // empty: no hint
  };
  // Hints ignore case, and a right name in the wrong case, such as "NPM", is still an unknown
  // ecosystem that gets one. The match is on the whole name: "crates" followed by an escape
  // sequence gets no hint.
  const std::vector<Case> cases = {
      {"crates", "cargo"},
      {"crates.io", "cargo"},
      {"rust", "cargo"},
      {"Rust", "cargo"},
      {"rubygems", "gem"},
      {"ruby", "gem"},
      {"packagist", "composer"},
      {"php", "composer"},
      {"pip", "pypi"},
      {"python", "pypi"},
      {"go", "golang"},
      {"cabal", "hackage"},
      {"haskell", "hackage"},
      {"anaconda", "conda"},
      {"haxe", "haxelib"},
      {"dart", "pub"},
      {"flutter", "pub"},
      {"r", "cran"},
      {"perl", "cpan"},
      {"lua", "luarocks"},
      {"elixir", "hex"},
      {"erlang", "hex"},
      {"node", "npm"},
      {"NPM", "npm"},
      {"Cargo", "cargo"},
      {"java", "maven"},
      {"dotnet", "nuget"},
      {"nim", "nimble"},
      {"swift", ""},
      {"nosuch", ""},
      {"pkg", ""},
      {"crates\x1b[2J", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    // No server is needed, as the ecosystem is refused before anything could be asked. The exit
    // code is 4, apart from the 2 of usage errors.
    CliResult r = RunCli({"urls", c.given, "x"});
    EXPECT_EQ(r.exit_code, 4) << r.err;
    EXPECT_THAT(r.out, IsEmpty());
    const auto lines = Lines(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines[0], StartsWith("tessary: unknown ecosystem: "));
    if (c.meant.empty()) {
      // Exactly one line also means that no usage text follows, unlike after a usage error.
      EXPECT_EQ(lines.size(), 1u) << r.err;
    } else {
      ASSERT_EQ(lines.size(), 2u) << r.err;
      EXPECT_EQ(lines[1], "tessary: did you mean \"" + c.meant + "\"? (see tessary ecosystems)");
    }
  }
}

}  // namespace
