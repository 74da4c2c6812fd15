// Runs the built tessary tool as a child process (TESSARY_CLI_PATH) and collects its exit code,
// stdout and stderr; plus small readers of its JSON output. For the end-to-end tests of the tool.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tessary/tessary.hpp>
#include <vector>

extern char** environ;

namespace tessary::testing {

struct CliResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

struct CliInput {
  /// What the child reads on stdin; without it, stdin is /dev/null.
  std::optional<std::string> stdin_text;
  /// Stderr is a pseudo-terminal (read back with the terminal's "\r\n" line ends) instead of a
  /// pipe.
  bool stderr_terminal = false;
  /// More environment entries ("NAME=value") on top of ChildEnvironment().
  std::vector<std::string> env{};
};

// The environment of the child: ours without proxy settings, so that requests to 127.0.0.1 can
// never be sent anywhere else, and without a developer's own cache, which must not answer them.
inline std::vector<std::string> ChildEnvironment() {
  static constexpr std::string_view kDropped[] = {
      "http_proxy=",  "https_proxy=", "all_proxy=",    "HTTP_PROXY=",
      "HTTPS_PROXY=", "ALL_PROXY=",   "TESSARY_CACHE="};
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry = *e;
    if (std::none_of(std::begin(kDropped), std::end(kDropped),
                     [&](std::string_view d) { return entry.starts_with(d); })) {
      env.emplace_back(entry);
    }
  }
  return env;
}

// The pseudo-terminal's two ends: `controller` read by the test, `terminal` given to the child.
inline bool OpenTerminal(int& controller, int& terminal) {
  controller = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (controller < 0 || grantpt(controller) != 0 || unlockpt(controller) != 0) return false;
  const char* name = ptsname(controller);
  if (name == nullptr) return false;
  terminal = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  return terminal >= 0;
}

// Runs the tool with `args` and collects everything it writes and its exit code.
inline CliResult RunCli(const std::vector<std::string>& args, const CliInput& input = {}) {
  // A child that exits before reading all of stdin must not kill the test with SIGPIPE.
  static const bool kIgnoredSigpipe = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)kIgnoredSigpipe;

  CliResult result;
  int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  if (input.stderr_terminal) {
    if (!OpenTerminal(err_pipe[0], err_pipe[1])) {
      ADD_FAILURE() << "pseudo-terminal: " << std::strerror(errno);
      return result;
    }
  } else if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  if (input.stdin_text && pipe2(in_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  if (input.stdin_text) {
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }

  std::vector<std::string> argv_storage{TESSARY_CLI_PATH};
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_storage = ChildEnvironment();
  env_storage.insert(env_storage.end(), input.env.begin(), input.env.end());
  std::vector<char*> envp;
  for (auto& e : env_storage) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (in_pipe[0] >= 0) close(in_pipe[0]);
  if (rc != 0) {
    ADD_FAILURE() << "posix_spawn " << argv[0] << ": " << std::strerror(rc);
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (in_pipe[1] >= 0) close(in_pipe[1]);
    return result;
  }

  // Stdin is fed and both outputs drained together, so that no pipe can fill up and stall
  // either side.
  std::string_view to_write = input.stdin_text ? std::string_view(*input.stdin_text) : "";
  if (in_pipe[1] >= 0) {
    fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
    if (to_write.empty()) {
      close(in_pipe[1]);
      in_pipe[1] = -1;
    }
  }
  pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_pipe[1], POLLOUT, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_outputs = 2;
  while (open_outputs > 0) {
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {  // a terminal's end reads EIO once the child is gone
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_outputs;
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t n = write(fds[2].fd, to_write.data(), to_write.size());
      if (n > 0) to_write.remove_prefix(static_cast<std::size_t>(n));
      if (to_write.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

inline tessary::JsonValue ParseOrFail(const std::string& text) {
  auto parsed = tessary::json::Parse(text);
  if (!parsed) {
    ADD_FAILURE() << "output is not JSON: " << parsed.error().Message() << "\n" << text;
    return {};
  }
  return *parsed;
}

inline const tessary::JsonValue& Member(const tessary::JsonValue& v, const std::string& key) {
  static const tessary::JsonValue kMissing;
  const tessary::JsonValue* m = v.Find(key);
  if (m == nullptr) {
    ADD_FAILURE() << "no member " << key;
    return kMissing;
  }
  return *m;
}

inline std::string Str(const tessary::JsonValue& v) {
  const std::string* s = v.AsString();
  if (s == nullptr) {
    ADD_FAILURE() << "not a string";
    return {};
  }
  return *s;
}

inline std::vector<std::string> Keys(const tessary::JsonValue& v) {
  std::vector<std::string> keys;
  if (const auto* o = v.AsObject()) {
    for (const auto& [k, e] : *o) keys.push_back(k);
  } else {
    ADD_FAILURE() << "not an object";
  }
  return keys;
}

/// The lines of `text`, each without its "\n" (a last line without one included).
inline std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    lines.emplace_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

}  // namespace tessary::testing
