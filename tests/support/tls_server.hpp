// A TLS server on a loopback address (127.0.0.1 unless told otherwise) for tests (cpp-httplib's
// SSLServer with a TestCertificate), running on a background thread from construction to
// destruction, answering every GET with "ok" and the server's name. All members are safe to call
// from any thread.
#pragma once

#include <httplib.h>

#include <string>
#include <thread>

#include "support/loopback.hpp"
#include "support/test_certificate.hpp"
#include "support/test_server.hpp"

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
    port_ = StartOnFreePort(server_, host_, thread_, "TLS server");
  }
  TLSServer(const TLSServer&) = delete;
  TLSServer& operator=(const TLSServer&) = delete;
  ~TLSServer() {
    server_.stop();
    // Kept-alive connections would hold the server's threads until their keep-alive timeout.
    ShutdownAcceptedSockets(port_);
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
  httplib::SSLServer server_;
  const std::string name_;
  const std::string host_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace tessary::testing
