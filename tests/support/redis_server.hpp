// A real redis-server on 127.0.0.1 for tests: started on a free port in a scratch directory of its
// own, with no persistence, stopped (SIGTERM, reaped) by the destructor, or when the thread that
// started it ends (a crashed test leaves no server behind). Tests skip when redis-server is not
// on the PATH (see Available()). Not thread-safe: drive it from the thread that made it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <hiredis.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/loopback.hpp"

extern char** environ;

namespace tessary::testing {

/// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
inline int FreeLoopbackPort() {
  const LoopbackSocket bound = BindLoopbackSocket();
  if (bound.fd < 0) throw std::runtime_error("redis test server: no socket");
  ::close(bound.fd);
  if (bound.port == 0) throw std::runtime_error("redis test server: no free port");
  return bound.port;
}

/// "redis://127.0.0.1:PORT".
inline std::string LoopbackRedisURL(int port) {
  return "redis://127.0.0.1:" + std::to_string(port);
}

struct RedisReplyDeleter {
  void operator()(redisReply* r) const { freeReplyObject(r); }
};
using RedisReply = std::unique_ptr<redisReply, RedisReplyDeleter>;

class RedisServer {
 public:
  /// The redis-server found on the PATH, or nothing.
  static std::optional<std::string> Executable() {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
      const std::size_t colon = dirs.find(':');
      const std::string dir(dirs.substr(0, colon));
      dirs = colon == std::string_view::npos ? "" : dirs.substr(colon + 1);
      if (dir.empty()) continue;
      const std::string candidate = dir + "/redis-server";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
  }
  static bool Available() { return Executable().has_value(); }
  static constexpr std::string_view kSkipMessage =
      "redis-server is not on the PATH (Debian's redis-server package; scripts/setup installs it)";

  /// Starts a server; `extra` are more command-line options ("--requirepass", "x"). Throws
  /// std::runtime_error when it does not come up.
  explicit RedisServer(std::vector<std::string> extra = {}) : extra_(std::move(extra)) {
    auto exe = Executable();
    if (!exe) throw std::runtime_error(std::string(kSkipMessage));
    exe_ = *exe;
    std::string tmpl = (std::filesystem::temp_directory_path() / "tessary-redis-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("redis test server: mkdtemp");
    dir_ = tmpl;
    // Another process may take the port between the probe and the server's bind: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = FreeLoopbackPort();
      if (TryStart()) return;
    }
    std::filesystem::remove_all(dir_);
    throw std::runtime_error("redis test server: redis-server did not start; see its log");
  }

  ~RedisServer() {
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  RedisServer(const RedisServer&) = delete;
  RedisServer& operator=(const RedisServer&) = delete;

  int Port() const { return port_; }
  /// "redis://127.0.0.1:PORT/DB", with `credentials` ("user:pw@" or ":pw@") when given.
  std::string URL(int db = 0, std::string_view credentials = "") const {
    return "redis://" + std::string(credentials) + "127.0.0.1:" + std::to_string(port_) + "/" +
           std::to_string(db);
  }
  bool Running() const { return pid_ > 0; }

  /// Stops the server (SIGTERM) and reaps it.
  void Stop() { Signal(SIGTERM); }
  /// Ends it at once (SIGKILL), as a crash would.
  void Kill() { Signal(SIGKILL); }
  /// Starts it again on the same port (its data is gone: it keeps none).
  void Restart() {
    if (pid_ > 0) return;
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (TryStart()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("redis test server: restart on the same port failed");
  }
  /// Freezes and thaws the process (SIGSTOP / SIGCONT): a server that accepts but never answers.
  void Pause() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
  }
  void Resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
  }

  /// Runs one command on a connection of the test's own (binary-safe arguments); null when the
  /// server could not be reached.
  RedisReply Command(std::initializer_list<std::string_view> args, std::string_view password = "") {
    using Ctx = std::unique_ptr<redisContext, void (*)(redisContext*)>;
    Ctx c(redisConnectWithTimeout("127.0.0.1", port_, timeval{2, 0}), redisFree);
    if (!c || c->err != 0) return nullptr;
    if (!password.empty()) {
      RedisReply auth(static_cast<redisReply*>(
          redisCommand(c.get(), "AUTH %b", password.data(), password.size())));
    }
    std::vector<const char*> argv;
    std::vector<std::size_t> lens;
    for (std::string_view a : args) {
      argv.push_back(a.data());
      lens.push_back(a.size());
    }
    return RedisReply(static_cast<redisReply*>(
        redisCommandArgv(c.get(), static_cast<int>(argv.size()), argv.data(), lens.data())));
  }

 private:
  bool TryStart() {
    const std::string log = dir_ + "/redis.log";
    std::vector<std::string> args = {exe_,
                                     "--port",
                                     std::to_string(port_),
                                     "--bind",
                                     "127.0.0.1",
                                     "--save",
                                     "",
                                     "--appendonly",
                                     "no",
                                     "--daemonize",
                                     "no",
                                     "--dir",
                                     dir_,
                                     "--logfile",
                                     log};
    args.insert(args.end(), extra_.begin(), extra_.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Fork and exec rather than posix_spawn, so that the child can ask for SIGTERM when its
    // parent goes. Only async-signal-safe calls in the child.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      const int null_fd = ::open("/dev/null", O_RDWR);
      if (null_fd >= 0) {
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
      }
      ::execve(exe_.c_str(), argv.data(), environ);
      ::_exit(127);
    }
    pid_ = pid;

    // Up when it answers PING (an error such as NOAUTH is an answer too); gone when it exited.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      if (RedisReply pong = Command({"PING"}); pong) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Kill();
    return false;
  }

  void Signal(int sig) {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);  // a paused server must run to act on SIGTERM
    ::kill(pid_, sig);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

  std::string exe_;
  std::vector<std::string> extra_;
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace tessary::testing
