// End-to-end tests of Package URLs as the tool's arguments: every command takes one in place of
// "<ecosystem> <name> [version]", its repository_url qualifier is the base URL (an explicit
// --base-url wins), and a bad one is refused with one line and its exit code.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tessary/tessary.hpp>
#include <vector>

#include "e2e/cli_runner.hpp"
#include "support/test_server.hpp"

namespace {

using tessary::testing::CliResult;
using tessary::testing::Lines;
using tessary::testing::Member;
using tessary::testing::ParseOrFail;
using tessary::testing::RunCli;
using tessary::testing::Str;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

constexpr std::string_view kCrateDoc = R"({"crate": {"id": "demo", "name": "demo",
    "description": "a demo", "keywords": [], "categories": [], "downloads": 1},
  "versions": [
    {"id": 2, "num": "2.0.0", "license": "MIT", "created_at": "2024-01-01T00:00:00Z"},
    {"id": 1, "num": "1.0.0", "license": "MIT", "created_at": "2023-01-01T00:00:00Z"}]})";

constexpr std::string_view kNpmDoc = R"({"name": "@babel/core", "dist-tags": {"latest": "7.0.0"},
  "versions": {"7.0.0": {"name": "@babel/core", "version": "7.0.0", "license": "MIT",
                         "dependencies": {"debug": "^4.1.0"}}},
  "time": {"7.0.0": "2018-08-27T00:00:00Z"},
  "maintainers": [{"name": "hzoo", "email": "h@example.org"}]})";

class CliPurlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Serve("/api/v1/crates/demo", 200, std::string(kCrateDoc));
    server_.Serve("/api/v1/crates/demo/1.0.0/dependencies", 200,
                  R"({"dependencies": [{"crate_id": "serde", "req": "^1", "kind": "normal"}]})");
    server_.Serve("/api/v1/crates/demo/2.0.0/dependencies", 200, R"({"dependencies": []})");
    server_.Serve("/api/v1/crates/demo/owners", 200,
                  R"({"users": [{"id": 1, "login": "someone", "kind": "user"}]})");
    server_.Serve("/@babel/core", 200, std::string(kNpmDoc));
  }

  // "?repository_url=" the server's URL (percent-encoded as a qualifier value may need).
  std::string Here() const { return "?repository_url=" + server_.BaseURL(); }

  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const auto& r : server_.Requests()) paths.push_back(r.Path);
    return paths;
  }

  tessary::testing::TestServer server_;
};

