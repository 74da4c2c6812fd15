/*
 * Answers questions about a D package from one registry document that holds the package together
 * with its versions. The Read methods each fetch that document again through InfoPath, so they
 * share no state and can be called in any order; a failed fetch is handed back as its own error.
 * The JSON is read into packageResponse, and its values are then moved into the result types.
 * RepositoryURL and RecipeDependency deal with the two places where the document may hold either a
 * text or an object. The URLs methods build addresses from strings alone, without a request.
 */
#include "dub/dub.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "core/code_host.hpp"
#include "core/date_time.hpp"

namespace tessary::dub {
namespace {

// One entry of "versions": the package recipe of that version plus what the registry adds.
struct versionInfo {
  std::string version;
  std::string date;
  std::string description;
  std::string homepage;
  std::string license;
  // The values stay raw JSON because an entry may be a plain constraint or an object;
  // RecipeDependency tells the two apart.
  json::OrderedMap<JsonValue> dependencies;
};
constexpr auto JsonFields(const versionInfo*) {
  using T = versionInfo;
  // The Checked entries have no member in versionInfo, so their contents do not reach the results.
  return json::Fields(json::Field("version", &T::version), json::Field("date", &T::date),
                      json::Field("description", &T::description),
                      json::Field("homepage", &T::homepage), json::Field("license", &T::license),
                      json::Field("dependencies", &T::dependencies),
                      json::Checked<std::string>("readme"), json::Checked<std::string>("commitID"));
}

struct packageResponse {
  std::string name;
  std::string owner;
  // Kept as raw JSON because its shape varies; RepositoryURL turns it into an address.
  JsonValue repository;
  std::vector<std::string> categories;
  std::string documentationURL;
  std::vector<versionInfo> versions;
};
constexpr auto JsonFields(const packageResponse*) {
  using T = packageResponse;
  return json::Fields(
      json::Field("name", &T::name), json::Field("owner", &T::owner),
      json::Field("repository", &T::repository), json::Field("categories", &T::categories),
      json::Field("documentationURL", &T::documentationURL), json::Field("versions", &T::versions));
}

// Returns null both for an absent key and for a value that is not a text, so callers need one
// test. The pointer is only good while `object` lives unchanged.
const std::string* StringMember(const JsonValue& object, const std::string& key) {
  const JsonValue* v = object.Find(key);
  return v == nullptr ? nullptr : v->AsString();
}

// The length test also rules out the empty text, which all_of alone would accept.
bool IsAccountId(std::string_view text) {
  return text.size() == 24 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

}  // namespace

Dependency RecipeDependency(std::string name, const JsonValue& spec) {
  // Starts as an unconditional runtime dependency, so a spec of another shape still yields an
  // entry. The object {"version": "~>1.2", "optional": true} ends with Requirements "~>1.2" and
  // Optional true.
  Dependency dep{std::move(name), {}, std::string(scope::kRuntime), false};
  if (const std::string* text = spec.AsString()) {
    dep.Requirements = *text;
    return dep;
  }
  if (const std::string* version = StringMember(spec, "version")) dep.Requirements = *version;
  // A value that is not a boolean, such as the text "true", leaves Optional at false.
  if (const JsonValue* optional = spec.Find("optional")) {
    if (const bool* flag = optional->AsBool()) dep.Optional = *flag;
  }
  return dep;
}

std::string RepositoryURL(const JsonValue& repository) {
  if (const std::string* text = repository.AsString()) return *text;
  const std::string* kind = StringMember(repository, "kind");
  const std::string* owner = StringMember(repository, "owner");
  const std::string* project = StringMember(repository, "project");
  // The three pointers are dereferenced below, so one missing part ends the attempt here instead
  // of giving half an address.
  if (kind == nullptr || owner == nullptr || project == nullptr) return {};
  std::string_view host;
  if (*kind == "github") {
    host = core::kGitHubHost;
  } else if (*kind == "gitlab") {
    host = core::kGitLabHost;
  } else if (*kind == "bitbucket") {
    host = core::kBitbucketHost;
  } else {
    // The empty result makes ReadPackage use the homepage in place of a repository.
    return {};
  }
  return "https://" + std::string(host) + "/" + *owner + "/" + *project;
}

std::string URLs::Registry(std::string_view name, std::string_view version) const {
  std::string url = base_url + "/packages/" + std::string(name);
  if (!version.empty()) url += "/" + std::string(version);
  return url;
}

std::string URLs::Download(std::string_view name, std::string_view version) const {
  if (version.empty()) return {};
  return base_url + "/packages/" + std::string(name) + "/" + std::string(version) + ".zip";
}

Result<Package> Registry::ReadPackage(const Context& ctx, std::string_view name) const {
  auto resp = GetJSON<packageResponse>(ctx, InfoPath(name), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  Package pkg;
  pkg.Name = std::move(resp->name);
  // Description, homepage and licence are per version; the first entry speaks for the package.
  if (!resp->versions.empty()) {
    // A mutable reference, so the texts can be moved out of the response, which is local to this
    // call.
    versionInfo& first = resp->versions.front();
    pkg.Description = std::move(first.description);
    pkg.Homepage = std::move(first.homepage);
    pkg.Licenses = std::move(first.license);
  }
  pkg.Repository = RepositoryURL(resp->repository);
  // Must follow the assignment of Homepage above; with neither address known, both stay empty.
  if (pkg.Repository.empty()) pkg.Repository = pkg.Homepage;
  pkg.Keywords = std::move(resp->categories);
  pkg.Metadata["owner"] = std::move(resp->owner);
  pkg.Metadata["documentation_url"] = std::move(resp->documentationURL);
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
    out.PublishedAt = core::ParseRFC3339OrUTC(v.date);
    out.Licenses = std::move(v.license);
  }
  return versions;
}

Result<std::vector<Dependency>> Registry::ReadDependencies(const Context& ctx,
                                                           std::string_view name,
                                                           std::string_view version) const {
  auto resp = GetJSON<packageResponse>(ctx, InfoPath(name), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  // With an empty version this stays at the first entry, or equals end() when the list is empty.
  auto it = resp->versions.begin();
  if (!version.empty()) {
    it = std::find_if(resp->versions.begin(), resp->versions.end(),
                      [&](const versionInfo& v) { return v.version == version; });
    // A named version that is not listed is an error, even when the package lists no versions at
    // all.
    if (it == resp->versions.end()) {
      return std::unexpected(NotFound(name, version));
    }
  }
  std::vector<Dependency> deps;
  // A package without versions has nothing that could depend on anything.
  if (it == resp->versions.end()) return deps;
  deps.reserve(it->dependencies.size());
  for (auto& [package, spec] : it->dependencies) deps.push_back(RecipeDependency(package, spec));
  return deps;
}

Result<std::vector<Maintainer>> Registry::ReadMaintainers(const Context& ctx,
                                                          std::string_view name) const {
  auto resp = GetJSON<packageResponse>(ctx, InfoPath(name), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  std::vector<Maintainer> maintainers;
  if (resp->owner.empty()) return maintainers;
  // std::move is only a cast, so IsAccountId still sees the whole owner text; the text leaves the
  // response in the assignment itself.
  Maintainer& m = maintainers.emplace_back();
  (IsAccountId(resp->owner) ? m.UUID : m.Login) = std::move(resp->owner);
  m.Role = "owner";
  return maintainers;
}

}  // namespace tessary::dub
