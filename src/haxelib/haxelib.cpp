/*
 * Turns what a Haxelib service knows of one library into the adapter's package, versions,
 * dependencies and maintainers. Each Read method starts with Fetch, which posts the remoting call
 * and falls back to the JSON package-info document when that endpoint answers 404. FromInfos and
 * FromDocument convert the two answers into the same Library, so the Read methods do not ask which
 * one was used. What an answer lacks stays empty: dates and full names for the document,
 * dependencies for the remoting answer. RecordReader remembers the first value of a wrong kind,
 * and FromInfos checks for it after the last field is read.
 */
#include "haxelib/haxelib.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <utility>

#include "core/code_host.hpp"
#include "core/haxe_serialization.hpp"

namespace tessary::haxelib {

struct Contributor {
  std::string name;      // the Haxelib user name
  std::string fullname;  // only in the remoting answer
};

struct LibraryVersion {
  std::string number;
  std::string comments;
  Timestamp date;                              // only in the remoting answer
  // Read by ReadDependencies, which passes on the entries in this map's order.
  json::OrderedMap<std::string> dependencies;  // only in the package-info document
};

struct Library {
  bool remoting = false;  // read from the remoting answer, which carries no dependencies
  std::string name;
  std::string description;
  std::string website;
  std::string license;
  std::vector<std::string> tags;
  std::string owner;
  std::vector<Contributor> contributors;
  // ReadVersions reverses this list and ReadDependencies takes its last entry when no version is
  // named, so both conversions must append in the order received.
  std::vector<LibraryVersion> versions;  // in the service's order, oldest first
  std::int64_t downloads = 0;
};

namespace {

// ---- The package-info document (JSON) ----

struct versionInfo {
  std::string version;
  std::string comments;
  json::OrderedMap<std::string> dependencies;
};
constexpr auto JsonFields(const versionInfo*) {
  using T = versionInfo;
  // The date is listed without a member to hold it, so versions that come from this document have
  // no publication time.
  return json::Fields(json::Field("version", &T::version), json::Checked<std::string>("date"),
                      json::Field("comments", &T::comments),
                      json::Field("dependencies", &T::dependencies));
}

struct packageResponse {
  std::string name;
  std::string description;
  std::string website;
  std::string license;
  std::vector<std::string> tags;
  std::string owner;
  std::vector<std::string> contributors;
  std::vector<versionInfo> versions;
  std::int64_t downloads = 0;
};
constexpr auto JsonFields(const packageResponse*) {
  using T = packageResponse;
  return json::Fields(json::Field("name", &T::name), json::Field("description", &T::description),
                      json::Field("website", &T::website), json::Field("license", &T::license),
                      json::Field("tags", &T::tags), json::Field("owner", &T::owner),
                      json::Field("contributors", &T::contributors),
                      json::Field("versions", &T::versions),
                      json::Field("downloads", &T::downloads));
}

// Takes the document by value because its strings and maps are moved out piece by piece; the
// caller hands it over and must not read it afterwards.
Library FromDocument(packageResponse doc) {
  Library lib;
  lib.name = std::move(doc.name);
  lib.description = std::move(doc.description);
  lib.website = std::move(doc.website);
  lib.license = std::move(doc.license);
  lib.tags = std::move(doc.tags);
  lib.owner = std::move(doc.owner);
  lib.downloads = doc.downloads;
  // The document has only user names. The empty second field is the full name, which leaves
  // ReadMaintainers without a Name for libraries read this way.
  for (std::string& login : doc.contributors) lib.contributors.push_back({std::move(login), {}});
  for (versionInfo& v : doc.versions) {
    // The fields are filled by position: number, comments, date, dependencies. The empty braces
    // are the date, so a change to the field order of LibraryVersion has to be repeated here and
    // in FromInfos.
    lib.versions.push_back(
        {std::move(v.version), std::move(v.comments), {}, std::move(v.dependencies)});
  }
  return lib;
}

// ---- The remoting answer: the infos record of api.infos ----

std::string_view KindName(core::haxe::Kind kind) {
  using core::haxe::Kind;
  // There is no default label, so a compiler can warn about an enumerator left out. The return
  // after the switch serves a value outside the enumerators.
  switch (kind) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return "boolean";
    case Kind::kInt:
      return "integer";
    case Kind::kFloat:
      return "float";
    case Kind::kString:
      return "string";
    case Kind::kDate:
      return "date";
    case Kind::kBytes:
      return "bytes";
    case Kind::kArray:
      return "array";
    case Kind::kList:
      return "list";
    case Kind::kObject:
      return "object";
    case Kind::kStringMap:
      return "string map";
    case Kind::kIntMap:
      return "int map";
    case Kind::kException:
      return "exception";
  }
  return "value";
}

// Reads the fields of the record by their expected kinds. Every field read must have its kind
// or be null (or absent, which reads the same); the first one that does not is the error.
class RecordReader {
 public:
  // Set once by Expect and not overwritten. The readers carry on with empty values after a
  // mismatch, so the caller has to look here before it uses what they returned.
  std::optional<Error> error;

