/*
 * Parses Package URL text into its components, brings them into canonical form, writes them back
 * as text and resolves them to a package target. Parsing splits the raw text before it
 * percent-decodes the pieces, then hands them to CanonicalizePackageURL. The writers and
 * ResolvePackageURL go through that same function, so the type rules live in one place. Write
 * checks nothing itself and leaves that to its callers. The table of built-in adapters links purl
 * types to ecosystem ids in both directions.
 */
#include "tessary/package_url.hpp"

#include <algorithm>
#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/builtin.hpp"
#include "core/package_url.hpp"
#include "core/text.hpp"
#include "core/url.hpp"

namespace tessary {
namespace {

constexpr bool IsAlnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Characters written as they are in every part: RFC 3986 unreserved characters, sub-delimiters
// and ":". Everything else ("@", "?", "#", "%", "/", blanks, control characters, non-ASCII bytes,
// and the few other ASCII signs) is percent-encoded.
constexpr bool KeepInSegment(char c) {
  return IsAlnum(c) || std::string_view("-._~!$&'()*+,;=:").find(c) != std::string_view::npos;
}

// A qualifier value also keeps "/", and encodes "&" and "=", which separate the qualifiers.
constexpr bool KeepInQualifierValue(char c) {
  return c == '/' || (c != '&' && c != '=' && KeepInSegment(c));
}

// Works byte by byte, so a multi-byte UTF-8 character gets one escape for each of its bytes.
// `keep` decides which bytes pass unescaped.
template <class Keep>
void AppendEncoded(std::string& out, std::string_view s, Keep keep) {
  for (const char c : s) {
    if (keep(c)) {
      out += c;
    } else {
      core::AppendPercentEscape(out, c);
    }
  }
}

// `s` percent-decoded, or the bad escape (up to three characters from its "%") as the error.
std::expected<std::string, std::string> Decode(std::string_view s) {
  std::size_t bad = 0;
  auto out = core::PercentDecode(s, &bad);
  if (!out) return std::unexpected("bad percent escape \"" + std::string(s.substr(bad, 3)) + "\"");
  return std::move(*out);
}

// The non-empty "/"-separated segments of `s`, joined with "/"; with `drop_dots`, "." and ".."
// segments are dropped as well.
std::string CleanSegments(std::string_view s, bool drop_dots) {
  // Joining on output keeps separators single: "/a//./b" becomes "a/b" with `drop_dots` and
  // "a/./b" without it.
  std::string out;
  for (const std::string_view segment : core::Split(s, "/")) {
    if (segment.empty() || (drop_dots && (segment == "." || segment == ".."))) continue;
    if (!out.empty()) out += '/';
    out.append(segment);
  }
  return out;
}

// A returned text is the fault and nullopt means valid, so callers test for failure with `if (auto
// bad = ...)`. Upper-case letters pass here because CanonicalizePackageURL lower-cases the type
// afterwards.
std::optional<std::string> CheckType(std::string_view type) {
  if (type.empty()) return "missing type";
  bool ok = !(type.front() >= '0' && type.front() <= '9');
  for (const char c : type) ok = ok && (IsAlnum(c) || c == '.' || c == '+' || c == '-');
  if (!ok) return "invalid type \"" + std::string(type) + "\"";
  return std::nullopt;
}

// Upper-case letters fail, so both callers lower-case the key before the check.
std::optional<std::string> CheckQualifierKey(std::string_view key) {
  bool ok = !key.empty() && !(key.front() >= '0' && key.front() <= '9');
  for (const char c : key) {
    ok = ok &&
         ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_');
  }
  if (!ok) return "invalid qualifier key \"" + std::string(key) + "\"";
  return std::nullopt;
}

// The types whose namespace and name are case-insensitive and written in lower case.
bool LowerCasesNames(std::string_view type) {
  return type == "bitbucket" || type == "github" || type == "gitlab" || type == "composer" ||
         type == "hex" || type == "pypi";
}

// Writes the components as they are, encoded.
std::string Write(const PackageURL& purl) {
  std::string out = "pkg:";
  out += purl.Type;
  out += '/';
  for (const std::string_view segment : core::Split(purl.Namespace, "/")) {
    if (segment.empty()) continue;
    AppendEncoded(out, segment, KeepInSegment);
    out += '/';
  }
  AppendEncoded(out, purl.Name, KeepInSegment);
  if (!purl.Version.empty()) {
    out += '@';
    AppendEncoded(out, purl.Version, KeepInSegment);
  }
  // The separator is written only once a qualifier with a value is found, so skipped ones leave no
  // stray "?" or "&". Keys go out unencoded, which suits keys that passed CheckQualifierKey.
  char separator = '?';
  for (const auto& [key, value] : purl.Qualifiers) {
    if (value.empty()) continue;
    out += separator;
    separator = '&';
    out += key;
    out += '=';
    AppendEncoded(out, value, KeepInQualifierValue);
  }
  if (!purl.Subpath.empty()) {
    out += '#';
    // Tracks written segments rather than loop position: for "./a/b" the dropped "." must not put
    // a "/" before "a".
    bool first = true;
    for (const std::string_view segment : core::Split(purl.Subpath, "/")) {
      if (segment.empty() || segment == "." || segment == "..") continue;
      if (!first) out += '/';
      first = false;
      AppendEncoded(out, segment, KeepInSegment);
    }
  }
  return out;
}

Error InvalidPURL(std::string_view text, std::string_view what) {
  return MakePlainError("invalid Package URL \"" + std::string(text) + "\": " + std::string(what),
                        ErrInvalidPackageURL);
}

// `text` without leading and trailing "/".
std::string_view TrimSlashes(std::string_view text) {
  while (text.starts_with('/')) text.remove_prefix(1);
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

// A Go module path with the proxy's case encoding ("!" and a lower-case letter for an upper-case
// letter) undone, as the golang adapter writes its purls.
std::string DecodeGoCase(std::string_view path) {
  // "github.com/!burnt!sushi" becomes "github.com/BurntSushi". A "!" that no lower-case letter
  // follows is copied unchanged.
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '!' && i + 1 < path.size() && path[i + 1] >= 'a' && path[i + 1] <= 'z') {
      out += static_cast<char>(path[i + 1] - 'a' + 'A');
      ++i;
    } else {
      out += path[i];
    }
  }
  return out;
}

std::string JoinPath(std::string_view ns, std::string_view name) {
  if (ns.empty()) return std::string(name);
  return std::string(ns) + "/" + std::string(name);
}

}  // namespace

