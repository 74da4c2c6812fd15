// The caching transport's HTTP rules (Cache-Control, HTTP dates, Expires, Age, Vary, validators,
// the 304 merge) over fuzzed response headers, with an in-memory store and an in-memory transport
// that answers a conditional request with 304. The input is the full response's status and
// header lines, a blank line, the 304's header lines, a blank line, and the body. Every fetch,
// served from the store, revalidated or fetched again, answers the full response's status and
// body; a conditional request is sent only for a response that gave a validator; no fetch shows
// the cache's own bookkeeping headers.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cache/http_rules.hpp"
#include "core/text.hpp"
#include "fuzz_support.hpp"
#include "tessary/cache.hpp"

namespace {

using tessary::CacheEntry;
using tessary::Headers;
using tessary::HTTPRequest;
using tessary::HTTPResponse;
using tessary::Result;

class MemoryStore final : public tessary::CacheStore {
 public:
  Result<std::optional<CacheEntry>> Get(std::string_view key) override {
    auto it = entries_.find(std::string(key));
    if (it == entries_.end()) return std::optional<CacheEntry>();
    return std::optional<CacheEntry>(it->second);
  }
  Result<void> Put(std::string_view key, const CacheEntry& entry, std::chrono::seconds) override {
    entries_[std::string(key)] = entry;
    return {};
  }
  Result<void> Remove(std::string_view key) override {
    entries_.erase(std::string(key));
    return {};
  }
  std::string Describe() const override { return "memory"; }

 private:
  std::map<std::string, CacheEntry> entries_;
};

// Answers `full`, or 304 with `not_modified`'s headers to a conditional request; counts them.
class Origin final : public tessary::Transport {
 public:
  Origin(HTTPResponse full, Headers not_modified)
      : full_(std::move(full)), not_modified_(std::move(not_modified)) {}
  Result<HTTPResponse> RoundTrip(const tessary::Context&, const HTTPRequest& r) const override {
    for (const auto& [name, value] : r.Headers) {
      if (name == "If-None-Match" || name == "If-Modified-Since") {
        ++conditional;
        return HTTPResponse{304, not_modified_, {}};
      }
    }
    ++full;
    return full_;
  }
  mutable int full = 0;
  mutable int conditional = 0;

 private:
  HTTPResponse full_;
  Headers not_modified_;
};

Headers ReadHeaders(std::string_view block) {
  Headers headers;
  for (std::string_view line : tessary::core::Split(block, "\n")) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return headers;
}

bool HasValidator(const Headers& h) {
  return tessary::cache::FindHeader(h, "ETag") || tessary::cache::FindHeader(h, "Last-Modified");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tessary::fuzz::AsText(data, size);
  auto [head, rest] = tessary::fuzz::SplitOnce(text, "\n\n");
  auto [not_modified_block, body] = tessary::fuzz::SplitOnce(rest, "\n\n");
  auto [status_line, header_block] = tessary::fuzz::SplitOnce(head, "\n");

  HTTPResponse full;
  full.StatusCode = tessary::core::ParseInt64(status_line).value_or(200) % 1000;
  full.Headers = ReadHeaders(header_block);
  full.Body = std::string(body);
  const Headers not_modified = ReadHeaders(not_modified_block);
  // Bookkeeping names the server itself sent may show in what it sends; only ours must not.
  for (const auto& [name, value] : full.Headers) {
    if (tessary::core::ToLowerASCII(name).starts_with("tessary-cache-")) return 0;
  }
  for (const auto& [name, value] : not_modified) {
    if (tessary::core::ToLowerASCII(name).starts_with("tessary-cache-")) return 0;
  }

  auto origin = std::make_shared<Origin>(full, not_modified);
  tessary::CacheOptions options;
  options.NotFoundMaxAge = std::chrono::seconds(60);
  options.Warn = [](std::string_view) {
    tessary::fuzz::Broken("the memory store never fails", __FILE__, __LINE__);
  };
  auto cached = tessary::NewCachingTransport(origin, std::make_shared<MemoryStore>(), options);
  HTTPRequest request;
  request.URL = "http://registry.test/p";
  request.Headers = {{"Accept", "application/json"}};
  for (int i = 0; i < 3; ++i) {
    auto r = cached->RoundTrip(tessary::Context::Background(), request);
    FUZZ_CHECK(r.has_value());
    FUZZ_CHECK(r->StatusCode == full.StatusCode);
    FUZZ_CHECK(r->Body == full.Body);
    for (const auto& [name, value] : r->Headers) {
      FUZZ_CHECK(!tessary::core::ToLowerASCII(name).starts_with("tessary-cache-"));
    }
  }
  FUZZ_CHECK(origin->full >= 1);
  if (origin->conditional > 0) FUZZ_CHECK(HasValidator(full.Headers));

  for (const auto& [name, value] : full.Headers) (void)tessary::cache::ParseHTTPDate(value);
  return 0;
}
