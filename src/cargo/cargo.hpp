// Rust crates, from the crates registry's JSON API.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"

namespace tessary::cargo {

inline constexpr std::string_view kEcosystem = "cargo";
inline constexpr std::string_view kDefaultURL = "https://crates.io";
/// Archives are served from the static host whatever the base URL.
inline constexpr std::string_view kDownloadHost = "https://static.crates.io";

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string PURL(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<cargo::URLs> {
 public:
  Registry(std::string base_url, Client client);
  Result<Package> FetchPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> FetchVersions(const Context& ctx,
                                             std::string_view name) const override;
};

}  // namespace tessary::cargo
