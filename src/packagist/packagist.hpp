// PHP packages from Packagist, the index of the Composer dependency manager. Both fetches read the
// package document ("/packages/VENDOR/NAME.json"), which holds the package and all its versions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"

namespace tessary::packagist {

inline constexpr core::AdapterSpec kSpec = {
    .id = "composer", .default_url = "https://packagist.org", .purl_type = "composer"};

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  std::string Download(std::string_view name, std::string_view version) const override;
  /// "pkg:composer/VENDOR/NAME[@VERSION]", the name split at its first "/".
  std::string PURL(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<kSpec, packagist::URLs> {
 public:
  using Adapter::Adapter;

 protected:
  Result<Package> ReadPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> ReadVersions(const Context& ctx,
                                            std::string_view name) const override;
  /// "require" (runtime), then "require-dev" (development) of one entry of the package document's
  /// versions, each by name. The entry is the one keyed (or else numbered) `version`; an empty
  /// version is the latest: the highest stable release, or the newest entry when there is none. A
  /// version the document does not hold is a NotFoundError naming it.
  Result<std::vector<Dependency>> ReadDependencies(const Context& ctx, std::string_view name,
                                                   std::string_view version) const override;
  /// The package document's maintainers (their Packagist account names, as Login).
  Result<std::vector<Maintainer>> ReadMaintainers(const Context& ctx,
                                                  std::string_view name) const override;

 private:
  /// The package document: BASE/packages/VENDOR/NAME.json.
  core::RequestPath DocumentPath(std::string_view name) const {
    return Path().Lit("/packages/").Piece(name).Lit(".json");
  }
};

/// The release numbers of a normalized stable version ("1.2.0.0"), or nothing for any other text
/// (a pre-release such as "1.2.0.0-beta1", a branch such as "dev-main" or "9999999-dev").
std::optional<std::vector<std::int64_t>> StableRelease(std::string_view normalized);

/// The vendor of a "vendor/package" name: the text before the first "/", or empty without one.
std::string Namespace(std::string_view name);

}  // namespace tessary::packagist
