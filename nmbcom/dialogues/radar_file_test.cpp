#include "nmbcom/dialogues/radar_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nmbcom/records/program_end.h"
#include "tests/support/bytes.h"
#include "tests/support/file_size_limit.h"

namespace nimbath {
namespace {

using ::nimbath::testing::ReadFile;
using ::nimbath::testing::Received;
using ::nimbath::testing::WriteFile;

const std::string kCrLf = "\r\n";
const std::string kRule(80, '-');
const std::string kSeparatorLine(80, static_cast<char>(194));
const std::string kBlankRow(78, ' ');

// One capture record for a received text: 74 characters, CR LF, and the empty line.
std::string Record(const std::string& text) { return Received(text) + kCrLf + kCrLf; }

// The four header lines of a capture taken at 12-20-2026 12:00:00.
std::string Header() {
  return kRule + kCrLf + "REPORT GENERATED: 12-20-2026  12:00:00" + kCrLf + kRule + kCrLf +
         kSeparatorLine + kCrLf;
}

// An image row: 12 spaces, then the columns, padded with spaces to 78 characters.
std::string Row(const std::string& columns) {
  std::string row = std::string(12, ' ') + columns;
  row.resize(78, ' ');
  return row + kCrLf;
}

// The first two lines every image made from Header() has.
std::string ImageStart() { return "12-20-2026  12:00:00" + kCrLf + kBlankRow + kCrLf; }

class RadarFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("nimbath-radar-file-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Convert(const std::string& capture) {
    WriteFile(dir_ / "RADAR.TMP", capture);
    ConvertRadarCapture(dir_ / "RADAR.TMP", dir_ / "RADAR.001");
    return ReadFile(dir_ / "RADAR.001");
  }

