// Package URLs ("pkg:" identifiers): parsing into components, writing the canonical form, and
// resolving one to the ecosystem, name, version and base URL an adapter takes. Everything here is a
// pure function of its arguments and safe to call from several threads at once.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "tessary/error.hpp"
#include "tessary/export.hpp"

namespace tessary {

/// One Package URL, in components, each decoded. Parse applies the rules of the known types so that
/// String() of a parsed value is its canonical form: bitbucket, github, gitlab, composer and hex
/// names and pypi names are lower-cased (pypi's "_" read as "-"), a maven purl needs its group;
/// npm and golang names keep their case.
struct TESSARY_EXPORT PackageURL {
  std::string Type{};       ///< lower-cased
  std::string Namespace{};  ///< decoded segments joined with "/" ("" when none)
  std::string Name{};       ///< decoded
  std::string Version{};    ///< decoded, "" when none
  std::map<std::string, std::string>
      Qualifiers{};       ///< keys lower-cased; values decoded; no empty values
  std::string Subpath{};  ///< decoded segments joined with "/", "." and ".." segments dropped

  /// Parses `text` as a Package URL, applying the type rules. A malformed text (no "pkg:", a
  /// missing or bad type, a bad escape or qualifier key, no name, a broken type rule) fails with
  /// `invalid Package URL "TEXT": WHAT`, which Is ErrInvalidPackageURL.
  static Result<PackageURL> Parse(std::string_view text);
  /// The canonical form: "pkg:" type "/" namespace segments "/" name ["@" version] ["?" sorted
  /// qualifiers] ["#" subpath], each part percent-encoded, after the type rules. A value that
  /// breaks a rule is written as it is.
  std::string String() const;
  bool operator==(const PackageURL&) const = default;
};

/// The ecosystem id served for a purl type ("" when none of ours), e.g. "composer" for
/// "composer", "gem" for "gem".
TESSARY_EXPORT std::string_view EcosystemOfPURLType(std::string_view type);
/// The purl type of an ecosystem id ("" for an unknown id).
TESSARY_EXPORT std::string_view PURLTypeOfEcosystem(std::string_view ecosystem);

/// What to ask for a Package URL: the ecosystem id, the package name as that adapter takes it
/// (npm "@babel/core", maven "group:artifact", a Go module path with the proxy's "!" case
/// encoding undone, conda "channel/name" from the namespace or the "channel" qualifier, a
/// cocoapods subspec "Pod/Subspec" from the subpath, cpan the distribution without its author,
/// otherwise namespace "/" name), the version, and the base URL from the "repository_url"
/// qualifier ("" for the default). Other qualifiers and the subpath are not part of it.
/// BaseURL is the purl's own text, unchecked: a purl from elsewhere can name any host, so a caller
/// that honours it for purls it does not trust checks it first.
struct PackageTarget {
  std::string Ecosystem, Name, Version, BaseURL;
  bool operator==(const PackageTarget&) const = default;
};

/// The target of `purl`, held to the same rules as a parsed value. A type none of our ecosystems
/// serves fails with "unknown Package URL type: TYPE", which Is ErrUnknownEcosystem.
TESSARY_EXPORT Result<PackageTarget> ResolvePackageURL(const PackageURL& purl);
/// Parse, then resolve.
TESSARY_EXPORT Result<PackageTarget> ResolvePackageURL(std::string_view text);

}  // namespace tessary
