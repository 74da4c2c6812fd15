// Elm packages from the Elm package site: a release list with publication times, and each
// release's own elm.json. Names are "author/package"; repository and archive are GitHub's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/legacy_adapter.hpp"

namespace tessary::elm {

inline constexpr std::string_view kEcosystem = "elm";
inline constexpr std::string_view kDefaultURL = "https://package.elm-lang.org";
inline constexpr core::AdapterSpec kSpec = {kEcosystem, kDefaultURL, kEcosystem};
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

struct URLs final : core::LegacyBaseURLs {
  using LegacyBaseURLs::LegacyBaseURLs;
  /// The package's page on the package site, which carries its documentation:
  /// "/packages/AUTHOR/PACKAGE/VERSION" ("latest" without a version); empty without an author.
  std::string Documentation(std::string_view name, std::string_view version) const override;
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string PURL(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::LegacyAdapter<elm::URLs> {
 public:
  Registry(std::string base_url, Client client);
  Result<Package> FetchPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> FetchVersions(const Context& ctx,
                                             std::string_view name) const override;
  /// The version's elm.json (empty version: the release FetchPackage describes; none when no
  /// release has a time): "dependencies" ("runtime") then "test-dependencies" ("test"), each in
  /// key order, Requirements the constraint as written.
  Result<std::vector<Dependency>> FetchDependencies(const Context& ctx, std::string_view name,
                                                    std::string_view version) const override;
  /// The author part of the name, whose GitHub account holds the package; the release list is
  /// read to tell whether the package exists.
  Result<std::vector<Maintainer>> FetchMaintainers(const Context& ctx,
                                                   std::string_view name) const override;
};

}  // namespace tessary::elm