namespace core {

// Edits `purl` step by step, so a failure can leave it half rewritten; callers that still need the
// original must pass a copy.
std::optional<std::string> CanonicalizePackageURL(PackageURL& purl) {
  if (auto bad = CheckType(purl.Type)) return bad;
  purl.Type = ToLowerASCII(purl.Type);
  purl.Namespace = CleanSegments(purl.Namespace, false);
  purl.Subpath = CleanSegments(purl.Subpath, true);
  if (purl.Name.empty()) return "missing name";

  // Keys can collide once lower-cased, so the qualifiers are rebuilt in a new map: "Arch" and
  // "arch" with values are reported as duplicates.
  std::map<std::string, std::string> qualifiers;
  for (auto& [key, value] : purl.Qualifiers) {
    std::string lower = ToLowerASCII(key);
    // The key is checked before empty values are dropped, so a bad key fails even when its value
    // is empty.
    if (auto bad = CheckQualifierKey(lower)) return bad;
    if (value.empty()) continue;
    if (!qualifiers.emplace(std::move(lower), value).second) {
      return "duplicate qualifier key \"" + ToLowerASCII(key) + "\"";
    }
  }
  purl.Qualifiers = std::move(qualifiers);

  // LowerCasesNames compares exactly, so this must come after the type has been lower-cased;
  // otherwise "GitHub" would miss its rule.
  if (LowerCasesNames(purl.Type)) {
    purl.Namespace = ToLowerASCII(purl.Namespace);
    purl.Name = ToLowerASCII(purl.Name);
  }
  if (purl.Type == "pypi") {
    // The adapter's own normalisation lower-cases all of Unicode; "_" and "-" are the same.
    purl.Name = ToLower(purl.Name);
    for (char& c : purl.Name) {
      if (c == '_') c = '-';
    }
  }
  // The namespace has already been cleaned, so one made only of slashes counts as missing too.
  if (purl.Type == "maven" && purl.Namespace.empty()) {
    return "missing namespace (a maven purl needs the group)";
  }
  return std::nullopt;
}

// Takes `purl` by value because canonicalizing rewrites it in place.
std::string CanonicalPURL(PackageURL purl) {
  if (CanonicalizePackageURL(purl)) return {};
  return Write(purl);
}

}  // namespace core

