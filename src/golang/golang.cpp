/*
 * Answers questions about a Go module from the text and JSON documents of a module proxy.
 * ModulePath gives the shared start of the request paths, and the Read methods append the version
 * list, a version's .info, the latest document or a .mod to it. Module names and versions pass
 * through EncodeForProxy on their way into those paths. Dependencies come from the .mod text,
 * which ModTokens splits line by line for ParseModRequires. The repository address is derived from
 * the module path alone, without asking the host.
 */
#include "golang/golang.hpp"

#include <algorithm>
#include <span>

#include "core/answer.hpp"
#include "core/code_host.hpp"
#include "core/text.hpp"

namespace tessary::golang {
namespace {

// Serves both the .info document of one version and the "latest" document, from which
// ReadDependencies uses only the version.
struct versionInfo {
  std::string version;
  Timestamp time;
};
constexpr auto JsonFields(const versionInfo*) {
  return json::Fields(json::Field("Version", &versionInfo::version),
                      json::Field("Time", &versionInfo::time));
}

// The non-empty lines of a version list, trimmed, in list order.
std::vector<std::string_view> ListedVersions(std::string_view body) {
  // The views point into the caller's text, which must outlive them.
  std::vector<std::string_view> versions;
  body = core::TrimSpace(body);
  if (body.empty()) return versions;
  for (std::string_view line : core::Split(body, "\n")) {
    line = core::TrimSpace(line);
    if (!line.empty()) versions.push_back(line);
  }
  return versions;
}

// The tokens of one go.mod line without its comment: words, quoted strings (unquoted) and the
// parentheses of a block.
std::vector<std::string> ModTokens(std::string_view line) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
  };
  // Every branch either moves `i` forward or leaves the loop. For `require example.com/a v1.0.0 //
  // indirect` the tokens are "require", "example.com/a" and "v1.0.0".
  while (i < line.size()) {
    const char c = line[i];
    if (is_space(c)) {
      ++i;
    } else if (line.substr(i, 2) == "//") {
      break;
    } else if (c == '(' || c == ')') {
      tokens.emplace_back(1, c);
      ++i;
    } else if (c == '"' || c == '`') {
      // A quoted string; in an interpreted one ("...") a backslash escapes the next character.
      std::string text;
      for (++i; i < line.size() && line[i] != c; ++i) {
        if (c == '"' && line[i] == '\\' && i + 1 < line.size()) ++i;
        text += line[i];
      }
      // Steps over the closing quote. For an unterminated string `i` ends up past the line, which
      // also ends the outer loop, and the text read so far becomes the token.
      ++i;
      tokens.push_back(std::move(text));
    } else {
      const std::size_t start = i;
      // The first character has already failed these tests in the branches above, so the token is
      // never empty. A "//" directly after a word ends it as well.
      while (i < line.size() && !is_space(line[i]) && line[i] != '(' && line[i] != ')' &&
             line[i] != '"' && line[i] != '`' && line.substr(i, 2) != "//") {
        ++i;
      }
      tokens.emplace_back(line.substr(start, i - start));
    }
  }
  return tokens;
}

}  // namespace

std::vector<Dependency> ParseModRequires(std::string_view mod) {
  std::vector<Dependency> deps;
  // Remembers across lines which block is open. Entries of blocks other than require are skipped,
  // so an exclude or replace entry is not taken for a dependency.
  enum class Block { kNone, kRequire, kOther } block = Block::kNone;
  auto add = [&deps](std::span<const std::string> t) {
    // An entry needs a path and a version, neither of them a parenthesis; tokens after these two
    // are ignored.
    if (t.size() >= 2 && t[0] != "(" && t[0] != ")" && t[1] != "(" && t[1] != ")") {
      deps.push_back({t[0], t[1], std::string(scope::kRuntime), false});
    }
  };
  for (std::string_view line : core::Split(mod, "\n")) {
    const std::vector<std::string> t = ModTokens(line);
    // Blank lines and lines with only a comment give no tokens; the checks below rely on t[0]
    // being there.
    if (t.empty()) continue;
    if (block != Block::kNone) {
      if (t[0] == ")") {
        block = Block::kNone;
      } else if (block == Block::kRequire) {
        add(t);
      }
      continue;
    }
    if (t.size() >= 2 && t[1] == "(") {
      // A factored block, unless it closes on the same line.
      if (std::find(t.begin() + 2, t.end(), ")") == t.end()) {
        block = t[0] == "require" ? Block::kRequire : Block::kOther;
      }
    } else if (t[0] == "require") {
      // Drops the keyword. A bare "require" leaves an empty span, which `add` ignores.
      add(std::span(t).subspan(1));
    }
  }
  return deps;
}

