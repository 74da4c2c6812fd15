// Text meant for a terminal: server and argument text made safe to print on one line, its width
// in columns, and aligned tables of such text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessary_cli {

/// `text` on one line with nothing a terminal would act on: line breaks and tabs as "\n", "\r" and
/// "\t", other C0 controls, DEL and bytes that are not UTF-8 as "\xNN", and C1 controls (U+0080 to
/// U+009F, which some terminals read as escape sequences) as "\u00NN". Other characters stay.
std::string TerminalSafe(std::string_view text);

/// The columns that text (valid UTF-8, as TerminalSafe returns) takes on a terminal: wide East
/// Asian characters count two, combining marks none.
std::size_t DisplayWidth(std::string_view text);

/// Rows of cells printed in aligned columns under a header row. Cells are passed raw and made safe
/// with TerminalSafe; an empty cell is shown as "-".
class Table {
 public:
  explicit Table(std::vector<std::string> headers);

  /// Adds a row; missing cells are empty, cells beyond the header's count are dropped.
  void AddRow(std::vector<std::string> cells);

  /// The header and the rows, columns two spaces apart, each line ending in "\n" without trailing
  /// blanks.
  std::string Render() const;

 private:
  std::vector<std::vector<std::string>> rows_;  // the header first; cells already made safe
};

}  // namespace tessary_cli
