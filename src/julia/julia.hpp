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

inline constexpr core::AdapterSpec kSpec = {
    .id = "julia",
    .default_url = "https://raw.githubusercontent.com/JuliaRegistries/General/master",
    .purl_type = "julia"};
/// Package pages are on JuliaHub whatever the base URL.
inline constexpr std::string_view kJuliaHubHost = "juliahub.com";
/// Package documentation is built and served by JuliaHub's documentation host.
inline constexpr std::string_view kDocsHost = "docs.juliahub.com";

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  /// "https://docs.juliahub.com/General/NAME/stable/", or ".../NAME/VERSION/" for a version.
  std::string Documentation(std::string_view name, std::string_view version) const override;
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string PURL(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<kSpec, julia::URLs> {
 public:
  using Adapter::Adapter;

 protected:
  Result<Package> ReadPackage(const Context& ctx, std::string_view name) const override;
  /// Versions in descending byte order of their texts (not version order).
  Result<std::vector<Version>> ReadVersions(const Context& ctx,
                                            std::string_view name) const override;
  /// Versions.toml (which versions exist; for an empty version the LatestVersion), then Deps.toml
  /// and Compat.toml, read by VersionDependencies. A package without Deps.toml has no dependencies
  /// and one without Compat.toml no requirements; a version that Versions.toml does not list is a
  /// NotFoundError naming that version.
  Result<std::vector<Dependency>> ReadDependencies(const Context& ctx, std::string_view name,
                                                   std::string_view version) const override;

 private:
  /// The package's registry directory: BASE/GetPackagePath(NAME).
  core::RequestPath PackageDir(std::string_view name) const;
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

/// Whether a version such as 1.2.3 lies in a registry range: "LOW-HIGH", or one bound for both,
/// each bound up to three numbers or "*" (unbounded). The version is at least LOW on LOW's
/// components and at most HIGH on HIGH's: "0.7-0" holds 0.7.0 to every 0.x above it, "1" every
/// 1.x.y. A range that does not read so holds nothing.
bool VersionInRange(std::string_view version, std::string_view range);

/// The highest version of a Versions.toml by its numbers (a pre-release below its release) that is
/// not yanked, or the highest of all when every one is; "" when there is none.
std::string LatestVersion(std::string_view versions_toml);

/// The dependencies of `version`: the names of every Deps.toml table whose range holds it, in file
/// order, each once; Requirements the Compat.toml entry of that name in a table holding it (a list
/// of ranges joined with ", "), "" without one. Scope "runtime".
std::vector<Dependency> VersionDependencies(std::string_view deps_toml,
                                            std::string_view compat_toml, std::string_view version);

}  // namespace tessary::julia
