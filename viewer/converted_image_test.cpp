// One format for images: the viewer reads every image file the program writes. Each packet of
// the radar tests (and packets with the text lines a service may send) goes through the
// program's own capture file and converter; the viewer must take the result, with the capture's
// date and every row of the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nmbcom/dialogues/radar_file.h"
#include "tests/support/bytes.h"
#include "viewer/png_writer.h"
#include "viewer/terminal_view.h"
#include "viewer/viewer.h"

namespace nimbath::viewer {
namespace {

using ::nimbath::testing::ReadFile;
using ::nimbath::testing::Received;
using ::nimbath::testing::ScratchDir;

constexpr std::size_t kReadSize = 79;  // the dialogue reads a line 79 characters at a time

std::string EchoRow(int seed) {
  std::string row = "|";
  for (int col = 0; col < 66; ++col) row += static_cast<char>('0' + (col * 7 + seed * 3) % 7);
  return row + "|";
}

std::string Repeat(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

struct PacketCase {
  const char* name;
  std::vector<std::string> lines;  // as the service sends them
};

void PrintTo(const PacketCase& c, std::ostream* os) { *os << c.name; }

class ConvertedImageTest : public ::testing::TestWithParam<PacketCase> {};

TEST_P(ConvertedImageTest, TheViewerReadsWhatTheConverterWrites) {
  ScratchDir dir;
  const LocalTime start{2026, 12, 20, 14, 35, 2};
  {
    CaptureFile capture(dir / "RADAR.TMP", start);
    for (const std::string& line : GetParam().lines) {
      // Each read of a long line is a received line of its own; its display line is recorded.
      for (std::size_t at = 0; at == 0 || at < line.size(); at += kReadSize) {
        capture.WriteRecord(Received(line.substr(at, kReadSize)) + "\r\n");
      }
    }
    capture.Close();
  }
  ConvertRadarCapture(dir / "RADAR.TMP", dir / "RADAR.001");

  RadarImage image;
  ASSERT_NO_THROW(image = LoadRadarImage(dir / "RADAR.001")) << ReadFile(dir / "RADAR.001");
  EXPECT_EQ(image.date_time, "12-20-2026  14:35:02");
  // Every line of 78 characters after the separator is a row of the picture, in order.
  std::vector<std::string> rows;
  const std::string file = ReadFile(dir / "RADAR.001");
  std::size_t at = file.find("\r\n", file.find("\r\n") + 2) + 2;
  for (std::size_t end; (end = file.find("\r\n", at)) != std::string::npos; at = end + 2) {
    if (end - at == 78) rows.push_back(file.substr(at + 12, 66));
  }
  EXPECT_EQ(image.rows, rows);
  EXPECT_FALSE(DrawImage(image, true).empty());
  if (!image.rows.empty()) {
    EXPECT_FALSE(EncodePng(image, 1).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Packets, ConvertedImageTest,
    ::testing::Values(
        PacketCase{"DialogueRows", {"|11 23 7A65|", "|  4455 66|", "RADAR 12Z"}},
        PacketCase{"CallByteForByte",
                   {"NATIONAL RADAR IMAGE PACKET", "RADAR SUMMARY 1435Z 03/14 VALID 1500Z",
                    "|0012345678900|", "   |11 22 33|", "\t\t|45 54|", "11,22, 33 ,,44",
                    "ABCDEF abcdef 123456 !@#%^&*()", "$$ 654321", ". 616", "      ", EchoRow(1),
                    EchoRow(2), EchoRow(3) + "0000000,55", Repeat("1234567890", 10),
                    Repeat("6543210", 11) + "12", Repeat("12345", 32), "|654321|"}},
        PacketCase{"CompositePastCharacter74",
                   {"|11|", Repeat("123456", 12).substr(0, 70) + "COMPOSITE",
                    Repeat("654321", 13).substr(0, 74) + "COMPOSITE 123", "|22|"}},
        PacketCase{"NoRows", {}},
        // Each item holding REPORT GENERATED writes a text line of its own before its row.
        PacketCase{"TwoReportGeneratedLines",
                   {"REPORT GENERATED: 12-20-2026  14:35:00", "|11 22|",
                    "REPORT GENERATED: 12-20-2026  14:40:00", "|33 44|"}},
        PacketCase{"ReportGeneratedShortAndEmpty",
                   {"XREPORT GENERATED", "|1|", "REPORT GENERATED", "REPORT GENERATED: 1,2,3"}},
        PacketCase{"ReportGeneratedOfEveryLength",
                   {"REPORT GENERATED" + std::string(58, '5'), "REPORT GENERATED" + Repeat("6", 70),
                    Repeat(" ", 30) + "REPORT GENERATED"}},
        PacketCase{"ReportGeneratedWithCodePage437AndControlBytes",
                   {"REPORT GENERATED \xC4\xC4\xB3 \x1b[1m 1234 \x05\xFF", "|12|"}},
        // A quoted item runs over record ends: its text spans several lines of the file.
        PacketCase{"ReportGeneratedInAQuotedItem",
                   {"\"REPORT GENERATED: 12-20", "|34 56|", "-2026\", |11|", "|22|"}}),
    [](const ::testing::TestParamInfo<PacketCase>& param_info) {
      return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace nimbath::viewer
