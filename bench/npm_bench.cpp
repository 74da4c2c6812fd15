// The npm adapter's FetchVersions and FetchPackage over the in-memory transport on real package
// documents (the largest is about 21 MB): request, decode and mapping, one thread.
//
//   npm_bench                  throughput per document (bytes/s is the document's size); the
//                              "/with_free" runs also time freeing the returned records,
//                              BM_Transport is the in-memory transport's own share of every fetch,
//                              and BM_FetchDependencies (of the latest version) and
//                              BM_FetchMaintainers read the same documents
//   npm_bench --peak-memory    for each document and fetch, in a fresh process: the resident memory
//                              that one fetch adds at its peak, against the document's size; "cold"
//                              is the process's first fetch, "warm" follows one fetch of a
//                              one-version document (code paged in, allocator and parser set up)
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.hpp"
#include "support/fake_transport.hpp"
#include "tessary/tessary.hpp"

namespace {

using tessary::Context;
using tessary::bench::ReadNPMDocument;
using tessary::testing::FakeClient;
using tessary::testing::FakeTransport;

constexpr char kBase[] = "http://registry.test";
const char* const kDocuments[] = {"lodash", "react", "typescript", "next"};

struct Setup {
  std::size_t size = 0;
  std::shared_ptr<FakeTransport> fake;
  std::unique_ptr<tessary::Registry> npm;
};

// An adapter whose transport answers the document of `name`, or nothing when it is absent.
bool MakeSetup(const std::string& name, Setup& s) {
  std::string body;
  if (!ReadNPMDocument(name, body)) return false;
  s.size = body.size();
  s.fake = std::make_shared<FakeTransport>();
  s.fake->AddJSON(std::string(kBase) + "/" + name, std::move(body));
  s.npm = std::move(*tessary::New("npm", kBase, FakeClient(s.fake)));
  return true;
}

// The timed part is the fetch: request, decode and mapping. Freeing the returned records is the
// caller's business and runs with the timer paused, unless `with_free`.
template <class Fetch>
void Run(benchmark::State& state, const std::string& name, Fetch fetch, bool with_free) {
  Setup s;
  if (!MakeSetup(name, s)) {
    state.SkipWithError(("fixture absent: npm/" + name + ".json").c_str());
    return;
  }
  const Context ctx = Context::Background();
  for (auto _ : state) {
    auto r = std::make_unique<decltype(fetch(*s.npm, ctx, name))>(fetch(*s.npm, ctx, name));
    if (!*r) {
      state.SkipWithError((*r).error().Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(r.get());
    if (!with_free) state.PauseTiming();
    r.reset();
    if (!with_free) state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(s.size));
}

auto FetchVersions = [](const tessary::Registry& npm, const Context& ctx, const std::string& name) {
  return npm.FetchVersions(ctx, name);
};
auto FetchPackage = [](const tessary::Registry& npm, const Context& ctx, const std::string& name) {
  return npm.FetchPackage(ctx, name);
};
auto FetchDependencies = [](const tessary::Registry& npm, const Context& ctx,
                            const std::string& name) {
  return npm.FetchDependencies(ctx, name, "");
};
auto FetchMaintainers = [](const tessary::Registry& npm, const Context& ctx,
                           const std::string& name) { return npm.FetchMaintainers(ctx, name); };

// The answer of the transport alone: the copies of the document it makes per request.
void BM_Transport(benchmark::State& state, const std::string& name) {
  Setup s;
  if (!MakeSetup(name, s)) {
    state.SkipWithError(("fixture absent: npm/" + name + ".json").c_str());
    return;
  }
  const Context ctx = Context::Background();
  const tessary::HTTPRequest request{std::string(kBase) + "/" + name, {}};
  for (auto _ : state) {
    auto r = s.fake->RoundTrip(ctx, request);
    benchmark::DoNotOptimize(r->Body.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(s.size));
}

void BM_FetchVersions(benchmark::State& state, const std::string& name, bool with_free) {
  Run(state, name, FetchVersions, with_free);
}
void BM_FetchPackage(benchmark::State& state, const std::string& name, bool with_free) {
  Run(state, name, FetchPackage, with_free);
}
void BM_FetchDependencies(benchmark::State& state, const std::string& name) {
  Run(state, name, FetchDependencies, false);
}
void BM_FetchMaintainers(benchmark::State& state, const std::string& name) {
  Run(state, name, FetchMaintainers, false);
}

// ---- Peak memory ----

// A "VmRSS" / "VmHWM" figure of /proc/self/status in bytes, or -1.
long StatusBytes(const char* key) {
  const long kb = tessary::bench::StatusKB(key);
  return kb < 0 ? -1 : kb * 1024;
}

// Resets the peak resident size (VmHWM) to the current one.
bool ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

// In a child process, so that no earlier fetch has warmed the allocator or the parser, unless
// `warm`.
int MeasureOne(const std::string& name, bool versions, bool warm) {
  Setup s;
  if (!MakeSetup(name, s)) {
    std::printf("%-11s %-14s fixture absent\n", name.c_str(),
                versions ? "FetchVersions" : "FetchPackage");
    return 0;
  }
  if (warm) {
    s.fake->AddJSON(std::string(kBase) + "/warm-up",
                    R"({"_id":"warm-up","dist-tags":{"latest":"1.0.0"},"versions":{"1.0.0":)"
                    R"({"license":"MIT","dist":{"shasum":"0","tarball":"t"}}},)"
                    R"("time":{"1.0.0":"2020-01-01T00:00:00Z"}})");
    const Context ctx = Context::Background();
    if (!(versions ? FetchVersions(*s.npm, ctx, "warm-up").has_value()
                   : FetchPackage(*s.npm, ctx, "warm-up").has_value())) {
      std::printf("the warm-up fetch failed\n");
      return 1;
    }
  }
  const long before = StatusBytes("VmRSS");
  if (!ResetPeak()) {
    std::printf("cannot reset the peak resident size\n");
    return 1;
  }
  const Context ctx = Context::Background();
  bool ok = versions ? FetchVersions(*s.npm, ctx, name).has_value()
                     : FetchPackage(*s.npm, ctx, name).has_value();
  const long peak = StatusBytes("VmHWM");
  const long after = StatusBytes("VmRSS");  // what stays resident once the records are freed
  const double mb = 1024.0 * 1024.0;
  const double size = static_cast<double>(s.size);
  const double added = static_cast<double>(peak - before);
  const double kept = static_cast<double>(after - before);
  std::printf(
      "%-11s %-14s %s  document %6.2f MB  peak added %6.2f MB = %.2fx  still resident after "
      "%6.2f MB = %.2fx%s\n",
      name.c_str(), versions ? "FetchVersions" : "FetchPackage", warm ? "warm" : "cold", size / mb,
      added / mb, added / size, kept / mb, kept / size, ok ? "" : "  (fetch failed)");
  return ok ? 0 : 1;
}

int PeakMemory() {
  int status_all = 0;
  for (const char* doc : kDocuments) {
    for (bool versions : {true, false}) {
      for (bool warm : {false, true}) {
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
          const int rc = MeasureOne(doc, versions, warm);
          std::fflush(stdout);
          std::_Exit(rc);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
          status_all = 1;
        }
      }
    }
  }
  return status_all;
}

}  // namespace

// With repetitions, the fastest one next to the median: on a shared machine it is the run that
// other work disturbed least. (The statistic applies to every column: read its time, not its
// bytes_per_second, which is then the lowest rate of all repetitions.)
static double Fastest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--peak-memory") return PeakMemory();
  for (bool with_free : {false, true}) {
    for (const char* doc : kDocuments) {
      const std::string suffix = std::string(doc) + (with_free ? "/with_free" : "");
      benchmark::RegisterBenchmark(("BM_FetchVersions/" + suffix).c_str(), BM_FetchVersions,
                                   std::string(doc), with_free)
          ->Unit(benchmark::kMillisecond)
          ->ComputeStatistics("fastest", Fastest);
      benchmark::RegisterBenchmark(("BM_FetchPackage/" + suffix).c_str(), BM_FetchPackage,
                                   std::string(doc), with_free)
          ->Unit(benchmark::kMillisecond)
          ->ComputeStatistics("fastest", Fastest);
    }
  }
  for (const char* doc : kDocuments) {
    benchmark::RegisterBenchmark((std::string("BM_FetchDependencies/") + doc).c_str(),
                                 BM_FetchDependencies, std::string(doc))
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("fastest", Fastest);
    benchmark::RegisterBenchmark((std::string("BM_FetchMaintainers/") + doc).c_str(),
                                 BM_FetchMaintainers, std::string(doc))
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("fastest", Fastest);
  }
  for (const char* doc : kDocuments) {
    benchmark::RegisterBenchmark((std::string("BM_Transport/") + doc).c_str(), BM_Transport,
                                 std::string(doc))
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("fastest", Fastest);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