// Each command given a purl prints exactly what it prints for the same package named by its
// ecosystem, name and version, and asks the server the same.
TEST_F(CliPurlTest, EveryCommandTakesAPurlWithItsRepository) {
  const std::string base = server_.BaseURL();
  struct Case {
    std::vector<std::string> purl_args;
    std::vector<std::string> plain_args;
    std::vector<std::string> paths;  // asked of the server, per run
  };
  const std::vector<Case> cases = {
      {{"package", "pkg:cargo/demo" + Here()},
       {"package", "cargo", "demo", "--base-url", base},
       {"/api/v1/crates/demo"}},
      // A version in the purl is left out by a command that takes none.
      {{"package", "pkg:cargo/demo@1.0.0" + Here()},
       {"package", "cargo", "demo", "--base-url", base},
       {"/api/v1/crates/demo"}},
      {{"versions", "pkg:cargo/demo" + Here(), "--format", "jsonl"},
       {"versions", "cargo", "demo", "--base-url", base, "--format", "jsonl"},
       {"/api/v1/crates/demo"}},
      {{"deps", "pkg:cargo/demo@1.0.0" + Here()},
       {"deps", "cargo", "demo", "1.0.0", "--base-url", base},
       {"/api/v1/crates/demo/1.0.0/dependencies"}},
      {{"deps", "pkg:cargo/demo" + Here()},
       {"deps", "cargo", "demo", "--base-url", base},
       {"/api/v1/crates/demo", "/api/v1/crates/demo/2.0.0/dependencies"}},
      {{"maintainers", "pkg:cargo/demo@2.0.0" + Here()},
       {"maintainers", "cargo", "demo", "--base-url", base},
       {"/api/v1/crates/demo/owners"}},
      {{"urls", "pkg:cargo/demo@1.0.0" + Here()},
       {"urls", "cargo", "demo", "1.0.0", "--base-url", base},
       {}},
      // A scoped npm package, its "@" percent-encoded in the purl.
      {{"versions", "pkg:npm/%40babel/core" + Here(), "--compact"},
       {"versions", "npm", "@babel/core", "--base-url", base, "--compact"},
       {"/@babel/core"}},
      {{"deps", "pkg:npm/%40babel/core@7.0.0" + Here(), "--format", "table"},
       {"deps", "npm", "@babel/core", "7.0.0", "--base-url", base, "--format", "table"},
       {"/@babel/core"}},
      {{"urls", "pkg:maven/org.apache.commons/commons-lang3@3.14.0"},
       {"urls", "maven", "org.apache.commons:commons-lang3", "3.14.0"},
       {}},
      // The purl scheme and type in any case.
      {{"urls", "PKG:Cargo/serde@1.0.0"}, {"urls", "cargo", "serde", "1.0.0"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.purl_args[0] + " " + c.purl_args[1]);
    const std::size_t before = server_.RequestCount();
    CliResult purl = RunCli(c.purl_args);
    ASSERT_EQ(purl.exit_code, 0) << purl.err;
    EXPECT_THAT(purl.err, IsEmpty());
    const auto paths = Paths();
    EXPECT_EQ(std::vector<std::string>(paths.begin() + before, paths.end()), c.paths);

    CliResult plain = RunCli(c.plain_args);
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_EQ(purl.out, plain.out);
    EXPECT_THAT(purl.out, Not(IsEmpty()));
  }
}

TEST_F(CliPurlTest, RepositoryURLIsTheBaseURLUnlessOneIsGiven) {
  const std::string base = server_.BaseURL();
  struct Case {
    std::vector<std::string> args;
    std::string registry;  // the Registry URL printed
  };
  const std::vector<Case> cases = {
      {{"urls", "pkg:cargo/serde@1.0.0?repository_url=http://127.0.0.1:9/mirror"},
       "http://127.0.0.1:9/mirror/crates/serde/1.0.0"},
      {{"urls", "pkg:cargo/serde@1.0.0?repository_url=http://127.0.0.1:9/mirror", "--base-url",
        "http://127.0.0.1:9/given"},
       "http://127.0.0.1:9/given/crates/serde/1.0.0"},
      {{"urls", "pkg:cargo/serde@1.0.0"}, "https://crates.io/crates/serde/1.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.registry);
    CliResult r = RunCli(c.args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Str(Member(ParseOrFail(r.out), "Registry")), c.registry);
  }
  // An explicit --base-url is where the request goes, whatever the purl names.
  CliResult fetched = RunCli({"versions", "pkg:cargo/demo?repository_url=http://127.0.0.1:1/none",
                              "--base-url", base, "--retries", "0", "--format", "jsonl"});
  ASSERT_EQ(fetched.exit_code, 0) << fetched.err;
  EXPECT_EQ(Lines(fetched.out).size(), 2u);
  EXPECT_THAT(Paths(), ElementsAre("/api/v1/crates/demo"));
}

TEST_F(CliPurlTest, BadPurlsGiveOneLineAndTheirExitCode) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> err;  // the lines of stderr; a last "..." line: more follow
  };
  const std::vector<Case> cases = {
      {{"versions", "pkg:npm"}, 2, {"tessary: invalid Package URL \"pkg:npm\": missing name"}},
      {{"package", "pkg:"}, 2, {"tessary: invalid Package URL \"pkg:\": ..."}},
      {{"deps", "pkg:maven/commons-lang3@3.14.0"},
       2,
       {"tessary: invalid Package URL \"pkg:maven/commons-lang3@3.14.0\": ..."}},
      {{"urls", "pkg:cargo/%zz"}, 2, {"tessary: invalid Package URL \"pkg:cargo/%zz\": ..."}},
      // The input is quoted, with its control characters escaped.
      {{"urls", "pkg:\x1b[2J/x"}, 2, {"tessary: invalid Package URL \"pkg:\\x1b[2J/x\": ..."}},
      {{"maintainers", "pkg:crates/serde"},
       4,
       {"tessary: unknown Package URL type: crates",
        "tessary: did you mean \"cargo\"? (see tessary ecosystems)"}},
      {{"package", "pkg:github/someone/project"}, 4, {"tessary: unknown Package URL type: github"}},
      // A purl stands for all of <ecosystem> <name> [version].
      {{"deps", "pkg:cargo/serde", "1.0.0"}, 2, {"tessary: unexpected argument: 1.0.0", "..."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--base-url", server_.BaseURL()});
    CliResult r = RunCli(args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_THAT(r.out, IsEmpty());
    const auto lines = Lines(r.err);
    const bool more = c.err.back() == "...";
    const std::size_t fixed = c.err.size() - (more ? 1 : 0);
    ASSERT_GE(lines.size(), fixed) << r.err;
    if (!more) {
      EXPECT_EQ(lines.size(), fixed) << r.err;
    }
    for (std::size_t i = 0; i < fixed; ++i) {
      const std::string& want = c.err[i];
      if (want.ends_with("...")) {
        EXPECT_THAT(lines[i], StartsWith(want.substr(0, want.size() - 3)));
        EXPECT_GT(lines[i].size(), want.size() - 3);
      } else {
        EXPECT_EQ(lines[i], want);
      }
    }
  }
  EXPECT_EQ(server_.RequestCount(), 0u);
}

}  // namespace