  // An absent field, a null and a wrong kind all give the empty text; only `error` tells the last
  // case apart. `where` is the path of the object itself, empty for the top record, and is used
  // only in the message.
  std::string Text(const core::haxe::Value& object, std::string_view key, std::string_view where) {
    const core::haxe::Value* v = object.Field(key);
    if (v == nullptr || v->IsNull()) return {};
    if (const std::string* s = v->AsString()) return *s;
    Mismatch(where, key, "string", *v);
    return {};
  }

  // An Int; also a Float with an integral value in range, as wide counts may be written.
  std::int64_t Integer(const core::haxe::Value& object, std::string_view key,
                       std::string_view where) {
    const core::haxe::Value* v = object.Field(key);
    if (v == nullptr || v->IsNull()) return 0;
    if (const std::int64_t* i = v->AsInt()) return *i;
    // 3.0 is read as 3, while 3.5 is a mismatch. NaN fails the comparison with its own truncation,
    // and infinity fails the size limit. That limit lies below 2^63, so the cast cannot overflow.
    if (const double* d = v->AsFloat();
        d != nullptr && std::trunc(*d) == *d && std::abs(*d) < 9.2e18) {
      return static_cast<std::int64_t>(*d);
    }
    Mismatch(where, key, "integer", *v);
    return 0;
  }

  // A date ("v"), or its text "YYYY-MM-DD HH:MM:SS" as the service keeps it, as UTC; unset when
  // absent or outside the years 1 to 9999.
  Timestamp Date(const core::haxe::Value& object, std::string_view key, std::string_view where) {
    const core::haxe::Value* v = object.Field(key);
    if (v == nullptr || v->IsNull()) return {};
    if (const std::string* s = v->AsString()) {
      std::string text = *s;
      // In "2020-01-02 03:04:05" the space is at index 10, and the parser is given
      // "2020-01-02T03:04:05". The size test keeps the index in range for shorter texts, which are
      // passed on as they are.
      if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
      return Timestamp::ParseDateTimeUTC(text);
    }
    const double* millis = v->AsDateMillis();
    if (millis == nullptr) {
      Mismatch(where, key, "date", *v);
      return {};
    }
    constexpr double kFirst = -62135596800000.0;  // 0001-01-01T00:00:00Z
    constexpr double kLast = 253402300799999.0;   // 9999-12-31T23:59:59.999Z
    // Written as a negated "inside the range" so that NaN, which fails both comparisons, is also
    // left unset. No error is recorded here: an odd date does not cost the caller the whole
    // library.
    if (!(*millis >= kFirst && *millis <= kLast)) return {};
    // Rounding down rather than towards zero keeps the remainder non-negative before 1970: -1500
    // ms gives -2 seconds and 500 ms, thus 500000000 nanoseconds.
    const double whole = std::floor(*millis / 1000.0);
    // Rounding a remainder just under 1000 ms could give a full 1000000000 nanoseconds; the clamp
    // holds it at 999999999, within the same second.
    const auto nanos = static_cast<std::int32_t>(
        std::clamp(std::round((*millis - whole * 1000.0) * 1e6), 0.0, 999999999.0));
    return Timestamp::FromUnix(static_cast<std::int64_t>(whole), nanos);
  }

