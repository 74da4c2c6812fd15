// Joining texts with a separator (licence lists and the like).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::core {

/// The elements of `parts` with `sep` between each two; empty for an empty list.
inline std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace tessary::core
