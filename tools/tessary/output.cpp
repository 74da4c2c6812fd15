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
          w.Key("shasum");
          w.String(v.shasum);
          w.Key("tarball");
          w.String(v.tarball);
          w.Key("integrity");
          w.String(v.integrity);
          w.EndObject();
        } else {
          static_assert(std::is_same_v<T, std::optional<tessary::NuGetDeprecation>>);
          if (!v) {
            w.Null();
            return;
          }
          w.BeginObject();
          w.Key("message");
          w.String(v->message);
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
  w.Key("Name");
  w.String(p.Name);
  w.Key("Description");
  w.String(p.Description);
  w.Key("Homepage");
  w.String(p.Homepage);
  w.Key("Repository");
  w.String(p.Repository);
  w.Key("Licenses");
  w.String(p.Licenses);
  w.Key("Keywords");
  WriteStrings(w, p.Keywords);
  w.Key("Namespace");
  w.String(p.Namespace);
  w.Key("Metadata");
  WriteMetadata(w, p.Metadata);
  w.EndObject();
}

void WriteVersions(JsonWriter& w, const std::vector<tessary::Version>& versions) {
  w.BeginArray();
  for (const auto& v : versions) {
    w.BeginObject();
    w.Key("Number");
    w.String(v.Number);
    w.Key("PublishedAt");
    if (v.PublishedAt.IsSet()) {
      w.String(v.PublishedAt.FormatRFC3339());
    } else {
      w.Null();
    }
    w.Key("Licenses");
    w.String(v.Licenses);
    w.Key("Integrity");
    w.String(v.Integrity);
    w.Key("Status");
    w.String(tessary::ToString(v.Status));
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
    w.Key("Name");
    w.String(d.Name);
    w.Key("Requirements");
    w.String(d.Requirements);
    w.Key("Scope");
    w.String(d.Scope);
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
    w.Key("UUID");
    w.String(m.UUID);
    w.Key("Login");
    w.String(m.Login);
    w.Key("Name");
    w.String(m.Name);
    w.Key("Email");
    w.String(m.Email);
    w.Key("URL");
    w.String(m.URL);
    w.Key("Role");
    w.String(m.Role);
    w.EndObject();
  }
  w.EndArray();
}

void WriteURLs(JsonWriter& w, const tessary::URLBuilder& urls, std::string_view name,
               std::string_view version) {
  w.BeginObject();
  w.Key("Registry");
  w.String(urls.Registry(name, version));
  w.Key("Download");
  w.String(urls.Download(name, version));
  w.Key("PURL");
  w.String(urls.PURL(name, version));
  w.Key("Documentation");
  w.String(urls.Documentation(name, version));
  w.EndObject();
}

void WriteEcosystems(JsonWriter& w, const std::vector<EcosystemEntry>& entries) {
  w.BeginArray();
  for (const auto& e : entries) {
    w.BeginObject();
    w.Key("id");
    w.String(e.id);
    w.Key("default_url");
    w.String(e.default_url);
    w.EndObject();
  }
  w.EndArray();
}

}  // namespace tessary_cli
