/*
 * Reads Dart and Flutter packages from the Pub API and converts them to the common records. One
 * package document serves three of the four Read methods: it holds the latest version and the list
 * of all versions, each with its pubspec embedded, so no second request is needed for
 * dependencies. Maintainers come from a separate publisher endpoint. Every call decodes a fresh
 * local response and moves strings out of it, which makes the order of some assignments matter.
 */
#include "pub/pub.hpp"

#include <algorithm>
#include <map>
#include <utility>

namespace tessary::pub {
namespace {

struct pubspec {
  std::string name;
  std::string description;
  std::string version;
  std::string homepage;
  std::string repository;
  std::string license;
  // Values stay raw JSON because a dependency may be a plain constraint, an object or null;
  // DependencyRequirement reduces them to text.
  json::OrderedMap<JsonValue> dependencies;
  json::OrderedMap<JsonValue> dev_dependencies;
};
constexpr auto JsonFields(const pubspec*) {
  using T = pubspec;
  return json::Fields(json::Field("name", &T::name), json::Field("description", &T::description),
                      json::Field("version", &T::version), json::Field("homepage", &T::homepage),
                      json::Field("repository", &T::repository),
                      json::Field("license", &T::license),
                      json::Field("dependencies", &T::dependencies),
                      json::Field("dev_dependencies", &T::dev_dependencies));
}

struct versionInfo {
  std::string version;
  Timestamp published;
  pubspec spec;
};
constexpr auto JsonFields(const versionInfo*) {
  using T = versionInfo;
  return json::Fields(json::Field("version", &T::version), json::Field("published", &T::published),
                      json::Field("pubspec", &T::spec));
}

struct packageResponse {
  std::string name;
  // A full copy of one version's data, so the latest pubspec is at hand without a search through
  // the list below.
  versionInfo latest;
  std::vector<versionInfo> versions;
};
constexpr auto JsonFields(const packageResponse*) {
  using T = packageResponse;
  return json::Fields(json::Field("name", &T::name), json::Field("latest", &T::latest),
                      json::Field("versions", &T::versions));
}

// The publisher endpoint's answer; "publisherId" is null for a package without a publisher.
struct publisherResponse {
  std::string publisherId;
};
constexpr auto JsonFields(const publisherResponse*) {
  return json::Fields(json::Field("publisherId", &publisherResponse::publisherId));
}

// Reads each raw value through DependencyRequirement and tags the result with the given scope. A
// dependency without a constraint is still added, with an empty requirement.
void AppendDependencies(std::vector<Dependency>& deps, json::OrderedMap<JsonValue>& from,
                        std::string_view scope) {
  for (auto& [package, value] : from) {
    deps.push_back({package, DependencyRequirement(value), std::string(scope), false});
  }
}

}  // namespace

std::string DependencyRequirement(const JsonValue& value) {
  if (const std::string* text = value.AsString()) return *text;
  // For {"hosted": "...", "version": "^1.2.0"} this gives "^1.2.0". An object with only a "git" or
  // "path" key has no version and falls through to the empty text.
  if (const JsonValue* version = value.Find("version")) {
    if (const std::string* text = version->AsString()) return *text;
  }
  return {};
}

std::string URLs::Documentation(std::string_view name, std::string_view version) const {
  // The path ends in a slash with or without a version: "/documentation/foo/latest/" or
  // "/documentation/foo/1.2.0/".
  return std::string(kDocsHost) + "/documentation/" + std::string(name) + "/" +
         (version.empty() ? std::string("latest") : std::string(version)) + "/";
}

std::string URLs::Registry(std::string_view name, std::string_view version) const {
  std::string url = base_url + "/packages/" + std::string(name);
  // Without a version the address is that of the package page itself.
  if (!version.empty()) url += "/versions/" + std::string(version);
  return url;
}

std::string URLs::Download(std::string_view name, std::string_view version) const {
  // The archive path contains the version and has no "latest" form, so without a version there is
  // no address to give.
  if (version.empty()) return {};
  return std::string(kDownloadHost) + "/packages/" + std::string(name) + "/versions/" +
         std::string(version) + ".tar.gz";
}

Result<Package> Registry::ReadPackage(const Context& ctx, std::string_view name) const {
  auto resp = GetJSON<packageResponse>(ctx, PackagePath(name), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  pubspec& spec = resp->latest.spec;
  Package pkg;
  pkg.Name = std::move(resp->name);
  pkg.Description = std::move(spec.description);
  // Must come before the homepage is moved in the next statement. A pubspec without a repository
  // uses its homepage for both fields, and in the opposite order the fallback would read a string
  // already moved from.
  pkg.Repository = spec.repository.empty() ? spec.homepage : std::move(spec.repository);
  pkg.Homepage = std::move(spec.homepage);
  pkg.Licenses = std::move(spec.license);
  return pkg;
}

Result<std::vector<Version>> Registry::ReadVersions(const Context& ctx,
                                                    std::string_view name) const {
  auto resp = GetJSON<packageResponse>(ctx, PackagePath(name), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  std::vector<Version> versions;
  versions.reserve(resp->versions.size());
  // The versions keep the order of the document; nothing is sorted here.
  for (versionInfo& v : resp->versions) {
    Version& out = versions.emplace_back();
    out.Number = std::move(v.version);
    out.PublishedAt = v.published;
    // Each version reports the license of its own pubspec, not that of the latest one.
    out.Licenses = std::move(v.spec.license);
  }
  return versions;
}

Result<std::vector<Dependency>> Registry::ReadDependencies(const Context& ctx,
                                                           std::string_view name,
                                                           std::string_view version) const {
  auto resp = GetJSON<packageResponse>(ctx, PackagePath(name), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  // Starts at the latest pubspec and is redirected only when a version is given. The pointer
  // refers into resp, which therefore has to outlive the appends below.
  pubspec* spec = &resp->latest.spec;
  if (!version.empty()) {
    // The match is exact text, build suffix included: "1.0.0" does not find "1.0.0+1".
    auto it = std::find_if(resp->versions.begin(), resp->versions.end(),
                           [&](const versionInfo& v) { return v.version == version; });
    if (it == resp->versions.end()) {
      return std::unexpected(NotFound(name, version));
    }
    spec = &it->spec;
  }
  std::vector<Dependency> deps;
  deps.reserve(spec->dependencies.size() + spec->dev_dependencies.size());
  AppendDependencies(deps, spec->dependencies, scope::kRuntime);
  AppendDependencies(deps, spec->dev_dependencies, scope::kDevelopment);
  return deps;
}

Result<std::vector<Maintainer>> Registry::ReadMaintainers(const Context& ctx,
                                                          std::string_view name) const {
  // A 404 from this endpoint is reported as the package not being found. A package that exists
  // without a publisher takes the other path: a successful answer with an empty id.
  auto resp = GetJSON<publisherResponse>(ctx, PackagePath(name).Lit("/publisher"),
                                         core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  std::vector<Maintainer> maintainers;
  // The list has at most one element, because the endpoint names a single publisher.
  if (!resp->publisherId.empty()) {
    Maintainer& m = maintainers.emplace_back();
    m.Login = std::move(resp->publisherId);
    m.Role = "publisher";
  }
  return maintainers;
}

}  // namespace tessary::pub
