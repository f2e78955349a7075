// Arbitrary bytes as a radar image file for nimbath-radar's reader. The reader either rejects
// them with a "line N: ..." or "not a radar image ..." reason, or returns a date and time of
// the right form and at most 10,000 rows of 66 levels; the plain drawing then frames exactly
// those rows in ASCII, and the coloured drawing is the plain one with SGR sequences added.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "viewer/radar_image.h"
#include "viewer/terminal_view.h"

namespace {

using nimbath::viewer::RadarImage;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

bool IsLevel(char c) { return c == ' ' || (c >= '1' && c <= '6'); }

// The text without its "ESC [ digits and semicolons m" sequences.
std::string WithoutSgr(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b') {
      out += text[i];
      continue;
    }
    Require(i + 1 < text.size() && text[i + 1] == '[');
    i += 2;
    while (i < text.size() && (text[i] == ';' || (text[i] >= '0' && text[i] <= '9'))) ++i;
    Require(i < text.size() && text[i] == 'm');
  }
  return out;
}

void CheckDrawing(const RadarImage& image) {
  const std::string plain = nimbath::viewer::DrawImage(image, false);
  for (const char c : plain) Require(c == '\n' || (c >= 0x20 && c < 0x7F));
  std::istringstream lines(plain);
  std::string line;
  std::size_t count = 0;
  while (std::getline(lines, line)) {
    if (count >= 2 && count - 2 < image.rows.size())
      Require(line == "|" + image.rows[count - 2] + "|");
    ++count;
  }
  Require(count == image.rows.size() + 4);
  Require(WithoutSgr(nimbath::viewer::DrawImage(image, true)) == plain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  RadarImage image;
  try {
    image = nimbath::viewer::ParseRadarImage(in);
  } catch (const nimbath::viewer::FormatError& e) {
    const std::string reason = e.what();
    Require(reason.rfind("line ", 0) == 0 || reason.rfind("not a radar image", 0) == 0);
    return 0;
  }
  Require(nimbath::viewer::IsCaptureDateTime(image.date_time));
  Require(image.rows.size() <= nimbath::viewer::kMaxRows);
  for (const std::string& row : image.rows) {
    Require(row.size() == nimbath::viewer::kColumns);
    for (const char c : row) Require(IsLevel(c));
  }
  CheckDrawing(image);
  return 0;
}
