// .NET packages, from the registration documents of the NuGet V3 API.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"

namespace tessary::nuget {

/// The default URL is the V3 API root; the registration documents lie under it.
inline constexpr core::AdapterSpec kSpec = {
    .id = "nuget", .default_url = "https://api.nuget.org/v3", .purl_type = "nuget"};
/// The V3 API's host, which serves the package archives whatever the base URL.
inline constexpr std::string_view kAPIHost = "https://api.nuget.org";
/// The gallery's web site.
inline constexpr std::string_view kGalleryHost = "https://www.nuget.org";

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

/// One catalog entry of a registration index (its fields are read in nuget.cpp).
struct catalogEntry;

class Registry final : public core::Adapter<kSpec, nuget::URLs> {
 public:
  using Adapter::Adapter;

 protected:
  Result<Package> ReadPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> ReadVersions(const Context& ctx,
                                            std::string_view name) const override;
  /// The "dependencyGroups" of the version's catalog entry in the registration index: every
  /// dependency of every group, groups and dependencies in document order, so one that several
  /// target frameworks list appears once per group. An empty version is the entry FetchPackage
  /// describes; a version is found by its number without regard to case, and one that the index
  /// does not hold is a NotFoundError for that version.
  Result<std::vector<Dependency>> ReadDependencies(const Context& ctx, std::string_view name,
                                                   std::string_view version) const override;
  /// The "authors" of the entry FetchPackage describes, one per comma-separated name, Role
  /// "author". (The gallery's owner accounts are published only by the search service.)
  Result<std::vector<Maintainer>> ReadMaintainers(const Context& ctx,
                                                  std::string_view name) const override;

 private:
  /// Every entry of the package's registration index in the hive that lists SemVer 2.0.0 versions
  /// too (BASE/registration5-gz-semver2/LOWER-CASED-NAME/index.json), pages first to last and
  /// entries in page order. A page given only by its address is requested, one after another; such
  /// an address must be on the registry's own host, and a failed page request fails the whole
  /// fetch.
  Result<std::vector<catalogEntry>> Entries(const Context& ctx, std::string_view name) const;
};

/// The project URL when it names GitHub, GitLab or Bitbucket (exact case); else empty.
std::string ExtractRepository(std::string_view project_url);

}  // namespace tessary::nuget
