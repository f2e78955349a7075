#include "viewer/radar_image.h"

#include <cstdio>
#include <streambuf>

namespace nimbath::viewer {

namespace {

std::string AtLine(std::size_t number, const std::string& reason) {
  return "line " + std::to_string(number) + ": " + reason;
}

// Splits the input into lines, checking every byte on the way.
class LineReader {
 public:
  explicit LineReader(std::istream& in) : buf_(in.rdbuf()) {}

  // The next line without its line end; false at the end of the input. Throws FormatError
  // for a NUL, a CR that does not end the line and a line over kMaxLineLength.
  bool Next(std::string* line) {
    line->clear();
    if (buf_ == nullptr || buf_->sgetc() == std::char_traits<char>::eof()) return false;
    ++number_;
    for (;;) {
      const int c = buf_->sbumpc();
      if (c == std::char_traits<char>::eof() || c == '\n') return true;
      if (c == '\r' && buf_->sgetc() == '\n') {
        buf_->sbumpc();
        return true;
      }
      Check(c, line->size() + 1);
      line->push_back(static_cast<char>(c));
    }
  }

  std::size_t number() const { return number_; }

 private:
  void Check(int c, std::size_t column) const {
    if (column > kMaxLineLength) {
      Fail("line too long (over " + std::to_string(kMaxLineLength) + " characters)");
    }
    const std::string at = " in column " + std::to_string(column);
    if (c == '\0') Fail("NUL byte" + at);
    if (c == '\r') Fail("carriage return without a line feed" + at);
  }

  [[noreturn]] void Fail(const std::string& reason) const {
    throw FormatError(AtLine(number_, reason));
  }

  std::streambuf* buf_;
  std::size_t number_ = 0;
};

bool IsLevel(char c) { return c == ' ' || (c >= '1' && c <= '6'); }

std::string Shown(char c) {
  if (c == '\t') return "a tab";
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte >= 0x7F) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "binary byte 0x%02X", byte);
    return hex;
  }
  return std::string("'") + c + "'";
}

// What keeps a line of kFileRowWidth characters from being an image row; "" when it is one.
std::string RowProblem(const std::string& line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const bool in_margin = i < kMargin;
    if (in_margin ? line[i] == ' ' : IsLevel(line[i])) continue;
    return "not an image row (" + Shown(line[i]) + " in column " + std::to_string(i + 1) +
           (in_margin ? ", inside the blank margin)" : ")");
  }
  return "";
}

bool Digits(const std::string& text, std::size_t at, std::size_t count, int low, int high) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return value >= low && value <= high;
}

}  // namespace

bool IsCaptureDateTime(const std::string& text) {
  return text.size() == 20 && text[2] == '-' && text[5] == '-' && text.compare(10, 2, "  ") == 0 &&
         text[14] == ':' && text[17] == ':' && Digits(text, 0, 2, 1, 12) &&
         Digits(text, 3, 2, 1, 31) && Digits(text, 6, 4, 0, 9999) && Digits(text, 12, 2, 0, 23) &&
         Digits(text, 15, 2, 0, 59) && Digits(text, 18, 2, 0, 59);
}

RadarImage ParseRadarImage(std::istream& in) {
  LineReader reader(in);
  std::string line;
  if (!reader.Next(&line)) throw FormatError("not a radar image (empty file)");
  if (!IsCaptureDateTime(line)) {
    throw FormatError(
        AtLine(1, "not a radar image (no capture date and time MM-DD-YYYY  HH:MM:SS)"));
  }
  RadarImage image;
  image.date_time = line;
  if (!reader.Next(&line)) {
    throw FormatError(AtLine(2, "not a radar image (the file ends after the date line)"));
  }
  if (line != std::string(kFileRowWidth, ' ')) {
    throw FormatError(AtLine(2, "not a radar image (no separator line of 78 blanks)"));
  }
  while (reader.Next(&line)) {
    if (line.size() <= kMaxTextLength) continue;  // a text line of the packet
    if (line.size() != kFileRowWidth) {
      throw FormatError(AtLine(
          reader.number(), "wrong width (" + std::to_string(line.size()) +
                               " characters: an image row has " + std::to_string(kFileRowWidth) +
                               ", a text line at most " + std::to_string(kMaxTextLength) + ")"));
    }
    const std::string problem = RowProblem(line);
    if (!problem.empty()) throw FormatError(AtLine(reader.number(), problem));
    if (image.rows.size() == kMaxRows) {
      throw FormatError(AtLine(reader.number(),
                               "too many image rows (at most " + std::to_string(kMaxRows) + ")"));
    }
    image.rows.push_back(line.substr(kMargin));
  }
  return image;
}

}  // namespace nimbath::viewer
