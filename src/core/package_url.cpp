#include "tessary/package_url.hpp"

namespace tessary {

Result<PackageURL> PackageURL::Parse(std::string_view text) {
  return std::unexpected(
      MakePlainError("invalid Package URL \"" + std::string(text) + "\": not yet supported",
                     ErrInvalidPackageURL));
}

std::string PackageURL::String() const { return "pkg:" + Type + "/" + Name; }

std::string_view EcosystemOfPURLType(std::string_view) { return {}; }
std::string_view PURLTypeOfEcosystem(std::string_view) { return {}; }

Result<PackageTarget> ResolvePackageURL(const PackageURL& purl) {
  return std::unexpected(
      MakePlainError("unknown Package URL type: " + purl.Type, ErrUnknownEcosystem));
}

Result<PackageTarget> ResolvePackageURL(std::string_view text) {
  auto purl = PackageURL::Parse(text);
  if (!purl) return std::unexpected(purl.error());
  return ResolvePackageURL(*purl);
}

}  // namespace tessary
