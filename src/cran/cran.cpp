/*
 * Reads R packages from a CRAN mirror, using the package's DESCRIPTION text and the HTML listing
 * of its archived tarballs. Each Read method fetches the DESCRIPTION afresh and passes it through
 * ParseDescription; the text helpers then pick URLs, dependencies and dates out of the parsed
 * fields. ReadVersions also fetches the archive listing and takes older version numbers from the
 * tarball names in it. The DESCRIPTION covers one version, so dates, licences and dependencies are
 * known for that version alone.
 */
#include "cran/cran.hpp"

#include <cstddef>
#include <unordered_set>
#include <utility>

#include "core/answer.hpp"
#include "core/code_host.hpp"
#include "core/lines.hpp"
#include "core/person_text.hpp"
#include "core/text.hpp"

namespace tessary::cran {
namespace {

// Gives the member of `d` that stores a field, or null for a field that is not kept, which
// ParseDescription then drops. Names must match exactly, including case.
std::string* DescriptionField(descriptionInfo& d, std::string_view key) {
  if (key == "Package") return &d.Package;
  if (key == "Version") return &d.Version;
  if (key == "Title") return &d.Title;
  if (key == "Description") return &d.Description;
  if (key == "License") return &d.License;
  if (key == "URL") return &d.URL;
  if (key == "BugReports") return &d.BugReports;
  if (key == "Author") return &d.Author;
  if (key == "Maintainer") return &d.Maintainer;
  if (key == "Depends") return &d.Depends;
  if (key == "Imports") return &d.Imports;
  if (key == "Suggests") return &d.Suggests;
  if (key == "LinkingTo") return &d.LinkingTo;
  if (key == "Published") return &d.Published;
  if (key == "NeedsCompilation") return &d.NeedsCompilation;
  if (key == "Date/Publication") return &d.DatePublication;
  return nullptr;
}

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsVersionChar(char c) { return IsDigit(c) || c == '.' || c == '-'; }

// Matches "_([0-9]+\.[0-9]+[0-9.-]*)\.tar\.gz" at `at`. The greedy runs leave one possible match:
// the first digit run must be whole (a digit cannot stand for the "."), and "\.tar\.gz" can only
// begin at the last character of the maximal [0-9.-] run, which must then be a ".".
bool MatchVersionAt(std::string_view s, std::size_t at, std::string_view& version,
                    std::size_t& end) {
  // For "_1.2.3.tar.gz" the first run takes "1", the second takes "2.3." and stops at "t". The
  // version is then "1.2.3" and `end` is 13, just past "gz".
  if (at >= s.size() || s[at] != '_') return false;
  const std::size_t start = at + 1;
  std::size_t i = start;
  while (i < s.size() && IsDigit(s[i])) ++i;
  if (i == start || i >= s.size() || s[i] != '.') return false;
  ++i;
  // A digit must follow the first ".", so "_1.tar.gz" is no match.
  if (i >= s.size() || !IsDigit(s[i])) return false;
  while (i < s.size() && IsVersionChar(s[i])) ++i;
  // The run began with a digit, so a "." at i - 1 lies after it.
  constexpr std::string_view kRest = "tar.gz";
  if (s[i - 1] != '.' || !s.substr(i).starts_with(kRest)) return false;
  // Leaves out the last ".", which the run took but which belongs to ".tar.gz".
  version = s.substr(start, i - 1 - start);
  end = i + kRest.size();
  return true;
}

// Reads one comma-separated field. "R (>= 3.5), Rcpp (>= 1.0.0)" adds only Rcpp, with the
// requirement ">= 1.0.0".
void AppendDependencies(std::string_view field, std::string_view scope, bool optional,
                        std::vector<Dependency>& out) {
  for (std::string_view entry : core::Split(field, ",")) {
    entry = core::TrimSpace(entry);
    const std::size_t open = entry.find('(');
    const std::string_view name = core::TrimSpace(entry.substr(0, open));
    // "R" is the language itself and not a package. Empty names come from an empty field or a
    // stray comma.
    if (name.empty() || name == "R") continue;
    std::string_view requirements;
    if (open != std::string_view::npos) {
      requirements = entry.substr(open + 1);
      // If the ")" is missing, find gives npos and the rest of the entry is taken.
      requirements = core::TrimSpace(requirements.substr(0, requirements.find(')')));
    }
    out.push_back({std::string(name), std::string(requirements), std::string(scope), optional});
  }
}

}  // namespace

descriptionInfo ParseDescription(std::string_view text) {
  descriptionInfo desc;
  // `key` is a view into `text`, while `value` owns its characters because continuation lines add
  // to it.
  std::string_view key;
  std::string value;
  // A field is complete only when the next one starts or the text ends, so storing waits until
  // then. The empty key is the state before the first field. If a field occurs twice, the later
  // one wins.
  auto store = [&] {
    if (key.empty()) return;
    if (std::string* field = DescriptionField(desc, key)) *field = core::TrimSpace(value);
  };
  core::LineReader lines(text);
  for (std::string_view line; lines.Next(line);) {
    if (line.empty()) continue;
    if (line.front() == ' ' || line.front() == '\t') {
      // Joins continuation lines with one blank, so "Imports: a," followed by an indented "b"
      // gives "a, b". A field whose text starts on the next line gets no leading blank.
      if (!value.empty()) value += ' ';
      value += core::TrimSpace(line);
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // Must run before `key` and `value` are overwritten, or the previous field would be lost.
    store();
    key = core::TrimSpace(line.substr(0, colon));
    value = core::TrimSpace(line.substr(colon + 1));
  }
  // No further field follows to trigger the store of the last one.
  store();
  return desc;
}

std::string GetFirstURL(std::string_view url_field) {
  const std::size_t comma = url_field.find(',');
  return std::string(core::TrimSpace(url_field.substr(0, comma)));
}

std::string ExtractRepository(std::string_view url_field) {
  // Looks at every address and not just the first: a field may name a home page before the
  // repository. The first piece that mentions a code host is returned whole.
  for (std::string_view piece : core::Split(url_field, ",")) {
    piece = core::TrimSpace(piece);
    if (core::ContainsCodeHost(piece)) return std::string(piece);
  }
  return {};
}

// Returns versions in the order of the listing, repeats included; ReadVersions removes those.
std::vector<std::string> ParseArchiveVersions(std::string_view html, std::string_view pkg_name) {
  std::vector<std::string> versions;
  std::size_t pos = 0;
  while (pos <= html.size()) {
    const std::size_t at = html.find(pkg_name, pos);
    if (at == std::string_view::npos) break;
    std::string_view version;
    std::size_t end = 0;
    if (MatchVersionAt(html, at + pkg_name.size(), version, end)) {
      versions.emplace_back(version);
      pos = end;
    } else {
      // Moves on by one character and not by the length of the name, so an occurrence overlapping
      // the failed one is still tried.
      pos = at + 1;
    }
  }
  return versions;
}

// A package named in both Imports and LinkingTo appears twice, once for runtime and once for
// build. LinkingTo names packages whose headers are needed to compile, hence the build scope.
std::vector<Dependency> DescriptionDependencies(const descriptionInfo& desc) {
  std::vector<Dependency> deps;
  AppendDependencies(desc.Depends, scope::kRuntime, false, deps);
  AppendDependencies(desc.Imports, scope::kRuntime, false, deps);
  AppendDependencies(desc.LinkingTo, scope::kBuild, false, deps);
  AppendDependencies(desc.Suggests, scope::kRuntime, true, deps);
  return deps;
}

Timestamp PublicationTime(const descriptionInfo& desc) {
  if (!desc.Published.empty()) return Timestamp::ParseDate(desc.Published);
  const std::string_view written = core::TrimSuffix(desc.DatePublication, " UTC");
  // Expects ten characters of date, a blank and a time. The length test comes first because it
  // guards both the index and the substr(11) below.
  if (written.size() < 11 || written[10] != ' ') return {};
  return Timestamp::ParseDateTimeUTC(std::string(written.substr(0, 10)) + "T" +
                                     std::string(written.substr(11)));
}

std::string URLs::Registry(std::string_view name, std::string_view) const {
  return base_url + "/web/packages/" + std::string(name) + "/index.html";
}

std::string URLs::Download(std::string_view name, std::string_view version) const {
  // The file name contains the version, so there is no address without one.
  if (version.empty()) return {};
  return base_url + "/src/contrib/" + std::string(name) + "_" + std::string(version) + ".tar.gz";
}

Result<Package> Registry::ReadPackage(const Context& ctx, std::string_view name) const {
  auto body = GetText(ctx, DescriptionPath(name), core::On404::Package(name));
  if (!body) return std::unexpected(body.error());
  descriptionInfo desc = ParseDescription(*body);
  Package pkg;
  pkg.Name = std::move(desc.Package);
  // The package's description is the short Title; the longer Description field is parsed but not
  // used here.
  pkg.Description = std::move(desc.Title);
  pkg.Homepage = GetFirstURL(desc.URL);
  pkg.Repository = ExtractRepository(desc.URL);
  pkg.Licenses = std::move(desc.License);
  pkg.Metadata["author"] = std::move(desc.Author);
  pkg.Metadata["maintainer"] = std::move(desc.Maintainer);
  pkg.Metadata["bug_reports"] = std::move(desc.BugReports);
  pkg.Metadata["needs_compilation"] = std::move(desc.NeedsCompilation);
  return pkg;
}

Result<std::vector<Version>> Registry::ReadVersions(const Context& ctx,
                                                    std::string_view name) const {
  auto body = GetText(ctx, DescriptionPath(name), core::On404::Package(name));
  if (!body) return std::unexpected(body.error());
  descriptionInfo desc = ParseDescription(*body);
  std::vector<Version> versions;
  // This reference holds only until the next emplace_back, which may move the elements, so
  // `current` must be filled before the archive loop.
  Version& current = versions.emplace_back();
  // Copied and not moved, because desc.Version is needed again to seed `seen`.
  current.Number = desc.Version;
  current.Licenses = std::move(desc.License);
  current.PublishedAt = PublicationTime(desc);

  // The listing only adds versions: where the registry has none for the package (a 404, say),
  // the current version stands alone; where no answer came, the list would pass for complete
  // when it is not, so the fetch fails.
  auto archive = core::AnsweredOrFailed(GetBody(
      ctx, Path().Lit("/src/contrib/Archive/").Piece(name).Lit("/"), core::On404::PassThrough()));
  if (!archive) return std::unexpected(archive.error());
  // The outer result says whether an answer came, the inner one whether it held a listing.
  if (!*archive) return versions;
  // Listings name each tarball twice (link target and link text): keep each version once.
  std::unordered_set<std::string> seen{desc.Version};
  for (std::string& number : ParseArchiveVersions(**archive, name)) {
    // `seen` starts with the current version, so an archive that also lists it adds no second
    // entry. insert copies the text, which leaves `number` free to be moved below.
    if (!seen.insert(number).second) continue;
    versions.emplace_back().Number = std::move(number);
  }
  return versions;
}

Result<std::vector<Dependency>> Registry::ReadDependencies(const Context& ctx,
                                                           std::string_view name,
                                                           std::string_view version) const {
  auto body = GetText(ctx, DescriptionPath(name), core::On404::Package(name));
  if (!body) return std::unexpected(body.error());
  const descriptionInfo desc = ParseDescription(*body);
  // The fetched text describes the current release only, so any other version is reported as not
  // found. Versions are compared as text: "1.0-1" does not equal "1.0.1".
  if (!version.empty() && version != desc.Version) {
    return std::unexpected(NotFound(name, version));
  }
  return DescriptionDependencies(desc);
}

Result<std::vector<Maintainer>> Registry::ReadMaintainers(const Context& ctx,
                                                          std::string_view name) const {
  auto body = GetText(ctx, DescriptionPath(name), core::On404::Package(name));
  if (!body) return std::unexpected(body.error());
  const descriptionInfo desc = ParseDescription(*body);
  // A missing maintainer is no error and gives an empty list, not an entry without a name.
  if (desc.Maintainer.empty()) return std::vector<Maintainer>{};
  return std::vector<Maintainer>{core::ParsePerson(desc.Maintainer)};
}

}  // namespace tessary::cran
