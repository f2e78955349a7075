/*
 * Checks how the text of NMB.CNF becomes a SessionConfig, from whole records down to the rounding
 * and hexadecimal helpers. Most tests build a record as a string, parse it from memory and compare
 * the derived fields, or the exact text of the exception. The tests on the fixture go through a
 * real directory instead, because there the kind of file, its size, its permissions and an
 * interrupted read decide the outcome. Tables of cases run in one loop with the case named in the
 * failure output, so one failing case does not hide the others.
 */
#include "nmbcom/records/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>

#include "nmbcom/records/program_end.h"
#include "nmbcom/startup/settings_file.h"
#include "tests/support/bytes.h"
#include "tests/support/call_fixture.h"

namespace nimbath {
namespace {

// A record of 14 items with the given port, speed, method, number, zone, adjust and pace.
std::string Record(const std::string& port, const std::string& speed, const std::string& method,
                   const std::string& number, const std::string& zone, const std::string& adjust,
                   const std::string& pace) {
  // The arguments land on items 5, 6, 7, 8, 10, 11 and 13; the "iN" fillers stand where the parser
  // ignores the text. Nothing is quoted here, so an argument holding a comma must bring its own
  // quotes or it shifts the items after it.
  return "i1,i2,i3,i4," + port + "," + speed + "," + method + "," + number + ",i9," + zone + "," +
         adjust + ",i12," + pace + ",i14\r\n";
}

SessionConfig Parse(const std::string& bytes) {
  std::istringstream in(bytes);
  return ParseSettings(in);
}

TEST(Settings, ReadsARecord) {
  const SessionConfig c = Parse(Record("2", "2400", "PULSE", "1-800-555-1212", "3", "1", "100"));
  EXPECT_EQ(c.port_text, "2");
  EXPECT_EQ(c.speed_text, "2400");
  EXPECT_EQ(c.dial_method, "PULSE");
  EXPECT_EQ(c.telephone_number, "18005551212");
  EXPECT_EQ(c.time_zone_code, "3");
  EXPECT_EQ(c.hour_adjust_code, "1");
  EXPECT_EQ(c.pace_ticks, 100);
  EXPECT_EQ(c.port_number, 2);
  // The table's text 2F8 is hexadecimal: 2*256 + 15*16 + 8 = 760.
  EXPECT_EQ(c.base_address, 760);
  EXPECT_EQ(c.irq, 3);
  EXPECT_EQ(c.speed_code, 5);
  // From here on the values are the defaults of SessionConfig; no item of the record sets them.
  EXPECT_EQ(c.receive_buffer_size, 4096);
  EXPECT_EQ(c.transmit_buffer_size, 2048);
  EXPECT_EQ(c.parity_code, 0);
  EXPECT_EQ(c.data_length_code, 3);
  EXPECT_EQ(c.stop_bits_code, 0);
  EXPECT_EQ(c.line_option_code, 4);
}

// Each record overwrites all 14 items of the one before, so an empty item replaces an earlier
// value and nothing is carried over from the first record.
TEST(Settings, LastRecordWinsEvenWithEmptyValues) {
  const SessionConfig c = Parse(Record("1", "1200", "TONE", "5551212", "2", "2", "50") +
                                Record("3", "", "", "", "", "", ""));
  EXPECT_EQ(c.port_number, 3);
  EXPECT_EQ(c.base_address, 1000);
  EXPECT_EQ(c.irq, 4);
  EXPECT_EQ(c.speed_text, "");
  EXPECT_EQ(c.speed_code, 0);
  EXPECT_EQ(c.dial_method, "");
  EXPECT_EQ(c.telephone_number, "");
  // The default for an empty item 13, not the 50 of the first record.
  EXPECT_EQ(c.pace_ticks, 36);
}

// With no record the derivation still runs, on 14 empty texts. An empty port counts as 0, which is
// outside 1 to 4, so the base address and IRQ stay 0.
TEST(Settings, EmptyFileLeavesEverythingEmpty) {
  const SessionConfig c = Parse("");
  EXPECT_EQ(c.telephone_number, "");
  EXPECT_EQ(c.port_text, "");
  EXPECT_EQ(c.port_number, 0);
  EXPECT_EQ(c.base_address, 0);
  EXPECT_EQ(c.irq, 0);
  EXPECT_EQ(c.speed_code, 0);
  EXPECT_EQ(c.pace_ticks, 36);
}

TEST(Settings, IncompleteLastRecordIsAnError) {
  const std::string good = Record("1", "2400", "TONE", "5551212", "2", "2", "36");
  EXPECT_THROW(Parse(good + "a,b,c\r\n"), FileError);
  EXPECT_THROW(Parse(good + "\r\n"), FileError);  // a stray empty line after the record
  EXPECT_THROW(Parse(good + "\n"), FileError);
  // The line end that closes item 14 must not count as the start of another record.
  EXPECT_NO_THROW(Parse(good));
}

// The note of an incomplete record names the line it begins on and the items it has.
TEST(Settings, IncompleteRecordNotes) {
  const std::string good = Record("1", "2400", "TONE", "5551212", "2", "2", "36");
  std::string one_per_line;
  // A line end separates items just as a comma does, so these 14 lines are one record.
  for (int n = 1; n <= 14; ++n) one_per_line += "i" + std::to_string(n) + "\r\n";
  const struct {
    const char* name;
    std::string bytes;
    std::string note;
  } cases[] = {
      {"short first record", "a,b,c\r\n", "NMB.CNF: line 1: the record has 3 items, 14 are needed"},
      {"short second record", good + "1,2,3,4,5,6,7,8,9\r\n",
       "NMB.CNF: line 2: the record has 9 items, 14 are needed"},
      {"stray empty line", good + "\r\n",
       "NMB.CNF: line 2: the record has 1 item, 14 are needed (a stray empty line after the last "
       "record?)"},
      {"stray Linux empty line", good + "\n",
       "NMB.CNF: line 2: the record has 1 item, 14 are needed (a stray empty line after the last "
       "record?)"},
      {"two stray lines of blanks", good + good + "  \r\n\t\r\n",
       "NMB.CNF: line 3: the record has 2 items, 14 are needed (a stray empty line after the last "
       "record?)"},
      {"comma after the last item", good.substr(0, good.size() - 2) + ",\r\n",
       "NMB.CNF: line 1: the record has 1 item, 14 are needed (a comma after the last item?)"},
      {"empty items among others", good + ",,x\r\n",
       "NMB.CNF: line 2: the record has 3 items, 14 are needed"},
      {"records of one item a line", one_per_line + one_per_line + "a\r\nb\r\n",
       "NMB.CNF: line 29: the record has 2 items, 14 are needed"},
      {"line ends inside a quoted item count", "\"x\r\ny\",2,3,4,5,6,7,8,9,10,11,12,13,14\r\nz\r\n",
       "NMB.CNF: line 3: the record has 1 item, 14 are needed"},
      // A first line that looks like a comment is read as items and shifts the record.
      {"# comment before the record", "# my settings\r\n" + good,
       "NMB.CNF: line 2: the record has 1 item, 14 are needed; NMB.CNF has no comment lines"},
      {"; after blanks and a tab", " \t; x\na,b,c\n",
       "NMB.CNF: line 1: the record has 4 items, 14 are needed; NMB.CNF has no comment lines"},
      {"// comment", "// x, y\r\n" + good,
       "NMB.CNF: line 2: the record has 2 items, 14 are needed; NMB.CNF has no comment lines"},
      {"REM and a stray empty line", "REM x\r\n" + one_per_line.substr(4) + "\r\n",
       "NMB.CNF: line 15: the record has 1 item, 14 are needed (a stray empty line after the last "
       "record?); NMB.CNF has no comment lines"},
      {"REM without a blank", "REMARK,b,c\r\n",
       "NMB.CNF: line 1: the record has 3 items, 14 are needed"},
      {"# later in the first line", "a,#b,c\r\n",
       "NMB.CNF: line 1: the record has 3 items, 14 are needed"},
      {"# on the second line", "a,b\r\n#c\r\n",
       "NMB.CNF: line 1: the record has 3 items, 14 are needed"},
      {"# after an empty first line", "\r\n# x\r\n",
       "NMB.CNF: line 1: the record has 2 items, 14 are needed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Parse(c.bytes);
      // Reached only when Parse did not throw. It records the failure without leaving the loop, so
      // the later cases still run.
      ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()), c.note);
    }
  }
}

