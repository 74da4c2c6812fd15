// The batch command: one of the package commands for every line of a file or of stdin, run
// through tessary::RunBatch, answered as JSON Lines in the input's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tessary/tessary.hpp>
#include <vector>

namespace tessary_cli {

/// The burst of each registry host's bucket under --rate: one request at a time.
constexpr std::int64_t kBatchBurst = 1;

struct BatchSettings {
  tessary::Operation op = tessary::Operation::Package;
  bool takes_version = false;  ///< the command takes a version (deps, urls)
  std::string source;          ///< the file to read; "" or "-" for stdin
  std::string base_url;        ///< --base-url: wins over every line's own; "" for none
  bool metadata = true;
  std::size_t jobs = 8;
  double rate = 0;  ///< requests per second per registry host; 0 for no limit
  /// Each host's limiter instead of a local bucket of `rate` (a Redis-backed one); may be empty.
  std::function<std::shared_ptr<tessary::RateLimiter>(std::string_view host)> rate_limiter_for;
  /// --trust-host: the hosts ("host" or "host:port") a line's repository_url may name besides
  /// the ecosystem's default registry.
  std::vector<std::string> trusted_hosts;
  tessary::Client client;
};

/// The error kind a batch line reports for `error`: "not_found", "invalid_name", "invalid_purl",
/// "unknown_ecosystem", "http", "rate_limited", "decode", "transport", "body_too_large",
/// "canceled", "deadline", or "failure" for anything else.
std::string_view ErrorKindOf(const tessary::Error& error);

/// Runs the batch and returns the exit code: kExitOK when every line succeeded, kExitSomeFailed
/// when one failed, kExitUsage when the input cannot be read, kExitFailure when stdout cannot be
/// written.
int RunBatchCommand(const BatchSettings& settings);

}  // namespace tessary_cli
