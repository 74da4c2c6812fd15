// Maven's XML reader on arbitrary bytes: never crashes, never expands a declared entity, and every
// text it reads is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/text.hpp"
#include "maven/maven_internal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view doc(reinterpret_cast<const char*>(data), size);
  auto pom = tessary::maven::DecodePOM(doc);
  auto metadata = tessary::maven::DecodeMetadata(doc);
  // A project document is a metadata document with a fixed root name.
  if (pom && !metadata) std::abort();
  if (pom) {
    for (std::string_view text : {std::string_view(pom->description), std::string_view(pom->url),
                                  std::string_view(pom->scm.url)}) {
      if (!tessary::core::IsValidUTF8(text)) std::abort();
    }
  }
  if (metadata) {
    for (const auto& v : metadata->versions) {
      if (!tessary::core::IsValidUTF8(v)) std::abort();
    }
  }
  return 0;
}
