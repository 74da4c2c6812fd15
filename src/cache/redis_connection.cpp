/*
 * Parses a Redis URL into an address and runs commands over a pool of blocking hiredis
 * connections. Command takes a connection from Acquire, which reuses an idle one or calls Connect,
 * sends through Send, and hands the connection back with Release once a reply has come. A failure
 * goes to MarkDown, which starts a back-off during which Acquire returns the stored error at once.
 * The mutex guards the idle list and the back-off state; it is not held during network traffic, so
 * one slow command does not block the others.
 */
#include "cache/redis_connection.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/time.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <utility>

#include "core/text.hpp"
#include "core/url.hpp"

namespace tessary::cache {
namespace {

// The most idle connections kept; a burst of more calls in flight opens more, closed after use.
constexpr std::size_t kMaxIdle = 8;
// ContextFailure returns this text and Command compares against it to recognise a timeout, so both
// must use this constant.
constexpr std::string_view kTimedOut = "timed out";

// Callers pass fixed reasons, not pieces of the URL, which keeps a password out of the message.
Error BadURL(std::string_view why) {
  return MakePlainError("redis: invalid URL (want redis://[[USER]:PASSWORD@]HOST[:PORT][/DB]): " +
                        std::string(why));
}

// The whole text must be a number from 0 to `max`. "6379x" fails because parsing stops before the
// end, and a ten-digit number too big for int fails with a range error.
std::optional<int> ParseDecimal(std::string_view s, int max) {
  if (s.empty() || s.size() > 10) return std::nullopt;
  int value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || value < 0 || value > max) {
    return std::nullopt;
  }
  return value;
}

bool IsHostNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

timeval ToTimeval(std::chrono::milliseconds ms) {
  // A zero timeval as a socket timeout means to wait forever, so zero and negative timeouts become
  // one millisecond. 1500 ms gives 1 s and 500000 us.
  if (ms.count() <= 0) ms = std::chrono::milliseconds(1);
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  return tv;
}

// hiredis writes with write(2), which raises SIGPIPE when the server has gone away; by default
// that ends the process. This blocks SIGPIPE in the calling thread for the duration of a command
// and takes back a SIGPIPE that the command raised, leaving one that was pending before alone.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    // Must be read before the command runs: afterwards an older pending SIGPIPE could not be told
    // from a new one, since standard signals do not queue.
    was_pending_ = Pending();
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeGuard() {
    // The signal has to be consumed before the old mask returns, or unblocking would deliver it.
    // The zero timeout makes sigtimedwait poll rather than wait, and EINTR just repeats the poll.
    if (!was_pending_ && Pending()) {
      const timespec zero{};
      while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  static bool Pending() {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  }
  sigset_t pipe_;
  sigset_t old_;
  bool was_pending_ = false;
};

std::string ContextFailure(const redisContext* c) {
  // hiredis returns a null context when it cannot allocate one; other connect failures come as a
  // context with `err` set.
  if (c == nullptr) return "out of memory";
  std::string detail = c->errstr[0] != '\0' ? std::string(c->errstr) : "connection failed";
  // A read or write that ran into the socket timeout shows as EAGAIN.
  if (c->err == REDIS_ERR_IO && detail == "Resource temporarily unavailable") {
    detail = kTimedOut;
  }
  if (c->err == REDIS_ERR_EOF) detail = "the server closed the connection";
  return detail;
}

// One command with binary-safe arguments (each with its length, as "%b" takes them); null when
// the connection failed.
Reply Send(redisContext* c, std::initializer_list<std::string_view> args) {
  // These arrays borrow the caller's bytes for the duration of the call. Lengths are passed
  // separately, so arguments may contain zero bytes and need no terminator.
  std::vector<const char*> argv;
  std::vector<std::size_t> lens;
  argv.reserve(args.size());
  lens.reserve(args.size());
  for (std::string_view a : args) {
    argv.push_back(a.data());
    lens.push_back(a.size());
  }
  return Reply(static_cast<redisReply*>(
      redisCommandArgv(c, static_cast<int>(argv.size()), argv.data(), lens.data())));
}

}  // namespace

std::string RedisAddress::Describe() const {
  // Host is stored without brackets, so a colon in it marks an IPv6 address. The brackets go back
  // on to keep the port separable.
  const bool v6 = Host.find(':') != std::string::npos;
  return "redis://" + (v6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port) + "/" +
         std::to_string(DB);
}

Result<RedisAddress> ParseRedisURL(std::string_view url) {
  constexpr std::string_view kScheme = "redis://";
  // The hiredis this builds on has no TLS; a rediss:// URL must not quietly go out in the clear.
  if (core::EqualFoldASCII(url.substr(0, 9), "rediss://")) {
    return std::unexpected(BadURL("rediss:// (TLS) is not supported by this build"));
  }
  if (url.size() < kScheme.size() ||
      !core::EqualFoldASCII(url.substr(0, kScheme.size()), kScheme)) {
    return std::unexpected(BadURL("the scheme must be redis://"));
  }
  std::string_view rest = url.substr(kScheme.size());
  // The first slash ends the authority, so a slash in a password must be percent-escaped.
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  // Without the test for npos, npos + 1 would wrap to 0 and the whole rest would be taken for the
  // path.
  const std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash + 1);