  // The items of an array or list field (none when absent or null).
  const core::haxe::Items* Sequence(const core::haxe::Value& object, std::string_view key,
                                    std::string_view where) {
    // The result is never null, so callers can loop without a test. The empty list is static
    // because its address is returned and must stay valid after the call.
    static const core::haxe::Items kNone;
    const core::haxe::Value* v = object.Field(key);
    if (v == nullptr || v->IsNull()) return &kNone;
    if (const core::haxe::Items* items = v->AsSequence()) return items;
    Mismatch(where, key, "array", *v);
    return &kNone;
  }

  // False, with the error "expected WANT, got KIND" at `where` (the first such), unless `ok`.
  bool Expect(const core::haxe::Value& v, std::string_view where, std::string_view want, bool ok) {
    if (ok) return true;
    // Later failures still return false but leave the first message in place, so the error names
    // the earliest wrong value in reading order.
    if (!error) {
      error = MakeError(DecodeError(std::string(where), "expected " + std::string(want) + ", got " +
                                                            std::string(KindName(v.kind()))));
    }
    return false;
  }

 private:
  // Names the field by its full path: `where` "versions[2]" and key "date" give
  // "versions[2].date", and an empty `where` gives "date" without a leading dot.
  void Mismatch(std::string_view where, std::string_view key, std::string_view want,
                const core::haxe::Value& v) {
    std::string path(where);
    if (!path.empty()) path += '.';
    path += key;
    // Goes through Expect with `ok` false, so that the wording and the rule that the first error
    // stays are kept in one place.
    Expect(v, path, want, false);
  }
};

// Positions count from 0 as in the answer: the first tag is "tags[0]".
std::string Indexed(std::string_view key, std::size_t i) {
  return std::string(key) + "[" + std::to_string(i) + "]";
}

Result<Library> FromInfos(const core::haxe::Value& infos) {
  RecordReader r;
  // A record that is no object ends the reading at once. Expect has set the error whenever it
  // returns false, so it can be dereferenced. Mismatches further down do not return early; they
  // are collected for the check at the end.
  if (!r.Expect(infos, "", "object", infos.AsObject() != nullptr)) return std::unexpected(*r.error);
  Library lib;
  lib.remoting = true;
  lib.name = r.Text(infos, "name", "");
  lib.description = r.Text(infos, "desc", "");
  lib.website = r.Text(infos, "website", "");
  lib.license = r.Text(infos, "license", "");
  lib.owner = r.Text(infos, "owner", "");
  lib.downloads = r.Integer(infos, "downloads", "");
  const core::haxe::Items* tags = r.Sequence(infos, "tags", "");
  for (std::size_t i = 0; i < tags->size(); ++i) {
    const core::haxe::Value& tag = (*tags)[i];
    // A null entry is skipped without an error, in line with null fields. The index still counts
    // it, so the path in a later error matches the answer.
    if (tag.IsNull()) continue;
    if (r.Expect(tag, Indexed("tags", i), "string", tag.AsString() != nullptr)) {
      lib.tags.push_back(*tag.AsString());
    }
  }
  const core::haxe::Items* contributors = r.Sequence(infos, "contributors", "");
  for (std::size_t i = 0; i < contributors->size(); ++i) {
    const core::haxe::Value& c = (*contributors)[i];
    const std::string where = Indexed("contributors", i);
    // The null test has to come first: Expect would record a null entry as an error.
    if (c.IsNull() || !r.Expect(c, where, "object", c.AsObject() != nullptr)) continue;
    // Braces evaluate their items from left to right, so a wrong "name" is reported ahead of a
    // wrong "fullname".
    lib.contributors.push_back({r.Text(c, "name", where), r.Text(c, "fullname", where)});
  }
  const core::haxe::Items* versions = r.Sequence(infos, "versions", "");
  for (std::size_t i = 0; i < versions->size(); ++i) {
    const core::haxe::Value& v = (*versions)[i];
    const std::string where = Indexed("versions", i);
    if (v.IsNull() || !r.Expect(v, where, "object", v.AsObject() != nullptr)) continue;
    // The version number is in the entry's "name" field. The empty last item is the dependencies,
    // which this answer does not carry.
    lib.versions.push_back(
        {r.Text(v, "name", where), r.Text(v, "comments", where), r.Date(v, "date", where), {}});
  }
  // Read, so that a wrong kind there fails like anywhere else, but not used.
  (void)r.Text(infos, "curversion", "");
  // One wrong kind anywhere rejects the whole library, even though the other fields were read.
  if (r.error) return std::unexpected(*r.error);
  return lib;
}

}  // namespace

