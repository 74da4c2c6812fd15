// Checks over the uniform records that the adapter fuzz targets share: every text a record holds,
// metadata included, must be valid UTF-8.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/text.hpp"
#include "tessary/records.hpp"

namespace tessary::fuzz {

inline bool ValidText(const std::string& s) { return core::IsValidUTF8(s); }

inline bool ValidText(const JsonValue& v) {
  if (const std::string* s = v.AsString()) return ValidText(*s);
  if (const JsonValue::Array* a = v.AsArray()) {
    for (const auto& e : *a) {
      if (!ValidText(e)) return false;
    }
  }
  if (const JsonValue::Object* o = v.AsObject()) {
    for (const auto& [k, e] : *o) {
      if (!ValidText(k) || !ValidText(e)) return false;
    }
  }
  return true;
}

inline bool ValidText(const NpmDist& d) {
  return ValidText(d.shasum) && ValidText(d.tarball) && ValidText(d.integrity);
}

inline bool ValidText(const MetadataValue& v);

template <class T>
bool ValidText(const std::vector<T>& list) {
  for (const auto& e : list) {
    if (!ValidText(e)) return false;
  }
  return true;
}

template <class T>
bool ValidText(const std::map<std::string, T>& map) {
  for (const auto& [k, v] : map) {
    if (!ValidText(k) || !ValidText(v)) return false;
  }
  return true;
}

inline bool ValidText(const std::optional<NuGetDeprecation>& d) {
  return !d || (ValidText(d->message) && ValidText(d->reasons));
}

inline bool ValidText(const MetadataValue& v) {
  return std::visit(
      [](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, std::int64_t> || std::is_same_v<X, bool>) {
          return true;
        } else {
          return ValidText(x);
        }
      },
      v);
}

inline bool ValidText(const Package& p) {
  return ValidText(p.Name) && ValidText(p.Description) && ValidText(p.Homepage) &&
         ValidText(p.Repository) && ValidText(p.Licenses) && ValidText(p.Keywords) &&
         ValidText(p.Namespace) && ValidText(p.Metadata);
}

inline bool ValidText(const Version& v) {
  return ValidText(v.Number) && ValidText(v.Licenses) && ValidText(v.Integrity) &&
         ValidText(v.Metadata);
}

}  // namespace tessary::fuzz
