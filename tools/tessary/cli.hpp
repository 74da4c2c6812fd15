// Pieces the tool's commands share: the exit codes, the error line on stderr, and the package a
// command's arguments (or a batch line's fields) name.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tessary_cli {

constexpr int kExitOK = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotFound = 3;
constexpr int kExitUnknownEcosystem = 4;
constexpr int kExitSomeFailed = 5;  ///< batch: at least one line failed

/// Writes "tessary: MESSAGE" on stderr as one line, made safe for a terminal.
void PrintError(std::string_view message);

/// `text` with the user information ("user:password@") of every URL in it left out: the
/// library's messages quote request URLs as they are, credentials and all.
std::string WithoutUserInfo(std::string_view text);

/// What a command is asked about: an ecosystem, a name, a version ("" for none) and a base URL
/// ("" for the ecosystem's default).
struct Target {
  std::string ecosystem, name, version, base_url;
};

/// Why arguments name no target: a usage error, a Package URL that does not parse, or one whose
/// type none of our ecosystems serves.
enum class TargetFault { kUsage, kInvalidPURL, kUnknownEcosystem };
struct TargetError {
  TargetFault fault;
  std::string message;
  std::string ecosystem;  ///< the unknown purl type, for the hint
};

/// True when `arg` starts with the Package URL scheme "pkg:" (in any case).
bool IsPackageURL(std::string_view arg);

/// The target named by a command's arguments: "<ecosystem> <name> [version]" (the version only
/// when `takes_version`) or one Package URL, whose version is dropped for a command that takes
/// none.
std::expected<Target, TargetError> ParseTarget(const std::vector<std::string>& args,
                                               bool takes_version);

}  // namespace tessary_cli
