/*
 * Reads NuGet's registration index and turns it into a package, its versions, dependencies and
 * maintainers. Each Read method starts with Entries, which fetches the index, follows the pages
 * that carry only an address, and flattens them all into one list in index order. ReadVersions
 * maps the whole list, while ReadPackage, ReadMaintainers and a ReadDependencies call without a
 * version settle on one entry through ChosenEntry. The list belongs to the call that fetched it,
 * so the methods move texts out of it, and any step that still needs a text has to run before its
 * move.
 */
#include "nuget/nuget.hpp"

#include <cstdint>
#include <optional>

#include "core/code_host.hpp"
#include "core/person_text.hpp"
#include "core/text.hpp"

namespace tessary::nuget {
namespace {

struct deprecationInfo {
  std::string message;
  std::vector<std::string> reasons;
};
constexpr auto JsonFields(const deprecationInfo*) {
  return json::Fields(json::Field("message", &deprecationInfo::message),
                      json::Field("reasons", &deprecationInfo::reasons));
}

struct dependency {
  std::string id;
  std::string range;
};
constexpr auto JsonFields(const dependency*) {
  return json::Fields(json::Field("id", &dependency::id), json::Field("range", &dependency::range));
}

struct dependencyGroup {
  std::string targetFramework;
  std::vector<dependency> dependencies;
};
constexpr auto JsonFields(const dependencyGroup*) {
  return json::Fields(json::Field("targetFramework", &dependencyGroup::targetFramework),
                      json::Field("dependencies", &dependencyGroup::dependencies));
}

}  // namespace

// Named in the header, as what Registry::Entries returns.
struct catalogEntry {
  std::string id;
  std::string version;
  std::string description;
  std::string summary;
  std::string iconUrl;
  std::string licenseUrl;
  std::string projectUrl;
  std::string published;
  std::vector<std::string> tags;
  std::string authors;
  std::vector<dependencyGroup> dependencyGroups;
  // The protocol documents an absent "listed" as listed.
  std::optional<bool> listed;
  // Presence alone counts: a deprecation object with an empty message and no reasons still marks
  // the version as deprecated in ReadVersions.
  std::optional<deprecationInfo> deprecation;
  std::string licenseExpression;

