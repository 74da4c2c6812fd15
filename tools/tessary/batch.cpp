#include "batch.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "cli.hpp"
#include "json_writer.hpp"
#include "output.hpp"

namespace tessary_cli {
namespace {

// The lines of the input, each without its "\n" and a "\r" before it; nothing when it cannot be
// read (the reason is printed).
std::optional<std::vector<std::string>> ReadLines(const std::string& source) {
  const bool from_stdin = source.empty() || source == "-";
  std::FILE* in = from_stdin ? stdin : std::fopen(source.c_str(), "rb");
  if (in == nullptr) {
    PrintError("cannot open " + source + ": " + std::strerror(errno));
    return std::nullopt;
  }
  std::string text;
  char buf[65536];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) text.append(buf, n);
  const bool failed = std::ferror(in) != 0;
  const int read_errno = errno;
  if (!from_stdin) std::fclose(in);
  if (failed) {
    PrintError("cannot read " + (from_stdin ? std::string("standard input") : source) + ": " +
               std::strerror(read_errno));
    return std::nullopt;
  }
  std::vector<std::string> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
  }
  return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The blank-separated fields of a line.
std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) fields.emplace_back(line.substr(start, i - start));
  }
  return fields;
}

std::string ErrorLine(const std::string& input, std::string_view kind, std::string_view message) {
  JsonWriter w(true);
  w.BeginObject();
  w.Member("input", input);
  w.Key("error");
  w.BeginObject();
  w.Member("kind", kind);
  w.Member("message", message);
  w.EndObject();
  w.EndObject();
  return w.Text();
}

std::string_view FaultKind(TargetFault fault) {
  switch (fault) {
    case TargetFault::kInvalidPURL:
      return "invalid_purl";
    case TargetFault::kUnknownEcosystem:
      return "unknown_ecosystem";
    case TargetFault::kUsage:
      break;
  }
  return "usage";
}

// The answered lines, written in input order as soon as every earlier one is answered; later
// ones wait in their slots. Also draws the progress line when stderr is a terminal.
class OrderedOutput {
 public:
  explicit OrderedOutput(std::size_t total)
      : slots_(total),
        progress_(isatty(STDERR_FILENO) == 1),
        start_(std::chrono::steady_clock::now()) {}

  // Answers line `index` with `text` (one JSON line ending in "\n"). False once a write failed.
  bool Answer(std::size_t index, std::string text, bool failed) {
    std::lock_guard lock(mu_);
    slots_[index] = std::move(text);
    ++done_;
    if (failed) ++failures_;
    while (next_ < slots_.size() && slots_[next_] && !write_failed_) {
      const std::string& line = *slots_[next_];
      std::fwrite(line.data(), 1, line.size(), stdout);
      if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        write_errno_ = errno;
        write_failed_ = true;
      }
      slots_[next_].reset();
      ++next_;
    }
    if (progress_) DrawProgress();
    return !write_failed_;
  }

  // Ends the progress line; returns the write error (0 for none).
  int Finish() {
    std::lock_guard lock(mu_);
    if (progress_ && !slots_.empty()) {
      DrawProgress(true);
      std::fputc('\n', stderr);
    }
    return write_failed_ ? (write_errno_ != 0 ? write_errno_ : EIO) : 0;
  }

  std::size_t Failures() const {
    std::lock_guard lock(mu_);
    return failures_;
  }

 private:
  // At most ten redraws a second, and always the last one.
  void DrawProgress(bool last = false) {
    const auto now = std::chrono::steady_clock::now();
    if (!last && done_ < slots_.size() && now - drawn_ < std::chrono::milliseconds(100)) return;
    drawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    char line[160];
    std::snprintf(line, sizeof line, "\rtessary: %zu/%zu done, %zu failed, %.1f/s   ", done_,
                  slots_.size(), failures_,
                  seconds > 0 ? static_cast<double>(done_) / seconds : 0.0);
    std::fputs(line, stderr);
    std::fflush(stderr);
  }

  mutable std::mutex mu_;
  std::vector<std::optional<std::string>> slots_;
  std::size_t next_ = 0;  // the first line not yet written
  std::size_t done_ = 0;
  std::size_t failures_ = 0;
  bool write_failed_ = false;
  int write_errno_ = 0;
  const bool progress_;
  const std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point drawn_{};
};

}  // namespace

