// The uniform model: Package, Version, Dependency, Maintainer and their Metadata values. Plain value
// types with no internal synchronisation; every fetch returns fresh records owned by the caller.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tessary/json_value.hpp"
#include "tessary/timestamp.hpp"

namespace tessary {

/// npm's distribution record of a version (Metadata "dist").
struct NpmDist {
  std::string shasum;     ///< hexadecimal SHA-1 of the archive
  std::string tarball;    ///< archive URL
  std::string integrity;  ///< Subresource Integrity text
  friend bool operator==(const NpmDist&, const NpmDist&) = default;
};

/// NuGet's deprecation record of a version (Metadata "deprecation"); absent when not deprecated.
struct NuGetDeprecation {
  std::string message;
  std::vector<std::string> reasons;
  friend bool operator==(const NuGetDeprecation&, const NuGetDeprecation&) = default;
};

/// One Metadata value; it keeps its kind (a list of texts stays a list of texts).
using MetadataValue =
    std::variant<std::string, std::int64_t, bool, std::vector<std::string>,
                 std::map<std::string, std::string>, std::map<std::string, std::vector<std::string>>,
                 std::map<std::string, JsonValue>, JsonValue, NpmDist, std::optional<NuGetDeprecation>>;

using Metadata = std::map<std::string, MetadataValue>;

/// The status of a version: exactly "", "yanked", "retracted" or "deprecated".
enum class VersionStatus { kNone, kYanked, kRetracted, kDeprecated };

/// The status's text: "", "yanked", "retracted" or "deprecated".
constexpr std::string_view ToString(VersionStatus s) {
  switch (s) {
    case VersionStatus::kYanked: return "yanked";
    case VersionStatus::kRetracted: return "retracted";
    case VersionStatus::kDeprecated: return "deprecated";
    case VersionStatus::kNone: break;
  }
  return "";
}

/// The kind of a dependency. Adapters map their registry's kinds onto this small vocabulary.
using Scope = std::string;
namespace scope {
inline constexpr std::string_view kRuntime = "runtime";
inline constexpr std::string_view kDevelopment = "development";
inline constexpr std::string_view kTest = "test";
inline constexpr std::string_view kBuild = "build";
inline constexpr std::string_view kPeer = "peer";
inline constexpr std::string_view kProvided = "provided";
}  // namespace scope

/// One package's descriptive record, the result of FetchPackage.
struct Package {
  std::string Name;
  std::string Description;
  std::string Homepage;
  std::string Repository;
  std::string Licenses;
  std::vector<std::string> Keywords;
  std::string Namespace;
  tessary::Metadata Metadata;
};

/// One published version, an element of the list FetchVersions returns.
struct Version {
  std::string Number;
  Timestamp PublishedAt;  ///< unset when the registry gives no time or its text does not parse
  std::string Licenses;
  std::string Integrity;  ///< "sha256-…", "sha1-…", "md5-…" or npm's own integrity text
  VersionStatus Status = VersionStatus::kNone;
  tessary::Metadata Metadata;
};

/// One dependency of a version.
struct Dependency {
  std::string Name;
  std::string Requirements;  ///< the constraint as the registry writes it; empty when none
  tessary::Scope Scope;
  bool Optional = false;
  friend bool operator==(const Dependency&, const Dependency&) = default;
};

/// One maintainer or owner of a package; every field may be empty.
struct Maintainer {
  std::string UUID;
  std::string Login;
  std::string Name;
  std::string Email;
  std::string URL;
  std::string Role;
  friend bool operator==(const Maintainer&, const Maintainer&) = default;
};

}  // namespace tessary
