// Python packages, from the Python Package Index's JSON API (paths under "/pypi/").
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"

namespace tessary::pypi {

/// One host serves the JSON API ("/pypi/...") and the project pages ("/project/...").
inline constexpr core::AdapterSpec kSpec = {
    .id = "pypi", .default_url = "https://pypi.org", .purl_type = "pypi"};
/// Codeberg, the fourth code host a repository URL may name (the other three are in core).
inline constexpr std::string_view kCodebergHost = "codeberg.org";

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  std::string Download(std::string_view name, std::string_view version) const override;
  /// "pkg:pypi/NAME[@VERSION]" with the name normalised (NormalizeName).
  std::string PURL(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<kSpec, pypi::URLs> {
 public:
  using Adapter::Adapter;

 protected:
  Result<Package> ReadPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> ReadVersions(const Context& ctx,
                                            std::string_view name) const override;
  /// The "requires_dist" texts of the version's own document ("/pypi/NAME/VERSION/json"), or of
  /// the project document for an empty version (its "info" describes the latest release, as in
  /// FetchPackage), each split by core::SplitRequirement; texts without a name are left out. A
  /// given version without its own document is a NotFoundError naming it.
  Result<std::vector<Dependency>> ReadDependencies(const Context& ctx, std::string_view name,
                                                   std::string_view version) const override;
  /// The author, then the maintainer, of the project document's "info" (see MetadataPeople).
  Result<std::vector<Maintainer>> ReadMaintainers(const Context& ctx,
                                                  std::string_view name) const override;

 private:
  /// The project's API path: BASE/pypi/NAME.
  core::RequestPath ProjectPath(std::string_view name) const {
    return Path().Lit("/pypi/").Piece(name);
  }
};

using ProjectURLs = std::map<std::string, std::string>;

/// The name lower-cased (Unicode), then every "_" and "." replaced by "-"; runs are kept.
std::string NormalizeName(std::string_view name);

/// "home_page" when non-empty, else the "Homepage" entry, else the "Home" entry, else empty.
std::string ExtractHomepage(const ProjectURLs& project_urls, std::string_view home_page);

/// True when `url` contains the host name of GitHub, GitLab, Bitbucket or Codeberg (exact case).
bool IsRepoURL(std::string_view url);

/// The source repository: the labels "Repository", "Source", "Source Code", "Code" in that order;
/// then any code-host entry that is not a GitHub sponsors page; then "home_page"; else empty.
std::string ExtractRepoURL(const ProjectURLs& project_urls, std::string_view home_page);

/// "license_expression", else "license", else the last level of the first "License :: "
/// classifier, else empty.
std::string ExtractLicense(std::string_view license_expression, std::string_view license,
                           const std::vector<std::string>& classifiers);

/// Keywords split at commas (trimmed, empty ones dropped), or at white space when there is no
/// comma.
std::vector<std::string> ParseKeywords(std::string_view keywords);

/// The people of one role ("author" or "maintainer") from the metadata's name field and e-mail
/// field. The e-mail field may list several "Name <address>" entries or bare addresses; only
/// entries that read as an address count from it. A name field beside exactly one bare address
/// becomes one person with that address; beside several entries, its text stays a person of its
/// own (unless one entry carries the same name) and no address is paired to it by position.
std::vector<Maintainer> MetadataPeople(std::string_view names, std::string_view emails,
                                       std::string_view role);

}  // namespace tessary::pypi
