/*
 * Reads a package out of command arguments or batch fields, and prepares messages for printing.
 * ParseTarget lets the first argument choose the form: IsPackageURL sends it through the library's
 * purl resolver, anything else is taken as plain words. Faults come back as values, so the caller
 * decides how to report them.
 */
#include "cli.hpp"

#include <algorithm>
#include <cstdio>
#include <tessary/tessary.hpp>
#include <utility>

#include "terminal.hpp"

namespace tessary_cli {

void PrintError(std::string_view message) {
  std::string line = "tessary: " + TerminalSafe(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string WithoutUserInfo(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t scheme_end = text.find("://");
    if (scheme_end == std::string_view::npos) break;
    const std::size_t authority = scheme_end + 3;
    out.append(text.substr(0, authority));
    text.remove_prefix(authority);
    // The authority ends where the path, query or fragment starts, or where the URL does; its
    // user information ends at its last "@", as a URL parser reads it.
    const std::size_t end = std::min(text.find_first_of("/?#\"' \t\r\n"), text.size());
    if (const std::size_t at = text.substr(0, end).rfind('@'); at != std::string_view::npos) {
      text.remove_prefix(at + 1);
    }
  }
  out.append(text);
  return out;
}

bool IsPackageURL(std::string_view arg) {
  return arg.size() >= 4 && (arg[0] == 'p' || arg[0] == 'P') && (arg[1] == 'k' || arg[1] == 'K') &&
         (arg[2] == 'g' || arg[2] == 'G') && arg[3] == ':';
}

std::expected<Target, TargetError> ParseTarget(const std::vector<std::string>& args,
                                               bool takes_version) {
  auto usage = [](std::string message) {
    return std::unexpected(TargetError{TargetFault::kUsage, std::move(message), {}});
  };
  if (args.empty()) return usage("missing argument: <ecosystem>");
  if (IsPackageURL(args[0])) {
    if (args.size() > 1) return usage("unexpected argument: " + args[1]);
    auto resolved = tessary::ResolvePackageURL(args[0]);
    if (!resolved) {
      const tessary::Error& e = resolved.error();
      if (e.Is(tessary::ErrUnknownEcosystem)) {
        // Parsed a second time to get the type for the hint; it stays empty if that parse fails.
        auto parsed = tessary::PackageURL::Parse(args[0]);
        return std::unexpected(TargetError{TargetFault::kUnknownEcosystem, e.Message(),
                                           parsed ? parsed->Type : std::string()});
      }
      return std::unexpected(TargetError{TargetFault::kInvalidPURL, e.Message(), {}});
    }
    Target t{std::move(resolved->Ecosystem), std::move(resolved->Name),
             std::move(resolved->Version), std::move(resolved->BaseURL)};
    if (!takes_version) t.version.clear();
    return t;
  }
  const std::size_t max_args = takes_version ? 3 : 2;
  if (args.size() < 2) return usage("missing argument: <name>");
  // args[max_args] is the first surplus argument: with no version allowed, three arguments report
  // args[2].
  if (args.size() > max_args) return usage("unexpected argument: " + args[max_args]);
  // The ecosystem id is passed on unchecked here, unlike a purl's type.
  return Target{args[0], args[1], args.size() > 2 ? args[2] : std::string(), {}};
}

}  // namespace tessary_cli
