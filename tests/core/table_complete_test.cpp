// The ecosystem table with every built-in adapter linked in: the 22 ids and their defaults. The
// base URL rules each adapter applies are part of the contract battery (adapter_contract_test.cpp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/builtin.hpp"
#include "support/adapter_probes.hpp"
#include "support/fake_transport.hpp"
#include "tessary/tessary.hpp"

namespace tessary {
namespace {

using testing::FakeClient;
using testing::FakeTransport;

struct Adapter {
  std::string_view id;           // the adapter's own declared id
  std::string_view default_url;  // the adapter's own declared default
  std::string name;              // a well-formed package name of the ecosystem
};

// The built-in list, with each adapter's sample name from its probe.
const std::vector<Adapter>& AllAdapters() {
  static const std::vector<Adapter> adapters = [] {
    std::vector<Adapter> all;
    for (const core::BuiltinAdapter& a : core::BuiltinAdapters()) {
      const testing::AdapterProbe* probe = testing::ProbeFor(a.spec->id);
      all.push_back({a.spec->id, a.spec->default_url, probe != nullptr ? probe->name : "x"});
    }
    return all;
  }();
  return adapters;
}

TEST(EcosystemTableComplete, EveryBuiltinAdapterHasAProbe) {
  for (const Adapter& a : AllAdapters()) EXPECT_NE(testing::ProbeFor(a.id), nullptr) << a.id;
  EXPECT_EQ(testing::AdapterProbes().size(), AllAdapters().size());
}

// Read during static initialisation, before any test registers ids of its own: the table is
// complete before a caller's first use.
const std::vector<std::string> kIdsAtStart = SupportedEcosystems();

const std::vector<std::string> kAllIds = {
    "cargo", "clojars", "cocoapods", "composer", "conda",   "cpan", "cran",  "dub",
    "elm",   "gem",     "golang",    "hackage",  "haxelib", "hex",  "julia", "luarocks",
    "maven", "nimble",  "npm",       "nuget",    "pub",     "pypi"};

TEST(EcosystemTableComplete, SupportedEcosystemsAreThe22Ids) {
  std::vector<std::string> ids = kIdsAtStart;
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, kAllIds);
  // Later calls still list each of them once, whatever else has been registered since.
  std::vector<std::string> now = SupportedEcosystems();
  for (const std::string& id : kAllIds) EXPECT_EQ(std::count(now.begin(), now.end(), id), 1) << id;
  // The adapters' own id constants are the 22 ids.
  std::vector<std::string> own;
  for (const Adapter& a : AllAdapters()) own.emplace_back(a.id);
  std::sort(own.begin(), own.end());
  EXPECT_EQ(own, kAllIds);
}

TEST(EcosystemTableComplete, EveryIdHasItsAdaptersDefault) {
  for (const Adapter& a : AllAdapters()) {
    const std::string id(a.id);
    EXPECT_EQ(DefaultURL(id), a.default_url) << id;
    EXPECT_FALSE(a.default_url.empty()) << id;
    EXPECT_FALSE(a.default_url.ends_with('/')) << id;
    EXPECT_TRUE(a.default_url.starts_with("https://")) << id;
  }
}

TEST(EcosystemTableComplete, EveryAdapterKeepsOneURLBuilder) {
  for (const Adapter& a : AllAdapters()) {
    const std::string id(a.id);
    auto fake = std::make_shared<FakeTransport>();
    auto r = New(id, "", FakeClient(fake));
    ASSERT_TRUE(r.has_value()) << id << ": " << r.error().Message();
    const Registry& registry = **r;
    EXPECT_EQ(registry.Ecosystem(), id);
    const URLBuilder* first = &registry.URLs();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(&registry.URLs(), first) << id;
    EXPECT_EQ(registry.URLs().PURL(a.name, "1.0.0"), registry.URLs().PURL(a.name, "1.0.0")) << id;
  }
}

}  // namespace
}  // namespace tessary
