// End-to-end tests of "tessary batch": every line that is not skipped is answered once, in input
// order, as one JSON line, whatever its fate; the exit code says whether any failed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <tessary/tessary.hpp>
#include <thread>
#include <vector>

#include "e2e/cli_runner.hpp"
#include "support/test_server.hpp"

namespace {

using tessary::testing::CliInput;
using tessary::testing::CliResult;
using tessary::testing::Keys;
using tessary::testing::Lines;
using tessary::testing::Member;
using tessary::testing::ParseOrFail;
using tessary::testing::RunCli;
using tessary::testing::Str;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The crate document of crate `name`, whose one version is "1.<n>.0".
std::string CrateDoc(const std::string& name, int n) {
  // The name is pasted into the JSON text unescaped, so it must hold no quotes or backslashes.
  // CrateDoc("one", 2) carries the version "1.2.0"; giving two servers a different n shows later
  // which of them answered.
  return R"({"crate": {"id": ")" + name + R"(", "name": ")" + name +
         R"(", "keywords": [], "categories": [], "downloads": 1}, "versions": [{"id": 1, "num": "1.)" +
         std::to_string(n) + R"(.0", "license": "MIT", "created_at": "2023-01-01T00:00:00Z"}]})";
}

// A file in the test's temporary directory, removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& text) {
    // The process id separates test processes that run at the same time, and the counter separates
    // several files made within one process.
    path_ = ::testing::TempDir() + "tessary_batch_" + std::to_string(::getpid()) + "_" +
            std::to_string(counter_++) + ".txt";
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // text is on disk before the tool opens the file. Binary mode keeps the line breaks as given.
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& Path() const { return path_; }

 private:
  // Shared by all objects of the class and not synchronised, so files must be created from one
  // thread at a time.
  static inline int counter_ = 0;
  std::string path_;
};

// GoogleTest builds a new fixture for each test, so the handlers and the request count of one test
// do not reach the next.
class CliBatchTest : public ::testing::Test {
 protected:
  tessary::testing::TestServer server_;
};

