// The response cache's cost and what it saves, with an SQLite store in a scratch directory.
//
//   BM_FetchVersions/<doc>/no_cache       npm FetchVersions over the in-memory transport
//   BM_FetchVersions/<doc>/warm_cache     the same through the caching transport, the entry fresh:
//                                         no request, the body read from SQLite (bytes/s is the
//                                         document's size)
//   BM_StoreGet/<doc>                     the store's Get alone (the cache's whole share of a hit)
//   BM_Loopback/<doc>/full                Client::GetBody of the document from a 127.0.0.1 server
//   BM_Loopback/<doc>/revalidated         the same through the cache with a stale entry: the
//                                         server answers the If-None-Match with 304 and the body
//                                         comes from SQLite
//   BM_BatchTwice/<mode>                  FetchVersions of 200 small packages from a 127.0.0.1
//                                         server, twice through one cache (the second pass timed);
//                                         counters: requests and full downloads of the second
//                                         pass, and those saved; no_cache for comparison
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "bench_support.hpp"
#include "support/fake_transport.hpp"
#include "support/test_server.hpp"
#include "tessary/cache.hpp"
#include "tessary/tessary.hpp"

namespace {

using tessary::Context;
using tessary::bench::ReadNPMDocument;
using tessary::testing::FakeClient;
using tessary::testing::FakeTransport;

constexpr char kBase[] = "http://registry.test";

// A scratch directory, removed at the end.
class Scratch {
 public:
  Scratch() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tessary-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::shared_ptr<tessary::CacheStore> Store(const Scratch& dir) {
  tessary::SQLiteStoreOptions options;
  options.Path = dir.File("cache.db");
  auto store = tessary::OpenSQLiteStore(options);
  return store ? *store : nullptr;
}

void BM_FetchVersions(benchmark::State& state, const std::string& name, bool cached) {
  std::string body;
  if (!ReadNPMDocument(name, body)) {
    state.SkipWithError(("fixture absent: npm/" + name + ".json").c_str());
    return;
  }
  const auto size = static_cast<std::int64_t>(body.size());
  Scratch dir;
  auto fake = std::make_shared<FakeTransport>();
  fake->AddJSON(std::string(kBase) + "/" + name, std::move(body));
  tessary::Client client = FakeClient(fake);
  if (cached) {
    tessary::CacheOptions options;
    options.Warn = [&](std::string_view m) { state.SkipWithError(std::string(m).c_str()); };
    client.HTTPClient = tessary::NewCachingTransport(fake, Store(dir), options);
  }
  auto npm = std::move(*tessary::New("npm", kBase, client));
  const Context ctx;
  if (!npm->FetchVersions(ctx, name)) {
    state.SkipWithError("first fetch failed");
    return;
  }
  for (auto _ : state) {
    auto r = npm->FetchVersions(ctx, name);
    if (!r) {
      state.SkipWithError(r.error().Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(r->data());
  }
  if (cached && fake->Requests().size() != 1) state.SkipWithError("the warm cache made requests");
  state.SetBytesProcessed(state.iterations() * size);
}

void BM_StoreGet(benchmark::State& state, const std::string& name) {
  tessary::CacheEntry entry;
  if (!ReadNPMDocument(name, entry.Body)) {
    state.SkipWithError(("fixture absent: npm/" + name + ".json").c_str());
    return;
  }
  const auto size = static_cast<std::int64_t>(entry.Body.size());
  Scratch dir;
  auto store = Store(dir);
  entry.Headers = {{"ETag", "\"x\""}, {"Content-Type", "application/json"}};
  entry.StoredAt = std::chrono::system_clock::now();
  entry.FreshUntil = entry.StoredAt + std::chrono::hours(1);
  if (!store->Put("key", entry, std::chrono::hours(1))) {
    state.SkipWithError("put failed");
    return;
  }
  for (auto _ : state) {
    auto got = store->Get("key");
    if (!got || !*got) {
      state.SkipWithError("get failed");
      return;
    }
    benchmark::DoNotOptimize((*got)->Body.data());
  }
  state.SetBytesProcessed(state.iterations() * size);
}

// The document on a local server with a validator and max-age=0, answering 304 to its ETag.
struct LoopbackSetup {
  std::unique_ptr<tessary::testing::TestServer> server;
  std::string body;
};

void BM_Loopback(benchmark::State& state, const std::string& name, bool cached) {
  LoopbackSetup s;
  if (!ReadNPMDocument(name, s.body)) {
    state.SkipWithError(("fixture absent: npm/" + name + ".json").c_str());
    return;
  }
  s.server = std::make_unique<tessary::testing::TestServer>(8, /*record=*/false);
  std::atomic<int> full{0}, not_modified{0};
  s.server->Handle("/doc", [&](const httplib::Request& req, httplib::Response& res) {
    res.set_header("ETag", "\"v1\"");
    res.set_header("Cache-Control", "max-age=0");
    if (req.get_header_value("If-None-Match") == "\"v1\"") {
      ++not_modified;
      res.status = 304;
      return;
    }
    ++full;
    res.set_content(s.body, "application/octet-stream");  // not compressed by the server
  });
  Scratch dir;
  tessary::Client client = tessary::DefaultClient();
  client.MaxRetries = 0;
  if (cached) {
    client.HTTPClient = tessary::NewCachingTransport(client.HTTPClient, Store(dir));
  }
  const std::string url = s.server->URL("/doc");
  const Context ctx;
  if (!client.GetBody(ctx, url)) {
    state.SkipWithError("first fetch failed");
    return;
  }
  for (auto _ : state) {
    auto body = client.GetBody(ctx, url);
    if (!body || body->size() != s.body.size()) {
      state.SkipWithError("fetch failed");
      return;
    }
    benchmark::DoNotOptimize(body->data());
  }
  state.counters["full"] = full.load();
  state.counters["not_modified"] = not_modified.load();
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.body.size()));
}

// 200 packages fetched twice through one cache (or none, for comparison). `cache_control` is what
// the server says of each document ("" for nothing: the default freshness applies).
void BM_BatchTwice(benchmark::State& state, const std::string& cache_control, bool cached) {
  constexpr int kPackages = 200;
  tessary::testing::TestServer server(8, /*record=*/false);
  std::atomic<int> requests{0}, full{0};
  for (int i = 0; i < kPackages; ++i) {
    const std::string name = "pkg-" + std::to_string(i);
    const std::string doc = R"({"_id":")" + name + R"(","name":")" + name +
                            R"(","dist-tags":{"latest":"1.0.0"},"versions":{"1.0.0":)"
                            R"({"license":"MIT","dist":{"shasum":"0","tarball":"t"}}},)"
                            R"("time":{"1.0.0":"2020-01-01T00:00:00Z"}})";
    server.Handle("/" + name, [&, doc](const httplib::Request& req, httplib::Response& res) {
      ++requests;
      res.set_header("ETag", "\"1\"");
      if (!cache_control.empty()) res.set_header("Cache-Control", cache_control);
      if (req.get_header_value("If-None-Match") == "\"1\"") {
        res.status = 304;
        return;
      }
      ++full;
      res.set_content(doc, "application/octet-stream");  // not compressed by the server
    });
  }
  for (auto _ : state) {
    state.PauseTiming();
    // Made and dropped with the timer paused: closing the store syncs the file.
    auto dir = std::make_unique<Scratch>();
    tessary::Client client = tessary::DefaultClient();
    if (cached) client.HTTPClient = tessary::NewCachingTransport(client.HTTPClient, Store(*dir));
    auto npm = std::move(*tessary::New("npm", server.BaseURL(), client));
    const Context ctx;
    for (int i = 0; i < kPackages; ++i) (void)npm->FetchVersions(ctx, "pkg-" + std::to_string(i));
    requests = 0;
    full = 0;
    state.ResumeTiming();
    for (int i = 0; i < kPackages; ++i) {
      if (!npm->FetchVersions(ctx, "pkg-" + std::to_string(i))) {
        state.SkipWithError("fetch failed");
        return;
      }
    }
    state.PauseTiming();
    npm.reset();
    client = {};
    dir.reset();
    state.ResumeTiming();
  }
  state.counters["second_requests"] = requests.load();
  state.counters["second_full"] = full.load();
  state.counters["requests_saved"] = kPackages - requests.load();
  state.counters["downloads_saved"] = kPackages - full.load();
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* doc : {"react", "next"}) {
    const std::string name = doc;
    benchmark::RegisterBenchmark(("BM_FetchVersions/" + name + "/no_cache").c_str(),
                                 BM_FetchVersions, name, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_FetchVersions/" + name + "/warm_cache").c_str(),
                                 BM_FetchVersions, name, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_StoreGet/" + name).c_str(), BM_StoreGet, name)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Loopback/" + name + "/full").c_str(), BM_Loopback, name,
                                 false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Loopback/" + name + "/revalidated").c_str(), BM_Loopback,
                                 name, true)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_BatchTwice/no_cache", BM_BatchTwice, std::string(), false)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark("BM_BatchTwice/default_freshness", BM_BatchTwice, std::string(),
                               true)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark("BM_BatchTwice/max_age_0", BM_BatchTwice, std::string("max-age=0"),
                               true)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
