/*
 * Runs many registry requests on a small set of threads and hands each answer to a callback.
 * Before a worker starts, a plan is built with one adapter for each distinct pair of ecosystem and
 * base URL, and per-host rate limiters when those are asked for. The workers draw indexes from a
 * shared counter, read the finished plan without a lock, and deliver results one at a time under a
 * mutex. A failed request is just a result; an exception stops the batch and is rethrown once the
 * workers have joined.
 */
#include "tessary/batch.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "core/url.hpp"
#include "tessary/package_url.hpp"
#include "tessary/registry.hpp"
#include "tessary/token_bucket.hpp"

namespace tessary {
namespace {

// Waits for the batch-wide limiter the caller put in the client, then for the host's own.
class ChainedLimiter final : public RateLimiter {
 public:
  ChainedLimiter(std::shared_ptr<RateLimiter> first, std::shared_ptr<RateLimiter> second)
      : first_(std::move(first)), second_(std::move(second)) {}

  // An error from the first limiter returns before the host's limiter is asked. The client waits
  // before every attempt, so retries pass through both limiters again.
  Result<void> Wait(const Context& ctx) override {
    if (auto r = first_->Wait(ctx); !r) return r;
    return second_->Wait(ctx);
  }

 private:
  std::shared_ptr<RateLimiter> first_;
  std::shared_ptr<RateLimiter> second_;
};

// The adapter of one (ecosystem, base URL), or the error that answers every request for it.
using AdapterSlot = Result<std::shared_ptr<const Registry>>;

// Requests for the same registry share a slot: for registries A, B, A `adapters` has two entries
// and `slot_of` is 0, 1, 0.
struct Plan {
  std::vector<AdapterSlot> adapters;
  std::vector<std::size_t> slot_of;  // per request: its index in `adapters`
};

// An error becomes the slot's value, so a bad ecosystem or URL fails only the requests that use it
// and the batch goes on.
AdapterSlot MakeAdapter(const std::string& ecosystem, const std::string& base_url, bool has_host,
                        bool known, Client client) {
  // Without a scheme and host an adapter could only build requests that go nowhere, and no
  // limiter could be chosen for them. An unknown ecosystem gets New's own error.
  if (known && !has_host) {
    return std::unexpected(
        MakePlainError("invalid base URL for " + ecosystem + ": expected scheme://host"));
  }
  auto adapter = New(ecosystem, base_url, std::move(client));
  if (!adapter) return std::unexpected(adapter.error());
  // Answer is given the dereferenced pointer without a check, so a null adapter must become an
  // error here.
  if (*adapter == nullptr) {
    return std::unexpected(MakePlainError("no adapter for ecosystem: " + ecosystem));
  }
  return std::shared_ptr<const Registry>(std::move(*adapter));
}

Plan BuildAdapters(std::span<const BatchRequest> requests, const BatchOptions& options) {
  Plan plan;
  plan.slot_of.reserve(requests.size());
  // RateLimiterFor wins over RatePerRegistry when both are set; with neither, only the limiter
  // already in the client applies.
  const bool per_host = options.RateLimiterFor || options.RatePerRegistry > 0;
  const auto ecosystems = SupportedEcosystems();
  const std::set<std::string, std::less<>> known(ecosystems.begin(), ecosystems.end());
  // Adapters are keyed by ecosystem and URL text, limiters by host alone, so two ecosystems on one
  // host share its limiter.
  std::map<std::pair<std::string, std::string>, std::size_t> slots;
  std::map<std::string, std::shared_ptr<RateLimiter>, std::less<>> limiters;

  for (const BatchRequest& r : requests) {
    // "" and the ecosystem's default URL name the same registry.
    std::string base = r.BaseURL.empty() ? DefaultURL(r.Ecosystem) : r.BaseURL;
    auto key = std::make_pair(r.Ecosystem, std::move(base));
    if (auto it = slots.find(key); it != slots.end()) {
      plan.slot_of.push_back(it->second);
      continue;
    }
    // Refers into `key`, which must therefore stay unmoved until the slot is recorded below.
    const std::string& base_url = key.second;
    const std::optional<std::string> host = core::URLHost(base_url);
    Client client = options.Client;
    if (per_host && host && known.contains(r.Ecosystem)) {
      auto lim = limiters.find(*host);
      if (lim == limiters.end()) {
        std::shared_ptr<RateLimiter> limiter;
        if (options.RateLimiterFor) {
          limiter = options.RateLimiterFor(*host);
        } else {
          limiter = std::make_shared<TokenBucket>(options.RatePerRegistry, options.Burst);
        }
        // A null from RateLimiterFor is stored too: the host then gets no limiter of its own, and
        // the function is not asked about it again.
        lim = limiters.emplace(*host, std::move(limiter)).first;
      }
      if (lim->second) {
        client.RateLimiter = client.RateLimiter
                                 ? std::make_shared<ChainedLimiter>(client.RateLimiter, lim->second)
                                 : lim->second;
      }
    }
    AdapterSlot slot = MakeAdapter(r.Ecosystem, base_url, host.has_value(),
                                   known.contains(r.Ecosystem), std::move(client));
    plan.adapters.push_back(std::move(slot));
    slots.emplace(std::move(key), plan.adapters.size() - 1);
    plan.slot_of.push_back(plan.adapters.size() - 1);
  }
  return plan;
}

template <class T>
Result<BatchValue> Wrap(Result<T> r) {
  if (!r) return std::unexpected(std::move(r).error());
  return BatchValue(std::move(*r));
}

Result<BatchValue> Answer(const Context& ctx, const Registry& adapter, const BatchRequest& r) {
  switch (r.Op) {
    case Operation::Package:
      return Wrap(adapter.FetchPackage(ctx, r.Name));
    case Operation::Versions:
      return Wrap(adapter.FetchVersions(ctx, r.Name));
    case Operation::Dependencies:
      return Wrap(adapter.FetchDependencies(ctx, r.Name, r.Version));
    case Operation::Maintainers:
      return Wrap(adapter.FetchMaintainers(ctx, r.Name));
    case Operation::URLs: {
      const URLBuilder& urls = adapter.URLs();
      return BatchValue(PackageURLs{urls.Registry(r.Name, r.Version),
                                    urls.Download(r.Name, r.Version), urls.PURL(r.Name, r.Version),
                                    urls.Documentation(r.Name, r.Version)});
    }
  }
  return std::unexpected(
      MakePlainError("unknown batch operation: " + std::to_string(static_cast<int>(r.Op))));
}

}  // namespace

Result<BatchRequest> BatchRequest::FromPURL(Operation op, std::string_view purl,
                                            std::span<const std::string> trusted_hosts) {
  auto target = ResolvePackageURL(purl);
  if (!target) return std::unexpected(target.error());
  // An empty BaseURL skips the host check and stays empty in the request, so BuildAdapters later
  // fills in the ecosystem's default.
  if (!target->BaseURL.empty()) {
    const std::optional<std::string> host = core::URLHost(target->BaseURL);
    if (!host) {
      return std::unexpected(
          MakePlainError("repository_url is not a URL with a host", ErrInvalidPackageURL));
    }
    // The URL must share scheme and host with the ecosystem's default, or its host must be listed
    // in `trusted_hosts`, compared without regard to ASCII case: an entry REPO matches the host
    // repo.
    const bool trusted =
        core::SameSchemeAndHost(DefaultURL(target->Ecosystem), target->BaseURL) ||
        std::any_of(trusted_hosts.begin(), trusted_hosts.end(),
                    [&](const std::string& h) { return core::EqualFoldASCII(h, *host); });
    if (!trusted) return std::unexpected(MakePlainError("untrusted repository_url host: " + *host));
  }
  BatchRequest request;
  request.Op = op;
  request.Ecosystem = std::move(target->Ecosystem);
  request.Name = std::move(target->Name);
  request.Version = std::move(target->Version);
  request.BaseURL = std::move(target->BaseURL);
  return request;
}

// Calls `on_result` as answers finish, not in request order, so the index says which request each
// belongs to. Calls never overlap but may come from different threads, and a slow callback holds
// up the other workers' deliveries. When `ctx` ends early, requests not yet started still get a
// result, holding the context's error.
void RunBatch(const Context& ctx, std::span<const BatchRequest> requests,
              const BatchOptions& options,
              const std::function<void(std::size_t, Result<BatchValue>)>& on_result) {
  if (requests.empty()) return;
  const Plan plan = BuildAdapters(requests, options);

  // The batch's own child of `ctx`: cancelled when an exception ends the batch, so requests in
  // flight stop soon.
  auto [batch_ctx, cancel_batch] = Context::WithCancel(ctx);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex deliver_mu;  // serialises on_result and guards `failure`
  std::exception_ptr failure;

  // With deliver_mu held: keeps the first exception and stops the batch.
  auto fail = [&] {
    if (!failure) failure = std::current_exception();
    failed.store(true, std::memory_order_release);
    cancel_batch();
  };
  auto work = [&] {
    // Each fetch_add hands out a different index, so no request is taken twice; atomicity is all
    // this needs, hence the relaxed order. With 3 requests, a worker that draws 3 or more stops.
    for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
         i < requests.size() && !failed.load(std::memory_order_acquire);
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      try {
        Result<BatchValue> result = std::unexpected(ErrCanceled);
        // The caller's context first: it is done before its cancel reaches the batch's child.
        std::optional<Error> err = ctx.Err();
        if (!err) err = batch_ctx.Err();
        if (err) {
          result = std::unexpected(*err);
        } else if (const AdapterSlot& slot = plan.adapters[plan.slot_of[i]]; !slot) {
          result = std::unexpected(slot.error());
        } else {
          result = Answer(batch_ctx, **slot, requests[i]);
        }
        std::lock_guard lock(deliver_mu);
        // Another worker may have failed while this answer was being fetched; the answer is then
        // dropped. `failed` is set under this same mutex, so a relaxed load is enough to see it.
        if (failed.load(std::memory_order_relaxed)) return;
        try {
          on_result(i, std::move(result));
        } catch (...) {
          fail();  // still under the lock, so no other answer slips out after the exception
          return;
        }
      } catch (...) {
        std::lock_guard lock(deliver_mu);
        fail();
        return;
      }
    }
  };

  // At least one worker and no more than there are requests: Concurrency 0 gives 1, and
  // Concurrency 8 with 3 requests gives 3, the calling thread and two in the pool.
  const std::size_t workers =
      std::min(std::max<std::size_t>(options.Concurrency, 1), requests.size());
  {
    std::vector<std::jthread> pool;
    try {
      pool.reserve(workers - 1);
      for (std::size_t w = 1; w < workers; ++w) pool.emplace_back(work);
    } catch (...) {
      // Fewer threads than asked (the system refused one): those running and this one still
      // answer every request.
    }
    work();
  }  // joins the pool
  // With the pool joined, `failure` can be read without the mutex.
  if (failure) std::rethrow_exception(failure);
}

std::vector<Result<BatchValue>> RunBatch(const Context& ctx, std::span<const BatchRequest> requests,
                                         const BatchOptions& options) {
  // Sized up front so the callback can store by index in whatever order answers come; each
  // delivery overwrites its ErrCanceled placeholder.
  std::vector<Result<BatchValue>> results(requests.size(), std::unexpected(ErrCanceled));
  RunBatch(ctx, requests, options,
           [&](std::size_t i, Result<BatchValue> r) { results[i] = std::move(r); });
  return results;
}

}  // namespace tessary
