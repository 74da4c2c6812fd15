/*
 * Makes outside text printable on one terminal line and lays it out in columns. TerminalSafe
 * escapes, DisplayWidth measures, and Table joins the two: AddRow stores cells already escaped, so
 * Render measures exactly what it prints, escapes included.
 */
#include "terminal.hpp"

#include <utf8proc.h>

#include <algorithm>

#include "json_writer.hpp"

namespace tessary_cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The unsigned type keeps both indexes within 0 to 15; 0x1B gives "\x1b".
void AppendByteEscape(std::string& out, unsigned char c) {
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// The code point of a valid UTF-8 sequence of `len` bytes.
char32_t DecodeSequence(std::string_view s, std::size_t len) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  // The caller must have validated the sequence, as any length but 2 or 3 is taken as 4. The bytes
  // E2 82 AC give 0x2, then 0x82, then 0x20AC.
  char32_t c = len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t i = 1; i < len; ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return c;
}

}  // namespace

std::string TerminalSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t bad = 0;
      const std::size_t len = ValidUTF8Sequence(text.substr(i), &bad);
      if (len == 0) {
        for (std::size_t k = 0; k < bad; ++k) {
          AppendByteEscape(out, static_cast<unsigned char>(text[i + k]));
        }
        // Progress relies on ValidUTF8Sequence reporting at least one bad byte.
        i += bad;
        continue;
      }
      if (!AppendC1Escape(out, text.substr(i, len))) out.append(text, i, len);
      i += len;
      continue;
    }
    ++i;
    if (c >= 0x20 && c != 0x7F) {
      out += static_cast<char>(c);
      continue;
    }
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        AppendByteEscape(out, c);
    }
  }
  return out;
}

std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++width;
      ++i;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t len = ValidUTF8Sequence(text.substr(i), &bad);
    if (len == 0) {  // not reached for TerminalSafe's output; counted as one column each
      width += bad;
      i += bad;
      continue;
    }
    const int w =
        utf8proc_charwidth(static_cast<utf8proc_int32_t>(DecodeSequence(text.substr(i), len)));
    // Clamped because a negative width would wrap to a huge unsigned number.
    width += static_cast<std::size_t>(std::max(w, 0));
    i += len;
  }
  return width;
}

// The header goes in as the first row, which fixes the column count for all later rows.
Table::Table(std::vector<std::string> headers) { AddRow(std::move(headers)); }

void Table::AddRow(std::vector<std::string> cells) {
  const std::size_t columns = rows_.empty() ? cells.size() : rows_.front().size();
  // Resizing comes before the loop so that added cells also become "-".
  cells.resize(columns);
  for (auto& cell : cells) cell = cell.empty() ? std::string("-") : TerminalSafe(cell);
  rows_.push_back(std::move(cells));
}

std::string Table::Render() const {
  std::vector<std::size_t> widths(rows_.front().size(), 0);
  for (const auto& row : rows_) {
    for (std::size_t k = 0; k < row.size(); ++k) {
      widths[k] = std::max(widths[k], DisplayWidth(row[k]));
    }
  }
  std::string out;
  for (const auto& row : rows_) {
    std::string line;
    for (std::size_t k = 0; k < row.size(); ++k) {
      if (k > 0) line += "  ";
      line += row[k];
      // Cannot underflow, since widths[k] is the maximum over all rows. A 3-column cell in a
      // 6-column field gets 3 blanks; the last column gets none.
      if (k + 1 < row.size()) line.append(widths[k] - DisplayWidth(row[k]), ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace tessary_cli
