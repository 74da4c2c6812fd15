// R packages, from CRAN: a package's DESCRIPTION file and the HTML listing of its archived source
// tarballs, read by small parsers of our own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"

namespace tessary::cran {

inline constexpr core::AdapterSpec kSpec = {
    .id = "cran", .default_url = "https://cran.r-project.org", .purl_type = "cran"};

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<kSpec, cran::URLs> {
 public:
  using Adapter::Adapter;

 protected:
  Result<Package> ReadPackage(const Context& ctx, std::string_view name) const override;
  /// The DESCRIPTION file's version first, then the archived versions in listing order, each once.
  /// When the archive listing cannot be read, the current version alone.
  Result<std::vector<Version>> ReadVersions(const Context& ctx,
                                            std::string_view name) const override;
  /// DescriptionDependencies of the DESCRIPTION file. CRAN publishes that file for the current
  /// version only: another version is a NotFoundError naming that version.
  Result<std::vector<Dependency>> ReadDependencies(const Context& ctx, std::string_view name,
                                                   std::string_view version) const override;
  /// The DESCRIPTION file's Maintainer ("Name <address>"); none when the field is empty.
  Result<std::vector<Maintainer>> ReadMaintainers(const Context& ctx,
                                                  std::string_view name) const override;

 private:
  /// The package's DESCRIPTION file: BASE/web/packages/NAME/DESCRIPTION.
  core::RequestPath DescriptionPath(std::string_view name) const {
    return Path().Lit("/web/packages/").Piece(name).Lit("/DESCRIPTION");
  }
};

/// What ParseDescription reads from a DESCRIPTION file; every field is empty unless the file sets
/// it. DatePublication holds the "Date/Publication" field that CRAN adds on publication.
struct descriptionInfo {
  std::string Package{};
  std::string Version{};
  std::string Title{};
  std::string Description{};
  std::string License{};
  std::string URL{};
  std::string BugReports{};
  std::string Author{};
  std::string Maintainer{};
  std::string Depends{};
  std::string Imports{};
  std::string Suggests{};
  std::string LinkingTo{};
  std::string Published{};
  std::string NeedsCompilation{};
  std::string DatePublication{};
  friend bool operator==(const descriptionInfo&, const descriptionInfo&) = default;
};

/// The fields of a DESCRIPTION file: "Key: value" lines with case-sensitive keys, continued on
/// lines that start with a space or a tab. Reading stops, without error, at a line longer than
/// 65,536 bytes. Never fails.
descriptionInfo ParseDescription(std::string_view text);

/// The first comma-separated piece of a URL field, trimmed ("" for an empty field).
std::string GetFirstURL(std::string_view url_field);

/// The first comma-separated piece of a URL field, trimmed, that names GitHub, GitLab or Bitbucket;
/// "" when none does.
std::string ExtractRepository(std::string_view url_field);

/// The version of every "<name>_<version>.tar.gz" in `html`, in order, as the regular expression
/// QuoteMeta(name) + "_([0-9]+\.[0-9]+[0-9.-]*)\.tar\.gz" finds them (leftmost-first,
/// non-overlapping, unanchored); a file named twice gives its version twice.
std::vector<std::string> ParseArchiveVersions(std::string_view html, std::string_view pkg_name);

/// The dependencies a DESCRIPTION file declares, in this order: Depends and Imports ("runtime"),
/// LinkingTo ("build"), Suggests ("runtime", Optional). Each comma-separated entry "pkg (>= 1.0)"
/// gives Name "pkg" and Requirements ">= 1.0" (the text in parentheses, trimmed; "" without
/// any). R itself is left out.
std::vector<Dependency> DescriptionDependencies(const descriptionInfo& desc);

/// The publication time of the current version: "Published" as a plain date (midnight UTC), or,
/// when that field is empty, "Date/Publication" as "YYYY-MM-DD hh:mm:ss" with an optional " UTC"
/// (in UTC). Unset for any other text.
Timestamp PublicationTime(const descriptionInfo& desc);

}  // namespace tessary::cran
