// Reading a text line by line with a bound on the length of one line, for the line-oriented
// registry formats (DESCRIPTION files, registry TOML files).
#pragma once

#include <cstddef>
#include <string_view>

namespace tessary::core {

/// The longest line, its line end included, that LineReader accepts.
inline constexpr std::size_t kMaxLineBytes = 65536;

/// Yields the lines of a text: a line ends at "\n", a "\r" just before the line end is dropped, and
/// the last line needs no "\n" (a text ending in "\n" has no empty last line). Reading stops,
/// without error, at the first line that with its line end holds more than kMaxLineBytes bytes;
/// that line and everything after it are never yielded. A plain view over the text: it must outlive
/// the reader.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : rest_(text) {}

  /// The next line in `line`; false at the end of the text or at an over-long line.
  bool Next(std::string_view& line);
  /// True once reading stopped at an over-long line.
  bool TooLong() const { return too_long_; }

 private:
  std::string_view rest_;
  bool too_long_ = false;
};

}  // namespace tessary::core
