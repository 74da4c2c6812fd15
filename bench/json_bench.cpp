// Decoding real npm package documents (10-21 MB for the large ones) into records shaped like the
// npm adapter's response: the whole document is validated, the used members are stored.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "tessary/json.hpp"

namespace npmbench {

using namespace tessary;

// Destination for the nested "dist" object of one version. The decoder learns its layout from the
// JsonFields overload that follows, not from the struct itself.
struct Dist {
  std::string shasum, tarball, integrity;
};
// The unnamed pointer only selects the overload by type; its value is not used. Each entry ties a
// JSON key to the member that receives it.
constexpr auto JsonFields(const Dist*) {
  return json::Fields(json::Field("shasum", &Dist::shasum), json::Field("tarball", &Dist::tarball),
                      json::Field("integrity", &Dist::integrity));
}

// Gives the element type for the checked "maintainers" lists. No member of Manifest or Package
// holds one, so these strings are not kept.
struct Maintainer {
  std::string name, email;
};
constexpr auto JsonFields(const Maintainer*) {
  return json::Fields(json::Field("name", &Maintainer::name),
                      json::Field("email", &Maintainer::email));
}

// One value of Package::versions. A large document holds many of these, so a member added here is
// paid for once per published version.
struct Manifest {
  std::string description;
  // npm documents write these in more than one shape, a license as a string or as an object for
  // example, so they are kept as generic JSON values.
  JsonValue keywords, license, repository, funding;
  std::string deprecated;
  Dist dist;
  std::map<std::string, JsonValue> npm_user;
  std::map<std::string, std::string> engines;
};
constexpr auto JsonFields(const Manifest*) {
  using Deps = std::map<std::string, std::string>;
  // Field names a member to fill, while Checked names only a type, so its value is validated and
  // then dropped. Changing an entry from one to the other changes the work that BM_DecodeNpm
  // measures.
  return json::Fields(
      json::Checked<std::string>("name"), json::Checked<std::string>("version"),
      json::Field("description", &Manifest::description),
      json::Field("keywords", &Manifest::keywords), json::Field("license", &Manifest::license),
      json::Checked<JsonValue>("homepage"), json::Field("repository", &Manifest::repository),
      json::Checked<Deps>("dependencies"), json::Checked<Deps>("devDependencies"),
      json::Checked<Deps>("optionalDependencies"),
      json::Field("deprecated", &Manifest::deprecated, json::kLenient),
      json::Field("dist", &Manifest::dist), json::Checked<std::vector<Maintainer>>("maintainers"),
      json::Field("_npmUser", &Manifest::npm_user),
      json::Field("engines", &Manifest::engines, json::kLenient),
      json::Field("funding", &Manifest::funding));
}

struct Package {
  std::string id, description;
  JsonValue homepage, repository;
  std::map<std::string, Manifest> versions;
  // npm puts "created" and "modified" beside the version numbers here, so this map can have more
  // entries than versions.
  std::map<std::string, std::string> time;
  std::map<std::string, std::string> dist_tags;
};
constexpr auto JsonFields(const Package*) {
  return json::Fields(
      json::Field("_id", &Package::id), json::Checked<std::string>("name"),
      json::Field("description", &Package::description),
      json::Field("homepage", &Package::homepage), json::Field("repository", &Package::repository),
      json::Field("versions", &Package::versions), json::Field("time", &Package::time),
      json::Checked<std::vector<Maintainer>>("maintainers"),
      json::Field("dist-tags", &Package::dist_tags));
}

// The file is read before the loop and stays out of the timing. The decoded Package is local to
// the loop body, so freeing it is timed along with building it.
void BM_DecodeNpm(benchmark::State& state, const std::string& name) {
  std::string body;
  if (!tessary::bench::ReadNPMDocument(name, body)) {
    state.SkipWithError(("fixture absent: npm/" + name + ".json").c_str());
    return;
  }
  for (auto _ : state) {
    auto r = json::Decode<Package>(body);
    // SkipWithError only records the failure, so the return is needed to keep r from being
    // dereferenced without a value.
    if (!r) {
      state.SkipWithError(r.error().Message().c_str());
      return;
    }
    // Using a result keeps the optimizer from treating the decode as dead work.
    benchmark::DoNotOptimize(r->versions.size());
  }
  // Total input handled: 10 iterations over a 20,000,000-byte body report 200,000,000 bytes, which
  // the library divides by the measured time.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(body.size()));
}

// Type-checking the whole document without storing anything: the cost of members that are only
// checked.
void BM_CheckNpm(benchmark::State& state, const std::string& name) {
  std::string body;
  if (!tessary::bench::ReadNPMDocument(name, body)) {
    state.SkipWithError(("fixture absent: npm/" + name + ".json").c_str());
    return;
  }
  for (auto _ : state) {
    // Uses the same Package field table as BM_DecodeNpm but a null destination, so the gap between
    // the two on one document is the cost of storing.
    auto r = json::DecodeInto(body, json::Describe<Package>(), nullptr);
    if (!r) {
      state.SkipWithError(r.error().Message().c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(body.size()));
}

// Builds a generic value without the JsonFields tables, as a baseline for the typed decode.
void BM_ParseNpm(benchmark::State& state, const std::string& name) {
  std::string body;
  if (!tessary::bench::ReadNPMDocument(name, body)) {
    state.SkipWithError(("fixture absent: npm/" + name + ".json").c_str());
    return;
  }
  for (auto _ : state) {
    auto r = json::Parse(body);
    if (!r) {
      state.SkipWithError(r.error().Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(r->IsObject());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(body.size()));
}

// The second argument becomes the name suffix, giving BM_DecodeNpm/lodash, and the third is passed
// on as the fixture name.
BENCHMARK_CAPTURE(BM_DecodeNpm, lodash, std::string("lodash"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeNpm, react, std::string("react"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeNpm, typescript, std::string("typescript"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeNpm, next, std::string("next"))->Unit(benchmark::kMillisecond);
// The check and parse runs use "next" so that they can be read against BM_DecodeNpm/next.
BENCHMARK_CAPTURE(BM_CheckNpm, next, std::string("next"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseNpm, next, std::string("next"))->Unit(benchmark::kMillisecond);

}  // namespace npmbench

BENCHMARK_MAIN();