// A few hundred lines of every kind. The answers take different times, so they finish out of
// order; the output must still follow the input.
TEST_F(CliBatchTest, EveryLineAnsweredOnceInOrder) {
  constexpr int kCrates = 40;
  for (int i = 0; i < kCrates; ++i) {
    const std::string name = "crate" + std::to_string(i);
    // The handler runs long after this loop step is over, so it captures the document by copy.
    const std::string doc = CrateDoc(name, i);
    server_.Handle("/api/v1/crates/" + name,
                   [doc, i](const httplib::Request&, httplib::Response& res) {
                     // The delays for crates 0 to 4 are 0, 7, 3, 10 and 6 milliseconds, so with
                     // several jobs neighbouring requests tend to finish in another order than
                     // they started.
                     std::this_thread::sleep_for(std::chrono::milliseconds((i * 7) % 11));
                     res.set_content(doc, "application/json");
                   });
  }
  // This is well-formed JSON whose "downloads" has the wrong type, so the failure comes from
  // decoding the fields and not from parsing the text.
  server_.Serve("/api/v1/crates/broken", 200, R"({"crate": {"downloads": "many"}})");
  const std::string base = server_.BaseURL();

  struct Expected {
    std::string input;
    std::string version;  // the one version of a result; empty for an error
    std::string kind;     // the error kind
  };
  std::string input;
  std::vector<Expected> expected;
  // Adds a line to the input and to the expected answers together, so the two stay in step. The
  // text must be appended before it is moved into the expected entry.
  auto line = [&](std::string text, std::string version, std::string kind) {
    input += text + "\n";
    expected.push_back({std::move(text), std::move(version), std::move(kind)});
  };
  // These lines go to the input only. If the tool answered one of them, the line count and the
  // later pairs would no longer match.
  auto skipped = [&](std::string text) { input += text + "\n"; };
  for (int round = 0; round < 5; ++round) {
    skipped("# round " + std::to_string(round));
    skipped("");
    skipped("   \t");
    for (int i = 0; i < kCrates; ++i) {
      const std::string name = "crate" + std::to_string(i);
      const std::string version = "1." + std::to_string(i) + ".0";
      // Adding the round shifts the form from one round to the next, so over five rounds each
      // crate is asked for in all four forms. crate0, for example, goes through cases 0, 1, 2, 3
      // and 0.
      switch ((i + round) % 4) {
        case 0:
          line("cargo " + name, version, "");
          break;
        case 1:
          line("pkg:cargo/" + name + "@" + version + "?repository_url=" + base, version, "");
          break;
        case 2:
          // The surrounding blanks and the tab do not hinder parsing, yet the echoed input must
          // still contain them, because the whole text is the expected value.
          line("  cargo\t" + name + "  ", version, "");
          break;
        default:
          line("pkg:cargo/" + name, version, "");
      }
    }
    line("cargo missing" + std::to_string(round), "", "not_found");
    line("pkg:cargo/missing?repository_url=" + base, "", "not_found");
    // From here to the invalid name the lines fail without a request, each for a different reason.
    // "crates" is no ecosystem name, neither as a word nor as a purl type.
    line("cargo", "", "usage");
    line("cargo crate1 1.0.0", "", "usage");  // versions takes no version
    line("nosuch x", "", "unknown_ecosystem");
    line("crates serde", "", "unknown_ecosystem");
    line("pkg:crates/serde", "", "unknown_ecosystem");
    line("pkg:npm", "", "invalid_purl");
    line("pkg:cargo/%zz", "", "invalid_purl");
    line("cargo a?b", "", "invalid_name");
    line("cargo broken", "", "decode");
    skipped("#cargo crate1");
  }
  // A CRLF line and a last line without its line break.
  input += "cargo crate2\r\n";
  // Pushed by hand because line() would add its own line break. The carriage return is not part of
  // the echoed input.
  expected.push_back({"cargo crate2", "1.2.0", ""});
  input += "cargo crate3";
  expected.push_back({"cargo crate3", "1.3.0", ""});
  // Five rounds of 40 crates and 11 failing lines, plus the last two lines, make 257. This guards
  // against an edit that shrinks the batch without notice.
  ASSERT_GT(expected.size(), 250u);

  // --base-url sends every line to the server (the purls' repository_url too).
  CliResult r = RunCli({"batch", "versions", "--base-url", base, "--jobs", "8", "--retries", "0"},
                       CliInput{input});
  // A batch with at least one failed line exits with 5, however many lines succeeded.
  EXPECT_EQ(r.exit_code, 5) << r.err;
  EXPECT_THAT(r.err, IsEmpty());  // stderr is no terminal: no progress
  ASSERT_THAT(r.out, ::testing::EndsWith("\n"));
  const auto out = Lines(r.out);
  // Must stop the test on a mismatch, since the loop below uses one index for both lists.
  ASSERT_EQ(out.size(), expected.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE(expected[i].input);
    const tessary::JsonValue doc = ParseOrFail(out[i]);
    EXPECT_EQ(Str(Member(doc, "input")), expected[i].input);
    // An empty expected kind marks a line that succeeds. The key lists are compared as a whole, so
    // an answer holding both a result and an error would fail in either branch.
    if (expected[i].kind.empty()) {
      EXPECT_THAT(Keys(doc), ::testing::ElementsAre("input", "result"));
      const auto* versions = Member(doc, "result").AsArray();
      // AsArray gives a null pointer for a value of another type, so this has to come before the
      // dereference.
      ASSERT_NE(versions, nullptr) << out[i];
      ASSERT_EQ(versions->size(), 1u);
      EXPECT_EQ(Str(Member((*versions)[0], "Number")), expected[i].version);
    } else {
      EXPECT_THAT(Keys(doc), ::testing::ElementsAre("error", "input"));
      const auto& error = Member(doc, "error");
      EXPECT_THAT(Keys(error), ::testing::ElementsAre("kind", "message"));
      EXPECT_EQ(Str(Member(error, "kind")), expected[i].kind) << out[i];
      EXPECT_THAT(Str(Member(error, "message")), ::testing::Not(IsEmpty()));
    }
  }
  // One request per line that names a package (a crate, two missing ones and the broken one per
  // round, and the last two lines); none for the lines refused before a request.
  EXPECT_EQ(server_.RequestCount(), 5u * (kCrates + 3) + 2);
}

