/*
 * Turns the RubyGems JSON documents into Package, Version, Dependency and Maintainer values. Each
 * Read method builds a request path, has GetJSON decode the answer into the private structs below,
 * hands back the error if that fails, and otherwise fills its result from the decoded document,
 * moving out the strings it keeps whole. The JsonFields overloads tie JSON keys to struct members.
 * Version text links two of the methods: ReadVersions joins number and platform with "-", and
 * ReadDependencies splits such text again to ask for the matching record, so both sides must agree
 * on that form.
 */
#include "rubygems/rubygems.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <utility>

#include "core/code_host.hpp"
#include "core/join.hpp"
#include "core/url.hpp"

namespace tessary::rubygems {
namespace {

struct gemDep {
  std::string name;
  std::string requirements;
};
// The parameter is unnamed because its value is not used; its type alone selects the overload for
// the struct being decoded.
constexpr auto JsonFields(const gemDep*) {
  return json::Fields(json::Field("name", &gemDep::name),
                      json::Field("requirements", &gemDep::requirements));
}

// The lists stay apart because an entry does not carry its own scope: MapDependencies derives it
// from the list the entry came in.
struct dependenciesBlock {
  std::vector<gemDep> development;
  std::vector<gemDep> runtime;
};
constexpr auto JsonFields(const dependenciesBlock*) {
  return json::Fields(json::Field("development", &dependenciesBlock::development),
                      json::Field("runtime", &dependenciesBlock::runtime));
}

struct gemResponse {
  std::string name;
  std::string info;
  // Copied into the package metadata without a test, so a count left at this default looks the
  // same as a real zero.
  std::int64_t downloads = 0;
  std::vector<std::string> licenses;
  std::string homepage_uri;
  std::string source_code_uri;
  std::string wiki_uri;
  std::string documentation_uri;
  std::string bug_tracker_uri;
  std::string changelog_uri;
  std::string funding_uri;
  dependenciesBlock dependencies;
};
// The Checked entries ("version", "sha", "metadata") name a key and a type but no member, so their
// values do not reach ReadPackage or ReadDependencies.
constexpr auto JsonFields(const gemResponse*) {
  using T = gemResponse;
  return json::Fields(
      json::Field("name", &T::name), json::Field("info", &T::info),
      json::Checked<std::string>("version"), json::Field("downloads", &T::downloads),
      json::Field("licenses", &T::licenses), json::Checked<std::string>("sha"),
      json::Field("homepage_uri", &T::homepage_uri),
      json::Field("source_code_uri", &T::source_code_uri), json::Field("wiki_uri", &T::wiki_uri),
      json::Field("documentation_uri", &T::documentation_uri),
      json::Field("bug_tracker_uri", &T::bug_tracker_uri),
      json::Field("changelog_uri", &T::changelog_uri), json::Field("funding_uri", &T::funding_uri),
      json::Checked<std::map<std::string, std::string>>("metadata"),
      json::Field("dependencies", &T::dependencies));
}

// A version's own record ("/api/v2/rubygems/NAME/versions/VERSION.json"): the gem's record as it
// was for that version.
struct versionRecord {
  dependenciesBlock dependencies;
};
constexpr auto JsonFields(const versionRecord*) {
  return json::Fields(json::Field("dependencies", &versionRecord::dependencies));
}

struct ownerInfo {
  // Zero stands for "no id": ReadMaintainers then leaves the UUID unset.
  std::int64_t id = 0;
  std::string handle;
  std::string email;
};
constexpr auto JsonFields(const ownerInfo*) {
  using T = ownerInfo;
  return json::Fields(json::Field("id", &T::id), json::Field("handle", &T::handle),
                      json::Field("email", &T::email));
}

// The file of a version's own record. A number with a platform, as FetchVersions builds it
// ("1.16.0-x86_64-linux"), names the platform's own record. Gem version numbers never hold "-"
// themselves (RubyGems turns one into ".pre."), so the first "-" starts the platform.
std::string VersionRecordFile(std::string_view version) {
  // The search must take the first dash, as a platform may hold more. In "1.16.0-x86_64-linux" it
  // is at index 6, giving "1.16.0" and "x86_64-linux"; splitting at the last dash would leave
  // "linux" as the platform.
  const auto dash = version.find('-');
  if (dash == std::string_view::npos) return std::string(version) + ".json";
  // The platform is escaped because it becomes a query value, where a character such as "&" would
  // otherwise end it early.
  return std::string(version.substr(0, dash)) +
         ".json?platform=" + core::EscapeQueryValue(version.substr(dash + 1));
}

// Empties the names and requirements out of the block, so a caller must not read them from it
// afterwards. Runtime entries come first, each list in its document order; a gem in both lists
// yields two entries with different scopes.
std::vector<Dependency> MapDependencies(dependenciesBlock& block) {
  std::vector<Dependency> deps;
  deps.reserve(block.runtime.size() + block.development.size());
  for (gemDep& d : block.runtime) {
    deps.push_back(
        {std::move(d.name), std::move(d.requirements), std::string(scope::kRuntime), false});
  }
  for (gemDep& d : block.development) {
    deps.push_back(
        {std::move(d.name), std::move(d.requirements), std::string(scope::kDevelopment), false});
  }
  return deps;
}

struct versionResponse {
  std::string number;
  std::string platform;
  std::string created_at;
  std::int64_t downloads_count = 0;
  std::vector<std::string> licenses;
  std::string sha;
  std::string ruby_version;
  std::string rubygems_version;
  bool prerelease = false;
};
constexpr auto JsonFields(const versionResponse*) {
  using T = versionResponse;
  return json::Fields(json::Field("number", &T::number), json::Field("platform", &T::platform),
                      json::Field("created_at", &T::created_at),
                      json::Field("downloads_count", &T::downloads_count),
                      json::Field("licenses", &T::licenses), json::Field("sha", &T::sha),
                      json::Field("ruby_version", &T::ruby_version),
                      json::Field("rubygems_version", &T::rubygems_version),
                      json::Field("prerelease", &T::prerelease),
                      json::Checked<std::map<std::string, std::string>>("metadata"));
}

}  // namespace

// Two passes are needed so that a code host late in the list beats an ordinary address before it.
// Given an empty text, a wiki address on another site and a GitHub address, the first pass returns
// the GitHub one; a single pass with a fallback inside would stop at the wiki.
std::string ExtractRepoURL(std::span<const std::string_view> urls) {
  for (const std::string_view url : urls) {
    if (!url.empty() && core::ContainsCodeHost(url)) return std::string(url);
  }
  for (const std::string_view url : urls) {
    if (!url.empty()) return std::string(url);
  }
  return {};
}

// VersionRecordFile undoes this join, so a change to the separator must be made in both. "1.16.0"
// with "x86_64-linux" gives "1.16.0-x86_64-linux"; with "ruby" it stays "1.16.0".
std::string VersionNumber(std::string_view number, std::string_view platform) {
  if (platform.empty() || platform == "ruby") return std::string(number);
  return std::string(number) + "-" + std::string(platform);
}

std::string URLs::Registry(std::string_view name, std::string_view version) const {
  std::string url = base_url + "/gems/" + std::string(name);
  if (!version.empty()) url += "/versions/" + std::string(version);
  return url;
}

std::string URLs::Documentation(std::string_view name, std::string_view version) const {
  std::string url = std::string(kDocsHost) + "/gems/" + std::string(name);
  if (!version.empty()) url += "/" + std::string(version);
  return url;
}

std::string URLs::Download(std::string_view name, std::string_view version) const {
  // The archive's file name includes the version, so without one there is no address to give.
  if (version.empty()) return {};
  return base_url + "/downloads/" + std::string(name) + "-" + std::string(version) + ".gem";
}

Result<Package> Registry::ReadPackage(const Context& ctx, std::string_view name) const {
  auto resp = GetJSON<gemResponse>(ctx, GemPath(name), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  gemResponse& gem = *resp;
  // The order is the preference order for ExtractRepoURL, with the homepage last. These are views
  // into the strings of `gem`, not copies.
  const std::array<std::string_view, 6> candidates = {gem.source_code_uri,   gem.wiki_uri,
                                                      gem.documentation_uri, gem.bug_tracker_uri,
                                                      gem.changelog_uri,     gem.homepage_uri};
  Package pkg;
  // Has to come before homepage_uri is moved out below, since a candidate still views that string.
  pkg.Repository = ExtractRepoURL(candidates);
  pkg.Name = std::move(gem.name);
  pkg.Description = std::move(gem.info);
  pkg.Homepage = std::move(gem.homepage_uri);
  pkg.Licenses = core::Join(gem.licenses, ",");
  pkg.Metadata["downloads"] = gem.downloads;
  pkg.Metadata["funding_uri"] = std::move(gem.funding_uri);
  return pkg;
}

Result<std::vector<Version>> Registry::ReadVersions(const Context& ctx,
                                                    std::string_view name) const {
  auto resp = GetJSON<std::vector<versionResponse>>(
      ctx, Path().Lit("/api/v1/versions/").Piece(name).Lit(".json"), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  std::vector<Version> versions;
  versions.reserve(resp->size());
  for (versionResponse& v : *resp) {
    Version& out = versions.emplace_back();
    // Reads v.platform, so it must stay ahead of the move into the metadata below.
    out.Number = VersionNumber(v.number, v.platform);
    out.PublishedAt = Timestamp::ParseRFC3339(v.created_at);
    out.Licenses = core::Join(v.licenses, ",");
    // Without a checksum Integrity stays unset, rather than holding a bare "sha256-" prefix.
    if (!v.sha.empty()) out.Integrity = "sha256-" + v.sha;
    // Keeps the platform as sent, including "ruby", which the number above does not show.
    out.Metadata["platform"] = std::move(v.platform);
    out.Metadata["downloads"] = v.downloads_count;
    out.Metadata["ruby_version"] = std::move(v.ruby_version);
    out.Metadata["rubygems_version"] = std::move(v.rubygems_version);
    out.Metadata["prerelease"] = v.prerelease;
  }
  return versions;
}

Result<std::vector<Dependency>> Registry::ReadDependencies(const Context& ctx,
                                                           std::string_view name,
                                                           std::string_view version) const {
  // No version means the gem's own record, where a 404 is reported against the package; the branch
  // below reports it against the name and version together.
  if (version.empty()) {
    auto gem = GetJSON<gemResponse>(ctx, GemPath(name), core::On404::Package(name));
    if (!gem) return std::unexpected(gem.error());
    return MapDependencies(gem->dependencies);
  }
  // The whole version is checked, then written as its record's file.
  const core::RequestPath path = Path()
                                     .Lit("/api/v2/rubygems/")
                                     .Piece(name)
                                     .Lit("/versions/")
                                     .Piece(version, VersionRecordFile);
  auto record = GetJSON<versionRecord>(ctx, path, core::On404::Version(name, version));
  if (!record) return std::unexpected(record.error());
  return MapDependencies(record->dependencies);
}

Result<std::vector<Maintainer>> Registry::ReadMaintainers(const Context& ctx,
                                                          std::string_view name) const {
  auto resp = GetJSON<std::vector<ownerInfo>>(
      ctx, Path().Lit("/api/v1/gems/").Piece(name).Lit("/owners.json"), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  std::vector<Maintainer> owners;
  owners.reserve(resp->size());
  for (ownerInfo& o : *resp) {
    Maintainer& m = owners.emplace_back();
    if (o.id != 0) m.UUID = std::to_string(o.id);
    m.Login = std::move(o.handle);
    m.Email = std::move(o.email);
  }
  return owners;
}

}  // namespace tessary::rubygems
