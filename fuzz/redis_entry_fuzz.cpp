// The Redis store's record reader on arbitrary bytes. The first byte picks the input's form: as
// is, or as a payload wrapped in a header with its true length and CRC-32, so the payload
// reader is reached too. A record that reads re-encodes to exactly its bytes; cut by one byte
// or lengthened by one it never reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cache/redis_entry.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string value;
  if (data[0] & 1) {
    value.assign(input);
  } else {
    value = "TSCE";
    value += '\x01';
    const std::uint64_t length = input.size();
    const std::uint32_t crc = tessary::cache::Crc32(input);
    for (int i = 0; i < 8; ++i) value += static_cast<char>((length >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; ++i) value += static_cast<char>((crc >> (8 * i)) & 0xFF);
    value += input;
  }
  auto entry = tessary::cache::DecodeRedisEntry(value);
  if (!entry) return 0;
  FUZZ_CHECK(entry->StatusCode >= 100 && entry->StatusCode <= 999);
  FUZZ_CHECK(tessary::cache::EncodeRedisEntry(*entry) == value);
  FUZZ_CHECK(
      !tessary::cache::DecodeRedisEntry(std::string_view(value).substr(0, value.size() - 1)));
  FUZZ_CHECK(!tessary::cache::DecodeRedisEntry(value + '\0'));
  return 0;
}
