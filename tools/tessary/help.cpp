/*
 * Holds the tool's help texts as constants and answers lookups in them. CommandHelp assembles a
 * command's page from a table entry and shared blocks, or returns a page written out whole for
 * batch, ecosystems and help. EcosystemHint maps a mistaken ecosystem name to an id the caller
 * supports, and HintLine words the suggestion. Nothing here prints or keeps changing state, so the
 * functions can be called in any order. The texts repeat facts set elsewhere, such as exit codes
 * and error kinds, and have to be changed along with them.
 */
#include "help.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace tessary_cli {
namespace {

// The size is written out, so a new ecosystem needs the 22 raised as well: a 23rd entry would not
// compile, and a size larger than the list would leave empty pairs at the end. Lookup is a linear
// scan for an exact id, so the alphabetical order serves readers and not the search.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kAbout = {{
    {"cargo", "Rust crates (crates.io)"},
    {"clojars", "Clojure libraries (clojars.org)"},
    {"cocoapods", "Swift and Objective-C pods (CocoaPods trunk)"},
    {"composer", "PHP packages (Packagist)"},
    {"conda", "Conda packages (anaconda.org)"},
    {"cpan", "Perl distributions (MetaCPAN)"},
    {"cran", "R packages (CRAN)"},
    {"dub", "D packages (code.dlang.org)"},
    {"elm", "Elm packages (package.elm-lang.org)"},
    {"gem", "Ruby gems (rubygems.org)"},
    {"golang", "Go modules (proxy.golang.org)"},
    {"hackage", "Haskell packages (Hackage)"},
    {"haxelib", "Haxe libraries (lib.haxe.org)"},
    {"hex", "Erlang and Elixir packages (hex.pm)"},
    {"julia", "Julia packages (the General registry)"},
    {"luarocks", "Lua rocks (luarocks.org)"},
    {"maven", "Java and other JVM artifacts (Maven Central)"},
    {"nimble", "Nim packages (nimble.directory)"},
    {"npm", "JavaScript packages (npmjs.com)"},
    {"nuget", ".NET packages (nuget.org)"},
    {"pub", "Dart and Flutter packages (pub.dev)"},
    {"pypi", "Python packages (PyPI)"},
}};

// Names people use for an ecosystem, lower-cased, and the id they mean.
constexpr std::pair<std::string_view, std::string_view> kCommonNames[] = {
    {"crates", "cargo"},
    {"crates.io", "cargo"},
    {"crate", "cargo"},
    {"rust", "cargo"},
    {"clojure", "clojars"},
    {"lein", "clojars"},
    {"leiningen", "clojars"},
    {"pod", "cocoapods"},
    {"pods", "cocoapods"},
    {"cocoapod", "cocoapods"},
    {"packagist", "composer"},
    {"php", "composer"},
    {"anaconda", "conda"},
    {"conda-forge", "conda"},
    {"perl", "cpan"},
    {"metacpan", "cpan"},
    {"r", "cran"},
    {"d", "dub"},
    {"dlang", "dub"},
    {"rubygems", "gem"},
    {"ruby", "gem"},
    {"gems", "gem"},
    {"go", "golang"},
    {"gomod", "golang"},
    {"cabal", "hackage"},
    {"haskell", "hackage"},
    {"haxe", "haxelib"},
    {"elixir", "hex"},
    {"erlang", "hex"},
    {"hexpm", "hex"},
    {"lua", "luarocks"},
    {"luarock", "luarocks"},
    {"java", "maven"},
    {"mvn", "maven"},
    {"maven-central", "maven"},
    {"nim", "nimble"},
    {"node", "npm"},
    {"nodejs", "npm"},
    {"javascript", "npm"},
    {"js", "npm"},
    {"yarn", "npm"},
    {"pnpm", "npm"},
    {"dotnet", "nuget"},
    {".net", "nuget"},
    {"csharp", "nuget"},
    {"c#", "nuget"},
    {"dart", "pub"},
    {"flutter", "pub"},
    {"pub.dev", "pub"},
    {"pip", "pypi"},
    {"python", "pypi"},
    {"pypi.org", "pypi"},
};

// "The five above" are the package commands, the same five that have entries in kCommands. A sixth
// one would need a line here, an entry there, and new wording both here and in the batch page,
// which lists them by name.
constexpr std::string_view kCommandList =
    "commands:\n"
    "  package      the package's record\n"
    "  versions     every version the registry lists\n"
    "  deps         a version's dependencies (without a version: the latest)\n"
    "  maintainers  the people or teams that own the package\n"
    "  urls         its registry page, archive, Package URL and documentation (no request)\n"
    "  batch        one of the five above for many packages, read from a file or stdin\n"
    "  ecosystems   the ecosystem ids and their default base URLs\n"
    "  help         this text, or a command's (\"tessary help batch\")\n";

