// The curl transport on its own: what goes on the wire, what comes back, and how it fails.
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/gzip.hpp"
#include "support/test_certificate.hpp"
#include "support/test_server.hpp"
#include "support/tls_server.hpp"
#include "tessary/client.hpp"

namespace tessary {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TestServer;

class CurlTransportTest : public ::testing::Test {
 protected:
  Result<HTTPResponse> Get(const std::string& url, Headers headers = {},
                           const Context& ctx = Context::Background()) {
    return transport_->RoundTrip(ctx, HTTPRequest{url, std::move(headers)});
  }

  TestServer server_;
  std::shared_ptr<Transport> transport_ = NewCurlTransport();
};

TEST_F(CurlTransportTest, SendsOnlyTheRequestsHeaders) {
  server_.Serve("/h", 200, "ok", "text/plain");
  ASSERT_TRUE(Get(server_.URL("/h"), {{"X-Probe", "1"}}).has_value());
  ASSERT_TRUE(Get(server_.URL("/h"), {{"Accept", "text/plain"}, {"User-Agent", "probe/1"}}));
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);

  // No default "Accept: */*" or libcurl user agent of its own.
  EXPECT_THAT(requests[0].HeaderValues("X-Probe"), ElementsAre("1"));
  EXPECT_THAT(requests[0].HeaderValues("Accept"), IsEmpty());
  EXPECT_THAT(requests[0].HeaderValues("User-Agent"), IsEmpty());
  EXPECT_THAT(requests[1].HeaderValues("Accept"), ElementsAre("text/plain"));
  EXPECT_THAT(requests[1].HeaderValues("User-Agent"), ElementsAre("probe/1"));
  for (const auto& request : requests) {
    for (const auto& [name, value] : request.Headers) {
      EXPECT_THAT(name,
                  ::testing::AnyOf("Host", "Accept-Encoding", "X-Probe", "Accept", "User-Agent"));
    }
  }
}

TEST_F(CurlTransportTest, ReturnsTheFinalResponseOfARedirect) {
  server_.Handle("/old", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/new", 302);
    res.set_header("X-Hop", "old");
    res.set_content("redirect body", "text/plain");
  });
  server_.Handle("/new", [](const httplib::Request&, httplib::Response& res) {
    res.status = 203;
    res.set_header("X-Final", "yes");
    res.set_header("X-Multi", "one");
    res.set_header("X-Multi", "two");
    res.set_content("final body", "application/octet-stream");
  });
  auto response = Get(server_.URL("/old"));
  ASSERT_TRUE(response.has_value()) << response.error().Message();
  EXPECT_EQ(response->StatusCode, 203);
  EXPECT_EQ(response->Body, "final body");
  EXPECT_EQ(response->Header("X-Hop"), nullptr);
  ASSERT_NE(response->Header("x-final"), nullptr);
  EXPECT_EQ(*response->Header("x-final"), "yes");
  ASSERT_NE(response->Header("X-Multi"), nullptr);
  EXPECT_EQ(*response->Header("X-Multi"), "one");
}

TEST_F(CurlTransportTest, RefusesOtherSchemes) {
  server_.Handle("/to-file", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file:///etc/hostname");
  });
  struct Case {
    std::string url;
    int code;
  };
  const std::vector<Case> cases = {
      {"file:///etc/hostname", CURLE_UNSUPPORTED_PROTOCOL},
      {"ftp://127.0.0.1:1/x", CURLE_UNSUPPORTED_PROTOCOL},
      {server_.URL("/to-file"), CURLE_UNSUPPORTED_PROTOCOL},
      {"http://[::1", CURLE_URL_MALFORMAT},
  };
  for (const auto& c : cases) {
    auto response = Get(c.url);
    ASSERT_FALSE(response.has_value()) << c.url;
    const auto* err = response.error().As<TransportError>();
    ASSERT_NE(err, nullptr) << response.error().Message();
    EXPECT_EQ(err->Code, c.code) << c.url << ": " << err->Detail;
    EXPECT_EQ(err->URL, c.url);
  }
}

