// The ecosystem table with every built-in adapter linked in: the 22 ids, their defaults, and the
// base URL rules each adapter applies.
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

// Every URL in `urls` that starts with `base` (the base URL as given) must continue with exactly
// `slashes` "/" characters: one trailing "/" of the base URL is dropped, never more.
void ExpectSlashes(const std::vector<std::string>& urls, std::string_view base, std::size_t slashes,
                   const std::string& what) {
  const std::string_view host = "http://registry.test";
  for (const std::string& url : urls) {
    if (!url.starts_with(host)) continue;
    std::size_t n = 0;
    while (host.size() + n < url.size() && url[host.size() + n] == '/') ++n;
    EXPECT_EQ(n, slashes) << what << " base " << base << ": " << url;
  }
}

TEST(EcosystemTableComplete, BaseURLSlashesForEveryAdapter) {
  struct Case {
    std::string base;
    std::size_t slashes;
  };
  const Case cases[] = {
      {"http://registry.test", 1}, {"http://registry.test/", 1}, {"http://registry.test//", 2}};
  for (const Adapter& a : AllAdapters()) {
    const std::string id(a.id);
    for (const Case& c : cases) {
      auto fake = std::make_shared<FakeTransport>();  // answers 404 to everything
      auto r = New(id, c.base, FakeClient(fake));
      ASSERT_TRUE(r.has_value()) << id;
      const Registry& registry = **r;
      (void)registry.FetchPackage(Context::Background(), a.name);
      (void)registry.FetchVersions(Context::Background(), a.name);
      std::vector<std::string> requested = fake->RequestedURLs();
      EXPECT_TRUE(
          std::any_of(requested.begin(), requested.end(),
                      [](const std::string& u) { return u.starts_with("http://registry.test/"); }))
          << id << " made no request to its base URL " << c.base;
      ExpectSlashes(requested, c.base, c.slashes, id + " request");

      const URLBuilder& urls = registry.URLs();
      std::vector<std::string> built;
      for (const char* version : {"", "1.0.0"}) {
        built.push_back(urls.Registry(a.name, version));
        built.push_back(urls.Download(a.name, version));
        built.push_back(urls.Documentation(a.name, version));
      }
      ExpectSlashes(built, c.base, c.slashes, id + " built URL");
    }
  }
}

TEST(EcosystemTableComplete, AnEmptyBaseURLMeansTheDefault) {
  for (const Adapter& a : AllAdapters()) {
    const std::string id(a.id);
    auto fake = std::make_shared<FakeTransport>();
    auto r = New(id, "", FakeClient(fake));
    ASSERT_TRUE(r.has_value()) << id;
    (void)(*r)->FetchPackage(Context::Background(), a.name);
    (void)(*r)->FetchVersions(Context::Background(), a.name);
    std::vector<std::string> requested = fake->RequestedURLs();
    const std::string prefix = std::string(a.default_url) + "/";
    EXPECT_TRUE(std::any_of(requested.begin(), requested.end(),
                            [&](const std::string& u) { return u.starts_with(prefix); }))
        << id << " made no request under " << prefix;
  }
}

}  // namespace
}  // namespace tessary
