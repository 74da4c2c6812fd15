// Package URL parsing on arbitrary text, and writing of values built from arbitrary parts. A parsed
// value writes to a text that parses back to the same value, writing is stable, the parts are
// clean (lower-case type, no empty qualifier value, no empty, "." or ".." subpath segment), and a
// value of one of our types resolves. A value built from the input's newline-separated parts that
// keeps the rules writes to a text that parses back to that value, canonicalised.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "core/package_url.hpp"
#include "fuzz_support.hpp"
#include "tessary/package_url.hpp"

namespace {

using tessary::PackageURL;
using tessary::fuzz::SplitOnce;

void CheckClean(const PackageURL& purl) {
  FUZZ_CHECK(!purl.Type.empty() && !purl.Name.empty());
  for (const char c : purl.Type) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
  for (const auto& [key, value] : purl.Qualifiers) FUZZ_CHECK(!key.empty() && !value.empty());
  FUZZ_CHECK(!purl.Namespace.starts_with('/') && !purl.Namespace.ends_with('/'));
  FUZZ_CHECK(purl.Namespace.find("//") == std::string::npos);
  const std::string subpath = "/" + purl.Subpath + "/";
  if (!purl.Subpath.empty()) {
    FUZZ_CHECK(subpath.find("//") == std::string::npos);
    FUZZ_CHECK(subpath.find("/./") == std::string::npos);
    FUZZ_CHECK(subpath.find("/../") == std::string::npos);
  }
}

void CheckWritesBack(const PackageURL& purl) {
  CheckClean(purl);
  const std::string text = purl.String();
  auto again = PackageURL::Parse(text);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == purl);
  FUZZ_CHECK(again->String() == text);
  auto target = tessary::ResolvePackageURL(purl);
  FUZZ_CHECK(target.has_value() == !tessary::EcosystemOfPURLType(purl.Type).empty());
  if (target) FUZZ_CHECK(target->Version == purl.Version);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tessary::fuzz::AsText(data, size);
  auto parsed = PackageURL::Parse(text);
  if (parsed) {
    CheckWritesBack(*parsed);
  } else {
    FUZZ_CHECK(parsed.error().Is(tessary::ErrInvalidPackageURL));
    FUZZ_CHECK(!tessary::ResolvePackageURL(text).has_value());
  }

  // A value from parts: type, namespace, name, version, one qualifier key and value, subpath.
  PackageURL built;
  std::string_view rest = text;
  std::string_view key, value;
  std::tie(built.Type, rest) = SplitOnce(rest, "\n");
  std::tie(built.Namespace, rest) = SplitOnce(rest, "\n");
  std::tie(built.Name, rest) = SplitOnce(rest, "\n");
  std::tie(built.Version, rest) = SplitOnce(rest, "\n");
  std::tie(key, rest) = SplitOnce(rest, "\n");
  std::tie(value, rest) = SplitOnce(rest, "\n");
  built.Subpath = rest;
  if (!key.empty()) built.Qualifiers.emplace(key, value);
  PackageURL canonical = built;
  if (!tessary::core::CanonicalizePackageURL(canonical)) {
    // Canonicalising is stable, and the text written is the canonical value's.
    PackageURL twice = canonical;
    FUZZ_CHECK(!tessary::core::CanonicalizePackageURL(twice) && twice == canonical);
    FUZZ_CHECK(built.String() == canonical.String());
    FUZZ_CHECK(tessary::core::CanonicalPURL(built) == canonical.String());
    CheckWritesBack(canonical);
  } else {
    FUZZ_CHECK(tessary::core::CanonicalPURL(built).empty());
  }
  return 0;
}
