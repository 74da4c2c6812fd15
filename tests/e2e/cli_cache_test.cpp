// The tool's response cache end to end: the built binary run twice (and twice at once) against a
// local server with --cache or TESSARY_CACHE, and what the server saw.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "support/scratch_dir.hpp"
#include "support/test_server.hpp"

// Runs the built tool as a child process against a local HTTP server and checks its response cache
// from the outside, by exit code, output and the requests the server counted. Start launches a
// process with its output sent to files, and Finish waits for it and reads them back. The
// fixture's Run joins the two for one run at a time, while the concurrency test calls them
// separately so that processes overlap. Serve's handler tells whole downloads from 304 answers,
// and those two counters are what most cache checks rest on.
extern char** environ;

namespace {

using tessary::testing::ScratchDir;
using tessary::testing::TestServer;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr std::string_view kCrateDoc = R"({
  "crate": {"id": "demo", "name": "demo", "description": "a demo"},
  "versions": [{"id": 2, "num": "1.0.0", "created_at": "2023-01-01T00:00:00Z"},
               {"id": 1, "num": "0.1.0", "created_at": "2022-01-01T00:00:00Z"}]
})";

// An exit_code of -1 means the process never started, since Finish yields 0 or more for one it has
// waited for.
struct CliRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// A file that can't be opened reads as an empty string, not as an error.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts the tool with `args` and `env` (added to ours, less proxies and TESSARY_CACHE); its
// output goes to files in `dir` named after `tag`.
pid_t Start(const ScratchDir& dir, const std::string& tag, const std::vector<std::string>& args,
            const std::vector<std::string>& env) {
  // The strings live here and envp only points into them, so pointers are taken once the vector is
  // complete; a later insertion could move the strings and leave them dangling. The same holds for
  // argv_storage.
  std::vector<std::string> env_storage;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry = *e;
    // An inherited TESSARY_CACHE would give a cache to runs meant to have none, and a proxy
    // setting could divert requests from the local server. Both spellings are matched, such as
    // http_proxy= and HTTPS_PROXY=.
    if (entry.starts_with("TESSARY_CACHE=") || entry.find("_proxy=") != std::string_view::npos ||
        entry.find("_PROXY=") != std::string_view::npos) {
      continue;
    }
    env_storage.emplace_back(entry);
  }
  // Added after the filter, so a TESSARY_CACHE the test passes itself does reach the tool.
  env_storage.insert(env_storage.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : env_storage) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_storage{TESSARY_CLI_PATH};
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = dir.File(tag + ".out"), err = dir.File(tag + ".err");
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno, so rc is what gets reported. It
  // takes argv[0] as a path and does not search PATH.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) ADD_FAILURE() << "posix_spawn: " << std::strerror(rc);
  return rc == 0 ? pid : -1;
}

CliRun Finish(const ScratchDir& dir, const std::string& tag, pid_t pid) {
  CliRun r;
  if (pid < 0) return r;
  int status = 0;
  // A signal can interrupt the wait, which is then repeated; otherwise status would be read before
  // it was set.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by signal follows the shell's convention: signal 9 gives 137, so a crash can't pass for
  // exit code 0.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Read only after the wait, when the process has finished writing.
  r.out = Slurp(dir.File(tag + ".out"));
  r.err = Slurp(dir.File(tag + ".err"));
  return r;
}

class CliCache : public ::testing::Test {
 protected:
  // Serves the crate document with `headers`, answering 304 to a request whose If-None-Match is
  // the ETag among them; counts full and conditional requests.
  void Serve(std::vector<std::pair<std::string, std::string>> headers) {
    server_.Handle("/api/v1/crates/demo",
                   [this, headers](const httplib::Request& req, httplib::Response& res) {
                     std::string etag;
                     for (const auto& [k, v] : headers) {
                       res.set_header(k, v);
                       if (k == "ETag") etag = v;
                     }
                     // A missing If-None-Match reads as an empty string, so without the empty
                     // check a plain request would get a 304 whenever no ETag is configured.
                     if (!etag.empty() && req.get_header_value("If-None-Match") == etag) {
                       ++conditional_;
                       res.status = 304;
                       return;
                     }
                     ++full_;
                     res.set_content(std::string(kCrateDoc), "application/json");
                   });
  }

  CliRun Run(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    // The counter gives each run its own output files, so a second run never overwrites the
    // first's.
    static int n = 0;
    const std::string tag = "run" + std::to_string(n++);
    args.insert(args.begin(), {"versions", "cargo", "demo", "--base-url", server_.BaseURL()});
    return Finish(dir_, tag, Start(dir_, tag, args, env));
  }

  TestServer server_;
  ScratchDir dir_;
  // Atomic because the server's handlers update them off the test's thread.
  std::atomic<int> full_{0}, conditional_{0};
};

