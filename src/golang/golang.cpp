#include "golang/golang.hpp"

#include "core/code_host.hpp"
#include "core/text.hpp"

namespace tessary::golang {
namespace {

struct versionInfo {
  std::string version;
  Timestamp time;
};
constexpr auto JsonFields(const versionInfo*) {
  return json::Fields(json::Field("Version", &versionInfo::version),
                      json::Field("Time", &versionInfo::time));
}

std::string ListURL(std::string_view base_url, std::string_view encoded) {
  return std::string(base_url) + "/" + std::string(encoded) + "/@v/list";
}

// The non-empty lines of a version list, trimmed, in list order.
std::vector<std::string_view> ListedVersions(std::string_view body) {
  std::vector<std::string_view> versions;
  body = core::TrimSpace(body);
  if (body.empty()) return versions;
  for (std::string_view line : core::Split(body, "\n")) {
    line = core::TrimSpace(line);
    if (!line.empty()) versions.push_back(line);
  }
  return versions;
}

}  // namespace

std::string EncodeForProxy(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 8);
  for (std::size_t i = 0; i < path.size();) {
    const char32_t c = core::DecodeRune(path, i);
    if (c >= U'A' && c <= U'Z') {
      out += '!';
      out += static_cast<char>(c - U'A' + U'a');
    } else {
      core::AppendRune(out, c);
    }
  }
  return out;
}

std::string DeriveRepoURL(std::string_view module_path) {
  for (std::string_view host : {core::kGitHubHost, core::kGitLabHost, core::kBitbucketHost}) {
    if (module_path.size() > host.size() && module_path.starts_with(host) &&
        module_path[host.size()] == '/') {
      auto parts = core::Split(module_path, "/");
      if (parts.size() >= 3) {
        return "https://" + std::string(parts[0]) + "/" + std::string(parts[1]) + "/" +
               std::string(parts[2]);
      }
      break;
    }
  }
  return "https://" + std::string(module_path);
}

std::string URLs::Registry(std::string_view name, std::string_view version) const {
  std::string url = "https://" + std::string(kDocsHost) + "/" + std::string(name);
  if (!version.empty()) url += "@" + std::string(version);
  return url;
}

std::string URLs::Download(std::string_view name, std::string_view version) const {
  if (version.empty()) return {};
  return base_url + "/" + EncodeForProxy(name) + "/@v/" + std::string(version) + ".zip";
}

std::string URLs::PURL(std::string_view name, std::string_view version) const {
  std::string purl = "pkg:golang/";
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) {
    const std::string ns = EncodeForProxy(name.substr(0, slash));
    if (!ns.empty()) purl += ns + "/";
    purl += EncodeForProxy(name.substr(slash + 1));
  } else {
    purl += EncodeForProxy(name);
  }
  if (!version.empty()) purl += "@" + std::string(version);
  return purl;
}

Registry::Registry(std::string base_url, Client client)
    : Adapter(kEcosystem, core::AdapterBaseURL(base_url, kDefaultURL), std::move(client)) {}

Result<Package> Registry::FetchPackage(const Context& ctx, std::string_view name) const {
  auto list = GetText(ctx, ListURL(base_url_, EncodeForProxy(name)), name);
  if (!list) return std::unexpected(list.error());
  // A module without any listed version counts as not found.
  if (core::TrimSpace(*list).empty()) return std::unexpected(core::NotFound(ecosystem_, name));
  Package pkg;
  pkg.Name = std::string(name);
  pkg.Repository = DeriveRepoURL(name);
  pkg.Homepage = pkg.Repository;
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) {
    pkg.Namespace = std::string(name.substr(0, slash));
  }
  return pkg;
}

Result<std::vector<Version>> Registry::FetchVersions(const Context& ctx,
                                                     std::string_view name) const {
  const std::string encoded = EncodeForProxy(name);
  auto list = GetText(ctx, ListURL(base_url_, encoded), name);
  if (!list) return std::unexpected(list.error());
  const std::vector<std::string_view> lines = ListedVersions(*list);
  const std::string prefix = base_url_ + "/" + encoded + "/@v/";
  std::vector<Version> versions;
  versions.reserve(lines.size());
  for (std::string_view line : lines) {
    Version& out = versions.emplace_back();
    // A listed text that would change what is requested counts as a failed request.
    if (!core::CheckRequestName(line)) {
      auto info = client_.GetJSON<versionInfo>(ctx, prefix + std::string(line) + ".info");
      if (info) {
        out.Number = std::move(info->version);
        out.PublishedAt = info->time;
        continue;
      }
    }
    out.Number = std::string(line);
  }
  return versions;
}

}  // namespace tessary::golang
