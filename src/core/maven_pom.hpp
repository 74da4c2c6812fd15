// Maven project documents (POMs) as XML records, shared by the registries that publish them (Maven
// repositories, Clojars): the XML reader that binds elements to records, the project document's
// records and decoder, and the pieces of its mapping both registries use.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessary/error.hpp"

namespace tessary::core {

// ---- Binding XML elements to records ----

/// What the content of one open element feeds: its direct character data (when `text` is set) and
/// its child elements (when `child` is set; it binds a child by local name). Elements bound to
/// nothing are read and skipped.
struct Binding {
  std::string* text = nullptr;
  std::function<Binding(std::string_view)> child;
};

inline Binding Bind(std::string& text) { return {&text, {}}; }

/// A list element whose `item` children each append one entry. An entry's binding is only used
/// while its element is open, before the next entry is appended.
template <class T>
Binding Repeated(std::vector<T>& list, std::string_view item) {
  return {nullptr, [&list, item](std::string_view n) -> Binding {
            return n == item ? Bind(list.emplace_back()) : Binding{};
          }};
}

/// Reads one document into `root` with expat. Elements match by local name (namespace prefixes are
/// ignored); a text member is the character data directly inside its element. The document fails
/// with a DecodeError when it is not well-formed, references an entity other than the five
/// predefined ones (declared ones included: nothing declared is ever expanded), declares an
/// encoding other than UTF-8, or has a root element other than `root_name` (any when empty).
Result<void> ReadXML(std::string_view document, Binding root, std::string_view root_name);

// ---- Project documents ----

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

/// The bindings of the project document's records, for ReadXML.
Binding Bind(pomLicense& l);
Binding Bind(pomSCM& s);
Binding Bind(pomParent& p);
Binding Bind(pomDep& d);
Binding Bind(pomDeveloper& d);
Binding Bind(pomXML& p);

/// Decode a project document with ReadXML; its root element must be "project".
Result<pomXML> DecodePOM(std::string_view document);

/// The groupId with every "." replaced by "/".
std::string GroupIDToPath(std::string_view group_id);

/// The tessary scope of a Maven dependency scope: none, "compile" and "runtime" are runtime,
/// "test" test, "provided" and "system" provided; any other text counts as runtime. Surrounding
/// white space is ignored.
std::string_view MavenScope(std::string_view text);

/// True for a Maven "optional" flag that reads "true" (surrounding white space ignored).
bool MavenOptional(std::string_view optional);

}  // namespace tessary::core
