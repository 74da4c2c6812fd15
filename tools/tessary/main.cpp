// tessary: prints a package's record, its versions, a version's dependencies, its maintainers or
// its URLs from any supported registry as JSON.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tessary/tessary.hpp>
#include <vector>

#include "cache_setup.hpp"
#include "json_writer.hpp"
#include "output.hpp"

#ifndef TESSARY_CLI_VERSION
#define TESSARY_CLI_VERSION "1.0.0"
#endif

namespace tessary_cli {
namespace {

constexpr int kExitOK = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotFound = 3;
constexpr int kExitUnknownEcosystem = 4;

// Longer timeouts are cut to this, so that deadlines computed from it cannot overflow.
constexpr double kMaxTimeoutSeconds = 1e9;

constexpr std::string_view kUsage =
    "usage: tessary package     <ecosystem> <name>            [options]\n"
    "       tessary versions    <ecosystem> <name>            [options]\n"
    "       tessary deps        <ecosystem> <name> [version]  [options]\n"
    "       tessary maintainers <ecosystem> <name>            [options]\n"
    "       tessary urls        <ecosystem> <name> [version]  [options]\n"
    "       tessary ecosystems\n"
    "       tessary --help | --version\n"
    "options:\n"
    "  --base-url URL      mirror or private registry (default: the ecosystem's default)\n"
    "  --timeout SECONDS   time limit of the whole command, and of each request (default 30)\n"
    "  --retries N         retries after a failed attempt, 0 to 10 (default 5)\n"
    "  --max-body BYTES    largest response body accepted (default 536870912)\n"
    "  --user-agent UA     User-Agent header (default \"tessary/1.0\")\n"
    "  --cache PATH|URL    keep responses in this SQLite file (e.g. ~/.cache/tessary/cache.db)\n"
    "                      or redis://HOST:PORT[/DB]; default: $TESSARY_CACHE, else no cache\n"
    "  --no-cache          use no cache, whatever --cache or $TESSARY_CACHE say\n"
    "  --max-age SECONDS   with a cache: how long a response that states no freshness is reused\n"
    "                      without asking the server (default 600; 0 asks every time)\n"
    "  --compact           one line of JSON instead of indented\n";

struct Options {
  std::vector<std::string> positional;
  std::string base_url;
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  std::optional<int> retries;
  std::optional<std::uint64_t> max_body;
  std::optional<std::string> user_agent;
  bool compact = false;
  CacheFlags cache;
};

struct UsageError {
  std::string message;
};

// The message on one line: control characters are written as escapes, so that neither a line
// break nor a terminal control sequence from a name or a server's text reaches the terminal.
std::string OneLine(std::string_view message) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(message.size());
  for (char ch : message) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7F) {
      out += ch;
      continue;
    }
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  return out;
}

void PrintError(std::string_view message) {
  std::string line = "tessary: " + OneLine(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

int Usage(const UsageError& e) {
  PrintError(e.message);
  std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
  return kExitUsage;
}

// A positive number of seconds ("30", "0.5", "1e-1").
std::optional<std::chrono::milliseconds> ParseTimeout(std::string_view text) {
  double seconds = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, seconds);
  if (ec != std::errc() || ptr != end || !std::isfinite(seconds) || !(seconds > 0)) {
    return std::nullopt;
  }
  seconds = std::min(seconds, kMaxTimeoutSeconds);
  // Rounded up: a tiny positive timeout must not become 0, which the transport reads as "none".
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(seconds * 1000)));
}

// At most this many retries: the back-off doubles each time, so ten already wait about 51 s.
constexpr int kMaxRetries = 10;

// A decimal integer from `low` to `high`.
std::optional<std::uint64_t> ParseCount(std::string_view text, std::uint64_t low,
                                        std::uint64_t high) {
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t n = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, n);
  if (ec != std::errc() || ptr != end || n < low || n > high) return std::nullopt;
  return n;
}

enum class Early { kNone, kHelp, kVersion };

// Parses argv into `opts`; options may stand anywhere, "--" ends them. Throws UsageError.
Early ParseArgs(int argc, char** argv, Options& opts) {
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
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
    if (auto eq = arg.find('='); eq != std::string_view::npos && arg.starts_with("--")) {
      name = arg.substr(0, eq);
      inline_value = arg.substr(eq + 1);
    }
    auto flag = [&]() {
      if (inline_value) throw UsageError{"option " + std::string(name) + " takes no value"};
    };
    auto value = [&]() -> std::string_view {
      if (inline_value) return *inline_value;
      if (i + 1 >= argc) throw UsageError{"option " + std::string(name) + " needs a value"};
      return argv[++i];
    };
    if (name == "--help") {
      flag();
      return Early::kHelp;
    } else if (name == "--version") {
      flag();
      return Early::kVersion;
    } else if (name == "--compact") {
      flag();
      opts.compact = true;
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
      auto n = ParseCount(v, 1, std::numeric_limits<std::uint64_t>::max());
      if (!n) {
        throw UsageError{"invalid --max-body value: " + std::string(v) +
                         " (want a positive number of bytes)"};
      }
      opts.max_body = *n;
    } else if (name == "--cache") {
      std::string_view v = value();
      if (v.empty()) throw UsageError{"invalid --cache value: (want a file path or redis://...)"};
      opts.cache.spec = std::string(v);
    } else if (name == "--no-cache") {
      flag();
      opts.cache.disabled = true;
    } else if (name == "--max-age") {
      std::string_view v = value();
      auto n = ParseCount(v, 0, std::uint64_t{1} << 31);
      if (!n) throw UsageError{"invalid --max-age value: " + std::string(v) + " (want seconds)"};
      opts.cache.max_age = std::chrono::seconds(*n);
    } else {
      throw UsageError{"unknown option: " + std::string(name)};
    }
  }
  return Early::kNone;
}

