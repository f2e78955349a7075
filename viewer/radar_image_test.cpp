#include "viewer/radar_image.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace nimbath::viewer {
namespace {

const std::string kDate = "03-14-2026  14:35:02";
const std::string kSeparator(78, ' ');

// An image row of the file: the margin and the 66 columns given (padded with blanks).
std::string FileRow(const std::string& columns) {
  std::string row = std::string(12, ' ') + columns;
  row.resize(78, ' ');
  return row;
}

std::string Columns(const std::string& start) {
  std::string columns = start;
  columns.resize(66, ' ');
  return columns;
}

std::string Join(const std::vector<std::string>& lines, const std::string& end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

RadarImage Parse(const std::string& bytes) {
  std::istringstream in(bytes);
  return ParseRadarImage(in);
}

// The error message, or "parsed" when the input was accepted.
std::string ErrorOf(const std::string& bytes) {
  try {
    Parse(bytes);
  } catch (const FormatError& e) {
    return e.what();
  }
  return "parsed";
}

TEST(RadarImageParse, ReadsDateAndRowsWithEitherLineEnd) {
  const std::vector<std::string> lines = {
      kDate,       kSeparator,       FileRow("1 2 3"), FileRow(std::string(66, '6')),
      FileRow(""), FileRow("   456")};
  for (const std::string end : {"\r\n", "\n"}) {
    SCOPED_TRACE(end == "\n" ? "LF" : "CR LF");
    const RadarImage image = Parse(Join(lines, end));
    EXPECT_EQ(image.date_time, kDate);
    EXPECT_EQ(image.rows, (std::vector<std::string>{Columns("1 2 3"), std::string(66, '6'),
                                                    Columns(""), Columns("   456")}));
  }
}

TEST(RadarImageParse, LastLineWithoutLineEndCounts) {
  const RadarImage image = Parse(kDate + "\r\n" + kSeparator + "\r\n" + FileRow("12"));
  EXPECT_EQ(image.rows, (std::vector<std::string>{Columns("12")}));
}

TEST(RadarImageParse, DateAndSeparatorAloneAreAnEmptyPicture) {
  for (const std::string& bytes :
       {kDate + "\r\n" + kSeparator + "\r\n", kDate + "\n" + kSeparator}) {
    const RadarImage image = Parse(bytes);
    EXPECT_EQ(image.date_time, kDate);
    EXPECT_TRUE(image.rows.empty());
  }
}

// The text lines of the packet stand anywhere among the rows, as many as it carried, and are
// left out: empty ones (an item of 18 characters or fewer), any byte of code page 437 or a
// control byte, up to a received line's 74 characters.
TEST(RadarImageParse, SkipsTheTextLinesAmongTheRows) {
  const std::vector<std::string> texts = {"  12/20 1435Z",
                                          "",
                                          "1435Z 03/14 VALID 1500Z",
                                          std::string(74, 'X'),
                                          "\xC4\xC4 \x1b[0m \x05 \xFF",
                                          "12-21-2026  00:04:45",
                                          "\t"};
  std::vector<std::string> lines = {kDate, kSeparator};
  for (const std::string& text : texts) {
    lines.push_back(text);
    lines.push_back(FileRow("1"));
  }
  lines.push_back(FileRow("2"));
  lines.push_back("LAST TEXT");
  std::vector<std::string> rows(texts.size(), Columns("1"));
  rows.push_back(Columns("2"));
  EXPECT_EQ(Parse(Join(lines, "\r\n")).rows, rows);
}

struct ErrorCase {
  const char* name;
  std::string bytes;
  std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class RadarImageErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RadarImageErrorTest, SaysWhatAndWhere) {
  EXPECT_EQ(ErrorOf(GetParam().bytes), GetParam().message);
}

const std::string kHead = kDate + "\r\n" + kSeparator + "\r\n";
const std::string kText = "SOME TEXT\r\n";  // a text line of the packet, skipped

INSTANTIATE_TEST_SUITE_P(
    Cases, RadarImageErrorTest,
    ::testing::Values(
        ErrorCase{"Empty", "", "not a radar image (empty file)"},
        ErrorCase{"NotADate", "RADAR SUMMARY 1435Z\r\n" + kSeparator + "\r\n",
                  "line 1: not a radar image (no capture date and time MM-DD-YYYY  HH:MM:SS)"},
        ErrorCase{"MonthThirteen", "13-14-2026  14:35:02\r\n" + kSeparator + "\r\n",
                  "line 1: not a radar image (no capture date and time MM-DD-YYYY  HH:MM:SS)"},
        ErrorCase{"OneBlankInDate", "03-14-2026 14:35:02\r\n" + kSeparator + "\r\n",
                  "line 1: not a radar image (no capture date and time MM-DD-YYYY  HH:MM:SS)"},
        ErrorCase{"OnlyTheDate", kDate + "\r\n",
                  "line 2: not a radar image (the file ends after the date line)"},
        ErrorCase{"ShortSeparator", kDate + "\r\n" + std::string(77, ' ') + "\r\n",
                  "line 2: not a radar image (no separator line of 78 blanks)"},
        ErrorCase{"RowAsSeparator", kDate + "\r\n" + FileRow("1") + "\r\n",
                  "line 2: not a radar image (no separator line of 78 blanks)"},
        ErrorCase{"ShortRow", kHead + kText + FileRow("1").substr(0, 77) + "\r\n",
                  "line 4: wrong width (77 characters: an image row has 78, a text line at most "
                  "74)"},
        ErrorCase{"LongRow", kHead + FileRow("1") + "\r\n" + kText + FileRow("1") + " \r\n",
                  "line 5: wrong width (79 characters: an image row has 78, a text line at most "
                  "74)"},
        ErrorCase{"TextOf75", kHead + std::string(75, 'X') + "\r\n",
                  "line 3: wrong width (75 characters: an image row has 78, a text line at most "
                  "74)"},
        ErrorCase{"LevelSeven", kHead + kText + FileRow("1237") + "\r\n",
                  "line 4: not an image row ('7' in column 16)"},
        ErrorCase{"TabInRow", kHead + kText + FileRow("\t") + "\r\n",
                  "line 4: not an image row (a tab in column 13)"},
        ErrorCase{"DigitInMargin", kHead + kText + "1" + FileRow("").substr(1) + "\r\n",
                  "line 4: not an image row ('1' in column 1, inside the blank margin)"},
        ErrorCase{"Nul", kHead + FileRow("12").substr(0, 20) + '\0' + "\r\n",
                  "line 3: NUL byte in column 21"},
        ErrorCase{"NulInDate", std::string("03-14-2026\0", 11), "line 1: NUL byte in column 11"},
        ErrorCase{"ControlByteInRow", kHead + FileRow("\x1b") + "\r\n",
                  "line 3: not an image row (binary byte 0x1B in column 13)"},
        ErrorCase{"EightBitByteInRow", kHead + FileRow("12\xC2") + "\r\n",
                  "line 3: not an image row (binary byte 0xC2 in column 15)"},
        ErrorCase{"EightBitByteInDate",
                  "03-14-2026 \xFF"
                  "14:35:02\r\n" +
                      kSeparator + "\r\n",
                  "line 1: not a radar image (no capture date and time MM-DD-YYYY  HH:MM:SS)"},
        ErrorCase{"LoneCarriageReturn", kDate + "\r" + kSeparator + "\r\n",
                  "line 1: carriage return without a line feed in column 21"},
        ErrorCase{"LineTooLong", kHead + std::string(100000, ' '),
                  "line 3: line too long (over 256 characters)"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(RadarImageParse, CapsTheNumberOfRows) {
  std::string rows;
  for (std::size_t i = 0; i < kMaxRows; ++i) rows += FileRow("1") + "\n";
  EXPECT_EQ(Parse(kHead + rows).rows.size(), kMaxRows);
  EXPECT_EQ(ErrorOf(kHead + rows + FileRow("2") + "\n"),
            "line " + std::to_string(kMaxRows + 3) + ": too many image rows (at most 10000)");
}

TEST(CaptureDateTime, AcceptsOnlyTheFormInRange) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"01-01-0000  00:00:00", true},  {"12-31-9999  23:59:59", true},
      {"00-01-2026  00:00:00", false}, {"01-32-2026  00:00:00", false},
      {"01-01-2026  24:00:00", false}, {"01-01-2026  00:60:00", false},
      {"01-01-2026  00:00:60", false}, {"1-01-2026  00:00:00 ", false},
      {"01/01/2026  00:00:00", false}, {"01-01-2026  00:00:00 ", false},
      {"01-01-2026  00.00:00", false}, {"+1-01-2026  00:00:00", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(IsCaptureDateTime(text), ok) << text;
}

}  // namespace
}  // namespace nimbath::viewer
