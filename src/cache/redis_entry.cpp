#include "cache/redis_entry.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace tessary::cache {
namespace {

constexpr std::string_view kMagic = "TSCE";
constexpr char kVersion = 1;
// Magic, version, payload length, payload CRC-32.
constexpr std::size_t kHeaderSize = 4 + 1 + 8 + 4;

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutBytes(std::string& out, std::string_view s) {
  PutU64(out, s.size());
  out += s;
}

std::int64_t ToNanos(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Reads the payload front to back; any read past the end fails the whole record.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool U32(std::uint32_t& v) {
    std::uint64_t wide = 0;
    if (!Fixed(4, wide)) return false;
    v = static_cast<std::uint32_t>(wide);
    return true;
  }
  bool U64(std::uint64_t& v) { return Fixed(8, v); }
  bool Bytes(std::string& s) {
    std::uint64_t n = 0;
    if (!U64(n) || n > data_.size()) return false;
    s.assign(data_.substr(0, n));
    data_.remove_prefix(n);
    return true;
  }
  std::size_t Left() const { return data_.size(); }

 private:
  bool Fixed(std::size_t n, std::uint64_t& v) {
    if (data_.size() < n) return false;
    v = 0;
    for (std::size_t i = 0; i < n; ++i) {
      v |= std::uint64_t{static_cast<unsigned char>(data_[i])} << (8 * i);
    }
    data_.remove_prefix(n);
    return true;
  }
  std::string_view data_;
};

}  // namespace

std::uint32_t Crc32(std::string_view data) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) c = kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::string EncodeRedisEntry(const CacheEntry& entry) {
  std::size_t size = kHeaderSize + 4 + 8 + 8 + 4 + 8 + entry.Body.size();
  for (const auto& [name, value] : entry.Headers) size += 16 + name.size() + value.size();

  std::string payload;
  payload.reserve(size - kHeaderSize);
  PutU32(payload, static_cast<std::uint32_t>(entry.StatusCode));
  PutU64(payload, static_cast<std::uint64_t>(ToNanos(entry.StoredAt)));
  PutU64(payload, static_cast<std::uint64_t>(ToNanos(entry.FreshUntil)));
  PutU32(payload, static_cast<std::uint32_t>(entry.Headers.size()));
  for (const auto& [name, value] : entry.Headers) {
    PutBytes(payload, name);
    PutBytes(payload, value);
  }
  PutBytes(payload, entry.Body);

  std::string out;
  out.reserve(kHeaderSize + payload.size());
  out += kMagic;
  out += kVersion;
  PutU64(out, payload.size());
  PutU32(out, Crc32(payload));
  out += payload;
  return out;
}

std::optional<CacheEntry> DecodeRedisEntry(std::string_view value) {
  if (value.size() < kHeaderSize || value.substr(0, 4) != kMagic || value[4] != kVersion) {
    return std::nullopt;
  }
  Reader header(value.substr(5, 12));
  std::uint64_t length = 0;
  std::uint32_t crc = 0;
  header.U64(length);
  header.U32(crc);
  const std::string_view payload = value.substr(kHeaderSize);
  if (length != payload.size() || Crc32(payload) != crc) return std::nullopt;

  Reader in(payload);
  CacheEntry entry;
  std::uint32_t status = 0;
  std::uint64_t stored_at = 0;
  std::uint64_t fresh_until = 0;
  std::uint32_t header_count = 0;
  if (!in.U32(status) || !in.U64(stored_at) || !in.U64(fresh_until) || !in.U32(header_count)) {
    return std::nullopt;
  }
  if (status < 100 || status > 999) return std::nullopt;
  entry.StatusCode = static_cast<int>(status);
  using Duration = std::chrono::system_clock::duration;
  entry.StoredAt = std::chrono::system_clock::time_point(std::chrono::duration_cast<Duration>(
      std::chrono::nanoseconds(static_cast<std::int64_t>(stored_at))));
  entry.FreshUntil = std::chrono::system_clock::time_point(std::chrono::duration_cast<Duration>(
      std::chrono::nanoseconds(static_cast<std::int64_t>(fresh_until))));
  // Each header takes at least 16 bytes: a count beyond what is left is corrupt, not a reason to
  // reserve memory for it.
  if (header_count > in.Left() / 16) return std::nullopt;
  entry.Headers.reserve(header_count);
  for (std::uint32_t i = 0; i < header_count; ++i) {
    std::string name;
    std::string header_value;
    if (!in.Bytes(name) || !in.Bytes(header_value)) return std::nullopt;
    entry.Headers.emplace_back(std::move(name), std::move(header_value));
  }
  if (!in.Bytes(entry.Body) || in.Left() != 0) return std::nullopt;
  return entry;
}

}  // namespace tessary::cache
