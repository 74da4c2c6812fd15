// Perl distributions from MetaCPAN: the latest release document describes the distribution, and
// the release search lists its releases. Names may be given as modules ("Foo::Bar") or as
// distributions ("Foo-Bar").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"

namespace tessary::cpan {

inline constexpr std::string_view kEcosystem = "cpan";
inline constexpr std::string_view kDefaultURL = "https://fastapi.metacpan.org";
/// Distribution pages live on the web site whatever the base URL.
inline constexpr std::string_view kWebHost = "https://metacpan.org";

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  /// Always empty: the archive's path holds the author's directories, which a name does not give.
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string PURL(std::string_view name, std::string_view version) const override;
  /// The distribution page, with or without a version (release pages need the author).
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<cpan::URLs> {
 public:
  Registry(std::string base_url, Client client);
  Result<Package> FetchPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> FetchVersions(const Context& ctx,
                                             std::string_view name) const override;
};

/// The distribution form of a name: every "::" replaced by "-".
std::string DistributionName(std::string_view name);

/// The text of a "version" value: a text as it is, a number as its shortest decimal text (1.5 gives
/// "1.5"), anything else empty.
std::string VersionText(const JsonValue& version);

/// The release search's URL for `distribution`. The distribution is one literal term of the search
/// query: characters other than ASCII letters, digits, "-", "_" and "." are escaped for the search
/// syntax with "\", and the whole value is percent-escaped as a query value.
std::string ReleaseSearchURL(std::string_view base_url, std::string_view distribution);

}  // namespace tessary::cpan