Result<PackageURL> PackageURL::Parse(std::string_view text) {
  std::string_view rest = text;
  if (rest.size() < 4 || !core::EqualFoldASCII(rest.substr(0, 4), "pkg:")) {
    return std::unexpected(InvalidPURL(text, "missing \"pkg:\" scheme"));
  }
  rest.remove_prefix(4);

  std::string_view subpath, qualifiers, version;
  bool has_qualifiers = false;
  if (const std::size_t hash = rest.rfind('#'); hash != std::string_view::npos) {
    subpath = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (const std::size_t question = rest.rfind('?'); question != std::string_view::npos) {
    qualifiers = rest.substr(question + 1);
    has_qualifiers = true;
    rest = rest.substr(0, question);
  }
  rest = TrimSlashes(rest);
  // The version follows the last "@" of the last segment: an "@" before a "/" (an npm scope
  // written raw) is part of the namespace.
  const std::size_t last_slash = rest.rfind('/');
  if (const std::size_t at = rest.rfind('@');
      at != std::string_view::npos && (last_slash == std::string_view::npos || at > last_slash)) {
    version = rest.substr(at + 1);
    rest = rest.substr(0, at);
  }
  // Without a "/", find returns npos and min turns that into the full length: the whole rest is
  // the type, and the empty name is rejected by CanonicalizePackageURL below.
  const std::size_t type_end = std::min(rest.find('/'), rest.size());
  PackageURL purl;
  purl.Type = std::string(rest.substr(0, type_end));
  if (auto bad = CheckType(purl.Type)) return std::unexpected(InvalidPURL(text, *bad));
  rest = TrimSlashes(rest.substr(type_end));

  std::string_view ns, name = rest;
  if (const std::size_t slash = rest.rfind('/'); slash != std::string_view::npos) {
    ns = rest.substr(0, slash);
    name = rest.substr(slash + 1);
  }

  // Decoding comes after the split, so "%2F" in the name yields a "/" that stays in the name
  // instead of starting a new segment.
  auto decoded_name = Decode(name);
  if (!decoded_name) return std::unexpected(InvalidPURL(text, decoded_name.error()));
  purl.Name = std::move(*decoded_name);
  for (const std::string_view segment : core::Split(ns, "/")) {
    auto decoded = Decode(segment);
    if (!decoded) return std::unexpected(InvalidPURL(text, decoded.error()));
    if (decoded->empty()) continue;
    if (!purl.Namespace.empty()) purl.Namespace += '/';
    purl.Namespace += *decoded;
  }
  auto decoded_version = Decode(version);
  if (!decoded_version) return std::unexpected(InvalidPURL(text, decoded_version.error()));
  purl.Version = std::move(*decoded_version);

  if (has_qualifiers) {
    // Seen keys are kept apart from purl.Qualifiers because a key with an empty value is not
    // stored there: "a=&a=1" must still fail as a duplicate.
    std::set<std::string> seen;
    for (const std::string_view pair : core::Split(qualifiers, "&")) {
      if (pair.empty()) continue;
      // The first "=" splits the pair, so "k=a=b" has the value "a=b". A pair without "=" is all
      // key with an empty value, and is dropped once its key has been checked.
      const std::size_t eq = std::min(pair.find('='), pair.size());
      std::string key = core::ToLowerASCII(pair.substr(0, eq));
      if (auto bad = CheckQualifierKey(key)) return std::unexpected(InvalidPURL(text, *bad));
      if (!seen.insert(key).second) {
        return std::unexpected(InvalidPURL(text, "duplicate qualifier key \"" + key + "\""));
      }
      auto value = Decode(eq < pair.size() ? pair.substr(eq + 1) : std::string_view());
      if (!value) return std::unexpected(InvalidPURL(text, value.error()));
      if (!value->empty()) purl.Qualifiers.emplace(std::move(key), std::move(*value));
    }
  }

  // Empty and dot segments are left for CanonicalizePackageURL. As it runs on decoded text,
  // "%2E%2E" is dropped just like "..".
  for (const std::string_view segment : core::Split(subpath, "/")) {
    auto decoded = Decode(segment);
    if (!decoded) return std::unexpected(InvalidPURL(text, decoded.error()));
    if (!purl.Subpath.empty()) purl.Subpath += '/';
    purl.Subpath += *decoded;
  }

  if (auto bad = core::CanonicalizePackageURL(purl)) {
    return std::unexpected(InvalidPURL(text, *bad));
  }
  return purl;
}

std::string PackageURL::String() const {
  // A value built by hand is written canonically when it keeps the rules, and as it is otherwise.
  PackageURL canonical = *this;
  // On failure `canonical` may be partly rewritten, so the untouched value is written instead.
  if (core::CanonicalizePackageURL(canonical)) return Write(*this);
  return Write(canonical);
}

// Ignores ASCII case and returns the first match in table order, or an empty view for an unknown
// type.
std::string_view EcosystemOfPURLType(std::string_view type) {
  for (const core::BuiltinAdapter& adapter : core::BuiltinAdapters()) {
    if (core::EqualFoldASCII(adapter.spec->purl_type, type)) return adapter.spec->id;
  }
  return {};
}

// Unlike the lookup by type, this one compares the ecosystem id exactly.
std::string_view PURLTypeOfEcosystem(std::string_view ecosystem) {
  for (const core::BuiltinAdapter& adapter : core::BuiltinAdapters()) {
    if (adapter.spec->id == ecosystem) return adapter.spec->purl_type;
  }
  return {};
}

// Canonicalizes a copy, so an error can quote the value as the caller gave it.
Result<PackageTarget> ResolvePackageURL(const PackageURL& given) {
  PackageURL purl = given;
  if (auto bad = core::CanonicalizePackageURL(purl)) {
    return std::unexpected(InvalidPURL(Write(given), *bad));
  }
  const std::string_view ecosystem = EcosystemOfPURLType(purl.Type);
  if (ecosystem.empty()) {
    return std::unexpected(
        MakePlainError("unknown Package URL type: " + purl.Type, ErrUnknownEcosystem));
  }
  PackageTarget target;
  target.Ecosystem = std::string(ecosystem);
  target.Version = purl.Version;
  if (const auto it = purl.Qualifiers.find("repository_url"); it != purl.Qualifiers.end()) {
    target.BaseURL = it->second;
  }
  if (ecosystem == "maven") {
    // The maven adapter takes "group:artifact".
    target.Name = purl.Namespace + ":" + purl.Name;
  } else if (ecosystem == "golang") {
    // The case encoding is undone after joining, so it covers both parts: "github.com/!azure" and
    // "sdk" give "github.com/Azure/sdk".
    target.Name = DecodeGoCase(JoinPath(purl.Namespace, purl.Name));
  } else if (ecosystem == "cpan") {
    // The namespace is the uploading author, which the distribution name does not need.
    target.Name = purl.Name;
  } else if (ecosystem == "cocoapods") {
    // A subspec is the subpath: "pkg:cocoapods/GoogleUtilities#Logger" is
    // "GoogleUtilities/Logger".
    target.Name = JoinPath(purl.Namespace, purl.Name);
    if (!purl.Subpath.empty()) target.Name += "/" + purl.Subpath;
  } else if (const auto channel = purl.Qualifiers.find("channel");
             ecosystem == "conda" && purl.Namespace.empty() && channel != purl.Qualifiers.end()) {
    // "pkg:conda/numpy?channel=conda-forge" gives "conda-forge/numpy". When a namespace is present
    // it takes the channel's place through the branch below, and the qualifier is ignored.
    target.Name = channel->second + "/" + purl.Name;
  } else {
    // An empty namespace adds no slash: "@scope" and "name" give "@scope/name", while "name" alone
    // stays "name".
    target.Name = JoinPath(purl.Namespace, purl.Name);
  }
  return target;
}

// Parse has already canonicalized the value; the other overload does so again because it also
// takes values built by hand.
Result<PackageTarget> ResolvePackageURL(std::string_view text) {
  auto purl = PackageURL::Parse(text);
  if (!purl) return std::unexpected(purl.error());
  return ResolvePackageURL(*purl);
}

}  // namespace tessary