TEST_F(CurlTransportTest, ConnectionFailureIsATransportError) {
  std::string url;
  {
    TestServer gone;
    url = gone.URL("/x");
  }
  auto response = Get(url);
  ASSERT_FALSE(response.has_value());
  const auto* err = response.error().As<TransportError>();
  ASSERT_NE(err, nullptr) << response.error().Message();
  EXPECT_EQ(err->Code, CURLE_COULDNT_CONNECT);
  EXPECT_EQ(err->URL, url);
  EXPECT_FALSE(err->Detail.empty());
}

TEST_F(CurlTransportTest, OnlyGetAndPostAreSent) {
  server_.Serve("/x", 200, "ok", "text/plain");
  for (const char* method : {"PUT", "DELETE", "get", ""}) {
    HTTPRequest request{server_.URL("/x"), {}};
    request.Method = method;
    auto response = transport_->RoundTrip(Context::Background(), request);
    ASSERT_FALSE(response.has_value()) << method;
    EXPECT_NE(response.error().As<TransportError>(), nullptr) << response.error().Message();
  }
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(CurlTransportTest, DoneContextSendsNothing) {
  server_.Serve("/x", 200, "ok", "text/plain");
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  auto response = Get(server_.URL("/x"), {}, ctx);
  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(response.error().Is(ErrCanceled));
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(CurlTransportTest, OwnTimeoutIsATransportError) {
  server_.Handle("/stall", [this](const httplib::Request&, httplib::Response& res) {
    server_.StallUntilStopped();
    res.set_content("too late", "text/plain");
  });
  CurlOptions options;
  options.Timeout = 200ms;
  auto transport = NewCurlTransport(options);
  auto response =
      transport->RoundTrip(Context::Background(), HTTPRequest{server_.URL("/stall"), {}});
  ASSERT_FALSE(response.has_value());
  const auto* err = response.error().As<TransportError>();
  ASSERT_NE(err, nullptr) << response.error().Message();
  EXPECT_EQ(err->Code, CURLE_OPERATION_TIMEDOUT);
}

TEST_F(CurlTransportTest, ErrorStatusesAreResponses) {
  server_.Serve("/teapot", 418, "short and stout", "text/plain");
  auto response = Get(server_.URL("/teapot"));
  ASSERT_TRUE(response.has_value()) << response.error().Message();
  EXPECT_EQ(response->StatusCode, 418);
  EXPECT_EQ(response->Body, "short and stout");
}

// Bytes that differ from one position to the next, so a piece lost, doubled or out of order shows.
std::string Pattern(std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t x = 12345;
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>('a' + (x >> 16) % 26);
  }
  return out;
}

// The body arrives whole however it is framed: with its length, chunked, gzip-encoded (whose
// Content-Length counts the compressed bytes), and after a redirect.
// The sizes sit around the point where a body of unknown length goes on in separate blocks.
TEST_F(CurlTransportTest, LargeBodiesArriveWholeInEveryFraming) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::vector<std::size_t> sizes = {0, 1, kMiB - 1, kMiB, kMiB + 1, 3 * kMiB + 12345};
  for (std::size_t size : sizes) {
    const std::string body = Pattern(size);
    const std::string gzipped = testing::Gzip(body);
    // "; charset=utf-8" keeps the test server from compressing the body itself.
    const char* type = "application/octet-stream";
    server_.Handle("/length", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, type);
    });
    auto chunked = [](const std::string& data, const char* content_type) {
      return [&data, content_type](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            content_type, [&data](std::size_t offset, httplib::DataSink& sink) {
              if (offset >= data.size()) {
                sink.done();
                return true;
              }
              return sink.write(data.data() + offset,
                                std::min<std::size_t>(70000, data.size() - offset));
            });
      };
    };
    server_.Handle("/chunked", chunked(body, type));
    server_.Handle("/gzip", [&](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", "gzip");
      res.set_content(gzipped, "application/json; charset=utf-8");
    });
    server_.Handle("/gzip-chunked", [&](const httplib::Request& req, httplib::Response& res) {
      res.set_header("Content-Encoding", "gzip");
      chunked(gzipped, "application/json; charset=utf-8")(req, res);
    });
    server_.Handle("/redirect", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/gzip-chunked", 302);
    });
    for (const char* path : {"/length", "/chunked", "/gzip", "/gzip-chunked", "/redirect"}) {
      auto response = Get(server_.URL(path));
      ASSERT_TRUE(response.has_value())
          << path << " " << size << ": " << response.error().Message();
      EXPECT_EQ(response->StatusCode, 200) << path << " " << size;
      ASSERT_EQ(response->Body.size(), size) << path;
      EXPECT_TRUE(response->Body == body) << path << " " << size;
    }
  }
}