  bool Listed() const { return listed.value_or(true); }
};
constexpr auto JsonFields(const catalogEntry*) {
  using T = catalogEntry;
  return json::Fields(
      json::Field("id", &T::id), json::Field("version", &T::version),
      json::Field("description", &T::description), json::Field("summary", &T::summary),
      json::Field("authors", &T::authors), json::Field("iconUrl", &T::iconUrl),
      json::Field("licenseUrl", &T::licenseUrl), json::Field("projectUrl", &T::projectUrl),
      json::Field("published", &T::published), json::Field("tags", &T::tags),
      json::Field("listed", &T::listed), json::Field("deprecation", &T::deprecation),
      json::Field("dependencyGroups", &T::dependencyGroups),
      json::Field("licenseExpression", &T::licenseExpression));
}

namespace {

struct registrationLeaf {
  catalogEntry catalog_entry;
};
constexpr auto JsonFields(const registrationLeaf*) {
  return json::Fields(json::Field("catalogEntry", &registrationLeaf::catalog_entry));
}

// A page of the index, or a page document. The index inlines a page's entries only for packages
// with few versions; otherwise the page carries just its address.
struct registrationPage {
  std::string id;
  // Unset and empty differ: Entries requests the page's own document when the list is unset, but
  // takes an empty list as a page without entries.
  std::optional<std::vector<registrationLeaf>> items;
};
constexpr auto JsonFields(const registrationPage*) {
  return json::Fields(json::Field("@id", &registrationPage::id),
                      json::Field("items", &registrationPage::items));
}

struct registrationResponse {
  std::vector<registrationPage> items;
};
constexpr auto JsonFields(const registrationResponse*) {
  return json::Fields(json::Field("items", &registrationResponse::items));
}

// The expression wins over the URL, so the result can be either kind of text, and it is empty when
// the entry has neither.
std::string Licenses(const catalogEntry& entry) {
  return entry.licenseExpression.empty() ? entry.licenseUrl : entry.licenseExpression;
}

// The "published" time of an entry. NuGet writes 1900-01-01T00:00:00 (in whatever offset) for an
// unlisted version: that is no publication time, so it is left unset.
Timestamp PublishedAt(std::string_view published) {
  constexpr std::int64_t kUnlistedSentinel = -2208988800;  // 1900-01-01T00:00:00 in Unix seconds
  const Timestamp time = Timestamp::ParseRFC3339(published);
  // Adding the offset gives the local clock reading, so the sentinel matches in any zone:
  // 1900-01-01T00:00:00-08:00 is -2208960000 in Unix seconds, and adding -28800 gives -2208988800.
  // A time with a fraction of a second is kept as a real one.
  if (time.IsSet() && time.Nanos() == 0 &&
      time.UnixSeconds() + time.OffsetSeconds() == kUnlistedSentinel) {
    return {};
  }
  return time;
}

// The entry that describes the package: the last listed one, or the first when none is listed.
catalogEntry* ChosenEntry(std::vector<catalogEntry>& entries) {
  // Starting from the first entry keeps a package describable when all its versions are unlisted;
  // null comes back only for an empty list. The loop then overwrites the choice at each listed
  // entry, so listed 1.0, listed 2.0, unlisted 3.0 gives 2.0. "Last" means index order, as no
  // version numbers are compared. The pointer refers into the vector, which must outlive it and
  // not grow.
  catalogEntry* chosen = entries.empty() ? nullptr : &entries.front();
  for (catalogEntry& entry : entries) {
    if (entry.Listed()) chosen = &entry;
  }
  return chosen;
}

}  // namespace

// The entry record has no repository member, so the project URL stands in when it contains a code
// host. It is returned unchanged, not cut down to the repository's root.
std::string ExtractRepository(std::string_view project_url) {
  return core::ContainsCodeHost(project_url) ? std::string(project_url) : std::string();
}

std::string URLs::Registry(std::string_view name, std::string_view version) const {
  std::string url = std::string(kGalleryHost) + "/packages/" + std::string(name);
  if (!version.empty()) url += "/" + std::string(version);
  return url;
}

std::string URLs::Download(std::string_view name, std::string_view version) const {
  if (version.empty()) return {};
  // The flat container's paths are in lower case, so both parts are folded: "Foo.Bar" with
  // "1.0.0-RC1" ends in /foo.bar/1.0.0-rc1/foo.bar.1.0.0-rc1.nupkg.
  const std::string n = core::ToLower(name);
  const std::string v = core::ToLower(version);
  return std::string(kAPIHost) + "/v3-flatcontainer/" + n + "/" + v + "/" + n + "." + v + ".nupkg";
}

Result<std::vector<catalogEntry>> Registry::Entries(const Context& ctx,
                                                    std::string_view name) const {
  // The SemVer 2.0.0 hive lists every version; the older "registration5-semver1" hive leaves out
  // those with a dotted pre-release label, build metadata or such a dependency bound. Its bodies
  // are gzip-compressed, which the transport decodes.
  auto index = GetJSON<registrationResponse>(
      ctx, Path().Lit("/registration5-gz-semver2/").Piece(name, core::ToLower).Lit("/index.json"),
      core::On404::Package(name));
  if (!index) return std::unexpected(index.error());
  std::vector<catalogEntry> entries;
  for (registrationPage& page : index->items) {
    // Pages are fetched one after another, in place, which keeps the entries in the index's order;
    // ChosenEntry depends on that order.
    if (!page.items && !page.id.empty()) {
      auto fetched = GetJSON<registrationPage>(
          ctx, core::RequestPath::Link(BaseURL(), page.id, "registration page"),
          core::On404::PassThrough());
      // One failed page fails the whole call, since a partial list could hide versions or change
      // which entry is chosen.
      if (!fetched) return std::unexpected(fetched.error());
      page.items = std::move(fetched->items);
    }
    // Reached without items when the page has no address or its fetched document has no list; such
    // a page adds nothing and is no error.
    if (!page.items) continue;
    for (registrationLeaf& leaf : *page.items) entries.push_back(std::move(leaf.catalog_entry));
  }
  return entries;
}

Result<Package> Registry::ReadPackage(const Context& ctx, std::string_view name) const {
  auto entries = Entries(ctx, name);
  if (!entries) return std::unexpected(entries.error());
  catalogEntry* chosen = ChosenEntry(*entries);
  // An index that exists but yields no entries is reported like an unknown package.
  if (chosen == nullptr) return std::unexpected(NotFound(name));
  Package pkg;
  pkg.Name = std::move(chosen->id);
  pkg.Description = chosen->description.empty() ? chosen->summary : chosen->description;
  pkg.Homepage = chosen->projectUrl;
  pkg.Repository = ExtractRepository(chosen->projectUrl);
  // Must come before licenseUrl is moved into the metadata below, or an entry with no licence
  // expression would lose its licence.
  pkg.Licenses = Licenses(*chosen);
  pkg.Keywords = std::move(chosen->tags);
  pkg.Metadata["icon_url"] = std::move(chosen->iconUrl);
  pkg.Metadata["license_url"] = std::move(chosen->licenseUrl);
  return pkg;
}

Result<std::vector<Version>> Registry::ReadVersions(const Context& ctx,
                                                    std::string_view name) const {
  auto entries = Entries(ctx, name);
  if (!entries) return std::unexpected(entries.error());

  std::vector<Version> versions;
  versions.reserve(entries->size());
  for (catalogEntry& entry : *entries) {
    Version& out = versions.emplace_back();
    out.Number = std::move(entry.version);
    out.PublishedAt = PublishedAt(entry.published);
    // Unlisted outranks deprecated: a version that is both gets kYanked, and its deprecation
    // details still appear in the metadata.
    if (!entry.Listed()) {
      out.Status = VersionStatus::kYanked;
    } else if (entry.deprecation) {
      out.Status = VersionStatus::kDeprecated;
    }
    out.Licenses = Licenses(entry);
    out.Metadata["listed"] = entry.Listed();
    std::optional<NuGetDeprecation> deprecation;
    if (entry.deprecation) {
      deprecation = NuGetDeprecation{std::move(entry.deprecation->message),
                                     std::move(entry.deprecation->reasons)};
    }
    // Stored for every version, as an empty optional when there is no deprecation, so the key is
    // present either way.
    out.Metadata["deprecation"] = std::move(deprecation);
  }
  return versions;
}

Result<std::vector<Dependency>> Registry::ReadDependencies(const Context& ctx,
                                                           std::string_view name,
                                                           std::string_view version) const {
  auto entries = Entries(ctx, name);
  if (!entries) return std::unexpected(entries.error());
  catalogEntry* entry = nullptr;
  if (version.empty()) {
    entry = ChosenEntry(*entries);
    if (entry == nullptr) return std::unexpected(NotFound(name));
  } else {
    for (catalogEntry& e : *entries) {
      // Case is ignored, so "1.0.0-RC1" finds "1.0.0-rc1", but the texts are not normalised: "1.0"
      // does not find "1.0.0". The first match wins.
      if (core::EqualFoldASCII(e.version, version)) {
        entry = &e;
        break;
      }
    }
    if (entry == nullptr) {
      return std::unexpected(NotFound(name, version));
    }
  }
  std::vector<Dependency> deps;
  // Groups are flattened in order and their target framework is not carried over, so a package
  // required by two groups appears twice, each time with that group's range.
  for (dependencyGroup& group : entry->dependencyGroups) {
    for (dependency& d : group.dependencies) {
      deps.push_back({std::move(d.id), std::move(d.range), std::string(scope::kRuntime), false});
    }
  }
  return deps;
}

Result<std::vector<Maintainer>> Registry::ReadMaintainers(const Context& ctx,
                                                          std::string_view name) const {
  auto entries = Entries(ctx, name);
  if (!entries) return std::unexpected(entries.error());
  catalogEntry* chosen = ChosenEntry(*entries);
  if (chosen == nullptr) return std::unexpected(NotFound(name));
  // Only the chosen entry's authors are used; people named solely in other versions do not appear.
  std::vector<Maintainer> authors = core::ParsePeople(chosen->authors);
  for (Maintainer& m : authors) m.Role = "author";
  return authors;
}

}  // namespace tessary::nuget
