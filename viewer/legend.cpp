#include "viewer/legend.h"

#include <algorithm>
#include <stdexcept>

#include "viewer/font.h"
#include "viewer/png_writer.h"
#include "viewer/terminal_view.h"

namespace nimbath::viewer {

namespace {

constexpr std::size_t kMaxDateLength = 64;

// Lengths of the layout in font dots.
constexpr int kEdge = 2;               // around the legend
constexpr int kSwatch = kGlyphHeight;  // the side of a level's square
constexpr int kSwatchGap = 3;
constexpr int kLine = kGlyphHeight + 2;
constexpr int kColumnGap = 6;
constexpr int kBlockGap = 2;  // between the levels and the date

// The lines of text, none longer than max_chars: broken at blanks, a longer word anywhere.
std::vector<std::string> Wrap(const std::string& text, std::size_t max_chars) {
  if (text.size() <= max_chars) return {text};
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    std::string word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    if (!line.empty() && line.size() + 1 + word.size() <= max_chars) {
      line += ' ' + word;
      continue;
    }
    if (!line.empty()) lines.push_back(line);
    for (; word.size() > max_chars; word.erase(0, max_chars)) {
      lines.push_back(word.substr(0, max_chars));
    }
    line = word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// "1 light" ... "6 extreme"; the font draws the names in upper case.
std::string LevelText(int level) {
  return std::to_string(level) + " " + kLevelNames[static_cast<std::size_t>(level - 1)];
}

// Draws in font dots of t pixels onto a bitmap.
class Painter {
 public:
  Painter(Bitmap* bitmap, int t) : bitmap_(bitmap), t_(static_cast<std::size_t>(t)) {}

  // Fills w x h dots at dot offsets from the pixel (x, y).
  void Fill(std::size_t x, std::size_t y, int w, int h, std::uint8_t index) {
    const std::size_t right = std::min(bitmap_->width, x + static_cast<std::size_t>(w) * t_);
    const std::size_t bottom = std::min(bitmap_->height, y + static_cast<std::size_t>(h) * t_);
    for (std::size_t py = y; py < bottom; ++py) {
      std::fill(bitmap_->pixels.begin() + static_cast<std::ptrdiff_t>(py * bitmap_->width + x),
                bitmap_->pixels.begin() + static_cast<std::ptrdiff_t>(py * bitmap_->width + right),
                index);
    }
  }

  void Text(std::size_t x, std::size_t y, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      for (int gy = 0; gy < kGlyphHeight; ++gy) {
        for (int gx = 0; gx < kGlyphWidth; ++gx) {
          if (!GlyphDot(text[i], gx, gy)) continue;
          Fill(x + (i * kGlyphAdvance + static_cast<std::size_t>(gx)) * t_,
               y + static_cast<std::size_t>(gy) * t_, 1, 1, kTextIndex);
        }
      }
    }
  }

 private:
  Bitmap* bitmap_;
  std::size_t t_;
};

std::size_t LongestLine(const std::vector<std::string>& lines) {
  std::size_t longest = 0;
  for (const std::string& line : lines) longest = std::max(longest, line.size());
  return longest;
}

// The most columns of the given width (in pixels) that fit and leave no row short.
std::size_t LevelColumns(std::size_t item_width, std::size_t inner, std::size_t gap) {
  for (const std::size_t columns : {6, 3, 2}) {
    if (columns * item_width + (columns - 1) * gap <= inner) return columns;
  }
  return 1;
}

// Where everything goes, in font dots.
struct Layout {
  std::vector<std::vector<std::string>> items;  // the lines of each level's text
  std::size_t item_dots = 0;                    // the width of a level's column
  std::size_t columns = 1;
  std::vector<std::size_t> row_lines;  // text lines in each row of levels
  std::vector<std::string> date;
};

Layout MakeLayout(const std::string& date_time, std::size_t width_dots) {
  Layout layout;
  const std::size_t inner = width_dots - static_cast<std::size_t>(2 * kEdge);
  // Never fewer than one character a line: the narrowest picture is 66 pixels.
  const std::size_t item_chars = (inner - kSwatch - kSwatchGap + 1) / kGlyphAdvance;
  for (int level = 1; level <= kLevels; ++level) {
    layout.items.push_back(Wrap(LevelText(level), item_chars));
    layout.item_dots =
        std::max(layout.item_dots,
                 kSwatch + kSwatchGap - 1 + LongestLine(layout.items.back()) * kGlyphAdvance);
  }
  layout.columns = LevelColumns(layout.item_dots, inner, kColumnGap);
  for (std::size_t i = 0; i < layout.items.size(); i += layout.columns) {
    std::size_t lines = 1;
    for (std::size_t j = i; j < std::min(i + layout.columns, layout.items.size()); ++j) {
      lines = std::max(lines, layout.items[j].size());
    }
    layout.row_lines.push_back(lines);
  }
  layout.date = Wrap(date_time, (inner + 1) / kGlyphAdvance);
  return layout;
}

std::size_t HeightDots(const Layout& layout) {
  std::size_t lines = layout.date.size();
  for (const std::size_t row : layout.row_lines) lines += row;
  return 2 * kEdge + kBlockGap + lines * kLine;
}

void Paint(const Layout& layout, std::size_t dot, Painter* painter) {
  std::size_t y = kEdge * dot;
  for (std::size_t row = 0; row < layout.row_lines.size(); ++row) {
    for (std::size_t column = 0; column < layout.columns; ++column) {
      const std::size_t item = row * layout.columns + column;
      const std::size_t x = (kEdge + column * (layout.item_dots + kColumnGap)) * dot;
      painter->Fill(x, y, kSwatch, kSwatch, static_cast<std::uint8_t>(item + 1));
      const std::vector<std::string>& lines = layout.items[item];
      for (std::size_t line = 0; line < lines.size(); ++line) {
        painter->Text(x + (kSwatch + kSwatchGap) * dot, y + line * kLine * dot, lines[line]);
      }
    }
    y += layout.row_lines[row] * kLine * dot;
  }
  y += kBlockGap * dot;
  for (const std::string& line : layout.date) {
    painter->Text(kEdge * dot, y, line);
    y += kLine * dot;
  }
}

}  // namespace

int LegendTextScale(int scale) { return std::max(1, scale / 4); }

Bitmap DrawLegend(const std::string& date_time, int scale) {
  if (scale < 1 || scale > kMaxScale) throw std::invalid_argument("scale out of range");
  if (date_time.size() > kMaxDateLength) throw std::invalid_argument("date and time too long");
  const int t = LegendTextScale(scale);
  const auto dot = static_cast<std::size_t>(t);
  Bitmap bitmap;
  bitmap.width = kColumns * static_cast<std::size_t>(scale);
  const Layout layout = MakeLayout(date_time, bitmap.width / dot);
  bitmap.height = HeightDots(layout) * dot;
  bitmap.pixels.assign(bitmap.width * bitmap.height, 0);
  Painter painter(&bitmap, t);
  Paint(layout, dot, &painter);
  return bitmap;
}

}  // namespace nimbath::viewer