std::string URLs::Registry(std::string_view name, std::string_view version) const {
  std::string url = base_url + "/p/" + std::string(name);
  if (!version.empty()) url += "/" + std::string(version);
  return url;
}

std::string URLs::Download(std::string_view name, std::string_view version) const {
  // The archive name contains the version, so without one there is no address to give.
  if (version.empty()) return {};
  std::string file = std::string(name) + "-" + std::string(version);
  // Dots in the library name are replaced as well, but the extension is added afterwards and keeps
  // its dot: "a.b" at "1.2.0" gives "a,b-1,2,0.zip".
  std::replace(file.begin(), file.end(), '.', ',');
  return base_url + "/files/3.0/" + file + ".zip";
}

Result<Library> Registry::Fetch(const Context& ctx, std::string_view name) const {
  const std::string call =
      core::haxe::RemotingCall({"api", "infos"}, {core::haxe::Value::String(std::string(name))});
  // The 404 has to come through as an HTTPError, since it is what selects the JSON document below.
  // Turned into a missing package here, it would end the fetch before that fallback.
  auto answer = PostForm(ctx, RemotingPath(), {{"__x", call}}, {{"X-Haxe-Remoting", "1"}},
                         core::On404::PassThrough());
  if (!answer) {
    const auto* http = answer.error().As<HTTPError>();
    // Other failures, including those that are no HTTPError, are returned as they are: they do not
    // show that the remoting endpoint is absent.
    if (http == nullptr || !http->IsNotFound()) return std::unexpected(answer.error());
    // No remoting endpoint here: a mirror that serves the JSON document.
    auto doc = GetJSON<packageResponse>(ctx, InfoPath(name), core::On404::Package(name));
    if (!doc) return std::unexpected(doc.error());
    return FromDocument(std::move(*doc));
  }
  auto value = core::haxe::ReadRemotingAnswer(*answer);
  if (!value) return std::unexpected(value.error());
  // The service throws for a library it does not have.
  if (value->kind() == core::haxe::Kind::kException) return std::unexpected(NotFound(name));
  // An answer that is neither an exception nor an object, such as null, becomes a decode error in
  // FromInfos rather than a missing library.
  return FromInfos(*value);
}

