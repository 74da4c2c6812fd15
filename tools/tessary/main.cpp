// tessary: prints a package's record, its versions, a version's dependencies, its maintainers or
// its URLs from any supported registry as JSON, JSON Lines or a table, for one package or for a
// batch of them.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tessary/tessary.hpp>
#include <vector>

#include "batch.hpp"
#include "cache_setup.hpp"
#include "cli.hpp"
#include "help.hpp"
#include "json_writer.hpp"
#include "output.hpp"
#include "terminal.hpp"

#ifndef TESSARY_CLI_VERSION
// Turns a command line into one registry lookup, a batch, a list of ecosystems or a help text, and
// the outcome into an exit code. Run has ParseArgs fill an Options, then hands over to Help,
// RunOne or RunBatchOf, or lists the ecosystems itself. RunOne resolves its target, builds a
// client and registry, fetches, and passes the formatted result to Emit; RunBatchOf fills a
// BatchSettings and leaves the work to RunBatchCommand. Misuse found while parsing is thrown as
// UsageError, while later checks return the code of Usage, Fail or TargetFailure.
#define TESSARY_CLI_VERSION "1.0.0"
#endif

namespace tessary_cli {
namespace {

// Longer timeouts are cut to this, so that deadlines computed from it cannot overflow.
constexpr double kMaxTimeoutSeconds = 1e9;

// The limits and defaults quoted here are plain text: 256 and 10 repeat kMaxJobs and kMaxRetries,
// 30 repeats the timeout in Options and 8 the fallback in RunBatchOf. Change both places together.
constexpr std::string_view kUsage =
    "usage: tessary package     <ecosystem> <name>            [options]\n"
    "       tessary versions    <ecosystem> <name>            [options]\n"
    "       tessary deps        <ecosystem> <name> [version]  [options]\n"
    "       tessary maintainers <ecosystem> <name>            [options]\n"
    "       tessary urls        <ecosystem> <name> [version]  [options]\n"
    "       tessary COMMAND     <purl>                        [options]\n"
    "       tessary batch       COMMAND [FILE]                [options]\n"
    "       tessary ecosystems                                [--format F]\n"
    "       tessary help [COMMAND] | COMMAND --help | --version\n"
    "options:\n"
    "  --format F          json (default), jsonl (one compact value per line) or table\n"
    "  --no-metadata       leave the registry-specific Metadata out\n"
    "  --jobs N            batch: requests at once, 1 to 256 (default 8)\n"
    "  --rate R            batch: requests per second to each registry (default: no limit);\n"
    "                      with a Redis cache, --rate is one budget shared by every process\n"
    "                      using that Redis\n"
    "  --trust-host HOST   batch: a host (HOST or HOST:PORT) a line's repository_url may name\n"
    "                      besides the ecosystem's default registry; repeatable\n"
    "  --base-url URL      mirror or private registry (default: a purl's repository_url, else\n"
    "                      the ecosystem's default)\n"
    "  --timeout SECONDS   time limit of the whole command, and of each request (default 30);\n"
    "                      in a batch, of each request only\n"
    "  --retries N         retries after a failed attempt, 0 to 10 (default 5)\n"
    "  --max-body BYTES    largest response body accepted (default 536870912)\n"
    "  --user-agent UA     User-Agent header (default \"tessary/1.0\")\n"
    "  --cache PATH|URL    keep responses in this SQLite file (e.g. ~/.cache/tessary/cache.db)\n"
    "                      or redis://HOST:PORT[/DB]; default: $TESSARY_CACHE, else no cache\n"
    "  --no-cache          use no cache, whatever --cache or $TESSARY_CACHE say\n"
    "  --max-age SECONDS   with a cache: how long a response that states no freshness is reused\n"
    "                      without asking the server (default 600; 0 asks every time)\n"
    "  --compact           one line of JSON instead of indented\n";

// An empty optional means that the option was not given. Run uses this to refuse --jobs and --rate
// outside a batch, and MakeClient uses it to keep the library's own defaults.
struct Options {
  std::vector<std::string> positional;
  std::string base_url;
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  std::optional<int> retries;
  std::optional<std::uint64_t> max_body;
  std::optional<std::string> user_agent;
  bool compact = false;
  CacheFlags cache;
  std::optional<Format> format;
  bool metadata = true;
  std::optional<int> jobs;
  std::optional<double> rate;
  std::vector<std::string> trusted_hosts;
};

// Thrown by ParseArgs and also built in place for direct calls of Usage. It does not derive from
// std::exception, so the handler in main would not catch it; Run must.
struct UsageError {
  std::string message;
};

constexpr std::string_view kSeeHelp =
    "run \"tessary help\" for the commands, the ecosystems and the exit codes\n";

// Writes the synopsis to stderr, so a script that reads stdout does not take it for output.
int Usage(const UsageError& e) {
  PrintError(e.message);
  std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
  std::fwrite(kSeeHelp.data(), 1, kSeeHelp.size(), stderr);
  return kExitUsage;
}

// A positive number of seconds ("30", "0.5", "1e-1").
std::optional<std::chrono::milliseconds> ParseTimeout(std::string_view text) {
  double seconds = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, seconds);
  // The whole text must be consumed, so "30s" is refused. from_chars also accepts "inf" and "nan",
  // which is why the value must be finite as well.
  if (ec != std::errc() || ptr != end || !std::isfinite(seconds) || !(seconds > 0)) {
    return std::nullopt;
  }
  // Cut before the multiplication: at most 1e9 seconds become 1e12 milliseconds, which fits in an
  // int64.
  seconds = std::min(seconds, kMaxTimeoutSeconds);
  // Rounded up: a tiny positive timeout must not become 0, which the transport reads as "none".
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(seconds * 1000)));
}

