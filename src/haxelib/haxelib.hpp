// Haxe libraries, from the Haxelib library service. The service answers the remoting call
// api.infos(NAME) (Haxe remoting over HTTP); a base URL whose remoting endpoint answers 404 is read
// through the JSON package-info document that some mirrors serve instead.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.hpp"

namespace tessary::haxelib {

/// What the adapter knows of one library, from either answer.
struct Library;

inline constexpr core::AdapterSpec kSpec = {
    .id = "haxelib", .default_url = "https://lib.haxe.org", .purl_type = "haxelib"};

struct URLs final : core::BaseURLs {
  using BaseURLs::BaseURLs;
  /// The service's archive path: "/files/3.0/NAME-VERSION.zip" with every "." of NAME-VERSION
  /// written as ",".
  std::string Download(std::string_view name, std::string_view version) const override;
  std::string Registry(std::string_view name, std::string_view version) const override;
};

class Registry final : public core::Adapter<kSpec, haxelib::URLs> {
 public:
  using Adapter::Adapter;

 protected:
  Result<Package> ReadPackage(const Context& ctx, std::string_view name) const override;
  Result<std::vector<Version>> ReadVersions(const Context& ctx,
                                            std::string_view name) const override;
  /// The "dependencies" of a version entry of the package-info document (library → version, ""
  /// for any), all runtime. An empty version is the document's last entry (the first FetchVersions
  /// lists); a version the library does not list is a NotFoundError naming it. The remoting answer
  /// carries no dependencies: a listed version has none there.
  Result<std::vector<Dependency>> ReadDependencies(const Context& ctx, std::string_view name,
                                                   std::string_view version) const override;
  /// The "owner" (Role "owner"), then each of the "contributors" (Role "contributor") that is not
  /// the owner, by their Haxelib user names (Login) and, from the remoting answer, full names.
  Result<std::vector<Maintainer>> ReadMaintainers(const Context& ctx,
                                                  std::string_view name) const override;

 private:
  /// The library by the remoting call, or by the package-info document when the remoting endpoint
  /// answers 404.
  Result<Library> Fetch(const Context& ctx, std::string_view name) const;
  /// The remoting endpoint: BASE/api/3.0/index.n.
  core::RequestPath RemotingPath() const { return Path().Lit("/api/3.0/index.n"); }
  /// The package-info document's path: BASE/api/3.0/package-info/NAME.
  core::RequestPath InfoPath(std::string_view name) const {
    return Path().Lit("/api/3.0/package-info/").Piece(name);
  }
};

}  // namespace tessary::haxelib