// Goes into the page of each command in kCommands; the batch page explains its input lines in its
// own words. The last sentence describes what RunBatchCommand does: without a --base-url it checks
// a purl's repository_url against the trusted hosts, and with one it uses that URL and skips the
// check.
constexpr std::string_view kPackageArguments =
    "A package is named by its ecosystem id and name (and a version where the command takes\n"
    "one), or by one Package URL: \"pkg:npm/%40babel/core\", \"pkg:cargo/serde@1.0.0\",\n"
    "\"pkg:maven/org.apache.commons/commons-lang3@3.14.0\". Commands that take no version\n"
    "ignore a purl's version. A purl's repository_url qualifier is the base URL; an explicit\n"
    "--base-url wins over it. In a batch, whose input may come from anywhere, a line's\n"
    "repository_url is taken only when its host is the ecosystem's default registry or one\n"
    "given with --trust-host; another host makes that line an error (untrusted_host).\n";

// These digits are plain text and must agree with the kExit constants in cli.hpp, from kExitOK (0)
// to kExitSomeFailed (5). An unreadable batch file stands under 2 because RunBatchCommand returns
// kExitUsage for it. The batch page ends with its own shorter list, which has to change too when a
// code does.
constexpr std::string_view kExitCodes =
    "exit codes:\n"
    "  0  success\n"
    "  1  failure: HTTP error, undecodable answer, transport error, timeout, invalid name\n"
    "  2  usage error: unknown command or option, bad value or argument, invalid Package URL,\n"
    "     unreadable batch file\n"
    "  3  the package or version was not found\n"
    "  4  unknown ecosystem id or Package URL type\n"
    "  5  batch: at least one line failed (each failure is reported in its output line)\n";

// Left out of the batch page, where json and jsonl mean the same thing and table is refused, so
// that page words these options itself.
constexpr std::string_view kFormatOptions =
    "  --format json|jsonl|table   json: one document (default); jsonl: one compact JSON value\n"
    "                              per line (per version, dependency or maintainer); table:\n"
    "                              aligned columns for reading\n"
    "  --no-metadata               leave the registry-specific Metadata out\n";

// Names the options and leaves their explanation to the main help. Both the kCommands pages and
// the batch page include it, so a fetch option added here shows up in all of them.
constexpr std::string_view kFetchOptions =
    "  --base-url URL, --timeout SECONDS, --retries N, --max-body BYTES, --user-agent UA,\n"
    "  --cache PATH|URL, --no-cache, --max-age SECONDS, --compact: see \"tessary help\"\n";

// The views point at string literals, so a table of these can be constexpr and nothing has to be
// freed. `synopsis` has no newline at its end while `about` ends with one; CommandHelp relies on
// this for its spacing.
struct CommandText {
  std::string_view name;
  std::string_view synopsis;
  std::string_view about;
};

// One entry for each command whose page follows the common layout. A synopsis shows [version] for
// deps and urls, the two commands that BatchSettings::takes_version names as taking one; the
// others ignore a purl's version.
constexpr CommandText kCommands[] = {
    {"package", "tessary package <ecosystem> <name> | <purl>  [options]",
     "Prints the package's record: Name, Description, Homepage, Repository, Licenses,\n"
     "Keywords, Namespace and the registry's own Metadata.\n"},
    {"versions", "tessary versions <ecosystem> <name> | <purl>  [options]",
     "Prints every version the registry lists, in its order: Number, PublishedAt, Licenses,\n"
     "Integrity, Status (\"\", yanked, retracted or deprecated) and Metadata.\n"},
    {"deps", "tessary deps <ecosystem> <name> [version] | <purl>  [options]",
     "Prints the dependencies of a version (without one: the version the package record\n"
     "describes, usually the latest): Name, Requirements, Scope (runtime, development, test,\n"
     "build, peer, provided) and Optional.\n"},
    {"maintainers", "tessary maintainers <ecosystem> <name> | <purl>  [options]",
     "Prints the people or teams the registry lists as owners or maintainers: UUID, Login,\n"
     "Name, Email, URL, Role. Ecosystems whose registry lists none give an empty list.\n"},
    {"urls", "tessary urls <ecosystem> <name> [version] | <purl>  [options]",
     "Prints the package's (or version's) Registry page, Download archive, PURL and\n"
     "Documentation URLs, built without a request; empty where the ecosystem has none.\n"},
};

}  // namespace

// The match is exact, so "NPM" finds nothing although "npm" does. An id without an entry gives an
// empty view rather than an error. The result points into static text and stays valid for the life
// of the program.
std::string_view EcosystemAbout(std::string_view id) {
  for (const auto& [known, about] : kAbout) {
    if (known == id) return about;
  }
  return {};
}

