// The rockspec description scanner on arbitrary input: it must never crash, hang or read out of
// bounds, and what it returns must be valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/text.hpp"
#include "luarocks/luarocks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view source(reinterpret_cast<const char*>(data), size);
  tessary::luarocks::RockspecDescription d = tessary::luarocks::ParseRockspecDescription(source);
  for (const std::string& s : {d.summary, d.homepage, d.license}) {
    if (!tessary::core::IsValidUTF8(s)) std::abort();
  }
  for (const std::string& s : d.labels) {
    if (!tessary::core::IsValidUTF8(s)) std::abort();
  }
  return 0;
}
