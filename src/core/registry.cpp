#include "tessary/registry.hpp"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "core/builtin.hpp"

namespace tessary {

URLBuilder::~URLBuilder() = default;
Registry::~Registry() = default;

namespace {

struct Table {
  std::shared_mutex mu;
  std::map<std::string, Factory, std::less<>> factories;
  std::map<std::string, std::string, std::less<>> defaults;
};

// Created on first use with every built-in adapter registered, so the table exists before any
// adapter registers and is complete before a caller's first look-up, whatever the order in which
// translation units are initialised.
Table& TheTable() {
  static Table* table = [] {
    auto* t = new Table;  // never destroyed: adapters may be looked up during static destruction
    for (const core::BuiltinAdapter& a : core::BuiltinAdapters()) {
      const std::string id(a.spec->id);
      t->defaults[id] = std::string(a.spec->default_url);
      t->factories[id] = a.make;
    }
    return t;
  }();
  return *table;
}

}  // namespace

void Register(std::string ecosystem, std::string default_url, Factory factory) {
  Table& t = TheTable();
  std::unique_lock lock(t.mu);
  t.defaults[ecosystem] = std::move(default_url);
  t.factories[std::move(ecosystem)] = std::move(factory);
}

Result<std::unique_ptr<Registry>> New(std::string_view ecosystem, std::string_view base_url,
                                      std::optional<Client> client) {
  Table& t = TheTable();
  Factory factory;
  std::string default_url;
  {
    std::shared_lock lock(t.mu);
    auto it = t.factories.find(ecosystem);
    if (it == t.factories.end()) {
      return std::unexpected(
          MakePlainError("unknown ecosystem: " + std::string(ecosystem), ErrUnknownEcosystem));
    }
    factory = it->second;
    default_url = t.defaults.find(ecosystem)->second;
  }
  Client c = client ? std::move(*client) : DefaultClient();
  std::string url = base_url.empty() ? std::move(default_url) : std::string(base_url);
  return factory(std::move(url), std::move(c));
}

std::vector<std::string> SupportedEcosystems() {
  Table& t = TheTable();
  std::shared_lock lock(t.mu);
  std::vector<std::string> ids;
  ids.reserve(t.factories.size());
  for (const auto& [id, factory] : t.factories) ids.push_back(id);
  return ids;
}

std::string DefaultURL(std::string_view ecosystem) {
  Table& t = TheTable();
  std::shared_lock lock(t.mu);
  auto it = t.defaults.find(ecosystem);
  return it == t.defaults.end() ? std::string() : it->second;
}

}  // namespace tessary
