// Package URLs as a batch of thousands meets them: parsing, writing the canonical form, resolving
// to an adapter's target, and an adapter writing its own purl. One iteration handles the whole
// mix of purls below, so items per second is purls per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_transport.hpp"
#include "tessary/package_url.hpp"
#include "tessary/registry.hpp"

namespace purlbench {

using namespace tessary;

const std::vector<std::string>& Mix() {
  static const std::vector<std::string> mix = {
      "pkg:npm/%40babel/core@7.24.0",
      "pkg:npm/lodash@4.17.21",
      "pkg:pypi/django-package@1.11.1.dev1",
      "pkg:maven/org.apache.xmlgraphics/batik-anim@1.9.1?classifier=sources&repository_url=repo."
      "spring.io/release",
      "pkg:golang/github.com/!azure/go-autorest@v10.8.1#autorest",
      "pkg:cargo/serde@1.0.197",
      "pkg:conda/absl-py@0.4.1?build=py36h06a4308_0&channel=main&subdir=linux-64",
      "pkg:gem/jruby-launcher@1.1.2?platform=java",
  };
  return mix;
}

void BM_Parse(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& text : Mix()) benchmark::DoNotOptimize(PackageURL::Parse(text));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Mix().size()));
}
BENCHMARK(BM_Parse);

void BM_String(benchmark::State& state) {
  std::vector<PackageURL> parsed;
  for (const std::string& text : Mix()) parsed.push_back(PackageURL::Parse(text).value());
  for (auto _ : state) {
    for (const PackageURL& purl : parsed) benchmark::DoNotOptimize(purl.String());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(parsed.size()));
}
BENCHMARK(BM_String);

void BM_Resolve(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& text : Mix()) benchmark::DoNotOptimize(ResolvePackageURL(text));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Mix().size()));
}
BENCHMARK(BM_Resolve);

void BM_AdapterPURL(benchmark::State& state) {
  auto npm = New("npm", "", testing::FakeClient(std::make_shared<testing::FakeTransport>()));
  const URLBuilder& urls = (*npm)->URLs();
  for (auto _ : state) benchmark::DoNotOptimize(urls.PURL("@babel/core", "7.24.0"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AdapterPURL);

}  // namespace purlbench

BENCHMARK_MAIN();
