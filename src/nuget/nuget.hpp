// .NET packages, from the registration documents of the NuGet V3 API.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/legacy_adapter.hpp"

namespace tessary::nuget {

inline constexpr std::string_view kEcosystem = "nuget";
/// The V3 API root; the registration documents lie under it.
inline constexpr std::string_view kDefaultURL = "https://api.nuget.org/v3";
inline constexpr core::AdapterSpec kSpec = {kEcosystem, kDefaultURL, kEcosystem};
/// The V3 API's host, which serves the package archives whatever the base URL.
inline constexpr std::string_view kAPIHost = "https://api.nuget.org";
/// The gallery's web site.
inline constexpr std::string_view kGalleryHost = "https://www.nuget.org";

struct URLs final : core::LegacyBaseURLs {
  using LegacyBaseURLs::LegacyBaseURLs;
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string PURL(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::LegacyAdapter<nuget::URLs> {
 public:
  Registry(std::string base_url, Client client);
  Result<Package> FetchPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> FetchVersions(const Context& ctx,
                                             std::string_view name) const override;
  /// The "dependencyGroups" of the version's catalog entry in the registration index: every
  /// dependency of every group, groups and dependencies in document order, so one that several
  /// target frameworks list appears once per group. An empty version is the entry FetchPackage
  /// describes; a version is found by its number without regard to case, and one that the index
  /// does not hold is a NotFoundError for that version.
  Result<std::vector<Dependency>> FetchDependencies(const Context& ctx, std::string_view name,
                                                    std::string_view version) const override;
  /// The "authors" of the entry FetchPackage describes, one per comma-separated name, Role
  /// "author". (The gallery's owner accounts are published only by the search service.)
  Result<std::vector<Maintainer>> FetchMaintainers(const Context& ctx,
                                                   std::string_view name) const override;
};

/// The project URL when it names GitHub, GitLab or Bitbucket (exact case); else empty.
std::string ExtractRepository(std::string_view project_url);

}  // namespace tessary::nuget
