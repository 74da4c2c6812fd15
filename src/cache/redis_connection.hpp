// The Redis URL and a small pool of hiredis connections to one server, shared by the Redis store
// and the Redis rate limiter. The pool is safe to use from any number of threads.
#pragma once

#include <hiredis.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessary/error.hpp"

namespace tessary::cache {

/// Where a Redis server is and how to log in; parsed from
/// "redis://[[USER]:PASSWORD@]HOST[:PORT][/DB]".
struct RedisAddress {
  std::string Host;  ///< a name or an address; an IPv6 address without its brackets
  int Port = 6379;
  int DB = 0;
  std::string User;      ///< empty for the default user
  std::string Password;  ///< empty for no AUTH

  /// "redis://HOST:PORT/DB", never with the credentials.
  std::string Describe() const;
};

/// The address a URL names, percent-escapes in the credentials decoded. The error never repeats
/// the URL, which may hold a password.
Result<RedisAddress> ParseRedisURL(std::string_view url);

struct ReplyDeleter {
  void operator()(redisReply* reply) const { freeReplyObject(reply); }
};
using Reply = std::unique_ptr<redisReply, ReplyDeleter>;

/// Connections to one server: a connection per command in flight, reused afterwards. A server
/// that cannot be reached fails the command at once; after a failure new connections are tried at
/// most once per back-off interval, and commands fail fast in between.
class RedisPool {
 public:
  using Clock = std::chrono::steady_clock;

  RedisPool(RedisAddress address, std::chrono::milliseconds timeout,
            Clock::duration backoff = std::chrono::seconds(1));
  ~RedisPool();
  RedisPool(const RedisPool&) = delete;
  RedisPool& operator=(const RedisPool&) = delete;

  /// Sends one command, given as its arguments (binary-safe), and returns the reply. An error
  /// reply from the server is a reply; an unreachable server, a broken connection or a timeout is
  /// an error.
  Result<Reply> Command(std::initializer_list<std::string_view> args);

  const RedisAddress& Address() const { return address_; }
  /// "redis redis://HOST:PORT/DB: " + `detail`, the form of every error about this server.
  Error MakeError(std::string_view detail) const;

 private:
  struct ContextDeleter {
    void operator()(redisContext* c) const { redisFree(c); }
  };
  using Connection = std::unique_ptr<redisContext, ContextDeleter>;

  // A pooled connection when there is one, else a new one (unless in back-off); `reused` tells
  // which.
  Result<Connection> Acquire(bool& reused);
  Result<Connection> Connect();
  void Release(Connection conn);
  // Records a failure: no new connection until the back-off has passed, and the idle
  // connections, which lead to the same server, are dropped.
  void MarkDown(const Error& error);

  const RedisAddress address_;
  const std::chrono::milliseconds timeout_;
  const Clock::duration backoff_;

  std::mutex mu_;
  std::vector<Connection> idle_;
  Clock::time_point retry_at_{};       // no new connection before this
  std::optional<Error> last_failure_;  // why, while in back-off
};

}  // namespace tessary::cache
