/*
 * Reads Perl distributions from the MetaCPAN API and maps its JSON replies to packages, versions,
 * dependencies and maintainers. The structs hold the parts of the replies that are used, and the
 * JsonFields overload after each ties its members to JSON keys. Package data, the maintainer and
 * the dependencies for an empty version come from the latest release document; the version list
 * and the dependencies of a named version come from the release search. Both dependency routes end
 * in MapDependencies, and names are put in distribution form before they enter a request path.
 */
#include "cpan/cpan.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <system_error>
#include <utility>

#include "core/date_time.hpp"
#include "core/join.hpp"
#include "core/url.hpp"

namespace tessary::cpan {
namespace {

// Either address may be empty; ReadPackage picks between them.
struct repositoryInfo {
  std::string url;
  std::string web;
};
constexpr auto JsonFields(const repositoryInfo*) {
  return json::Fields(json::Field("url", &repositoryInfo::url),
                      json::Field("web", &repositoryInfo::web), json::Checked<std::string>("type"));
}

struct bugtrackerInfo {
  std::string web;
};
constexpr auto JsonFields(const bugtrackerInfo*) {
  return json::Fields(json::Field("web", &bugtrackerInfo::web));
}

struct resourcesInfo {
  std::string homepage;
  repositoryInfo repository;
  bugtrackerInfo bugtracker;
};
constexpr auto JsonFields(const resourcesInfo*) {
  using T = resourcesInfo;
  return json::Fields(json::Field("homepage", &T::homepage),
                      json::Field("repository", &T::repository),
                      json::Field("bugtracker", &T::bugtracker));
}

// The four texts as the API writes them. ReleaseDependency decides which entries count and what
// scope they get.
struct dependencyInfo {
  std::string module;
  std::string version;
  std::string phase;
  std::string relationship;
};
constexpr auto JsonFields(const dependencyInfo*) {
  using T = dependencyInfo;
  return json::Fields(json::Field("module", &T::module), json::Field("version", &T::version),
                      json::Field("phase", &T::phase),
                      json::Field("relationship", &T::relationship));
}

// The latest release of a distribution (MetaCPAN's module document has no licence or resources).
struct distributionResponse {
  std::string name;
  // The preferred package name; `name` stands in only when this is empty.
  std::string distribution;
  std::string abstract;
  std::vector<std::string> license;
  std::string author;
  resourcesInfo resources;
  std::vector<dependencyInfo> dependency;
};
constexpr auto JsonFields(const distributionResponse*) {
  using T = distributionResponse;
  // "version" and "date" are listed without a member to receive them, so no method here can use
  // their values from this document.
  return json::Fields(json::Field("name", &T::name), json::Field("distribution", &T::distribution),
                      json::Field("abstract", &T::abstract), json::Checked<JsonValue>("version"),
                      json::Field("license", &T::license), json::Field("author", &T::author),
                      json::Field("resources", &T::resources),
                      json::Field("dependency", &T::dependency),
                      json::Checked<std::string>("date"));
}

struct releaseInfo {
  JsonValue version;  // sometimes a number
  std::string date;
  std::vector<std::string> license;
  // "backpan" is the one value that ReadVersions acts on.
  std::string status;
  std::string checksum_sha256;
};
constexpr auto JsonFields(const releaseInfo*) {
  using T = releaseInfo;
  return json::Fields(json::Checked<std::string>("name"), json::Field("version", &T::version),
                      json::Checked<std::string>("distribution"), json::Field("date", &T::date),
                      json::Field("license", &T::license), json::Field("status", &T::status),
                      json::Field("checksum_sha256", &T::checksum_sha256));
}

// The search wraps each document it finds in an object, with the document itself under "_source".
struct releaseHit {
  releaseInfo source;
};
constexpr auto JsonFields(const releaseHit*) {
  return json::Fields(json::Field("_source", &releaseHit::source));
}

struct releaseHits {
  std::vector<releaseHit> hits;
};
constexpr auto JsonFields(const releaseHits*) {
  return json::Fields(json::Field("hits", &releaseHits::hits));
}

// The reply nests two objects' worth of "hits": the outer one is an object and the inner one the
// list, hence `resp->hits.hits` in ReadVersions.
struct releaseSearchResponse {
  releaseHits hits;
};
constexpr auto JsonFields(const releaseSearchResponse*) {
  return json::Fields(json::Field("hits", &releaseSearchResponse::hits));
}

// The dependency list of one release found by the release search.
struct releaseDependencies {
  std::vector<dependencyInfo> dependency;
};
constexpr auto JsonFields(const releaseDependencies*) {
  return json::Fields(json::Field("dependency", &releaseDependencies::dependency));
}

struct releaseDependenciesHit {
  releaseDependencies source;
};
constexpr auto JsonFields(const releaseDependenciesHit*) {
  return json::Fields(json::Field("_source", &releaseDependenciesHit::source));
}

struct releaseDependenciesHits {
  std::vector<releaseDependenciesHit> hits;
};
constexpr auto JsonFields(const releaseDependenciesHits*) {
  return json::Fields(json::Field("hits", &releaseDependenciesHits::hits));
}

// The same envelope as releaseSearchResponse around a different document, of which only the
// dependency list is read.
struct releaseDependenciesSearch {
  releaseDependenciesHits hits;
};
constexpr auto JsonFields(const releaseDependenciesSearch*) {
  return json::Fields(json::Field("hits", &releaseDependenciesSearch::hits));
}

// Keeps the order of the list and drops the entries that ReleaseDependency refuses, so the result
// can be shorter. Nothing is merged: a module required for both runtime and test gives two
// entries.
std::vector<Dependency> MapDependencies(const std::vector<dependencyInfo>& list) {
  std::vector<Dependency> deps;
  deps.reserve(list.size());
  for (const dependencyInfo& d : list) {
    if (auto dep = ReleaseDependency(d.module, d.version, d.phase, d.relationship)) {
      deps.push_back(std::move(*dep));
    }
  }
  return deps;
}

// Replaces from left to right without looking at its own output again, so ":::" with "::" to "-"
// gives "-:". `from` must not be empty, since an empty text matches everywhere and the scan would
// never advance.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s.substr(i, from.size()) == from) {
      out += to;
      i += from.size();
    } else {
      out += s[i++];
    }
  }
  return out;
}