// The same text is given as a file, as standard input without a file argument, and as standard
// input named by a dash. The outputs are compared byte for byte.
TEST_F(CliBatchTest, FileAndStdinGiveTheSameLines) {
  server_.Serve("/api/v1/crates/one", 200, CrateDoc("one", 1));
  server_.Serve("/api/v1/crates/two", 200, CrateDoc("two", 2));
  const std::string input = "cargo one\n# comment\n\ncargo two\npkg:cargo/one\n";
  TempFile file(input);
  const std::string base = server_.BaseURL();

  CliResult from_file = RunCli({"batch", "versions", file.Path(), "--base-url", base});
  ASSERT_EQ(from_file.exit_code, 0) << from_file.err;
  EXPECT_THAT(from_file.err, IsEmpty());
  // The comment and the blank line get no answer, which leaves three of the five lines.
  EXPECT_EQ(Lines(from_file.out).size(), 3u) << from_file.out;
  EXPECT_THAT(from_file.out, StartsWith(R"({"input":"cargo one","result":[{"Number":"1.1.0",)"));
  for (const auto& args :
       {std::vector<std::string>{"batch", "versions", "--base-url", base},
        std::vector<std::string>{"batch", "versions", "-", "--base-url", base}}) {
    // The number of arguments tells the two calls apart in a failure message: 4 without the dash
    // and 5 with it.
    SCOPED_TRACE(args.size());
    CliResult from_stdin = RunCli(args, CliInput{input});
    ASSERT_EQ(from_stdin.exit_code, 0) << from_stdin.err;
    EXPECT_EQ(from_stdin.out, from_file.out);
  }
  // Nothing to do is no failure.
  TempFile empty("# nothing\n\n");
  // No --base-url is needed, because both lines of the file are skipped and there is nothing left
  // to ask for.
  CliResult none = RunCli({"batch", "package", empty.Path()});
  EXPECT_EQ(none.exit_code, 0) << none.err;
  EXPECT_THAT(none.out, IsEmpty());
}

// Each line's result is what the single command prints (compact), for every command.
TEST_F(CliBatchTest, ResultsAreWhatTheSingleCommandPrints) {
  server_.Serve("/api/v1/crates/demo", 200, CrateDoc("demo", 5));
  // Dependencies are served for 1.5.0 only. The line "cargo demo" names no version, so its deps
  // command can succeed only by settling on 1.5.0 itself.
  server_.Serve("/api/v1/crates/demo/1.5.0/dependencies", 200,
                R"({"dependencies": [{"crate_id": "serde", "req": "^1", "kind": "dev"}]})");
  server_.Serve("/api/v1/crates/demo/owners", 200,
                R"({"users": [{"id": 9, "login": "someone", "kind": "user", "name": "S"}]})");
  const std::string base = server_.BaseURL();
  struct Case {
    std::string command;
    std::string line;
    std::vector<std::string> single;  // the same as a single command
  };
  const std::vector<Case> cases = {
      {"package", "cargo demo", {"package", "cargo", "demo"}},
      {"versions", "pkg:cargo/demo", {"versions", "cargo", "demo"}},
      {"deps", "cargo demo", {"deps", "cargo", "demo"}},
      {"deps", "pkg:cargo/demo@1.5.0", {"deps", "cargo", "demo", "1.5.0"}},
      {"maintainers", "cargo demo", {"maintainers", "cargo", "demo"}},
      {"urls", "cargo demo 1.5.0", {"urls", "cargo", "demo", "1.5.0"}},
  };
  // Both settings are run so that --no-metadata is shown to have the same effect in a batch as in
  // a single command.
  for (bool metadata : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.command + ": " + c.line + (metadata ? "" : " --no-metadata"));
      std::vector<std::string> batch_args = {"batch", c.command, "--base-url", base};
      std::vector<std::string> single_args = c.single;
      // The batch writes compact JSON by itself, while the single command has to be told to.
      single_args.insert(single_args.end(), {"--base-url", base, "--compact"});
      if (!metadata) {
        batch_args.push_back("--no-metadata");
        single_args.push_back("--no-metadata");
      }
      CliResult batch = RunCli(batch_args, CliInput{c.line + "\n"});
      ASSERT_EQ(batch.exit_code, 0) << batch.err;
      CliResult single = RunCli(single_args);
      ASSERT_EQ(single.exit_code, 0) << single.err;
      // The single command's output ends in a line break, which is cut off before the text is
      // placed inside the batch object. The line is pasted in unescaped, so the lines of the table
      // must need no JSON escaping.
      EXPECT_EQ(batch.out, R"({"input":")" + c.line + R"(","result":)" +
                               single.out.substr(0, single.out.size() - 1) + "}\n");
    }
  }
}

