// The uniform model: Package, Version, Dependency, Maintainer and their Metadata values. Plain
// value types with no internal synchronisation; every fetch returns fresh records owned by the
// caller.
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
                 std::map<std::string, std::string>,
                 std::map<std::string, std::vector<std::string>>, std::map<std::string, JsonValue>,
                 JsonValue, NpmDist, std::optional<NuGetDeprecation>>;

using Metadata = std::map<std::string, MetadataValue>;

/// The status of a version: exactly "", "yanked", "retracted" or "deprecated".
enum class VersionStatus { kNone, kYanked, kRetracted, kDeprecated };

/// The status's text: "", "yanked", "retracted" or "deprecated".
constexpr std::string_view ToString(VersionStatus s) {
  switch (s) {
    case VersionStatus::kYanked:
      return "yanked";
    case VersionStatus::kRetracted:
      return "retracted";
    case VersionStatus::kDeprecated:
      return "deprecated";
    case VersionStatus::kNone:
      break;
  }
  return "";
}

/// The kind of a dependency. Adapters map their registry's kinds onto this small fixed vocabulary
/// (the constants in tessary::scope), so that callers can compare scopes across ecosystems. Whether
/// a dependency may be left out is never a scope: that is Dependency::Optional.
using Scope = std::string;
namespace scope {
/// "runtime": needed to use the package (for example cargo "normal", npm dependencies, Maven
/// compile/runtime, RubyGems runtime, Composer "require", Hex requirements, Go module requirements,
/// CRAN Depends/Imports). Also the scope of a dependency whose registry names no kind.
inline constexpr std::string_view kRuntime = "runtime";
/// "development": needed only to work on the package itself (for example cargo "dev", npm
/// devDependencies, RubyGems development, Composer "require-dev", Pub dev_dependencies, CPAN
/// develop).
inline constexpr std::string_view kDevelopment = "development";
/// "test": needed only to run the package's tests (for example Maven test, CPAN test).
inline constexpr std::string_view kTest = "test";
/// "build": needed only to build the package (for example cargo "build", CPAN build, CRAN
/// LinkingTo).
inline constexpr std::string_view kBuild = "build";
/// "peer": expected to be supplied by the package's user, next to it (npm peerDependencies).
inline constexpr std::string_view kPeer = "peer";
/// "provided": supplied by the environment the package runs in (Maven provided and system).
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
  std::string Name{};
  std::string Requirements{};  ///< the constraint as the registry writes it; empty when none
  tessary::Scope Scope{};      ///< one of the tessary::scope texts
  bool Optional = false;  ///< the registry marks it as optional (a feature, an extra, a suggestion)
  friend bool operator==(const Dependency&, const Dependency&) = default;
};

/// One maintainer or owner of a package; every field may be empty.
struct Maintainer {
  std::string UUID{};
  std::string Login{};
  std::string Name{};
  std::string Email{};
  std::string URL{};
  std::string Role{};
  friend bool operator==(const Maintainer&, const Maintainer&) = default;
};

}  // namespace tessary
