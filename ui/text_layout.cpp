#include "ui/text_layout.h"

#include <algorithm>

namespace nimbath::ui {
namespace {

constexpr int kBoxChrome = 5;     // rows besides the message lines
constexpr int kBoxMargin = 4;     // columns besides the widest line
constexpr int kMinBoxWidth = 12;  // room for the title and the button

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

std::size_t BreakLength(std::string_view text, std::size_t pos) {
  return pos + 1 < text.size() && text[pos] == '\r' && text[pos + 1] == '\n' ? 2 : 1;
}

// Splits text at its row breaks.
std::vector<std::string_view> LogicalRows(std::string_view text) {
  std::vector<std::string_view> rows;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (!IsBreak(text[i])) {
      ++i;
      continue;
    }
    rows.push_back(text.substr(start, i - start));
    i += BreakLength(text, i);
    start = i;
  }
  rows.push_back(text.substr(start));
  return rows;
}

}  // namespace

std::vector<VisualRow> WrapRows(std::string_view text, std::size_t width) {
  width = std::max<std::size_t>(width, 1);
  std::vector<VisualRow> rows;
  for (std::string_view row : LogicalRows(text)) {
    const auto start = static_cast<std::size_t>(row.data() - text.data());
    std::size_t offset = 0;
    do {
      const std::size_t length = std::min(width, row.size() - offset);
      rows.push_back(VisualRow{start + offset, length});
      offset += length;
    } while (offset < row.size());
  }
  return rows;
}

CellPos LocateCaret(const std::vector<VisualRow>& rows, std::size_t pos, std::size_t width) {
  if (rows.empty()) return {};
  std::size_t row = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].start > pos) break;
    row = i;
  }
  const std::size_t column = std::min(pos - rows[row].start, rows[row].length);
  return CellPos{row, std::min(column, width > 0 ? width - 1 : 0)};
}

std::size_t ScrollTop(std::size_t top, std::size_t caret_row, std::size_t height) {
  height = std::max<std::size_t>(height, 1);
  if (caret_row < top) return caret_row;
  if (caret_row >= top + height) return caret_row - height + 1;
  return top;
}

int CentreOffset(std::size_t length, int width) {
  const auto len = static_cast<int>(std::min<std::size_t>(length, 10000));
  return len >= width ? 0 : (width - len) / 2;
}

BoxGeometry LayoutMessageBox(std::string_view message, std::string_view title, int rows, int cols) {
  BoxGeometry box;
  const int max_text = std::max(cols - kBoxMargin, 1);
  for (std::string_view line : LogicalRows(message)) {
    do {
      const std::size_t piece = std::min<std::size_t>(line.size(), max_text);
      box.text_lines.emplace_back(line.substr(0, piece));
      line.remove_prefix(piece);
    } while (!line.empty());
  }
  while (box.text_lines.size() > 1 && box.text_lines.back().empty()) {
    box.text_lines.pop_back();
  }
  std::size_t widest = title.size();
  for (const std::string& line : box.text_lines) widest = std::max(widest, line.size());
  box.width = std::min(cols, std::max(kMinBoxWidth, static_cast<int>(widest) + kBoxMargin));
  box.height = std::min(rows, static_cast<int>(box.text_lines.size()) + kBoxChrome);
  box.text_lines.resize(static_cast<std::size_t>(std::max(box.height - kBoxChrome, 0)));
  box.top = std::max((rows - box.height) / 2, 0);
  box.left = std::max((cols - box.width) / 2, 0);
  return box;
}

}  // namespace nimbath::ui
