// The curl transport on its own: what goes on the wire, what comes back, and how it fails.
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/test_server.hpp"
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

}  // namespace
}  // namespace tessary
