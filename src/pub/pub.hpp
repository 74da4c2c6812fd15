// Dart and Flutter packages, from the Pub package service's JSON API.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/legacy_adapter.hpp"
#include "tessary/json_value.hpp"

namespace tessary::pub {

inline constexpr std::string_view kEcosystem = "pub";
inline constexpr std::string_view kDefaultURL = "https://pub.dev";
inline constexpr core::AdapterSpec kSpec = {kEcosystem, kDefaultURL, kEcosystem};
/// Archives are named on the public service's host whatever the base URL.
inline constexpr std::string_view kDownloadHost = "https://pub.dev";
/// The package documentation pages live on the public service too, whatever the base URL.
inline constexpr std::string_view kDocsHost = "https://pub.dev";

struct URLs final : core::LegacyBaseURLs {
  using LegacyBaseURLs::LegacyBaseURLs;
  /// The package's API documentation: "/documentation/NAME/VERSION/" ("latest" without a version).
  std::string Documentation(std::string_view name, std::string_view version) const override;
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string PURL(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::LegacyAdapter<pub::URLs> {
 public:
  Registry(std::string base_url, Client client);
  Result<Package> FetchPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> FetchVersions(const Context& ctx,
                                             std::string_view name) const override;
  /// "dependencies" (runtime) and "dev_dependencies" (development) of the version's pubspec in the
  /// package document; an empty version is "latest". A version the document does not list is a
  /// NotFoundError naming it.
  Result<std::vector<Dependency>> FetchDependencies(const Context& ctx, std::string_view name,
                                                    std::string_view version) const override;
  /// The package's verified publisher (the publisher endpoint), as Login with Role "publisher";
  /// empty when the package has none.
  Result<std::vector<Maintainer>> FetchMaintainers(const Context& ctx,
                                                   std::string_view name) const override;
};

/// The constraint of one pubspec dependency: a text as it is; of an object (a hosted, git, path or
/// SDK source) its "version" text; anything else (null: any version) "".
std::string DependencyRequirement(const JsonValue& value);

}  // namespace tessary::pub