// At most this many retries: the back-off doubles each time, so ten already wait about 51 s.
constexpr int kMaxRetries = 10;

// A decimal integer from `low` to `high`.
std::optional<std::uint64_t> ParseCount(std::string_view text, std::uint64_t low,
                                        std::uint64_t high) {
  // all_of is true for an empty text, so emptiness needs its own test. Signs, spaces and suffixes
  // such as "5x" fail here.
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t n = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, n);
  // A number too large for 64 bits sets ec, so it is refused and not wrapped to a small one that
  // might pass the range test.
  if (ec != std::errc() || ptr != end || n < low || n > high) return std::nullopt;
  return n;
}

// At most this many requests of a batch at once.
constexpr std::uint64_t kMaxJobs = 256;

// A rate of requests per second: a finite number, 0 or more (0: no limit).
std::optional<double> ParseRate(std::string_view text) {
  double rate = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, rate);
  // "nan" < 0 is false, so the finite test is what refuses it. Zero passes and stands for no
  // limit.
  if (ec != std::errc() || ptr != end || !std::isfinite(rate) || rate < 0) return std::nullopt;
  return rate;
}

// A host as a repository_url names it: "name", "name:port", "[v6]" or "[v6]:port". Nothing that
// would make it another part of a URL (a scheme, user information, a path).
bool IsHostAndPort(std::string_view text) {
  // The list of allowed characters does the work: '/', '@', '?' and '#' are not on it, so a full
  // URL or "user@host" is refused. A leading ':' would leave the host name empty.
  if (text.empty() || text.front() == ':') return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

// Tells Run whether parsing stopped at --help or --version; kNone means that all arguments were
// read.
enum class Early { kNone, kHelp, kVersion };

// Parses argv into `opts`; options may stand anywhere, "--" ends them. Throws UsageError.
Early ParseArgs(int argc, char** argv, Options& opts) {
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // A lone "-" is shorter than two characters and so counts as a positional argument, not as an
    // option. After "--" everything does, even a name that starts with a dash.
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      opts.positional.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string_view> inline_value;
    // Splits at the first '=' only, so "--user-agent=a=b" gives the value "a=b". An argument with
    // a single dash is not split and ends as an unknown option.
    if (auto eq = arg.find('='); eq != std::string_view::npos && arg.starts_with("--")) {
      name = arg.substr(0, eq);
      inline_value = arg.substr(eq + 1);
    }
    // For options without a value: refuses a form such as "--compact=1", whose value would
    // otherwise be dropped without a word.
    auto flag = [&]() {
      if (inline_value) throw UsageError{"option " + std::string(name) + " takes no value"};
    };
    // Without an inline value this takes the next argument, even one that starts with a dash, and
    // moves i past it. A second call for the same option could consume another argument, so the
    // branches that need the text again for an error message keep it in v.
    auto value = [&]() -> std::string_view {
      if (inline_value) return *inline_value;
      if (i + 1 >= argc) throw UsageError{"option " + std::string(name) + " needs a value"};
      return argv[++i];
    };
    if (name == "--help") {
      flag();
      // Stops at once, so later arguments are neither checked nor collected. The position
      // therefore matters: "deps --help" gives the help of deps, while "--help deps" gives the
      // main help.
      return Early::kHelp;
    } else if (name == "--version") {
      flag();
      return Early::kVersion;
    } else if (name == "--compact") {
      flag();
      opts.compact = true;
    } else if (name == "--format") {
      std::string_view v = value();
      if (v == "json") {
        opts.format = Format::kJson;
      } else if (v == "jsonl") {
        opts.format = Format::kJsonLines;
      } else if (v == "table") {
        opts.format = Format::kTable;
      } else {
        throw UsageError{"invalid --format value: " + std::string(v) +
                         " (want json, jsonl or table)"};
      }
    } else if (name == "--no-metadata") {
      flag();
      opts.metadata = false;
    } else if (name == "--jobs") {
      std::string_view v = value();
      auto n = ParseCount(v, 1, kMaxJobs);
      if (!n) {
        throw UsageError{"invalid --jobs value: " + std::string(v) + " (want 1 to " +
                         std::to_string(kMaxJobs) + ")"};
      }
      // ParseCount has already limited the number to kMaxJobs, so the cast to int keeps its value.
      opts.jobs = static_cast<int>(*n);
    } else if (name == "--rate") {
      std::string_view v = value();
      auto r = ParseRate(v);
      if (!r) {
        throw UsageError{"invalid --rate value: " + std::string(v) +
                         " (want requests per second, 0 for no limit)"};
      }
      opts.rate = *r;
    } else if (name == "--trust-host") {
      std::string_view v = value();
      if (!IsHostAndPort(v)) {
        throw UsageError{"invalid --trust-host value: " + std::string(v) +
                         " (want HOST or HOST:PORT)"};
      }
      // Repeating this option adds a host; for the other options with a value the last one given
      // wins.
      opts.trusted_hosts.emplace_back(v);
    } else if (name == "--base-url") {
      opts.base_url = value();
    } else if (name == "--user-agent") {
      opts.user_agent = std::string(value());
    } else if (name == "--timeout") {
      std::string_view v = value();
      auto t = ParseTimeout(v);
      if (!t) {
        throw UsageError{"invalid --timeout value: " + std::string(v) +
                         " (want a positive number of seconds)"};
      }
      opts.timeout = *t;
    } else if (name == "--retries") {
      std::string_view v = value();
      auto n = ParseCount(v, 0, kMaxRetries);
      if (!n) {
        throw UsageError{"invalid --retries value: " + std::string(v) + " (want 0 to " +
                         std::to_string(kMaxRetries) + ")"};
      }
      opts.retries = static_cast<int>(*n);
    } else if (name == "--max-body") {
      std::string_view v = value();
      // The upper limit is the largest 64-bit number, so in effect only zero and numbers that
      // overflow are refused.
      auto n = ParseCount(v, 1, std::numeric_limits<std::uint64_t>::max());
      if (!n) {
        throw UsageError{"invalid --max-body value: " + std::string(v) +
                         " (want a positive number of bytes)"};
      }
      opts.max_body = *n;
    } else if (name == "--cache") {
      std::string_view v = value();
      // Catches "--cache=" and an empty argument, such as one from an unset shell variable in
      // quotes.
      if (v.empty()) throw UsageError{"invalid --cache value: (want a file path or redis://...)"};
      opts.cache.spec = std::string(v);
    } else if (name == "--no-cache") {
      flag();
      opts.cache.disabled = true;
    } else if (name == "--max-age") {
      std::string_view v = value();
      // The limit of 2^31 seconds is about 68 years, far inside the range of std::chrono::seconds.
      auto n = ParseCount(v, 0, std::uint64_t{1} << 31);
      if (!n) throw UsageError{"invalid --max-age value: " + std::string(v) + " (want seconds)"};
      opts.cache.max_age = std::chrono::seconds(*n);
    } else {
      throw UsageError{"unknown option: " + std::string(name)};
    }
  }
  return Early::kNone;
}

