/*
 * Cuts lines one by one off the front of a view, copying no text.
 */
#include "core/lines.hpp"

namespace tessary::core {

bool LineReader::Next(std::string_view& line) {
  if (too_long_ || rest_.empty()) return false;
  const std::size_t newline = rest_.find('\n');
  const std::size_t length = newline == std::string_view::npos ? rest_.size() : newline + 1;
  // The newline counts: 65535 bytes plus "\n" pass, 65536 plus "\n" stop the reader.
  if (length > kMaxLineBytes) {
    too_long_ = true;
    rest_ = {};
    return false;
  }
  line = rest_.substr(0, newline == std::string_view::npos ? rest_.size() : newline);
  rest_.remove_prefix(length);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return true;
}

}  // namespace tessary::core
