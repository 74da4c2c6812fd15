/*
 * Reads crate data from a JSON registry API and turns it into the shared Package, Version,
 * Dependency and Maintainer records, and builds the web and archive links for a crate. Each read
 * method extends CratePath, lets GetJSON decode the reply into one of the local structs through
 * its JsonFields overload, then moves the strings into the result. A failed fetch is passed on as
 * the error, with no partial result. Package and version reads fetch the same crate document
 * separately, since nothing is kept between calls. Dependencies hang on a version number, so a
 * call without one fetches the crate document first.
 */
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
  // "name" is listed without a member because the package name is taken from "id".
  return json::Fields(
      json::Field("id", &T::id), json::Checked<std::string>("name"),
      json::Field("description", &T::description), json::Field("homepage", &T::homepage),
      json::Field("repository", &T::repository), json::Field("keywords", &T::keywords),
      json::Field("categories", &T::categories), json::Field("downloads", &T::downloads));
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
  // Feature name to the list of what it switches on: {"default": ["std"]} becomes the key
  // "default" with one element.
  std::map<std::string, std::vector<std::string>> features;
  std::string rust_version;
  std::int64_t crate_size = 0;
  // Kept as raw JSON values by key, because the object is only handed on to the version's metadata
  // and no code here looks inside it.
  std::map<std::string, JsonValue> published_by;
};
constexpr auto JsonFields(const versionInfo*) {
  using T = versionInfo;
  return json::Fields(
      json::Field("id", &T::id), json::Field("num", &T::num), json::Field("license", &T::license),
      json::Field("checksum", &T::checksum), json::Field("yanked", &T::yanked),
      json::Field("yank_message", &T::yank_message), json::Field("created_at", &T::created_at),
      json::Field("downloads", &T::downloads), json::Field("features", &T::features),
      json::Field("rust_version", &T::rust_version), json::Field("crate_size", &T::crate_size),
      json::Field("published_by", &T::published_by));
}

// The order of versions matters: ReadPackage takes the licence from the first element and
// ReadDependencies takes its default version from there, so both describe the same release only
// while the order stays as decoded.
struct crateResponse {
  crateInfo crate;
  std::vector<versionInfo> versions;
};
constexpr auto JsonFields(const crateResponse*) {
  return json::Fields(json::Field("crate", &crateResponse::crate),
                      json::Field("versions", &crateResponse::versions));
}

// One entry of a version's dependencies document.
struct dependencyInfo {
  std::string crate_id;
  // A requirement such as "^1.0", not a resolved version number; it is passed on unchanged.
  std::string req;
  bool optional = false;
  std::string kind;
};
constexpr auto JsonFields(const dependencyInfo*) {
  using T = dependencyInfo;
  return json::Fields(json::Field("crate_id", &T::crate_id), json::Field("req", &T::req),
                      json::Field("optional", &T::optional), json::Field("kind", &T::kind));
}

struct dependenciesResponse {
  std::vector<dependencyInfo> dependencies;
};
constexpr auto JsonFields(const dependenciesResponse*) {
  return json::Fields(json::Field("dependencies", &dependenciesResponse::dependencies));
}

// One user or team of a crate's owners document.
struct ownerInfo {
  std::int64_t id = 0;
  std::string login;
  std::string kind;
  std::string url;
  std::string name;
};
constexpr auto JsonFields(const ownerInfo*) {
  using T = ownerInfo;
  return json::Fields(json::Field("id", &T::id), json::Field("login", &T::login),
                      json::Field("kind", &T::kind), json::Field("url", &T::url),
                      json::Field("name", &T::name));
}

struct ownersResponse {
  std::vector<ownerInfo> users;
};
constexpr auto JsonFields(const ownersResponse*) {
  return json::Fields(json::Field("users", &ownersResponse::users));
}

}  // namespace

std::string URLs::Registry(std::string_view name, std::string_view version) const {
  std::string url = base_url + "/crates/" + std::string(name);
  if (!version.empty()) url += "/" + std::string(version);
  return url;
}

std::string URLs::Documentation(std::string_view name, std::string_view version) const {
  std::string url = std::string(kDocsHost) + "/" + std::string(name);
  if (!version.empty()) url += "/" + std::string(version);
  return url;
}

// The name appears twice, as directory and as file prefix: "serde" and "1.0.0" end in
// "/crates/serde/serde-1.0.0.crate". An archive belongs to one version, so an empty version gives
// an empty string and not a link to a default release.
std::string URLs::Download(std::string_view name, std::string_view version) const {
  if (version.empty()) return {};
  std::string n(name), v(version);
  return std::string(kDownloadHost) + "/crates/" + n + "/" + n + "-" + v + ".crate";
}

