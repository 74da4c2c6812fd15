// Go modules, from a Go module proxy: the plain-text version list of a module and one small JSON
// document per version.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"

namespace tessary::golang {

inline constexpr core::AdapterSpec kSpec = {
    .id = "golang", .default_url = "https://proxy.golang.org", .purl_type = "golang"};
/// The package documentation site; web pages are built on it whatever the base URL.
inline constexpr std::string_view kDocsHost = "pkg.go.dev";

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  /// The package documentation site's page, the same as Registry.
  std::string Documentation(std::string_view name, std::string_view version) const override;
  std::string Download(std::string_view name, std::string_view version) const override;
  /// The module path split at its last "/" into namespace and name, both case-encoded.
  std::string PURL(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<kSpec, golang::URLs> {
 public:
  using Adapter::Adapter;

 protected:
  Result<Package> ReadPackage(const Context& ctx, std::string_view name) const override;
  /// One list request, then one ".info" request per listed version, one after another. A version
  /// whose document cannot be read keeps its listed number and no time.
  Result<std::vector<Version>> ReadVersions(const Context& ctx,
                                            std::string_view name) const override;
  /// The require lines of the version's ".mod" document (indirect ones included); an empty version
  /// is the one the proxy names as "@latest".
  Result<std::vector<Dependency>> ReadDependencies(const Context& ctx, std::string_view name,
                                                   std::string_view version) const override;

 private:
  /// The module's path on the proxy, case-encoded: BASE/MODULE/@
  core::RequestPath ModulePath(std::string_view name) const;
};

/// The requirements of a go.mod document, in document order: every module of a "require" line or
/// block with its version as written, all runtime and none optional. Lines that are not
/// well-formed requirements are skipped.
std::vector<Dependency> ParseModRequires(std::string_view mod);

/// The proxy's case encoding of a module path: each ASCII capital becomes "!" and its lower case;
/// bytes that are not valid UTF-8 become U+FFFD; nothing is percent-escaped.
std::string EncodeForProxy(std::string_view path);

/// The repository guessed from a module path: "https://" and host/owner/repository for a path on
/// GitHub, GitLab or Bitbucket with at least three elements, else "https://" and the whole path.
std::string DeriveRepoURL(std::string_view module_path);

}  // namespace tessary::golang