std::string_view ErrorKindOf(const tessary::Error& error) {
  if (error.Is(tessary::ErrNotFound)) return "not_found";
  if (error.Is(tessary::ErrInvalidName)) return "invalid_name";
  if (error.Is(tessary::ErrInvalidPackageURL)) return "invalid_purl";
  if (error.Is(tessary::ErrUnknownEcosystem)) return "unknown_ecosystem";
  if (error.Is(tessary::ErrCanceled)) return "canceled";
  if (error.Is(tessary::ErrDeadlineExceeded)) return "deadline";
  if (error.As<tessary::RateLimitError>() != nullptr) return "rate_limited";
  if (error.As<tessary::HTTPError>() != nullptr) return "http";
  if (error.As<tessary::DecodeError>() != nullptr) return "decode";
  if (error.As<tessary::TransportError>() != nullptr) return "transport";
  if (error.As<tessary::BodyTooLargeError>() != nullptr) return "body_too_large";
  return "failure";
}

int RunBatchCommand(const BatchSettings& settings) {
  auto lines = ReadLines(settings.source);
  if (!lines) return kExitUsage;

  // The lines that are not skipped; those that name a package become requests, the others are
  // answered at once with their error line.
  struct Entry {
    std::string input;
    std::optional<std::string> error;
  };
  std::vector<Entry> entries;
  std::vector<tessary::BatchRequest> requests;
  std::vector<std::size_t> entry_of;  // per request, the entry it answers
  for (auto& line : *lines) {
    std::vector<std::string> fields = Fields(line);
    if (fields.empty() || fields[0].starts_with('#')) continue;
    auto target = ParseTarget(fields, settings.takes_version);
    if (!target) {
      std::string error = ErrorLine(line, FaultKind(target.error().fault), target.error().message);
      entries.push_back({std::move(line), std::move(error)});
      continue;
    }
    tessary::BatchRequest request{
        settings.op, std::move(target->ecosystem), std::move(target->name),
        std::move(target->version),
        settings.base_url.empty() ? std::move(target->base_url) : settings.base_url};
    // A line's repository_url would let the input choose where requests go: it is taken only
    // for a host the user trusts (or the ecosystem's default registry). A --base-url replaces
    // it, so there is nothing to check then.
    if (settings.base_url.empty() && IsPackageURL(fields[0])) {
      auto checked =
          tessary::BatchRequest::FromPURL(settings.op, fields[0], settings.trusted_hosts);
      if (!checked) {
        // The purl itself resolved above: what is left is a repository_url that is no URL, or
        // one whose host is not trusted.
        const tessary::Error& e = checked.error();
        std::string error =
            ErrorLine(line, e.Is(tessary::ErrInvalidPackageURL) ? "invalid_purl" : "untrusted_host",
                      e.Message());
        entries.push_back({std::move(line), std::move(error)});
        continue;
      }
      request.BaseURL = std::move(checked->BaseURL);
    }
    entry_of.push_back(entries.size());
    entries.push_back({std::move(line), std::nullopt});
    requests.push_back(std::move(request));
  }
  lines.reset();

  OrderedOutput out(entries.size());
  // A write that fails ends the batch: the requests still to run are cancelled.
  const auto [ctx, cancel] = tessary::Context::WithCancel(tessary::Context::Background());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].error) continue;
    if (!out.Answer(i, std::move(*entries[i].error), true)) cancel();
  }

  tessary::BatchOptions options;
  options.Concurrency = settings.jobs;
  options.RatePerRegistry = settings.rate;
  options.Burst = kBatchBurst;
  options.RateLimiterFor = settings.rate_limiter_for;
  options.Client = settings.client;
  tessary::RunBatch(ctx, requests, options,
                    [&](std::size_t index, tessary::Result<tessary::BatchValue> result) {
                      const std::size_t entry = entry_of[index];
                      const std::string& input = entries[entry].input;
                      std::string text;
                      if (result) {
                        JsonWriter w(true);
                        w.BeginObject();
                        w.Member("input", input);
                        w.Key("result");
                        WriteBatchValue(w, *result, settings.metadata);
                        w.EndObject();
                        text = w.Text();
                      } else {
                        text = ErrorLine(input, ErrorKindOf(result.error()),
                                         WithoutUserInfo(result.error().Message()));
                      }
                      if (!out.Answer(entry, std::move(text), !result)) cancel();
                    });

  if (const int err = out.Finish(); err != 0) {
    PrintError(std::string("writing output: ") + std::strerror(err));
    return kExitFailure;
  }
  return out.Failures() == 0 ? kExitOK : kExitSomeFailed;
}

}  // namespace tessary_cli
