/*
 * Reads Hex packages from the service's JSON API into the adapter's types. The structs and their
 * JsonFields functions describe the parts of the package document and the release document that
 * are read. ReadPackage and ReadMaintainers need the package document alone; ReadVersions then
 * asks for a release document for each listed release. ReadDependencies reads one release
 * document, and the package document before it only when the caller names no version.
 */
#include "hex/hex.hpp"

#include <cmath>
#include <map>
#include <optional>

#include "core/answer.hpp"
#include "core/join.hpp"
#include "core/text.hpp"

namespace tessary::hex {
namespace {

struct metaInfo {
  std::string description;
  std::vector<std::string> licenses;
  // Ordered by label, so the links ReadPackage picks do not depend on their order in the document.
  std::map<std::string, std::string> links;
};
constexpr auto JsonFields(const metaInfo*) {
  using T = metaInfo;
  return json::Fields(json::Field("description", &T::description),
                      json::Field("licenses", &T::licenses), json::Field("links", &T::links));
}

struct releaseInfo {
  std::string version;
  // The only source of a version's publication time; versionResponse has no time of its own.
  std::string inserted_at;
};
constexpr auto JsonFields(const releaseInfo*) {
  using T = releaseInfo;
  return json::Fields(json::Field("version", &T::version),
                      json::Field("inserted_at", &T::inserted_at));
}

struct downloadsInfo {
  std::int64_t all = 0;
};
constexpr auto JsonFields(const downloadsInfo*) {
  return json::Fields(json::Field("all", &downloadsInfo::all));
}

struct ownerInfo {
  std::string username;
  std::string email;
  std::string url;
};
constexpr auto JsonFields(const ownerInfo*) {
  using T = ownerInfo;
  return json::Fields(json::Field("username", &T::username), json::Field("email", &T::email),
                      json::Field("url", &T::url, json::kLenient));
}

struct packageResponse {
  std::string name;
  metaInfo meta;
  std::vector<releaseInfo> releases;
  downloadsInfo downloads;
  std::vector<ownerInfo> owners;
  // This and the next field serve only ReadDependencies, to choose a release when the caller names
  // none. Empty means there is no such version.
  std::string latest_version;
  std::string latest_stable_version;
};
constexpr auto JsonFields(const packageResponse*) {
  using T = packageResponse;
  return json::Fields(
      json::Field("name", &T::name), json::Field("meta", &T::meta),
      json::Field("releases", &T::releases), json::Field("downloads", &T::downloads),
      json::Field("owners", &T::owners),
      json::Field("latest_version", &T::latest_version, json::kLenient),
      json::Field("latest_stable_version", &T::latest_stable_version, json::kLenient));
}

struct requirementInfo {
  std::string requirement;
  bool optional = false;
};
constexpr auto JsonFields(const requirementInfo*) {
  using T = requirementInfo;
  // "app" is listed without a member to hold it. Dependencies are named by the key of the
  // requirements map instead.
  return json::Fields(json::Field("requirement", &T::requirement),
                      json::Field("optional", &T::optional), json::Checked<std::string>("app"));
}

struct versionResponse {
  // Replaces the number from the package document's list in ReadVersions once this document has
  // been read.
  std::string version;
  std::string checksum;
  // An integer when the release has one total, otherwise a list; see ReleaseDownloads.
  JsonValue downloads;
  // Absent or null: not retired. Any object, even {}, marks the release as retired.
  std::optional<std::map<std::string, JsonValue>> retirement;
  json::OrderedMap<requirementInfo> requirements;  // by package name, in the document's order
};
constexpr auto JsonFields(const versionResponse*) {
  using T = versionResponse;
  return json::Fields(json::Field("version", &T::version), json::Field("checksum", &T::checksum),
                      json::Field("downloads", &T::downloads),
                      json::Field("retirement", &T::retirement),
                      json::Field("requirements", &T::requirements));
}

}  // namespace

std::int64_t ReleaseDownloads(const JsonValue& downloads) {
  // A list has no number and gives 0, as does 12.5, while 12.0 gives 12. The upper limit itself is
  // excluded because the largest int64 is 2^63 - 1.
  const double* n = downloads.AsNumber();
  // Doubles in [-2^63, 2^63) convert to int64 exactly; anything else is not a count.
  if (n == nullptr || !std::isfinite(*n) || std::trunc(*n) != *n || *n < -9223372036854775808.0 ||
      *n >= 9223372036854775808.0) {
    return 0;
  }
  // Comes after the range test because converting a double that does not fit is undefined
  // behaviour.
  return static_cast<std::int64_t>(*n);
}

std::string URLs::Registry(std::string_view name, std::string_view version) const {
  std::string url = base_url + "/packages/" + std::string(name);
  if (!version.empty()) url += "/" + std::string(version);
  return url;
}

std::string URLs::Documentation(std::string_view name, std::string_view version) const {
  // Without a version this is the package's unversioned documentation page. The base URL plays no
  // part, here or in Download.
  std::string url = std::string(kDocsHost) + "/" + std::string(name);
  if (!version.empty()) url += "/" + std::string(version);
  return url;
}

std::string URLs::Download(std::string_view name, std::string_view version) const {
  // The archive name needs a version: "plug" at "1.2.0" is "/tarballs/plug-1.2.0.tar" on the
  // repository host.
  if (version.empty()) return {};
  return std::string(kRepositoryHost) + "/tarballs/" + std::string(name) + "-" +
         std::string(version) + ".tar";
}

Result<Package> Registry::ReadPackage(const Context& ctx, std::string_view name) const {
  auto resp = GetJSON<packageResponse>(ctx, PackagePath(name), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  metaInfo& meta = resp->meta;

  // Link labels are matched without regard to case; labels that differ only in case fall together.
  std::map<std::string, std::string> links;
  // The source map is walked in byte order and later entries overwrite earlier ones. With both
  // "GitHub" and "github" present, the URL of "github" is kept, since capitals sort first.
  for (const auto& [label, url] : meta.links) links[core::ToLower(label)] = url;
  Package pkg;
  if (auto github = links.find("github"); github != links.end()) pkg.Repository = github->second;
  for (const auto& [label, url] : links) {
    if (label == "github") continue;
    // The homepage is the first non-empty URL in the order of the lower-case labels. With
    // "Website", "GitHub" and "Docs", that is the one of "Docs"; an empty URL is passed over.
    if (pkg.Homepage.empty()) pkg.Homepage = url;
  }

  pkg.Name = std::move(resp->name);
  pkg.Description = std::move(meta.description);
  pkg.Licenses = core::Join(meta.licenses, ",");
  pkg.Metadata["downloads"] = resp->downloads.all;
  // The metadata keeps the labels as the service wrote them. Moving is possible only now, after
  // the lower-case copy has been made from them.
  pkg.Metadata["links"] = std::move(meta.links);
  return pkg;
}

Result<std::vector<Version>> Registry::ReadVersions(const Context& ctx,
                                                    std::string_view name) const {
  auto resp = GetJSON<packageResponse>(ctx, PackagePath(name), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  // Built once and copied for each release, so that each path ends in just one release number.
  const core::RequestPath prefix = PackagePath(name).Lit("/releases/");
  std::vector<Version> versions;
  versions.reserve(resp->releases.size());
  for (releaseInfo& release : resp->releases) {
    Version& out = versions.emplace_back();
    // Set before the release document is asked for, so a release without a usable document still
    // has its time.
    if (!release.inserted_at.empty()) {
      out.PublishedAt = Timestamp::ParseRFC3339(release.inserted_at);
    }
    // A listed version that would change what is requested is not asked for, and the release
    // stays as listed, as it does when the service has no usable document for it; without an
    // answer at all the list would be incomplete, so that fails the fetch.
    std::optional<versionResponse> doc;
    if (const auto path = core::RequestPath(prefix).Piece(release.version); path.Valid()) {
      auto r =
          core::AnsweredOrFailed(GetJSON<versionResponse>(ctx, path, core::On404::PassThrough()));
      // A failure here gives up the whole list, including the versions already read; a release
      // merely without a document goes on to the check below.
      if (!r) return std::unexpected(r.error());
      doc = std::move(*r);
    }
    // Reached with no document either because the number made no valid path or because the service
    // had nothing usable. Integrity, status and metadata then stay unset.
    if (!doc) {
      out.Number = std::move(release.version);
      continue;
    }
    out.Number = std::move(doc->version);
    // Without a checksum the field stays empty, since the prefix alone would look like a digest.
    if (!doc->checksum.empty()) out.Integrity = "sha256-" + doc->checksum;
    if (doc->retirement) out.Status = VersionStatus::kRetracted;
    out.Metadata["downloads"] = ReleaseDownloads(doc->downloads);
    // The key is present for each release whose document was read. An empty map can mean either
    // not retired or retired with "{}"; only Status tells these apart.
    out.Metadata["retirement"] =
        doc->retirement ? std::move(*doc->retirement) : std::map<std::string, JsonValue>{};
  }
  return versions;
}

Result<std::vector<Dependency>> Registry::ReadDependencies(const Context& ctx,
                                                           std::string_view name,
                                                           std::string_view version) const {
  // Kept apart from `version`, which must go on showing whether the caller named one: the choice
  // of the 404 error below depends on it.
  std::string number(version);
  if (number.empty()) {
    auto pkg = GetJSON<packageResponse>(ctx, PackagePath(name), core::On404::Package(name));
    if (!pkg) return std::unexpected(pkg.error());
    // With no stable version and a latest version of "2.0.0-rc.1", the pre-release is used. The
    // first listed release is the last resort.
    if (!pkg->latest_stable_version.empty()) {
      number = std::move(pkg->latest_stable_version);
    } else if (!pkg->latest_version.empty()) {
      number = std::move(pkg->latest_version);
    } else if (!pkg->releases.empty()) {
      number = std::move(pkg->releases.front().version);
    } else {
      return std::vector<Dependency>{};  // no release, nothing required
    }
  }
  // A version the caller names that the registry lacks is that version's absence.
  const core::On404 missing =
      version.empty() ? core::On404::Package(name) : core::On404::Version(name, version);
  // When the number was chosen above, a 404 is reported for the package, because the caller never
  // named that version.
  auto release =
      GetJSON<versionResponse>(ctx, PackagePath(name).Lit("/releases/").Piece(number), missing);
  if (!release) return std::unexpected(release.error());
  std::vector<Dependency> deps;
  deps.reserve(release->requirements.size());
  for (auto& [package, req] : release->requirements) {
    // The requirement text is passed on unchanged, and each dependency counts as runtime; an
    // optional one is marked by the last field, not by another scope.
    deps.push_back(
        {package, std::move(req.requirement), std::string(scope::kRuntime), req.optional});
  }
  return deps;
}

Result<std::vector<Maintainer>> Registry::ReadMaintainers(const Context& ctx,
                                                          std::string_view name) const {
  auto pkg = GetJSON<packageResponse>(ctx, PackagePath(name), core::On404::Package(name));
  if (!pkg) return std::unexpected(pkg.error());
  std::vector<Maintainer> owners;
  owners.reserve(pkg->owners.size());
  // The order of the document is kept. No role is set, as the owner entries read here carry none.
  for (ownerInfo& o : pkg->owners) {
    Maintainer& m = owners.emplace_back();
    m.Login = std::move(o.username);
    m.Email = std::move(o.email);
    m.URL = std::move(o.url);
  }
  return owners;
}

}  // namespace tessary::hex