// The body limit counts every byte, also those beyond the first block.
TEST_F(CurlTransportTest, BodyLimitHoldsBeyondTheFirstBlock) {
  constexpr std::size_t kLimit = (std::size_t{5} << 20) / 2;
  const std::string exact = Pattern(kLimit);
  const std::string over = Pattern(kLimit + 1);
  server_.Handle("/exact", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(testing::Gzip(exact), "application/json; charset=utf-8");
  });
  server_.Handle("/over", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(testing::Gzip(over), "application/json; charset=utf-8");
  });
  HTTPRequest request{server_.URL("/exact"), {}};
  request.MaxBodyBytes = kLimit;
  auto fits = transport_->RoundTrip(Context::Background(), request);
  ASSERT_TRUE(fits.has_value()) << fits.error().Message();
  EXPECT_TRUE(fits->Body == exact);
  request.URL = server_.URL("/over");
  auto too_large = transport_->RoundTrip(Context::Background(), request);
  ASSERT_FALSE(too_large.has_value());
  EXPECT_NE(too_large.error().As<BodyTooLargeError>(), nullptr) << too_large.error().Message();
}

// ---- Trust: each transport verifies peers against its own CA file ----

// Two TLS servers, each with a self-signed certificate of its own, and a transport trusting each.
class CurlTransportTLSTest : public ::testing::Test {
 protected:
  static CurlOptions Trusting(const std::string& ca_file) {
    CurlOptions options;
    options.CAFile = ca_file;
    return options;
  }
  static Result<HTTPResponse> Get(const Transport& transport, const std::string& url) {
    return transport.RoundTrip(Context::Background(), HTTPRequest{url, {}});
  }

  testing::TestCertificate cert_a_;
  testing::TestCertificate cert_b_;
  testing::TLSServer server_a_{cert_a_, "a"};
  testing::TLSServer server_b_{cert_b_, "b"};
  std::shared_ptr<Transport> trusts_a_ = NewCurlTransport(Trusting(cert_a_.CertFile()));
  std::shared_ptr<Transport> trusts_b_ = NewCurlTransport(Trusting(cert_b_.CertFile()));
};

// The order matters: a transport asks a server that another transport, trusting another CA, has
// just been connected to, so a kept-alive connection or a cached TLS session handed across
// transports would let it through.
TEST_F(CurlTransportTLSTest, EachTransportTrustsOnlyItsOwnCAFile) {
  auto also_a = NewCurlTransport(Trusting(cert_a_.CertFile()));
  auto system = NewCurlTransport();
  struct Case {
    const char* what;
    const Transport* transport;
    const testing::TLSServer* server;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"A's transport, A's server", trusts_a_.get(), &server_a_, true},
      {"B's transport, A's server after A's", trusts_b_.get(), &server_a_, false},
      {"system CAs, A's server after A's", system.get(), &server_a_, false},
      {"B's transport, B's server", trusts_b_.get(), &server_b_, true},
      {"A's transport, B's server after B's", trusts_a_.get(), &server_b_, false},
      {"A's transport again", trusts_a_.get(), &server_a_, true},
      {"another transport of A's file", also_a.get(), &server_a_, true},
      {"B's transport, A's server, again", trusts_b_.get(), &server_a_, false},
  };
  for (const auto& c : cases) {
    auto response = Get(*c.transport, c.server->URL("/x"));
    if (c.accepted) {
      ASSERT_TRUE(response.has_value()) << c.what << ": " << response.error().Message();
      EXPECT_EQ(response->Body, c.server->Body()) << c.what;
      continue;
    }
    ASSERT_FALSE(response.has_value()) << c.what;
    const auto* err = response.error().As<TransportError>();
    ASSERT_NE(err, nullptr) << c.what << ": " << response.error().Message();
    EXPECT_EQ(err->Code, CURLE_PEER_FAILED_VERIFICATION) << c.what << ": " << err->Detail;
  }
}

