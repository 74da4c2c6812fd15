// The npm adapter's FetchDependencies and FetchMaintainers. They read the same package document as
// FetchPackage and FetchVersions, through records of their own (kept in this file so that the
// other two fetches are built exactly as before).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "npm/npm.hpp"
#include "npm/npm_records.hpp"

namespace tessary::npm {
namespace {

using records::ChosenManifest;
using records::distInfo;
using records::kAuthor;
using records::maintainerInfo;
using records::StringMap;

// FetchDependencies and FetchMaintainers decode records of their own, which check the registry's
// members exactly as the records of FetchPackage and FetchVersions do (so every fetch accepts and
// rejects the same documents) and store only what they map: FetchPackage and FetchVersions never
// decode a dependency map.

// A dependency map in the manifest's order (a std::map would sort it by name; authors and npm keep
// the order they wrote). Its values are taken as any JSON value, so that a name written twice keeps
// its first place and its last value, as JavaScript reads the object; a value that is not a text
// (null included) is then left out, as npm itself drops such an entry.
using DependencyList = json::OrderedMap<JsonValue>;
constexpr std::uint8_t kAuthorMap = json::kLenient | json::kSkipBadEntries;

struct peerMetaInfo {
  bool optional = false;
};
constexpr auto JsonFields(const peerMetaInfo*) {
  return json::Fields(json::Field("optional", &peerMetaInfo::optional, kAuthor));
}

// A manifest as FetchDependencies reads it.
struct dependencyManifest {
  DependencyList dependencies;
  DependencyList dev_dependencies;
  DependencyList optional_dependencies;
  DependencyList peer_dependencies;
  std::map<std::string, peerMetaInfo> peer_meta;
};
constexpr auto JsonFields(const dependencyManifest*) {
  using T = dependencyManifest;
  return json::Fields(json::Field("dependencies", &T::dependencies, kAuthor),
                      json::Field("devDependencies", &T::dev_dependencies, kAuthor),
                      json::Field("optionalDependencies", &T::optional_dependencies, kAuthor),
                      json::Field("peerDependencies", &T::peer_dependencies, kAuthor),
                      json::Field("peerDependenciesMeta", &T::peer_meta, kAuthorMap),
                      json::Checked<distInfo>("dist"));
}

// The document as FetchDependencies reads it: every manifest checked, the wanted one decoded from
// its place in the document.
struct dependenciesResponse {
  records::Manifests<json::RawView<dependencyManifest>> versions;
  StringMap dist_tags;
};
constexpr auto JsonFields(const dependenciesResponse*) {
  using T = dependenciesResponse;
  return json::Fields(
      json::Checked<std::string>("_id"), json::Checked<std::string>("name"),
      json::Checked<std::string>("description"), json::Field("versions", &T::versions),
      json::Checked<std::map<std::string, JsonValue>>("time", json::kSkipBadEntries),
      json::Checked<std::vector<maintainerInfo>>("maintainers"),
      json::Field("dist-tags", &T::dist_tags));
}

// A manifest as FetchMaintainers reads it: its own list, kept as text, is decoded only for the
// manifest FetchPackage describes and only when the document has no list. A list of another shape
// counts as absent.
struct maintainersManifest {
  json::RawView<std::vector<maintainerInfo>> maintainers;
};
constexpr auto JsonFields(const maintainersManifest*) {
  return json::Fields(json::Field("maintainers", &maintainersManifest::maintainers, kAuthor),
                      json::Checked<distInfo>("dist"));
}

// The document as FetchMaintainers reads it.
struct maintainersResponse {
  std::vector<maintainerInfo> maintainers;
  records::Manifests<maintainersManifest> versions;
  StringMap dist_tags;
};
constexpr auto JsonFields(const maintainersResponse*) {
  using T = maintainersResponse;
  return json::Fields(
      json::Checked<std::string>("_id"), json::Checked<std::string>("name"),
      json::Checked<std::string>("description"), json::Field("versions", &T::versions),
      json::Checked<std::map<std::string, JsonValue>>("time", json::kSkipBadEntries),
      json::Field("maintainers", &T::maintainers), json::Field("dist-tags", &T::dist_tags));
}

// Appends the entries of `list` whose requirement is a text and that `keep` accepts, as `scope`,
// Optional where `optional` says so.
template <class Keep, class IsOptional>
void AppendDependencies(DependencyList& list, std::string_view scope, Keep keep,
                        IsOptional optional, std::vector<Dependency>& deps) {
  for (auto& [dep, value] : list) {
    std::string* requirement = std::get_if<std::string>(&value.Get());
    if (requirement == nullptr || !keep(dep)) continue;
    deps.push_back({dep, std::move(*requirement), std::string(scope), optional(dep)});
  }
}

std::vector<Dependency> ManifestDependencies(dependencyManifest& m) {
  std::vector<Dependency> deps;
  deps.reserve(m.dependencies.size() + m.dev_dependencies.size() + m.optional_dependencies.size() +
               m.peer_dependencies.size());
  auto yes = [](const std::string&) { return true; };
  auto no = [](const std::string&) { return false; };
  // npm copies each optional dependency into "dependencies" on publication, and lets the
  // "optionalDependencies" entry win: such a name is listed once, as optional.
  AppendDependencies(
      m.dependencies, scope::kRuntime,
      [&](const std::string& dep) {
        const JsonValue* optional = m.optional_dependencies.Find(dep);
        return optional == nullptr || !optional->IsString();
      },
      no, deps);
  AppendDependencies(m.dev_dependencies, scope::kDevelopment, yes, no, deps);
  AppendDependencies(m.optional_dependencies, scope::kRuntime, yes, yes, deps);
  AppendDependencies(
      m.peer_dependencies, scope::kPeer, yes,
      [&](const std::string& dep) {
        auto it = m.peer_meta.find(dep);
        return it != m.peer_meta.end() && it->second.optional;
      },
      deps);
  return deps;
}

}  // namespace

Result<std::vector<Dependency>> Registry::ReadDependencies(const Context& ctx,
                                                           std::string_view name,
                                                           std::string_view version) const {
  // The body outlives `resp`, whose manifests are views into it.
  const auto body = GetBody(ctx, DocumentPath(name), core::On404::Package(name));
  if (!body) return std::unexpected(body.error());
  auto resp = json::Decode<dependenciesResponse>(*body);
  if (!resp) return std::unexpected(resp.error());
  const json::RawView<dependencyManifest>* raw = nullptr;
  if (version.empty()) {
    raw = ChosenManifest(resp->versions, resp->dist_tags);
    if (raw == nullptr) return std::vector<Dependency>{};
  } else {
    raw = resp->versions.Find(version);
    if (raw == nullptr) return std::unexpected(NotFound(name, version));
  }
  auto manifest = raw->Decode();
  if (!manifest) return std::unexpected(manifest.error());
  return ManifestDependencies(*manifest);
}

Result<std::vector<Maintainer>> Registry::ReadMaintainers(const Context& ctx,
                                                          std::string_view name) const {
  // The body outlives `resp`, whose manifests' lists are views into it.
  const auto body = GetBody(ctx, DocumentPath(name), core::On404::Package(name));
  if (!body) return std::unexpected(body.error());
  auto resp = json::Decode<maintainersResponse>(*body);
  if (!resp) return std::unexpected(resp.error());
  std::vector<maintainerInfo>& list = resp->maintainers;
  // A document without a list of its own (absent, null or empty) is answered from the chosen
  // manifest: the package's maintainers as they were when that version was published.
  if (list.empty()) {
    if (const maintainersManifest* m = ChosenManifest(resp->versions, resp->dist_tags)) {
      auto decoded = m->maintainers.Decode();
      if (!decoded) return std::unexpected(decoded.error());
      list = std::move(*decoded);
    }
  }
  std::vector<Maintainer> maintainers;
  maintainers.reserve(list.size());
  for (maintainerInfo& m : list) {
    Maintainer& out = maintainers.emplace_back();
    out.Login = std::move(m.name);  // the npm user name
    out.Email = std::move(m.email);
  }
  return maintainers;
}

}  // namespace tessary::npm
