// Maven's XML reader on arbitrary bytes: it never crashes, a project document also reads as a
// metadata document (only the root name is stricter), and every text it reads is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/maven_pom.hpp"
#include "core/text.hpp"
#include "fuzz_support.hpp"
#include "maven/maven_internal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view doc = tessary::fuzz::AsText(data, size);
  auto pom = tessary::core::DecodePOM(doc);
  auto metadata = tessary::maven::DecodeMetadata(doc);
  FUZZ_CHECK(!pom || metadata);
  if (pom) {
    for (const std::string* text : {&pom->group_id, &pom->description, &pom->url, &pom->scm.url}) {
      FUZZ_CHECK(tessary::core::IsValidUTF8(*text));
    }
  }
  if (metadata) {
    for (const auto& v : metadata->versions) FUZZ_CHECK(tessary::core::IsValidUTF8(v));
  }
  return 0;
}
