// The Maven adapter's XML records, their decoders and the pure helpers of its mapping. Internal to
// the adapter; declared here so that tests can reach them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessary/client.hpp"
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

struct pomLicense {
  std::string name;
  std::string url;
};

struct pomSCM {
  std::string url;
  std::string connection;
  std::string developer_connection;  // developerConnection
};

struct pomParent {
  std::string group_id;
  std::string artifact_id;
  std::string version;
};

struct pomDep {
  std::string group_id;
  std::string artifact_id;
  std::string version;
  std::string scope;
  std::string optional;
  std::string type;
};

struct pomDeveloper {
  std::string id;
  std::string name;
  std::string email;
  std::string url;
  std::vector<std::string> roles{};  // roles/role
};

/// A project document (POM); its root element is "project".
struct pomXML {
  std::string group_id;
  std::string artifact_id;
  std::string version;
  std::string name;
  std::string description;
  std::string url;
  std::vector<pomLicense> licenses;  // licenses/license
  pomSCM scm;
  std::optional<pomParent> parent;       // present when a "parent" element is, even an empty one
  std::vector<pomDep> dependencies;      // dependencies/dependency
  std::vector<pomDep> managed;           // dependencyManagement/dependencies/dependency
  std::vector<pomDeveloper> developers;  // developers/developer
};

/// Decode a document. Elements match by local name (namespace prefixes are ignored); a text member
/// is the character data directly inside its element. A document fails with a DecodeError when it
/// is not well-formed, references an entity other than the five predefined ones (declared ones
/// included: nothing declared is ever expanded), declares an encoding other than UTF-8, or (for a
/// project document) has a root element other than "project".
Result<mavenMetadata> DecodeMetadata(std::string_view document);
Result<pomXML> DecodePOM(std::string_view document);

/// The groupId with every "." replaced by "/".
std::string GroupIDToPath(std::string_view group_id);

/// Inherits from `parent` what the child lacks: description, url, licences, the whole scm record
/// (when the child's scm url is empty) and developers.
void MergePOMs(pomXML& child, pomXML parent);

/// The source repository's web URL from the scm record (url first, then connection), or empty.
std::string ExtractRepository(const pomSCM& scm);

/// The licence names in document order joined with ",".
std::string FormatLicenses(const std::vector<pomLicense>& licenses);

/// The document's own dependencies in document order: Name "groupId:artifactId", Requirements the
/// version text, the scope mapped onto the tessary scopes (import, which only means something
/// under dependencyManagement, counts as runtime like any other unknown scope), Optional from
/// "optional". Texts lose only their surrounding white space, as Maven reads them; "${...}"
/// references stay as they are.
std::vector<Dependency> DependenciesFromPOM(const pomXML& pom);

/// The developers in document order: id as Login, name, email, url and the first role, each
/// without surrounding white space. An entry with none of them is left out.
std::vector<Maintainer> MaintainersFromPOM(const pomXML& pom);

/// How many ancestors of a project document are read at most.
inline constexpr int kMaxParentDepth = 5;

/// Reads the project document of groupId:artifactId:version from the repository at `base_url`,
/// merged with up to kMaxParentDepth - depth ancestors. Errors are returned as they are; a failed
/// ancestor ends the chain there. An empty groupId or version is taken from the parent reference.
Result<pomXML> FetchPOM(const Context& ctx, const Client& client, std::string_view base_url,
                        std::string_view group_id, std::string_view artifact_id,
                        std::string_view version, int depth);

}  // namespace tessary::maven
