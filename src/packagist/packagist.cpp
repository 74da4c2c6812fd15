#include "packagist/packagist.hpp"

#include <map>
#include <utility>

#include "core/join.hpp"
#include "core/text.hpp"

namespace tessary::packagist {
namespace {

struct maintainerInfo {
  std::string name;
  std::string avatar_url;
};
constexpr auto JsonFields(const maintainerInfo*) {
  return json::Fields(json::Checked<std::string>("name"), json::Checked<std::string>("avatar_url"));
}

struct sourceInfo {
  std::string url;
};
constexpr auto JsonFields(const sourceInfo*) {
  return json::Fields(json::Checked<std::string>("type"), json::Field("url", &sourceInfo::url),
                      json::Checked<std::string>("reference"));
}

struct distInfo {
  std::string type;
  std::string url;
  std::string shasum;
};
constexpr auto JsonFields(const distInfo*) {
  using T = distInfo;
  return json::Fields(json::Field("type", &T::type), json::Field("url", &T::url),
                      json::Checked<std::string>("reference"), json::Field("shasum", &T::shasum));
}

struct versionInfo {
  std::string version;
  std::vector<std::string> license;
  std::string homepage;
  std::string time;
  sourceInfo source;
  distInfo dist;
};
constexpr auto JsonFields(const versionInfo*) {
  using T = versionInfo;
  using StringMap = std::map<std::string, std::string>;
  return json::Fields(json::Checked<std::string>("name"), json::Checked<std::string>("description"),
                      json::Field("version", &T::version),
                      json::Checked<std::string>("version_normalized"),
                      json::Field("license", &T::license), json::Field("homepage", &T::homepage),
                      json::Field("time", &T::time), json::Field("source", &T::source),
                      json::Field("dist", &T::dist), json::Checked<StringMap>("require"),
                      json::Checked<StringMap>("require-dev"));
}

struct packageInfo {
  std::string name;
  std::string description;
  std::map<std::string, versionInfo> versions;
  std::string type;
  std::string repository;
  JsonValue abandoned;
};
constexpr auto JsonFields(const packageInfo*) {
  using T = packageInfo;
  return json::Fields(
      json::Field("name", &T::name), json::Field("description", &T::description),
      json::Checked<std::string>("time"), json::Checked<std::vector<maintainerInfo>>("maintainers"),
      json::Field("versions", &T::versions), json::Field("type", &T::type),
      json::Field("repository", &T::repository), json::Checked<std::string>("language"),
      json::Field("abandoned", &T::abandoned));
}

struct packageResponse {
  packageInfo package;
};
constexpr auto JsonFields(const packageResponse*) {
  return json::Fields(json::Field("package", &packageResponse::package));
}

std::string WithoutGitSuffix(std::string_view url) {
  return std::string(core::TrimSuffix(url, ".git"));
}

}  // namespace

std::string Namespace(std::string_view name) {
  const std::size_t slash = name.find('/');
  if (slash == std::string_view::npos) return {};
  return std::string(name.substr(0, slash));
}

std::string URLs::Registry(std::string_view name, std::string_view version) const {
  std::string url = base_url + "/packages/" + std::string(name);
  if (!version.empty()) url += "#" + std::string(version);
  return url;
}

std::string URLs::Download(std::string_view, std::string_view) const { return {}; }

std::string URLs::PURL(std::string_view name, std::string_view version) const {
  std::string purl = "pkg:composer/" + std::string(name);
  if (!version.empty()) purl += "@" + std::string(version);
  return purl;
}

Registry::Registry(std::string base_url, Client client)
    : Adapter(kEcosystem, core::AdapterBaseURL(base_url, kDefaultURL), std::move(client)) {}

Result<Package> Registry::FetchPackage(const Context& ctx, std::string_view name) const {
  auto resp =
      GetJSON<packageResponse>(ctx, base_url_ + "/packages/" + std::string(name) + ".json", name);
  if (!resp) return std::unexpected(resp.error());
  packageInfo& info = resp->package;
  Package pkg;
  for (const auto& [key, v] : info.versions) {
    if (pkg.Homepage.empty() && !v.homepage.empty()) pkg.Homepage = v.homepage;
    if (pkg.Repository.empty() && !v.source.url.empty()) {
      pkg.Repository = WithoutGitSuffix(v.source.url);
    }
    if (pkg.Licenses.empty() && !v.license.empty()) pkg.Licenses = core::Join(v.license, ",");
  }
  if (pkg.Repository.empty() && !info.repository.empty()) {
    pkg.Repository = WithoutGitSuffix(info.repository);
  }
  pkg.Name = std::move(info.name);
  pkg.Description = std::move(info.description);
  pkg.Namespace = Namespace(name);
  pkg.Metadata["type"] = std::move(info.type);
  pkg.Metadata["abandoned"] = std::move(info.abandoned);
  return pkg;
}

Result<std::vector<Version>> Registry::FetchVersions(const Context& ctx,
                                                     std::string_view name) const {
  auto resp =
      GetJSON<packageResponse>(ctx, base_url_ + "/packages/" + std::string(name) + ".json", name);
  if (!resp) return std::unexpected(resp.error());
  packageInfo& info = resp->package;
  // An abandoned package marks every version, whatever "abandoned" holds (true, a successor's
  // name).
  const bool abandoned = !info.abandoned.IsNull();
  std::vector<Version> versions;
  versions.reserve(info.versions.size());
  for (auto& [key, v] : info.versions) {
    Version& out = versions.emplace_back();
    out.Number = std::move(v.version);
    out.PublishedAt = Timestamp::ParseRFC3339(v.time);
    out.Licenses = core::Join(v.license, ",");
    if (!v.dist.shasum.empty()) out.Integrity = "sha1-" + v.dist.shasum;
    if (abandoned) out.Status = VersionStatus::kDeprecated;
    out.Metadata["dist_url"] = std::move(v.dist.url);
    out.Metadata["dist_type"] = std::move(v.dist.type);
  }
  return versions;
}

}  // namespace tessary::packagist
