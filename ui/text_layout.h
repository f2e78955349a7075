// Geometry of what the curses backend draws, as pure functions so that it can be tested
// without a terminal: the text box's rows wrapped at its width, where the insertion point lies,
// which rows are in view, and the size and place of a message box.
#ifndef NIMBATH_UI_TEXT_LAYOUT_H_
#define NIMBATH_UI_TEXT_LAYOUT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nimbath::ui {

// One screen row of the text box: length bytes of the text from start.
struct VisualRow {
  std::size_t start = 0;
  std::size_t length = 0;
  bool operator==(const VisualRow&) const = default;
};

// The text's rows (ended by CR LF, a lone CR or a lone LF), each cut into pieces of at most
// width bytes. An empty row, and the row after a final break, is one empty visual row.
std::vector<VisualRow> WrapRows(std::string_view text, std::size_t width);

struct CellPos {
  std::size_t row = 0;
  std::size_t column = 0;
  bool operator==(const CellPos&) const = default;
};

// Where the insertion point pos is drawn among rows (column at most width - 1).
CellPos LocateCaret(const std::vector<VisualRow>& rows, std::size_t pos, std::size_t width);

// The first row in view: top moved as little as keeps caret_row among height rows.
std::size_t ScrollTop(std::size_t top, std::size_t caret_row, std::size_t height);

// Offset that centres a text of length cells in width cells (0 when it does not fit).
int CentreOffset(std::size_t length, int width);

// A message box: its message lines (split at CR, CR LF and LF, long lines cut) and frame.
struct BoxGeometry {
  int top = 0;
  int left = 0;
  int height = 0;  // border, blank, lines, blank, button row, border
  int width = 0;
  std::vector<std::string> text_lines;
};

// The box for message and title centred in an area of rows x cols cells.
BoxGeometry LayoutMessageBox(std::string_view message, std::string_view title, int rows, int cols);

}  // namespace nimbath::ui

#endif  // NIMBATH_UI_TEXT_LAYOUT_H_
