// The cost of one fetch over a kept-alive loopback connection: Client::GetBody on the curl
// transport against a bare libcurl loop on one reused easy handle, both asking the same local
// server for the same small document with the same headers. items_per_second is requests per
// second over all threads.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>

#include "support/test_server.hpp"
#include "tessary/client.hpp"

namespace {

const std::string& Document() {
  static const std::string doc = [] {
    std::string s = R"({"name":"bench","versions":[)";
    for (int i = 0; i < 40; ++i)
      s += (i ? "," : "") + std::string(R"({"num":"1.0.)") + std::to_string(i) + R"("})";
    return s + "]}";
  }();
  return doc;
}

// One server for the whole run; never destroyed, so benchmark threads can use it until exit.
const std::string& DocumentURL() {
  static const std::string url = [] {
    auto* server = new tessary::testing::TestServer(64, /*record=*/false);
    // Not a compressible content type, so the server spends no time compressing.
    server->Serve("/doc", 200, Document(), "application/octet-stream");
    return server->URL("/doc");
  }();
  return url;
}

void BM_ClientGetBody(benchmark::State& state) {
  static const tessary::Client client = [] {
    tessary::Client c;
    c.HTTPClient = tessary::NewCurlTransport();
    c.UserAgent = "tessary/1.0";
    c.MaxRetries = 0;
    return c;
  }();
  const std::string& url = DocumentURL();
  const tessary::Context ctx;
  for (auto _ : state) {
    auto body = client.GetBody(ctx, url);
    if (!body || body->size() != Document().size()) {
      state.SkipWithError("request failed");
      break;
    }
    benchmark::DoNotOptimize(body->data());
  }
  state.SetItemsProcessed(state.iterations());
}

std::size_t Append(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

void BM_BareCurl(benchmark::State& state) {
  const std::string& url = DocumentURL();
  CURL* easy = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "User-Agent: tessary/1.0");
  headers = curl_slist_append(headers, "Accept: application/json");
  std::string body;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  for (auto _ : state) {
    body.clear();
    if (curl_easy_perform(easy) != CURLE_OK || body.size() != Document().size()) {
      state.SkipWithError("request failed");
      break;
    }
    benchmark::DoNotOptimize(body.data());
  }
  curl_easy_cleanup(easy);
  curl_slist_free_all(headers);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ClientGetBody)->UseRealTime()->Threads(1)->Threads(8);
BENCHMARK(BM_BareCurl)->UseRealTime()->Threads(1)->Threads(8);

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  DocumentURL();  // start the server before any timing
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
