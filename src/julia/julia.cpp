/*
 * Reads Julia packages from the TOML files of a registry, which are fetched as plain text from a
 * directory per package. The line-based parsers turn Package.toml, Versions.toml, Deps.toml and
 * Compat.toml into small records. ReadDependencies first settles the version with Versions.toml,
 * then passes the other two files to VersionDependencies. That function keeps the tables whose
 * header range covers the version and joins each dependency with its requirement. VersionInRange
 * and LatestVersion compare versions by their numeric components.
 */
#include "julia/julia.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include "core/lines.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"

namespace tessary::julia {
namespace {

// `chars` is a set, not a prefix: characters from it are removed at both ends in any mix, so
// "[\"1.2-1\"]" with brackets and quotes in the set becomes "1.2-1". The result is a view into
// `s`.
std::string_view TrimChars(std::string_view s, std::string_view chars) {
  const std::size_t first = s.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(chars) - first + 1);
}

// A "key = value" line: the key trimmed, the value trimmed and without surrounding double quotes.
bool SplitAssignment(std::string_view line, std::string_view& key, std::string_view& value) {
  // Splits at the first "=", so a value may contain further ones. Without any, the outputs are
  // left untouched, and callers must test the result before they read them.
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = core::TrimSpace(line.substr(0, eq));
  value = TrimChars(core::TrimSpace(line.substr(eq + 1)), "\"");
  return true;
}

// The trimmed content lines of a registry file: blank lines and "#" comments left out.
template <class F>
void ForEachContentLine(std::string_view text, F&& f) {
  core::LineReader lines(text);
  for (std::string_view line; lines.Next(line);) {
    line = core::TrimSpace(line);
    if (line.empty() || line.starts_with('#')) continue;
    f(line);
  }
}

// One table of a registry file keyed by version ranges (Deps.toml, Compat.toml, Versions.toml):
// its header and its "key = value" entries, a value being a text or a list of texts.
struct TomlEntry {
  std::string key;
  // A plain text is stored as a single element, so readers of lists and of single values share one
  // form.
  std::vector<std::string> values;
};
struct TomlTable {
  // Stored without brackets and quotes: a version range in Deps.toml and Compat.toml, a version
  // number in Versions.toml.
  std::string header;
  std::vector<TomlEntry> entries;
};

// The texts of a list value "[\"a\", \"b\"]".
std::vector<std::string> ListValues(std::string_view list) {
  std::vector<std::string> values;
  for (std::string_view item : core::Split(TrimChars(list, "[]"), ",")) {
    item = TrimChars(core::TrimSpace(item), "\"");
    // Drops the empty pieces that an empty list or a trailing comma leaves behind.
    if (!item.empty()) values.emplace_back(item);
  }
  return values;
}

std::vector<TomlTable> ParseTables(std::string_view text) {
  std::vector<TomlTable> tables;
  std::optional<std::string> open_list;  // a list value continued on later lines
  ForEachContentLine(text, [&](std::string_view line) {
    // Tested before anything else, because a continuation line must not be taken for a header or
    // an entry. The lines "x = [", "\"1\"," and "\"2\"]" are gathered into one text that gives the
    // values 1 and 2.
    if (open_list) {
      *open_list += line;
      if (!line.ends_with(']')) return;
      // The entry that opened the list is still the last one, since no entry or table is added
      // while a list is open.
      if (!tables.empty() && !tables.back().entries.empty()) {
        tables.back().entries.back().values = ListValues(*open_list);
      }
      open_list.reset();
      return;
    }
    if (line.starts_with('[') && line.ends_with(']')) {
      tables.push_back({std::string(TrimChars(line, "[]\"")), {}});
      return;
    }
    const std::size_t eq = line.find('=');
    // Entries ahead of the first header belong to no table and are left out.
    if (eq == std::string_view::npos || tables.empty()) return;
    // Added before its value is looked at, so that a list continued on later lines has an entry to
    // fill.
    TomlEntry& entry = tables.back().entries.emplace_back();
    entry.key = TrimChars(core::TrimSpace(line.substr(0, eq)), "\"");
    const std::string_view value = core::TrimSpace(line.substr(eq + 1));
    if (!value.starts_with('[')) {
      entry.values.emplace_back(TrimChars(value, "\""));
    } else if (value.ends_with(']')) {
      entry.values = ListValues(value);
    } else {
      // The entry has no values until the closing bracket arrives; if the text ends first, it
      // stays that way.
      open_list = std::string(value);
    }
  });
  return tables;
}

// The numbers of a version ("1.2.3-rc1" gives 1, 2, 3) or of a range bound; nothing when a
// component is not a decimal number.
std::optional<std::vector<std::int64_t>> VersionNumbers(std::string_view v) {
  std::vector<std::int64_t> numbers;
  for (std::string_view part : core::Split(v, ".")) {
    // The test for an empty part is needed because all_of is true for an empty range; it rejects
    // "1..2". Checking the digits first also rules out signs. A suffix such as "-rc1" makes a part
    // unreadable, so callers with full versions cut it off with ReleasePart.
    const bool digits = !part.empty() && std::all_of(part.begin(), part.end(),
                                                     [](char c) { return c >= '0' && c <= '9'; });
    auto n = digits ? core::ParseInt64(part) : std::nullopt;
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  return numbers;
}

// "1.2.3-rc1" and "1.2.3+4" both give "1.2.3". Without a suffix the search returns npos, and the
// whole text is kept.
std::string_view ReleasePart(std::string_view version) {
  return version.substr(0, version.find_first_of("-+"));
}

// A range bound: its numbers, empty for "*" (unbounded); nothing when it does not read.
std::optional<std::vector<std::int64_t>> RangeBound(std::string_view bound) {
  bound = core::TrimSpace(bound);
  // An empty bound compares as equal to every version in CompareOnBound, and so limits neither
  // side of a range.
  if (bound == "*") return std::vector<std::int64_t>{};
  auto numbers = VersionNumbers(bound);
  if (!numbers || numbers->size() > 3) return std::nullopt;
  return numbers;
}

// -1, 0 or 1 as `v` compares with `bound` on the bound's components (missing ones of v are 0).
int CompareOnBound(const std::vector<std::int64_t>& v, const std::vector<std::int64_t>& bound) {
  // Only as many components as the bound has are compared: 1.2.5 equals the bound 1.2, which
  // therefore covers all of 1.2 when used as an upper limit, while 1.3.0 is above it.
  for (std::size_t i = 0; i < bound.size(); ++i) {
    const std::int64_t x = i < v.size() ? v[i] : 0;
    if (x != bound[i]) return x < bound[i] ? -1 : 1;
  }
  return 0;
}

// Values are kept as text, so a TOML true is the single text "true".
bool IsTrue(const TomlEntry& entry) {
  return entry.values.size() == 1 && entry.values.front() == "true";
}

bool KeepInPURL(char32_t c) {
  return c == '-' || c == '.' || c == '_' || core::IsLetter(c) || core::IsDecimalDigit(c);
}

}  // namespace

std::string GetPackagePath(std::string_view name) {
  // Reading the first character of an empty name would be undefined.
  if (name.empty()) return {};
  std::string path;
  // Only the directory letter is put in upper case: "example" gives "E/example". The cast keeps a
  // byte above 127 from becoming a negative number on its way to a character code.
  core::AppendRune(path, core::ToUpperRune(static_cast<unsigned char>(name.front())));
  path += '/';
  path += name;
  return path;
}

packageInfo ParsePackageToml(std::string_view text) {
  packageInfo info;
  // Keys other than these four are ignored, a repeated key keeps its last value, and a missing one
  // leaves its field empty.
  ForEachContentLine(text, [&](std::string_view line) {
    std::string_view key, value;
    if (!SplitAssignment(line, key, value)) return;
    if (key == "name") {
      info.name = value;
    } else if (key == "uuid") {
      info.uuid = value;
    } else if (key == "repo") {
      info.repo = value;
    } else if (key == "subdir") {
      info.subdir = value;
    }
  });
  return info;
}

std::map<std::string, versionInfo> ParseVersionsToml(std::string_view text) {
  std::map<std::string, versionInfo> versions;
  std::string current;
  versionInfo info;
  // Does nothing while no header has been seen, which lets the first header call it like the
  // others.
  auto store = [&] {
    if (!current.empty()) versions.insert_or_assign(current, info);
  };
  ForEachContentLine(text, [&](std::string_view line) {
    if (line.starts_with('[') && line.ends_with(']')) {
      // The finished table must be stored before its name and values are replaced. A second table
      // with the same header replaces the first.
      store();
      current = TrimChars(line, "[]\"");
      info = {};
      return;
    }
    std::string_view key, value;
    // Other keys are passed over, "yanked" among them, so yanked versions are listed too. A table
    // without this key is still stored, with an empty hash.
    if (SplitAssignment(line, key, value) && key == "git-tree-sha1") info.gitTreeSha1 = value;
  });
  // The last table has no header after it to trigger the store.
  store();
  return versions;
}

bool VersionInRange(std::string_view version, std::string_view range) {
  // The suffix is ignored, so 1.2.0-rc1 is tested as 1.2.0. A version that does not read lies in
  // no range.
  const auto v = VersionNumbers(ReleasePart(version));
  if (!v) return false;
  const std::size_t dash = range.find('-');
  const auto low = RangeBound(range.substr(0, dash));
  const auto high = RangeBound(dash == std::string_view::npos ? range : range.substr(dash + 1));
  // Both bounds are inclusive, and each applies at its own precision. The range "1.2-1" takes
  // 1.2.0 and 1.9.3 but neither 1.1.9 nor 2.0.0. A range without a dash is both bounds at once, so
  // "1.2" takes all of 1.2.
  return low && high && CompareOnBound(*v, *low) >= 0 && CompareOnBound(*v, *high) <= 0;
}

std::string LatestVersion(std::string_view versions_toml) {
  struct Candidate {
    std::vector<std::int64_t> numbers;
    bool release = false;  // no pre-release or build suffix
    std::string text;
    // Numbers decide first, so 1.3.0-rc1 ranks above 1.2.0 but below 1.3.0. The text comes last,
    // to make the choice independent of the order of the tables.
    bool operator<(const Candidate& o) const {
      if (numbers != o.numbers) return numbers < o.numbers;
      if (release != o.release) return !release;
      return text < o.text;
    }
  };
  // Two leaders are kept in one pass: the highest of all, and the highest not yanked. If 1.2.0 is
  // yanked and 1.1.0 is not, the result is 1.1.0; the yanked one is returned only when there is no
  // other.
  std::optional<Candidate> best, best_unyanked;
  for (const TomlTable& table : ParseTables(versions_toml)) {
    if (table.header.empty()) continue;
    // A header whose numbers do not read gets none and so ranks below any version with a non-zero
    // component.
    Candidate c{VersionNumbers(ReleasePart(table.header)).value_or(std::vector<std::int64_t>{}),
                ReleasePart(table.header).size() == table.header.size(), table.header};
    // Trailing zero components do not make a version higher.
    while (!c.numbers.empty() && c.numbers.back() == 0) c.numbers.pop_back();
    const bool yanked =
        std::any_of(table.entries.begin(), table.entries.end(),
                    [](const TomlEntry& e) { return e.key == "yanked" && IsTrue(e); });
    if (!best || *best < c) best = c;
    if (!yanked && (!best_unyanked || *best_unyanked < c)) best_unyanked = c;
  }
  if (best_unyanked) return best_unyanked->text;
  return best ? best->text : std::string();
}

std::vector<Dependency> VersionDependencies(std::string_view deps_toml,
                                            std::string_view compat_toml,
                                            std::string_view version) {
  const std::vector<TomlTable> compat = ParseTables(compat_toml);
  // Takes the first table that covers the version and also names the dependency; a covering table
  // without it does not end the search.
  auto requirements = [&](std::string_view dep) -> std::string {
    for (const TomlTable& table : compat) {
      if (!VersionInRange(version, table.header)) continue;
      for (const TomlEntry& entry : table.entries) {
        if (entry.key != dep) continue;
        std::string joined;
        // A list such as "0.5" and "1" is joined to "0.5, 1".
        for (const std::string& v : entry.values) joined += (joined.empty() ? "" : ", ") + v;
        return joined;
      }
    }
    // No requirement found is an empty text; the dependency itself is still listed.
    return {};
  };
  std::vector<Dependency> deps;
  std::set<std::string, std::less<>> seen;
  for (const TomlTable& table : ParseTables(deps_toml)) {
    if (!VersionInRange(version, table.header)) continue;
    for (const TomlEntry& entry : table.entries) {
      // Several ranges may cover the same version. A dependency named in more than one of them is
      // listed once, at its first place.
      if (!seen.insert(entry.key).second) continue;
      deps.push_back({entry.key, requirements(entry.key), std::string(scope::kRuntime), false});
    }
  }
  return deps;
}

std::string URLs::Registry(std::string_view name, std::string_view version) const {
  std::string url =
      "https://" + std::string(kJuliaHubHost) + "/ui/Packages/General/" + std::string(name);
  if (!version.empty()) url += "/" + std::string(version);
  return url;
}

std::string URLs::Documentation(std::string_view name, std::string_view version) const {
  // Without a version the address uses "stable" in its place. The base URL is not used here, nor
  // in Registry.
  return "https://" + std::string(kDocsHost) + "/General/" + std::string(name) + "/" +
         (version.empty() ? std::string("stable") : std::string(version)) + "/";
}

std::string URLs::Download(std::string_view, std::string_view) const { return {}; }

std::string URLs::PURL(std::string_view name, std::string_view version) const {
  std::string kept;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t start = i;
    // DecodeRune moves `i` past the character, which is why the loop has no step of its own. The
    // original bytes are copied, so a kept character of several bytes stays whole; "Foo!" becomes
    // "Foo".
    if (KeepInPURL(core::DecodeRune(name, i))) kept.append(name.substr(start, i - start));
  }
  return core::PURLOf(purl_type, kept, version);
}