TEST_F(CliBatchTest, ErrorKindsOfFailedRequests) {
  server_.Serve("/api/v1/crates/down", 500, "oops");
  server_.Handle("/api/v1/crates/limited", [](const httplib::Request&, httplib::Response& res) {
    res.status = 429;
    // The tests run with --retries 0, so the wait asked for here is not followed by a second
    // attempt and the 429 is the final result.
    res.set_header("Retry-After", "1");
    res.set_content("slow down", "text/plain");
  });
  // 4096 blanks are over the limit of 1000 bytes and are no JSON either. The expected kind shows
  // that the size is what gets reported.
  server_.Serve("/api/v1/crates/big", 200, std::string(4096, ' '));
  server_.Serve("/api/v1/crates/mangled", 200, "{not json");
  const std::string base = server_.BaseURL();
  struct Case {
    std::string line;
    std::string kind;
    std::string message;  // its start
  };
  // An empty message here matches any text, so those cases check the kind alone. The literal
  // "two\x01" is split from "bytes" because a hexadecimal escape takes in every hex digit that
  // follows and would swallow the "b". The expected message for it ends just before the control
  // byte.
  const std::vector<Case> cases = {
      {"cargo down", "http", "HTTP 500: " + base + "/api/v1/crates/down"},
      {"cargo limited", "rate_limited", ""},
      {"cargo big", "body_too_large", "response body larger than 1000 bytes"},
      {"cargo mangled", "decode", ""},
      {"cargo gone", "not_found", "cargo: package gone not found"},
      {"pkg:cargo/x?repository_url=http://127.0.0.1:1", "transport", ""},
      {"cargo two\x01"
       "bytes",
       "invalid_name", "invalid package name: two"},
      {"cargo a b c", "usage", "unexpected argument: b"},
      {"pkg:cargo/x y", "usage", "unexpected argument: y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args = {"batch", "versions", "--retries", "0", "--max-body", "1000"};
    // The purl's own repository (trusted for the test), or the server.
    if (c.line.starts_with("pkg:")) {
      args.insert(args.end(), {"--trust-host", "127.0.0.1:1"});
    } else {
      args.insert(args.end(), {"--base-url", base});
    }
    CliResult r = RunCli(args, CliInput{c.line + "\n"});
    EXPECT_EQ(r.exit_code, 5) << r.err;
    const auto out = Lines(r.out);
    ASSERT_EQ(out.size(), 1u) << r.out;
    const tessary::JsonValue doc = ParseOrFail(out[0]);
    // The line with the control byte also comes back unchanged once the JSON is parsed, so
    // escaping it in the output loses nothing.
    EXPECT_EQ(Str(Member(doc, "input")), c.line);
    const auto& error = Member(doc, "error");
    EXPECT_EQ(Str(Member(error, "kind")), c.kind) << out[0];
    EXPECT_THAT(Str(Member(error, "message")), StartsWith(c.message));
  }
}

// Each line's repository_url on a trusted host is its base URL; a --base-url replaces them all.
TEST_F(CliBatchTest, RepositoryURLPerLine) {
  // Both servers offer the same crate with different versions, so "1.1.0" means server_ answered
  // and "1.2.0" means this one did.
  tessary::testing::TestServer other;
  server_.Serve("/api/v1/crates/one", 200, CrateDoc("one", 1));
  other.Serve("/api/v1/crates/one", 200, CrateDoc("one", 2));
  const std::string input = "pkg:cargo/one?repository_url=" + server_.BaseURL() +
                            "\npkg:cargo/one?repository_url=" + other.BaseURL() + "\n";
  // Takes the first version of each line's result. It expects every line to have succeeded, so the
  // exit code is asserted before each use.
  auto numbers = [](const CliResult& r) {
    std::vector<std::string> out;
    for (const auto& line : Lines(r.out)) {
      out.push_back(Str(Member((*Member(ParseOrFail(line), "result").AsArray())[0], "Number")));
    }
    return out;
  };
  // The two servers differ only in their port, so each needs its own --trust-host value.
  const std::string host = "127.0.0.1:" + std::to_string(server_.Port());
  const std::string other_host = "127.0.0.1:" + std::to_string(other.Port());
  CliResult own = RunCli({"batch", "versions", "--trust-host", host, "--trust-host", other_host},
                         CliInput{input});
  ASSERT_EQ(own.exit_code, 0) << own.err;
  EXPECT_THAT(numbers(own), ::testing::ElementsAre("1.1.0", "1.2.0"));

  // No host is trusted in this run. It succeeds because --base-url takes the place of both
  // addresses, including the one that names server_.
  CliResult given = RunCli({"batch", "versions", "--base-url", other.BaseURL()}, CliInput{input});
  ASSERT_EQ(given.exit_code, 0) << given.err;
  EXPECT_THAT(numbers(given), ::testing::ElementsAre("1.2.0", "1.2.0"));
  // The counts cover both runs: server_ was asked once in the first, and the other server once in
  // the first and twice in the second.
  EXPECT_EQ(server_.RequestCount(), 1u);
  EXPECT_EQ(other.RequestCount(), 3u);
}

// A batch's input may come from anywhere: a line's repository_url is honoured only on the
// ecosystem's default registry or a host given with --trust-host; any other line fails alone
// with no request sent, and a --base-url replaces the question.
TEST_F(CliBatchTest, RepositoryURLNeedsATrustedHost) {
  server_.Serve("/api/v1/crates/one", 200, CrateDoc("one", 1));
  const std::string host = "127.0.0.1:" + std::to_string(server_.Port());
  const std::string here = "?repository_url=" + server_.BaseURL();
  // The expected messages name only the host and port of this address, so the user and password
  // have to be removed before the host is reported.
  const std::string with_user = "?repository_url=http://someone:s3cret@" + host;
  struct Case {
    std::string name;
    std::string command;
    std::vector<std::string> flags;
    std::string line;
    std::string kind;     // "" when answered
    std::string message;  // the error message
    // How many requests this case alone may cause, not a running total.
    std::size_t requests;
  };
  // Trust covers the exact host and port. In the third case neither another address nor the right
  // address without its port is enough for a URL that has a port. A trusted host does not help a
  // repository_url that is no URL: "nowhere" fails as an invalid purl. The urls command applies
  // the same check although it sends nothing.
  const std::vector<Case> cases = {
      {"untrusted",
       "versions",
       {},
       "pkg:cargo/one" + here,
       "untrusted_host",
       "untrusted repository_url host: " + host,
       0},
      {"trusted", "versions", {"--trust-host", host}, "pkg:cargo/one" + here, "", "", 1},
      {"another_host_trusted",
       "versions",
       {"--trust-host", "127.0.0.2:1", "--trust-host", "127.0.0.1"},
       "pkg:cargo/one" + here,
       "untrusted_host",
       "untrusted repository_url host: " + host,
       0},
      {"base_url_wins",
       "versions",
       {"--base-url", server_.BaseURL()},
       "pkg:cargo/one?repository_url=http://elsewhere.invalid",
       "",
       "",
       1},
      {"user_info_untrusted",
       "versions",
       {},
       "pkg:cargo/one" + with_user,
       "untrusted_host",
       "untrusted repository_url host: " + host,
       0},
      {"not_a_url",
       "versions",
       {"--trust-host", host},
       "pkg:cargo/one?repository_url=nowhere",
       "invalid_purl",
       "repository_url is not a URL with a host",
       0},
      // The default registry needs no trust; urls sends no request, so nothing leaves the machine.
      {"default_registry",
       "urls",
       {},
       "pkg:cargo/one@1.0.0?repository_url=https://crates.io",
       "",
       "",
       0},
      {"untrusted_urls",
       "urls",
       {},
       "pkg:cargo/one@1.0.0?repository_url=https://evil.invalid",
       "untrusted_host",
       "untrusted repository_url host: evil.invalid",
       0},
  };
  // The server counts over the whole test, so each case is measured as the difference from the
  // count after the previous one.
  std::size_t before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"batch", c.command, "--retries", "0"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // The next line of the same batch (one that sends no request) is answered whatever
    // happened to this one.
    CliResult r = RunCli(args, CliInput{c.line + "\nnosuch x\n"});
    // The second line fails in every case, so the exit code is 5 even when the first line is
    // answered. The fate of the first line has to be read from its output.
    EXPECT_EQ(r.exit_code, 5);
    const auto out = Lines(r.out);
    ASSERT_EQ(out.size(), 2u) << r.out << r.err;
    EXPECT_THAT(r.err, IsEmpty());
    EXPECT_THAT(out[1], HasSubstr(R"("kind":"unknown_ecosystem")"));
    const tessary::JsonValue doc = ParseOrFail(out[0]);
    EXPECT_EQ(Str(Member(doc, "input")), c.line);
    if (c.kind.empty()) {
      EXPECT_THAT(Keys(doc), ::testing::ElementsAre("input", "result")) << out[0];
    } else {
      const auto& error = Member(doc, "error");
      EXPECT_EQ(Str(Member(error, "kind")), c.kind) << out[0];
      EXPECT_EQ(Str(Member(error, "message")), c.message);
      EXPECT_THAT(Str(Member(error, "message")), ::testing::Not(HasSubstr("s3cret")));
    }
    EXPECT_EQ(server_.RequestCount() - before, c.requests);
    before = server_.RequestCount();
  }
}

