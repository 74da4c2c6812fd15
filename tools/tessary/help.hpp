// The tool's help texts: what each command does, what each ecosystem id is, the exit codes, and
// the hint for an ecosystem named by a common name that is not its id.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary_cli {

/// What an ecosystem id serves, e.g. "Rust crates (crates.io)"; empty for an id the tool does not
/// know (one a caller registered).
std::string_view EcosystemAbout(std::string_view id);

/// The id meant by an unknown ecosystem name, when it is a common name of one of `ids` ("crates",
/// "rust" → "cargo") or one of them in other case ("NPM" → "npm").
std::optional<std::string> EcosystemHint(std::string_view name,
                                         const std::vector<std::string>& ids);

/// The line that follows "unknown ecosystem: NAME" when EcosystemHint has an answer.
std::string HintLine(std::string_view id);

/// The help of one command ("package", ..., "batch", "ecosystems", "help"), or nothing for a name
/// that is not a command.
std::optional<std::string> CommandHelp(std::string_view command);

/// The commands, one line each.
std::string_view CommandList();

/// How a package may be named: the two argument forms and the base URL rule.
std::string_view PackageArguments();

/// The exit codes, one line each.
std::string_view ExitCodes();

}  // namespace tessary_cli
