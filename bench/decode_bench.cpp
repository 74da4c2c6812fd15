// Decoding speed of npm package documents through the adapter (request over the in-memory
// transport, decode, mapping), one thread, with the freeing of the returned records timed as part
// of every fetch:
//
//   BM_Versions/DOC, BM_Package/DOC   every document in the fixtures' npm directory: MB/s, minor
//                                     page faults per fetch ("faults"), and "vs_parse", the fetch's
//                                     speed over that of a bare simdjson DOM parse of the same
//                                     document (parser reused, input padded) timed alternately
//                                     with it in the same run
//   BM_BigVersions/N, BM_BigPackage/N the "next" document with its "versions" and "time" members
//                                     repeated N times under new keys (21, 42, 84, 168 MB): MB/s
//                                     and page faults per fetch; linear decoding keeps both flat
//   BM_CutVersions/N, BM_CutPackage/N "next" cut to its first N versions (100, 1000)
//
// The transport hands over a copy of the document made before the timer starts, so the times and
// page faults are those of the fetch alone (decode, mapping, freeing the body and the result), not
// of making the body: a fresh buffer of more than 32 MB is a fresh mapping under glibc, and its
// copy would add one page fault per 4 KB whatever the decoder does. Page faults are counted with
// getrusage on this thread.
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.hpp"
#include "tessary/tessary.hpp"

namespace {

using tessary::Context;
using Clock = std::chrono::steady_clock;

constexpr char kBase[] = "http://registry.test";
const std::string kDir = TESSARY_FIXTURES_DIR "/npm";

long MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt;
}

// `s` as a JSON string.
void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
}

// The document with the members of its "versions" and "time" objects written `copies` times, the
// k-th copy's keys ending in "-rK" (so that every copy is a version of its own), the rest as it is;
// with `limit`, only the first `limit` members of each. Every size, the first included, is written
// the same way (minified by simdjson).
std::string Spliced(const std::string& doc, int copies, std::size_t limit = SIZE_MAX) {
  simdjson::dom::parser parser;
  simdjson::dom::object root;
  if (parser.parse(doc).get_object().get(root) != simdjson::SUCCESS) return {};
  std::string out;
  out.reserve(doc.size() * static_cast<std::size_t>(copies) + 1024);
  out += '{';
  bool first = true;
  for (const auto field : root) {
    if (!first) out += ',';
    first = false;
    AppendQuoted(out, field.key);
    out += ':';
    simdjson::dom::object members;
    if ((field.key != "versions" && field.key != "time") ||
        field.value.get_object().get(members) != simdjson::SUCCESS) {
      out += simdjson::minify(field.value);
      continue;
    }
    out += '{';
    bool first_member = true;
    for (int k = 0; k < copies; ++k) {
      std::size_t written = 0;
      for (const auto member : members) {
        if (written++ == limit) break;
        if (!first_member) out += ',';
        first_member = false;
        std::string key(member.key);
        if (k > 0) key += "-r" + std::to_string(k);
        AppendQuoted(out, key);
        out += ':';
        out += simdjson::minify(member.value);
      }
    }
    out += '}';
  }
  out += '}';
  return out;
}

// Answers every request with 200 and the body last prepared (one copy of the document per
// Prepare), as a transfer would leave it. One thread.
class Handoff final : public tessary::Transport {
 public:
  explicit Handoff(std::string document) : document_(std::move(document)) {}
  void Prepare() { body_ = document_; }
  tessary::Result<tessary::HTTPResponse> RoundTrip(const Context&,
                                                   const tessary::HTTPRequest&) const override {
    tessary::HTTPResponse response;
    response.StatusCode = 200;
    response.Headers = {{"Content-Type", "application/json"}};
    response.Body = std::move(body_);
    body_ = {};
    return response;
  }
  const std::string& Document() const { return document_; }

 private:
  std::string document_;
  mutable std::string body_;
};

struct Setup {
  std::string name;
  std::size_t size = 0;
  std::shared_ptr<Handoff> transport;
  std::unique_ptr<tessary::Registry> npm;
  std::unique_ptr<simdjson::padded_string> padded;  // for the bare parse, when measured
};

std::unique_ptr<Setup> MakeSetup(std::string name, std::string body, bool bare) {
  auto s = std::make_unique<Setup>();
  s->name = std::move(name);
  s->size = body.size();
  if (bare) s->padded = std::make_unique<simdjson::padded_string>(body);
  s->transport = std::make_shared<Handoff>(std::move(body));
  tessary::Client client;
  client.HTTPClient = s->transport;
  client.MaxRetries = 0;
  s->npm = std::move(*tessary::New("npm", kBase, client));
  return s;
}

enum class Fetch { kVersions, kPackage };

