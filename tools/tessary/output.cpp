/*
 * Turns the library's records into the text a command prints, in two layers. The Write functions
 * each put one value into a JsonWriter that the caller owns, and nest: a package or version writes
 * its metadata, which may descend into free-form JSON. The Format functions look at the options
 * first: a table is built row by row from the record's fields, otherwise JsonList or JsonRecord
 * sets up the writer and calls a Write function back. JSON carries the fuller record, while the
 * tables of versions and maintainers show a selection of fields.
 */
#include "output.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include "help.hpp"
#include "terminal.hpp"

namespace tessary_cli {
namespace {

void WriteStrings(JsonWriter& w, const std::vector<std::string>& list) {
  w.BeginArray();
  for (const auto& s : list) w.String(s);
  w.EndArray();
}

}  // namespace

// Visits the held alternative and calls itself for the elements of arrays and objects, so the call
// depth follows the nesting of the value. The branches are chosen at compile time for each
// alternative, which lets every branch use calls that would not compile for the other types.
void WriteJsonValue(JsonWriter& w, const tessary::JsonValue& value) {
  std::visit(
      [&w](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          w.Null();
        } else if constexpr (std::is_same_v<T, bool>) {
          w.Bool(v);
        } else if constexpr (std::is_same_v<T, double>) {
          w.Double(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          w.String(v);
        } else if constexpr (std::is_same_v<T, tessary::JsonValue::Array>) {
          w.BeginArray();
          for (const auto& e : v) WriteJsonValue(w, e);
          w.EndArray();
        } else {
          // What is left must be an object. If the variant gains an alternative, the build stops
          // here until it gets a branch of its own.
          static_assert(std::is_same_v<T, tessary::JsonValue::Object>);
          w.BeginObject();
          for (const auto& [k, e] : v) {
            w.Key(k);
            WriteJsonValue(w, e);
          }
          w.EndObject();
        }
      },
      value.Get());
}

// Same dispatch as WriteJsonValue, on the exact stored type, so each map shape needs its own
// branch to write its values. The std::map branches put out their keys in sorted order.
void WriteMetadataValue(JsonWriter& w, const tessary::MetadataValue& value) {
  std::visit(
      [&w](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          w.String(v);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          w.Int(v);
        } else if constexpr (std::is_same_v<T, bool>) {
          w.Bool(v);
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          WriteStrings(w, v);
        } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
          w.BeginObject();
          for (const auto& [k, e] : v) {
            w.Key(k);
            w.String(e);
          }
          w.EndObject();
        } else if constexpr (std::is_same_v<T, std::map<std::string, std::vector<std::string>>>) {
          w.BeginObject();
          for (const auto& [k, e] : v) {
            w.Key(k);
            WriteStrings(w, e);
          }
          w.EndObject();
        } else if constexpr (std::is_same_v<T, std::map<std::string, tessary::JsonValue>>) {
          w.BeginObject();
          for (const auto& [k, e] : v) {
            w.Key(k);
            WriteJsonValue(w, e);
          }
          w.EndObject();
        } else if constexpr (std::is_same_v<T, tessary::JsonValue>) {
          WriteJsonValue(w, v);
        } else if constexpr (std::is_same_v<T, tessary::NpmDist>) {
          w.BeginObject();
          w.Member("shasum", v.shasum);
          w.Member("tarball", v.tarball);
          w.Member("integrity", v.integrity);
          w.EndObject();
        } else {
          static_assert(std::is_same_v<T, std::optional<tessary::NuGetDeprecation>>);
          // An unset deprecation still has to write a value, because WriteMetadata has already
          // written its key. The return leaves only the visitor, and the caller goes on with the
          // next entry.
          if (!v) {
            w.Null();
            return;
          }
          w.BeginObject();
          w.Member("message", v->message);
          w.Key("reasons");
          WriteStrings(w, v->reasons);
          w.EndObject();
        }
      },
      value);
}

void WriteMetadata(JsonWriter& w, const tessary::Metadata& metadata) {
  w.BeginObject();
  for (const auto& [k, v] : metadata) {
    w.Key(k);
    WriteMetadataValue(w, v);
  }
  w.EndObject();
}

// Text fields are written even when empty, so the object keeps the same keys from package to
// package. Only Metadata depends on the flag: with false the key is left out altogether, which
// differs from an empty object for a package without metadata.
void WritePackage(JsonWriter& w, const tessary::Package& p, bool metadata) {
  w.BeginObject();
  w.Member("Name", p.Name);
  w.Member("Description", p.Description);
  w.Member("Homepage", p.Homepage);
  w.Member("Repository", p.Repository);
  w.Member("Licenses", p.Licenses);
  w.Key("Keywords");
  WriteStrings(w, p.Keywords);
  w.Member("Namespace", p.Namespace);
  if (metadata) {
    w.Key("Metadata");
    WriteMetadata(w, p.Metadata);
  }
  w.EndObject();
}

