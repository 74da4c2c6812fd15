/*
 * Reads pods from the Trunk API and turns their JSON into the library's package, version,
 * dependency and maintainer types. The file-local structs say which JSON members are decoded, and
 * the read methods fetch a document through GetJSON, return its error unchanged on failure, and
 * otherwise move the decoded texts into the result. Versions and owners come from the pod
 * document, dependencies from a podspec, and the package description from both. The free functions
 * flatten podspec values that come in more than one JSON shape, and nothing is kept between calls.
 */
#include "cocoapods/cocoapods.hpp"

#include <utility>

#include "core/date_time.hpp"
#include "core/package_url.hpp"
#include "core/text.hpp"

namespace tessary::cocoapods {
namespace {

struct podSpec {
  std::string name;
  std::string summary;
  std::string description;
  std::string homepage;
  // Kept as raw JSON because a podspec may give a text or an object here; ExtractLicense tells
  // them apart.
  JsonValue license;
  std::map<std::string, JsonValue> source;
  json::OrderedMap<JsonValue> dependencies;
};
constexpr auto JsonFields(const podSpec*) {
  using T = podSpec;
  // The unnamed pointer parameter only selects this overload by type. Members listed with Checked
  // have a JSON type but no struct field, so no code here can read their values.
  return json::Fields(json::Field("name", &T::name), json::Checked<std::string>("version"),
                      json::Field("summary", &T::summary),
                      json::Field("description", &T::description),
                      json::Field("homepage", &T::homepage), json::Field("license", &T::license),
                      json::Checked<JsonValue>("authors"), json::Field("source", &T::source),
                      json::Field("dependencies", &T::dependencies),
                      json::Checked<std::map<std::string, std::string>>("platforms"),
                      json::Checked<JsonValue>("swift_versions"));
}

struct versionInfo {
  // The version number, not the pod's name: ReadVersions moves it into Version::Number.
  std::string name;
  std::string created_at;  // "2018-08-07 13:14:13 UTC", which RFC 3339 does not take
  podSpec spec;
};
constexpr auto JsonFields(const versionInfo*) {
  using T = versionInfo;
  return json::Fields(json::Field("name", &T::name), json::Field("created_at", &T::created_at),
                      json::Field("spec", &T::spec));
}

struct ownerInfo {
  std::string name;
  std::string email;
};
constexpr auto JsonFields(const ownerInfo*) {
  return json::Fields(json::Field("name", &ownerInfo::name),
                      json::Field("email", &ownerInfo::email));
}

struct podResponse {
  std::string name;
  std::vector<versionInfo> versions;
  std::vector<ownerInfo> owners;
};
constexpr auto JsonFields(const podResponse*) {
  using T = podResponse;
  return json::Fields(json::Field("name", &T::name), json::Field("versions", &T::versions),
                      json::Field("owners", &T::owners));
}

}  // namespace

std::string ExtractLicense(const JsonValue& license) {
  // A text wins outright. An object without a textual "type" gives an empty result, not an error,
  // so an odd license never fails a whole read.
  if (const std::string* s = license.AsString()) return *s;
  if (const JsonValue* type = license.Find("type")) {
    if (const std::string* s = type->AsString()) return *s;
  }
  return {};
}

std::string ExtractRepository(const std::map<std::string, JsonValue>& source) {
  // The kind is tested before AsString is dereferenced, since AsString yields null for a value
  // that is not a text. A "git" entry of another kind falls through to "http".
  if (auto it = source.find("git"); it != source.end() && it->second.IsString()) {
    return std::string(core::TrimSuffix(*it->second.AsString(), ".git"));
  }
  if (auto it = source.find("http"); it != source.end() && it->second.IsString()) {
    return *it->second.AsString();
  }
  return {};
}

std::string RequirementText(const JsonValue& requirement) {
  if (const std::string* s = requirement.AsString()) return *s;
  std::string joined;
  if (const JsonValue::Array* list = requirement.AsArray()) {
    for (const JsonValue& item : *list) {
      const std::string* s = item.AsString();
      // Items that are not texts are skipped, so a list [">= 1.0", 5, "< 3"] gives ">= 1.0, < 3".
      // A value that is neither a text nor a list gives an empty requirement.
      if (s == nullptr) continue;
      if (!joined.empty()) joined += ", ";
      joined += *s;
    }
  }
  return joined;
}

Timestamp ParseCreatedAt(std::string_view text) {
  // The stricter format is tried first; an unset Timestamp tests false and leads on to Trunk's own
  // format.
  if (Timestamp t = Timestamp::ParseRFC3339(text)) return t;
  constexpr std::string_view kUTC = " UTC";
  // Without the suffix the zone is unknown, so the time stays unset instead of being taken as UTC.
  if (!text.ends_with(kUTC)) return {};
  text.remove_suffix(kUTC.size());
  // For "2018-08-07 13:14:13 UTC" the four characters of " UTC" are gone by now, and "2018-08-07
  // 13:14:13" gets its "T" before it is read as UTC.
  return Timestamp::ParseDateTimeUTC(core::WithDateTimeT(text));
}

std::string URLs::Registry(std::string_view name, std::string_view) const {
  return std::string(kWebHost) + "/pods/" + std::string(name);
}

std::string URLs::Download(std::string_view, std::string_view) const { return {}; }

// Builds the PackageURL by hand because core::PURLOf takes no subpath.
std::string URLs::PURL(std::string_view name, std::string_view version) const {
  PackageURL purl;
  purl.Type = purl_type;
  const std::size_t slash = name.find('/');
  // Without a "/" the count is npos and substr takes the whole name. "GoogleUtilities/Logger"
  // gives Name "GoogleUtilities" and Subpath "Logger"; only the first "/" splits, so "A/B/C" gives
  // Subpath "B/C".
  purl.Name = name.substr(0, slash);
  if (slash != std::string_view::npos) purl.Subpath = name.substr(slash + 1);
  purl.Version = version;
  return core::CanonicalPURL(std::move(purl));
}

// Makes two requests, and both must succeed. A 404 on either one is reported as the package not
// being found.
Result<Package> Registry::ReadPackage(const Context& ctx, std::string_view name) const {
  auto pod = GetJSON<podResponse>(ctx, PodPath(name), core::On404::Package(name));
  if (!pod) return std::unexpected(pod.error());
  // The pod document carries no podspec; the newest one is served on its own.
  auto spec = GetJSON<podSpec>(ctx, PodPath(name).Lit("/specs/latest"), core::On404::Package(name));
  if (!spec) return std::unexpected(spec.error());
  Package pkg;
  // The podspec's name is preferred, then the pod document's, then the name asked for. CheckName
  // has already refused an empty request name, so the result always has a name.
  if (!spec->name.empty()) {
    pkg.Name = std::move(spec->name);
  } else if (!pod->name.empty()) {
    pkg.Name = std::move(pod->name);
  } else {
    pkg.Name = std::string(name);
  }
  // Only the branch that is chosen moves its text, so the emptiness test reads an intact summary.
  pkg.Description = spec->summary.empty() ? std::move(spec->description) : std::move(spec->summary);
  pkg.Homepage = std::move(spec->homepage);
  pkg.Repository = ExtractRepository(spec->source);
  pkg.Licenses = ExtractLicense(spec->license);
  return pkg;
}

Result<std::vector<Version>> Registry::ReadVersions(const Context& ctx,
                                                    std::string_view name) const {
  auto pod = GetJSON<podResponse>(ctx, PodPath(name), core::On404::Package(name));
  if (!pod) return std::unexpected(pod.error());
  std::vector<Version> versions;
  versions.reserve(pod->versions.size());
  for (versionInfo& entry : pod->versions) {
    // The reference is used only within this pass, before the next emplace_back.
    Version& v = versions.emplace_back();
    v.Number = std::move(entry.name);
    v.PublishedAt = ParseCreatedAt(entry.created_at);
    // This license comes from the podspec nested in the version entry, so it can differ from one
    // version to the next.
    v.Licenses = ExtractLicense(entry.spec.license);
  }
  return versions;
}

Result<std::vector<Dependency>> Registry::ReadDependencies(const Context& ctx,
                                                           std::string_view name,
                                                           std::string_view version) const {
  const core::RequestPath spec_path = version.empty() ? PodPath(name).Lit("/specs/latest")
                                                      : PodPath(name).Lit("/specs/").Piece(version);
  // With a version given, a 404 names that version even when the pod itself does not exist,
  // because the pod document is not requested here. With no version, the 404 is about the package.
  const core::On404 on404 =
      version.empty() ? core::On404::Package(name) : core::On404::Version(name, version);
  auto spec = GetJSON<podSpec>(ctx, spec_path, on404);
  if (!spec) return std::unexpected(spec.error());
  std::vector<Dependency> deps;
  deps.reserve(spec->dependencies.size());
  for (const auto& [pod, requirement] : spec->dependencies) {
    // The key is passed on whole, so a dependency on a subspec keeps its "/" in the name.
    deps.push_back({pod, RequirementText(requirement), std::string(scope::kRuntime), false});
  }
  return deps;
}

Result<std::vector<Maintainer>> Registry::ReadMaintainers(const Context& ctx,
                                                          std::string_view name) const {
  auto pod = GetJSON<podResponse>(ctx, PodPath(name), core::On404::Package(name));
  if (!pod) return std::unexpected(pod.error());
  std::vector<Maintainer> owners;
  owners.reserve(pod->owners.size());
  for (ownerInfo& o : pod->owners) {
    Maintainer& m = owners.emplace_back();
    m.Name = std::move(o.name);
    m.Email = std::move(o.email);
  }
  return owners;
}

}  // namespace tessary::cocoapods
