// Limits that hold against hostile or broken servers, end to end over the real curl transport: a
// body that never ends or inflates without bound stops at the client's limit, deep XML stops at a
// nesting limit, a redirect never drops https to http, and oversized headers are reported as such.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/gzip.hpp"
#include "support/test_certificate.hpp"
#include "support/test_server.hpp"
#include "tessary/tessary.hpp"

namespace tessary {
namespace {

using ::testing::HasSubstr;
using testing::TestServer;

Client LimitedClient(std::uint64_t max_body, int max_retries = 0, CurlOptions options = {}) {
  Client client;
  client.HTTPClient = NewCurlTransport(std::move(options));
  client.UserAgent = "tessary-test/1.0";
  client.MaxRetries = max_retries;
  client.BaseDelay = std::chrono::milliseconds(1);
  client.MaxBodyBytes = max_body;
  return client;
}

TEST(BodyLimit, EndlessAndInflatingBodiesStopAtTheLimitWithoutRetries) {
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 20;
  TestServer server;
  // A body that never ends.
  server.Handle("/endless", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink& sink) {
      static const std::string piece(64 << 10, ' ');
      return sink.write(piece.data(), piece.size());
    });
  });
  // 64 KiB on the wire that inflate to 64 MiB.
  const std::string bomb = testing::GzipOfZeros(std::size_t{64} << 20);
  ASSERT_LT(bomb.size(), std::size_t{1} << 20);
  server.Handle("/bomb", [&bomb](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    // Not exactly "application/json", which the test server would compress once more.
    res.set_content(bomb, "application/json; charset=utf-8");
  });
  // Announces more than the limit.
  server.Serve("/announced", 200, std::string(kLimit + 1, ' '));
  server.Serve("/fits", 200, std::string(kLimit, ' '));

  const Client client = LimitedClient(kLimit, /*max_retries=*/3);
  for (const char* path : {"/endless", "/bomb", "/announced"}) {
    SCOPED_TRACE(path);
    const std::size_t before = server.RequestCount();
    auto body = client.GetBody(Context::Background(), server.URL(path));
    ASSERT_FALSE(body.has_value());
    const auto* too_large = body.error().As<BodyTooLargeError>();
    ASSERT_NE(too_large, nullptr) << body.error().Message();
    EXPECT_EQ(too_large->Limit, kLimit);
    EXPECT_EQ(body.error().Message(),
              "response body larger than 1048576 bytes: " + server.URL(path));
    EXPECT_EQ(server.RequestCount() - before, 1u) << "retried";
  }
  auto fits = client.GetBody(Context::Background(), server.URL("/fits"));
  ASSERT_TRUE(fits.has_value()) << fits.error().Message();
  EXPECT_EQ(fits->size(), kLimit);

  // Through an adapter, the same error reaches the caller unchanged.
  auto npm = New("npm", server.BaseURL(), client);
  ASSERT_TRUE(npm.has_value());
  server.Handle("/huge", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string((2 << 20), ' '), "application/json");
  });
  auto versions = (*npm)->FetchVersions(Context::Background(), "huge");
  ASSERT_FALSE(versions.has_value());
  EXPECT_NE(versions.error().As<BodyTooLargeError>(), nullptr) << versions.error().Message();
}

