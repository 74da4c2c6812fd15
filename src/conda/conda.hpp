// Conda packages from the Anaconda API: one package document per channel and name holds the
// description and every file (one per platform build of each version).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/legacy_adapter.hpp"

namespace tessary::conda {

inline constexpr std::string_view kEcosystem = "conda";
inline constexpr std::string_view kDefaultURL = "https://api.anaconda.org";
inline constexpr core::AdapterSpec kSpec = {kEcosystem, kDefaultURL, kEcosystem};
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

struct URLs final : core::LegacyBaseURLs {
  using LegacyBaseURLs::LegacyBaseURLs;
  std::string channel{kDefaultChannel};
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string PURL(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::LegacyAdapter<conda::URLs> {
 public:
  Registry(std::string base_url, Client client);
  Result<Package> FetchPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> FetchVersions(const Context& ctx,
                                             std::string_view name) const override;
  /// The "depends" of the first file of the version (empty version: the document's
  /// "latest_version"), each read by ParseMatchSpec. A listed version without files has none; a
  /// version the document does not list is a NotFoundError naming that version.
  Result<std::vector<Dependency>> FetchDependencies(const Context& ctx, std::string_view name,
                                                    std::string_view version) const override;
  /// The document's owner: its login (and, for an owner object, its name and URL).
  Result<std::vector<Maintainer>> FetchMaintainers(const Context& ctx,
                                                   std::string_view name) const override;
  /// The channel used for names without one.
  const std::string& Channel() const { return channel_; }

 private:
  std::string channel_{kDefaultChannel};
};

}  // namespace tessary::conda
