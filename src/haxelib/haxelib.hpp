// Haxe libraries, from the Haxelib library service.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/legacy_adapter.hpp"

namespace tessary::haxelib {

inline constexpr std::string_view kEcosystem = "haxelib";
inline constexpr std::string_view kDefaultURL = "https://lib.haxe.org";
inline constexpr core::AdapterSpec kSpec = {kEcosystem, kDefaultURL, kEcosystem};

struct URLs final : core::LegacyBaseURLs {
  using LegacyBaseURLs::LegacyBaseURLs;
  /// The service's archive path: "/files/3.0/NAME-VERSION.zip" with every "." of NAME-VERSION
  /// written as ",".
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string PURL(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::LegacyAdapter<haxelib::URLs> {
 public:
  Registry(std::string base_url, Client client);
  Result<Package> FetchPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> FetchVersions(const Context& ctx,
                                             std::string_view name) const override;
  /// The "dependencies" of a version entry of the package-info document (library → version, ""
  /// for any), all runtime. An empty version is the document's last entry (the first FetchVersions
  /// lists); a version the document does not list is a NotFoundError naming it.
  Result<std::vector<Dependency>> FetchDependencies(const Context& ctx, std::string_view name,
                                                    std::string_view version) const override;
  /// The "owner" (Role "owner"), then each of the "contributors" (Role "contributor") that is not
  /// the owner, by their Haxelib user names (Login).
  Result<std::vector<Maintainer>> FetchMaintainers(const Context& ctx,
                                                   std::string_view name) const override;
};

}  // namespace tessary::haxelib