// A Ctrl-Z ends NMB.CNF as it ended DOS text input: what follows it is never read.
TEST(Settings, CtrlZEndsTheFile) {
  const std::string first = Record("1", "1200", "TONE", "111", "1", "1", "40");
  const std::string second = Record("2", "2400", "PULSE", "222", "2", "2", "50");
  const struct {
    const char* name;
    std::string bytes;
    int records;
    const char* number;
  } cases[] = {
      {"after the last line end", first + "\x1a", 1, "111"},
      {"with junk after it", first + "\x1a" + "junk\r\n\r\n", 1, "111"},
      {"before a second record", first + "\x1a" + second, 1, "111"},
      {"right after the last item", first.substr(0, first.size() - 2) + "\x1a", 1, "111"},
      {"after two records", first + second + "\x1a\x1a", 2, "222"},
      {"alone", "\x1a", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.bytes);
    // Starts at a value no parse can give, so that the 0 expected for a lone Ctrl-Z proves the
    // count was stored.
    int records = -1;
    const SessionConfig config = ParseSettings(in, &records);
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(config.telephone_number, c.number);
  }
  // Inside a record it ends the record too early, as anywhere else the file ends.
  EXPECT_THROW(Parse(first + "1,2,3\x1a,4,5,6,7,8,9,10,11,12,13,14\r\n"), FileError);
  // The empty line before the Ctrl-Z has already begun a record with one empty item.
  EXPECT_THROW(Parse(first + "\r\n\x1a"), FileError);
}

