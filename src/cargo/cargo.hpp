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
/// The crate documentation host, whatever the base URL.
inline constexpr std::string_view kDocsHost = "https://docs.rs";

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  std::string Documentation(std::string_view name, std::string_view version) const override;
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
  /// The version's dependencies document; an empty version is the first one the crate document
  /// lists (the one FetchPackage takes the licence from).
  Result<std::vector<Dependency>> FetchDependencies(const Context& ctx, std::string_view name,
                                                    std::string_view version) const override;
  /// The crate's owners document: users and teams.
  Result<std::vector<Maintainer>> FetchMaintainers(const Context& ctx,
                                                   std::string_view name) const override;
};

/// The scope of a dependency kind: "normal" (or none) runtime, "dev" development, "build" build.
std::string_view DependencyScope(std::string_view kind);

}  // namespace tessary::cargo
