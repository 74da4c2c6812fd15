#include "haxelib/haxelib.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <utility>

#include "core/code_host.hpp"

namespace tessary::haxelib {
namespace {

struct versionInfo {
  std::string version;
  std::string comments;
  json::OrderedMap<std::string> dependencies;
};
constexpr auto JsonFields(const versionInfo*) {
  using T = versionInfo;
  return json::Fields(json::Field("version", &T::version), json::Checked<std::string>("date"),
                      json::Field("comments", &T::comments),
                      json::Field("dependencies", &T::dependencies));
}

struct packageResponse {
  std::string name;
  std::string description;
  std::string website;
  std::string license;
  std::vector<std::string> tags;
  std::string owner;
  std::vector<std::string> contributors;
  std::vector<versionInfo> versions;
  std::int64_t downloads = 0;
};
constexpr auto JsonFields(const packageResponse*) {
  using T = packageResponse;
  return json::Fields(json::Field("name", &T::name), json::Field("description", &T::description),
                      json::Field("website", &T::website), json::Field("license", &T::license),
                      json::Field("tags", &T::tags), json::Field("owner", &T::owner),
                      json::Field("contributors", &T::contributors),
                      json::Field("versions", &T::versions),
                      json::Field("downloads", &T::downloads));
}

}  // namespace

std::string URLs::Registry(std::string_view name, std::string_view version) const {
  std::string url = base_url + "/p/" + std::string(name);
  if (!version.empty()) url += "/" + std::string(version);
  return url;
}

std::string URLs::Download(std::string_view name, std::string_view version) const {
  if (version.empty()) return {};
  std::string file = std::string(name) + "-" + std::string(version);
  std::replace(file.begin(), file.end(), '.', ',');
  return base_url + "/files/3.0/" + file + ".zip";
}

Result<Package> Registry::ReadPackage(const Context& ctx, std::string_view name) const {
  auto resp = GetJSON<packageResponse>(ctx, InfoPath(name), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  Package pkg;
  pkg.Name = std::move(resp->name);
  pkg.Description = std::move(resp->description);
  if (resp->website.find(core::kGitHubHost) != std::string::npos) pkg.Repository = resp->website;
  pkg.Homepage = std::move(resp->website);
  pkg.Licenses = std::move(resp->license);
  pkg.Keywords = std::move(resp->tags);
  pkg.Metadata["owner"] = std::move(resp->owner);
  pkg.Metadata["downloads"] = resp->downloads;
  pkg.Metadata["contributors"] = std::move(resp->contributors);
  return pkg;
}

Result<std::vector<Version>> Registry::ReadVersions(const Context& ctx,
                                                    std::string_view name) const {
  auto resp = GetJSON<packageResponse>(ctx, InfoPath(name), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  std::vector<Version> versions;
  versions.reserve(resp->versions.size());
  for (versionInfo& v : resp->versions) {
    Version& out = versions.emplace_back();
    out.Number = std::move(v.version);
    out.Licenses = resp->license;
    out.Metadata["comments"] = std::move(v.comments);
  }
  // Reversed: the last entry of the document comes first.
  std::reverse(versions.begin(), versions.end());
  return versions;
}

Result<std::vector<Dependency>> Registry::ReadDependencies(const Context& ctx,
                                                           std::string_view name,
                                                           std::string_view version) const {
  auto resp = GetJSON<packageResponse>(ctx, InfoPath(name), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  std::vector<versionInfo>& versions = resp->versions;
  auto it = versions.empty() ? versions.end() : std::prev(versions.end());
  if (!version.empty()) {
    it = std::find_if(versions.begin(), versions.end(),
                      [&](const versionInfo& v) { return v.version == version; });
    if (it == versions.end()) {
      return std::unexpected(NotFound(name, version));
    }
  }
  std::vector<Dependency> deps;
  // A library without versions has nothing that could depend on anything.
  if (it == versions.end()) return deps;
  deps.reserve(it->dependencies.size());
  for (auto& [library, required] : it->dependencies) {
    deps.push_back({library, std::move(required), std::string(scope::kRuntime), false});
  }
  return deps;
}

Result<std::vector<Maintainer>> Registry::ReadMaintainers(const Context& ctx,
                                                          std::string_view name) const {
  auto resp = GetJSON<packageResponse>(ctx, InfoPath(name), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  std::vector<Maintainer> maintainers;
  maintainers.reserve(resp->contributors.size() + 1);
  if (!resp->owner.empty()) {
    Maintainer& m = maintainers.emplace_back();
    m.Login = resp->owner;
    m.Role = "owner";
  }
  for (std::string& login : resp->contributors) {
    if (login.empty() || login == resp->owner) continue;
    Maintainer& m = maintainers.emplace_back();
    m.Login = std::move(login);
    m.Role = "contributor";
  }
  return maintainers;
}

}  // namespace tessary::haxelib
