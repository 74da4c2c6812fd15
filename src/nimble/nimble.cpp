/*
 * Answers package, version, dependency and maintainer requests from one JSON package list. Each
 * Read method gets the list through GetJSON, finds its entry with Lookup, which also resolves
 * aliases, and maps part of that entry onto the shared records. The entry points into the list
 * held by the running call, so methods may move texts out of it but must not keep it. A name
 * without an entry becomes a NotFound error even though the list itself was read.
 */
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
  // The JSON key is "requires", a C++ keyword since C++20, so the member needs another name.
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
  // One text for the whole package; ReadVersions repeats it on each version.
  std::string license;
  // May be empty, in which case ReadPackage uses `url` as the home page.
  std::string web;
  std::string doc;
  // The order matters: the last element is the default for ReadDependencies and comes first in the
  // result of ReadVersions.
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
  // The exact pass runs over the whole list first, so an entry spelled exactly as asked wins over
  // an earlier one that differs only in case. With "Foo" before "foo", asking for "foo" finds the
  // second.
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const packageDetail& p) { return p.name == name; });
  if (it != list.end()) return it;
  return std::find_if(list.begin(), list.end(),
                      [&](const packageDetail& p) { return core::EqualFoldASCII(p.name, name); });
}

// The list entry of `name`, following an alias once; null when there is none.
packageDetail* Lookup(PackageList& list, std::string_view name) {
  auto it = FindEntry(list, name);
  // The second search replaces the first result, so an alias whose target is not in the list
  // counts as not found. Following one step only means that aliases naming each other cannot loop.
  if (it != list.end() && !it->alias.empty()) it = FindEntry(list, it->alias);
  return it == list.end() ? nullptr : &*it;
}

}  // namespace

// Splits a requirement at the first white space or operator character. "foo >= 1.6" stops at index
// 3 and gives the name "foo" and the requirement ">= 1.6"; "foo#head" gives "foo" and "#head". A
// bare "foo" runs to the end, where substr still works and leaves the requirement empty. Each
// result is a required runtime dependency.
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

// The empty text tells callers that no download address is offered, whatever the name or version.
std::string URLs::Download(std::string_view, std::string_view) const { return {}; }

Result<Package> Registry::ReadPackage(const Context& ctx, std::string_view name) const {
  auto list = GetJSON<PackageList>(ctx, ListPath(), core::On404::Package(name));
  if (!list) return std::unexpected(list.error());
  packageDetail* entry = Lookup(*list, name);
  if (entry == nullptr) return std::unexpected(NotFound(name));
  Package pkg;
  // The name is that of the entry found, so a request by alias or in other letter case returns the
  // listed spelling.
  pkg.Name = std::move(entry->name);
  pkg.Description = std::move(entry->description);
  // This must run before the next statement, which moves `url` away: when `web` is empty the home
  // page is a copy of `url`, and both fields end up with the same text.
  pkg.Homepage = entry->web.empty() ? entry->url : std::move(entry->web);
  pkg.Repository = std::move(entry->url);
  pkg.Licenses = std::move(entry->license);
  pkg.Keywords = std::move(entry->tags);
  pkg.Metadata["method"] = std::move(entry->method);
  pkg.Metadata["doc"] = std::move(entry->doc);
  pkg.Metadata["alias"] = std::move(entry->alias);
  return pkg;
}

Result<std::vector<Version>> Registry::ReadVersions(const Context& ctx,
                                                    std::string_view name) const {
  auto list = GetJSON<PackageList>(ctx, ListPath(), core::On404::Package(name));
  if (!list) return std::unexpected(list.error());
  packageDetail* entry = Lookup(*list, name);
  if (entry == nullptr) return std::unexpected(NotFound(name));
  std::vector<Version> versions;
  versions.reserve(entry->versions.size());
  for (versionDetail& v : entry->versions) {
    Version& out = versions.emplace_back();
    out.Number = std::move(v.version);
    // Copied, not moved, because every later round of the loop needs the same text.
    out.Licenses = entry->license;
  }
  // Reversed: the last entry of the list comes first.
  std::reverse(versions.begin(), versions.end());
  return versions;
}

Result<std::vector<Dependency>> Registry::ReadDependencies(const Context& ctx,
                                                           std::string_view name,
                                                           std::string_view version) const {
  auto list = GetJSON<PackageList>(ctx, ListPath(), core::On404::Package(name));
  if (!list) return std::unexpected(list.error());
  packageDetail* entry = Lookup(*list, name);
  if (entry == nullptr) return std::unexpected(NotFound(name));
  std::vector<Dependency> deps;
  std::vector<versionDetail>& versions = entry->versions;
  // The default is the last version listed, the same one ReadVersions puts first. std::prev needs
  // a non-empty vector, hence the test before it.
  auto it = versions.empty() ? versions.end() : std::prev(versions.end());
  // A version named by the caller must match exactly. If it does not, the error names the version
  // as well, unlike the error for a missing package.
  if (!version.empty()) {
    it = std::find_if(versions.begin(), versions.end(),
                      [&](const versionDetail& v) { return v.version == version; });
    if (it == versions.end()) {
      return std::unexpected(NotFound(name, version));
    }
  }
  // Reached with no element only when the caller named no version and the entry lists none; the
  // answer is then an empty list, not an error.
  if (it == versions.end()) return deps;
  deps.reserve(it->requirements.size());
  for (const std::string& text : it->requirements) deps.push_back(RequireDependency(text));
  return deps;
}

Result<std::vector<Maintainer>> Registry::ReadMaintainers(const Context& ctx,
                                                          std::string_view name) const {
  auto list = GetJSON<PackageList>(ctx, ListPath(), core::On404::Package(name));
  if (!list) return std::unexpected(list.error());
  const packageDetail* entry = Lookup(*list, name);
  if (entry == nullptr) return std::unexpected(NotFound(name));
  // The only source of maintainers is the entry's free-form author text, which is handed on
  // unparsed.
  return core::ContactMaintainers(entry->author, "author");
}

}  // namespace tessary::nimble
