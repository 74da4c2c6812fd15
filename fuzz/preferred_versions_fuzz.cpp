// The preferred-versions reader and the version comparison on arbitrary text. The reader never
// fails and returns trimmed, non-empty entries sorted highest first. The comparison is an order:
// antisymmetric, reflexive and transitive, and it agrees with a plain component-wise reading of
// the versions (leading integer of each "."-separated component, 0 when there is none or it does
// not fit 64 bits).
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.hpp"
#include "fuzz_support.hpp"
#include "hackage/hackage.hpp"

namespace {

int Sign(std::int64_t v) { return (v > 0) - (v < 0); }

bool IsASCII(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// strtoll reads what a component's leading integer is: C white space, a sign, decimal digits.
std::int64_t ReferenceComponent(std::string_view component) {
  const std::string text(component);
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno == ERANGE) return 0;
  return v;
}

std::vector<std::string_view> Components(std::string_view v) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t dot = v.find('.'); dot != std::string_view::npos; dot = v.find('.', start)) {
    out.push_back(v.substr(start, dot - start));
    start = dot + 1;
  }
  out.push_back(v.substr(start));
  return out;
}

int ReferenceCompare(std::string_view a, std::string_view b) {
  const auto pa = Components(a);
  const auto pb = Components(b);
  for (std::size_t i = 0; i < pa.size() || i < pb.size(); ++i) {
    const std::int64_t va = i < pa.size() ? ReferenceComponent(pa[i]) : 0;
    const std::int64_t vb = i < pb.size() ? ReferenceComponent(pb[i]) : 0;
    if (va != vb) return va < vb ? -1 : 1;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessary;
  const std::string_view text = fuzz::AsText(data, size);
  const std::vector<std::string> versions = hackage::ParsePreferredVersions(text);
  for (std::size_t i = 0; i < versions.size(); ++i) {
    FUZZ_CHECK(!versions[i].empty());
    FUZZ_CHECK(core::TrimSpace(versions[i]) == versions[i]);
    if (i + 1 < versions.size()) {
      FUZZ_CHECK(hackage::CompareVersions(versions[i], versions[i + 1]) >= 0);
    }
  }

  // Pieces of the input separated by NUL or line feed, and the reader's own entries.
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0; start <= text.size() && pieces.size() < 6;) {
    std::size_t end = text.find_first_of(std::string_view("\0\n", 2), start);
    if (end == std::string_view::npos) end = text.size();
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (std::size_t i = 0; i < versions.size() && i < 6; ++i) pieces.push_back(versions[i]);

  for (std::string_view a : pieces) {
    FUZZ_CHECK(hackage::CompareVersions(a, a) == 0);
    for (std::string_view b : pieces) {
      const int ab = Sign(hackage::CompareVersions(a, b));
      FUZZ_CHECK(ab == -Sign(hackage::CompareVersions(b, a)));
      // C white space is the ASCII part of what the comparison skips.
      if (IsASCII(a) && IsASCII(b)) FUZZ_CHECK(ab == ReferenceCompare(a, b));
      for (std::string_view c : pieces) {
        if (ab >= 0 && Sign(hackage::CompareVersions(b, c)) >= 0) {
          FUZZ_CHECK(hackage::CompareVersions(a, c) >= 0);
        }
      }
    }
  }
  return 0;
}
