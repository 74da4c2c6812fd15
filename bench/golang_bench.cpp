// Time per version of the Go module adapter's FetchVersions for a module of 300 versions (one list
// request plus one ".info" request per version) against a local server, next to a bare libcurl loop
// that makes the same requests over one reused easy handle.
//
// The bodies are served with a content type the local server does not compress: it would answer
// the "Accept-Encoding" of both clients with brotli at its highest quality, which costs the server
// about a millisecond per response and would hide what the client side costs.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>
#include <vector>

#include "golang/golang.hpp"
#include "support/test_server.hpp"
#include "tessary/tessary.hpp"

namespace {

constexpr int kVersions = 300;
constexpr char kModulePath[] = "/example.com/!big/mod/@v/";
constexpr char kContentType[] = "application/octet-stream";

tessary::testing::TestServer& Server() {
  static auto* server = [] {
    auto* s = new tessary::testing::TestServer();
    std::string list;
    for (int i = 0; i < kVersions; ++i) {
      const std::string v = "v1.0." + std::to_string(i);
      list += v + "\n";
      s->Serve(std::string(kModulePath) + v + ".info", 200,
               R"({"Version":")" + v + R"(","Time":"2020-01-01T00:00:00Z"})", kContentType);
    }
    s->Serve(std::string(kModulePath) + "list", 200, list, kContentType);
    return s;
  }();
  return *server;
}

void SetPerVersion(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kVersions);
  state.counters["time_per_version"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kVersions),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GoFetchVersions300(benchmark::State& state) {
  tessary::golang::Registry go(Server().BaseURL(), tessary::DefaultClient());
  const tessary::Context ctx = tessary::Context::Background();
  for (auto _ : state) {
    auto versions = go.FetchVersions(ctx, "example.com/Big/mod");
    if (!versions || versions->size() != kVersions) {
      state.SkipWithError("FetchVersions failed");
      break;
    }
    benchmark::DoNotOptimize(versions->data());
  }
  SetPerVersion(state);
}
BENCHMARK(BM_GoFetchVersions300)->Unit(benchmark::kMillisecond)->UseRealTime();

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// The same 301 GETs with one easy handle and the same two headers; bodies read but not decoded.
void BM_BareCurl301Requests(benchmark::State& state) {
  std::vector<std::string> urls = {Server().URL(std::string(kModulePath) + "list")};
  for (int i = 0; i < kVersions; ++i) {
    urls.push_back(Server().URL(std::string(kModulePath) + "v1.0." + std::to_string(i) + ".info"));
  }
  CURL* easy = curl_easy_init();
  std::string body;
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "tessary/1.0");
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  for (auto _ : state) {
    for (const std::string& url : urls) {
      body.clear();
      curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
      if (curl_easy_perform(easy) != CURLE_OK) {
        state.SkipWithError("curl_easy_perform failed");
        break;
      }
      benchmark::DoNotOptimize(body.data());
    }
  }
  curl_easy_cleanup(easy);
  curl_slist_free_all(headers);
  SetPerVersion(state);
}
BENCHMARK(BM_BareCurl301Requests)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