// Has the shape of a callback, so that UseCache and SharedRateLimiters can report a problem
// without ending the command.
void PrintWarning(std::string_view message) { PrintError("warning: " + std::string(message)); }

// Starts from the library's default client and replaces only what the options name, except for the
// transport, which is built anew each time because the timeout is part of it.
tessary::Client MakeClient(const Options& opts) {
  tessary::Client client = tessary::DefaultClient();
  tessary::CurlOptions curl;
  curl.Timeout = opts.timeout;
  client.HTTPClient = tessary::NewCurlTransport(curl);
  if (opts.retries) client.MaxRetries = *opts.retries;
  if (opts.user_agent) client.UserAgent = *opts.user_agent;
  if (opts.max_body) client.MaxBodyBytes = *opts.max_body;
  // Comes last, so it is handed a client that already has its transport and limits set.
  UseCache(client, opts.cache, PrintWarning);
  return client;
}

// The error line of a failed command; an unknown ecosystem also gets a hint line when a common
// name of one of ours was given.
int Fail(const tessary::Error& error, std::string_view ecosystem = {}) {
  // The default for ecosystem serves the failed fetches: by then tessary::New has accepted the id,
  // so there is no name to give a hint for. Only the failure of New passes one.
  PrintError(WithoutUserInfo(error.Message()));
  if (error.Is(tessary::ErrUnknownEcosystem)) {
    if (auto id = EcosystemHint(ecosystem, tessary::SupportedEcosystems())) {
      PrintError(HintLine(*id));
    }
    return kExitUnknownEcosystem;
  }
  return error.Is(tessary::ErrNotFound) ? kExitNotFound : kExitFailure;
}

