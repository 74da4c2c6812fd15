// Nim packages, from the Nimble package directory's package list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"

namespace tessary::nimble {

inline constexpr core::AdapterSpec kSpec = {
    .id = "nimble", .default_url = "https://nimble.directory", .purl_type = "nimble"};

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  std::string Download(std::string_view name, std::string_view version) const override;
  /// The package's page; the directory has no per-version pages, so the version is not used.
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<kSpec, nimble::URLs> {
 public:
  using Adapter::Adapter;

 protected:
  Result<Package> ReadPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> ReadVersions(const Context& ctx,
                                            std::string_view name) const override;
  /// The "requires" of a version of the package's list entry, in their order, all runtime. An
  /// empty version is the entry's last version (the first FetchVersions lists); an entry without
  /// versions has none. A version the entry does not list is a NotFoundError naming it.
  Result<std::vector<Dependency>> ReadDependencies(const Context& ctx, std::string_view name,
                                                   std::string_view version) const override;
  /// The list entry's "author" ("Name <email>"; Role "author"), the one maintainer data the list
  /// carries; empty without one.
  Result<std::vector<Maintainer>> ReadMaintainers(const Context& ctx,
                                                  std::string_view name) const override;

 private:
  /// The one package list, BASE/packages.json, which holds every package.
  core::RequestPath ListPath() const { return Path().Lit("/packages.json"); }
};

/// One "requires" text ("nim >= 1.6.0", "jester#head", "https://host/x/y.git >= 0.1") as a runtime
/// Dependency: the package (a name or URL) up to the first blank or constraint operator, and the
/// rest, trimmed, as its constraint.
Dependency RequireDependency(std::string_view text);

}  // namespace tessary::nimble