// One fetch and the freeing of its result; false (with the error reported) when it failed.
[[gnu::noinline]] bool FetchOnce(benchmark::State& state, const Setup& s, Fetch which) {
  const Context ctx = Context::Background();
  if (which == Fetch::kVersions) {
    auto r = s.npm->FetchVersions(ctx, s.name);
    if (!r) state.SkipWithError(r.error().Message().c_str());
    benchmark::DoNotOptimize(r);
    return r.has_value();
  }
  auto r = s.npm->FetchPackage(ctx, s.name);
  if (!r) state.SkipWithError(r.error().Message().c_str());
  benchmark::DoNotOptimize(r);
  return r.has_value();
}

void Measure(benchmark::State& state, const Setup* s, Fetch which) {
  if (s == nullptr) {
    state.SkipWithError("fixture absent: npm/next.json");
    return;
  }
  simdjson::dom::parser parser;
  double fetch_seconds = 0;
  double bare_seconds = 0;
  long faults = 0;
  for (auto _ : state) {
    s->transport->Prepare();
    const long faults_before = MinorFaults();
    const auto t0 = Clock::now();
    if (!FetchOnce(state, *s, which)) break;
    const auto t1 = Clock::now();
    faults += MinorFaults() - faults_before;
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(seconds);
    fetch_seconds += seconds;
    if (s->padded != nullptr) {
      const auto t2 = Clock::now();
      simdjson::dom::element doc;
      if (parser.parse(*s->padded).get(doc) != simdjson::SUCCESS) {
        state.SkipWithError("simdjson rejects the document");
        break;
      }
      benchmark::DoNotOptimize(doc);
      bare_seconds += std::chrono::duration<double>(Clock::now() - t2).count();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(s->size));
  state.counters["faults"] =
      benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
  state.counters["MB"] = static_cast<double>(s->size) / 1e6;
  if (s->padded != nullptr && fetch_seconds > 0) {
    state.counters["vs_parse"] = bare_seconds / fetch_seconds;
  }
}

// The big documents are built once, on first use, and kept for the whole run.
const Setup* BigSetup(int copies) {
  static std::string next;
  static const bool have = tessary::bench::ReadWholeFile(kDir + "/next.json", next);
  static std::unique_ptr<Setup> setups[9];
  if (!have) return nullptr;
  if (setups[copies] == nullptr) {
    setups[copies] = MakeSetup("next", Spliced(next, copies), false);
  }
  return setups[copies].get();
}

// "next" cut to its first `versions` versions and as many "time" entries, built on first use.
const Setup* CutSetup(std::size_t versions) {
  static std::string next;
  static const bool have = tessary::bench::ReadWholeFile(kDir + "/next.json", next);
  static std::map<std::size_t, std::unique_ptr<Setup>> setups;
  if (!have) return nullptr;
  auto& s = setups[versions];
  if (s == nullptr) s = MakeSetup("next", Spliced(next, 1, versions), false);
  return s.get();
}

}  // namespace

int main(int argc, char** argv) {
  // Every document of the directory, by size.
  std::vector<std::pair<std::size_t, std::string>> docs;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(kDir, ec)) {
    if (entry.path().extension() == ".json") {
      docs.emplace_back(entry.file_size(ec), entry.path().stem().string());
    }
  }
  std::sort(docs.begin(), docs.end());
  static std::vector<std::unique_ptr<Setup>> setups;
  for (const auto& [size, name] : docs) {
    std::string body;
    if (!tessary::bench::ReadWholeFile(kDir + "/" + name + ".json", body)) continue;
    setups.push_back(MakeSetup(name, std::move(body), true));
    const Setup* s = setups.back().get();
    for (Fetch which : {Fetch::kVersions, Fetch::kPackage}) {
      benchmark::RegisterBenchmark(
          ((which == Fetch::kVersions ? "BM_Versions/" : "BM_Package/") + name).c_str(),
          [s, which](benchmark::State& state) { Measure(state, s, which); })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (Fetch which : {Fetch::kVersions, Fetch::kPackage}) {
    for (int copies : {1, 2, 4, 8}) {
      benchmark::RegisterBenchmark(
          ((which == Fetch::kVersions ? "BM_BigVersions/" : "BM_BigPackage/") +
           std::to_string(copies))
              .c_str(),
          [copies, which](benchmark::State& state) { Measure(state, BigSetup(copies), which); })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (Fetch which : {Fetch::kVersions, Fetch::kPackage}) {
    for (std::size_t versions : {100, 1000}) {
      benchmark::RegisterBenchmark(
          ((which == Fetch::kVersions ? "BM_CutVersions/" : "BM_CutPackage/") +
           std::to_string(versions))
              .c_str(),
          [versions, which](benchmark::State& state) { Measure(state, CutSetup(versions), which); })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
