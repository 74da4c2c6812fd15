// Batches: many fetches over many ecosystems at a bounded concurrency, with one rate limiter per
// registry host and the results delivered by index. RunBatch may be called from several threads
// at once; each call owns its threads and adapters and shares only what its options hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tessary/client.hpp"
#include "tessary/context.hpp"
#include "tessary/error.hpp"
#include "tessary/export.hpp"
#include "tessary/records.hpp"

namespace tessary {

/// What a batch request asks for: the Registry operation of the same name, or the URLs the
/// adapter's URLBuilder builds.
enum class Operation { Package, Versions, Dependencies, Maintainers, URLs };

/// One request of a batch.
struct TESSARY_EXPORT BatchRequest {
  Operation Op = Operation::Package;
  std::string Ecosystem{};  ///< an ecosystem id ("npm")
  std::string Name{};
  std::string Version{};  ///< for Dependencies and URLs; "" for the latest / none
  std::string BaseURL{};  ///< "" for the ecosystem's default

  /// The request `op` for a Package URL ("pkg:npm/lodash@4.17.21"), through ResolvePackageURL,
  /// whose errors it returns. A "repository_url" qualifier would let the text choose the host the
  /// request goes to, so it is taken only when its host (lower-case, with the port when one is
  /// written) is one of `trusted_hosts`, or when it has the scheme and host of the ecosystem's
  /// default registry; any other fails with "untrusted repository_url host: HOST". It is never
  /// dropped in favour of the default registry, which may hold another package of that name.
  static Result<BatchRequest> FromPURL(Operation op, std::string_view purl,
                                       std::span<const std::string> trusted_hosts = {});
};

/// What the URLs operation answers (no request is made for it).
struct PackageURLs {
  std::string Registry, Download, PURL, Documentation;
  friend bool operator==(const PackageURLs&, const PackageURLs&) = default;
};

/// The answer of one request: Package for Operation::Package, the lists for Versions,
/// Dependencies and Maintainers, PackageURLs for URLs.
using BatchValue = std::variant<Package, std::vector<Version>, std::vector<Dependency>,
                                std::vector<Maintainer>, PackageURLs>;

struct BatchOptions {
  /// Requests in flight at most; 0 counts as 1.
  std::size_t Concurrency = 8;
  /// Requests per second per registry host (a TokenBucket of Burst tokens for each); 0 (or less)
  /// for no limit.
  double RatePerRegistry = 0;
  std::int64_t Burst = 1;
  /// Shared by every adapter the batch builds. A RateLimiter set here is kept and applies to the
  /// whole batch; the per-host limiter is waited for after it.
  tessary::Client Client = DefaultClient();
  /// The limiter for one registry host (e.g. a Redis-backed one shared by a fleet); when set it is
  /// used instead of a TokenBucket of RatePerRegistry. Called once per host (the lower-cased host,
  /// with the port when the base URL names one), from the thread that calls RunBatch, before any
  /// request; a null answer leaves that host without a limiter of its own.
  std::function<std::shared_ptr<RateLimiter>(std::string_view host)> RateLimiterFor;
};

/// Runs every request, at most Concurrency at once, over adapters shared per (ecosystem, base URL).
/// `on_result(index, result)` is called once per request, from worker threads (serialised: never
/// two at once), as each finishes. No request's failure stops the others; a done `ctx` ends the
/// remaining ones with its error (each still gets its callback). Returns when all are answered.
///
/// A request of an unknown ecosystem is answered with New's error; one whose effective base URL
/// has no "scheme://host" with "invalid base URL for ECOSYSTEM: ...". The calling thread is
/// one of the workers. If an operation or `on_result` throws (std::bad_alloc, or the callback's own
/// exception), no further request is started or answered, the ones in flight are cancelled, and
/// RunBatch rethrows the first such exception once all its threads have stopped.
TESSARY_EXPORT void RunBatch(const Context& ctx, std::span<const BatchRequest> requests,
                             const BatchOptions& options,
                             const std::function<void(std::size_t, Result<BatchValue>)>& on_result);
/// The same, collected: result i answers request i.
TESSARY_EXPORT std::vector<Result<BatchValue>> RunBatch(const Context& ctx,
                                                        std::span<const BatchRequest> requests,
                                                        const BatchOptions& options = {});

}  // namespace tessary
