#include "hackage/hackage.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "core/answer.hpp"
#include "core/date_time.hpp"
#include "core/person_text.hpp"
#include "core/text.hpp"

namespace tessary::hackage {
namespace {

// The JSON form of the preferred-versions document; "deprecated-version" is never read.
struct preferredJSON {
  std::vector<std::string> normal_version;
};
constexpr auto JsonFields(const preferredJSON*) {
  return json::Fields(
      json::Field("normal-version", &preferredJSON::normal_version,
                  static_cast<std::uint8_t>(json::kLenient | json::kSkipBadEntries)));
}

constexpr std::string_view kNormalVersionsPrefix = "normal-versions:";

bool IsIndented(std::string_view raw) {
  return !raw.empty() && (raw.front() == ' ' || raw.front() == '\t');
}

// The leading decimal integer of a version component: optional white space, an optional sign and
// the longest run of ASCII digits; 0 when there is none or it does not fit int64.
std::int64_t LeadingInteger(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t next = i;
    if (!core::IsSpace(core::DecodeRune(s, next))) break;
    i = next;
  }
  const std::size_t start = i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t digits = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == digits) return 0;
  return core::ParseInt64(s.substr(start, i - start)).value_or(0);
}

// a - b, saturated at the int64 limits.
std::int64_t SaturatedDifference(std::int64_t a, std::int64_t b) {
  std::int64_t d = 0;
  if (!__builtin_sub_overflow(a, b, &d)) return d;
  return a > b ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

void AddEntries(std::string_view list, std::vector<std::string>& out) {
  for (std::string_view entry : core::Split(list, ",")) {
    entry = core::TrimSpace(entry);
    if (!entry.empty()) out.emplace_back(entry);
  }
}

// The JSON form's normal versions, or nothing when `text` is not a JSON object.
std::optional<std::vector<std::string>> JSONNormalVersions(std::string_view text) {
  if (!core::TrimSpace(text).starts_with('{')) return std::nullopt;
  auto doc = json::Decode<preferredJSON>(text);
  if (!doc) return std::nullopt;
  std::vector<std::string> out;
  for (const std::string& entry : doc->normal_version) {
    std::string_view trimmed = core::TrimSpace(entry);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

std::string* CabalField(cabalInfo& info, std::string_view key) {
  if (key == "name") return &info.Name;
  if (key == "version") return &info.Version;
  if (key == "synopsis") return &info.Synopsis;
  if (key == "description") return &info.Description;
  if (key == "license") return &info.License;
  if (key == "homepage") return &info.Homepage;
  if (key == "author") return &info.Author;
  if (key == "maintainer") return &info.Maintainer;
  if (key == "category") return &info.Category;
  return nullptr;
}

bool IsSourceRepositoryKey(std::string_view key) {
  return key == "location" || key == "type" || key == "branch" || key == "tag";
}

std::string VersionPath(std::string_view base_url, std::string_view name,
                        std::string_view version) {
  return std::string(base_url) + "/package/" + std::string(name) + "-" + std::string(version);
}

// One entry of a stanza's dependency fields: a dependency as written, or the name of an imported
// common stanza.
struct StanzaItem {
  bool is_import = false;
  std::string text;
};
using StanzaItems = std::vector<StanzaItem>;
using CommonStanzas = std::map<std::string, StanzaItems, std::less<>>;

std::size_t Indentation(std::string_view raw) {
  std::size_t n = 0;
  while (n < raw.size() && (raw[n] == ' ' || raw[n] == '\t')) ++n;
  return n;
}

// The entries of a comma-separated field; commas inside braces ("^>= {4.12, 4.13}") do not split.
void AddListEntries(std::string_view list, bool is_import, StanzaItems& out) {
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    const char c = i < list.size() ? list[i] : ',';
    if (c == '{') ++depth;
    if (c == '}' && depth > 0) --depth;
    if (c != ',' || depth > 0) continue;
    const std::string_view entry = core::TrimSpace(list.substr(start, i - start));
    if (!entry.empty()) out.push_back({is_import, std::string(entry)});
    start = i + 1;
  }
}

// "pkg >=1 && <2" as {pkg, ">=1 && <2"}; a "pkg:{lib1, lib2}" name keeps its braces.
Dependency ParseDependencyEntry(std::string_view entry) {
  constexpr std::string_view kNameEnd = " \t<>=^!&|(";
  std::size_t i = 0;
  while (i < entry.size() && kNameEnd.find(entry[i]) == std::string_view::npos) {
    if (entry[i] == '{') {
      const std::size_t close = entry.find('}', i);
      i = close == std::string_view::npos ? entry.size() : close + 1;
    } else {
      ++i;
    }
  }
  return {std::string(entry.substr(0, i)), std::string(core::TrimSpace(entry.substr(i))),
          std::string(scope::kRuntime), false};
}

// Appends the dependencies of `items`, each imported common stanza expanded once.
void ExpandItems(const StanzaItems& items, const CommonStanzas& commons,
                 std::set<std::string, std::less<>>& imported, std::vector<Dependency>& out) {
  for (const StanzaItem& item : items) {
    if (!item.is_import) {
      out.push_back(ParseDependencyEntry(item.text));
      continue;
    }
    auto it = commons.find(item.text);
    if (it == commons.end() || !imported.insert(item.text).second) continue;
    ExpandItems(it->second, commons, imported, out);
  }
}

// The server writes upload times in the C locale's date form ("Tue Jan 16 10:00:00 UTC 2024");
// RFC 3339 is read as well.
Timestamp UploadTime(std::string_view body) {
  const std::string_view text = core::TrimSpace(body);
  if (Timestamp t = Timestamp::ParseRFC3339(text)) return t;
  return core::ParseCLocaleDate(text);
}

}  // namespace

std::vector<Dependency> ParseLibraryDepends(std::string_view text) {
  StanzaItems library;
  CommonStanzas commons;
  // Where the fields being read go; top-level fields are the library's in files without stanzas.
  StanzaItems* stanza = &library;
  // The field being read: its line's indentation, where its entries go (none for fields that are
  // not read) and its value so far.
  bool in_field = false;
  std::size_t field_indent = 0;
  StanzaItems* field_target = nullptr;
  bool field_is_import = false;
  std::string value;
  auto end_field = [&] {
    if (in_field && field_target != nullptr) AddListEntries(value, field_is_import, *field_target);
    in_field = false;
    field_target = nullptr;
    value.clear();
  };
  for (std::string_view raw : core::Split(text, "\n")) {
    const std::string_view trimmed = core::TrimSpace(raw);
    if (trimmed.empty() || trimmed.starts_with("--")) continue;
    const std::size_t indent = Indentation(raw);
    if (in_field && indent > field_indent) {
      if (field_target != nullptr) {
        value += ' ';
        value += trimmed;
      }
      continue;
    }
    end_field();
    const std::size_t colon = trimmed.find(':');
    if (colon == std::string_view::npos) {
      if (indent > 0) continue;  // a conditional ("if ...", "else") inside a stanza
      const std::vector<std::string_view> words = core::SplitFields(trimmed);
      const std::string kind = core::ToLower(words.front());
      if (kind == "library" && words.size() == 1) {
        stanza = &library;
      } else if (kind == "common" && words.size() > 1) {
        stanza = &commons[std::string(words[1])];
      } else {
        stanza = nullptr;  // a named library, an executable, a test suite, a flag ...
      }
      continue;
    }
    if (indent == 0) stanza = &library;  // a top-level field ends any stanza
    const std::string key = core::ToLower(core::TrimSpace(trimmed.substr(0, colon)));
    in_field = true;
    field_indent = indent;
    field_is_import = key == "import";
    field_target = field_is_import || key == "build-depends" ? stanza : nullptr;
    value = core::TrimSpace(trimmed.substr(colon + 1));
  }
  end_field();
  std::vector<Dependency> deps;
  std::set<std::string, std::less<>> imported;
  ExpandItems(library, commons, imported, deps);
  return deps;
}

std::int64_t CompareVersions(std::string_view a, std::string_view b) {
  const std::vector<std::string_view> pa = core::Split(a, ".");
  const std::vector<std::string_view> pb = core::Split(b, ".");
  const std::size_t n = std::max(pa.size(), pb.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t va = i < pa.size() ? LeadingInteger(pa[i]) : 0;
    const std::int64_t vb = i < pb.size() ? LeadingInteger(pb[i]) : 0;
    if (va != vb) return SaturatedDifference(va, vb);
  }
  return 0;
}

std::vector<std::string> ParsePreferredVersions(std::string_view text) {
  std::vector<std::string> versions;
  if (auto from_json = JSONNormalVersions(text)) {
    versions = std::move(*from_json);
  } else {
    for (std::string_view line : core::Split(text, "\n")) {
      line = core::TrimSpace(line);
      if (line.starts_with(kNormalVersionsPrefix)) {
        AddEntries(line.substr(kNormalVersionsPrefix.size()), versions);
      }
    }
  }
  std::stable_sort(
      versions.begin(), versions.end(),
      [](const std::string& x, const std::string& y) { return CompareVersions(x, y) > 0; });
  return versions;
}

cabalInfo ParseCabalFile(std::string_view text) {
  cabalInfo info;
  bool in_source_repository = false;
  std::string current;  // the key of the last field line
  for (std::string_view raw : core::Split(text, "\n")) {
    const std::string_view trimmed = core::TrimSpace(raw);
    if (trimmed.empty() || trimmed.starts_with("--")) continue;
    if (core::ToLower(trimmed).starts_with("source-repository")) {
      in_source_repository = true;
      continue;
    }
    const bool indented = IsIndented(raw);
    const std::size_t colon = trimmed.find(':');
    if (colon == std::string_view::npos) {
      // A continuation line, or a stanza header that changes nothing.
      if (!indented) continue;
      std::string* field = current == "author"        ? &info.Author
                           : current == "description" ? &info.Description
                                                      : nullptr;
      if (field != nullptr) {
        *field += ' ';
        *field += trimmed;
      }
      continue;
    }
    std::string key = core::ToLower(core::TrimSpace(trimmed.substr(0, colon)));
    const std::string_view value = core::TrimSpace(trimmed.substr(colon + 1));
    // A top-level field other than the stanza's own ends a source-repository stanza.
    if (!indented && in_source_repository && !IsSourceRepositoryKey(key)) {
      in_source_repository = false;
    }
    if (in_source_repository && key == "location") {
      info.SourceRepository = std::string(value);
      continue;
    }
    if (std::string* field = CabalField(info, key)) *field = std::string(value);
    current = std::move(key);
  }
  return info;
}

std::string URLs::Registry(std::string_view name, std::string_view version) const {
  if (version.empty()) return base_url + "/package/" + std::string(name);
  return VersionPath(base_url, name, version);
}

std::string URLs::Documentation(std::string_view name, std::string_view version) const {
  return Registry(name, version) + "/docs";
}

std::string URLs::Download(std::string_view name, std::string_view version) const {
  if (version.empty()) return {};
  return VersionPath(base_url, name, version) + "/" + std::string(name) + "-" +
         std::string(version) + ".tar.gz";
}

Result<std::string> Registry::LatestCabalFile(const Context& ctx, std::string_view name,
                                              core::On404 on404) const {
  auto preferred = GetText(ctx, PackagePath(name).Lit("/preferred"), core::On404::Package(name));
  if (!preferred) return std::unexpected(preferred.error());
  const std::vector<std::string> versions = ParsePreferredVersions(*preferred);
  if (versions.empty()) return std::unexpected(NotFound(name));
  // The unversioned file stands in when the server answers that the versioned one is not there
  // (or the listed version would change what is requested); a request without an answer is no
  // reason to ask for another file.
  const core::RequestPath versioned =
      ReleasePath(name, versions.front()).Lit("/").Piece(name).Lit(".cabal");
  if (versioned.Valid()) {
    auto r = core::AnsweredOrFailed(GetBody(ctx, versioned, core::On404::PassThrough()));
    if (!r) return std::unexpected(r.error());
    if (*r) return std::move(**r);
  }
  return GetBody(ctx, PackagePath(name).Lit("/").Piece(name).Lit(".cabal"), on404);
}

Result<Package> Registry::ReadPackage(const Context& ctx, std::string_view name) const {
  auto cabal = LatestCabalFile(ctx, name, core::On404::PassThrough());
  if (!cabal) return std::unexpected(cabal.error());
  cabalInfo info = ParseCabalFile(*cabal);

  Package pkg;
  pkg.Name = std::string(name);
  pkg.Description = std::move(info.Synopsis);
  pkg.Homepage = std::move(info.Homepage);
  pkg.Repository = std::move(info.SourceRepository);
  pkg.Licenses = std::move(info.License);
  if (!info.Category.empty()) {
    for (std::string_view keyword : core::Split(info.Category, ",")) {
      pkg.Keywords.emplace_back(core::TrimSpace(keyword));
    }
  }
  pkg.Metadata["author"] = std::move(info.Author);
  pkg.Metadata["maintainer"] = std::move(info.Maintainer);
  return pkg;
}

Result<std::vector<Dependency>> Registry::ReadDependencies(const Context& ctx,
                                                           std::string_view name,
                                                           std::string_view version) const {
  auto cabal = version.empty()
                   ? LatestCabalFile(ctx, name, core::On404::Package(name))
                   : GetText(ctx, ReleasePath(name, version).Lit("/").Piece(name).Lit(".cabal"),
                             core::On404::Version(name, version));
  if (!cabal) return std::unexpected(cabal.error());
  return ParseLibraryDepends(*cabal);
}

Result<std::vector<Maintainer>> Registry::ReadMaintainers(const Context& ctx,
                                                          std::string_view name) const {
  auto cabal = LatestCabalFile(ctx, name, core::On404::Package(name));
  if (!cabal) return std::unexpected(cabal.error());
  return core::ParsePeople(ParseCabalFile(*cabal).Maintainer);
}

Result<std::vector<Version>> Registry::ReadVersions(const Context& ctx,
                                                    std::string_view name) const {
  auto preferred = GetText(ctx, PackagePath(name).Lit("/preferred"), core::On404::Package(name));
  if (!preferred) return std::unexpected(preferred.error());
  std::vector<std::string> numbers = ParsePreferredVersions(*preferred);
  if (numbers.empty()) return std::unexpected(NotFound(name));
  std::vector<Version> versions;
  versions.reserve(numbers.size());
  for (std::string& number : numbers) {
    Version& out = versions.emplace_back();
    // A listed version that would change what is requested has no time, nor has one whose time
    // the server answers it does not have; without an answer at all the list would be
    // incomplete, so that fails the fetch.
    const core::RequestPath path = ReleasePath(name, number).Lit("/upload-time");
    if (path.Valid()) {
      auto body = core::AnsweredOrFailed(GetBody(ctx, path, core::On404::PassThrough()));
      if (!body) return std::unexpected(body.error());
      if (*body) out.PublishedAt = UploadTime(**body);
    }
    out.Number = std::move(number);
  }
  return versions;
}

}  // namespace tessary::hackage