  std::filesystem::path dir_;
};

TEST_F(RadarFileTest, ConvertsCaptures) {
  struct Case {
    const char* name;
    std::string capture;
    std::string image;
  };
  const std::string digits66 = "123456123456123456123456123456123456123456123456123456123456123456";
  const std::vector<Case> cases = {
      {"worked example", Header() + Record("|11 23 7A65|"),
       ImageStart() + std::string(12, ' ') + "11 23   65" + std::string(56, ' ') + kCrLf},
      {"no records", Header(), ImageStart()},
      {"one character", Header() + Record("5"), ImageStart() + kBlankRow + kCrLf},
      // Character 1 is dropped, 2 to 67 reach the row, 68 on (and 75 on, never received) lost.
      {"long line", Header() + Record("4" + digits66 + "5555555" + "666666"),
       ImageStart() + Row(digits66)},
      {"leading spaces", Header() + Record("   |11|"), ImageStart() + Row("11")},
      {"comma", Header() + Record("|11,22|"), ImageStart() + Row("11") + Row("2")},
      {"a quoted comma", Header() + Record("\"12,34\""), ImageStart() + Row("2 34")},
      {"spaces only", Header() + Record("      "), ImageStart()},
      {"other characters", Header() + Record("x0123456789AZaz.-/#"), ImageStart() + Row(" 123456")},
      // Bytes above 127 are no digits either, whatever their low bits: "\xB1" is "1" + 128.
      {"high bytes",
       Header() + Record("x\xB1\xB6\x81"
                         "123456\xF1\xFE"
                         "1234567\xB5"),
       ImageStart() + Row("   123456  123456")},
      {"report generated", Header() + Record("REPORT GENERATED: 01-02-2027  13:14:15"),
       ImageStart() + "01-02-2027  13:14:15" + kCrLf +
           Row(std::string(17, ' ') + " 1  2 2 2   13 14 15")},
      {"short report generated", Header() + Record("XREPORT GENERATED"),
       ImageStart() + kCrLf + kBlankRow + kCrLf},
      {"items before the separator",
       kRule + kCrLf + "12,34" + kCrLf + "REPORT GENERATED: 12-20-2026  12:00:00" + kCrLf + kRule +
           kCrLf + kSeparatorLine + kCrLf + Record("3"),
       "12-20-2026  12:00:00" + kCrLf + kBlankRow + kCrLf + kBlankRow + kCrLf},
      {"no separator",
       kRule + kCrLf + "REPORT GENERATED: 12-20-2026  12:00:00" + kCrLf + Record("|11|"),
       "12-20-2026  12:00:00" + kCrLf},
      // A capture written elsewhere may hold lines longer than 78 and LF line ends.
      {"foreign long line", Header() + "9" + digits66 + std::string(40, '1') + "\n",
       ImageStart() + Row(digits66)},
      {"several records",
       Header() + Record("|1 2|") + Record("  ") + Record("|3  4|") + Record("66"),
       ImageStart() + Row("1 2") + Row("3  4") + Row("6")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Convert(c.capture), c.image) << c.name;
  }
}

TEST(CaptureHeaderTest, IsFourLines) {
  EXPECT_EQ(CaptureHeader(LocalTime{2027, 1, 2, 3, 4, 5}),
            kRule + kCrLf + "REPORT GENERATED: 01-02-2027  03:04:05" + kCrLf + kRule + kCrLf +
                kSeparatorLine + kCrLf);
}

TEST_F(RadarFileTest, CaptureFileIsHeaderThenRecords) {
  const auto path = dir_ / "RADAR.TMP";
  WriteFile(path, "an earlier capture that is longer than the new one will be, by far" +
                      std::string(1000, 'x'));
  const std::string a = Received("|11 23 7A65|") + kCrLf;
  const std::string b = Received(std::string(74, '3')) + kCrLf;
  CaptureFile capture(path, LocalTime{2026, 12, 31, 23, 59, 50});
  EXPECT_EQ(ReadFile(path), CaptureHeader(LocalTime{2026, 12, 31, 23, 59, 50}))
      << "the header is on disk before the first record";
  capture.WriteRecord(a);
  capture.WriteRecord(b);
  capture.Close();
  capture.Close();  // a second close does nothing
  const std::string expected = kRule + kCrLf + "REPORT GENERATED: 12-31-2026  23:59:50" + kCrLf +
                               kRule + kCrLf + kSeparatorLine + kCrLf + a + kCrLf + b + kCrLf;
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_EQ(a.size() + 2, 78u);  // 74 characters, CR LF, CR LF
}

TEST_F(RadarFileTest, FailuresAreFileErrors) {
  const LocalTime now{2026, 12, 20, 12, 0, 0};
  EXPECT_THROW(CaptureFile(dir_ / "missing" / "RADAR.TMP", now), FileError);
  EXPECT_THROW(ConvertRadarCapture(dir_ / "RADAR.TMP", dir_ / "RADAR.001"), FileError);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "RADAR.001"));
  WriteFile(dir_ / "RADAR.TMP", Header());
  EXPECT_THROW(ConvertRadarCapture(dir_ / "RADAR.TMP", dir_ / "missing" / "RADAR.001"), FileError);
  // A device is never written, a full one included.
  EXPECT_THROW(CaptureFile("/dev/full", now), FileError);
  WriteFile(dir_ / "RADAR.TMP", Header() + Record("|11|") + Record("|22|"));
  {
    // A real full disk: the header fits the buffer, so the flush after it must report it.
    const ::nimbath::testing::FileSizeLimit limit(100);
    EXPECT_THROW(CaptureFile(dir_ / "FULL.TMP", now), FileError);
    WriteFile(dir_ / "RADAR.001", "old image");
    EXPECT_THROW(ConvertRadarCapture(dir_ / "RADAR.TMP", dir_ / "RADAR.001"), FileError);
  }
  EXPECT_EQ(ReadFile(dir_ / "RADAR.001"), "old image") << "a failed conversion replaces nothing";
}

// The image is renamed into place: a link of the image's name is replaced, its target never
// written; the capture is read only as a regular file of the directory.
TEST_F(RadarFileTest, NeverWritesOrReadsThroughALink) {
  const auto outside = dir_ / "outside";
  std::filesystem::create_directory(outside);
  WriteFile(outside / "victim", "victim");
  WriteFile(dir_ / "RADAR.TMP", Header() + Record("|11|"));
  std::filesystem::create_symlink(outside / "victim", dir_ / "RADAR.010");
  ConvertRadarCapture(dir_ / "RADAR.TMP", dir_ / "RADAR.010");
  EXPECT_EQ(ReadFile(outside / "victim"), "victim");
  EXPECT_FALSE(std::filesystem::is_symlink(dir_ / "RADAR.010"));
  EXPECT_EQ(ReadFile(dir_ / "RADAR.010"), ImageStart() + Row("11"));

  std::filesystem::rename(dir_ / "RADAR.TMP", outside / "capture");
  std::filesystem::create_symlink(outside / "capture", dir_ / "RADAR.TMP");
  EXPECT_THROW(ConvertRadarCapture(dir_ / "RADAR.TMP", dir_ / "RADAR.002"), FileError);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "RADAR.002"));
}

}  // namespace
}  // namespace nimbath