// Tries the name in lower case as an id first, then as a common name. "NPM" becomes "npm" and is
// returned if `ids` holds it; "Rust" becomes "rust", which the table maps to "cargo". There is no
// matching by similarity, so a misspelling such as "crago" gets no hint.
std::optional<std::string> EcosystemHint(std::string_view name,
                                         const std::vector<std::string>& ids) {
  std::string lower(name);
  // Changes ASCII letters alone, whatever the locale; other bytes, UTF-8 ones included, pass
  // through. The keys of kCommonNames must therefore be in lower case to be found.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  // Both steps go through this check, so a suggestion is always an id from the caller's list, even
  // when the tables above know more.
  auto known = [&ids](std::string_view id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  // Without the first condition, a name that is already a correct id would be suggested back to
  // the user unchanged.
  if (lower != name && known(lower)) return lower;
  for (const auto& [common, id] : kCommonNames) {
    if (common == lower && known(id)) return std::string(id);
  }
  return std::nullopt;
}

// Adds no newline, so it suits a caller such as PrintError that ends the line itself.
std::string HintLine(std::string_view id) {
  return "did you mean \"" + std::string(id) + "\"? (see tessary ecosystems)";
}

// These hand out views of the constants above, valid for the whole run and without a copy.
std::string_view CommandList() { return kCommandList; }
std::string_view PackageArguments() { return kPackageArguments; }
std::string_view ExitCodes() { return kExitCodes; }

// Names are matched exactly, case included. An unknown command gives nullopt, which the caller can
// tell apart from a page of text.
std::optional<std::string> CommandHelp(std::string_view command) {
  for (const auto& c : kCommands) {
    if (c.name != command) continue;
    // A block that ends in a newline needs just one more for the blank line after it, whereas the
    // synopsis has none and needs two. The pieces are turned into std::string because joining a
    // string and a string_view with + is not something C++23 offers.
    std::string text = "usage: " + std::string(c.synopsis) + "\n\n" + std::string(c.about) + "\n" +
                       std::string(kPackageArguments) + "\noptions:\n" +
                       std::string(kFormatOptions) + std::string(kFetchOptions) + "\n" +
                       std::string(kExitCodes);
    return text;
  }
  if (command == "batch") {
    // The KIND list must match what batch.cpp can write: the results of ErrorKindOf, "usage" from
    // FaultKind, and "untrusted_host", which RunBatchCommand writes itself. The default of 8 jobs
    // and the rate of 0 repeat the initial values in BatchSettings.
    return std::string(
               "usage: tessary batch COMMAND [FILE]  [--jobs N] [--rate R] [--trust-host HOST]...\n"
               "                                    [options]\n"
               "\n"
               "Runs COMMAND (package, versions, deps, maintainers or urls) for every line of\n"
               "FILE (standard input when FILE is absent or \"-\"). A line is a Package URL or\n"
               "\"<ecosystem> <name> [version]\"; blank lines and lines starting with \"#\" are\n"
               "skipped. The whole input is read before the first request.\n"
               "\n"
               "Writes JSON Lines on stdout, one line per line read that is not skipped, in the\n"
               "input's order, each as soon as every earlier one is done:\n"
               "  {\"input\": LINE, \"result\": what \"tessary COMMAND\" prints, on one line}\n"
               "  {\"input\": LINE, \"error\": {\"kind\": KIND, \"message\": TEXT}}\n"
               "KIND is one of: not_found, invalid_name, invalid_purl, unknown_ecosystem, http,\n"
               "rate_limited, decode, transport, body_too_large, canceled, deadline, usage (a\n"
               "line that is not a package), untrusted_host (a repository_url on a host not\n"
               "trusted), failure (anything else).\n"
               "Progress goes to stderr when stderr is a terminal, nothing otherwise.\n"
               "\n"
               "options:\n"
               "  --jobs N       requests at once, 1 to 256 (default 8)\n"
               "  --rate R       requests per second to each registry, 0 for no limit (default "
               "0);\n"
               "                 with a Redis cache, --rate is one budget shared by every process\n"
               "                 using that Redis (each registry host's bucket lives there; while\n"
               "                 Redis is away, each process keeps the rate alone, with a "
               "warning)\n"
               "  --trust-host HOST[:PORT]\n"
               "                 a host a line's repository_url may name besides the ecosystem's\n"
               "                 default registry, with the port when the URL writes one;\n"
               "                 repeatable. Other hosts fail as untrusted_host\n"
               "  --timeout S    time limit of each request, not of the whole batch (default 30)\n"
               "  --no-metadata  leave the registry-specific Metadata out\n"
               "  --format       json or jsonl both give JSON Lines; table is refused\n") +
           std::string(kFetchOptions) +
           "\n"
           "exit codes: 0 every line succeeded, 5 at least one line failed, 2 usage error\n"
           "(unknown COMMAND, bad option, unreadable FILE), 1 output could not be written.\n";
  }
  // This page leaves out kFetchOptions and offers --format alone.
  if (command == "ecosystems") {
    return std::string(
        "usage: tessary ecosystems  [--format json|jsonl|table]\n"
        "\n"
        "Lists the ecosystem ids with their default base URLs, sorted by id; the table form also\n"
        "says what each serves.\n");
  }
  if (command == "help") {
    return std::string(
        "usage: tessary help [COMMAND]\n"
        "\n"
        "Prints the main help, or the help of COMMAND (also \"tessary COMMAND --help\").\n");
  }
  return std::nullopt;
}

}  // namespace tessary_cli
