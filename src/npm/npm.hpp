// JavaScript packages from the npm registry, which serves one JSON document per package holding
// every version's manifest plus the package's tags and publication times. Names may be scoped
// ("@scope/name").
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"
#include "tessary/json_value.hpp"

namespace tessary::npm {

inline constexpr core::AdapterSpec kSpec = {
    .id = "npm", .default_url = "https://registry.npmjs.org", .purl_type = "npm"};
/// Registry pages live on the npm web site, whatever the base URL.
inline constexpr std::string_view kWebsiteURL = "https://www.npmjs.com";

/// The name as one path segment of a request ("@babel%2Fcore").
std::string EscapeName(std::string_view name);

/// Documentation stays the empty text: npm has no documentation host (a package's README is shown
/// on its Registry page). A scoped name split into its namespace ("@scope") and name, joined again
/// by "/", is the name as written, so the Package URL is the base's "pkg:npm/NAME[@VERSION]".
struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  std::string Download(std::string_view name, std::string_view version) const override;
  /// "pkg:npm/SCOPE/NAME[@VERSION]" with the name split at its first "/": "@babel/core" is
  /// "pkg:npm/%40babel/core".
  std::string PURL(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<kSpec, npm::URLs> {
 public:
  using Adapter::Adapter;

 protected:
  Result<Package> ReadPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> ReadVersions(const Context& ctx,
                                            std::string_view name) const override;
  /// The manifest of the version in the package document (empty version: the manifest
  /// FetchPackage describes, none giving an empty list): "dependencies" ("runtime"),
  /// "devDependencies" ("development"), "optionalDependencies" ("runtime", Optional) and
  /// "peerDependencies" ("peer", Optional when its "peerDependenciesMeta" entry says "optional":
  /// true), in that order, each in the manifest's order. A name that is also in
  /// "optionalDependencies" is left out of "dependencies", where npm copies optional ones. A
  /// version the document lacks gives a NotFoundError naming that version.
  Result<std::vector<Dependency>> ReadDependencies(const Context& ctx, std::string_view name,
                                                   std::string_view version) const override;
  /// The document's "maintainers": each npm user name (Login) and email. A document without that
  /// list (or with an empty one) gives the list of the manifest FetchPackage describes.
  Result<std::vector<Maintainer>> ReadMaintainers(const Context& ctx,
                                                  std::string_view name) const override;

 private:
  /// The package document's path: BASE/NAME, the name as one path segment.
  core::RequestPath DocumentPath(std::string_view name) const {
    return Path().Lit("/").Piece(name, EscapeName);
  }
};

// Helpers that reduce the shapes authors write in manifests to one text or list.

/// The document's URL: the base URL and the escaped name.
std::string PackageURL(std::string_view base_url, std::string_view name);

/// The first value that is not empty, or the empty text.
std::string CoalesceString(std::initializer_list<std::string_view> values);
/// A text gives itself; a list whose first element is a text gives that element; anything else
/// gives the empty text.
std::string ExtractString(const JsonValue& value);
/// The non-empty texts of a list, in order; anything but a list gives an empty list.
std::vector<std::string> ExtractKeywords(const JsonValue& value);
/// The repository URL from the manifest's value, else the package's (a text, an object with a
/// "url" text, or a list whose first element is such an object), normalised.
std::string ExtractRepoURL(const JsonValue& pkg_repo, const JsonValue& version_repo);
/// Drops "git+", then "git://", then a trailing ".git"; a GitHub path gets "https://".
std::string NormalizeGitURL(std::string_view url);
/// A text, an object's "type" text, or a list of those joined with ",".
std::string ExtractLicense(const JsonValue& value);
/// "babel" for "@babel/core"; empty for an unscoped name.
std::string ExtractNamespace(std::string_view id);

}  // namespace tessary::npm
