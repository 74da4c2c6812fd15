/*
 * Turns a cache entry into one self-checking byte string and back. EncodeRedisEntry writes a
 * 17-byte header and then a payload of little-endian integers and length-prefixed strings;
 * DecodeRedisEntry checks the header and checksum first, then takes the fields in the same order
 * through Reader. The two must change together, since no field is tagged. A record that is
 * truncated, altered or left with extra bytes decodes to nothing rather than to a partial entry.
 */
#include "cache/redis_entry.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace tessary::cache {
namespace {

constexpr std::string_view kMagic = "TSCE";
// A record with another version byte is not decoded, so a changed layout needs a new number here.
constexpr char kVersion = 1;
// Magic, version, payload length, payload CRC-32.
constexpr std::size_t kHeaderSize = 4 + 1 + 8 + 4;

// Slicing-by-8: table k gives the CRC of a byte followed by k zero bytes, so eight bytes take
// eight lookups and no loop-carried dependency between them.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;
constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    // Each table extends the one before by one zero byte: shift the CRC by a byte and fold the
    // byte shifted out back in through table 0.
    for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
  return t;
}
// Computed at compile time, so it is ready before any code runs and needs no locking.
constexpr CrcTables kCrc = MakeCrcTables();

std::uint32_t Load32(const unsigned char* p) {
  // Assembling by shifts gives the same value on any byte order and alignment. Widening first
  // matters: a byte promoted to int could overflow when shifted by 24.
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// The length comes first, in 8 bytes, so the string may hold any byte. "abc" takes 11 bytes.
void PutBytes(std::string& out, std::string_view s) {
  PutU64(out, s.size());
  out += s;
}

// The tick of system_clock differs between standard libraries, so records use nanoseconds
// throughout.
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
    // The length is compared with what is left rather than added to a position, so a huge corrupt
    // value cannot wrap around. After a failure the reader may have moved past the length and
    // should not be used further.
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
      // Without the cast to unsigned char, a byte from 0x80 up could be sign-extended and set all
      // the higher bits. `n` must be at most 8.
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
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t n = data.size();
  for (; n >= 8; p += 8, n -= 8) {
    // The running CRC is folded into the first four bytes. The first byte then uses table 7
    // because seven bytes follow it in the block, and the last uses table 0.
    const std::uint32_t one = Load32(p) ^ c;
    const std::uint32_t two = Load32(p + 4);
    c = kCrc[7][one & 0xFF] ^ kCrc[6][(one >> 8) & 0xFF] ^ kCrc[5][(one >> 16) & 0xFF] ^
        kCrc[4][one >> 24] ^ kCrc[3][two & 0xFF] ^ kCrc[2][(two >> 8) & 0xFF] ^
        kCrc[1][(two >> 16) & 0xFF] ^ kCrc[0][two >> 24];
  }
  // Handles the last 0 to 7 bytes singly. "123456789" takes one block and one step here and gives
  // 0xCBF43926; empty input gives 0.
  for (; n > 0; ++p, --n) c = kCrc[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::string EncodeRedisEntry(const CacheEntry& entry) {
  // The exact final size, so the string is allocated once. An entry without headers or body takes
  // 17 + 32 = 49 bytes.
  std::size_t size = kHeaderSize + 4 + 8 + 8 + 4 + 8 + entry.Body.size();
  for (const auto& [name, value] : entry.Headers) size += 16 + name.size() + value.size();

  // The header's length and checksum are filled in once the payload is written behind it.
  std::string out;
  out.reserve(size);
  out += kMagic;
  out += kVersion;
  out.append(12, '\0');
  PutU32(out, static_cast<std::uint32_t>(entry.StatusCode));
  PutU64(out, static_cast<std::uint64_t>(ToNanos(entry.StoredAt)));
  PutU64(out, static_cast<std::uint64_t>(ToNanos(entry.FreshUntil)));
  PutU32(out, static_cast<std::uint32_t>(entry.Headers.size()));
  for (const auto& [name, value] : entry.Headers) {
    PutBytes(out, name);
    PutBytes(out, value);
  }
  PutBytes(out, entry.Body);

  // A view into `out`, which must not be reallocated while it is in use.
  const std::string_view payload = std::string_view(out).substr(kHeaderSize);
  std::string header;
  PutU64(header, payload.size());
  PutU32(header, Crc32(payload));
  // Replaces the 12 placeholder bytes after magic and version with 8 of length and 4 of checksum;
  // the sizes match, so the payload stays in place.
  out.replace(5, 12, header);
  return out;
}

std::optional<CacheEntry> DecodeRedisEntry(std::string_view value) {
  // The size test comes first because the others read fixed positions.
  if (value.size() < kHeaderSize || value.substr(0, 4) != kMagic || value[4] != kVersion) {
    return std::nullopt;
  }
  Reader header(value.substr(5, 12));
  std::uint64_t length = 0;
  std::uint32_t crc = 0;
  // The results can be ignored: the reader holds exactly the 12 bytes that these two reads take.
  header.U64(length);
  header.U32(crc);
  const std::string_view payload = value.substr(kHeaderSize);
  // The length test rejects a truncated record without the cost of a checksum.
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
  // The cast back to signed restores times before the epoch, which were stored as wrapped unsigned
  // values.
  entry.StoredAt = std::chrono::system_clock::time_point(std::chrono::duration_cast<Duration>(
      std::chrono::nanoseconds(static_cast<std::int64_t>(stored_at))));
  entry.FreshUntil = std::chrono::system_clock::time_point(std::chrono::duration_cast<Duration>(
      std::chrono::nanoseconds(static_cast<std::int64_t>(fresh_until))));
  // Each header takes at least 16 bytes: a count beyond what is left is corrupt, not a reason to
  // reserve memory for it.
  if (header_count > in.Left() / 16) return std::nullopt;
  // With 40 bytes left a count of 2 gets here and 3 does not. The bound does not prove that the
  // strings fit, so Bytes still checks each one.
  entry.Headers.reserve(header_count);
  for (std::uint32_t i = 0; i < header_count; ++i) {
    std::string name;
    std::string header_value;
    if (!in.Bytes(name) || !in.Bytes(header_value)) return std::nullopt;
    entry.Headers.emplace_back(std::move(name), std::move(header_value));
  }
  // The body must end exactly at the end of the payload.
  if (!in.Bytes(entry.Body) || in.Left() != 0) return std::nullopt;
  return entry;
}

}  // namespace tessary::cache
