// Nim packages, from the Nimble package directory's package list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"

namespace tessary::nimble {

inline constexpr std::string_view kEcosystem = "nimble";
inline constexpr std::string_view kDefaultURL = "https://nimble.directory";

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string PURL(std::string_view name, std::string_view version) const override;
  /// The package's page; the directory has no per-version pages, so the version is not used.
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<nimble::URLs> {
 public:
  Registry(std::string base_url, Client client);
  Result<Package> FetchPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> FetchVersions(const Context& ctx,
                                             std::string_view name) const override;
};

}  // namespace tessary::nimble
