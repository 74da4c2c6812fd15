/*
 * Reads Python packages from PyPI's JSON documents. The project document holds the metadata of the
 * package and the files of every release, and each Read method decodes it through a response type
 * that stores only the half it needs and type-checks the rest. Dependencies of a named version
 * come from that version's own document instead. The free functions choose among the overlapping
 * metadata fields that projects fill in, such as several places for a license or repository, and
 * the Read methods combine their results. Nothing is cached between calls.
 */
#include "pypi/pypi.hpp"

#include <cstddef>
#include <cstdint>

#include "core/code_host.hpp"
#include "core/pep508.hpp"
#include "core/person_text.hpp"
#include "core/text.hpp"

namespace tessary::pypi {
namespace {

struct infoBlock {
  std::string name;
  std::string summary;
  std::string home_page;
  std::string license;
  std::string license_expression;
  std::string keywords;
  std::vector<std::string> classifiers;
  // Labels are chosen by the project, so the Extract functions look for several common spellings.
  ProjectURLs project_urls;
  std::vector<std::string> requires_dist;
  std::string author;
  std::string author_email;
  std::string maintainer;
  std::string maintainer_email;
};
// The description, version and required Python version are type-checked without being stored,
// which spares a copy of a description that can be very long.
constexpr auto JsonFields(const infoBlock*) {
  using T = infoBlock;
  return json::Fields(json::Field("name", &T::name), json::Field("summary", &T::summary),
                      json::Checked<std::string>("description"),
                      json::Field("home_page", &T::home_page), json::Field("license", &T::license),
                      json::Field("license_expression", &T::license_expression),
                      json::Field("keywords", &T::keywords), json::Checked<std::string>("version"),
                      json::Field("classifiers", &T::classifiers),
                      json::Field("project_urls", &T::project_urls),
                      json::Field("requires_dist", &T::requires_dist),
                      json::Checked<std::string>("requires_python"),
                      // Author-written contact texts: a value of another type counts as absent.
                      json::Field("author", &T::author, json::kLenient),
                      json::Field("author_email", &T::author_email, json::kLenient),
                      json::Field("maintainer", &T::maintainer, json::kLenient),
                      json::Field("maintainer_email", &T::maintainer_email, json::kLenient));
}

struct releaseFile {
  std::map<std::string, std::string> digests;
  std::string url;
  // Kept as text; ReadVersions parses it as a UTC time.
  std::string upload_time;
  bool yanked = false;
  std::string yanked_reason;
  std::string packagetype;
  std::string requires_python;
  std::int64_t size = 0;
};
constexpr auto JsonFields(const releaseFile*) {
  using T = releaseFile;
  return json::Fields(
      json::Field("digests", &T::digests), json::Field("url", &T::url),
      json::Field("upload_time", &T::upload_time), json::Field("yanked", &T::yanked),
      json::Field("yanked_reason", &T::yanked_reason), json::Field("packagetype", &T::packagetype),
      json::Checked<std::string>("python_version"),
      json::Field("requires_python", &T::requires_python), json::Field("size", &T::size));
}

// The file list of a release. Only the first file decides the version, and a popular project lists
// hundreds of wheels per release, so the list keeps its first file and type-checks the others
// without storing them.
struct fileList {
  // Counts every file in the list, not just the stored one. It tells ReadVersions whether first
  // holds real data, since an empty release leaves first at its defaults.
  std::size_t count = 0;
  releaseFile first;
};

}  // namespace
}  // namespace tessary::pypi

