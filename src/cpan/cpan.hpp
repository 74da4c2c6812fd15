// Perl distributions from MetaCPAN: the latest release document describes the distribution, and
// the release search lists its releases. Names may be given as modules ("Foo::Bar") or as
// distributions ("Foo-Bar").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"

namespace tessary::cpan {

inline constexpr core::AdapterSpec kSpec = {
    .id = "cpan", .default_url = "https://fastapi.metacpan.org", .purl_type = "cpan"};
/// Distribution pages live on the web site whatever the base URL.
inline constexpr std::string_view kWebHost = "https://metacpan.org";

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  /// The module's documentation page on the web site, "/pod/Foo::Bar" (a "Foo-Bar" name in its
  /// module form). Versioned pages need the release's author, so the version is not used.
  std::string Documentation(std::string_view name, std::string_view version) const override;
  /// Always empty: the archive's path holds the author's directories, which a name does not give.
  std::string Download(std::string_view name, std::string_view version) const override;
  /// "pkg:cpan/DISTRIBUTION[@VERSION]", a "Foo::Bar" name in its distribution form.
  std::string PURL(std::string_view name, std::string_view version) const override;
  /// The distribution page, with or without a version (release pages need the author).
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<kSpec, cpan::URLs> {
 public:
  using Adapter::Adapter;

 protected:
  Result<Package> ReadPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> ReadVersions(const Context& ctx,
                                            std::string_view name) const override;
  /// The release's "dependency" list: the latest release's document (the one FetchPackage reads)
  /// for an empty version, otherwise the release search for that distribution and version, whose
  /// empty result is a NotFoundError naming the version. Mapped by ReleaseDependency.
  Result<std::vector<Dependency>> ReadDependencies(const Context& ctx, std::string_view name,
                                                   std::string_view version) const override;
  /// The latest release's "author" (a PAUSE id) as Login.
  Result<std::vector<Maintainer>> ReadMaintainers(const Context& ctx,
                                                  std::string_view name) const override;

 private:
  /// The latest release document: BASE/v1/release/DISTRIBUTION.
  core::RequestPath LatestReleasePath(std::string_view name) const;
};

/// The distribution form of a name: every "::" replaced by "-".
std::string DistributionName(std::string_view name);

/// The text of a "version" value: a text as it is, a number as its shortest decimal text (1.5 gives
/// "1.5"), anything else empty.
std::string VersionText(const JsonValue& version);

/// `root` with the release search for `distribution` appended. The distribution is one literal
/// term of the search query: characters other than ASCII letters, digits, "-", "_" and "." are
/// escaped for the search syntax with "\", and the whole value is percent-escaped as a query value.
core::RequestPath ReleaseSearchPath(core::RequestPath root, std::string_view distribution);

/// `root` with the release search for one version of `distribution` appended (newest first, one
/// hit), both terms escaped as in ReleaseSearchPath.
core::RequestPath ReleaseVersionSearchPath(core::RequestPath root, std::string_view distribution,
                                           std::string_view version);

/// One entry of a release's dependency list as a Dependency, or nothing for one that is not a
/// dependency: relationship "requires" (or "recommends" / "suggests", Optional); phase "runtime",
/// "build" and "configure" ("build"), "test", "develop" ("development"). Name the module and
/// Requirements its version as written ("0" meaning any version).
std::optional<Dependency> ReleaseDependency(std::string_view module, std::string_view version,
                                            std::string_view phase, std::string_view relationship);

}  // namespace tessary::cpan
