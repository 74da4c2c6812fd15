// The Maven adapter's metadata document, its project-document helpers and the pure pieces of its
// mapping. Internal to the adapter; declared here so that tests can reach them. The project
// document itself is read by core/maven_pom.hpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/maven_pom.hpp"
#include "maven/maven.hpp"
#include "tessary/context.hpp"
#include "tessary/error.hpp"
#include "tessary/records.hpp"

namespace tessary::maven {

/// The repository's "maven-metadata.xml" of one artifact (any root element name).
struct mavenMetadata {
  std::string group_id;               // groupId
  std::string artifact_id;            // artifactId
  std::string latest;                 // versioning/latest
  std::string release;                // versioning/release
  std::vector<std::string> versions;  // versioning/versions/version, in document order
};

/// Decode a metadata document with core::ReadXML (any root element).
Result<mavenMetadata> DecodeMetadata(std::string_view document);

/// Inherits from `parent` what the child lacks: description, url, licences, the whole scm record
/// (when the child's scm url is empty) and developers.
void MergePOMs(core::pomXML& child, core::pomXML parent);

/// The source repository's web URL from the scm record (url first, then connection), or empty.
std::string ExtractRepository(const core::pomSCM& scm);

/// The licence names in document order joined with ",".
std::string FormatLicenses(const std::vector<core::pomLicense>& licenses);

/// The document's own dependencies in document order: Name "groupId:artifactId", Requirements the
/// version text, the scope mapped onto the tessary scopes (import, which only means something
/// under dependencyManagement, counts as runtime like any other unknown scope), Optional from
/// "optional". Texts lose only their surrounding white space, as Maven reads them; "${...}"
/// references stay as they are.
std::vector<Dependency> DependenciesFromPOM(const core::pomXML& pom);

/// The developers in document order: id as Login, name, email, url and the first role, each
/// without surrounding white space. An entry with none of them is left out.
std::vector<Maintainer> MaintainersFromPOM(const core::pomXML& pom);

/// How many ancestors of a project document are read at most.
inline constexpr int kMaxParentDepth = 5;

/// Reads the project document of groupId:artifactId:version from the repository of `registry` as
/// the adapter does, merged with up to kMaxParentDepth - depth ancestors. Errors are returned as
/// they are (a 404 too); a failed ancestor ends the chain there. An empty groupId or version is
/// taken from the parent reference.
Result<core::pomXML> FetchPOM(const Context& ctx, const Registry& registry,
                              std::string_view group_id, std::string_view artifact_id,
                              std::string_view version, int depth);

}  // namespace tessary::maven
