// Dart and Flutter packages, from the Pub package service's JSON API.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"
#include "tessary/json_value.hpp"

namespace tessary::pub {

inline constexpr core::AdapterSpec kSpec = {
    .id = "pub", .default_url = "https://pub.dev", .purl_type = "pub"};
/// Archives are named on the public service's host whatever the base URL.
inline constexpr std::string_view kDownloadHost = "https://pub.dev";
/// The package documentation pages live on the public service too, whatever the base URL.
inline constexpr std::string_view kDocsHost = "https://pub.dev";

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  /// The package's API documentation: "/documentation/NAME/VERSION/" ("latest" without a version).
  std::string Documentation(std::string_view name, std::string_view version) const override;
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<kSpec, pub::URLs> {
 public:
  using Adapter::Adapter;

 protected:
  Result<Package> ReadPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> ReadVersions(const Context& ctx,
                                            std::string_view name) const override;
  /// "dependencies" (runtime) and "dev_dependencies" (development) of the version's pubspec in the
  /// package document; an empty version is "latest". A version the document does not list is a
  /// NotFoundError naming it.
  Result<std::vector<Dependency>> ReadDependencies(const Context& ctx, std::string_view name,
                                                   std::string_view version) const override;
  /// The package's verified publisher (the publisher endpoint), as Login with Role "publisher";
  /// empty when the package has none.
  Result<std::vector<Maintainer>> ReadMaintainers(const Context& ctx,
                                                  std::string_view name) const override;

 private:
  /// The package's API path: BASE/api/packages/NAME.
  core::RequestPath PackagePath(std::string_view name) const {
    return Path().Lit("/api/packages/").Piece(name);
  }
};

/// The constraint of one pubspec dependency: a text as it is; of an object (a hosted, git, path or
/// SDK source) its "version" text; anything else (null: any version) "".
std::string DependencyRequirement(const JsonValue& value);

}  // namespace tessary::pub
