// D packages, from the DUB package registry's JSON API.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"
#include "tessary/json_value.hpp"

namespace tessary::dub {

inline constexpr std::string_view kEcosystem = "dub";
inline constexpr std::string_view kDefaultURL = "https://code.dlang.org";

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string PURL(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<dub::URLs> {
 public:
  Registry(std::string base_url, Client client);
  Result<Package> FetchPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> FetchVersions(const Context& ctx,
                                             std::string_view name) const override;
};

/// The repository address of a package document's "repository": a text as it is; an object
/// {"kind", "owner", "project"} of kind "github", "gitlab" or "bitbucket" as the https URL of
/// owner/project on that host; anything else "".
std::string RepositoryURL(const JsonValue& repository);

}  // namespace tessary::dub