// Writes each ASCII capital as "!" and its small letter, so paths that differ only in case stay
// distinct: "example.com/Foo" becomes "example.com/!foo". Other characters pass through the
// decoder and back.
std::string EncodeForProxy(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 8);
  for (std::size_t i = 0; i < path.size();) {
    // DecodeRune moves `i` past the character it read; the loop has no step of its own.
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
    // The slash test keeps a longer host name that merely begins with a known one from matching,
    // and the size test keeps the index in range.
    if (module_path.size() > host.size() && module_path.starts_with(host) &&
        module_path[host.size()] == '/') {
      auto parts = core::Split(module_path, "/");
      // Owner and project are enough for the repository, so a subdirectory or a suffix such as
      // "/v2" is dropped. A path with fewer parts falls through to the whole path below.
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

std::string URLs::Documentation(std::string_view name, std::string_view version) const {
  // The same page serves as registry page and documentation.
  return Registry(name, version);
}

std::string URLs::Download(std::string_view name, std::string_view version) const {
  if (version.empty()) return {};
  return base_url + "/" + EncodeForProxy(name) + "/@v/" + EncodeForProxy(version) + ".zip";
}

std::string URLs::PURL(std::string_view name, std::string_view version) const {
  const auto slash = name.rfind('/');
  // A path without a slash has no namespace, so the whole of it is the name.
  if (slash == std::string_view::npos) {
    return core::PURLOf(purl_type, EncodeForProxy(name), version);
  }
  const std::string ns = EncodeForProxy(name.substr(0, slash));
  const std::string last = EncodeForProxy(name.substr(slash + 1));
  // Reached for a path whose only slash is its first character. Otherwise "example.com/Foo/Bar"
  // gives the namespace "example.com/!foo" and the name "!bar".
  if (ns.empty()) return core::PURLOf(purl_type, last, version);
  return core::PURLOf(purl_type, ns, last, version);
}

core::RequestPath Registry::ModulePath(std::string_view name) const {
  return Path().Lit("/").Piece(name, EncodeForProxy).Lit("/@");
}

Result<Package> Registry::ReadPackage(const Context& ctx, std::string_view name) const {
  auto list = GetText(ctx, ModulePath(name).Lit("v/list"), core::On404::Package(name));
  if (!list) return std::unexpected(list.error());
  // A module without any listed version counts as not found.
  if (core::TrimSpace(*list).empty()) return std::unexpected(NotFound(name));
  Package pkg;
  pkg.Name = std::string(name);
  pkg.Repository = DeriveRepoURL(name);
  pkg.Homepage = pkg.Repository;
  // The namespace keeps the caller's spelling here, whereas PURL encodes it.
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) {
    pkg.Namespace = std::string(name.substr(0, slash));
  }
  return pkg;
}

Result<std::vector<Version>> Registry::ReadVersions(const Context& ctx,
                                                    std::string_view name) const {
  const core::RequestPath prefix = ModulePath(name).Lit("v/");
  auto list = GetText(ctx, core::RequestPath(prefix).Lit("list"), core::On404::Package(name));
  if (!list) return std::unexpected(list.error());
  // These are views into `list`, which therefore has to stay alive through the loop.
  const std::vector<std::string_view> lines = ListedVersions(*list);
  std::vector<Version> versions;
  versions.reserve(lines.size());
  // Makes up to one request per listed version, in list order, so a failure partway discards the
  // versions already read.
  for (std::string_view line : lines) {
    Version& out = versions.emplace_back();
    // The proxy case-encodes versions as it does module paths ("v1.0.0-RC1" → "v1.0.0-!r!c1").
    const core::RequestPath path =
        core::RequestPath(prefix).Piece(line, EncodeForProxy).Lit(".info");
    // A listed text that would change what is requested is not asked for, and the version stays
    // as listed, as it does when the proxy has no usable document for it; without an answer at
    // all the list would be incomplete, so that fails the fetch.
    if (path.Valid()) {
      auto info =
          core::AnsweredOrFailed(GetJSON<versionInfo>(ctx, path, core::On404::PassThrough()));
      if (!info) return std::unexpected(info.error());
      if (*info) {
        // The version named in the .info document takes the place of the listed text.
        out.Number = std::move((*info)->version);
        out.PublishedAt = (*info)->time;
        continue;
      }
    }
    out.Number = std::string(line);
  }
  return versions;
}

Result<std::vector<Dependency>> Registry::ReadDependencies(const Context& ctx,
                                                           std::string_view name,
                                                           std::string_view version) const {
  std::string number(version);
  if (number.empty()) {
    auto latest =
        GetJSON<versionInfo>(ctx, ModulePath(name).Lit("latest"), core::On404::Package(name));
    if (!latest) return std::unexpected(latest.error());
    // A latest document that names no version leaves no .mod to request, so there are no
    // dependencies to report.
    if (latest->version.empty()) return std::vector<Dependency>{};
    number = std::move(latest->version);
  }
  // The proxy protocol case-encodes the version as it does the module path.
  // A version the caller names that the proxy lacks is that version's absence.
  const core::On404 missing =
      version.empty() ? core::On404::Package(name) : core::On404::Version(name, version);
  auto mod =
      GetText(ctx, ModulePath(name).Lit("v/").Piece(number, EncodeForProxy).Lit(".mod"), missing);
  if (!mod) return std::unexpected(mod.error());
  return ParseModRequires(*mod);
}

}  // namespace tessary::golang
