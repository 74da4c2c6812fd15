// Elm packages from the Elm package site: a release list with publication times, and each
// release's own elm.json. Names are "author/package"; repository and archive are GitHub's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"

namespace tessary::elm {

inline constexpr core::AdapterSpec kSpec = {
    .id = "elm", .default_url = "https://package.elm-lang.org", .purl_type = "elm"};
/// The package site's pages (the homepage), whatever the base URL.
inline constexpr std::string_view kSiteURL = "https://package.elm-lang.org";
/// The message of a name without an author.
inline constexpr std::string_view kNameFormatMessage =
    "elm package name must be in format 'author/name'";

/// A name split at its first "/": author before it, package after it (further "/" stay in the
/// package). Without a "/", the author is empty and the package is the whole name.
struct PackageName {
  std::string author;
  std::string package;
};
PackageName ParsePackageName(std::string_view name);

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  /// The package's page on the package site, which carries its documentation:
  /// "/packages/AUTHOR/PACKAGE/VERSION" ("latest" without a version); empty without an author.
  std::string Documentation(std::string_view name, std::string_view version) const override;
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string PURL(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<kSpec, elm::URLs> {
 public:
  using Adapter::Adapter;

 protected:
  Result<Package> ReadPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> ReadVersions(const Context& ctx,
                                            std::string_view name) const override;
  /// The version's elm.json (empty version: the release FetchPackage describes; none when no
  /// release has a time): "dependencies" ("runtime") then "test-dependencies" ("test"), each in
  /// key order, Requirements the constraint as written. A given version without an elm.json is a
  /// NotFoundError naming it.
  Result<std::vector<Dependency>> ReadDependencies(const Context& ctx, std::string_view name,
                                                   std::string_view version) const override;
  /// The author part of the name, whose GitHub account holds the package; the release list is
  /// read to tell whether the package exists.
  Result<std::vector<Maintainer>> ReadMaintainers(const Context& ctx,
                                                  std::string_view name) const override;

 private:
  /// The package's path on the package site: BASE/packages/NAME (NAME is "author/package").
  core::RequestPath PackagePath(std::string_view name) const {
    return Path().Lit("/packages/").Piece(name);
  }
};

}  // namespace tessary::elm
