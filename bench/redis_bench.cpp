// The Redis store and rate limiter against a local redis-server: one Get and one Put of an entry
// with a body of the given size, a granted Wait, and the record's encoding and checked decoding
// alone. Skipped when redis-server is not on the PATH. bytes_per_second counts body bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <limits>
#include <memory>
#include <string>

#include "cache/redis_entry.hpp"
#include "support/redis_server.hpp"
#include "tessary/cache.hpp"

namespace {

using namespace std::chrono_literals;

// One server for the whole run, stopped at exit; null when redis-server is not installed.
tessary::testing::RedisServer* Server() {
  static std::unique_ptr<tessary::testing::RedisServer> server =
      tessary::testing::RedisServer::Available() ? std::make_unique<tessary::testing::RedisServer>()
                                                 : nullptr;
  return server.get();
}

tessary::CacheEntry Entry(std::size_t body_bytes) {
  tessary::CacheEntry e;
  e.Headers = {{"ETag", "\"abc\""}, {"Content-Type", "application/json"}};
  e.Body.assign(body_bytes, 'x');
  e.StoredAt = std::chrono::system_clock::now();
  e.FreshUntil = e.StoredAt + 600s;
  return e;
}

std::shared_ptr<tessary::CacheStore> Store() {
  static std::shared_ptr<tessary::CacheStore> store = [] {
    auto s = tessary::OpenRedisStore({.URL = Server()->URL()});
    return s ? *s : nullptr;
  }();
  return store;
}

void BM_RedisStoreGet(benchmark::State& state) {
  if (Server() == nullptr) return state.SkipWithError("redis-server is not on the PATH");
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const std::string key = "get" + std::to_string(bytes);
  if (!Store()->Put(key, Entry(bytes), 600s)) return state.SkipWithError("put failed");
  for (auto _ : state) {
    auto got = Store()->Get(key);
    if (!got || !got->has_value()) return state.SkipWithError("get failed");
    benchmark::DoNotOptimize((**got).Body.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_RedisStoreGet)->Arg(1 << 10)->Arg(100 << 10)->Arg(4 << 20)->UseRealTime();

void BM_RedisStorePut(benchmark::State& state) {
  if (Server() == nullptr) return state.SkipWithError("redis-server is not on the PATH");
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const tessary::CacheEntry entry = Entry(bytes);
  const std::string key = "put" + std::to_string(bytes);
  for (auto _ : state) {
    if (!Store()->Put(key, entry, 600s)) return state.SkipWithError("put failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_RedisStorePut)->Arg(1 << 10)->Arg(100 << 10)->Arg(4 << 20)->UseRealTime();

void BM_RedisLimiterGrantedWait(benchmark::State& state) {
  if (Server() == nullptr) return state.SkipWithError("redis-server is not on the PATH");
  // A bucket that never runs dry: each Wait is one script call.
  auto limiter = tessary::NewRedisRateLimiter({.URL = Server()->URL()}, "bench", 1e12,
                                              std::numeric_limits<std::int32_t>::max());
  if (!limiter) return state.SkipWithError("no limiter");
  const tessary::Context ctx;
  for (auto _ : state) {
    if (!(*limiter)->Wait(ctx)) return state.SkipWithError("wait failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RedisLimiterGrantedWait)->UseRealTime();

void BM_RedisEntryCodec(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const tessary::CacheEntry entry = Entry(bytes);
  for (auto _ : state) {
    auto back = tessary::cache::DecodeRedisEntry(tessary::cache::EncodeRedisEntry(entry));
    benchmark::DoNotOptimize(back);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_RedisEntryCodec)->Arg(100 << 10)->Arg(4 << 20);

}  // namespace

BENCHMARK_MAIN();
