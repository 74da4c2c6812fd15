// Swift and Objective-C pods from the CocoaPods Trunk API: the pod document lists the versions,
// and the newest podspec, served on its own, describes the pod.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"

namespace tessary::cocoapods {

inline constexpr core::AdapterSpec kSpec = {
    .id = "cocoapods", .default_url = "https://trunk.cocoapods.org", .purl_type = "cocoapods"};
/// Pod pages live on the web site whatever the base URL.
inline constexpr std::string_view kWebHost = "https://cocoapods.org";

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  std::string Download(std::string_view name, std::string_view version) const override;
  /// "pkg:cocoapods/POD[@VERSION][#SUBSPEC]": a subspec ("GoogleUtilities/Logger") is the
  /// subpath.
  std::string PURL(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<kSpec, cocoapods::URLs> {
 public:
  using Adapter::Adapter;

 protected:
  Result<Package> ReadPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> ReadVersions(const Context& ctx,
                                            std::string_view name) const override;
  /// The "dependencies" of the version's podspec ("/specs/VERSION"; empty version: "/specs/latest",
  /// the podspec FetchPackage reads), in key order; Requirements the pod's requirement texts joined
  /// with ", ". Subspecs' own dependencies are not read. A given version without a podspec is a
  /// NotFoundError naming it.
  Result<std::vector<Dependency>> ReadDependencies(const Context& ctx, std::string_view name,
                                                   std::string_view version) const override;
  /// The pod document's "owners": name and email as Trunk lists them.
  Result<std::vector<Maintainer>> ReadMaintainers(const Context& ctx,
                                                  std::string_view name) const override;

 private:
  /// The pod document: BASE/api/v1/pods/NAME.
  core::RequestPath PodPath(std::string_view name) const {
    return Path().Lit("/api/v1/pods/").Piece(name);
  }
};

/// A podspec's "license": the text itself, or an object's "type" text; otherwise empty.
std::string ExtractLicense(const JsonValue& license);

/// A podspec's "source": its "git" text without one trailing ".git" when "git" is a text (even an
/// empty one), else its "http" text, else empty.
std::string ExtractRepository(const std::map<std::string, JsonValue>& source);

/// The requirement of a podspec dependency: a text as it is, a list's texts joined with ", ".
std::string RequirementText(const JsonValue& requirement);

/// Trunk's "created_at": RFC 3339, or "2006-01-02 15:04:05 UTC"; unset otherwise.
Timestamp ParseCreatedAt(std::string_view text);

}  // namespace tessary::cocoapods
