// The Versions.toml reader on arbitrary text: it never fails, no version is empty or keeps a
// surrounding bracket or double quote, no value keeps a surrounding double quote, CR LF line ends
// read like line feeds, and comment and blank lines change nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "julia/julia.hpp"
#include "line_rewrites.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessary;
  const std::string_view text = fuzz::AsText(data, size);
  const auto versions = julia::ParseVersionsToml(text);
  for (const auto& [version, info] : versions) {
    FUZZ_CHECK(!version.empty());
    for (const char edge : {version.front(), version.back()}) {
      FUZZ_CHECK(edge != '[' && edge != ']' && edge != '"');
    }
    FUZZ_CHECK(version.find('\n') == std::string::npos);
    FUZZ_CHECK(!info.gitTreeSha1.starts_with('"') && !info.gitTreeSha1.ends_with('"'));
  }
  FUZZ_CHECK(julia::ParseVersionsToml(fuzz::WithExtraLines(text, "# comment\n  \t\n")) == versions);
  if (fuzz::MayAddCarriageReturns(text))
    FUZZ_CHECK(julia::ParseVersionsToml(fuzz::WithCRLF(text)) == versions);
  return 0;
}
