// PHP packages from Packagist, the index of the Composer dependency manager. Both fetches read the
// package document ("/packages/VENDOR/NAME.json"), which holds the package and all its versions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"

namespace tessary::packagist {

inline constexpr std::string_view kEcosystem = "composer";
inline constexpr std::string_view kDefaultURL = "https://packagist.org";

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string PURL(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<packagist::URLs> {
 public:
  Registry(std::string base_url, Client client);
  Result<Package> FetchPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> FetchVersions(const Context& ctx,
                                             std::string_view name) const override;
};

/// The vendor of a "vendor/package" name: the text before the first "/", or empty without one.
std::string Namespace(std::string_view name);

}  // namespace tessary::packagist
