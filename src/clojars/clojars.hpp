// Clojure libraries from Clojars, read from the artifact document of its JSON API
// ("/api/artifacts/GROUP/ARTIFACT"), which lists the versions, the licences and the source
// repository. Clojars serves no per-version document, so every fetch is one request (only the
// dependencies of an older version come from the repository's project document).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/adapter.hpp"

namespace tessary::clojars {

inline constexpr core::AdapterSpec kSpec = {
    .id = "clojars", .default_url = "https://clojars.org", .purl_type = "clojars"};
/// Archives are served from the repository host whatever the base URL.
inline constexpr std::string_view kRepositoryHost = "https://repo.clojars.org";
/// The library documentation host, whatever the base URL.
inline constexpr std::string_view kDocsHost = "https://cljdoc.org";

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  std::string Documentation(std::string_view name, std::string_view version) const override;
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string PURL(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<kSpec, clojars::URLs> {
 public:
  using Adapter::Adapter;

 protected:
  Result<Package> ReadPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> ReadVersions(const Context& ctx,
                                            std::string_view name) const override;
  /// Without a version, the artifact document's dependencies (those of its latest version). The
  /// API publishes no other version's, so for a given version they come from its project
  /// document (POM) on the repository host, as written there; a version without one is a
  /// NotFoundError naming it.
  Result<std::vector<Dependency>> ReadDependencies(const Context& ctx, std::string_view name,
                                                   std::string_view version) const override;
  /// The artifact document's "user", the account that published it.
  Result<std::vector<Maintainer>> ReadMaintainers(const Context& ctx,
                                                  std::string_view name) const override;

 private:
  /// The artifact document: BASE/api/artifacts/GROUP/ARTIFACT.
  core::RequestPath ArtifactPath(std::string_view name) const;
};

/// (group, artifact) of "group/artifact", split at the first "/" (the artifact keeps any further
/// "/"); a name without "/" is both group and artifact.
std::pair<std::string, std::string> ParseCoordinates(std::string_view name);

/// The display name: the artifact alone when it equals the group, else "group/artifact".
std::string FormatName(std::string_view group, std::string_view artifact);

}  // namespace tessary::clojars
