// Rust crates, from the crates registry's JSON API.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"

namespace tessary::cargo {

inline constexpr core::AdapterSpec kSpec = {
    .id = "cargo", .default_url = "https://crates.io", .purl_type = "cargo"};
/// Archives are served from the static host whatever the base URL.
inline constexpr std::string_view kDownloadHost = "https://static.crates.io";
/// The crate documentation host, whatever the base URL.
inline constexpr std::string_view kDocsHost = "https://docs.rs";

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  std::string Documentation(std::string_view name, std::string_view version) const override;
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<kSpec, cargo::URLs> {
 public:
  using Adapter::Adapter;

 protected:
  Result<Package> ReadPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> ReadVersions(const Context& ctx,
                                            std::string_view name) const override;
  /// The version's dependencies document; an empty version is the first one the crate document
  /// lists (the one FetchPackage takes the licence from). A given version without that document
  /// is a NotFoundError naming it.
  Result<std::vector<Dependency>> ReadDependencies(const Context& ctx, std::string_view name,
                                                   std::string_view version) const override;
  /// The crate's owners document: users and teams.
  Result<std::vector<Maintainer>> ReadMaintainers(const Context& ctx,
                                                  std::string_view name) const override;

 private:
  /// The crate's API path: BASE/api/v1/crates/NAME.
  core::RequestPath CratePath(std::string_view name) const {
    return Path().Lit("/api/v1/crates/").Piece(name);
  }
};

/// The scope of a dependency kind: "normal" (or none) runtime, "dev" development, "build" build.
std::string_view DependencyScope(std::string_view kind);

}  // namespace tessary::cargo
