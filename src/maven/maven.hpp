// Java artifacts in Maven Central. Packages are "groupId:artifactId" coordinates. At Maven
// Central's own repository the search service is asked first and the repository's metadata
// document is the fallback; any other repository (a mirror, a private one) is read directly, so
// its coordinates never reach the search service. The project documents (POMs) with their parent
// chain give descriptions, home pages, sources, licences and developers; a version's own project
// document gives its dependencies.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"
#include "core/maven_pom.hpp"

namespace tessary::maven {

inline constexpr core::AdapterSpec kSpec = {
    .id = "maven", .default_url = "https://repo1.maven.org/maven2", .purl_type = "maven"};
/// The Maven Central search service, asked only when the base URL is kSpec.default_url. Its host
/// also serves the artifact web pages that URLs::Registry builds, whatever the base URL.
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

struct mavenMetadata;  // maven_internal.hpp

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string PURL(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
  /// The artifact's javadoc page: kJavadocURL/doc/GROUP/ARTIFACT[/VERSION].
  std::string Documentation(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<kSpec, maven::URLs> {
 public:
  using Adapter::Adapter;

 protected:
  Result<Package> ReadPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> ReadVersions(const Context& ctx,
                                            std::string_view name) const override;
  /// The "dependencies" of the version's project document alone (no parent, no profile, no
  /// dependencyManagement), with the texts as written: no property is interpolated. An empty
  /// version is the one FetchPackage describes. A 404 of the project document is a NotFoundError
  /// for that version.
  Result<std::vector<Dependency>> ReadDependencies(const Context& ctx, std::string_view name,
                                                   std::string_view version) const override;
  /// The "developers" of the latest version's project document, or of its nearest ancestor that
  /// lists any (the documents FetchPackage reads).
  Result<std::vector<Maintainer>> ReadMaintainers(const Context& ctx,
                                                  std::string_view name) const override;

 private:
  // maven_internal.hpp's FetchPOM, which reads a project document chain on its own for the tests.
  friend Result<core::pomXML> FetchPOM(const Context& ctx, const Registry& registry,
                                       std::string_view group_id, std::string_view artifact_id,
                                       std::string_view version, int depth);

  /// The caller's coordinate: an empty groupId or artifactId is refused, and so is one whose
  /// repository path the request-name rule refuses (the message names the whole coordinate).
  std::optional<Error> CheckCoordinates(std::string_view name, const Coordinates& c) const;
  /// The artifact's directory in the repository: BASE/GROUP-PATH/ARTIFACT.
  core::RequestPath ArtifactPath(const Coordinates& c) const;
  /// A project document: BASE/GROUP-PATH/ARTIFACT/VERSION/ARTIFACT-VERSION.pom.
  core::RequestPath ProjectDocumentPath(std::string_view group_id, std::string_view artifact_id,
                                        std::string_view version) const;
  /// Whether the search service indexes this repository: only Maven Central's own, the base URL
  /// exactly kSpec.default_url. Coordinates of any other repository may be private.
  bool Searchable() const { return BaseURL() == kSpec.default_url; }
  /// The search service's query for the artifact's versions, `rows` at most.
  static core::RequestPath SearchPath(const Coordinates& c, int rows);
  /// The metadata document: a 404 means the artifact `name` does not exist; other errors are
  /// returned unchanged.
  Result<mavenMetadata> FetchMetadata(const Context& ctx, std::string_view name,
                                      const Coordinates& c) const;
  /// The project document of groupId:artifactId:version, merged with up to
  /// kMaxParentDepth - depth ancestors. A 404 of the document itself means what `on404` says;
  /// other errors are returned as they are; a failed ancestor ends the chain there. An empty
  /// groupId or version is taken from the parent reference.
  Result<core::pomXML> FetchPOM(const Context& ctx, std::string_view group_id,
                                std::string_view artifact_id, std::string_view version, int depth,
                                core::On404 on404) const;
  /// The version FetchPackage describes, found with the same requests: the search service's
  /// entry (when Searchable()), else the metadata document (a 404 there is a NotFoundError for
  /// `name`). Empty when the metadata document lists no version at all.
  Result<std::string> LatestVersion(const Context& ctx, std::string_view name,
                                    const Coordinates& coord) const;
};

}  // namespace tessary::maven
