// Java artifacts in Maven Central. Packages are "groupId:artifactId" coordinates. The search
// service is asked first; the repository's metadata document is the fallback, and the project
// documents (POMs) with their parent chain give descriptions, home pages, sources and licences.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"

namespace tessary::maven {

inline constexpr std::string_view kEcosystem = "maven";
inline constexpr std::string_view kDefaultURL = "https://repo1.maven.org/maven2";
/// The Maven Central search service. Its host also serves the artifact web pages. Both are fixed
/// whatever the base URL.
inline constexpr std::string_view kSearchURL = "https://search.maven.org";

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

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string PURL(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<maven::URLs> {
 public:
  Registry(std::string base_url, Client client);
  Result<Package> FetchPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> FetchVersions(const Context& ctx,
                                             std::string_view name) const override;

 private:
  std::string SearchURL(const Coordinates& coord, int rows) const;

  std::string search_url_{kSearchURL};
};

}  // namespace tessary::maven