constexpr bool IsPlainTermChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

// A text as one literal term of the search syntax: characters other than ASCII letters, digits,
// "-", "_" and "." escaped with "\".
std::string SearchTerm(std::string_view text) {
  std::string term;
  term.reserve(text.size());
  for (const char c : text) {
    // The backslash makes a character such as ":" part of the term instead of search syntax. This
    // escape has to come before the one for the URL, which the server undoes first: "a:b" becomes
    // "a\:b" here and "a%5C%3Ab" in QueryTerm.
    if (!IsPlainTermChar(c)) term += '\\';
    term += c;
  }
  return term;
}

// A text as one literal search term inside a query value.
std::string QueryTerm(std::string_view text) { return core::EscapeQueryValue(SearchTerm(text)); }

}  // namespace

std::string DistributionName(std::string_view name) { return ReplaceAll(name, "::", "-"); }

// Needed because the API gives a version sometimes as a text and sometimes as a number.
std::string VersionText(const JsonValue& version) {
  if (const std::string* s = version.AsString()) return *s;
  // Infinity and NaN are kept out because to_chars would write them as words, which are no
  // version.
  if (const double* n = version.AsNumber(); n != nullptr && std::isfinite(*n)) {
    char buf[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same number,
    // whatever the locale. A trailing zero is therefore not kept: the number 1.10 gives "1.1". The
    // longest such text of a double has 24 characters, so it fits the buffer.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *n);
    if (ec == std::errc()) return std::string(buf, end);
  }
  return {};
}

// Only escapes the name; the caller must pass the distribution form, as ReadVersions does. The
// query asks for at most 100 releases, newest first, which also bounds the version list and sets
// its order.
core::RequestPath ReleaseSearchPath(core::RequestPath root, std::string_view distribution) {
  return std::move(root)
      .Lit("/v1/release/_search?q=distribution:")
      .Piece(distribution, QueryTerm)
      .Lit("&size=100&sort=date:desc");
}

// One hit is enough because ReadDependencies uses only the first, and the date order makes that
// the newest release if several match. As in ReleaseSearchPath, the caller converts the name.
core::RequestPath ReleaseVersionSearchPath(core::RequestPath root, std::string_view distribution,
                                           std::string_view version) {
  // The query value "distribution:TERM AND version:TERM", escaped as a whole.
  return std::move(root)
      .Lit("/v1/release/_search?q=distribution%3A")
      .Piece(distribution, QueryTerm)
      .Lit("+AND+version%3A")
      .Piece(version, QueryTerm)
      .Lit("&size=1&sort=date:desc");
}

// The relationship decides whether the entry is optional and the phase decides its scope,
// independently of each other: "configure" with "recommends" gives an optional build dependency.
// An unknown value in either one drops the entry.
std::optional<Dependency> ReleaseDependency(std::string_view module, std::string_view version,
                                            std::string_view phase, std::string_view relationship) {
  bool optional = false;
  if (relationship == "recommends" || relationship == "suggests") {
    optional = true;
  } else if (relationship != "requires") {
    return std::nullopt;  // "conflicts" and the like
  }
  std::string_view kind;
  if (phase == "runtime") {
    kind = scope::kRuntime;
  } else if (phase == "build" || phase == "configure") {
    kind = scope::kBuild;
  } else if (phase == "test") {
    kind = scope::kTest;
  } else if (phase == "develop") {
    kind = scope::kDevelopment;
  } else {
    return std::nullopt;  // a custom "x_" phase
  }
  // An entry without a module names nothing that could be looked up.
  if (module.empty()) return std::nullopt;
  return Dependency{std::string(module), std::string(version), std::string(kind), optional};
}

std::string URLs::Registry(std::string_view name, std::string_view) const {
  return std::string(kWebHost) + "/dist/" + DistributionName(name);
}

std::string URLs::Documentation(std::string_view name, std::string_view) const {
  // Each "-" becomes "::", so "Foo-Bar-Baz" gives "Foo::Bar::Baz"; a name already in module form
  // has no "-" and stays as it is.
  return std::string(kWebHost) + "/pod/" + ReplaceAll(name, "-", "::");
}

std::string URLs::Download(std::string_view, std::string_view) const { return {}; }

std::string URLs::PURL(std::string_view name, std::string_view version) const {
  // The conversion gives "Foo::Bar" and "Foo-Bar" the same package URL.
  return core::PURLOf(purl_type, DistributionName(name), version);
}

core::RequestPath Registry::LatestReleasePath(std::string_view name) const {
  // DistributionName is applied to the piece, so callers may pass either form of the name.
  return Path().Lit("/v1/release/").Piece(name, DistributionName);
}

Result<Package> Registry::ReadPackage(const Context& ctx, std::string_view name) const {
  auto resp =
      GetJSON<distributionResponse>(ctx, LatestReleasePath(name), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  // `res` refers into the local reply, which is why its texts can be moved out below; a field must
  // not be read again after its move.
  resourcesInfo& res = resp->resources;
  Package pkg;
  pkg.Name = resp->distribution.empty() ? std::move(resp->name) : std::move(resp->distribution);
  pkg.Description = std::move(resp->abstract);
  pkg.Homepage = std::move(res.homepage);
  // "web" is the page for a browser and wins; "url", the address of the repository itself, is the
  // fallback.
  pkg.Repository =
      res.repository.web.empty() ? std::move(res.repository.url) : std::move(res.repository.web);
  pkg.Licenses = core::Join(resp->license, ",");
  // Both metadata keys are set even when the reply has no value for them.
  pkg.Metadata["author"] = std::move(resp->author);
  pkg.Metadata["bugtracker"] = std::move(res.bugtracker.web);
  return pkg;
}

Result<std::vector<Version>> Registry::ReadVersions(const Context& ctx,
                                                    std::string_view name) const {
  auto resp = GetJSON<releaseSearchResponse>(ctx, ReleaseSearchPath(Path(), DistributionName(name)),
                                             core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  std::vector<releaseHit>& hits = resp->hits.hits;
  // A search that finds nothing still succeeds, with an empty list, so an unknown package has to
  // be recognised here and not by a 404.
  if (hits.empty()) return std::unexpected(NotFound(name));
  std::vector<Version> versions;
  versions.reserve(hits.size());
  for (releaseHit& hit : hits) {
    releaseInfo& r = hit.source;
    Version& v = versions.emplace_back();
    v.Number = VersionText(r.version);
    // The search writes its dates without a zone, in UTC.
    if (!r.date.empty()) v.PublishedAt = core::ParseRFC3339OrUTC(r.date);
    v.Licenses = core::Join(r.license, ",");
    // Without a checksum the field stays empty instead of holding a bare "sha256-".
    if (!r.checksum_sha256.empty()) v.Integrity = "sha256-" + r.checksum_sha256;
    // BackPAN keeps releases that were deleted from CPAN. They stay in the list, marked as yanked.
    if (r.status == "backpan") v.Status = VersionStatus::kYanked;
  }
  return versions;
}

Result<std::vector<Dependency>> Registry::ReadDependencies(const Context& ctx,
                                                           std::string_view name,
                                                           std::string_view version) const {
  // Without a version the latest release document already holds the list, so no search is needed.
  if (version.empty()) {
    auto resp =
        GetJSON<distributionResponse>(ctx, LatestReleasePath(name), core::On404::Package(name));
    if (!resp) return std::unexpected(resp.error());
    return MapDependencies(resp->dependency);
  }
  auto resp = GetJSON<releaseDependenciesSearch>(
      ctx, ReleaseVersionSearchPath(Path(), DistributionName(name), version),
      core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  // The search reports an unknown version as an empty list. This check also guards the front()
  // below.
  if (resp->hits.hits.empty()) return std::unexpected(NotFound(name, version));
  return MapDependencies(resp->hits.hits.front().source.dependency);
}

Result<std::vector<Maintainer>> Registry::ReadMaintainers(const Context& ctx,
                                                          std::string_view name) const {
  auto resp =
      GetJSON<distributionResponse>(ctx, LatestReleasePath(name), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  std::vector<Maintainer> authors;
  // A release names one author, so the list has at most one entry; an empty author gives an empty
  // list and no error.
  if (!resp->author.empty()) authors.emplace_back().Login = std::move(resp->author);
  return authors;
}

}  // namespace tessary::cpan