namespace tessary::json {

// Teaches the decoder to treat fileList as a JSON array. A specialization has to be declared in
// the namespace of its template and before the first use that would instantiate the general one,
// which is why the pypi namespace is closed here and the Releases map comes afterwards.
template <>
const TypeDesc& Describe<pypi::fileList>() {
  using L = pypi::fileList;
  // Built once, on the first call, and shared by all later ones, so the returned reference stays
  // valid.
  static const TypeDesc desc{
      .kind = Kind::kList,
      .element = &Describe<pypi::releaseFile>(),
      .reset = &detail::Reset<L>,
      .reserve = [](void*, std::size_t) {},
      // A null element address makes the decoder check the element without storing it.
      .append = [](void* p) -> void* {
        auto* list = static_cast<L*>(p);
        // The count goes up even when the file is not stored. For three files the calls return the
        // address of first, then null twice, and the count ends at 3.
        return list->count++ == 0 ? &list->first : nullptr;
      },
      .pop =
          [](void* p) {
            auto* list = static_cast<L*>(p);
            // Undoes one append. Only removal of the last remaining element touches first, which
            // is then cleared so that no field of the removed file survives into a later one.
            if (--list->count == 0) list->first = pypi::releaseFile{};
          },
  };
  return desc;
}

}  // namespace tessary::json

