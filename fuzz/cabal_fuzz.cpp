// The cabal file reader on arbitrary text: it never fails, no field spans a line break, line ends
// written as CR LF read like plain line feeds, and comment and blank lines change nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "hackage/hackage.hpp"
#include "line_rewrites.hpp"

namespace {

bool OneLine(const tessary::hackage::cabalInfo& c) {
  for (const std::string* f :
       {&c.Name, &c.Version, &c.Synopsis, &c.Description, &c.License, &c.Homepage, &c.Author,
        &c.Maintainer, &c.Category, &c.SourceRepository}) {
    if (f->find('\n') != std::string::npos) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessary;
  const std::string_view text = fuzz::AsText(data, size);
  const hackage::cabalInfo info = hackage::ParseCabalFile(text);
  FUZZ_CHECK(OneLine(info));
  FUZZ_CHECK(hackage::ParseCabalFile(fuzz::WithCRLF(text)) == info);
  FUZZ_CHECK(hackage::ParseCabalFile(fuzz::WithExtraLines(text, "-- comment\n  \t\n")) == info);
  return 0;
}
