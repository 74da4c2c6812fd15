// Gzip bodies for tests and benchmarks that play a compressing server.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace tessary::testing {

/// `size` zero bytes, gzip-compressed (about a thousandth of the size).
inline std::string GzipOfZeros(std::size_t size) {
  z_stream z{};
  // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of its
  // own zlib wrapper.
  if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  const std::string zeros(std::size_t{1} << 20, '\0');
  std::string out;
  char buffer[1 << 16];
  // Feeds the same 1 MiB block again and again, so input memory stays fixed: a size of 2.5 MiB
  // goes in as 1, 1 and 0.5 MiB, and only that last round has fed == size and passes Z_FINISH.
  for (std::size_t fed = 0; fed < size;) {
    const std::size_t n = std::min(zeros.size(), size - fed);
    fed += n;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(n);
    // A completely filled buffer may mean that deflate holds more output, so it is called again
    // until it leaves room.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, fed == size ? Z_FINISH : Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

/// `data`, gzip-compressed.
inline std::string Gzip(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // deflateBound needs the initialised stream, and its worst-case size lets the single Z_FINISH
  // call below complete; total_out then trims the excess.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace tessary::testing