void WriteVersion(JsonWriter& w, const tessary::Version& v, bool metadata) {
  w.BeginObject();
  w.Member("Number", v.Number);
  w.Key("PublishedAt");
  // The key is already out, so both branches must write exactly one value. An unset time becomes
  // null here, whereas the table shows it as "-".
  if (v.PublishedAt.IsSet()) {
    w.String(v.PublishedAt.FormatRFC3339());
  } else {
    w.Null();
  }
  w.Member("Licenses", v.Licenses);
  w.Member("Integrity", v.Integrity);
  w.Member("Status", tessary::ToString(v.Status));
  if (metadata) {
    w.Key("Metadata");
    WriteMetadata(w, v.Metadata);
  }
  w.EndObject();
}

void WriteDependency(JsonWriter& w, const tessary::Dependency& d) {
  w.BeginObject();
  w.Member("Name", d.Name);
  w.Member("Requirements", d.Requirements);
  w.Member("Scope", d.Scope);
  w.Key("Optional");
  w.Bool(d.Optional);
  w.EndObject();
}

void WriteMaintainer(JsonWriter& w, const tessary::Maintainer& m) {
  w.BeginObject();
  w.Member("UUID", m.UUID);
  w.Member("Login", m.Login);
  w.Member("Name", m.Name);
  w.Member("Email", m.Email);
  w.Member("URL", m.URL);
  w.Member("Role", m.Role);
  w.EndObject();
}

tessary::PackageURLs URLsOf(const tessary::URLBuilder& urls, std::string_view name,
                            std::string_view version) {
  // The braces fill the result by position, so the order of these four calls has to match the
  // order of the members in PackageURLs.
  return {urls.Registry(name, version), urls.Download(name, version), urls.PURL(name, version),
          urls.Documentation(name, version)};
}

void WriteURLs(JsonWriter& w, const tessary::PackageURLs& urls) {
  w.BeginObject();
  w.Member("Registry", urls.Registry);
  w.Member("Download", urls.Download);
  w.Member("PURL", urls.PURL);
  w.Member("Documentation", urls.Documentation);
  w.EndObject();
}

void WriteEcosystem(JsonWriter& w, const EcosystemEntry& e) {
  w.BeginObject();
  w.Member("id", e.id);
  w.Member("default_url", e.default_url);
  w.EndObject();
}

// A package or a set of URLs becomes one object, and the remaining alternatives are vectors that
// become an array, empty for an empty vector. The metadata flag matters only for packages and
// versions.
void WriteBatchValue(JsonWriter& w, const tessary::BatchValue& value, bool metadata) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, tessary::Package>) {
          WritePackage(w, v, metadata);
        } else if constexpr (std::is_same_v<T, tessary::PackageURLs>) {
          WriteURLs(w, v);
        } else {
          w.BeginArray();
          for (const auto& e : v) {
            // The test is on the vector type T, not on the element, and is settled at compile
            // time, so each vector type gets a loop with a single writer call.
            if constexpr (std::is_same_v<T, std::vector<tessary::Version>>) {
              WriteVersion(w, e, metadata);
            } else if constexpr (std::is_same_v<T, std::vector<tessary::Dependency>>) {
              WriteDependency(w, e);
            } else {
              static_assert(std::is_same_v<T, std::vector<tessary::Maintainer>>);
              WriteMaintainer(w, e);
            }
          }
          w.EndArray();
        }
      },
      value);
}