// A trusted host with user information in the URL: the credentials go with the request, and no
// message of the tool holds them (only the input line, echoed as it was read).
TEST_F(CliBatchTest, UserInfoOfATrustedRepositoryIsInNoMessage) {
  server_.Serve("/api/v1/crates/one", 200, CrateDoc("one", 1));
  server_.Serve("/api/v1/crates/down", 500, "oops");
  const std::string host = "127.0.0.1:" + std::to_string(server_.Port());
  const std::string repo = "?repository_url=http://someone:s3cret@" + host;
  // One line is answered, one gets a server error and one is not found, so both kinds of failure
  // message are checked for the password.
  const std::string input =
      "pkg:cargo/one" + repo + "\npkg:cargo/down" + repo + "\npkg:cargo/gone" + repo + "\n";
  CliResult r =
      RunCli({"batch", "versions", "--retries", "0", "--trust-host", host}, CliInput{input});
  EXPECT_EQ(r.exit_code, 5) << r.err;
  const auto out = Lines(r.out);
  ASSERT_EQ(out.size(), 3u) << r.out;
  EXPECT_THAT(Keys(ParseOrFail(out[0])), ::testing::ElementsAre("input", "result"));
  // Only the message is searched, because the echoed input does contain the password. The answered
  // line has no error and is passed over.
  for (const auto& line : out) {
    const tessary::JsonValue doc = ParseOrFail(line);
    if (const auto* error = doc.Find("error")) {
      EXPECT_THAT(Str(Member(*error, "message")), ::testing::Not(HasSubstr("s3cret"))) << line;
    }
  }
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("s3cret")));
  // Stops the test before the first request is read from a list that might be empty.
  ASSERT_GE(server_.RequestCount(), 1u);
  // All three lines carry the same credentials, so it does not matter which request arrived first.
  // ElementsAre also demands that the header was sent exactly once.
  EXPECT_THAT(server_.Requests()[0].HeaderValues("Authorization"),
              ::testing::ElementsAre(StartsWith("Basic ")));
  // Output follows the input order, so index 1 is the crate that answers 500. The URL in its
  // message keeps the host and path but not the user information.
  EXPECT_THAT(out[1], HasSubstr(R"("message":"HTTP 500: http://)" + host + "/api/v1/crates/down"));

  // The same for a single command's own purl and for --base-url.
  for (const auto& args : {std::vector<std::string>{"versions", "pkg:cargo/down" + repo},
                           std::vector<std::string>{"versions", "cargo", "down", "--base-url",
                                                    "http://someone:s3cret@" + host}}) {
    SCOPED_TRACE(args.back());
    std::vector<std::string> with_retries = args;
    with_retries.insert(with_retries.end(), {"--retries", "0"});
    CliResult single = RunCli(with_retries);
    // A single command that fails exits with 1, where a batch with a failed line gives 5. Its own
    // purl also needs no --trust-host.
    EXPECT_EQ(single.exit_code, 1);
    EXPECT_EQ(single.err, "tessary: HTTP 500: http://" + host + "/api/v1/crates/down\n");
  }
}

TEST_F(CliBatchTest, JobsBoundTheRequestsInFlight) {
  // in_flight is the number of handlers running now and most is the highest value it has reached.
  // Both are atomic because the server may run handlers on several threads.
  std::atomic<int> in_flight{0}, most{0};
  for (int i = 0; i < 24; ++i) {
    const std::string name = "c" + std::to_string(i);
    server_.Handle("/api/v1/crates/" + name,
                   [&, doc = CrateDoc(name, i)](const httplib::Request&, httplib::Response& res) {
                     // The increment returns the new value, so this request counts itself.
                     const int now = ++in_flight;
                     int seen = most.load();
                     // Raises the maximum without losing a higher value from another thread. A
                     // failed exchange loads the current maximum into seen: with now at 3 and seen
                     // at 1, if another thread stores 2 first, the loop tries again against 2. It
                     // ends once 3 is stored or something at least as high is already there.
                     while (now > seen && !most.compare_exchange_weak(seen, now)) {
                     }
                     // Holding the request open for 30 milliseconds gives the others time to
                     // overlap with it; without the pause the maximum could stay at 1.
                     std::this_thread::sleep_for(std::chrono::milliseconds(30));
                     --in_flight;
                     res.set_content(doc, "application/json");
                   });
  }
  std::string input;
  for (int i = 0; i < 24; ++i) input += "cargo c" + std::to_string(i) + "\n";
  CliResult r =
      RunCli({"batch", "package", "--jobs", "3", "--base-url", server_.BaseURL()}, CliInput{input});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Lines(r.out).size(), 24u);
  EXPECT_LE(most.load(), 3);
  // Two is enough to show that requests run in parallel. Asking for exactly three would make the
  // test depend on scheduling.
  EXPECT_GE(most.load(), 2);
}

