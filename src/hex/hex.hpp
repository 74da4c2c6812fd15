// Erlang and Elixir packages, from the Hex package service's JSON API (under "/api"): one package
// document per package and one release document per release.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"

namespace tessary::hex {

inline constexpr core::AdapterSpec kSpec = {
    .id = "hex", .default_url = "https://hex.pm", .purl_type = "hex"};
/// Archives are served from the repository host whatever the base URL.
inline constexpr std::string_view kRepositoryHost = "https://repo.hex.pm";
/// The package documentation host, whatever the base URL.
inline constexpr std::string_view kDocsHost = "https://hexdocs.pm";

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  std::string Documentation(std::string_view name, std::string_view version) const override;
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<kSpec, hex::URLs> {
 public:
  using Adapter::Adapter;

 protected:
  Result<Package> ReadPackage(const Context& ctx, std::string_view name) const override;
  /// The package document, then one release document per release, one after another. A release
  /// whose document cannot be read keeps its number and time only.
  Result<std::vector<Version>> ReadVersions(const Context& ctx,
                                            std::string_view name) const override;
  /// The release document's requirements, by package name. An empty version is the package
  /// document's latest stable version (else its latest version, else its first release).
  Result<std::vector<Dependency>> ReadDependencies(const Context& ctx, std::string_view name,
                                                   std::string_view version) const override;
  /// The package document's owners.
  Result<std::vector<Maintainer>> ReadMaintainers(const Context& ctx,
                                                  std::string_view name) const override;

 private:
  /// The package's API path: BASE/api/packages/NAME.
  core::RequestPath PackagePath(std::string_view name) const {
    return Path().Lit("/api/packages/").Piece(name);
  }
};

/// A release's "downloads" as the service writes it: a number when the release has one total,
/// otherwise a list of [day, count] pairs (possibly empty). The number when it is an integer
/// within range, else 0.
std::int64_t ReleaseDownloads(const JsonValue& downloads);

}  // namespace tessary::hex