Result<Package> Registry::ReadPackage(const Context& ctx, std::string_view name) const {
  auto resp = GetJSON<crateResponse>(ctx, CratePath(name), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  crateInfo& crate = resp->crate;
  Package pkg;
  pkg.Name = std::move(crate.id);
  pkg.Description = std::move(crate.description);
  pkg.Homepage = std::move(crate.homepage);
  pkg.Repository = std::move(crate.repository);
  // The crate object has no licence member, so the first listed version supplies it. The check is
  // needed because front() on an empty vector is undefined; without versions Licenses keeps its
  // default.
  if (!resp->versions.empty()) pkg.Licenses = resp->versions.front().license;
  pkg.Keywords = std::move(crate.keywords);
  pkg.Metadata["categories"] = std::move(crate.categories);
  pkg.Metadata["downloads"] = crate.downloads;
  return pkg;
}

Result<std::vector<Version>> Registry::ReadVersions(const Context& ctx,
                                                    std::string_view name) const {
  auto resp = GetJSON<crateResponse>(ctx, CratePath(name), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  std::vector<Version> versions;
  versions.reserve(resp->versions.size());
  for (versionInfo& v : resp->versions) {
    // The reference is used only within this pass of the loop; a later emplace_back could
    // invalidate it if the vector had to grow.
    Version& out = versions.emplace_back();
    out.Number = std::move(v.num);
    out.PublishedAt = Timestamp::ParseRFC3339(v.created_at);
    out.Licenses = std::move(v.license);
    // Without the check, a version lacking a checksum would carry a bare "sha256-" that looks like
    // a value.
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

// The comparison is exact and case-sensitive, and everything unmatched falls through to runtime:
// "dev" gives development, while "normal", an empty kind or an unknown word gives runtime.
std::string_view DependencyScope(std::string_view kind) {
  if (kind == "dev") return scope::kDevelopment;
  if (kind == "build") return scope::kBuild;
  return scope::kRuntime;
}

Result<std::vector<Dependency>> Registry::ReadDependencies(const Context& ctx,
                                                           std::string_view name,
                                                           std::string_view version) const {
  // A separate copy, so that version still shows whether the caller named one; the choice of 404
  // meaning below tests version, not number.
  std::string number(version);
  if (number.empty()) {
    auto crate = GetJSON<crateResponse>(ctx, CratePath(name), core::On404::Package(name));
    if (!crate) return std::unexpected(crate.error());
    // A crate without versions has nothing that could depend on anything.
    if (crate->versions.empty()) return std::vector<Dependency>{};
    number = std::move(crate->versions.front().num);
  }
  // A 404 here means that the caller's version is missing; the latest version came from the crate
  // document, so for it the 404 means what it always did: the crate is missing.
  const core::On404 on404 =
      version.empty() ? core::On404::Package(name) : core::On404::Version(name, version);
  // number is never the caller's empty string here. For "serde" and "1.0.0" the path ends in
  // "/crates/serde/1.0.0/dependencies".
  auto resp = GetJSON<dependenciesResponse>(
      ctx, CratePath(name).Lit("/").Piece(number).Lit("/dependencies"), on404);
  if (!resp) return std::unexpected(resp.error());
  std::vector<Dependency> deps;
  deps.reserve(resp->dependencies.size());
  for (dependencyInfo& d : resp->dependencies) {
    // The values are positional: crate name, requirement, scope, optional flag. Reordering them
    // could swap the two leading strings without a compile error.
    deps.push_back({std::move(d.crate_id), std::move(d.req), std::string(DependencyScope(d.kind)),
                    d.optional});
  }
  return deps;
}

Result<std::vector<Maintainer>> Registry::ReadMaintainers(const Context& ctx,
                                                          std::string_view name) const {
  auto resp =
      GetJSON<ownersResponse>(ctx, CratePath(name).Lit("/owners"), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  std::vector<Maintainer> owners;
  owners.reserve(resp->users.size());
  for (ownerInfo& u : resp->users) {
    Maintainer& m = owners.emplace_back();
    // 0 is the member's default and stands for no id, so UUID stays unset then instead of becoming
    // "0".
    if (u.id != 0) m.UUID = std::to_string(u.id);
    m.Login = std::move(u.login);
    m.Name = std::move(u.name);
    m.URL = std::move(u.url);
    m.Role = std::move(u.kind);  // "user" or "team"
  }
  return owners;
}

}  // namespace tessary::cargo
