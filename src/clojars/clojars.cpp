/*
 * Maps library names to group and artifact coordinates, and reads package, version, dependency and
 * maintainer data for them. ParseCoordinates splits a name on the way in, for links and request
 * paths, and FormatName joins the parts again on the way out, so both must follow the same
 * convention. The read methods fetch the artifact document anew on each call and move out the
 * parts they need. Only ReadDependencies with a given version takes another route, fetching and
 * decoding a POM as text.
 */
#include "clojars/clojars.hpp"

#include <algorithm>
#include <cstdint>

#include "core/join.hpp"
#include "core/maven_pom.hpp"
#include "core/text.hpp"

namespace tessary::clojars {
namespace {

// Carries no date, licence or status, so the versions built from it have only a number and a
// download count.
struct versionInfo {
  std::string version;
  std::int64_t downloads = 0;
};
constexpr auto JsonFields(const versionInfo*) {
  return json::Fields(json::Field("version", &versionInfo::version),
                      json::Field("downloads", &versionInfo::downloads));
}

struct licenseInfo {
  std::string name;
};
constexpr auto JsonFields(const licenseInfo*) {
  return json::Fields(json::Field("name", &licenseInfo::name), json::Checked<std::string>("url"));
}

struct scmInfo {
  std::string url;
};
constexpr auto JsonFields(const scmInfo*) {
  return json::Fields(json::Field("url", &scmInfo::url), json::Checked<std::string>("tag"),
                      json::Checked<std::string>("connection"),
                      json::Checked<std::string>("developer-connection"));
}

// One dependency of the artifact document's latest version.
struct depInfo {
  std::string group_name;
  std::string jar_name;
  std::string version;
  std::string scope;
};
constexpr auto JsonFields(const depInfo*) {
  using T = depInfo;
  return json::Fields(json::Field("group_name", &T::group_name),
                      json::Field("jar_name", &T::jar_name), json::Field("version", &T::version),
                      json::Field("scope", &T::scope));
}

struct artifactResponse {
  std::string group_name;
  std::string jar_name;
  std::string description;
  std::string homepage;
  std::vector<versionInfo> recent_versions;  // every version, newest first
  std::vector<licenseInfo> licenses;
  scmInfo scm;
  std::string user;
  std::vector<depInfo> dependencies;
};
constexpr auto JsonFields(const artifactResponse*) {
  using T = artifactResponse;
  // The two fields marked kLenient serve one method each, "user" ReadMaintainers and
  // "dependencies" ReadDependencies, while this same mapping also decodes the document for
  // ReadPackage and ReadVersions.
  return json::Fields(
      json::Field("group_name", &T::group_name), json::Field("jar_name", &T::jar_name),
      json::Field("description", &T::description), json::Field("homepage", &T::homepage),
      json::Field("recent_versions", &T::recent_versions), json::Field("licenses", &T::licenses),
      json::Field("scm", &T::scm), json::Field("user", &T::user, json::kLenient),
      json::Field("dependencies", &T::dependencies, json::kLenient));
}

}  // namespace

// "ring/ring-core" gives ("ring", "ring-core") and "hiccup" gives ("hiccup", "hiccup"). Nothing is
// rejected: "ring/" gives an empty artifact. The parts are copies, so they don't depend on the
// lifetime of name.
std::pair<std::string, std::string> ParseCoordinates(std::string_view name) {
  if (const auto slash = name.find('/'); slash != std::string_view::npos) {
    return {std::string(name.substr(0, slash)), std::string(name.substr(slash + 1))};
  }
  return {std::string(name), std::string(name)};
}

// Undoes ParseCoordinates as long as the group holds no "/". The short form is the normal one:
// ("hiccup", "hiccup") gives "hiccup", so "hiccup/hiccup" and "hiccup" end up as the same name.
std::string FormatName(std::string_view group, std::string_view artifact) {
  if (group == artifact) return std::string(artifact);
  return std::string(group) + "/" + std::string(artifact);
}

std::string URLs::Registry(std::string_view name, std::string_view version) const {
  auto [group, artifact] = ParseCoordinates(name);
  std::string url = base_url + "/";
  // The page path leaves out a group equal to the artifact: "hiccup" at 1.0.5 gives
  // "/hiccup/versions/1.0.5", but "ring/ring-core" keeps both parts.
  if (group != artifact) url += group + "/";
  url += artifact;
  if (!version.empty()) url += "/versions/" + std::string(version);
  return url;
}

std::string URLs::Documentation(std::string_view name, std::string_view version) const {
  auto [group, artifact] = ParseCoordinates(name);
  // Unlike the registry page, this path needs both parts even when they are equal, as in
  // "/d/hiccup/hiccup".
  std::string url = std::string(kDocsHost) + "/d/" + group + "/" + artifact;
  if (!version.empty()) url += "/" + std::string(version);
  return url;
}

std::string URLs::Download(std::string_view name, std::string_view version) const {
  if (version.empty()) return {};
  auto [group, artifact] = ParseCoordinates(name);
  // In the Maven layout each dot of the group starts a new directory, while the artifact keeps its
  // dots: "org.clojure/data.json" at 2.4.0 ends in
  // "/org/clojure/data.json/2.4.0/data.json-2.4.0.jar".
  std::replace(group.begin(), group.end(), '.', '/');
  const std::string v(version);
  return std::string(kRepositoryHost) + "/" + group + "/" + artifact + "/" + v + "/" + artifact +
         "-" + v + ".jar";
}

std::string URLs::PURL(std::string_view name, std::string_view version) const {
  auto [group, artifact] = ParseCoordinates(name);
  return core::PURLOf(purl_type, group, artifact, version);
}

core::RequestPath Registry::ArtifactPath(std::string_view name) const {
  auto [group, artifact] = ParseCoordinates(name);
  // Group and artifact go in as separate pieces with a literal "/" between them, and a name
  // without a group is doubled: "hiccup" asks for "/api/artifacts/hiccup/hiccup".
  return Path().Lit("/api/artifacts/").Piece(group).Lit("/").Piece(artifact);
}

Result<Package> Registry::ReadPackage(const Context& ctx, std::string_view name) const {
  auto resp = GetJSON<artifactResponse>(ctx, ArtifactPath(name), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  Package pkg;
  // Has to run before group_name and jar_name are moved into the metadata below; afterwards their
  // contents are unspecified. Namespace copies the group for the same reason.
  pkg.Name = FormatName(resp->group_name, resp->jar_name);
  pkg.Description = std::move(resp->description);
  pkg.Homepage = std::move(resp->homepage);
  // Turns a clone address into a page address by dropping a trailing ".git", so "ring.git" becomes
  // "ring".
  pkg.Repository = std::string(core::TrimSuffix(resp->scm.url, ".git"));
  std::vector<std::string> licenses;
  for (licenseInfo& license : resp->licenses) licenses.push_back(std::move(license.name));
  // Several licences share one string: "EPL-1.0" and "MIT" become "EPL-1.0,MIT".
  pkg.Licenses = core::Join(licenses, ",");
  pkg.Namespace = resp->group_name;
  pkg.Metadata["group_name"] = std::move(resp->group_name);
  pkg.Metadata["jar_name"] = std::move(resp->jar_name);
  return pkg;
}

Result<std::vector<Version>> Registry::ReadVersions(const Context& ctx,
                                                    std::string_view name) const {
  auto resp = GetJSON<artifactResponse>(ctx, ArtifactPath(name), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  std::vector<Version> versions;
  versions.reserve(resp->recent_versions.size());
  for (versionInfo& v : resp->recent_versions) {
    Version& out = versions.emplace_back();
    out.Number = std::move(v.version);
    out.Metadata["downloads"] = v.downloads;
  }
  return versions;
}

Result<std::vector<Dependency>> Registry::ReadDependencies(const Context& ctx,
                                                           std::string_view name,
                                                           std::string_view version) const {
  std::vector<Dependency> deps;
  if (version.empty()) {
    auto resp = GetJSON<artifactResponse>(ctx, ArtifactPath(name), core::On404::Package(name));
    if (!resp) return std::unexpected(resp.error());
    deps.reserve(resp->dependencies.size());
    for (depInfo& d : resp->dependencies) {
      // depInfo has no optional member, so the flag is false for each dependency on this route;
      // the POM route below fills it in.
      deps.push_back({FormatName(d.group_name, d.jar_name), std::move(d.version),
                      std::string(core::MavenScope(d.scope)), false});
    }
    return deps;
  }
  auto [group, artifact] = ParseCoordinates(name);
  // The repository's project document: HOST/GROUP-PATH/ARTIFACT/VERSION/ARTIFACT-VERSION.pom.
  core::RequestPath pom_path =
      core::RequestPath::At(kRepositoryHost).Lit("/").Piece(group, core::GroupIDToPath);
  // The calls extend pom_path in place, so their order is the order of the path. The result has
  // the same layout as Download, with ".pom" in place of ".jar".
  pom_path.Lit("/").Piece(artifact).Lit("/").Piece(version);
  pom_path.Lit("/").Piece(artifact).Lit("-").Piece(version).Lit(".pom");
  auto text = GetText(ctx, pom_path, core::On404::Version(name, version));
  if (!text) return std::unexpected(text.error());
  // A document that arrives but can't be decoded is returned as an error, not as an empty
  // dependency list.
  auto pom = core::DecodePOM(*text);
  if (!pom) return std::unexpected(pom.error());
  deps.reserve(pom->dependencies.size());
  for (core::pomDep& d : pom->dependencies) {
    deps.push_back({FormatName(d.group_id, d.artifact_id), std::move(d.version),
                    std::string(core::MavenScope(d.scope)), core::MavenOptional(d.optional)});
  }
  return deps;
}

Result<std::vector<Maintainer>> Registry::ReadMaintainers(const Context& ctx,
                                                          std::string_view name) const {
  auto resp = GetJSON<artifactResponse>(ctx, ArtifactPath(name), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  std::vector<Maintainer> maintainers;
  // There is at most one maintainer. An empty user gives an empty list, not an entry with a blank
  // login.
  if (!resp->user.empty()) maintainers.emplace_back().Login = std::move(resp->user);
  return maintainers;
}

}  // namespace tessary::clojars
