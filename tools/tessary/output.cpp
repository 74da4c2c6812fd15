#include "output.hpp"

#include <type_traits>
#include <variant>

namespace tessary_cli {
namespace {

void WriteStrings(JsonWriter& w, const std::vector<std::string>& list) {
  w.BeginArray();
  for (const auto& s : list) w.String(s);
  w.EndArray();
}

}  // namespace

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

void WritePackage(JsonWriter& w, const tessary::Package& p) {
  w.BeginObject();
  w.Member("Name", p.Name);
  w.Member("Description", p.Description);
  w.Member("Homepage", p.Homepage);
  w.Member("Repository", p.Repository);
  w.Member("Licenses", p.Licenses);
  w.Key("Keywords");
  WriteStrings(w, p.Keywords);
  w.Member("Namespace", p.Namespace);
  w.Key("Metadata");
  WriteMetadata(w, p.Metadata);
  w.EndObject();
}

void WriteVersions(JsonWriter& w, const std::vector<tessary::Version>& versions) {
  w.BeginArray();
  for (const auto& v : versions) {
    w.BeginObject();
    w.Member("Number", v.Number);
    w.Key("PublishedAt");
    if (v.PublishedAt.IsSet()) {
      w.String(v.PublishedAt.FormatRFC3339());
    } else {
      w.Null();
    }
    w.Member("Licenses", v.Licenses);
    w.Member("Integrity", v.Integrity);
    w.Member("Status", tessary::ToString(v.Status));
    w.Key("Metadata");
    WriteMetadata(w, v.Metadata);
    w.EndObject();
  }
  w.EndArray();
}

void WriteDependencies(JsonWriter& w, const std::vector<tessary::Dependency>& deps) {
  w.BeginArray();
  for (const auto& d : deps) {
    w.BeginObject();
    w.Member("Name", d.Name);
    w.Member("Requirements", d.Requirements);
    w.Member("Scope", d.Scope);
    w.Key("Optional");
    w.Bool(d.Optional);
    w.EndObject();
  }
  w.EndArray();
}

void WriteMaintainers(JsonWriter& w, const std::vector<tessary::Maintainer>& maintainers) {
  w.BeginArray();
  for (const auto& m : maintainers) {
    w.BeginObject();
    w.Member("UUID", m.UUID);
    w.Member("Login", m.Login);
    w.Member("Name", m.Name);
    w.Member("Email", m.Email);
    w.Member("URL", m.URL);
    w.Member("Role", m.Role);
    w.EndObject();
  }
  w.EndArray();
}

void WriteURLs(JsonWriter& w, const tessary::URLBuilder& urls, std::string_view name,
               std::string_view version) {
  w.BeginObject();
  w.Member("Registry", urls.Registry(name, version));
  w.Member("Download", urls.Download(name, version));
  w.Member("PURL", urls.PURL(name, version));
  w.Member("Documentation", urls.Documentation(name, version));
  w.EndObject();
}

void WriteEcosystems(JsonWriter& w, const std::vector<EcosystemEntry>& entries) {
  w.BeginArray();
  for (const auto& e : entries) {
    w.BeginObject();
    w.Member("id", e.id);
    w.Member("default_url", e.default_url);
    w.EndObject();
  }
  w.EndArray();
}

}  // namespace tessary_cli