  RedisAddress address;
  // The last '@' separates the credentials from the host, so an unescaped '@' in the password
  // still works.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
    const std::size_t colon = userinfo.find(':');
    if (colon == std::string_view::npos) {
      return std::unexpected(
          BadURL("credentials need a password, as :PASSWORD@ or USER:PASSWORD@"));
    }
    // Decoding comes after the split at the first colon, so an escaped colon is not a separator:
    // "a%3Ab:c" gives user "a:b" and password "c". The password may hold plain colons, the user
    // may not.
    auto user = core::PercentDecode(userinfo.substr(0, colon));
    auto password = core::PercentDecode(userinfo.substr(colon + 1));
    if (!user || !password) return std::unexpected(BadURL("bad percent-escape in the credentials"));
    // An empty Password means no AUTH to Connect, so accepting one here would silently skip the
    // login.
    if (password->empty()) return std::unexpected(BadURL("the password is empty"));
    address.User = std::move(*user);
    address.Password = std::move(*password);
  }

  std::string_view port_text;
  bool has_port = false;
  // Brackets are needed because an IPv6 address has colons itself. The loop below checks
  // characters, not the form of the address.
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected(BadURL("unclosed [ in the host"));
    const std::string_view v6 = authority.substr(1, close - 1);
    if (v6.empty()) return std::unexpected(BadURL("the host is empty"));
    for (char c : v6) {
      const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                      c == ':' || c == '.';
      if (!ok) return std::unexpected(BadURL("the host is not an IPv6 address"));
    }
    address.Host = std::string(v6);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::unexpected(BadURL("junk after the host"));
      port_text = after.substr(1);
      has_port = true;
    }
  } else {
    const std::size_t colon = authority.find(':');
    const std::string_view host = authority.substr(0, colon);
    if (host.empty()) return std::unexpected(BadURL("the host is empty"));
    for (char c : host) {
      if (!IsHostNameChar(c))
        return std::unexpected(BadURL("the host has a character not allowed"));
    }
    address.Host = std::string(host);
    if (colon != std::string_view::npos) {
      port_text = authority.substr(colon + 1);
      has_port = true;
    }
  }
  // has_port tells "host:", an error, from "host", which keeps the default port.
  if (has_port) {
    auto port = ParseDecimal(port_text, 65535);
    if (!port || *port == 0)
      return std::unexpected(BadURL("the port is not a number from 1 to 65535"));
    address.Port = *port;
  }

  // A bare trailing slash keeps database 0. Anything after the number, such as a second slash,
  // makes ParseDecimal fail.
  if (!path.empty()) {
    auto db = ParseDecimal(path, 1 << 30);
    if (!db) return std::unexpected(BadURL("the database is not a number"));
    address.DB = *db;
  }
  return address;
}

// Opens no connection; the first Command does.
RedisPool::RedisPool(RedisAddress address, std::chrono::milliseconds timeout,
                     Clock::duration backoff)
    : address_(std::move(address)), timeout_(timeout), backoff_(backoff) {}

RedisPool::~RedisPool() = default;

Error RedisPool::MakeError(std::string_view detail) const {
  return MakePlainError("redis " + address_.Describe() + ": " + std::string(detail));
}