Result<Package> Registry::ReadPackage(const Context& ctx, std::string_view name) const {
  auto lib = Fetch(ctx, name);
  if (!lib) return std::unexpected(lib.error());
  Package pkg;
  pkg.Name = std::move(lib->name);
  pkg.Description = std::move(lib->description);
  // Must run before the website is moved into Homepage on the next line. A GitHub address fills
  // both fields; another address fills Homepage only.
  if (lib->website.find(core::kGitHubHost) != std::string::npos) pkg.Repository = lib->website;
  pkg.Homepage = std::move(lib->website);
  pkg.Licenses = std::move(lib->license);
  pkg.Keywords = std::move(lib->tags);
  pkg.Metadata["owner"] = std::move(lib->owner);
  pkg.Metadata["downloads"] = lib->downloads;
  std::vector<std::string> contributors;
  contributors.reserve(lib->contributors.size());
  // Only user names go into the metadata; full names are given out by ReadMaintainers.
  for (Contributor& c : lib->contributors) contributors.push_back(std::move(c.name));
  pkg.Metadata["contributors"] = std::move(contributors);
  return pkg;
}

Result<std::vector<Version>> Registry::ReadVersions(const Context& ctx,
                                                    std::string_view name) const {
  auto lib = Fetch(ctx, name);
  if (!lib) return std::unexpected(lib.error());
  std::vector<Version> versions;
  versions.reserve(lib->versions.size());
  for (LibraryVersion& v : lib->versions) {
    Version& out = versions.emplace_back();
    out.Number = std::move(v.number);
    // The license belongs to the library as a whole, so it is copied to each version and not
    // moved.
    out.Licenses = lib->license;
    out.PublishedAt = v.date;
    out.Metadata["comments"] = std::move(v.comments);
  }
  // Reversed: the last entry of the service's list comes first.
  std::reverse(versions.begin(), versions.end());
  return versions;
}

Result<std::vector<Dependency>> Registry::ReadDependencies(const Context& ctx,
                                                           std::string_view name,
                                                           std::string_view version) const {
  auto lib = Fetch(ctx, name);
  if (!lib) return std::unexpected(lib.error());
  std::vector<LibraryVersion>& versions = lib->versions;
  // Starts at the last entry, or at the end iterator for an empty list, where std::prev would be
  // undefined. A named version replaces this choice below.
  auto it = versions.empty() ? versions.end() : std::prev(versions.end());
  if (!version.empty()) {
    // The number is compared as exact text. In a library without versions the search also ends at
    // the end iterator, so a named version is reported as not found there too.
    it = std::find_if(versions.begin(), versions.end(),
                      [&](const LibraryVersion& v) { return v.number == version; });
    if (it == versions.end()) {
      return std::unexpected(NotFound(name, version));
    }
  }
  std::vector<Dependency> deps;
  // A library without versions has nothing that could depend on anything.
  if (it == versions.end()) return deps;
  deps.reserve(it->dependencies.size());
  for (auto& [library, required] : it->dependencies) {
    deps.push_back({library, std::move(required), std::string(scope::kRuntime), false});
  }
  return deps;
}

Result<std::vector<Maintainer>> Registry::ReadMaintainers(const Context& ctx,
                                                          std::string_view name) const {
  auto lib = Fetch(ctx, name);
  if (!lib) return std::unexpected(lib.error());
  std::vector<Maintainer> maintainers;
  // One more than the contributors, for an owner who may not be among them.
  maintainers.reserve(lib->contributors.size() + 1);
  if (!lib->owner.empty()) {
    Maintainer& m = maintainers.emplace_back();
    m.Login = lib->owner;
    m.Role = "owner";
    // The owner's full name is on their entry among the contributors, when they are one.
    for (const Contributor& c : lib->contributors) {
      // An entry with the owner's name but no full name does not stop the search; a later one may
      // still supply it.
      if (c.name == lib->owner && !c.fullname.empty()) {
        m.Name = c.fullname;
        break;
      }
    }
  }
  for (Contributor& c : lib->contributors) {
    // Skips the owner, already listed above, and entries without a name. The owner's login was
    // copied and not moved there because this comparison still needs it.
    if (c.name.empty() || c.name == lib->owner) continue;
    Maintainer& m = maintainers.emplace_back();
    m.Login = std::move(c.name);
    m.Name = std::move(c.fullname);
    m.Role = "contributor";
  }
  return maintainers;
}

}  // namespace tessary::haxelib