namespace tessary::pypi {
namespace {

using Releases = std::map<std::string, fileList>;

// The project document, as FetchPackage reads it: "releases" is checked but not stored.
struct packageInfoResponse {
  // Filled from "info" alone; ReadPackage, ReadMaintainers and the ReadDependencies call without a
  // version all use it.
  infoBlock info;
};
constexpr auto JsonFields(const packageInfoResponse*) {
  return json::Fields(json::Field("info", &packageInfoResponse::info),
                      json::Checked<Releases>("releases"));
}

// The project document, as FetchVersions reads it: "info" is checked but not stored.
struct packageResponse {
  Releases releases;
};
constexpr auto JsonFields(const packageResponse*) {
  return json::Fields(json::Checked<infoBlock>("info"),
                      json::Field("releases", &packageResponse::releases));
}

// A version's own document, as FetchDependencies reads it.
struct versionResponse {
  infoBlock info;
};
constexpr auto JsonFields(const versionResponse*) {
  return json::Fields(json::Field("info", &versionResponse::info));
}

// Marks funding pages, which lie on a code host but are not repositories; ExtractRepoURL skips
// them when it goes through arbitrary links.
constexpr std::string_view kGitHubSponsors = "github.com/sponsors";

bool Contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// Labels match exactly, case included. The pointer refers into the map and is null when the label
// is absent, which callers can tell from a label with an empty URL.
const std::string* Find(const ProjectURLs& urls, std::string_view label) {
  auto it = urls.find(std::string(label));
  return it == urls.end() ? nullptr : &it->second;
}

}  // namespace

// Makes spellings of one project comparable: "Foo_Bar.baz" becomes "foo-bar-baz".
std::string NormalizeName(std::string_view name) {
  std::string out = core::ToLower(name);
  for (char& c : out) {
    if (c == '_' || c == '.') c = '-';
  }
  return out;
}

std::string ExtractHomepage(const ProjectURLs& project_urls, std::string_view home_page) {
  // The dedicated field wins over the labelled links, and "Homepage" wins over "Home".
  if (!home_page.empty()) return std::string(home_page);
  for (std::string_view label : {"Homepage", "Home"}) {
    if (const std::string* url = Find(project_urls, label)) return *url;
  }
  return {};
}

bool IsRepoURL(std::string_view url) {
  return core::ContainsCodeHost(url) || Contains(url, kCodebergHost);
}

// Searches from the most to the least explicit hint: well-known labels, then any link, then the
// home page. Each candidate must point at a known code host, so a "Source" link to a documentation
// site is passed over and the search goes on.
std::string ExtractRepoURL(const ProjectURLs& project_urls, std::string_view home_page) {
  for (std::string_view label : {"Repository", "Source", "Source Code", "Code"}) {
    const std::string* url = Find(project_urls, label);
    if (url != nullptr && !url->empty() && IsRepoURL(*url)) return *url;
  }
  for (const auto& [label, url] : project_urls) {
    // The label says nothing at this stage, so a link such as "Funding" could match by its host
    // alone; the sponsors test keeps it out.
    if (IsRepoURL(url) && !Contains(url, kGitHubSponsors)) return url;
  }
  if (IsRepoURL(home_page)) return std::string(home_page);
  return {};
}

// Tries the license expression, then the free-text license, then the classifiers, and stops at the
// first that is not empty.
std::string ExtractLicense(std::string_view license_expression, std::string_view license,
                           const std::vector<std::string>& classifiers) {
  if (!license_expression.empty()) return std::string(license_expression);
  if (!license.empty()) return std::string(license);
  for (const std::string& classifier : classifiers) {
    if (classifier.starts_with("License :: ")) {
      // The last segment is the license's name: "License :: OSI Approved :: MIT License" gives
      // "MIT License". Only the first license classifier is used.
      return std::string(core::Split(classifier, " :: ").back());
    }
  }
  return {};
}

std::vector<std::string> ParseKeywords(std::string_view keywords) {
  std::vector<std::string> out;
  // A single comma anywhere makes commas the only separator, so that phrases stay whole: "http
  // client, web" gives "http client" and "web", while "http client web" gives three words.
  if (keywords.find(',') == std::string_view::npos) {
    for (std::string_view field : core::SplitFields(keywords)) out.emplace_back(field);
    return out;
  }
  for (std::string_view piece : core::Split(keywords, ",")) {
    piece = core::TrimSpace(piece);
    // Drops the empty pieces that doubled or trailing commas leave.
    if (!piece.empty()) out.emplace_back(piece);
  }
  return out;
}

std::string URLs::Registry(std::string_view name, std::string_view version) const {
  std::string url = base_url + "/project/" + std::string(name) + "/";
  if (!version.empty()) url += std::string(version) + "/";
  return url;
}

// An archive's address cannot be derived from name and version; ReadVersions reports the one the
// document lists as "download_url".
std::string URLs::Download(std::string_view, std::string_view) const { return {}; }

std::string URLs::PURL(std::string_view name, std::string_view version) const {
  // The package URL carries the normalized name, so different spellings of a project give the same
  // one, whereas the Registry address keeps the name as given.
  return core::PURLOf(purl_type, NormalizeName(name), version);
}

Result<Package> Registry::ReadPackage(const Context& ctx, std::string_view name) const {
  auto resp =
      GetJSON<packageInfoResponse>(ctx, ProjectPath(name).Lit("/json"), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  infoBlock& info = resp->info;
  Package pkg;
  // Only the case is changed here; underscores and dots remain, and the fully normalized form goes
  // into the metadata below.
  pkg.Name = core::ToLower(info.name);
  pkg.Description = std::move(info.summary);
  pkg.Homepage = ExtractHomepage(info.project_urls, info.home_page);
  pkg.Repository = ExtractRepoURL(info.project_urls, info.home_page);
  pkg.Licenses = ExtractLicense(info.license_expression, info.license, info.classifiers);
  pkg.Keywords = ParseKeywords(info.keywords);
  const std::string* documentation = Find(info.project_urls, "Documentation");
  // The key is set in any case, with an empty text when the project has no such link.
  pkg.Metadata["documentation"] = documentation != nullptr ? *documentation : std::string();
  pkg.Metadata["normalized_name"] = NormalizeName(info.name);
  // Moved last, after ExtractLicense has read the classifiers.
  pkg.Metadata["classifiers"] = std::move(info.classifiers);
  return pkg;
}

Result<std::vector<Version>> Registry::ReadVersions(const Context& ctx,
                                                    std::string_view name) const {
  auto resp =
      GetJSON<packageResponse>(ctx, ProjectPath(name).Lit("/json"), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  std::vector<Version> versions;
  versions.reserve(resp->releases.size());
  for (auto& [number, files] : resp->releases) {
    Version& out = versions.emplace_back();
    out.Number = number;
    // A release without files keeps just its number. Going on would publish the defaults of first
    // as if they were data, such as a size of 0.
    if (files.count == 0) continue;
    releaseFile& file = files.first;
    out.PublishedAt = Timestamp::ParseDateTimeUTC(file.upload_time);
    // The first file speaks for the whole release: its yanked flag decides the status, whatever
    // the other files say.
    if (file.yanked) out.Status = VersionStatus::kYanked;
    // Other digests are ignored; without a SHA-256 one, Integrity stays empty.
    if (auto it = file.digests.find("sha256"); it != file.digests.end()) {
      out.Integrity = "sha256-" + it->second;
    }
    out.Metadata["download_url"] = std::move(file.url);
    out.Metadata["requires_python"] = std::move(file.requires_python);
    out.Metadata["yanked_reason"] = std::move(file.yanked_reason);
    out.Metadata["packagetype"] = std::move(file.packagetype);
    out.Metadata["size"] = file.size;
  }
  return versions;
}

Result<std::vector<Dependency>> Registry::ReadDependencies(const Context& ctx,
                                                           std::string_view name,
                                                           std::string_view version) const {
  std::vector<std::string> requires_dist;
  // The two branches differ in document and in error: without a version the project document is
  // read and a 404 means the package is unknown, while with one the version's document is read and
  // a 404 names that version.
  if (version.empty()) {
    auto resp = GetJSON<packageInfoResponse>(ctx, ProjectPath(name).Lit("/json"),
                                             core::On404::Package(name));
    if (!resp) return std::unexpected(resp.error());
    requires_dist = std::move(resp->info.requires_dist);
  } else {
    auto resp =
        GetJSON<versionResponse>(ctx, ProjectPath(name).Lit("/").Piece(version).Lit("/json"),
                                 core::On404::Version(name, version));
    if (!resp) return std::unexpected(resp.error());
    requires_dist = std::move(resp->info.requires_dist);
  }
  std::vector<Dependency> deps;
  deps.reserve(requires_dist.size());
  for (const std::string& text : requires_dist) {
    // An entry that SplitRequirement yields nothing for is left out without failing the call, so
    // the result can be shorter than the list.
    if (auto dep = core::SplitRequirement(text)) deps.push_back(std::move(*dep));
  }
  return deps;
}

// Merges a name field and an e-mail field that may describe the same person. The name field is
// trimmed but not split, so several names in it make one entry; the e-mail field can yield several
// people.
std::vector<Maintainer> MetadataPeople(std::string_view names, std::string_view emails,
                                       std::string_view role) {
  const std::string_view name = core::TrimSpace(names);
  std::vector<Maintainer> people;
  for (Maintainer& m : core::ParsePeople(emails)) {
    // Entries without an address are dropped, as the name field is the source for people known
    // only by name.
    if (!m.Email.empty()) people.push_back(std::move(m));
  }
  if (!name.empty()) {
    // One address without a name and one name are taken to belong together, giving one person
    // rather than two.
    if (people.size() == 1 && people.front().Name.empty()) {
      people.front().Name = std::string(name);
    } else {
      bool named = false;
      for (const Maintainer& m : people) named = named || m.Name == name;
      // With several addresses, or one that already has a name, there is no telling whose the name
      // is. It becomes an entry of its own at the front, unless someone in the list already has
      // exactly that name.
      if (!named) {
        Maintainer person;
        person.Name = std::string(name);
        people.insert(people.begin(), std::move(person));
      }
    }
  }
  // Runs last so that a person inserted above gets the role too.
  for (Maintainer& m : people) m.Role = std::string(role);
  return people;
}

Result<std::vector<Maintainer>> Registry::ReadMaintainers(const Context& ctx,
                                                          std::string_view name) const {
  auto resp =
      GetJSON<packageInfoResponse>(ctx, ProjectPath(name).Lit("/json"), core::On404::Package(name));
  if (!resp) return std::unexpected(resp.error());
  const infoBlock& info = resp->info;
  std::vector<Maintainer> people = MetadataPeople(info.author, info.author_email, "author");
  // Authors come first, then maintainers, without merging: someone listed in both fields appears
  // twice, once in each role.
  for (Maintainer& m : MetadataPeople(info.maintainer, info.maintainer_email, "maintainer")) {
    people.push_back(std::move(m));
  }
  return people;
}

}  // namespace tessary::pypi