TEST_F(CliCache, SecondRunDownloadsNothingWhole) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::string> flags;
    int conditional;  // the second run's conditional requests (0: it sent none)
  };
  const Case cases[] = {
      {"fresh_by_default", {{"ETag", "\"v1\""}}, {}, 0},
      {"revalidated_when_stale", {{"ETag", "\"v1\""}, {"Cache-Control", "max-age=0"}}, {}, 1},
      {"max_age_flag_zero", {{"ETag", "\"v1\""}}, {"--max-age", "0"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    full_ = 0;
    conditional_ = 0;
    Serve(c.headers);
    std::vector<std::string> flags = c.flags;
    // Each case has its own database file, so its first run always starts without a cached answer.
    flags.insert(flags.end(), {"--cache", dir_.File(std::string(c.name) + ".db")});
    CliRun first = Run(flags);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    CliRun second = Run(flags);
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.out, first.out);
    EXPECT_THAT(second.out, HasSubstr("0.1.0"));
    EXPECT_THAT(first.err + second.err, IsEmpty());
    EXPECT_EQ(full_.load(), 1);
    EXPECT_EQ(conditional_.load(), c.conditional);
  }
}

TEST_F(CliCache, EnvironmentNamesTheCacheAndTheFlagsWin) {
  Serve({{"ETag", "\"v1\""}});
  const std::string env = "TESSARY_CACHE=" + dir_.File("env.db");
  ASSERT_EQ(Run({}, {env}).exit_code, 0);
  ASSERT_EQ(Run({}, {env}).exit_code, 0);
  EXPECT_EQ(full_.load(), 1) << "TESSARY_CACHE is used";
  ASSERT_EQ(Run({"--no-cache"}, {env}).exit_code, 0);
  EXPECT_EQ(full_.load(), 2) << "--no-cache asks the server";
  // flag.db is new, so using it costs a download, whereas env.db already holds the answer and
  // would have left the count at 2.
  ASSERT_EQ(Run({"--cache", dir_.File("flag.db")}, {env}).exit_code, 0);
  EXPECT_EQ(full_.load(), 3) << "--cache wins over TESSARY_CACHE";
  ASSERT_EQ(Run({}).exit_code, 0);
  EXPECT_EQ(full_.load(), 4) << "no cache unless asked";
}

TEST_F(CliCache, UnusableCacheIsOneWarningAndTheAnswer) {
  Serve({{"ETag", "\"v1\""}});
  // A regular file stands where the path needs a directory, so the database can't be created even
  // by a privileged user.
  std::ofstream(dir_.File("plain-file")) << "x";
  const std::string path = dir_.File("plain-file/cache.db");
  CliRun r = Run({"--cache", path});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, HasSubstr("0.1.0"));
  EXPECT_THAT(r.err, StartsWith("tessary: warning: cache unavailable: sqlite " + path + ": "));
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST_F(CliCache, BadCacheOptionsAreUsageErrors) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--cache", ""},
                                               {"--max-age", "-1"},
                                               {"--max-age", "soon"},
                                               {"--no-cache=yes"}}) {
    CliRun r = Run(args);
    EXPECT_EQ(r.exit_code, 2) << args[0];
    EXPECT_THAT(r.err, HasSubstr("usage:"));
  }
}

TEST_F(CliCache, RunsAtOnceShareOneFile) {
  // With max-age=0 a stored entry is stale at once, so later runs must ask the server and their
  // use of the entry shows up as a 304.
  Serve({{"ETag", "\"v1\""}, {"Cache-Control", "max-age=0"}});
  // The full command line is spelled out because Run, which normally supplies it, would wait for
  // each process before starting the next.
  const std::vector<std::string> flags = {"versions",
                                          "cargo",
                                          "demo",
                                          "--base-url",
                                          server_.BaseURL(),
                                          "--cache",
                                          dir_.File("shared.db")};
  std::vector<pid_t> pids;
  for (int i = 0; i < 4; ++i) pids.push_back(Start(dir_, "at-once" + std::to_string(i), flags, {}));
  for (int i = 0; i < 4; ++i) {
    CliRun r = Finish(dir_, "at-once" + std::to_string(i), pids[static_cast<std::size_t>(i)]);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.err, IsEmpty());
    EXPECT_THAT(r.out, HasSubstr("0.1.0"));
  }
  // After them, the file holds the entry: the next run only revalidates it.
  const int full_before = full_.load();
  ASSERT_EQ(Finish(dir_, "after", Start(dir_, "after", flags, {})).exit_code, 0);
  EXPECT_EQ(full_.load(), full_before);
  EXPECT_GE(conditional_.load(), 1);
}

}  // namespace