// --timeout bounds each request, not the batch: lines that each take a tenth of it pass, one
// after another, for longer than it in all, while a stalled request fails alone. --rate spaces
// the requests to one registry.
TEST_F(CliBatchTest, TimeoutAndRateApplyPerRequest) {
  for (int i = 0; i < 12; ++i) {
    const std::string name = "slow" + std::to_string(i);
    server_.Handle("/api/v1/crates/" + name,
                   [doc = CrateDoc(name, i)](const httplib::Request&, httplib::Response& res) {
                     std::this_thread::sleep_for(std::chrono::milliseconds(100));
                     res.set_content(doc, "application/json");
                   });
  }
  server_.Handle("/api/v1/crates/stall", [this](const httplib::Request&, httplib::Response& res) {
    // Ten seconds is far beyond the one-second timeout used below, so the client gives up before
    // this answer is sent.
    server_.StallUntilStopped(std::chrono::seconds(10));
    res.set_content("{}", "application/json");
  });
  // The stalled line comes first and there is only one job, so the twelve lines after it are
  // answered only if its failure does not end the batch.
  std::string input = "cargo stall\n";
  for (int i = 0; i < 12; ++i) input += "cargo slow" + std::to_string(i) + "\n";
  const auto start = std::chrono::steady_clock::now();
  CliResult r = RunCli({"batch", "versions", "--jobs", "1", "--timeout", "1", "--retries", "0",
                        "--base-url", server_.BaseURL()},
                       CliInput{input});
  // One second for the timeout and twelve waits of 100 milliseconds make 2200 milliseconds. That
  // is more than twice the timeout, which shows that it does not limit the batch as a whole.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2200));
  EXPECT_EQ(r.exit_code, 5) << r.err;
  const auto out = Lines(r.out);
  ASSERT_EQ(out.size(), 13u) << r.out;
  // A request that runs out of time is reported under the same kind as a connection that cannot be
  // made.
  EXPECT_EQ(Str(Member(Member(ParseOrFail(out[0]), "error"), "kind")), "transport") << out[0];
  for (std::size_t i = 1; i < out.size(); ++i) {
    EXPECT_THAT(Keys(ParseOrFail(out[i])), ::testing::ElementsAre("input", "result")) << out[i];
  }

  // Six requests at five a second, one token at a time: a second at least.
  std::string six;
  for (int i = 0; i < 6; ++i) six += "cargo slow" + std::to_string(i) + "\n";
  // Five a second means 200 milliseconds between requests, and six requests have five gaps, which
  // gives the 1000 milliseconds checked below. With six jobs and 100 milliseconds per answer the
  // batch would finish far sooner if the rate were ignored.
  const auto rated = std::chrono::steady_clock::now();
  CliResult paced =
      RunCli({"batch", "package", "--jobs", "6", "--rate", "5", "--base-url", server_.BaseURL()},
             CliInput{six});
  EXPECT_EQ(paced.exit_code, 0) << paced.err;
  EXPECT_GE(std::chrono::steady_clock::now() - rated, std::chrono::milliseconds(1000));
}

