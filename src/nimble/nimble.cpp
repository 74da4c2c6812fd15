#include "nimble/nimble.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

#include "core/person_text.hpp"
#include "core/text.hpp"

namespace tessary::nimble {
namespace {

struct versionDetail {
  std::string version;
  std::vector<std::string> requirements;
};
constexpr auto JsonFields(const versionDetail*) {
  return json::Fields(json::Field("version", &versionDetail::version),
                      json::Field("requires", &versionDetail::requirements));
}

// One entry of the package list; alias-only entries carry just "name" and "alias".
struct packageDetail {
  std::string name;
  std::string alias;
  std::string url;
  std::string method;
  std::vector<std::string> tags;
  std::string description;
  std::string license;
  std::string web;
  std::string doc;
  std::vector<versionDetail> versions;
  std::string author;
};
constexpr auto JsonFields(const packageDetail*) {
  using T = packageDetail;
  // "author" appears on few entries and is written by hand: a value that is not a text is left
  // out rather than failing the whole list.
  return json::Fields(json::Field("name", &T::name), json::Field("alias", &T::alias),
                      json::Field("url", &T::url), json::Field("method", &T::method),
                      json::Field("tags", &T::tags), json::Field("description", &T::description),
                      json::Field("license", &T::license), json::Field("web", &T::web),
                      json::Field("doc", &T::doc), json::Field("versions", &T::versions),
                      json::Field("author", &T::author, json::kLenient));
}

using PackageList = std::vector<packageDetail>;

// The first entry named exactly `name`, else the first whose name equals it ignoring ASCII case.
PackageList::iterator FindEntry(PackageList& list, std::string_view name) {
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const packageDetail& p) { return p.name == name; });
  if (it != list.end()) return it;
  return std::find_if(list.begin(), list.end(),
                      [&](const packageDetail& p) { return core::EqualFoldASCII(p.name, name); });
}

}  // namespace

Dependency RequireDependency(std::string_view text) {
  text = core::TrimSpace(text);
  std::size_t end = 0;
  while (end < text.size() &&
         std::string_view(" \t\n\r\f\v<>=~^#").find(text[end]) == std::string_view::npos) {
    ++end;
  }
  return {std::string(text.substr(0, end)), std::string(core::TrimSpace(text.substr(end))),
          std::string(scope::kRuntime), false};
}

std::string URLs::Registry(std::string_view name, std::string_view) const {
  return base_url + "/pkg/" + std::string(name);
}

std::string URLs::Download(std::string_view, std::string_view) const { return {}; }

std::string URLs::PURL(std::string_view name, std::string_view version) const {
  std::string purl = "pkg:nimble/" + std::string(name);
  if (!version.empty()) purl += "@" + std::string(version);
  return purl;
}

Registry::Registry(std::string base_url, Client client)
    : LegacyAdapter(kEcosystem, core::AdapterBaseURL(base_url, kDefaultURL), std::move(client)) {}

namespace {

// The list entry of `name`, following an alias once; NotFoundError when there is none.
Result<packageDetail> Lookup(Result<PackageList> list, std::string_view ecosystem,
                             std::string_view name) {
  if (!list) return std::unexpected(list.error());
  auto it = FindEntry(*list, name);
  if (it != list->end() && !it->alias.empty()) it = FindEntry(*list, it->alias);
  if (it == list->end()) return std::unexpected(core::NotFound(ecosystem, name));
  return std::move(*it);
}

}  // namespace

Result<Package> Registry::FetchPackage(const Context& ctx, std::string_view name) const {
  auto entry =
      Lookup(GetJSON<PackageList>(ctx, base_url_ + "/packages.json", name), ecosystem_, name);
  if (!entry) return std::unexpected(entry.error());
  Package pkg;
  pkg.Name = std::move(entry->name);
  pkg.Description = std::move(entry->description);
  pkg.Homepage = entry->web.empty() ? entry->url : std::move(entry->web);
  pkg.Repository = std::move(entry->url);
  pkg.Licenses = std::move(entry->license);
  pkg.Keywords = std::move(entry->tags);
  pkg.Metadata["method"] = std::move(entry->method);
  pkg.Metadata["doc"] = std::move(entry->doc);
  pkg.Metadata["alias"] = std::move(entry->alias);
  return pkg;
}

Result<std::vector<Version>> Registry::FetchVersions(const Context& ctx,
                                                     std::string_view name) const {
  auto entry =
      Lookup(GetJSON<PackageList>(ctx, base_url_ + "/packages.json", name), ecosystem_, name);
  if (!entry) return std::unexpected(entry.error());
  std::vector<Version> versions;
  versions.reserve(entry->versions.size());
  for (versionDetail& v : entry->versions) {
    Version& out = versions.emplace_back();
    out.Number = std::move(v.version);
    out.Licenses = entry->license;
  }
  // Reversed: the last entry of the list comes first.
  std::reverse(versions.begin(), versions.end());
  return versions;
}

Result<std::vector<Dependency>> Registry::FetchDependencies(const Context& ctx,
                                                            std::string_view name,
                                                            std::string_view version) const {
  auto entry =
      Lookup(GetJSON<PackageList>(ctx, base_url_ + "/packages.json", name), ecosystem_, name);
  if (!entry) return std::unexpected(entry.error());
  std::vector<Dependency> deps;
  std::vector<versionDetail>& versions = entry->versions;
  auto it = versions.empty() ? versions.end() : std::prev(versions.end());
  if (!version.empty()) {
    it = std::find_if(versions.begin(), versions.end(),
                      [&](const versionDetail& v) { return v.version == version; });
    if (it == versions.end()) {
      return std::unexpected(MakeError(
          NotFoundError(std::string(ecosystem_), std::string(name), std::string(version))));
    }
  }
  if (it == versions.end()) return deps;
  deps.reserve(it->requirements.size());
  for (const std::string& text : it->requirements) deps.push_back(RequireDependency(text));
  return deps;
}

Result<std::vector<Maintainer>> Registry::FetchMaintainers(const Context& ctx,
                                                           std::string_view name) const {
  auto entry =
      Lookup(GetJSON<PackageList>(ctx, base_url_ + "/packages.json", name), ecosystem_, name);
  if (!entry) return std::unexpected(entry.error());
  return core::ContactMaintainers(entry->author, "author");
}

}  // namespace tessary::nimble
