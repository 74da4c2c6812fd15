// The batch command: one of the package commands for every line of a file or of stdin, run
// through tessary::RunBatch, answered as JSON Lines in the input's order.
#pragma once

#include <cstddef>
#include <string>
#include <tessary/tessary.hpp>

namespace tessary_cli {

struct BatchSettings {
  tessary::Operation op = tessary::Operation::Package;
  bool takes_version = false;  ///< the command takes a version (deps, urls)
  std::string source;          ///< the file to read; "" or "-" for stdin
  std::string base_url;        ///< --base-url: wins over every line's own; "" for none
  bool metadata = true;
  std::size_t jobs = 8;
  double rate = 0;  ///< requests per second per registry host; 0 for no limit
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
