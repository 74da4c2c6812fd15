// Lua modules ("rocks"), from the LuaRocks registry's public manifest and rockspec files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"

namespace tessary::luarocks {

inline constexpr core::AdapterSpec kSpec = {
    .id = "luarocks", .default_url = "https://luarocks.org", .purl_type = "luarocks"};

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

/// What a rockspec's `description = { ... }` table says about its module.
struct RockspecDescription {
  std::string summary;
  std::string homepage;
  std::string license;
  std::vector<std::string> labels;
  std::string maintainer{};
};

/// Dependencies are always empty and read without a request: the registry's API publishes none
/// (the `dependencies` table of a rockspec is not read).
class Registry final : public core::Adapter<kSpec, luarocks::URLs> {
 public:
  using Adapter::Adapter;

 protected:
  Result<Package> ReadPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> ReadVersions(const Context& ctx,
                                            std::string_view name) const override;
  /// The `maintainer` of the newest version's rockspec ("Name <email>"; Role "maintainer"), read
  /// as FetchPackage reads that rockspec; empty when it names none or cannot be read.
  Result<std::vector<Maintainer>> ReadMaintainers(const Context& ctx,
                                                  std::string_view name) const override;

 private:
  /// The version texts the manifest lists for `name`, greatest first; NotFoundError when it lists
  /// none.
  Result<std::vector<std::string>> ManifestVersions(const Context& ctx,
                                                    std::string_view name) const;
  /// The description table of the newest version's rockspec; empty when the rockspec cannot be
  /// requested or read (the package still exists). Errors only from the manifest.
  Result<RockspecDescription> NewestDescription(const Context& ctx, std::string_view name) const;
};

/// Reads the string values of `summary`, `homepage`, `license` and `maintainer` and the strings of
/// `labels` from the top-level `description` table of a rockspec (Lua source). Strings may be
/// double- or single-quoted or long brackets; comments are skipped; anything that is not a plain
/// string literal is left out. Never fails: an unreadable rockspec gives an empty description.
RockspecDescription ParseRockspecDescription(std::string_view source);

}  // namespace tessary::luarocks
