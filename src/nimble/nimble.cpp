#include "nimble/nimble.hpp"

#include <algorithm>
#include <cstddef>

#include "core/text.hpp"

namespace tessary::nimble {
namespace {

struct versionDetail {
  std::string version;
};
constexpr auto JsonFields(const versionDetail*) {
  return json::Fields(json::Field("version", &versionDetail::version),
                      json::Checked<std::vector<std::string>>("requires"));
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
};
constexpr auto JsonFields(const packageDetail*) {
  using T = packageDetail;
  return json::Fields(json::Field("name", &T::name), json::Field("alias", &T::alias),
                      json::Field("url", &T::url), json::Field("method", &T::method),
                      json::Field("tags", &T::tags), json::Field("description", &T::description),
                      json::Field("license", &T::license), json::Field("web", &T::web),
                      json::Field("doc", &T::doc), json::Field("versions", &T::versions));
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
    : Adapter(kEcosystem, core::AdapterBaseURL(base_url, kDefaultURL), std::move(client)) {}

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

}  // namespace tessary::nimble
