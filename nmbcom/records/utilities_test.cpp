/*
 * Checks the helpers with fixed inputs: ids and departure times from plain numbers, texts from a
 * LocalTime, so no result depends on when the tests run. The file checks work on real files in a
 * temporary directory that the fixture makes before each test and removes after it. Its name joins
 * the process id and the test name, which keeps tests running side by side apart.
 */
#include "nmbcom/records/utilities.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace nimbath {
namespace {

TEST(AircraftId, SevenCapitalLettersReproducibleWithinASecond) {
  std::set<std::string> ids;
  for (int seconds : {0, 1, 3599, 43200, 86399}) {
    const std::string id = MakeAircraftId(seconds);
    ASSERT_EQ(id.size(), 7u);
    for (char ch : id) EXPECT_TRUE(ch >= 'A' && ch <= 'Z') << id;
    EXPECT_EQ(MakeAircraftId(seconds), id);  // reseeded from the time of day at every call
    ids.insert(id);
  }
  // Five different times of day must give five different ids, so the seed really reaches the
  // letters.
  EXPECT_EQ(ids.size(), 5u);
}

// 2000 ids hold 14000 letters. "A" and "Z" come up about once in 50 draws, some 280 times each, so
// a missing letter points to a wrong range, not to bad luck.
TEST(AircraftId, EveryLetterCanComeUp) {
  std::set<char> seen;
  for (int seconds = 0; seconds < 2000; ++seconds) {
    for (char ch : MakeAircraftId(seconds)) seen.insert(ch);
  }
  EXPECT_EQ(seen.size(), 26u);
}

TEST(DepartureTime, Table) {
  struct Case {
    int hour, minute;
    const char* zone;
    const char* adjust;
    const char* expected;
  };
  // The rows cover both sides of the wrap: 16 + 7 + 1 = 24 stays "24", 17 + 7 + 1 = 25 becomes
  // "01". Empty, "0" and "9" zone codes take the 7 hours of zone 4.
  for (const Case& k : {Case{21, 37, "2", "2", "0337"},
                        {21, 37, "2", "1", "0437"},
                        {16, 5, "4", "2", "2405"},
                        {23, 10, "4", "1", "0810"},
                        {0, 0, "1", "2", "0500"},
                        {12, 59, "3", "2", "1959"},
                        {10, 0, "", "", "1800"},
                        {10, 0, "9", "", "1800"},
                        {10, 0, "0", "1", "1900"},
                        {16, 0, "1", "1", "2200"},
                        {17, 45, "4", "2", "0145"}}) {
    EXPECT_EQ(DepartureTimeUtc(k.hour, k.minute, k.zone, k.adjust), k.expected)
        << k.hour << ":" << k.minute << " zone " << k.zone << " adjust " << k.adjust;
  }
}

class FileExistsTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("nimbath-fe-" + std::to_string(getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  // Only one test makes "secret"; with the error_code overloads its absence in the other does not
  // throw.
  void TearDown() override {
    std::filesystem::permissions(dir_ / "secret", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec_);
    std::filesystem::remove_all(dir_, ec_);
  }
  std::filesystem::path dir_;
  std::error_code ec_;
};

TEST_F(FileExistsTest, OnlyReadableFilesCount) {
  std::ofstream(dir_ / "NMB.LST") << "DFW\n";
  std::filesystem::create_directory(dir_ / "RADAR.001");
  // The link itself exists but its target does not; opening follows the link and fails.
  std::filesystem::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  EXPECT_TRUE(FileExists(dir_ / "NMB.LST"));
  EXPECT_FALSE(FileExists(dir_ / "RADAR.001"));
  EXPECT_FALSE(FileExists(dir_ / "dangling"));
  EXPECT_FALSE(FileExists(dir_ / "missing"));
  EXPECT_FALSE(FileExists(dir_ / "missing" / "deeper"));
  EXPECT_FALSE(FileExists(""));
}

TEST_F(FileExistsTest, UnreadableFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  std::ofstream(dir_ / "secret") << "x";
  std::filesystem::permissions(dir_ / "secret", std::filesystem::perms::none);
  EXPECT_FALSE(FileExists(dir_ / "secret"));
}

TEST(DateAndTime, Texts) {
  // The values run year, month, day, hour, minute, second; the one-digit ones show the zero
  // padding.
  const LocalTime t{2026, 3, 7, 9, 5, 4};
  EXPECT_EQ(DateText(t), "03-07-2026");
  EXPECT_EQ(TimeText(t), "09:05:04");
}

}  // namespace
}  // namespace nimbath
