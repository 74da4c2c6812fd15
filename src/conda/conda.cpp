/*
 * Reads Conda packages from the Anaconda API, where a single package document answers all four
 * read operations. Each one splits the name into channel and package with Resolve, fetches that
 * document through GetJSON, and picks out the part it needs; nothing is cached, so two operations
 * on a package make two requests. The document lists version numbers and files separately, and the
 * code joins the two by version text, with the first file of a version standing for it. The URL
 * builder resolves names the same way but uses its own channel field, so the two channels must
 * agree for links and requests to match.
 */
#include "conda/conda.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

#include "core/date_time.hpp"
#include "core/text.hpp"

namespace tessary::conda {
namespace {

struct fileAttrs {
  std::vector<std::string> depends;
};
constexpr auto JsonFields(const fileAttrs*) {
  return json::Fields(json::Field("depends", &fileAttrs::depends),
                      json::Checked<std::string>("arch"), json::Checked<std::string>("platform"),
                      json::Checked<std::int64_t>("build_number"));
}

// One built file. Several files can share a version, and the methods below use the first in
// document order.
struct fileInfo {
  std::string version;
  fileAttrs attrs;
  // Seconds since the epoch, or a date-time text as the API serves it today.
  JsonValue upload_time;
  std::string md5;
  std::string sha256;
  // Starts at zero so that a fileInfo built without a count still holds a defined number.
  std::int64_t ndownloads = 0;
};
constexpr auto JsonFields(const fileInfo*) {
  using T = fileInfo;
  return json::Fields(json::Field("version", &T::version), json::Checked<std::string>("basename"),
                      json::Field("attrs", &T::attrs), json::Field("upload_time", &T::upload_time),
                      json::Field("md5", &T::md5), json::Field("sha256", &T::sha256),
                      json::Checked<std::int64_t>("size"),
                      json::Field("ndownloads", &T::ndownloads));
}

struct packageResponse {
  std::string name;
  std::string summary;
  std::string description;
  std::string license;
  std::string license_url;
  std::string dev_url;
  std::string home;
  std::string doc_url;
  std::string source_url;
  // The authority on which versions exist and in what order; files only add details to them.
  std::vector<std::string> versions;
  std::string latest_version;
  std::vector<fileInfo> files;
  // A login text, or (as the API serves it today) an object with a "login" member.
  JsonValue owner;
};
constexpr auto JsonFields(const packageResponse*) {
  using T = packageResponse;
  return json::Fields(
      json::Field("name", &T::name), json::Field("summary", &T::summary),
      json::Field("description", &T::description), json::Field("license", &T::license),
      json::Field("license_url", &T::license_url), json::Field("dev_url", &T::dev_url),
      json::Field("home", &T::home), json::Field("doc_url", &T::doc_url),
      json::Field("source_url", &T::source_url), json::Field("versions", &T::versions),
      json::Field("latest_version", &T::latest_version), json::Field("files", &T::files),
      json::Field("owner", &T::owner), json::Checked<bool>("public_access"));
}

/// The owner's login: the text itself, or an object's "login" text.
std::string OwnerLogin(const JsonValue& owner) {
  // Any other shape, such as an object whose "login" is not a text, gives an empty login and not
  // an error.
  if (const std::string* s = owner.AsString()) return *s;
  if (const JsonValue* login = owner.Find("login")) {
    if (const std::string* s = login->AsString()) return *s;
  }
  return {};
}

/// Epoch seconds (> 0, at the host's local offset) or a date-time text with a blank or "T"
/// between date and time and a zone (kept); anything else is unset.
Timestamp UploadTime(const JsonValue& value) {
  if (const double* n = value.AsNumber()) {
    constexpr double kTwoTo63 = 9223372036854775808.0;  // whole values below it fit an int64
    // Converting a double outside the int64 range is undefined, so the bounds are tested before
    // the cast. NaN fails the first comparison and 1.5 fails the floor test; both end unset, as do
    // zero and negative numbers.
    if (*n > 0 && *n < kTwoTo63 && std::floor(*n) == *n) {
      return Timestamp::FromUnixSecondsLocal(static_cast<std::int64_t>(*n));
    }
    return {};
  }
  if (const std::string* s = value.AsString()) {
    // ParseRFC3339 needs the "T", so a blank between date and time is replaced first. A text that
    // still does not parse gives an unset time.
    return Timestamp::ParseRFC3339(core::WithDateTimeT(*s));
  }
  return {};
}

/// The name split, with `default_channel` for an empty channel.
PackageName Resolve(std::string_view name, std::string_view default_channel) {
  PackageName parsed = ParsePackageName(name);
  // Covers both "numpy" and "/numpy": the split leaves the channel empty in each case.
  if (parsed.channel.empty()) parsed.channel = default_channel;
  return parsed;
}

}  // namespace

PackageName ParsePackageName(std::string_view name) {
  if (const auto slash = name.find('/'); slash != std::string_view::npos) {
    // "bioconda/samtools" gives channel "bioconda" and package "samtools"; "a/b/c" gives "a" and
    // "b/c".
    return {std::string(name.substr(0, slash)), std::string(name.substr(slash + 1))};
  }
  return {std::string(), std::string(name)};
}

Dependency ParseMatchSpec(std::string_view spec) {
  spec = core::TrimSpace(spec);
  // A bare name has no separator and find_first_of returns npos; min turns that into the length,
  // because substr throws when its start lies past the end.
  const std::size_t end = std::min(spec.find_first_of(" \t<>=!~"), spec.size());
  // "numpy >=1.11,<2" splits at index 5 into Name "numpy" and Requirements ">=1.11,<2".
  // "numpy>=1.11" splits at the same place, since the comparison sign itself starts the
  // requirement. A bare "numpy" gets empty Requirements.
  return {std::string(spec.substr(0, end)), std::string(core::TrimSpace(spec.substr(end))),
          std::string(scope::kRuntime), false};
}

std::string URLs::Registry(std::string_view name, std::string_view version) const {
  const PackageName n = Resolve(name, channel);
  std::string url = std::string(kWebHost) + "/" + n.channel + "/" + n.package;
  if (!version.empty()) url += "/" + std::string(version);
  return url;
}

std::string URLs::Download(std::string_view, std::string_view) const { return {}; }

std::string URLs::PURL(std::string_view name, std::string_view version) const {
  const PackageName n = Resolve(name, channel);
  // The channel becomes the purl's namespace, so the same package name in two channels gives two
  // different purls.
  return core::PURLOf(purl_type, n.channel, n.package, version);
}

Result<Package> Registry::ReadPackage(const Context& ctx, std::string_view name) const {
  PackageName n = Resolve(name, channel_);
  // The request uses the resolved channel, while a 404 names the package as the caller wrote it.
  auto resp = GetJSON<packageResponse>(ctx, PackagePath(n), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  Package pkg;
  pkg.Name = std::move(resp->name);
  pkg.Description = resp->summary.empty() ? std::move(resp->description) : std::move(resp->summary);
  pkg.Homepage = std::move(resp->home);
  // The development URL is preferred; the source URL stands in only when that is empty.
  pkg.Repository = resp->dev_url.empty() ? std::move(resp->source_url) : std::move(resp->dev_url);
  pkg.Licenses = std::move(resp->license);
  // Copied here because the next line moves the channel out; swapping the two lines would leave
  // Namespace without its value. This is also why n is not const.
  pkg.Namespace = n.channel;
  pkg.Metadata["channel"] = std::move(n.channel);
  pkg.Metadata["owner"] = OwnerLogin(resp->owner);
  pkg.Metadata["doc_url"] = std::move(resp->doc_url);
  pkg.Metadata["license_url"] = std::move(resp->license_url);
  return pkg;
}

Result<std::vector<Version>> Registry::ReadVersions(const Context& ctx,
                                                    std::string_view name) const {
  const PackageName n = Resolve(name, channel_);
  auto resp = GetJSON<packageResponse>(ctx, PackagePath(n), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  // The first file of each version decides its details.
  std::map<std::string, Version, std::less<>> built;
  for (const fileInfo& file : resp->files) {
    // Skips later builds of a version already seen, before any work is done on them.
    if (built.contains(file.version)) continue;
    Version v;
    v.Number = file.version;
    v.PublishedAt = UploadTime(file.upload_time);
    // SHA-256 is preferred and MD5 is the fallback. The digest text is appended as the API gives
    // it, and with neither one Integrity stays empty.
    if (!file.sha256.empty()) {
      v.Integrity = "sha256-" + file.sha256;
    } else if (!file.md5.empty()) {
      v.Integrity = "md5-" + file.md5;
    }
    // Copied, not moved: the document has one license, and each version built here needs it.
    v.Licenses = resp->license;
    // The count of this one file, not a sum over the version's builds.
    v.Metadata["downloads"] = file.ndownloads;
    built.emplace(file.version, std::move(v));
  }
  // Order and length follow "versions" exactly, duplicates included.
  std::vector<Version> versions;
  versions.reserve(resp->versions.size());
  for (const std::string& number : resp->versions) {
    if (auto it = built.find(number); it != built.end()) {
      // Copied because a number listed twice looks up the same entry again; a move would leave the
      // second one emptied. Files whose version is not listed are never looked up and so do not
      // appear.
      versions.push_back(it->second);
    } else {
      // A listed version without files still appears, with only its number set.
      versions.emplace_back().Number = number;
    }
  }
  return versions;
}

Result<std::vector<Dependency>> Registry::ReadDependencies(const Context& ctx,
                                                           std::string_view name,
                                                           std::string_view version) const {
  const PackageName n = Resolve(name, channel_);
  auto resp = GetJSON<packageResponse>(ctx, PackagePath(n), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  // An empty version means the document's latest one. This text can be empty too, when the
  // document names no latest version.
  const std::string number = version.empty() ? resp->latest_version : std::string(version);
  std::vector<Dependency> deps;
  for (const fileInfo& file : resp->files) {
    if (file.version != number) continue;
    deps.reserve(file.attrs.depends.size());
    for (const std::string& spec : file.attrs.depends) {
      // Blank entries are dropped, as they would give a dependency without a name. The size
      // reserved above is therefore an upper bound.
      if (!core::TrimSpace(spec).empty()) deps.push_back(ParseMatchSpec(spec));
    }
    // Returns after the first matching file, so dependencies of other builds are not merged in. An
    // empty "depends" list is a valid answer and ends the search as well.
    return deps;
  }
  const auto& listed = resp->versions;
  // Reached only when no file matches. A listed version, or no version to look for, gives an empty
  // list; any other number is an error.
  if (number.empty() || std::find(listed.begin(), listed.end(), number) != listed.end()) {
    return deps;
  }
  return std::unexpected(NotFound(name, number));
}

Result<std::vector<Maintainer>> Registry::ReadMaintainers(const Context& ctx,
                                                          std::string_view name) const {
  const PackageName n = Resolve(name, channel_);
  auto resp = GetJSON<packageResponse>(ctx, PackagePath(n), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  auto text = [&](const std::string& key) -> std::string {
    // A missing key and a value that is not a text both end as an empty string.
    const JsonValue* v = resp->owner.Find(key);
    const std::string* s = v != nullptr ? v->AsString() : nullptr;
    return s != nullptr ? *s : std::string();
  };
  Maintainer owner;
  owner.Login = OwnerLogin(resp->owner);
  // An owner given as plain text has only a login, so the name and URL are read just for an
  // object.
  if (resp->owner.IsObject()) {
    owner.Name = text("name");
    owner.URL = text("url");
  }
  // An owner with nothing filled in is reported as no maintainer, not as a blank one.
  if (owner == Maintainer{}) return std::vector<Maintainer>{};
  return std::vector<Maintainer>{std::move(owner)};
}

}  // namespace tessary::conda