TEST(XMLLimit, DeepNestingIsADecodeError) {
  TestServer server;
  const std::size_t depth = 100'000;
  std::string deep = "<metadata><versioning>";
  for (std::size_t i = 0; i < depth; ++i) deep += "<x>";
  for (std::size_t i = 0; i < depth; ++i) deep += "</x>";
  deep += "</versioning></metadata>";
  server.Serve("/g/deep/maven-metadata.xml", 200, deep, "application/xml");
  // Nesting within the limit, in elements the reader does not bind, still reads.
  std::string fine = "<metadata><versioning><versions><version>1.0</version></versions>";
  for (int i = 0; i < 1000; ++i) fine += "<x>";
  for (int i = 0; i < 1000; ++i) fine += "</x>";
  fine += "</versioning></metadata>";
  server.Serve("/g/fine/maven-metadata.xml", 200, fine, "application/xml");

  auto maven = New("maven", server.BaseURL(), LimitedClient(kDefaultMaxBodyBytes));
  ASSERT_TRUE(maven.has_value());
  auto deep_versions = (*maven)->FetchVersions(Context::Background(), "g:deep");
  ASSERT_FALSE(deep_versions.has_value());
  EXPECT_NE(deep_versions.error().As<DecodeError>(), nullptr) << deep_versions.error().Message();
  EXPECT_THAT(deep_versions.error().Message(), HasSubstr("nested deeper than 1024"));

  auto fine_versions = (*maven)->FetchVersions(Context::Background(), "g:fine");
  ASSERT_TRUE(fine_versions.has_value()) << fine_versions.error().Message();
  ASSERT_EQ(fine_versions->size(), 1u);
  EXPECT_EQ(fine_versions->front().Number, "1.0");
}

// A TLS server on 127.0.0.1 with a certificate of its own, for the redirect rules.
class TLSServer {
 public:
  explicit TLSServer(const testing::TestCertificate& cert)
      : server_(cert.CertFile().c_str(), cert.KeyFile().c_str()) {
    server_.set_keep_alive_timeout(1);  // so that stopping does not wait for idle connections
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TLSServer() {
    server_.stop();
    thread_.join();
  }
  httplib::SSLServer& Server() { return server_; }
  int Port() const { return port_; }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

TEST(Redirects, HTTPSNeverDropsToHTTP) {
  testing::TestCertificate cert;
  TestServer plain;
  plain.Serve("/target", 200, "{}");
  TLSServer tls(cert);
  const std::string https_base = "https://127.0.0.1:" + std::to_string(tls.Port());
  tls.Server().Get("/to-http", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(plain.URL("/target"));
  });
  // Another host name of the same server: a cross-host redirect that stays on https.
  tls.Server().Get("/to-https", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("https://localhost:" + std::to_string(tls.Port()) + "/target");
  });
  tls.Server().Get("/target", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"over\":\"tls\"}", "application/json");
  });
  // Plain http may still redirect to https.
  plain.Handle("/up", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", https_base + "/target");
  });

  CurlOptions options;
  options.CAFile = cert.CertFile();
  const Client client = LimitedClient(kDefaultMaxBodyBytes, 0, options);

  auto down = client.GetBody(Context::Background(), https_base + "/to-http");
  ASSERT_FALSE(down.has_value());
  ASSERT_NE(down.error().As<TransportError>(), nullptr) << down.error().Message();
  EXPECT_THAT(down.error().Message(), HasSubstr("redirect from https to http refused"));
  EXPECT_EQ(plain.RequestCount(), 0u);

  auto across = client.GetBody(Context::Background(), https_base + "/to-https");
  ASSERT_TRUE(across.has_value()) << across.error().Message();
  EXPECT_EQ(*across, "{\"over\":\"tls\"}");

  auto up = client.GetBody(Context::Background(), plain.URL("/up"));
  ASSERT_TRUE(up.has_value()) << up.error().Message();
  EXPECT_EQ(*up, "{\"over\":\"tls\"}");

  // Without the test CA the server is not trusted: the CA file is what made it so.
  auto untrusted =
      LimitedClient(kDefaultMaxBodyBytes).GetBody(Context::Background(), https_base + "/target");
  EXPECT_FALSE(untrusted.has_value());
}

TEST(Headers, OversizedHeadersAreReportedAsSuch) {
  TestServer server;
  server.Handle("/fat", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Padding", std::string(300 << 10, 'a'));
    res.set_content("{}", "application/json");
  });
  auto body =
      LimitedClient(kDefaultMaxBodyBytes).GetBody(Context::Background(), server.URL("/fat"));
  ASSERT_FALSE(body.has_value());
  ASSERT_NE(body.error().As<TransportError>(), nullptr) << body.error().Message();
  EXPECT_THAT(body.error().Message(), HasSubstr("response headers too large"));
  EXPECT_THAT(body.error().Message(), ::testing::Not(HasSubstr("Out of memory")));
}

}  // namespace
}  // namespace tessary