// Only the last record is converted to numbers, so the bad value has to stand there. 99999999999
// is beyond the 2147483647 that a 32-bit speed holds.
TEST(Settings, TooLargeANumberNamesTheItemAndLine) {
  const std::string good = Record("1", "2400", "TONE", "5551212", "2", "2", "36");
  try {
    Parse(good + Record("1", "99999999999", "", "1", "1", "1", ""));
    ADD_FAILURE() << "no error";
  } catch (const std::overflow_error& e) {
    EXPECT_EQ(std::string(e.what()), "NMB.CNF: line 2: item 6 is too large a number");
  }
}

// ReadSettings on what NMB.CNF can be in the directory.
class SettingsFileTest : public ::testing::Test {
 protected:
  void Write(const std::string& bytes) { testing::WriteFile(path_, bytes); }
  // The note ReadSettings ends with; "" when it read the file.
  std::string Note() {
    // Only FileError becomes text; an unload or an overflow passes through to the test. After a
    // successful read the settings are left in call_ for the test to look at.
    try {
      call_.settings.config = ReadSettings(call_.io.dir, call_.window);
      return "";
    } catch (const FileError& e) {
      return e.what();
    }
  }

  // Must stay declared before path_, whose initializer calls call_.dir(); members are initialized
  // in order of declaration.
  testing::CallFixture call_;
  std::filesystem::path path_ = call_.dir() / "NMB.CNF";
};

