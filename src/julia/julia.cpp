#include "julia/julia.hpp"

#include <cstddef>
#include <utility>

#include "core/lines.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"

namespace tessary::julia {
namespace {

std::string_view TrimChars(std::string_view s, std::string_view chars) {
  const std::size_t first = s.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(chars) - first + 1);
}

// A "key = value" line: the key trimmed, the value trimmed and without surrounding double quotes.
bool SplitAssignment(std::string_view line, std::string_view& key, std::string_view& value) {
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

bool KeepInPURL(char32_t c) {
  return c == '-' || c == '.' || c == '_' || core::IsLetter(c) || core::IsDecimalDigit(c);
}

}  // namespace

std::string GetPackagePath(std::string_view name) {
  if (name.empty()) return {};
  std::string path;
  core::AppendRune(path, core::ToUpperRune(static_cast<unsigned char>(name.front())));
  path += '/';
  path += name;
  return path;
}

packageInfo ParsePackageToml(std::string_view text) {
  packageInfo info;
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
  auto store = [&] {
    if (!current.empty()) versions.insert_or_assign(current, info);
  };
  ForEachContentLine(text, [&](std::string_view line) {
    if (line.starts_with('[') && line.ends_with(']')) {
      store();
      current = TrimChars(line, "[]\"");
      info = {};
      return;
    }
    std::string_view key, value;
    if (SplitAssignment(line, key, value) && key == "git-tree-sha1") info.gitTreeSha1 = value;
  });
  store();
  return versions;
}

std::string URLs::Registry(std::string_view name, std::string_view version) const {
  std::string url =
      "https://" + std::string(kJuliaHubHost) + "/ui/Packages/General/" + std::string(name);
  if (!version.empty()) url += "/" + std::string(version);
  return url;
}

std::string URLs::Download(std::string_view, std::string_view) const { return {}; }

std::string URLs::PURL(std::string_view name, std::string_view version) const {
  std::string purl = "pkg:julia/";
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t start = i;
    if (KeepInPURL(core::DecodeRune(name, i))) purl.append(name.substr(start, i - start));
  }
  if (!version.empty()) purl += "@" + std::string(version);
  return purl;
}

Registry::Registry(std::string base_url, Client client)
    : Adapter(kEcosystem, core::AdapterBaseURL(base_url, kDefaultURL), std::move(client)) {}

Result<Package> Registry::FetchPackage(const Context& ctx, std::string_view name) const {
  auto body = GetText(ctx, base_url_ + "/" + GetPackagePath(name) + "/Package.toml", name);
  if (!body) return std::unexpected(body.error());
  packageInfo info = ParsePackageToml(*body);
  Package pkg;
  pkg.Name = std::move(info.name);
  pkg.Repository = std::move(info.repo);
  pkg.Metadata["uuid"] = std::move(info.uuid);
  pkg.Metadata["subdir"] = std::move(info.subdir);
  return pkg;
}

Result<std::vector<Version>> Registry::FetchVersions(const Context& ctx,
                                                     std::string_view name) const {
  auto body = GetText(ctx, base_url_ + "/" + GetPackagePath(name) + "/Versions.toml", name);
  if (!body) return std::unexpected(body.error());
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

}  // namespace tessary::julia
