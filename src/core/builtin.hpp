// The list of adapters built into the library.
#pragma once

#include <functional>
#include <string>

#include "tessary/registry.hpp"

namespace tessary::core {

using RegisterFunc = std::function<void(std::string id, std::string default_url, Factory factory)>;

/// Calls `add` once for every built-in adapter.
void ForEachBuiltinAdapter(const RegisterFunc& add);

}  // namespace tessary::core
