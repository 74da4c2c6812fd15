/*
 * Turns the one JSON document that describes a Packagist package into package, version, dependency
 * and maintainer records. The structs in the unnamed namespace mirror parts of that document, and
 * their JsonFields overloads tell the decoder which keys to store and which only to type-check.
 * Each Read method requests the document anew and decodes it into a local response, so no state
 * passes between calls and strings can be moved out of the response. For dependencies, FindVersion
 * first picks one entry, using StableRelease to rank the candidates when no version is asked for.
 */
#include "packagist/packagist.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "core/join.hpp"
#include "core/text.hpp"

namespace tessary::packagist {
namespace {

struct maintainerInfo {
  std::string name;
};
// The unnamed pointer parameter only selects the overload for this struct; it is never read.
constexpr auto JsonFields(const maintainerInfo*) {
  return json::Fields(json::Field("name", &maintainerInfo::name),
                      json::Checked<std::string>("avatar_url"));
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
  std::string version_normalized;
  std::vector<std::string> license;
  std::string homepage;
  // Kept as text and parsed where it is used, by FindVersion and ReadVersions.
  std::string time;
  sourceInfo source;
  distInfo dist;
  json::OrderedMap<std::string> require;
  // The JSON key is "require-dev"; a hyphen cannot stand in a C++ name, so the two spellings
  // differ.
  json::OrderedMap<std::string> require_dev;
};
constexpr auto JsonFields(const versionInfo*) {
  using T = versionInfo;
  return json::Fields(json::Checked<std::string>("name"), json::Checked<std::string>("description"),
                      json::Field("version", &T::version),
                      json::Field("version_normalized", &T::version_normalized),
                      json::Field("license", &T::license), json::Field("homepage", &T::homepage),
                      json::Field("time", &T::time), json::Field("source", &T::source),
                      json::Field("dist", &T::dist), json::Field("require", &T::require),
                      json::Field("require-dev", &T::require_dev));
}

struct packageInfo {
  std::string name;
  std::string description;
  std::vector<maintainerInfo> maintainers;
  // Sorted by key as text, not by number: "1.10.0" comes before "1.9.0". Every loop over the
  // versions sees this order, so FindVersion has to compare release numbers itself.
  std::map<std::string, versionInfo> versions;
  std::string type;
  std::string repository;
  // Held as a raw JSON value because it can be a boolean or a text; ReadPackage passes it on
  // unchanged.
  JsonValue abandoned;
};
constexpr auto JsonFields(const packageInfo*) {
  using T = packageInfo;
  return json::Fields(
      json::Field("name", &T::name), json::Field("description", &T::description),
      json::Checked<std::string>("time"), json::Field("maintainers", &T::maintainers),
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

// Only a ".git" at the very end goes: "acme/tool.git" becomes "acme/tool", and a URL without the
// suffix comes back as it is.
std::string WithoutGitSuffix(std::string_view url) {
  return std::string(core::TrimSuffix(url, ".git"));
}

// The entry of `versions` that `version` names: by its key, else by its "version"; an empty version
// names the latest (see FetchDependencies). Null when there is none.
versionInfo* FindVersion(std::map<std::string, versionInfo>& versions, std::string_view version) {
  if (!version.empty()) {
    if (auto it = versions.find(std::string(version)); it != versions.end()) return &it->second;
    // The key and the entry's own "version" may be spelled differently, so a failed key lookup is
    // followed by a scan. The comparison is exact, and the first match in key order wins.
    for (auto& [key, v] : versions) {
      if (v.version == version) return &v;
    }
    return nullptr;
  }
  // One pass tracks two candidates: the highest stable release, and the newest entry of any kind
  // as a fallback. The pointers refer into the caller's map and are valid only as long as it is.
  versionInfo* best_stable = nullptr;
  std::optional<std::vector<std::int64_t>> best_release;
  versionInfo* newest = nullptr;
  Timestamp newest_time;
  for (auto& [key, v] : versions) {
    if (auto release = StableRelease(v.version_normalized)) {
      // Vectors compare number by number, so {1, 10, 0, 0} beats {1, 9, 0, 0}, where a text
      // comparison would choose the latter. On a tie the entry met first stays.
      if (!best_release || *release > *best_release) {
        best_release = std::move(release);
        best_stable = &v;
      }
    }
    const Timestamp time = Timestamp::ParseRFC3339(v.time);
    // The first entry is taken even without a date, so a map that is not empty always yields a
    // result. After that only a dated entry can take over, either from an undated one or from one
    // with an earlier time.
    if (newest == nullptr || (time.IsSet() && (!newest_time.IsSet() || newest_time < time))) {
      newest = &v;
      newest_time = time;
    }
  }
  // A stable release wins even when a pre-release or branch has a later time.
  return best_stable != nullptr ? best_stable : newest;
}

// Consumes the map's constraints by moving them, so the map must not be read for them afterwards.
// Nothing is filtered: platform requirements such as "php" become dependencies like any other.
void AppendRequirements(std::vector<Dependency>& deps, json::OrderedMap<std::string>& require,
                        std::string_view scope) {
  for (auto& [package, constraint] : require) {
    deps.push_back({package, std::move(constraint), std::string(scope), false});
  }
}

}  // namespace

std::string Namespace(std::string_view name) {
  const std::size_t slash = name.find('/');
  if (slash == std::string_view::npos) return {};
  return std::string(name.substr(0, slash));
}

std::optional<std::vector<std::int64_t>> StableRelease(std::string_view normalized) {
  if (normalized.empty()) return std::nullopt;
  std::vector<std::int64_t> release;
  for (std::string_view part : core::Split(normalized, ".")) {
    auto n = core::ParseInt64(part);
    // The digit test rules out signs and other characters whatever ParseInt64 accepts. The test of
    // n catches digits that do not fit in 64 bits, and an empty part, as in "1..2", is refused as
    // well.
    if (part.empty() ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }) || !n) {
      return std::nullopt;
    }
    release.push_back(*n);
  }
  return release;
}

std::string URLs::Registry(std::string_view name, std::string_view version) const {
  std::string url = base_url + "/packages/" + std::string(name);
  // The version is a fragment of the package's page, as in "/packages/acme/tool#1.2.0", not a page
  // of its own.
  if (!version.empty()) url += "#" + std::string(version);
  return url;
}

// No archive address can be built from name and version alone; ReadVersions reports the document's
// own as "dist_url".
std::string URLs::Download(std::string_view, std::string_view) const { return {}; }

std::string URLs::PURL(std::string_view name, std::string_view version) const {
  return core::PURLOfScoped(purl_type, name, version);
}

Result<Package> Registry::ReadPackage(const Context& ctx, std::string_view name) const {
  auto resp = GetJSON<packageResponse>(ctx, DocumentPath(name), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  packageInfo& info = resp->package;
  Package pkg;
  // Homepage, repository and licenses are each taken from the first version in key order that has
  // one, so the three may come from different versions.
  for (const auto& [key, v] : info.versions) {
    if (pkg.Homepage.empty() && !v.homepage.empty()) pkg.Homepage = v.homepage;
    if (pkg.Repository.empty() && !v.source.url.empty()) {
      pkg.Repository = WithoutGitSuffix(v.source.url);
    }
    if (pkg.Licenses.empty() && !v.license.empty()) pkg.Licenses = core::Join(v.license, ",");
  }
  // The package-level repository is only a fallback, used when no version names a source URL.
  if (pkg.Repository.empty() && !info.repository.empty()) {
    pkg.Repository = WithoutGitSuffix(info.repository);
  }
  pkg.Name = std::move(info.name);
  pkg.Description = std::move(info.description);
  // Taken from the requested name, whereas pkg.Name is the document's spelling.
  pkg.Namespace = Namespace(name);
  pkg.Metadata["type"] = std::move(info.type);
  pkg.Metadata["abandoned"] = std::move(info.abandoned);
  return pkg;
}

Result<std::vector<Version>> Registry::ReadVersions(const Context& ctx,
                                                    std::string_view name) const {
  auto resp = GetJSON<packageResponse>(ctx, DocumentPath(name), core::On404::Package(name));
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
    // The prefix is added only to a checksum that is present, so a version without one has an
    // empty Integrity rather than a bare "sha1-".
    if (!v.dist.shasum.empty()) out.Integrity = "sha1-" + v.dist.shasum;
    if (abandoned) out.Status = VersionStatus::kDeprecated;
    out.Metadata["dist_url"] = std::move(v.dist.url);
    out.Metadata["dist_type"] = std::move(v.dist.type);
  }
  return versions;
}

Result<std::vector<Dependency>> Registry::ReadDependencies(const Context& ctx,
                                                           std::string_view name,
                                                           std::string_view version) const {
  auto resp = GetJSON<packageResponse>(ctx, DocumentPath(name), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  versionInfo* v = FindVersion(resp->package.versions, version);
  if (v == nullptr) {
    // Without versions there is no latest one, and nothing that depends on anything.
    if (version.empty()) return std::vector<Dependency>{};
    // Only a version that was asked for by name can be reported as missing.
    return std::unexpected(NotFound(name, version));
  }
  std::vector<Dependency> deps;
  deps.reserve(v->require.size() + v->require_dev.size());
  // Runtime requirements must be appended first, since callers are promised that order.
  AppendRequirements(deps, v->require, scope::kRuntime);
  AppendRequirements(deps, v->require_dev, scope::kDevelopment);
  return deps;
}

Result<std::vector<Maintainer>> Registry::ReadMaintainers(const Context& ctx,
                                                          std::string_view name) const {
  auto resp = GetJSON<packageResponse>(ctx, DocumentPath(name), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  std::vector<Maintainer> maintainers;
  maintainers.reserve(resp->package.maintainers.size());
  for (maintainerInfo& m : resp->package.maintainers) {
    maintainers.emplace_back().Login = std::move(m.name);
  }
  return maintainers;
}

}  // namespace tessary::packagist
