// Java artifacts in Maven Central. Packages are "groupId:artifactId" coordinates. The search
// service is asked first; the repository's metadata document is the fallback, and the project
// documents (POMs) with their parent chain give descriptions, home pages, sources, licences and
// developers; a version's own project document gives its dependencies.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/legacy_adapter.hpp"

namespace tessary::maven {

inline constexpr std::string_view kEcosystem = "maven";
inline constexpr std::string_view kDefaultURL = "https://repo1.maven.org/maven2";
inline constexpr core::AdapterSpec kSpec = {kEcosystem, kDefaultURL, kEcosystem};
/// The Maven Central search service. Its host also serves the artifact web pages. Both are fixed
/// whatever the base URL.
inline constexpr std::string_view kSearchURL = "https://search.maven.org";
/// The documentation host that serves the javadoc of every artifact in Maven Central.
inline constexpr std::string_view kJavadocURL = "https://javadoc.io";

/// The pieces of "groupId:artifactId[:version]".
struct Coordinates {
  std::string group_id;
  std::string artifact_id;
  std::string version;
};

/// Splits at every ":". With two pieces or more the first two are the groupId and artifactId
/// (otherwise both are empty); a third piece is the version; further pieces are ignored. Nothing is
/// trimmed.
Coordinates ParseCoordinates(std::string_view coord);

struct URLs final : core::LegacyBaseURLs {
  using LegacyBaseURLs::LegacyBaseURLs;
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string PURL(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
  /// The artifact's javadoc page: kJavadocURL/doc/GROUP/ARTIFACT[/VERSION].
  std::string Documentation(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::LegacyAdapter<maven::URLs> {
 public:
  Registry(std::string base_url, Client client);
  Result<Package> FetchPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> FetchVersions(const Context& ctx,
                                             std::string_view name) const override;
  /// The "dependencies" of the version's project document alone (no parent, no profile, no
  /// dependencyManagement), with the texts as written: no property is interpolated. An empty
  /// version is the one FetchPackage describes.
  Result<std::vector<Dependency>> FetchDependencies(const Context& ctx, std::string_view name,
                                                    std::string_view version) const override;
  /// The "developers" of the latest version's project document, or of its nearest ancestor that
  /// lists any (the documents FetchPackage reads).
  Result<std::vector<Maintainer>> FetchMaintainers(const Context& ctx,
                                                   std::string_view name) const override;

 private:
  std::string SearchURL(const Coordinates& coord, int rows) const;
  /// The version FetchPackage describes, found with the same requests: the search service's
  /// entry, else the metadata document (a 404 there is a NotFoundError for `name`). Empty when the
  /// metadata document lists no version at all.
  Result<std::string> LatestVersion(const Context& ctx, std::string_view name,
                                    const Coordinates& coord) const;

  std::string search_url_{kSearchURL};
};

}  // namespace tessary::maven