tessary::Client MakeClient(const Options& opts) {
  tessary::Client client = tessary::DefaultClient();
  tessary::CurlOptions curl;
  curl.Timeout = opts.timeout;
  client.HTTPClient = tessary::NewCurlTransport(curl);
  if (opts.retries) client.MaxRetries = *opts.retries;
  if (opts.user_agent) client.UserAgent = *opts.user_agent;
  if (opts.max_body) client.MaxBodyBytes = *opts.max_body;
  UseCache(client, opts.cache,
           [](std::string_view m) { PrintError("warning: " + std::string(m)); });
  return client;
}

int Fail(const tessary::Error& error) {
  PrintError(error.Message());
  return error.Is(tessary::ErrNotFound) ? kExitNotFound : kExitFailure;
}

// Writes the finished document to stdout; a failed write is a failure, not a success.
int Emit(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    PrintError(std::string("writing output: ") + std::strerror(errno));
    return kExitFailure;
  }
  return kExitOK;
}

int Run(int argc, char** argv) {
  Options opts;
  try {
    switch (ParseArgs(argc, argv, opts)) {
      case Early::kHelp:
        return Emit(std::string(kUsage));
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
  JsonWriter w(opts.compact);

  if (command == "ecosystems") {
    if (pos.size() > 1) return Usage({"unexpected argument: " + pos[1]});
    auto ids = tessary::SupportedEcosystems();
    std::sort(ids.begin(), ids.end());
    std::vector<EcosystemEntry> entries;
    for (auto& id : ids) {
      std::string url = tessary::DefaultURL(id);
      entries.push_back({std::move(id), std::move(url)});
    }
    WriteEcosystems(w, entries);
    return Emit(w.Text());
  }

  std::size_t max_args;
  if (command == "package" || command == "versions" || command == "maintainers") {
    max_args = 3;
  } else if (command == "urls" || command == "deps") {
    max_args = 4;
  } else {
    return Usage({"unknown command: " + command});
  }
  if (pos.size() < 2) return Usage({"missing argument: <ecosystem>"});
  if (pos.size() < 3) return Usage({"missing argument: <name>"});
  if (pos.size() > max_args) return Usage({"unexpected argument: " + pos[max_args]});
  const std::string& ecosystem = pos[1];
  const std::string& name = pos[2];

  auto registry = tessary::New(ecosystem, opts.base_url, MakeClient(opts));
  if (!registry) {
    PrintError(registry.error().Message());
    return registry.error().Is(tessary::ErrUnknownEcosystem) ? kExitUnknownEcosystem : kExitFailure;
  }
  // The timeout bounds the whole command (retries and back-off included), not only each request.
  const auto [ctx, cancel] =
      tessary::Context::WithTimeout(tessary::Context::Background(), opts.timeout);
  const std::string version = pos.size() > 3 ? pos[3] : std::string();

  if (command == "package") {
    auto package = (*registry)->FetchPackage(ctx, name);
    if (!package) return Fail(package.error());
    WritePackage(w, *package);
  } else if (command == "versions") {
    auto versions = (*registry)->FetchVersions(ctx, name);
    if (!versions) return Fail(versions.error());
    WriteVersions(w, *versions);
  } else if (command == "deps") {
    auto deps = (*registry)->FetchDependencies(ctx, name, version);
    if (!deps) return Fail(deps.error());
    WriteDependencies(w, *deps);
  } else if (command == "maintainers") {
    auto maintainers = (*registry)->FetchMaintainers(ctx, name);
    if (!maintainers) return Fail(maintainers.error());
    WriteMaintainers(w, *maintainers);
  } else {
    WriteURLs(w, (*registry)->URLs(), name, version);
  }
  return Emit(w.Text());
}

}  // namespace
}  // namespace tessary_cli

int main(int argc, char** argv) {
  try {
    return tessary_cli::Run(argc, argv);
  } catch (const std::exception& e) {
    tessary_cli::PrintError(e.what());
    return 1;
  }
}
