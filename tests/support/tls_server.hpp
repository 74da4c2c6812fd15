// A TLS server on a loopback address (127.0.0.1 unless told otherwise) for tests (cpp-httplib's
// SSLServer with a TestCertificate), running on a background thread from construction to
// destruction, answering every GET with "ok" and the server's name. All members are safe to call
// from any thread.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/test_certificate.hpp"

namespace tessary::testing {

class TLSServer {
 public:
  /// `host` is the loopback address to listen on; the certificate names only 127.0.0.1 and
  /// localhost, so another one (127.0.0.2) is a host the certificate does not match.
  TLSServer(const TestCertificate& cert, std::string name, std::string host = "127.0.0.1")
      : server_(cert.CertFile().c_str(), cert.KeyFile().c_str()),
        name_(std::move(name)),
        host_(std::move(host)) {
    server_.set_keep_alive_max_count(100000);
    server_.set_keep_alive_timeout(5);
    server_.Get("[\\s\\S]*", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content("ok " + name_, "text/plain");
    });
    port_ = server_.bind_to_any_port(host_);
    if (port_ <= 0) throw std::runtime_error("TLS server: cannot bind to " + host_);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  TLSServer(const TLSServer&) = delete;
  TLSServer& operator=(const TLSServer&) = delete;
  ~TLSServer() {
    server_.stop();
    // Kept-alive connections would hold the server's threads until their keep-alive timeout.
    ShutdownAcceptedSockets();
    thread_.join();
  }

  int Port() const { return port_; }
  /// "https://HOST:PORT" followed by `path`.
  std::string URL(const std::string& path = "/") const {
    return "https://" + host_ + ":" + std::to_string(port_) + path;
  }
  /// The body every request gets: "ok NAME".
  std::string Body() const { return "ok " + name_; }

 private:
  // Shuts down every connected socket of this process whose local end is the server's port.
  void ShutdownAcceptedSockets() const {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return;
    std::vector<int> fds;
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') fds.push_back(std::atoi(entry->d_name));
    }
    closedir(dir);
    for (int fd : fds) {
      sockaddr_in local{};
      socklen_t local_len = sizeof(local);
      if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) continue;
      if (local.sin_family != AF_INET || ntohs(local.sin_port) != port_) continue;
      sockaddr_in peer{};
      socklen_t peer_len = sizeof(peer);
      if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) continue;
      ::shutdown(fd, SHUT_RDWR);
    }
  }

  httplib::SSLServer server_;
  const std::string name_;
  const std::string host_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace tessary::testing
