/*
 * Answers questions about an Elm package from two kinds of document: the release list, which maps
 * versions to times, and the elm.json of a single release. A name must have an author part:
 * without one the Read methods fail before any request, and the URLs methods return an empty
 * address. ReadVersions and ReadMaintainers need just the release list, while ReadPackage picks
 * the newest release from it and then requests that release's elm.json. ReadDependencies reads the
 * list only when the caller names no version. Nothing is kept between calls.
 */
#include "elm/elm.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "core/code_host.hpp"

namespace tessary::elm {
namespace {

// Version to publication time, in seconds since the epoch.
using releaseList = std::map<std::string, std::int64_t>;

// The parts of an elm.json that reach the results. Both dependency maps hold one constraint text
// per package.
struct elmJson {
  std::string type;
  std::string summary;
  std::string license;
  std::string elm_version;
  json::OrderedMap<std::string> dependencies;
  json::OrderedMap<std::string> test_dependencies;
};
constexpr auto JsonFields(const elmJson*) {
  using T = elmJson;
  // The JSON keys "elm-version" and "test-dependencies" are hyphenated, so they differ from the
  // member names and must be spelled out here.
  return json::Fields(
      json::Field("type", &T::type), json::Checked<std::string>("name"),
      json::Field("summary", &T::summary), json::Field("license", &T::license),
      json::Checked<std::string>("version"), json::Checked<JsonValue>("exposed-modules"),
      json::Field("elm-version", &T::elm_version), json::Field("dependencies", &T::dependencies),
      json::Field("test-dependencies", &T::test_dependencies));
}

// One entry of the release list, copied out of the map so that it can be ordered by time; the map
// itself is ordered by version text.
struct versionTime {
  std::string version;
  std::int64_t time = 0;
};

std::string GitHub() { return "https://" + std::string(core::kGitHubHost); }

// The package's pages under a site root: "/packages/AUTHOR/PACKAGE".
std::string PagePath(const PackageName& n) { return "/packages/" + n.author + "/" + n.package; }

Error NameFormatError() { return MakePlainError(std::string(kNameFormatMessage)); }

// The release with the greatest time above 0; "" when there is none.
std::string LatestRelease(const releaseList& releases) {
  // The strict comparison lets the first of several equal times win, in the map's text order: with
  // 1.0.0 at 50, 1.0.1 at 90 and 2.0.0 at 90 the result is "1.0.1". Starting at 0 passes over
  // releases with a time of zero or less.
  std::string latest;
  std::int64_t best = 0;
  for (const auto& [version, time] : releases) {
    if (time > best) {
      latest = version;
      best = time;
    }
  }
  return latest;
}

// Appends to `out`, so that several sections can share one list in the order of the calls. The
// constraints are moved out of `from`, whose values must not be read afterwards; the package names
// are copied.
void AppendDependencies(json::OrderedMap<std::string>& from, std::string_view scope,
                        std::vector<Dependency>& out) {
  for (auto& [package, constraint] : from) {
    out.push_back({package, std::move(constraint), std::string(scope), false});
  }
}

}  // namespace

PackageName ParsePackageName(std::string_view name) {
  // A name that starts with the slash, such as "/core", gets an empty author and is therefore
  // refused by callers just like "core".
  if (const auto slash = name.find('/'); slash != std::string_view::npos) {
    return {std::string(name.substr(0, slash)), std::string(name.substr(slash + 1))};
  }
  return {std::string(), std::string(name)};
}

std::string URLs::Registry(std::string_view name, std::string_view version) const {
  const PackageName n = ParsePackageName(name);
  if (n.author.empty()) return {};
  // Follows the configured base URL, whereas Documentation keeps to kSiteURL.
  return base_url + PagePath(n) + "/" + (version.empty() ? "latest" : std::string(version));
}

std::string URLs::Documentation(std::string_view name, std::string_view version) const {
  const PackageName n = ParsePackageName(name);
  if (n.author.empty()) return {};
  return std::string(kSiteURL) + PagePath(n) + "/" +
         (version.empty() ? "latest" : std::string(version));
}

std::string URLs::Download(std::string_view name, std::string_view version) const {
  const PackageName n = ParsePackageName(name);
  // The archive path has no "latest" form, so an empty version gives no address. For "elm/core"
  // and "1.0.5" the path is /elm/core/archive/1.0.5.tar.gz.
  if (n.author.empty() || version.empty()) return {};
  return GitHub() + "/" + n.author + "/" + n.package + "/archive/" + std::string(version) +
         ".tar.gz";
}

std::string URLs::PURL(std::string_view name, std::string_view version) const {
  const PackageName n = ParsePackageName(name);
  if (n.author.empty()) return {};
  // The author is passed as the namespace and the package as the name, instead of the whole
  // "author/package" as one name.
  return core::PURLOf(purl_type, n.author, n.package, version);
}

Result<Package> Registry::ReadPackage(const Context& ctx, std::string_view name) const {
  // Not const, because the author is moved into the result at the end.
  PackageName n = ParsePackageName(name);
  if (n.author.empty()) return std::unexpected(NameFormatError());
  auto releases = GetJSON<releaseList>(ctx, PackagePath(name).Lit("/releases.json"),
                                       core::On404::Package(name));
  if (!releases) return std::unexpected(releases.error());

  // The version comes from the response and goes into the next request's path; without a release
  // that has a time it is empty, and that request is still made. Errors of the description
  // request, a 404 included, are returned as they are.
  const std::string latest = LatestRelease(*releases);
  auto desc = GetJSON<elmJson>(ctx, PackagePath(name).Lit("/").Piece(latest).Lit("/elm.json"),
                               core::On404::PassThrough());
  if (!desc) return std::unexpected(desc.error());

  Package pkg;
  pkg.Name = std::string(name);
  pkg.Description = std::move(desc->summary);
  // Points at the "latest" page, not at the release whose elm.json was read.
  pkg.Homepage = std::string(kSiteURL) + PagePath(n) + "/latest";
  pkg.Repository = GitHub() + "/" + n.author + "/" + n.package;
  pkg.Licenses = std::move(desc->license);
  // Moving the author has to come after the homepage and repository are built, since both read it
  // from `n`.
  pkg.Namespace = std::move(n.author);
  pkg.Metadata["elm_version"] = std::move(desc->elm_version);
  pkg.Metadata["type"] = std::move(desc->type);
  return pkg;
}

Result<std::vector<Version>> Registry::ReadVersions(const Context& ctx,
                                                    std::string_view name) const {
  const PackageName n = ParsePackageName(name);
  if (n.author.empty()) return std::unexpected(NameFormatError());
  auto releases = GetJSON<releaseList>(ctx, PackagePath(name).Lit("/releases.json"),
                                       core::On404::Package(name));
  if (!releases) return std::unexpected(releases.error());

  std::vector<versionTime> sorted;
  sorted.reserve(releases->size());
  // Releases with a time of zero or less are listed too, although LatestRelease passes over them.
  for (auto& [version, time] : *releases) sorted.push_back({version, time});
  // Newest first. Releases with equal times keep the map's text order, so when the greatest time
  // is above 0 the first entry is the same release that LatestRelease picks.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const versionTime& a, const versionTime& b) { return a.time > b.time; });

  std::vector<Version> versions;
  versions.reserve(sorted.size());
  for (versionTime& vt : sorted) {
    Version& v = versions.emplace_back();
    v.Number = std::move(vt.version);
    // The release list counts seconds since the epoch.
    v.PublishedAt = Timestamp::FromUnixSecondsLocal(vt.time);
  }
  return versions;
}

Result<std::vector<Dependency>> Registry::ReadDependencies(const Context& ctx,
                                                           std::string_view name,
                                                           std::string_view version) const {
  const PackageName n = ParsePackageName(name);
  if (n.author.empty()) return std::unexpected(NameFormatError());
  std::string number(version);
  if (number.empty()) {
    auto releases = GetJSON<releaseList>(ctx, PackagePath(name).Lit("/releases.json"),
                                         core::On404::Package(name));
    if (!releases) return std::unexpected(releases.error());
    number = LatestRelease(*releases);
    // Without a usable release there is no elm.json to ask for, so the answer is an empty list and
    // no second request is made.
    if (number.empty()) return std::vector<Dependency>{};
  }
  // A missing description of the caller's version means that version is missing; of the latest
  // release, that the package is.
  const core::On404 on404 =
      version.empty() ? core::On404::Package(name) : core::On404::Version(name, version);
  auto desc =
      GetJSON<elmJson>(ctx, PackagePath(name).Lit("/").Piece(number).Lit("/elm.json"), on404);
  if (!desc) return std::unexpected(desc.error());
  std::vector<Dependency> deps;
  // Room for both sections at once; runtime entries go in first, test entries after them.
  deps.reserve(desc->dependencies.size() + desc->test_dependencies.size());
  AppendDependencies(desc->dependencies, scope::kRuntime, deps);
  AppendDependencies(desc->test_dependencies, scope::kTest, deps);
  return deps;
}

Result<std::vector<Maintainer>> Registry::ReadMaintainers(const Context& ctx,
                                                          std::string_view name) const {
  PackageName n = ParsePackageName(name);
  if (n.author.empty()) return std::unexpected(NameFormatError());
  auto releases = GetJSON<releaseList>(ctx, PackagePath(name).Lit("/releases.json"),
                                       core::On404::Package(name));
  if (!releases) return std::unexpected(releases.error());
  Maintainer author;
  // Built before the author is moved into Login on the next line.
  author.URL = GitHub() + "/" + n.author;
  author.Login = std::move(n.author);
  return std::vector<Maintainer>{std::move(author)};
}

}  // namespace tessary::elm
