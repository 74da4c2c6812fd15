// The Package.toml reader on arbitrary text: it never fails, no value keeps a surrounding double
// quote or spans a line break, CR LF line ends read like line feeds, and comment and blank lines
// change nothing.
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
  const julia::packageInfo info = julia::ParsePackageToml(text);
  for (const std::string* v : {&info.name, &info.uuid, &info.repo, &info.subdir}) {
    FUZZ_CHECK(!v->starts_with('"') && !v->ends_with('"'));
    FUZZ_CHECK(v->find('\n') == std::string::npos);
  }
  FUZZ_CHECK(julia::ParsePackageToml(fuzz::WithExtraLines(text, "# comment\n  \t\n")) == info);
  if (fuzz::MayAddCarriageReturns(text))
    FUZZ_CHECK(julia::ParsePackageToml(fuzz::WithCRLF(text)) == info);
  return 0;
}