core::RequestPath Registry::PackageDir(std::string_view name) const {
  // GetPackagePath is handed to Piece to shape the name, so "Example" becomes the directory
  // "E/Example".
  return Path().Lit("/").Piece(name, GetPackagePath);
}

Result<Package> Registry::ReadPackage(const Context& ctx, std::string_view name) const {
  // A missing Package.toml means that the package itself is missing.
  auto body = GetText(ctx, PackageDir(name).Lit("/Package.toml"), core::On404::Package(name));
  if (!body) return std::unexpected(body.error());
  packageInfo info = ParsePackageToml(*body);
  Package pkg;
  pkg.Name = std::move(info.name);
  pkg.Repository = std::move(info.repo);
  pkg.Metadata["uuid"] = std::move(info.uuid);
  pkg.Metadata["subdir"] = std::move(info.subdir);
  return pkg;
}

Result<std::vector<Version>> Registry::ReadVersions(const Context& ctx,
                                                    std::string_view name) const {
  auto body = GetText(ctx, PackageDir(name).Lit("/Versions.toml"), core::On404::Package(name));
  if (!body) return std::unexpected(body.error());
  // The keys are texts, so the order is not numeric: walked backwards, 1.9.0 comes before 1.10.0.
  // LatestVersion does its own comparison for this reason.
  std::map<std::string, versionInfo> parsed = ParseVersionsToml(*body);
  std::vector<Version> versions;
  versions.reserve(parsed.size());
  // The map orders its keys byte-wise; walking it backwards gives descending byte order.
  for (auto it = parsed.rbegin(); it != parsed.rend(); ++it) {
    Version& out = versions.emplace_back();
    out.Number = it->first;
    out.Metadata["git-tree-sha1"] = std::move(it->second.gitTreeSha1);
  }
  return versions;
}

