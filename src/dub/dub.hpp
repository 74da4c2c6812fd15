// D packages, from the DUB package registry's JSON API.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"
#include "tessary/json_value.hpp"

namespace tessary::dub {

inline constexpr core::AdapterSpec kSpec = {
    .id = "dub", .default_url = "https://code.dlang.org", .purl_type = "dub"};

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<kSpec, dub::URLs> {
 public:
  using Adapter::Adapter;

 protected:
  Result<Package> ReadPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> ReadVersions(const Context& ctx,
                                            std::string_view name) const override;
  /// The "dependencies" of a version entry of the package document, runtime, Optional where the
  /// recipe marks them so. An empty version is the first entry (the one FetchPackage describes); a
  /// version the document does not list is a NotFoundError naming it.
  Result<std::vector<Dependency>> ReadDependencies(const Context& ctx, std::string_view name,
                                                   std::string_view version) const override;
  /// The package document's "owner": the registry's account id (24 hexadecimal digits) as UUID,
  /// any other text as Login; empty without an owner.
  Result<std::vector<Maintainer>> ReadMaintainers(const Context& ctx,
                                                  std::string_view name) const override;

 private:
  /// The package document is the registry's "info" route, BASE/api/packages/NAME/info;
  /// "/api/packages/NAME" alone does not exist.
  core::RequestPath InfoPath(std::string_view name) const {
    return Path().Lit("/api/packages/").Piece(name).Lit("/info");
  }
};

/// One entry of a recipe's "dependencies" as a Dependency of runtime scope: a text is the version
/// constraint; an object gives its "version" text and its "optional" flag (a path or repository
/// dependency without "version" has no constraint).
Dependency RecipeDependency(std::string name, const JsonValue& spec);

/// The repository address of a package document's "repository": a text as it is; an object
/// {"kind", "owner", "project"} of kind "github", "gitlab" or "bitbucket" as the https URL of
/// owner/project on that host; anything else "".
std::string RepositoryURL(const JsonValue& repository);

}  // namespace tessary::dub
