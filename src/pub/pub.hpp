// Dart and Flutter packages, from the Pub package service's JSON API.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"

namespace tessary::pub {

inline constexpr std::string_view kEcosystem = "pub";
inline constexpr std::string_view kDefaultURL = "https://pub.dev";
/// Archives are named on the public service's host whatever the base URL.
inline constexpr std::string_view kDownloadHost = "https://pub.dev";

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string PURL(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<pub::URLs> {
 public:
  Registry(std::string base_url, Client client);
  Result<Package> FetchPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> FetchVersions(const Context& ctx,
                                             std::string_view name) const override;
};

}  // namespace tessary::pub
