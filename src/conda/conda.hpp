// Conda packages from the Anaconda API: one package document per channel and name holds the
// description and every file (one per platform build of each version).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"

namespace tessary::conda {

inline constexpr core::AdapterSpec kSpec = {
    .id = "conda", .default_url = "https://api.anaconda.org", .purl_type = "conda"};
/// Package pages live on the web site whatever the base URL.
inline constexpr std::string_view kWebHost = "https://anaconda.org";
/// The channel of a name that names none.
inline constexpr std::string_view kDefaultChannel = "conda-forge";

/// A name split at its first "/": "channel/package"; the channel is empty without a "/", and the
/// package keeps any further "/".
struct PackageName {
  std::string channel;
  std::string package;
};
PackageName ParsePackageName(std::string_view name);

/// One "depends" entry, a match spec "name [version [build]]": Name up to the first blank or
/// comparison sign, Requirements the rest as written (trimmed); Scope "runtime".
Dependency ParseMatchSpec(std::string_view spec);

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  std::string channel{kDefaultChannel};
  std::string Download(std::string_view name, std::string_view version) const override;
  /// "pkg:conda/CHANNEL/PACKAGE[@VERSION]", with the default channel for a name without one.
  std::string PURL(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<kSpec, conda::URLs> {
 public:
  using Adapter::Adapter;

  /// The channel used for names without one.
  const std::string& Channel() const { return channel_; }

 protected:
  Result<Package> ReadPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> ReadVersions(const Context& ctx,
                                            std::string_view name) const override;
  /// The "depends" of the first file of the version (empty version: the document's
  /// "latest_version"), each read by ParseMatchSpec. A listed version without files has none; a
  /// version the document does not list is a NotFoundError naming that version.
  Result<std::vector<Dependency>> ReadDependencies(const Context& ctx, std::string_view name,
                                                   std::string_view version) const override;
  /// The document's owner: its login (and, for an owner object, its name and URL).
  Result<std::vector<Maintainer>> ReadMaintainers(const Context& ctx,
                                                  std::string_view name) const override;

 private:
  /// The package document: BASE/package/CHANNEL/PACKAGE.
  core::RequestPath PackagePath(const PackageName& n) const {
    return Path().Lit("/package/").Piece(n.channel).Lit("/").Piece(n.package);
  }

  std::string channel_{kDefaultChannel};
};

}  // namespace tessary::conda
