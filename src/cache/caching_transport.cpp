// The caching Transport: GET responses kept in a CacheStore and served while fresh, revalidated
// with their validators once stale. The cache's own bookkeeping travels in the stored entry's
// headers under the "Tessary-Cache-" prefix, so that every store keeps it without knowing of it:
// the full key (a store that hashes keys can then never serve another URL's entry) and the values
// of the request headers that the response's Vary names.

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "cache/http_rules.hpp"
#include "core/text.hpp"
#include "tessary/cache.hpp"

namespace tessary {

CacheStore::~CacheStore() = default;

namespace {

using cache::FindHeader;
using cache::JoinedHeader;
using Clock = std::chrono::system_clock;

constexpr std::string_view kReservedPrefix = "tessary-cache-";
constexpr std::string_view kKeyHeader = "Tessary-Cache-Key";
constexpr std::string_view kVaryPrefix = "Tessary-Cache-Vary-";
// Distinct warnings kept at most, so that a store failing in ever new ways cannot grow the set.
constexpr std::size_t kMaxWarnings = 64;

bool IsReserved(std::string_view name) {
  return name.size() >= kReservedPrefix.size() &&
         core::EqualFoldASCII(name.substr(0, kReservedPrefix.size()), kReservedPrefix);
}

bool HasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// Headers that belong to one connection, or that carry a secret a shared store must not keep.
bool NotStored(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "Connection", "Keep-Alive", "Proxy-Connection",   "Transfer-Encoding",
      "Upgrade",    "Set-Cookie", "Proxy-Authenticate", "Trailer"};
  return IsReserved(name) || std::any_of(std::begin(kNames), std::end(kNames),
                                         [&](auto n) { return core::EqualFoldASCII(name, n); });
}

// Headers a 304 must not change in the stored response: they describe the stored body.
bool KeptOn304(std::string_view name) {
  static constexpr std::string_view kNames[] = {"Content-Length", "Content-Encoding",
                                                "Content-Range"};
  return std::any_of(std::begin(kNames), std::end(kNames),
                     [&](auto n) { return core::EqualFoldASCII(name, n); });
}

// Statuses whose responses are reused by default (RFC 9110 section 15.1), less 204, 206 (parts of
// a body), 404 (only in the negative cache) and 405/414/501 (errors).
bool StorableStatus(int status) {
  return status == 200 || status == 203 || status == 300 || status == 301 || status == 308 ||
         status == 410;
}

bool HasUserInfo(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return false;
  const std::string_view rest = url.substr(scheme_end + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  return authority.find('@') != std::string_view::npos;
}

// The request headers that make a request one the cache must leave alone: a caller's own
// conditional or partial request, and credentials, whose answers differ per user and whose
// values must not be written into a store.
bool PassesThrough(const HTTPRequest& request) {
  if (request.Method != "GET" || !request.Body.empty()) return true;
  if (HasUserInfo(request.URL) || HasControl(request.URL)) return true;
  static constexpr std::string_view kNames[] = {
      "Authorization", "Proxy-Authorization", "Cookie",   "If-None-Match", "If-Modified-Since",
      "If-Match",      "If-Unmodified-Since", "If-Range", "Range"};
  for (const auto& [name, value] : request.Headers) {
    if (std::any_of(std::begin(kNames), std::end(kNames),
                    [&](auto n) { return core::EqualFoldASCII(name, n); })) {
      return true;
    }
  }
  return cache::ParseCacheControl(request.Headers).NoStore;
}

// Method, URL and the request headers that change any registry's answer. Headers the response's
// Vary names are checked against the entry on top of this.
std::optional<std::string> MakeKey(const HTTPRequest& request) {
  std::string key = "GET " + request.URL;
  for (std::string_view name : {"accept", "accept-encoding"}) {
    if (auto value = JoinedHeader(request.Headers, name)) {
      if (HasControl(*value)) return std::nullopt;
      key += '\n';
      key += name;
      key += ": ";
      key += *value;
    }
  }
  return key;
}

// The header names a Vary value lists, in lower case; "*" among them when present.
std::vector<std::string> VaryNames(const Headers& headers) {
  std::vector<std::string> names;
  for (const auto& [name, value] : headers) {
    if (!core::EqualFoldASCII(name, "Vary")) continue;
    for (std::string_view part : core::Split(value, ",")) {
      std::string n = core::ToLowerASCII(core::TrimSpace(part));
      if (!n.empty()) names.push_back(std::move(n));
    }
  }
  return names;
}

bool HasValidator(const Headers& headers) {
  return FindHeader(headers, "ETag") != nullptr || FindHeader(headers, "Last-Modified") != nullptr;
}

class CachingTransport final : public Transport {
 public:
  CachingTransport(std::shared_ptr<Transport> next, std::shared_ptr<CacheStore> store,
                   CacheOptions options)
      : next_(std::move(next)), store_(std::move(store)), options_(std::move(options)) {}

  Result<HTTPResponse> RoundTrip(const Context& ctx, const HTTPRequest& request) const override {
    if (auto err = ctx.Err()) return std::unexpected(*err);
    if (PassesThrough(request)) return next_->RoundTrip(ctx, request);
    std::optional<std::string> key = MakeKey(request);
    if (!key) return next_->RoundTrip(ctx, request);

    std::optional<CacheEntry> stored = Lookup(*key, request);
    const bool had_entry = stored.has_value();
    const cache::CacheControl asked = cache::ParseCacheControl(request.Headers);
    const bool revalidate = asked.NoCache || (asked.MaxAge && *asked.MaxAge == 0);
    if (stored && !revalidate && Clock::now() < stored->FreshUntil) {
      return Serve(std::move(*stored));
    }

    // A stale entry is asked about with its validators; one without any is no use any more.
    const HTTPRequest* outgoing = &request;
    HTTPRequest conditional;
    if (stored && StorableStatus(stored->StatusCode) && HasValidator(stored->Headers)) {
      conditional = request;
      if (const std::string* etag = FindHeader(stored->Headers, "ETag")) {
        conditional.Headers.emplace_back("If-None-Match", *etag);
      }
      if (const std::string* modified = FindHeader(stored->Headers, "Last-Modified")) {
        conditional.Headers.emplace_back("If-Modified-Since", *modified);
      }
      outgoing = &conditional;
    } else {
      stored.reset();
    }

    auto response = next_->RoundTrip(ctx, *outgoing);
    // A transport failure (the context's error among them) is the caller's answer, stale entry
    // or not: serving stale data on an error is a choice this cache does not make for the caller.
    if (!response) return response;
    const Clock::time_point arrived = Clock::now();

    if (response->StatusCode == 304 && stored) {
      return Refreshed(*key, request, std::move(*stored), *response, arrived);
    }
    Keep(*key, request, *response, arrived, had_entry);
    return response;
  }

 private:
  // The entry for `key` that may answer `request`, or none. A store failure is reported and is a
  // miss; so is an entry whose key or varying headers do not match, or whose body is above the
  // request's body limit (the network then decides).
  std::optional<CacheEntry> Lookup(const std::string& key, const HTTPRequest& request) const {
    auto got = store_->Get(key);
    if (!got) {
      Warn(got.error());
      return std::nullopt;
    }
    if (!got->has_value()) return std::nullopt;
    CacheEntry& entry = **got;
    const std::string* stored_key = FindHeader(entry.Headers, kKeyHeader);
    if (stored_key == nullptr || *stored_key != key) return std::nullopt;
    if (request.MaxBodyBytes != 0 && entry.Body.size() > request.MaxBodyBytes) return std::nullopt;
    for (const std::string& name : VaryNames(entry.Headers)) {
      if (name == "*") return std::nullopt;
      const std::string* was = FindHeader(entry.Headers, std::string(kVaryPrefix) + name);
      const std::optional<std::string> now = JoinedHeader(request.Headers, name);
      if ((was == nullptr) != !now.has_value()) return std::nullopt;
      if (was != nullptr && *was != *now) return std::nullopt;
    }
    return std::move(**got);
  }

  static HTTPResponse Serve(CacheEntry entry) {
    HTTPResponse response;
    response.StatusCode = entry.StatusCode;
    response.Body = std::move(entry.Body);
    response.Headers.reserve(entry.Headers.size());
    for (auto& header : entry.Headers) {
      if (!IsReserved(header.first)) response.Headers.push_back(std::move(header));
    }
    return response;
  }

  // The stored response after a 304: its headers updated from the 304's, its freshness counted
  // anew, stored again and served.
  HTTPResponse Refreshed(const std::string& key, const HTTPRequest& request, CacheEntry entry,
                         const HTTPResponse& not_modified, Clock::time_point arrived) const {
    Headers merged;
    for (auto& header : entry.Headers) {
      const bool replaced = !KeptOn304(header.first) && !IsReserved(header.first) &&
                            FindHeader(not_modified.Headers, header.first) != nullptr;
      if (!replaced) merged.push_back(std::move(header));
    }
    for (const auto& header : not_modified.Headers) {
      if (!KeptOn304(header.first) && !NotStored(header.first)) merged.push_back(header);
    }
    entry.Headers = std::move(merged);
    if (!StoreEntry(key, request, entry, arrived)) Remove(key);
    return Serve(std::move(entry));
  }

  // Stores a full response when the rules allow, or drops the entry it replaces when they do not;
  // errors (5xx, 429) leave a stored entry alone, for revalidation once the server is back.
  void Keep(const std::string& key, const HTTPRequest& request, HTTPResponse& response,
            Clock::time_point arrived, bool had_entry) const {
    const int status = response.StatusCode;
    if (status >= 500 || status == 429) return;
    CacheEntry entry;
    entry.StatusCode = status;
    entry.Headers.reserve(response.Headers.size() + 2);
    for (const auto& header : response.Headers) {
      if (!NotStored(header.first)) entry.Headers.push_back(header);
    }
    // The body is lent to the entry for the store's call and given back: no copy of it is made.
    entry.Body = std::move(response.Body);
    const bool stored = StoreEntry(key, request, entry, arrived);
    response.Body = std::move(entry.Body);
    if (!stored && had_entry) Remove(key);
  }

  // Stores `entry` (status, headers and body set) under `key` with its freshness, bookkeeping
  // headers and lifetime; false when the rules forbid storing it.
  bool StoreEntry(const std::string& key, const HTTPRequest& request, CacheEntry& entry,
                  Clock::time_point arrived) const {
    const int status = entry.StatusCode;
    std::erase_if(entry.Headers, [](const auto& h) { return IsReserved(h.first); });
    const cache::CacheControl cc = cache::ParseCacheControl(entry.Headers);
    if (cc.NoStore) return false;
    const std::vector<std::string> vary = VaryNames(entry.Headers);
    if (std::find(vary.begin(), vary.end(), "*") != vary.end()) return false;

    entry.StoredAt = arrived;
    std::chrono::seconds keep_for{};
    if (status == 404) {
      if (options_.NotFoundMaxAge <= std::chrono::seconds(0)) return false;
      entry.FreshUntil = cc.NoCache ? arrived : arrived + options_.NotFoundMaxAge;
      keep_for = options_.NotFoundMaxAge;
    } else if (StorableStatus(status)) {
      entry.FreshUntil = cache::FreshUntil(entry.Headers, arrived, options_.DefaultMaxAge);
      keep_for = std::chrono::ceil<std::chrono::seconds>(entry.FreshUntil - arrived);
      // Kept beyond freshness only when it can be revalidated.
      if (HasValidator(entry.Headers)) {
        keep_for += options_.KeepStale;
      }
      if (keep_for <= std::chrono::seconds(0)) return false;
    } else {
      return false;
    }

    entry.Headers.emplace_back(kKeyHeader, key);
    for (const std::string& name : vary) {
      if (auto value = JoinedHeader(request.Headers, name)) {
        entry.Headers.emplace_back(std::string(kVaryPrefix) + name, std::move(*value));
      }
    }
    if (auto put = store_->Put(key, entry, keep_for); !put) Warn(put.error());
    return true;
  }

  void Remove(const std::string& key) const {
    if (auto removed = store_->Remove(key); !removed) Warn(removed.error());
  }

  void Warn(const Error& error) const {
    if (!options_.Warn) return;
    // A store whose errors already name it (Redis's do) is not named twice.
    const std::string where = store_->Describe();
    std::string text = error.Message();
    if (auto named = text.find(where + ": "); named != std::string::npos) {
      text.erase(0, named + where.size() + 2);
    }
    std::string message = "cache unavailable: " + where + ": " + text;
    {
      std::lock_guard lock(warned_mu_);
      if (warned_.size() >= kMaxWarnings || !warned_.insert(message).second) return;
    }
    options_.Warn(message);
  }

  std::shared_ptr<Transport> next_;
  std::shared_ptr<CacheStore> store_;
  CacheOptions options_;
  mutable std::mutex warned_mu_;
  mutable std::set<std::string, std::less<>> warned_;
};

}  // namespace

std::shared_ptr<Transport> NewCachingTransport(std::shared_ptr<Transport> next,
                                               std::shared_ptr<CacheStore> store,
                                               CacheOptions options) {
  if (next == nullptr) next = NewCurlTransport();
  if (store == nullptr) return next;
  // Negative durations are 0; huge ones are cut so that no time computed from them overflows.
  for (auto* d : {&options.DefaultMaxAge, &options.KeepStale, &options.NotFoundMaxAge}) {
    *d = std::clamp(*d, std::chrono::seconds(0), cache::kMaxLifetime);
  }
  return std::make_shared<CachingTransport>(std::move(next), std::move(store), std::move(options));
}

}  // namespace tessary
