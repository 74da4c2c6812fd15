// The adapters built into the library. The list itself lives outside the core
// (src/builtin_adapters.cpp), which is the one file that names every adapter.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <utility>

#include "core/adapter.hpp"
#include "tessary/registry.hpp"

namespace tessary::core {

struct BuiltinAdapter {
  const AdapterSpec* spec;
  std::unique_ptr<Registry> (*make)(std::string base_url, Client client);
};

/// Every built-in adapter, each once, in no particular order.
std::span<const BuiltinAdapter> BuiltinAdapters();

/// The list entry of adapter A, whose declared data is `spec`.
template <class A>
constexpr BuiltinAdapter Builtin(const AdapterSpec& spec) {
  return {&spec, [](std::string base_url, Client client) -> std::unique_ptr<Registry> {
            return std::make_unique<A>(std::move(base_url), std::move(client));
          }};
}

}  // namespace tessary::core