// Writes the finished document to stdout; a failed write is a failure, not a success.
int Emit(const std::string& text) {
  // stdio may hold the text in its buffer, so a full disk can first show at the flush. ferror also
  // catches a failure during fwrite itself, after which the flush may still succeed.
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    PrintError(std::string("writing output: ") + std::strerror(errno));
    return kExitFailure;
  }
  return kExitOK;
}

// Sorting makes the main help and the ecosystems command list the ids in the same order, whatever
// order the library returns.
std::vector<std::string> SortedEcosystems() {
  auto ids = tessary::SupportedEcosystems();
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The main help: the synopsis and options, the commands, how a package is named, the ecosystems
// and the exit codes.
std::string MainHelp() {
  std::string text(kUsage);
  text += "\n";
  text += CommandList();
  text += "\n";
  text += PackageArguments();
  text += "\necosystems:\n";
  const auto ids = SortedEcosystems();
  // The first pass finds the longest id, so that the second can line up the descriptions.
  std::size_t width = 0;
  for (const auto& id : ids) width = std::max(width, id.size());
  for (const auto& id : ids) {
    std::string line = "  " + TerminalSafe(id);
    const std::string_view about = EcosystemAbout(id);
    // With a longest id of 9 characters, an id of 5 gets 9 - 5 + 2 = 6 spaces, so two always
    // remain after the longest. An id without a description gets no trailing spaces.
    if (!about.empty()) line += std::string(width - id.size() + 2, ' ') + std::string(about);
    text += line + "\n";
  }
  text += "\n";
  text += ExitCodes();
  return text;
}

// The help that `tessary help ARGS` or `COMMAND --help` asks for.
int Help(const std::vector<std::string>& topic) {
  // No topic asks for the main help, and more than one is misuse. The texts that were asked for go
  // to stdout, unlike those of Usage.
  if (topic.empty()) return Emit(MainHelp());
  if (topic.size() > 1) return Usage({"unexpected argument: " + topic[1]});
  auto text = CommandHelp(topic[0]);
  if (!text) return Usage({"unknown command: " + topic[0]});
  return Emit(*text);
}

// One row serves both the single command and its batch form. takes_version says whether a version
// may follow the name; op is read by the batch, while RunOne tells the commands apart by name.
struct CommandInfo {
  std::string_view name;
  bool takes_version;
  tessary::Operation op;
};
// A new row also needs a branch in RunOne, which treats a name it does not match as urls. The
// commands batch, ecosystems and help are not rows, so "batch batch" is refused as unknown.
constexpr CommandInfo kCommands[] = {
    {"package", false, tessary::Operation::Package},
    {"versions", false, tessary::Operation::Versions},
    {"deps", true, tessary::Operation::Dependencies},
    {"maintainers", false, tessary::Operation::Maintainers},
    {"urls", true, tessary::Operation::URLs},
};

// Returns a pointer into the constant table, valid for the whole run, or null for a name that is
// not in it.
const CommandInfo* FindCommand(std::string_view name) {
  for (const auto& c : kCommands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Both kUsage and kInvalidPURL end with the usage exit code, but a malformed purl gets only its
// own message, since the synopsis would not help there.
int TargetFailure(const TargetError& e) {
  switch (e.fault) {
    case TargetFault::kUsage:
      return Usage({e.message});
    case TargetFault::kInvalidPURL:
      PrintError(e.message);
      return kExitUsage;
    case TargetFault::kUnknownEcosystem:
      PrintError(e.message);
      if (auto id = EcosystemHint(e.ecosystem, tessary::SupportedEcosystems())) {
        PrintError(HintLine(*id));
      }
      return kExitUnknownEcosystem;
  }
  // Reached only if fault holds none of the values above; it gives that path a defined result.
  return kExitFailure;
}

OutputOptions OutputOf(const Options& opts) {
  return {opts.format.value_or(Format::kJson), opts.compact, opts.metadata};
}

int RunOne(const CommandInfo& command, const Options& opts) {
  // Drops the command itself. Run has checked that there is at least one positional argument, so
  // begin() + 1 is in range.
  const std::vector<std::string> args(opts.positional.begin() + 1, opts.positional.end());
  auto parsed = ParseTarget(args, command.takes_version);
  if (!parsed) return TargetFailure(parsed.error());
  const Target& target = *parsed;
  // An explicit --base-url wins over the URL that came with the target. Both strings outlive this
  // reference, so no copy is made.
  const std::string& base_url = opts.base_url.empty() ? target.base_url : opts.base_url;
  auto registry = tessary::New(target.ecosystem, base_url, MakeClient(opts));
  // The name as resolved from the arguments goes along, so that Fail can offer a hint for it.
  if (!registry) return Fail(registry.error(), target.ecosystem);
  // The timeout bounds the whole command (retries and back-off included), not only each request.
  const auto [ctx, cancel] =
      tessary::Context::WithTimeout(tessary::Context::Background(), opts.timeout);
  // The options are taken once here, so the branches below differ only in what they fetch and
  // which formatter they call.
  const OutputOptions out = OutputOf(opts);
  const std::string& name = target.name;

  if (command.name == "package") {
    auto package = (*registry)->FetchPackage(ctx, name);
    if (!package) return Fail(package.error());
    return Emit(FormatPackage(*package, out));
  }
  if (command.name == "versions") {
    auto versions = (*registry)->FetchVersions(ctx, name);
    if (!versions) return Fail(versions.error());
    return Emit(FormatVersions(*versions, out));
  }
  if (command.name == "deps") {
    auto deps = (*registry)->FetchDependencies(ctx, name, target.version);
    if (!deps) return Fail(deps.error());
    return Emit(FormatDependencies(*deps, out));
  }
  if (command.name == "maintainers") {
    auto maintainers = (*registry)->FetchMaintainers(ctx, name);
    if (!maintainers) return Fail(maintainers.error());
    return Emit(FormatMaintainers(*maintainers, out));
  }
  // Only urls is left at this point. It calls no Fetch method: the URLs are built from the
  // registry's URL builder, the name and the version.
  return Emit(FormatURLs(URLsOf((*registry)->URLs(), name, target.version), out));
}

// "batch COMMAND [FILE]".
int RunBatchOf(const Options& opts) {
  // pos[0] is "batch" itself, pos[1] the command to run on the lines and pos[2] the optional file.
  const auto& pos = opts.positional;
  if (pos.size() < 2) return Usage({"missing argument: COMMAND"});
  const CommandInfo* info = FindCommand(pos[1]);
  if (info == nullptr) return Usage({"unknown batch command: " + pos[1]});
  if (pos.size() > 3) return Usage({"unexpected argument: " + pos[3]});
  // An empty optional does not equal kTable, so a batch without --format passes; json and jsonl
  // are accepted too.
  if (opts.format == Format::kTable) {
    return Usage({"batch writes JSON Lines: --format table is not available"});
  }
  BatchSettings settings;
  settings.op = info->op;
  settings.takes_version = info->takes_version;
  // An empty source tells the batch that no FILE was given.
  settings.source = pos.size() > 2 ? pos[2] : std::string();
  settings.base_url = opts.base_url;
  settings.metadata = opts.metadata;
  settings.jobs = static_cast<std::size_t>(opts.jobs.value_or(8));
  // Must be set before the next statement, which passes settings.rate on. Zero, the value without
  // --rate, means no limit.
  settings.rate = opts.rate.value_or(0);
  settings.rate_limiter_for =
      SharedRateLimiters(opts.cache, settings.rate, kBatchBurst, PrintWarning);
  settings.trusted_hosts = opts.trusted_hosts;
  // The timeout reaches the batch only through this client. No deadline for the whole run is set
  // here, unlike in RunOne, so a long batch is not cut off after 30 seconds.
  settings.client = MakeClient(opts);
  return RunBatchCommand(settings);
}

int Run(int argc, char** argv) {
  Options opts;
  try {
    // Parsing fills opts as it goes, so the positional arguments read before --help are there to
    // choose the topic.
    switch (ParseArgs(argc, argv, opts)) {
      case Early::kHelp: {
        // "--help" alone, "help [COMMAND] --help" and "COMMAND ... --help".
        const auto& pos = opts.positional;
        if (pos.empty()) return Help({});
        // "help deps --help" drops the word "help" and shows the help of deps.
        if (pos[0] == "help" && pos.size() > 1) return Help({pos.begin() + 1, pos.end()});
        // Only the command counts: "deps npm name --help" must not fail in Help because of the
        // extra arguments.
        return Help({pos[0]});
      }
      case Early::kVersion:
        return Emit("tessary " TESSARY_CLI_VERSION "\n");
      case Early::kNone:
        break;
    }
  } catch (const UsageError& e) {
    return Usage(e);
  }

  const auto& pos = opts.positional;
  if (pos.empty()) return Usage({"missing command"});
  const std::string& command = pos[0];
  if (command == "help") return Help({pos.begin() + 1, pos.end()});
  // Options that only a batch reads are refused elsewhere, not ignored, so nobody believes that a
  // limit is in force when it is not.
  if (command != "batch") {
    if (opts.jobs) return Usage({"option --jobs applies to batch only"});
    if (opts.rate) return Usage({"option --rate applies to batch only"});
    // A single command's purl is the user's own argument: its repository_url needs no trust.
    if (!opts.trusted_hosts.empty()) return Usage({"option --trust-host applies to batch only"});
  }

  if (command == "ecosystems") {
    if (pos.size() > 1) return Usage({"unexpected argument: " + pos[1]});
    std::vector<EcosystemEntry> entries;
    for (auto& id : SortedEcosystems()) {
      // The URL is looked up before id is moved into the entry, because the lookup needs the id
      // intact.
      std::string url = tessary::DefaultURL(id);
      entries.push_back({std::move(id), std::move(url)});
    }
    return Emit(FormatEcosystems(entries, OutputOf(opts)));
  }
  if (command == "batch") return RunBatchOf(opts);
  // Comes after the commands that Run handles itself; a name not in the table falls through to the
  // usage error.
  if (const CommandInfo* info = FindCommand(command)) return RunOne(*info, opts);
  return Usage({"unknown command: " + command});
}

}  // namespace
}  // namespace tessary_cli

int main(int argc, char** argv) {
  // Last resort for exceptions from the library or from a failed allocation: without it they would
  // end in std::terminate, with no error line or ordinary exit code.
  try {
    return tessary_cli::Run(argc, argv);
  } catch (const std::exception& e) {
    tessary_cli::PrintError(e.what());
    return 1;
  }
}
