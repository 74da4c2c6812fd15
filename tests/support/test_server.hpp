// A real HTTP server on 127.0.0.1 for tests and benchmarks (cpp-httplib), running on a background
// thread from construction to destruction. Handlers are registered by exact path; every request
// and every accepted TCP connection is recorded. All members are safe to call from any thread.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/loopback.hpp"

namespace tessary::testing {

/// An httplib task queue that counts what it is given: the server hands it one job per accepted
/// TCP connection, which makes it a reliable connection counter.
class ConnectionCountingQueue final : public httplib::TaskQueue {
 public:
  ConnectionCountingQueue(std::size_t threads, std::atomic<std::size_t>& count)
      : pool_(threads), count_(count) {}
  void enqueue(std::function<void()> fn) override {
    ++count_;
    pool_.enqueue(std::move(fn));
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
  std::atomic<std::size_t>& count_;
};

/// Binds `server` to a free port on `host` and serves it on `thread` (which must be empty), back
/// once it runs; returns the port. Throws std::runtime_error("WHO: cannot bind to HOST").
inline int StartOnFreePort(httplib::Server& server, const std::string& host, std::thread& thread,
                           const std::string& who) {
  const int port = server.bind_to_any_port(host);
  if (port <= 0) throw std::runtime_error(who + ": cannot bind to " + host);
  thread = std::thread([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port;
}

/// One request as the server received it.
struct ReceivedRequest {
  std::string Path;    ///< decoded path, without the query
  std::string Target;  ///< the request target exactly as sent on the wire
  httplib::Headers Headers;
  int RemotePort = 0;
  std::string Method{};  ///< "GET" or "POST"
  std::string Body{};    ///< what a POST sent

  /// Every value of header `name` (compared without regard to case).
  std::vector<std::string> HeaderValues(const std::string& name) const {
    std::vector<std::string> out;
    auto [first, last] = Headers.equal_range(name);
    for (auto it = first; it != last; ++it) out.push_back(it->second);
    return out;
  }
};

class TestServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  /// `threads` bounds how many connections are served at once (kept-alive ones included);
  /// `record` = false keeps no request log (for benchmarks).
  explicit TestServer(std::size_t threads = 48, bool record = true) : record_(record) {
    server_.new_task_queue = [this, threads] {
      return new ConnectionCountingQueue(threads, connections_);
    };
    server_.set_keep_alive_max_count(100000);
    server_.set_keep_alive_timeout(5);
    server_.set_tcp_nodelay(true);  // headers and body go out in separate writes
    // Every path, also one whose decoded form holds a line break ("." does not match those).
    server_.Get("[\\s\\S]*", [this](const httplib::Request& req, httplib::Response& res) {
      Dispatch(req, res);
    });
    server_.Post("[\\s\\S]*", [this](const httplib::Request& req, httplib::Response& res) {
      Dispatch(req, res);
    });
    port_ = StartOnFreePort(server_, "127.0.0.1", thread_, "test server");
  }

  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  ~TestServer() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    stop_cv_.notify_all();
    server_.stop();
    // Idle kept-alive connections would hold the server's threads until their keep-alive timeout;
    // shutting those sockets down lets the server stop at once.
    ShutdownAcceptedSockets(port_);
    thread_.join();
  }

  int Port() const { return port_; }
  /// "http://127.0.0.1:PORT", without a trailing slash.
  std::string BaseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string URL(const std::string& path) const { return BaseURL() + path; }

  /// Serves GET and POST `path` (exact match on the decoded path) with `handler`. Unregistered
  /// paths get 404 with an empty body.
  void Handle(std::string path, Handler handler) {
    std::lock_guard lock(mu_);
    handlers_[std::move(path)] = std::make_shared<Handler>(std::move(handler));
  }
  /// Serves `path` with a fixed status, body and content type.
  void Serve(std::string path, int status, std::string body,
             std::string content_type = "application/json") {
    Handle(std::move(path),
           [status, body = std::move(body), content_type = std::move(content_type)](
               const httplib::Request&, httplib::Response& res) {
             res.status = status;
             res.set_content(body, content_type.c_str());
           });
  }

  /// Blocks until the server is being destroyed or `timeout` passes; for handlers that stall.
  void StallUntilStopped(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock lock(mu_);
    stop_cv_.wait_for(lock, timeout, [this] { return stopping_; });
  }

  /// Blocks until at least `n` requests have arrived (or `timeout` passes); true when they have.
  bool WaitForRequests(std::size_t n,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
    std::unique_lock lock(mu_);
    return request_cv_.wait_for(lock, timeout, [&] { return log_.size() >= n; });
  }

  std::vector<ReceivedRequest> Requests() const {
    std::lock_guard lock(mu_);
    return log_;
  }
  std::size_t RequestCount() const {
    std::lock_guard lock(mu_);
    return log_.size();
  }
  /// TCP connections accepted so far.
  std::size_t ConnectionCount() const { return connections_.load(); }

 private:
  void Dispatch(const httplib::Request& req, httplib::Response& res) {
    std::shared_ptr<Handler> handler;
    {
      std::lock_guard lock(mu_);
      if (record_) {
        ReceivedRequest received{req.path,        req.target, req.headers,
                                 req.remote_port, req.method, req.body};
        // httplib adds the peer's address as pseudo-headers; they were not sent by the client.
        for (const char* name : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"}) {
          received.Headers.erase(name);
        }
        log_.push_back(std::move(received));
      }
      if (auto it = handlers_.find(req.path); it != handlers_.end()) handler = it->second;
    }
    request_cv_.notify_all();
    if (handler) {
      (*handler)(req, res);
    } else {
      res.status = 404;
    }
  }

  httplib::Server server_;
  const bool record_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<std::size_t> connections_{0};

  mutable std::mutex mu_;
  mutable std::condition_variable request_cv_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::map<std::string, std::shared_ptr<Handler>> handlers_;
  std::vector<ReceivedRequest> log_;
};

}  // namespace tessary::testing
