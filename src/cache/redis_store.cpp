// The Redis CacheStore: one value per entry under KeyPrefix + key, expiring by Redis's own TTL.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "cache/redis_connection.hpp"
#include "cache/redis_entry.hpp"
#include "tessary/cache.hpp"

namespace tessary {
namespace {

using cache::Reply;

// The longest TTL set (about 31 years): far beyond any useful lifetime, well within what Redis
// accepts for EX.
constexpr std::int64_t kMaxTTLSeconds = 1'000'000'000;

class RedisStore final : public CacheStore {
 public:
  RedisStore(cache::RedisAddress address, const RedisOptions& options)
      : pool_(std::move(address), options.Timeout),
        prefix_(options.KeyPrefix),
        max_body_(options.MaxBodyBytes) {}

  Result<std::optional<CacheEntry>> Get(std::string_view key) override {
    auto reply = pool_.Command({"GET", prefix_ + std::string(key)});
    if (!reply) return std::unexpected(reply.error());
    switch ((*reply)->type) {
      case REDIS_REPLY_STRING:
        return cache::DecodeRedisEntry(std::string_view((*reply)->str, (*reply)->len));
      case REDIS_REPLY_ERROR: {
        const std::string_view message((*reply)->str, (*reply)->len);
        // Something other than a string under the key is no entry of ours.
        if (message.starts_with("WRONGTYPE")) return std::nullopt;
        return std::unexpected(pool_.MakeError("GET: " + std::string(message)));
      }
      default:
        return std::nullopt;
    }
  }

  Result<void> Put(std::string_view key, const CacheEntry& entry,
                   std::chrono::seconds keep_for) override {
    // Kept for `keep_for`, and at least while fresh.
    std::int64_t ttl = keep_for.count();
    const auto now = std::chrono::system_clock::now();
    if (entry.FreshUntil > now) {
      ttl = std::max<std::int64_t>(
          ttl, std::chrono::ceil<std::chrono::seconds>(entry.FreshUntil - now).count());
    }
    ttl = std::min(ttl, kMaxTTLSeconds);
    // An entry that is not kept replaces the one before all the same: the older response under the
    // key must not outlive the newer.
    if (ttl <= 0 || entry.Body.size() > max_body_) return Remove(key);

    const std::string value = cache::EncodeRedisEntry(entry);
    const std::string ttl_text = std::to_string(ttl);
    return Check(pool_.Command({"SET", prefix_ + std::string(key), value, "EX", ttl_text}), "SET");
  }

  Result<void> Remove(std::string_view key) override {
    return Check(pool_.Command({"DEL", prefix_ + std::string(key)}), "DEL");
  }

  std::string Describe() const override { return pool_.Address().Describe(); }

 private:
  Result<void> Check(Result<Reply> reply, std::string_view what) {
    if (!reply) return std::unexpected(reply.error());
    if ((*reply)->type == REDIS_REPLY_ERROR) {
      return std::unexpected(
          pool_.MakeError(std::string(what) + ": " + std::string((*reply)->str, (*reply)->len)));
    }
    return {};
  }

  cache::RedisPool pool_;
  const std::string prefix_;
  const std::uint64_t max_body_;
};

}  // namespace

Result<std::shared_ptr<CacheStore>> OpenRedisStore(RedisOptions options) {
  auto address = cache::ParseRedisURL(options.URL);
  if (!address) return std::unexpected(address.error());
  return std::make_shared<RedisStore>(std::move(*address), options);
}

}  // namespace tessary
