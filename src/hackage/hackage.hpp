// Haskell packages, from the Hackage package server: a package's preferred-versions document, its
// cabal description file and the upload time of each version, read by small parsers of our own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"

namespace tessary::hackage {

inline constexpr core::AdapterSpec kSpec = {
    .id = "hackage", .default_url = "https://hackage.haskell.org", .purl_type = "hackage"};

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  /// The package's documentation page on the server: "/package/NAME/docs", or
  /// "/package/NAME-VERSION/docs" for a version.
  std::string Documentation(std::string_view name, std::string_view version) const override;
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<kSpec, hackage::URLs> {
 public:
  using Adapter::Adapter;

 protected:
  /// The preferred-versions document, then the cabal file of the highest version (or, when that
  /// cannot be read, the package's unversioned cabal file, whose 404 is returned as it came).
  Result<Package> ReadPackage(const Context& ctx, std::string_view name) const override;
  /// The preferred-versions document, then one upload-time request per version, one after another;
  /// a version whose time cannot be read has none.
  Result<std::vector<Version>> ReadVersions(const Context& ctx,
                                            std::string_view name) const override;
  /// The library's build-depends of the version's cabal file (empty version: the cabal file that
  /// FetchPackage reads). A missing cabal file is a NotFoundError for the package.
  Result<std::vector<Dependency>> ReadDependencies(const Context& ctx, std::string_view name,
                                                   std::string_view version) const override;
  /// The people of the maintainer field of the cabal file that FetchPackage reads. A missing cabal
  /// file is a NotFoundError for the package.
  Result<std::vector<Maintainer>> ReadMaintainers(const Context& ctx,
                                                  std::string_view name) const override;

 private:
  /// The cabal file of the highest normal version, or the package's unversioned one when that
  /// cannot be read; a 404 of the unversioned file means what `on404` says.
  Result<std::string> LatestCabalFile(const Context& ctx, std::string_view name,
                                      core::On404 on404) const;
  /// The package's path on the server: BASE/package/NAME.
  core::RequestPath PackagePath(std::string_view name) const {
    return Path().Lit("/package/").Piece(name);
  }
  /// The path of one version of the package: BASE/package/NAME-VERSION.
  core::RequestPath ReleasePath(std::string_view name, std::string_view version) const {
    return PackagePath(name).Lit("-").Piece(version);
  }
};

/// What ParseCabalFile reads from a cabal file; every field is empty unless the file sets it.
struct cabalInfo {
  std::string Name{};
  std::string Version{};
  std::string Synopsis{};
  std::string Description{};
  std::string License{};
  std::string Homepage{};
  std::string Author{};
  std::string Maintainer{};
  std::string Category{};
  std::string SourceRepository{};
  friend bool operator==(const cabalInfo&, const cabalInfo&) = default;
};

/// Compares two version texts component by component ("." separated): each component counts as its
/// leading decimal integer (leading white space and a sign allowed; none, or one outside int64,
/// counts as 0) and missing components count as 0. Negative when `a` is lower, zero when equal,
/// positive when higher: the difference of the first differing components, saturated at the int64
/// limits so that its sign is always right.
std::int64_t CompareVersions(std::string_view a, std::string_view b);

/// The normal versions of a preferred-versions document, highest first. Reads the text form (every
/// "normal-versions:" line, comma-separated) and the JSON form the server sends (an object whose
/// "normal-version" list names them). Deprecated versions are never read; never fails.
std::vector<std::string> ParsePreferredVersions(std::string_view text);

/// The package fields of a cabal file (any stanza; the last line of a key wins), with "author" and
/// "description" continued on indented lines, and the "location" of source-repository stanzas as
/// SourceRepository. Never fails.
cabalInfo ParseCabalFile(std::string_view text);

/// The build-depends of a cabal file's main library, in file order: every build-depends field of
/// the unnamed "library" stanza (conditional blocks included, as written), with the common stanzas
/// it imports expanded in place; in a file without stanzas, the top-level build-depends. Each
/// comma-separated entry gives Name (the package, with any ":{sublibraries}") and Requirements
/// (the rest, as written); Scope "runtime". Fields span the lines indented deeper than their own.
/// Never fails.
std::vector<Dependency> ParseLibraryDepends(std::string_view text);

}  // namespace tessary::hackage
