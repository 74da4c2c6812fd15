#include "rubygems/rubygems.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <utility>

#include "core/code_host.hpp"
#include "core/join.hpp"

namespace tessary::rubygems {
namespace {

struct gemDep {
  std::string name;
  std::string requirements;
};
constexpr auto JsonFields(const gemDep*) {
  return json::Fields(json::Checked<std::string>("name"),
                      json::Checked<std::string>("requirements"));
}

struct dependenciesBlock {
  std::vector<gemDep> development;
  std::vector<gemDep> runtime;
};
constexpr auto JsonFields(const dependenciesBlock*) {
  return json::Fields(json::Checked<std::vector<gemDep>>("development"),
                      json::Checked<std::vector<gemDep>>("runtime"));
}

struct gemResponse {
  std::string name;
  std::string info;
  std::int64_t downloads = 0;
  std::vector<std::string> licenses;
  std::string homepage_uri;
  std::string source_code_uri;
  std::string wiki_uri;
  std::string documentation_uri;
  std::string bug_tracker_uri;
  std::string changelog_uri;
  std::string funding_uri;
};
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
      json::Checked<dependenciesBlock>("dependencies"));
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

std::string ExtractRepoURL(std::span<const std::string_view> urls) {
  for (const std::string_view url : urls) {
    if (!url.empty() && core::ContainsCodeHost(url)) return std::string(url);
  }
  for (const std::string_view url : urls) {
    if (!url.empty()) return std::string(url);
  }
  return {};
}

std::string VersionNumber(std::string_view number, std::string_view platform) {
  if (platform.empty() || platform == "ruby") return std::string(number);
  return std::string(number) + "-" + std::string(platform);
}

std::string URLs::Registry(std::string_view name, std::string_view version) const {
  std::string url = base_url + "/gems/" + std::string(name);
  if (!version.empty()) url += "/versions/" + std::string(version);
  return url;
}

std::string URLs::Download(std::string_view name, std::string_view version) const {
  if (version.empty()) return {};
  return base_url + "/downloads/" + std::string(name) + "-" + std::string(version) + ".gem";
}

std::string URLs::PURL(std::string_view name, std::string_view version) const {
  std::string purl = "pkg:gem/" + std::string(name);
  if (!version.empty()) purl += "@" + std::string(version);
  return purl;
}

Registry::Registry(std::string base_url, Client client)
    : Adapter(kEcosystem, core::AdapterBaseURL(base_url, kDefaultURL), std::move(client)) {}

Result<Package> Registry::FetchPackage(const Context& ctx, std::string_view name) const {
  auto resp =
      GetJSON<gemResponse>(ctx, base_url_ + "/api/v1/gems/" + std::string(name) + ".json", name);
  if (!resp) return std::unexpected(resp.error());
  gemResponse& gem = *resp;
  const std::array<std::string_view, 6> candidates = {gem.source_code_uri,   gem.wiki_uri,
                                                      gem.documentation_uri, gem.bug_tracker_uri,
                                                      gem.changelog_uri,     gem.homepage_uri};
  Package pkg;
  pkg.Repository = ExtractRepoURL(candidates);
  pkg.Name = std::move(gem.name);
  pkg.Description = std::move(gem.info);
  pkg.Homepage = std::move(gem.homepage_uri);
  pkg.Licenses = core::Join(gem.licenses, ",");
  pkg.Metadata["downloads"] = gem.downloads;
  pkg.Metadata["funding_uri"] = std::move(gem.funding_uri);
  return pkg;
}

Result<std::vector<Version>> Registry::FetchVersions(const Context& ctx,
                                                     std::string_view name) const {
  auto resp = GetJSON<std::vector<versionResponse>>(
      ctx, base_url_ + "/api/v1/versions/" + std::string(name) + ".json", name);
  if (!resp) return std::unexpected(resp.error());
  std::vector<Version> versions;
  versions.reserve(resp->size());
  for (versionResponse& v : *resp) {
    Version& out = versions.emplace_back();
    out.Number = VersionNumber(v.number, v.platform);
    out.PublishedAt = Timestamp::ParseRFC3339(v.created_at);
    out.Licenses = core::Join(v.licenses, ",");
    if (!v.sha.empty()) out.Integrity = "sha256-" + v.sha;
    out.Metadata["platform"] = std::move(v.platform);
    out.Metadata["downloads"] = v.downloads_count;
    out.Metadata["ruby_version"] = std::move(v.ruby_version);
    out.Metadata["rubygems_version"] = std::move(v.rubygems_version);
    out.Metadata["prerelease"] = v.prerelease;
  }
  return versions;
}

}  // namespace tessary::rubygems
