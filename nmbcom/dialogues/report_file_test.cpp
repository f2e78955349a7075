/*
 * Checks report files from name to content: the header text, entries appended across reopened
 * files, the line clean-up and the errors thrown when a file can't be opened or written. The tests
 * that touch the disk share a fixture with a scratch directory and compare whole files byte for
 * byte. The name list and the clean-up are checked without files.
 */
#include "nmbcom/dialogues/report_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "nmbcom/records/program_end.h"
#include "tests/support/bytes.h"
#include "tests/support/file_size_limit.h"

namespace nimbath {
namespace {

using ::nimbath::testing::ReadFile;
using ::nimbath::testing::Received;

class ReportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("nimbath-rf-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(ReportFileTest, HeaderIsNineLines) {
  const std::string rule(80, '-');
  // The departure time is printed as passed, while only the date is taken from LocalTime: its
  // 22:37 appears nowhere in the header.
  EXPECT_EQ(ReportHeader("ABC", "0337", LocalTime{2026, 1, 9, 22, 37, 0}),
            rule + "\r\n" + "NMB - Terminal Report\r\n" +
                "Only for use with Microsoft Flight Simulator\r\n" + "\r\n" +
                "REQUESTED TIME: 0337 UTC\r\n" + "REPORT DATE: 01-09-2026\r\n" +
                "AIRPORT: ABC\r\n" + rule + "\r\n" + "\r\n");
}

TEST_F(ReportFileTest, EntriesFollowTheHeaderAcrossReceptions) {
  const auto path = dir_ / ReportFileName("ABC");
  EXPECT_EQ(path.filename(), "ABC-MET.DAT");
  WriteReportHeader(path, "HEADER\r\n");
  const std::string a = Received("ABC SA 1953 CLR 15 261/72/58/1808/002") + "\r\n";
  const std::string b = Received(std::string(80, 'x')) + "\r\n";
  {
    ReportFile file(path);
    file.WriteEntry(CleanedReportLine(a));
    // The "$$" line is emptied by the clean-up, so it adds only the bare CR LF that stands between
    // the entries of a and b below.
    file.WriteEntry(CleanedReportLine(Received("$$") + "\r\n"));
    file.Close();
  }
  {
    ReportFile file(path);  // a substitute's repeat appends to the same file
    file.WriteEntry(CleanedReportLine(b));
    file.Close();
  }
  EXPECT_EQ(ReadFile(path), "HEADER\r\n" + a + "\r\n" + "\r\n" + b + "\r\n");
  WriteReportHeader(path, "NEW\r\n");  // a later turn replaces the file
  EXPECT_EQ(ReadFile(path), "NEW\r\n");
}

TEST(ReportFileNamesTest, OneForEachAirportOfTheCall) {
  AirportSlots slots;
  slots[1] = "ABC";
  slots[2] = "def";
  slots[3] = "XYZ";
  EXPECT_EQ(ReportFileNames(slots, 2), (std::vector<std::string>{"ABC-MET.DAT", "def-MET.DAT"}));
  EXPECT_EQ(ReportFileNames(slots, 0), std::vector<std::string>{});
  // A count of 9 runs past the slots: indexes 1 to 6 give names, the unset ones included.
  EXPECT_EQ(ReportFileNames(slots, 9).size(), 6u);
}

TEST(LineCleanUp, Table) {
  struct Case {
    std::string in, out;
  };
  // Four equals signs are one short of the rule, so "====x" stays, and ".=====" is emptied only
  // because its dot goes first.
  for (const Case& k : {Case{".ABC", "ABC"},
                        {".$X", ""},
                        {"$$", ""},
                        {"=====", ""},
                        {"====x", "====x"},
                        {".=====", ""},
                        {"..X", ".X"},
                        {"A.$", "A.$"},
                        {" $", " $"},
                        {"", ""}}) {
    EXPECT_EQ(CleanedReportLine(k.in), k.out) << k.in;
  }
}

TEST_F(ReportFileTest, FailuresAreFileErrors) {
  std::filesystem::create_directory(dir_ / "DIR-MET.DAT");
  EXPECT_THROW(WriteReportHeader(dir_ / "DIR-MET.DAT", "x"), FileError);
  // Opening for append doesn't create the parent directory.
  EXPECT_THROW(ReportFile(dir_ / "missing" / "X-MET.DAT"), FileError);
  // A device is never written, a full one included; a real full disk fails the write.
  EXPECT_THROW(WriteReportHeader("/dev/full", "x"), FileError);
  EXPECT_THROW(ReportFile("/dev/full"), FileError);
  const auto path = dir_ / "FUL-MET.DAT";
  WriteReportHeader(path, "HEADER\r\n");
  // Set only after the short header is written, so that the file exists; each 200-byte write below
  // then exceeds the limit of 100.
  const ::nimbath::testing::FileSizeLimit limit(100);
  EXPECT_THROW(WriteReportHeader(path, std::string(200, 'h')), FileError);
  ReportFile full(path);
  EXPECT_THROW(full.WriteEntry(std::string(200, 'x')), FileError);
}

}  // namespace
}  // namespace nimbath