TEST_F(SettingsFileTest, WhatIsNotASettingsFileIsRefusedWithItsNote) {
  const struct {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; each gets the path
    // as its argument.
    void (*make)(const std::filesystem::path& path);
    const char* note;
  } cases[] = {
      {"missing", [](const std::filesystem::path&) {}, "NMB.CNF: No such file or directory"},
      {"dangling link",
       [](const std::filesystem::path& p) { std::filesystem::create_symlink("gone", p); },
       "NMB.CNF: No such file or directory"},
      {"directory", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
       "NMB.CNF: a directory"},
      {"FIFO without a writer",
       [](const std::filesystem::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "NMB.CNF: not a regular file"},
      {"link to /dev/zero",
       [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); },
       "NMB.CNF: not a regular file"},
      {"link to /dev/null",
       [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/null", p); },
       "NMB.CNF: not a regular file"},
      {"one byte over 1 MB",
       [](const std::filesystem::path& p) {
         testing::WriteFile(p, std::string((1 << 20) + 1, ','));
       },
       "NMB.CNF: larger than 1 MB; not a settings file"},
      {"link loop",
       [](const std::filesystem::path& p) { std::filesystem::create_symlink(p.filename(), p); },
       "NMB.CNF: Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case made, a directory included. A symbolic link is removed itself
    // and its target left alone, so the /dev cases touch no device.
    std::filesystem::remove_all(path_);
    c.make(path_);
    // A blocking open of a FIFO waits for a writer, so that case would hang rather than fail if
    // the file were opened that way before its type is known.
    EXPECT_EQ(Note(), c.note);
  }
}

TEST_F(SettingsFileTest, UnreadableFileGivesTheSystemsText) {
  // Permission bits do not stop root, so the read would succeed and no note would come.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  Write(Record("1", "2400", "TONE", "5551212", "2", "2", "36"));
  std::filesystem::permissions(path_, std::filesystem::perms::none);
  EXPECT_EQ(Note(), "NMB.CNF: Permission denied");
}

TEST_F(SettingsFileTest, ReadsALinkToARegularFileAndAFileOfExactly1MB) {
  const std::string record = Record("3", "1200", "PULSE", "555-7777", "2", "2", "72");
  testing::WriteFile(call_.dir() / "real.cnf", record);
  // The relative target is resolved from the link's own directory, where real.cnf was just
  // written.
  std::filesystem::create_symlink("real.cnf", path_);
  EXPECT_EQ(Note(), "");
  EXPECT_EQ(call_.settings.config.telephone_number, "5557777");

  // Removes the link only; otherwise the next write would go through it into real.cnf.
  std::filesystem::remove(path_);
  std::string big = record + "\x1a";
  // Brings the file to 1048576 bytes, the largest size accepted; one byte more is refused in the
  // table above.
  big.resize(1 << 20, 'x');  // what follows the Ctrl-Z is never parsed
  Write(big);
  EXPECT_EQ(Note(), "");
  EXPECT_EQ(call_.settings.config.port_number, 3);
}

// A SIGTERM while the file is read ends the reading: the unload is looked for between reads.
TEST_F(SettingsFileTest, TheUnloadIsCheckedWhileReading) {
  std::string big = Record("1", "2400", "TONE", "5551212", "2", "2", "36");
  // The padding makes the file long enough for the reading to reach a fifth check.
  big.resize(1 << 20, ' ');
  Write(big);
  call_.window.UnloadAtCheck(5);
  EXPECT_THROW(call_.settings.config = ReadSettings(call_.io.dir, call_.window), ui::Unloaded);
  // Exactly 5 shows that the reading stopped at the check that threw and looked no further.
  EXPECT_EQ(call_.window.checks(), 5);
}

// One item's text and the integer expected from it, shared by the pace and speed tables.
struct ItemCase {
  const char* item;
  int expected;
};

// The bounds 35 and 181 are exclusive and tested before rounding. So 35 falls back to 36, while
// 35.3 passes and rounds to 35; 180.6 passes and becomes 181, which as an item of its own is
// refused. Halves go to the even neighbour: 100.5 gives 100, 101.5 gives 102.
TEST(Settings, PaceBounds) {
  for (const ItemCase& k : {ItemCase{"", 36},
                            {"35", 36},
                            {"35.3", 35},
                            {"36", 36},
                            {"100", 100},
                            {"100.5", 100},
                            {"101.5", 102},
                            {"180", 180},
                            {"180.6", 181},
                            {"181", 36},
                            {"abc", 36},
                            {"-50", 36}}) {
    EXPECT_EQ(Parse(Record("1", "2400", "", "1", "1", "1", k.item)).pace_ticks, k.expected)
        << k.item;
  }
}

TEST(Settings, PortNumberAndTable) {
  struct PortCase {
    const char* item;
    int port, base, irq;
  };
  // A number outside the table is kept, as 5 is, but gets no base address or IRQ. "COM2" does not
  // start with a digit and so counts as 0. Rounding comes before the lookup: 2.5 selects port 2
  // and 3.5 selects port 4.
  for (const PortCase& k : {PortCase{"1", 1, 1016, 4},
                            {" 2", 2, 760, 3},
                            {"3", 3, 1000, 4},
                            {"4", 4, 744, 3},
                            {"COM2", 0, 0, 0},
                            {"5", 5, 0, 0},
                            {"2.5", 2, 760, 3},
                            {"3.5", 4, 744, 3}}) {
    const SessionConfig c = Parse(Record(k.item, "2400", "", "1", "1", "1", ""));
    EXPECT_EQ(c.port_number, k.port) << k.item;
    EXPECT_EQ(c.base_address, k.base) << k.item;
    EXPECT_EQ(c.irq, k.irq) << k.item;
  }
}

// Only 1200 and 2400 are translated to codes; other speeds pass through as they are. 115200 would
// not fit in 16 bits.
TEST(Settings, SpeedCodes) {
  for (const ItemCase& k :
       {ItemCase{"1200", 4}, {"2400", 5}, {"300", 300}, {"9600", 9600}, {"115200", 115200}}) {
    EXPECT_EQ(Parse(Record("1", k.item, "", "1", "1", "1", "")).speed_code, k.expected) << k.item;
  }
}

TEST(Settings, ValuesThatDoNotFitAreFatal) {
  // The port is a signed 16-bit number, so 32767 is the largest that fits.
  EXPECT_THROW(Parse(Record("40000", "2400", "", "1", "1", "1", "")), std::overflow_error);
  EXPECT_THROW(Parse(Record("1", "99999999999", "", "1", "1", "1", "")), std::overflow_error);
}

TEST(Settings, DialMethodAndNumber) {
  EXPECT_EQ(Parse(Record("1", "2400", "<NA>", "1", "1", "1", "")).dial_method, "");
  // The comparison with "<NA>" is exact, so lower case is kept as a dialling method.
  EXPECT_EQ(Parse(Record("1", "2400", "<na>", "1", "1", "1", "")).dial_method, "<na>");
  // Only dashes are dropped; brackets and blanks stay in the number.
  EXPECT_EQ(Parse(Record("1", "2400", "", "(800) 555-12-12", "1", "1", "")).telephone_number,
            "(800) 5551212");
  // The quotes keep the commas inside item 8. Without them the line would have 16 items, and the 2
  // left over would be an incomplete record.
  EXPECT_EQ(Parse(Record("1", "2400", "", "\"555,,1212\"", "1", "1", "")).telephone_number,
            "555,,1212");
}

TEST(Settings, SameRecordWithLinuxLineEnds) {
  // Two records, so that the line end between records is tested as well as the last one.
  const std::string dos = Record("2", "2400", "TONE", "555-1212", "2", "1", "72") +
                          Record("1", "1200", "TONE", "555-9999", "4", "2", "90");
  std::string unix_ends;
  for (char ch : dos) {
    if (ch != '\r') unix_ends.push_back(ch);
  }
  const SessionConfig a = Parse(dos), b = Parse(unix_ends);
  EXPECT_EQ(a.telephone_number, "5559999");
  EXPECT_EQ(b.telephone_number, a.telephone_number);
  EXPECT_EQ(b.pace_ticks, a.pace_ticks);
  EXPECT_EQ(b.port_number, a.port_number);
  EXPECT_EQ(b.time_zone_code, a.time_zone_code);
}

TEST(Numbers, NumericValueAndRounding) {
  // Reading stops at the first character that cannot belong to the number; the rest is ignored.
  EXPECT_EQ(NumericValue("  42abc"), 42);
  EXPECT_EQ(NumericValue("-3.25"), -3.25);
  EXPECT_EQ(NumericValue("+7"), 7);
  EXPECT_EQ(NumericValue(".5"), 0.5);
  EXPECT_EQ(NumericValue("abc"), 0);
  EXPECT_EQ(NumericValue(""), 0);
  // A sign with no digit after it is not a number.
  EXPECT_EQ(NumericValue("-"), 0);
  // Ties show the rule: 0.5 goes down to 0 and 1.5 up to 2, each to the even side, while 2.6 is no
  // tie and goes to the nearest.
  EXPECT_EQ(RoundHalfEven(0.5), 0);
  EXPECT_EQ(RoundHalfEven(1.5), 2);
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(-2.5), -2);
  EXPECT_EQ(RoundHalfEven(2.6), 3);
}

TEST(Numbers, HexTextToInteger) {
  EXPECT_EQ(HexTextToInteger("3F8"), 1016);
  EXPECT_EQ(HexTextToInteger("2f8"), 760);
  EXPECT_EQ(HexTextToInteger("3E8"), 1000);
  EXPECT_EQ(HexTextToInteger("2E8"), 744);
  EXPECT_EQ(HexTextToInteger("FFFF"), 65535);
  // The value is cut to 16 bits after each digit: 1000 hexadecimal is 4096, times 16 is 65536,
  // which leaves 0.
  EXPECT_EQ(HexTextToInteger("10000"), 0);  // 16 bits
}

}  // namespace
}  // namespace nimbath