// A certificate its transport trusts, for a host it does not name, is still refused.
TEST_F(CurlTransportTLSTest, TrustedCertificateForAnotherHostIsRefused) {
  testing::TLSServer elsewhere(cert_a_, "elsewhere", "127.0.0.2");
  ASSERT_TRUE(Get(*trusts_a_, server_a_.URL("/x")).has_value());
  auto response = Get(*trusts_a_, elsewhere.URL("/x"));
  ASSERT_FALSE(response.has_value());
  const auto* err = response.error().As<TransportError>();
  ASSERT_NE(err, nullptr) << response.error().Message();
  EXPECT_EQ(err->Code, CURLE_PEER_FAILED_VERIFICATION) << err->Detail;
  EXPECT_THAT(err->Detail, ::testing::HasSubstr("127.0.0.2"));
}

TEST_F(CurlTransportTLSTest, UnusableCAFileFailsEveryTLSRequest) {
  const std::filesystem::path dir = std::filesystem::path(cert_a_.CertFile()).parent_path();
  std::ofstream(dir / "empty.pem").flush();
  std::ofstream(dir / "garbage.pem") << "-----BEGIN CERTIFICATE-----\nnot base64\n";
  struct Case {
    std::string ca_file;
  };
  const std::vector<Case> cases = {
      {(dir / "absent.pem").string()},
      {(dir / "empty.pem").string()},
      {(dir / "garbage.pem").string()},
      {dir.string()},       // a directory
      {cert_a_.KeyFile()},  // PEM, but no certificate
  };
  for (const auto& c : cases) {
    auto transport = NewCurlTransport(Trusting(c.ca_file));
    auto response = Get(*transport, server_a_.URL("/x"));
    ASSERT_FALSE(response.has_value()) << c.ca_file;
    const auto* err = response.error().As<TransportError>();
    ASSERT_NE(err, nullptr) << c.ca_file << ": " << response.error().Message();
    EXPECT_EQ(err->Code, CURLE_SSL_CACERT_BADFILE) << c.ca_file << ": " << err->Detail;
    EXPECT_THAT(err->Detail, ::testing::HasSubstr("error setting certificate file: " + c.ca_file));
  }
}

// A CA file that is replaced is read again for the next new connection.
TEST_F(CurlTransportTLSTest, ReadsAReplacedCAFileAgain) {
  const std::filesystem::path dir = std::filesystem::path(cert_a_.CertFile()).parent_path();
  const std::string ca_file = (dir / "current.pem").string();
  std::filesystem::copy_file(cert_a_.CertFile(), ca_file);
  auto transport = NewCurlTransport(Trusting(ca_file));
  ASSERT_TRUE(Get(*transport, server_a_.URL("/x")).has_value());
  ASSERT_FALSE(Get(*transport, server_b_.URL("/x")).has_value());

  // Replaced by renaming a new file over it, as package managers update CA bundles.
  const std::string next = (dir / "next.pem").string();
  std::filesystem::copy_file(cert_b_.CertFile(), next);
  std::filesystem::rename(next, ca_file);
  auto response = Get(*transport, server_b_.URL("/x"));
  ASSERT_TRUE(response.has_value()) << response.error().Message();
  EXPECT_EQ(response->Body, server_b_.Body());
}

// Many threads, each with transports of its own and shared ones, connecting to both servers at
// once: every answer is the one its transport's CA file allows (run under TSan too).
TEST_F(CurlTransportTLSTest, ConcurrencyKeepsEachTransportsTrust) {
  constexpr int kThreads = 12;
  constexpr int kRounds = 6;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Half the threads make transports of their own, which find the shared CA sets.
      auto own_a = t % 2 == 0 ? NewCurlTransport(Trusting(cert_a_.CertFile())) : trusts_a_;
      auto own_b = t % 2 == 0 ? NewCurlTransport(Trusting(cert_b_.CertFile())) : trusts_b_;
      for (int round = 0; round < kRounds; ++round) {
        const bool to_a = (round + t) % 2 == 0;
        const auto& server = to_a ? server_a_ : server_b_;
        auto trusted = Get(to_a ? *own_a : *own_b, server.URL("/x"));
        auto refused = Get(to_a ? *own_b : *own_a, server.URL("/x"));
        if (!trusted || trusted->Body != server.Body()) ++wrong;
        if (refused) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace tessary