TEST_F(CliBatchTest, ProgressOnlyOnATerminal) {
  server_.Serve("/api/v1/crates/one", 200, CrateDoc("one", 1));
  const std::string input = "cargo one\ncargo missing\nnosuch x\n";
  const std::vector<std::string> args = {"batch", "versions", "--base-url", server_.BaseURL()};
  CliResult piped = RunCli(args, CliInput{input});
  EXPECT_EQ(piped.exit_code, 5);
  EXPECT_THAT(piped.err, IsEmpty());

  // The second member makes the tool see a terminal; the arguments and the input are the same as
  // in the piped run.
  CliResult terminal = RunCli(args, CliInput{input, true});
  EXPECT_EQ(terminal.exit_code, 5);
  EXPECT_EQ(terminal.out, piped.out);  // stdout is the same
  // The missing crate and the unknown ecosystem are the two failures. The text after the last
  // comma is left out of the comparison.
  EXPECT_THAT(terminal.err, HasSubstr("tessary: 3/3 done, 2 failed, "));
  EXPECT_THAT(terminal.err, ::testing::EndsWith("\r\n"));
}

// Mistakes in the command line or the input file end the run with exit code 2 before any line is
// answered, so standard output stays empty.
TEST_F(CliBatchTest, UsageErrors) {
  // The file exists and can be read, so the cases that use it fail for the argument under test and
  // not for a missing file.
  TempFile file("cargo one\n");
  // A directory serves as an input that fails on reading, which has its own message, unlike the
  // path that cannot be opened at all.
  const std::string dir = ::testing::TempDir();
  struct Case {
    std::vector<std::string> args;
    std::string message;
    bool usage_text;  // followed by the synopsis
  };
  // Messages are compared by their start, so some entries leave out the hint in brackets. The
  // --jobs values 0 and 257 lie just outside the accepted range of 1 to 256. A --trust-host value
  // must be a bare host with an optional port: a scheme, user information or an empty value is
  // refused.
  const std::vector<Case> cases = {
      {{"batch"}, "missing argument: COMMAND", true},
      {{"batch", "frobnicate"}, "unknown batch command: frobnicate", true},
      {{"batch", "ecosystems"}, "unknown batch command: ecosystems", true},
      {{"batch", "versions", file.Path(), "extra"}, "unexpected argument: extra", true},
      {{"batch", "versions", file.Path(), "--format", "table"},
       "batch writes JSON Lines: --format table is not available",
       true},
      {{"batch", "versions", file.Path(), "--jobs", "0"},
       "invalid --jobs value: 0 (want 1 to 256)",
       true},
      {{"batch", "versions", file.Path(), "--jobs", "257"}, "invalid --jobs value: 257", true},
      {{"batch", "versions", file.Path(), "--rate", "-1"}, "invalid --rate value: -1", true},
      {{"batch", "versions", file.Path(), "--rate", "fast"}, "invalid --rate value: fast", true},
      {{"batch", "versions", file.Path(), "--trust-host", "http://127.0.0.1:1"},
       "invalid --trust-host value: http://127.0.0.1:1 (want HOST or HOST:PORT)",
       true},
      {{"batch", "versions", file.Path(), "--trust-host", "user@127.0.0.1"},
       "invalid --trust-host value: user@127.0.0.1",
       true},
      {{"batch", "versions", file.Path(), "--trust-host", ""},
       "invalid --trust-host value: ",
       true},
      {{"versions", "cargo", "one", "--trust-host", "127.0.0.1"},
       "option --trust-host applies to batch only",
       true},
      {{"batch", "versions", "/nonexistent/tessary-batch"},
       "cannot open /nonexistent/tessary-batch: No such file or directory",
       false},
      {{"batch", "versions", dir}, "cannot read " + dir + ": Is a directory", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    CliResult r = RunCli(c.args, CliInput{""});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_THAT(r.err, StartsWith("tessary: " + c.message));
    // A wrong command line is followed by the synopsis. A file that cannot be opened or read gives
    // a single line, since the command itself was well formed.
    if (c.usage_text) {
      EXPECT_THAT(r.err, HasSubstr("\nusage: tessary package"));
    } else {
      EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    }
  }
  // The count covers all the cases together, so none of them reached the network before being
  // refused.
  EXPECT_EQ(server_.RequestCount(), 0u);
}

}  // namespace
