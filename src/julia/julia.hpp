// Julia packages, from the General registry: each package's Package.toml and Versions.toml as raw
// files, read by small line parsers of our own (only the TOML subset these files use). Web pages
// point to JuliaHub.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"

namespace tessary::julia {

inline constexpr std::string_view kEcosystem = "julia";
inline constexpr std::string_view kDefaultURL =
    "https://raw.githubusercontent.com/JuliaRegistries/General/master";
/// Package pages are on JuliaHub whatever the base URL.
inline constexpr std::string_view kJuliaHubHost = "juliahub.com";

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string PURL(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<julia::URLs> {
 public:
  Registry(std::string base_url, Client client);
  Result<Package> FetchPackage(const Context& ctx, std::string_view name) const override;
  /// Versions in descending byte order of their texts (not version order).
  Result<std::vector<Version>> FetchVersions(const Context& ctx,
                                             std::string_view name) const override;
};

/// What ParsePackageToml reads from a Package.toml.
struct packageInfo {
  std::string name{};
  std::string uuid{};
  std::string repo{};
  std::string subdir{};
  friend bool operator==(const packageInfo&, const packageInfo&) = default;
};

/// One version's table of a Versions.toml.
struct versionInfo {
  std::string gitTreeSha1;
  friend bool operator==(const versionInfo&, const versionInfo&) = default;
};

/// The registry directory of a package: its first byte (read as Latin-1) upper-cased, "/", and the
/// name unchanged; "" for an empty name.
std::string GetPackagePath(std::string_view name);

/// The "name", "uuid", "repo" and "subdir" keys of a Package.toml, wherever they stand, with
/// surrounding double quotes removed. Never fails.
packageInfo ParsePackageToml(std::string_view text);

/// The version tables of a Versions.toml with their "git-tree-sha1"; of a repeated table the last
/// wins. Never fails.
std::map<std::string, versionInfo> ParseVersionsToml(std::string_view text);

}  // namespace tessary::julia
