// Ruby gems, from the RubyGems site's JSON API (under "/api/v1").
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"

namespace tessary::rubygems {

inline constexpr core::AdapterSpec kSpec = {
    .id = "gem", .default_url = "https://rubygems.org", .purl_type = "gem"};
/// The gem documentation host, whatever the base URL.
inline constexpr std::string_view kDocsHost = "https://www.rubydoc.info";

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  std::string Documentation(std::string_view name, std::string_view version) const override;
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<kSpec, rubygems::URLs> {
 public:
  using Adapter::Adapter;

 protected:
  Result<Package> ReadPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> ReadVersions(const Context& ctx,
                                            std::string_view name) const override;
  /// Runtime, then development dependencies: of the latest version from the gem's record (the
  /// document FetchPackage reads), of another version from that version's record (for a number
  /// with a platform suffix, the record of that platform); a version without a record is a
  /// NotFoundError naming it.
  Result<std::vector<Dependency>> ReadDependencies(const Context& ctx, std::string_view name,
                                                   std::string_view version) const override;
  /// The gem's owners document.
  Result<std::vector<Maintainer>> ReadMaintainers(const Context& ctx,
                                                  std::string_view name) const override;

 private:
  /// The gem's record: BASE/api/v1/gems/NAME.json.
  core::RequestPath GemPath(std::string_view name) const {
    return Path().Lit("/api/v1/gems/").Piece(name).Lit(".json");
  }
};

/// The repository among `urls`, taken in order: the first that names a code-hosting service, else
/// the first non-empty one, else the empty text.
std::string ExtractRepoURL(std::span<const std::string_view> urls);

/// A version's number as the registry's archives name it: `number` for the plain "ruby" platform
/// (or none), "NUMBER-PLATFORM" otherwise.
std::string VersionNumber(std::string_view number, std::string_view platform);

}  // namespace tessary::rubygems