// Returns a connection that is logged in and on the right database, so a pooled one needs no setup
// when reused. On an early return the unique_ptr frees the context.
Result<RedisPool::Connection> RedisPool::Connect() {
  Connection conn(
      redisConnectWithTimeout(address_.Host.c_str(), address_.Port, ToTimeval(timeout_)));
  if (!conn || conn->err != 0) {
    return std::unexpected(MakeError("connect: " + ContextFailure(conn.get())));
  }
  // The timeout given above limits connecting; this one limits the reads and writes that follow.
  if (redisSetTimeout(conn.get(), ToTimeval(timeout_)) != REDIS_OK) {
    return std::unexpected(MakeError("connect: " + ContextFailure(conn.get())));
  }
  redisEnableKeepAlive(conn.get());

  // Logs in and picks the database; a server's error reply names no credentials.
  auto setup = [&](std::initializer_list<std::string_view> args,
                   std::string_view what) -> std::optional<Error> {
    Reply reply = Send(conn.get(), args);
    if (!reply) return MakeError(std::string(what) + ": " + ContextFailure(conn.get()));
    if (reply->type == REDIS_REPLY_ERROR) {
      return MakeError(std::string(what) + ": " + std::string(reply->str, reply->len));
    }
    return std::nullopt;
  };
  // AUTH comes before SELECT, because a server that requires a password refuses other commands
  // until the login.
  if (!address_.Password.empty()) {
    auto err = address_.User.empty() ? setup({"AUTH", address_.Password}, "AUTH")
                                     : setup({"AUTH", address_.User, address_.Password}, "AUTH");
    if (err) return std::unexpected(*err);
  }
  // A new connection starts on database 0, so SELECT is needed just for another one.
  if (address_.DB != 0) {
    const std::string db = std::to_string(address_.DB);
    if (auto err = setup({"SELECT", db}, "SELECT")) return std::unexpected(*err);
  }
  return conn;
}

Result<RedisPool::Connection> RedisPool::Acquire(bool& reused) {
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      // Takes the connection released last, the one that has been idle for the shortest time.
      Connection conn = std::move(idle_.back());
      idle_.pop_back();
      reused = true;
      return conn;
    }
    // With the default back-off of one second, a failure at 10.0 s makes a call at 10.4 s return
    // the stored error without touching the network; from 11.0 s a connection is tried again.
    if (last_failure_ && Clock::now() < retry_at_) return std::unexpected(*last_failure_);
  }
  reused = false;
  auto conn = Connect();
  // A refused AUTH or SELECT starts the back-off too, not just an unreachable server.
  if (!conn) MarkDown(conn.error());
  return conn;
}

void RedisPool::Release(Connection conn) {
  std::lock_guard lock(mu_);
  // Command calls this after a reply, which proves the server is up, so the back-off ends early. A
  // connection beyond the limit is closed when `conn` is destroyed.
  last_failure_.reset();
  if (idle_.size() < kMaxIdle) idle_.push_back(std::move(conn));
}

void RedisPool::MarkDown(const Error& error) {
  // Declared before the lock so that it is destroyed after the unlock: the sockets are then closed
  // without holding the mutex.
  std::vector<Connection> dropped;
  std::lock_guard lock(mu_);
  last_failure_ = error;
  retry_at_ = Clock::now() + backoff_;
  dropped.swap(idle_);
}

Result<Reply> RedisPool::Command(std::initializer_list<std::string_view> args) {
  SigpipeGuard guard;
  // A pooled connection may have died while idle (a restarted server, an idle timeout): such a
  // failure is tried once more on a new connection before the server counts as down.
  for (int attempt = 0;; ++attempt) {
    bool reused = false;
    auto conn = Acquire(reused);
    if (!conn) return std::unexpected(conn.error());
    Reply reply = Send(conn->get(), args);
    // An error reply lands here as well; the connection still works and goes back to the pool.
    if (reply) {
      Release(std::move(*conn));
      return reply;
    }
    // The text is copied out of the context before the reset below frees it.
    const std::string failure = ContextFailure(conn->get());
    const bool timed_out = failure == kTimedOut;
    // Names the command but not its other arguments, which may be keys or data. `args` must
    // therefore not be empty.
    Error error = MakeError(std::string(*args.begin()) + ": " + failure);
    conn->reset();
    // A timeout is not retried, as that could double the caller's wait. The attempt count limits
    // the retry to one.
    if (reused && attempt == 0 && !timed_out) {
      std::vector<Connection> stale;
      {
        std::lock_guard lock(mu_);
        // If a restart broke three idle connections, the first fails here and the other two are
        // dropped, so that the second attempt does not pick up another dead one.
        stale.swap(idle_);
      }
      continue;
    }
    MarkDown(error);
    return std::unexpected(error);
  }
}

}  // namespace tessary::cache