namespace {

// A list as one JSON array, or as JSON Lines (one compact value per line, nothing for an empty
// list); `write` writes one element.
template <class T, class Write>
std::string JsonList(const std::vector<T>& items, const OutputOptions& o, Write write) {
  // Each element gets a fresh compact writer, whatever o.compact says, because an indented value
  // would spread over several lines. Nothing is added between elements: the newline that ends each
  // Text() separates them. Three versions give three lines here, but one array of three in the
  // other format.
  if (o.format == Format::kJsonLines) {
    std::string out;
    for (const auto& item : items) {
      JsonWriter w(true);
      write(w, item);
      out += w.Text();
    }
    return out;
  }
  JsonWriter w(o.compact);
  w.BeginArray();
  for (const auto& item : items) write(w, item);
  w.EndArray();
  return w.Text();
}

// One record as a JSON document (one line for JSON Lines).
template <class Write>
std::string JsonRecord(const OutputOptions& o, Write write) {
  // JSON Lines forces the compact form even if the option is off. The callback has to write
  // exactly one value, since the writer holds a single document.
  JsonWriter w(o.compact || o.format == Format::kJsonLines);
  write(w);
  return w.Text();
}

// A Metadata value as a table shows it: a text as it is, anything else as compact JSON.
std::string MetadataCell(const tessary::MetadataValue& value) {
  // A string skips the writer, so it appears without JSON quotes. It is returned raw, which is
  // fine because Table::AddRow escapes it.
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  JsonWriter w(true);
  WriteMetadataValue(w, value);
  std::string out = w.Text();
  // The document's closing newline has to go, or AddRow would escape it and the cell would end in
  // a visible "\n".
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The separator depends on the text so far, not on the position: "a" and "b" give "a, b", and an
// empty list gives an empty string, which the table shows as "-".
std::string Joined(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& s : list) {
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

}  // namespace

std::string FormatPackage(const tessary::Package& p, const OutputOptions& o) {
  if (o.format != Format::kTable) {
    return JsonRecord(o, [&](JsonWriter& w) { WritePackage(w, p, o.metadata); });
  }
  Table t({"FIELD", "VALUE"});
  t.AddRow({"Name", p.Name});
  t.AddRow({"Description", p.Description});
  t.AddRow({"Homepage", p.Homepage});
  t.AddRow({"Repository", p.Repository});
  t.AddRow({"Licenses", p.Licenses});
  t.AddRow({"Keywords", Joined(p.Keywords)});
  t.AddRow({"Namespace", p.Namespace});
  if (o.metadata) {
    // Each metadata entry gets its own row, with the prefix keeping it apart from the fixed
    // fields: a key "x" is shown as "Metadata.x".
    for (const auto& [key, value] : p.Metadata) t.AddRow({"Metadata." + key, MetadataCell(value)});
  }
  return t.Render();
}

std::string FormatVersions(const std::vector<tessary::Version>& versions, const OutputOptions& o) {
  if (o.format != Format::kTable) {
    return JsonList(versions, o, [&](JsonWriter& w, const tessary::Version& v) {
      WriteVersion(w, v, o.metadata);
    });
  }
  Table t({"NUMBER", "PUBLISHED", "STATUS", "LICENSES"});
  for (const auto& v : versions) {
    // An unset time is passed as an empty string, which AddRow turns into "-". Integrity and
    // Metadata have no column and appear only in the JSON formats.
    t.AddRow({v.Number, v.PublishedAt.IsSet() ? v.PublishedAt.FormatRFC3339() : std::string(),
              std::string(tessary::ToString(v.Status)), v.Licenses});
  }
  return t.Render();
}

std::string FormatDependencies(const std::vector<tessary::Dependency>& deps,
                               const OutputOptions& o) {
  // WriteDependency already has the shape JsonList calls, a writer and an item, so it is passed
  // directly. WriteVersion needs a lambda because its default argument does not carry over to a
  // call through a function pointer.
  if (o.format != Format::kTable) return JsonList(deps, o, WriteDependency);
  Table t({"NAME", "REQUIREMENTS", "SCOPE", "OPTIONAL"});
  for (const auto& d : deps) t.AddRow({d.Name, d.Requirements, d.Scope, d.Optional ? "yes" : "no"});
  return t.Render();
}

std::string FormatMaintainers(const std::vector<tessary::Maintainer>& maintainers,
                              const OutputOptions& o) {
  if (o.format != Format::kTable) return JsonList(maintainers, o, WriteMaintainer);
  // UUID, URL and Role are left out of the table and appear only in JSON.
  Table t({"LOGIN", "NAME", "EMAIL"});
  for (const auto& m : maintainers) t.AddRow({m.Login, m.Name, m.Email});
  return t.Render();
}

std::string FormatURLs(const tessary::PackageURLs& urls, const OutputOptions& o) {
  if (o.format != Format::kTable) {
    return JsonRecord(o, [&](JsonWriter& w) { WriteURLs(w, urls); });
  }
  Table t({"FIELD", "VALUE"});
  t.AddRow({"Registry", urls.Registry});
  t.AddRow({"Download", urls.Download});
  t.AddRow({"PURL", urls.PURL});
  t.AddRow({"Documentation", urls.Documentation});
  return t.Render();
}

std::string FormatEcosystems(const std::vector<EcosystemEntry>& entries, const OutputOptions& o) {
  if (o.format != Format::kTable) return JsonList(entries, o, WriteEcosystem);
  Table t({"ID", "SERVES", "DEFAULT URL"});
  // The middle column is looked up from the id for the table alone; the JSON entry has just the id
  // and the default URL.
  for (const auto& e : entries) t.AddRow({e.id, std::string(EcosystemAbout(e.id)), e.default_url});
  return t.Render();
}

}  // namespace tessary_cli
