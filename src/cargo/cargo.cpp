#include "cargo/cargo.hpp"

namespace tessary::cargo {
namespace {

struct crateInfo {
  std::string id;
  std::string description;
  std::string homepage;
  std::string repository;
  std::vector<std::string> keywords;
  std::vector<std::string> categories;
  std::int64_t downloads = 0;
};
constexpr auto JsonFields(const crateInfo*) {
  using T = crateInfo;
  return json::Fields(json::Field("id", &T::id), json::Checked<std::string>("name"),
                      json::Field("description", &T::description),
                      json::Field("homepage", &T::homepage),
                      json::Field("repository", &T::repository),
                      json::Field("keywords", &T::keywords),
                      json::Field("categories", &T::categories),
                      json::Field("downloads", &T::downloads));
}

struct versionInfo {
  std::int64_t id = 0;
  std::string num;
  std::string license;
  std::string checksum;
  bool yanked = false;
  std::string yank_message;
  std::string created_at;
  std::int64_t downloads = 0;
  std::map<std::string, std::vector<std::string>> features;
  std::string rust_version;
  std::int64_t crate_size = 0;
  std::map<std::string, JsonValue> published_by;
};
constexpr auto JsonFields(const versionInfo*) {
  using T = versionInfo;
  return json::Fields(json::Field("id", &T::id), json::Field("num", &T::num),
                      json::Field("license", &T::license), json::Field("checksum", &T::checksum),
                      json::Field("yanked", &T::yanked),
                      json::Field("yank_message", &T::yank_message),
                      json::Field("created_at", &T::created_at),
                      json::Field("downloads", &T::downloads),
                      json::Field("features", &T::features),
                      json::Field("rust_version", &T::rust_version),
                      json::Field("crate_size", &T::crate_size),
                      json::Field("published_by", &T::published_by));
}

struct crateResponse {
  crateInfo crate;
  std::vector<versionInfo> versions;
};
constexpr auto JsonFields(const crateResponse*) {
  return json::Fields(json::Field("crate", &crateResponse::crate),
                      json::Field("versions", &crateResponse::versions));
}

std::string CrateURL(std::string_view base_url, std::string_view name) {
  return std::string(base_url) + "/api/v1/crates/" + std::string(name);
}

}  // namespace

std::string URLs::Registry(std::string_view name, std::string_view version) const {
  std::string url = base_url + "/crates/" + std::string(name);
  if (!version.empty()) url += "/" + std::string(version);
  return url;
}

std::string URLs::Download(std::string_view name, std::string_view version) const {
  if (version.empty()) return {};
  std::string n(name), v(version);
  return std::string(kDownloadHost) + "/crates/" + n + "/" + n + "-" + v + ".crate";
}

std::string URLs::PURL(std::string_view name, std::string_view version) const {
  std::string purl = "pkg:cargo/" + std::string(name);
  if (!version.empty()) purl += "@" + std::string(version);
  return purl;
}

Registry::Registry(std::string base_url, Client client)
    : Adapter(kEcosystem, core::AdapterBaseURL(base_url, kDefaultURL), std::move(client)) {}

Result<Package> Registry::FetchPackage(const Context& ctx, std::string_view name) const {
  auto resp = GetJSON<crateResponse>(ctx, CrateURL(base_url_, name), name);
  if (!resp) return std::unexpected(resp.error());
  crateInfo& crate = resp->crate;
  Package pkg;
  pkg.Name = std::move(crate.id);
  pkg.Description = std::move(crate.description);
  pkg.Homepage = std::move(crate.homepage);
  pkg.Repository = std::move(crate.repository);
  if (!resp->versions.empty()) pkg.Licenses = resp->versions.front().license;
  pkg.Keywords = std::move(crate.keywords);
  pkg.Metadata["categories"] = std::move(crate.categories);
  pkg.Metadata["downloads"] = crate.downloads;
  return pkg;
}

Result<std::vector<Version>> Registry::FetchVersions(const Context& ctx,
                                                     std::string_view name) const {
  auto resp = GetJSON<crateResponse>(ctx, CrateURL(base_url_, name), name);
  if (!resp) return std::unexpected(resp.error());
  std::vector<Version> versions;
  versions.reserve(resp->versions.size());
  for (versionInfo& v : resp->versions) {
    Version& out = versions.emplace_back();
    out.Number = std::move(v.num);
    out.PublishedAt = Timestamp::ParseRFC3339(v.created_at);
    out.Licenses = std::move(v.license);
    if (!v.checksum.empty()) out.Integrity = "sha256-" + v.checksum;
    if (v.yanked) out.Status = VersionStatus::kYanked;
    out.Metadata["id"] = v.id;
    out.Metadata["downloads"] = v.downloads;
    out.Metadata["features"] = std::move(v.features);
    out.Metadata["rust_version"] = std::move(v.rust_version);
    out.Metadata["crate_size"] = v.crate_size;
    out.Metadata["published_by"] = std::move(v.published_by);
    out.Metadata["yank_message"] = std::move(v.yank_message);
  }
  return versions;
}

}  // namespace tessary::cargo