Result<std::vector<Dependency>> Registry::ReadDependencies(const Context& ctx,
                                                           std::string_view name,
                                                           std::string_view version) const {
  // Read even when the caller names a version, since it shows whether the package and that version
  // exist. A missing Deps.toml could not tell, because it is also how a package without
  // dependencies looks.
  auto versions = GetText(ctx, PackageDir(name).Lit("/Versions.toml"), core::On404::Package(name));
  if (!versions) return std::unexpected(versions.error());
  std::string number(version);
  if (number.empty()) {
    // Empty only when the file has no table with a name, and then there is nothing to depend on
    // anything.
    number = LatestVersion(*versions);
    if (number.empty()) return std::vector<Dependency>{};
  } else if (!ParseVersionsToml(*versions).contains(number)) {
    return std::unexpected(NotFound(name, number));
  }
  // The registry leaves out Deps.toml for a package without dependencies, and Compat.toml for one
  // without requirements.
  auto is_missing = [](const Error& e) {
    const auto* http = e.As<HTTPError>();
    return http != nullptr && http->IsNotFound();
  };
  // The 404 must stay an HTTPError for is_missing to recognise it. Without this file the method
  // returns before it asks for Compat.toml.
  auto deps = GetText(ctx, PackageDir(name).Lit("/Deps.toml"), core::On404::PassThrough());
  if (!deps) {
    if (is_missing(deps.error())) return std::vector<Dependency>{};
    return std::unexpected(deps.error());
  }
  auto compat = GetText(ctx, PackageDir(name).Lit("/Compat.toml"), core::On404::PassThrough());
  if (!compat && !is_missing(compat.error())) return std::unexpected(compat.error());
  // A missing Compat.toml is passed on as empty text, which has no tables, so the dependencies are
  // listed with empty requirements.
  return VersionDependencies(*deps, compat ? *compat : std::string(), number);
}

}  // namespace tessary::julia
