// Haskell packages, from the Hackage package server: a package's preferred-versions document, its
// cabal description file and the upload time of each version, read by small parsers of our own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"

namespace tessary::hackage {

inline constexpr std::string_view kEcosystem = "hackage";
inline constexpr std::string_view kDefaultURL = "https://hackage.haskell.org";

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string PURL(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<hackage::URLs> {
 public:
  Registry(std::string base_url, Client client);
  /// The preferred-versions document, then the cabal file of the highest version (or, when that
  /// cannot be read, the package's unversioned cabal file).
  Result<Package> FetchPackage(const Context& ctx, std::string_view name) const override;
  /// The preferred-versions document, then one upload-time request per version, one after another;
  /// a version whose time cannot be read has none.
  Result<std::vector<Version>> FetchVersions(const Context& ctx,
                                             std::string_view name) const override;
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

}  // namespace tessary::hackage
