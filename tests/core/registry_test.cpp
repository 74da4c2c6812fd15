/*
 * Exercises the ecosystem table through its public functions: Register stores a factory and a
 * default URL under an id, New builds an adapter from that entry, and DefaultURL and
 * SupportedEcosystems read it. A stub adapter whose URL builder echoes its base URL shows which
 * factory ran and which base it was handed, while cargo stands in for a real adapter. The table
 * outlives a single test and nothing here takes an id out again, so the tests that register use
 * ids of their own.
 */
#include "tessary/registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "tessary/tessary.hpp"

namespace tessary {
namespace {

// A minimal adapter that reports the base URL it was built with.
class EchoRegistry final : public Registry {
 public:
  struct Builder final : URLBuilder {
    std::string base;
    std::string Documentation(std::string_view, std::string_view) const override { return base; }
    std::string Download(std::string_view, std::string_view) const override { return base; }
    std::string PURL(std::string_view, std::string_view) const override { return "pkg:echo"; }
    std::string Registry(std::string_view, std::string_view) const override { return base; }
  };
  EchoRegistry(std::string id, std::string base) : id_(std::move(id)) { urls_.base = std::move(base); }
  std::string Ecosystem() const override { return id_; }
  Result<std::vector<Dependency>> FetchDependencies(const Context&, std::string_view,
                                                    std::string_view) const override {
    return std::vector<Dependency>{};
  }
  Result<std::vector<Maintainer>> FetchMaintainers(const Context&, std::string_view) const override {
    return std::vector<Maintainer>{};
  }
  Result<Package> FetchPackage(const Context&, std::string_view) const override { return Package{}; }
  Result<std::vector<Version>> FetchVersions(const Context&, std::string_view) const override {
    return std::vector<Version>{};
  }
  // Hands out a reference to a member, so the builder has one address for the adapter's whole life
  // and must not be used after it.
  const URLBuilder& URLs() const override { return urls_; }

 private:
  std::string id_;
  Builder urls_;
};

Factory EchoFactory(std::string id) {
  // The id is captured by value because the table keeps the factory long after this call's
  // argument is gone.
  return [id](std::string base, Client) { return std::make_unique<EchoRegistry>(id, base); };
}

TEST(EcosystemTable, UnknownIdIsAPlainError) {
  // "Cargo" fails although "cargo" is registered: ids are matched with their case.
  for (std::string_view id : {"unknown", "Cargo", ""}) {
    auto r = New(id);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "unknown ecosystem: " + std::string(id));
    EXPECT_FALSE(r.error().Is(ErrNotFound));
    EXPECT_EQ(DefaultURL(id), "");
  }
}

TEST(EcosystemTable, CargoIsRegisteredWithItsDefault) {
  auto ids = SupportedEcosystems();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "cargo"), 1);
  EXPECT_EQ(DefaultURL("cargo"), "https://crates.io");
  auto cargo = New("cargo");
  ASSERT_TRUE(cargo.has_value());
  EXPECT_EQ((*cargo)->Ecosystem(), "cargo");
  EXPECT_EQ((*cargo)->URLs().Registry("serde", ""), "https://crates.io/crates/serde");
  // Compares addresses, not contents: URLs() has to return the same object on both calls rather
  // than build a new one.
  EXPECT_EQ(&(*cargo)->URLs(), &(*cargo)->URLs());
}

TEST(EcosystemTable, OneTrailingSlashIsRemoved) {
  struct Case {
    std::string base, registry_page;
  };
  const Case cases[] = {
      {"http://mirror.test", "http://mirror.test/crates/serde"},
      {"http://mirror.test/", "http://mirror.test/crates/serde"},
      {"http://mirror.test//", "http://mirror.test//crates/serde"},
  };
  for (const auto& c : cases) {
    auto cargo = New("cargo", c.base);
    ASSERT_TRUE(cargo.has_value());
    EXPECT_EQ((*cargo)->URLs().Registry("serde", ""), c.registry_page) << c.base;
  }
}

TEST(EcosystemTable, RegisterReplacesFactoryAndDefault) {
  Register("echo-test", "http://first.test", EchoFactory("first"));
  Register("echo-test", "http://second.test", EchoFactory("second"));
  EXPECT_EQ(DefaultURL("echo-test"), "http://second.test");
  auto r = New("echo-test");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)->Ecosystem(), "second");
  EXPECT_EQ((*r)->URLs().Registry("x", ""), "http://second.test");  // the default is substituted
  auto given = New("echo-test", "http://given.test");
  EXPECT_EQ((*given)->URLs().Registry("x", ""), "http://given.test");

  // Adapters already built are independent of later registrations.
  Register("echo-test", "http://third.test", EchoFactory("third"));
  // r still holds the adapter that the second factory built; replacing the table entry affects
  // later calls to New only.
  EXPECT_EQ((*r)->Ecosystem(), "second");
}

TEST(EcosystemTableConcurrency, RegisterAndNewFromManyThreads) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([i] {
      for (int j = 0; j < 200; ++j) {
        // True for threads 0 and 4, so two writers replace the same entry 200 times each while all
        // eight threads read the table.
        if (i % 4 == 0) Register("echo-race", "http://race.test", EchoFactory("race"));
        auto r = New("cargo", "http://mirror.test");
        EXPECT_TRUE(r.has_value());
        EXPECT_FALSE(SupportedEcosystems().empty());
        EXPECT_EQ(DefaultURL("cargo"), "https://crates.io");
      }
    });
  }
  for (auto& t : threads) t.join();
}

}  // namespace
}  // namespace tessary
