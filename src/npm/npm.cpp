#include "npm/npm.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "core/code_host.hpp"
#include "core/join.hpp"
#include "core/text.hpp"
#include "core/url.hpp"
#include "npm/npm_records.hpp"

namespace tessary::npm {
namespace {

using records::ChosenManifest;
using records::distInfo;
using records::kAuthor;
using records::maintainerInfo;
using records::Manifests;
using records::StringMap;

// Each fetch decodes the document into records that hold only the members it maps. Of the other
// members, those that can fail the decode (the registry's own) are type-checked without being
// stored; the manifests' other members ("name", "version", "homepage", "keywords", the dependency
// maps, "maintainers" ...) are not listed at all: being lenient (or of any JSON kind), they can
// neither fail the decode nor change the result, and leaving them out keeps the thousands of
// manifests of a large document from costing anything for them. FetchDependencies and
// FetchMaintainers have records of their own (npm_dependencies.cpp).

// A manifest as FetchVersions reads it. Manifests from before npm's "license" field carry
// "licenses" instead (a few dozen of thousands): an absent member stays null and builds nothing.
// It is held as a value, not as json::Raw text: parsing each such text again afterwards measured
// a few per cent slower on documents with many old manifests.
struct versionInfo {
  JsonValue license;
  JsonValue licenses;  // read only when "license" gives no licence
  std::string deprecated;
  distInfo dist;
  std::map<std::string, JsonValue> npm_user;
  StringMap engines;
};
constexpr auto JsonFields(const versionInfo*) {
  using T = versionInfo;
  return json::Fields(
      json::Field("license", &T::license, kAuthor), json::Field("licenses", &T::licenses, kAuthor),
      json::Field("deprecated", &T::deprecated, kAuthor), json::Field("dist", &T::dist),
      json::Field("_npmUser", &T::npm_user, kAuthor), json::Field("engines", &T::engines, kAuthor));
}

// A manifest as FetchPackage reads it.
struct manifestInfo {
  std::string description;
  JsonValue keywords;
  JsonValue license;
  JsonValue licenses;  // older manifests' form of "license"
  JsonValue repository;
  JsonValue funding;
};
constexpr auto JsonFields(const manifestInfo*) {
  using T = manifestInfo;
  return json::Fields(
      json::Field("description", &T::description, kAuthor),
      json::Field("keywords", &T::keywords, kAuthor), json::Field("license", &T::license, kAuthor),
      json::Field("licenses", &T::licenses, kAuthor),
      json::Field("repository", &T::repository, kAuthor),
      json::Field("funding", &T::funding, kAuthor), json::Checked<distInfo>("dist"));
}

// The document as FetchVersions reads it. Publication times decode straight into Timestamps;
// entries that are not RFC 3339 texts (the registry writes an "unpublished" object there) are left
// out, which gives the same unset time as a missing entry.
struct versionsResponse {
  std::string id;
  Manifests<versionInfo> versions;
  json::OrderedMap<Timestamp> time;
};
constexpr auto JsonFields(const versionsResponse*) {
  using T = versionsResponse;
  return json::Fields(json::Field("_id", &T::id), json::Checked<std::string>("name"),
                      json::Checked<std::string>("description"),
                      json::Field("versions", &T::versions),
                      json::Field("time", &T::time, json::kSkipBadEntries),
                      json::Checked<std::vector<maintainerInfo>>("maintainers"),
                      json::Checked<StringMap>("dist-tags"));
}

// The document as FetchPackage reads it. Of "time" only its kind is checked: an object, whatever
// its entries. Every manifest is checked, but only the chosen one is decoded, from its place in the
// document (a copy of every manifest's text would cost as much again as the document).
struct packageResponse {
  std::string id;
  std::string description;
  JsonValue homepage;
  JsonValue repository;
  Manifests<json::RawView<manifestInfo>> versions;
  StringMap dist_tags;
};
constexpr auto JsonFields(const packageResponse*) {
  using T = packageResponse;
  return json::Fields(
      json::Field("_id", &T::id), json::Checked<std::string>("name"),
      json::Field("description", &T::description), json::Field("homepage", &T::homepage, kAuthor),
      json::Field("repository", &T::repository, kAuthor), json::Field("versions", &T::versions),
      json::Checked<std::map<std::string, JsonValue>>("time", json::kSkipBadEntries),
      json::Checked<std::vector<maintainerInfo>>("maintainers"),
      json::Field("dist-tags", &T::dist_tags));
}

// The licence of a manifest: its "license", else, when that gives the empty text, its "licenses".
std::string ManifestLicense(const JsonValue& license, const JsonValue& licenses) {
  std::string out = ExtractLicense(license);
  return out.empty() ? ExtractLicense(licenses) : out;
}

// The "url" text of a repository object, or null.
const std::string* RepoObjectURL(const JsonValue& value) {
  const JsonValue* url = value.Find("url");
  return url == nullptr ? nullptr : url->AsString();
}

}  // namespace

std::string EscapeName(std::string_view name) {
  return core::EscapePathSegment(name, "-_.~$&+:=@");
}

std::string PackageURL(std::string_view base_url, std::string_view name) {
  return std::string(base_url) + "/" + EscapeName(name);
}

std::string CoalesceString(std::initializer_list<std::string_view> values) {
  for (std::string_view v : values) {
    if (!v.empty()) return std::string(v);
  }
  return {};
}

std::string ExtractString(const JsonValue& value) {
  if (const std::string* s = value.AsString()) return *s;
  if (const JsonValue::Array* a = value.AsArray(); a != nullptr && !a->empty()) {
    if (const std::string* s = a->front().AsString()) return *s;
  }
  return {};
}

std::vector<std::string> ExtractKeywords(const JsonValue& value) {
  std::vector<std::string> out;
  if (const JsonValue::Array* a = value.AsArray()) {
    for (const JsonValue& e : *a) {
      if (const std::string* s = e.AsString(); s != nullptr && !s->empty()) out.push_back(*s);
    }
  }
  return out;
}

std::string ExtractRepoURL(const JsonValue& pkg_repo, const JsonValue& version_repo) {
  for (const JsonValue* value : {&version_repo, &pkg_repo}) {
    if (const std::string* s = value->AsString()) return NormalizeGitURL(*s);
    if (value->IsObject()) {
      if (const std::string* url = RepoObjectURL(*value)) return NormalizeGitURL(*url);
    } else if (const JsonValue::Array* a = value->AsArray(); a != nullptr && !a->empty()) {
      if (const std::string* url = RepoObjectURL(a->front())) return NormalizeGitURL(*url);
    }
  }
  return {};
}

std::string NormalizeGitURL(std::string_view url) {
  url = core::TrimPrefix(url, "git+");
  url = core::TrimPrefix(url, "git://");
  url = core::TrimSuffix(url, ".git");
  std::string out;
  if (url.starts_with(core::kGitHubHost) && url.substr(core::kGitHubHost.size()).starts_with('/')) {
    out = "https://";
  }
  out += url;
  return out;
}

std::string ExtractLicense(const JsonValue& value) {
  auto type_of = [](const JsonValue& v) -> const std::string* {
    const JsonValue* type = v.Find("type");
    return type == nullptr ? nullptr : type->AsString();
  };
  if (const std::string* s = value.AsString()) return *s;
  if (value.IsObject()) {
    const std::string* type = type_of(value);
    return type == nullptr ? std::string() : *type;
  }
  if (const JsonValue::Array* a = value.AsArray()) {
    std::vector<std::string> parts;
    for (const JsonValue& e : *a) {
      if (const std::string* s = e.AsString()) {
        parts.push_back(*s);
      } else if (const std::string* type = e.IsObject() ? type_of(e) : nullptr) {
        parts.push_back(*type);
      }
    }
    return core::Join(parts, ",");
  }
  return {};
}

std::string ExtractNamespace(std::string_view id) {
  if (!id.starts_with('@')) return {};
  const std::size_t slash = id.find('/');
  if (slash == std::string_view::npos) return {};
  return std::string(id.substr(1, slash - 1));
}

std::string URLs::Registry(std::string_view name, std::string_view version) const {
  std::string url = std::string(kWebsiteURL) + "/package/" + std::string(name);
  if (!version.empty()) url += "/v/" + std::string(version);
  return url;
}

std::string URLs::PURL(std::string_view name, std::string_view version) const {
  return core::PURLOfScoped(purl_type, name, version);
}

std::string URLs::Download(std::string_view name, std::string_view version) const {
  if (version.empty()) return {};
  std::string_view short_name = name;
  if (const std::size_t slash = name.find('/'); slash != std::string_view::npos) {
    short_name = name.substr(slash + 1);
  }
  return base_url + "/" + std::string(name) + "/-/" + std::string(short_name) + "-" +
         std::string(version) + ".tgz";
}

Result<Package> Registry::ReadPackage(const Context& ctx, std::string_view name) const {
  // The body outlives `resp`, whose manifests are views into it.
  const auto body = GetBody(ctx, DocumentPath(name), core::On404::Package(name));
  if (!body) return std::unexpected(body.error());
  auto resp = json::Decode<packageResponse>(*body);
  if (!resp) return std::unexpected(resp.error());
  manifestInfo manifest;
  if (const json::RawView<manifestInfo>* chosen = ChosenManifest(resp->versions, resp->dist_tags)) {
    auto decoded = chosen->Decode();
    if (!decoded) return std::unexpected(decoded.error());
    manifest = std::move(*decoded);
  }

  Package pkg;
  pkg.Description = CoalesceString({manifest.description, resp->description});
  pkg.Homepage = ExtractString(resp->homepage);
  pkg.Repository = ExtractRepoURL(resp->repository, manifest.repository);
  pkg.Licenses = ManifestLicense(manifest.license, manifest.licenses);
  pkg.Keywords = ExtractKeywords(manifest.keywords);
  pkg.Namespace = ExtractNamespace(resp->id);
  pkg.Name = std::move(resp->id);
  pkg.Metadata.emplace("dist-tags", std::move(resp->dist_tags));
  pkg.Metadata.emplace("funding", std::move(manifest.funding));
  return pkg;
}

Result<std::vector<Version>> Registry::ReadVersions(const Context& ctx,
                                                    std::string_view name) const {
  auto resp = GetJSON<versionsResponse>(ctx, DocumentPath(name), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  using namespace std::string_literals;  // keys of known length
  std::vector<Version> versions;
  versions.reserve(resp->versions.size());
  // "time" mostly lists the versions in the order "versions" does, after "created" and
  // "modified": the next few entries after the last one found are tried before a look-up.
  constexpr int kTimeLookahead = 3;
  const auto times_end = resp->time.end();
  auto next_time = resp->time.begin();
  for (auto& [number, v] : resp->versions) {
    Version& out = versions.emplace_back();
    auto t = next_time;
    for (int k = 0; k < kTimeLookahead && t != times_end && t->first != number; ++k) ++t;
    if (t != times_end && t->first == number) {
      out.PublishedAt = t->second;
      next_time = t + 1;
    } else if (const Timestamp* time = resp->time.Find(number)) {
      out.PublishedAt = *time;
    }
    out.Number = std::move(number);
    out.Licenses = ManifestLicense(v.license, v.licenses);
    if (!v.dist.integrity.empty()) {
      out.Integrity = v.dist.integrity;
    } else if (!v.dist.shasum.empty()) {
      out.Integrity = "sha1-" + v.dist.shasum;
    }
    if (!v.deprecated.empty()) out.Status = VersionStatus::kDeprecated;
    // The keys in their sorted order, so every insertion lands at the end.
    Metadata& m = out.Metadata;
    m.emplace_hint(m.end(), "_npmUser"s, std::move(v.npm_user));
    m.emplace_hint(m.end(), "deprecated"s, std::move(v.deprecated));
    std::string tarball = v.dist.tarball;
    m.emplace_hint(
        m.end(), "dist"s,
        NpmDist{std::move(v.dist.shasum), std::move(v.dist.tarball), std::move(v.dist.integrity)});
    m.emplace_hint(m.end(), "engines"s, std::move(v.engines));
    m.emplace_hint(m.end(), "tarball"s, std::move(tarball));
  }
  return versions;
}

}  // namespace tessary::npm
