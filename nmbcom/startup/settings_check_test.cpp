/*
 * Runs CheckSettings over a scratch directory and compares its lines and exit status with the
 * exact text expected. All tests share a fixture that writes NMB.CNF and NMB.LST and gives the
 * check a made-up device and UTC time, which a test alters before it calls Check. The two table
 * tests run one case after another on the same fixture and put the device description back after
 * each. The last test passes the system's own platform instead, to watch a pseudo-terminal for
 * opens.
 */
#include "nmbcom/startup/settings_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/call_fixture.h"

namespace nimbath {
namespace {

// NMB.CNF's items the check looks at; the rest are written as "x".
struct Items {
  // These defaults make a record that fails nothing, so a test names only the items it changes.
  // Designated initialisers have to keep the order of declaration, as in {.zone = "4", .adjust =
  // "2"}.
  std::string port = "1", speed = "2400", method = "TONE", number = "555-0100", zone = "2",
              adjust = "2", pace = "36";
};

// Builds one record of 14 items: port is item 5, speed 6, method 7, number 8, zone 10, adjust 11
// and pace 13. A comma inside a value would shift the items after it.
std::string Record(const Items& i) {
  return "x,x,x,x," + i.port + "," + i.speed + "," + i.method + "," + i.number + ",x," + i.zone +
         "," + i.adjust + ",x," + i.pace + ",x\r\n";
}

// The check over the call fixture's directory, with a device that a test describes and UTC
// five hours ahead of the fixture's local clock (12:00), which zone code 2 matches.
class SettingsCheckTest : public ::testing::Test {
 protected:
  // Describes a device that passes each check. The lock files are given only a path, and their
  // default state is reported as free.
  SettingsCheckTest() {
    device_.exists = true;
    device_.is_character_device = true;
    device_.is_terminal = true;
    device_.lock_directory = "/run/lock";
    device_.lock_directory_usable = true;
    device_.lock_files = {{.path = "/run/lock/LCK..modem"}, {.path = "/run/lock/LCK..pts_4"}};
    // A real file is needed, because the check calls access() on the path itself and does not take
    // that answer from the probe.
    testing::WriteFile(modem_, "");
    serial_.devices[0] = modem_.string();
    // Captures this and copies device_ at the time of the call, so changes a test makes after
    // construction take effect. The path is set to the one asked for, since the access check uses
    // it.
    platform_.probe = [this](const std::string& path, int port) {
      // Kept so that a test can tell which device was looked at, or that none was.
      probed_.push_back(path + " " + std::to_string(port));
      comm::DeviceStatus status = device_;
      status.path = path;
      return status;
    };
    // Reads utc_ on each call, so a test can set another time before Check.
    platform_.utc_now = [this] { return utc_; };
  }

  void WriteSettings(const std::string& bytes) { testing::WriteFile(dir() / "NMB.CNF", bytes); }
  void WriteList(const std::string& bytes) { testing::WriteFile(dir() / "NMB.LST", bytes); }
  const std::filesystem::path& dir() const { return call_.dir(); }

  // Runs the check; its lines go to out_.
  int Check() {
    // Drops the lines of an earlier run; several tests call Check more than once and look at the
    // last run only.
    out_.str("");
    return CheckSettings(call_.io, serial_, out_, platform_);
  }
  // getline drops the line breaks, and the last one adds no empty entry, so back() is the result
  // line.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out_.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The whole line has to match, so an unexpected mark or remark at its end makes the test fail
  // too.
  bool HasLine(const std::string& line) const {
    for (const std::string& l : Lines()) {
      if (l == line) return true;
    }
    return false;
  }

  // Declared before modem_, whose initialiser asks it for the directory; members are initialised
  // in order of declaration.
  testing::CallFixture call_;
  std::filesystem::path modem_ = call_.dir() / "modem";  // a file this user may read and write
  comm::SerialSettings serial_;                          // port 1 is modem_
  comm::DeviceStatus device_;
  // One hour later is 18:00, the 1800 that the UTC line shows.
  LocalTime utc_{2026, 12, 20, 17, 0, 0};
  CheckPlatform platform_;
  std::vector<std::string> probed_;
  std::ostringstream out_;
};

TEST_F(SettingsCheckTest, GoodSettingsGiveTheWholeReportAndStatus0) {
  WriteSettings(Record({}));
  // Four lines give three airports: the empty one is not counted and leaves no gap in the
  // numbering. Small letters and leading blanks are accepted, and the blanks make the last
  // identifier appear in quotes.
  WriteList("DFW\r\nord\r\n\r\n  x\r\n");
  EXPECT_EQ(Check(), 0);
  const std::string device = modem_.string();
  // Comparing the whole text also fixes the order of the lines and shows that there are no others.
  EXPECT_EQ(out_.str(),
            "NMB.CNF: 1 record\n"
            "port: 1\n"
            "device: " +
                device +
                "\n"
                "device exists: yes\n"
                "device is a terminal: yes\n"
                "device access: read and write\n"
                "device lock: free\n"
                "lock names: LCK..modem, LCK..pts_4\n"
                "lock files: /run/lock\n"
                "flock: not checked (a program that holds the port by flock alone, as picocom "
                "does, is seen only when the call opens the device)\n"
                "speed: 2400 (speed code 5 = 2400 bit/s, supported by the serial layer)\n"
                "set-up commands: none\n"
                "dialling: tone\n"
                "number: 5550100 (dialled as ATDT5550100)\n"
                "wait time: 36 ticks (2.0 seconds)\n"
                "NMB.LST: 3 airports\n"
                "airport 1: DFW (report file DFW-MET.DAT)\n"
                "airport 2: ord (report file ord-MET.DAT)\n"
                "airport 3: \"  x\" (report file \"  x-MET.DAT\")\n"
                "departure time: 1800 (local time 12:00, zone code 2, hour adjustment code 2)\n"
                "UTC + 1 hour: 1800\n"
                "result: good: nothing here makes a call fail\n");
  // The device is probed once, with the path and number of port 1.
  EXPECT_EQ(probed_, std::vector<std::string>{device + " 1"});
}

// One thing wrong at a time: its line is marked, the result counts it, the status is 1.
TEST_F(SettingsCheckTest, EachValueThatFailsACallIsMarked) {
  // Each row changes the settings, the device or the list. The change functions are plain
  // pointers, so their lambdas capture nothing and work on the device they are given; null leaves
  // it as the fixture set it.
  const struct {
    const char* name;
    Items items;
    void (*change)(comm::DeviceStatus& device);
    std::string list;  // NMB.LST, "" for none
    std::string line;
  } cases[] = {
      {"port outside 1 to 4",
       {.port = "5"},
       nullptr,
       "",
       "port: 5 [FAILS: only ports 1 to 4 exist; the port set-up gives 44]"},
      {"port written as a name",
       {.port = "COM2"},
       nullptr,
       "",
       "port: 0 (item 5 is COM2) [FAILS: only ports 1 to 4 exist; the port set-up gives 44]"},
      {"speed the serial layer lacks",
       {.speed = "2401"},
       nullptr,
       "",
       "speed: 2401 (speed code 2401) [FAILS: the serial layer does not support it; the port "
       "set-up gives 43]"},
      {"empty number",
       {.number = ""},
       nullptr,
       "",
       "number: \"\" [FAILS: nothing is dialled: the call ends at once]"},
      {"number of only dashes",
       {.number = "---"},
       nullptr,
       "",
       "number: \"\" [FAILS: nothing is dialled: the call ends at once]"},
      {"number with a control character",
       {.number = "555\x01"
                  "0100"},
       nullptr,
       "",
       "number: 555\\x010100 [FAILS: it holds a control character; the dialler refuses it]"},
      {"number of 45 characters",
       {.number = std::string(45, '9')},
       nullptr,
       "",
       "number: " + std::string(45, '9') +
           " [FAILS: more than 44 characters; the dialler refuses it]"},
      {"missing device",
       {},
       [](comm::DeviceStatus& d) { d.exists = false; },
       "",
       "device exists: no [FAILS: the port set-up gives 40]"},
      {"device that is no terminal",
       {},
       [](comm::DeviceStatus& d) { d.is_terminal = false; },
       "",
       "device is a terminal: no (a device of no terminal driver) [FAILS: the port set-up gives "
       "42]"},
      {"the console",
       {},
       [](comm::DeviceStatus& d) { d.refusal = "/dev/tty1: is the console"; },
       "",
       "device refused: /dev/tty1: is the console [FAILS: the port set-up gives 40]"},
      {"a lock held by another program",
       {},
       [](comm::DeviceStatus& d) {
         // All three fields appear in the expected text. The process id is only printed, so no
         // such process needs to exist.
         d.lock_files[0].state = comm::LockFileState::State::kHeld;
         d.lock_files[0].pid = 4242;
         d.lock_files[0].command = "minicom";
       },
       "",
       "device lock: held by process 4242 (minicom), lock file /run/lock/LCK..modem [FAILS: the "
       "port set-up gives 41]"},
      {"a lock file without a process id, after a free one",
       {},
       [](comm::DeviceStatus& d) { d.lock_files[1].state = comm::LockFileState::State::kNoPid; },
       "",
       "device lock: in use (the lock file /run/lock/LCK..pts_4 holds no process id) [FAILS: "
       "the port set-up gives 41]"},
      {"a lock file that cannot be read",
       {},
       [](comm::DeviceStatus& d) {
         // The reason ends up inside the brackets, after "cannot be read".
         d.lock_files[0].state = comm::LockFileState::State::kUnreadable;
         d.lock_files[0].reason = "Permission denied";
       },
       "",
       "device lock: in use (the lock file /run/lock/LCK..modem cannot be read: Permission "
       "denied) [FAILS: the port set-up gives 41]"},
      {"an illegal identifier in NMB.LST",
       {},
       nullptr,
       "DFW\r\nA/B\r\n",
       "airport 2: A/B [FAILS: an illegal location identifier; MULTI ends with status 2]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share device_, so the description is saved here and put back at the end; otherwise
    // one row's fault would show up in the next.
    comm::DeviceStatus saved = device_;
    if (c.change != nullptr) c.change(device_);
    WriteSettings(Record(c.items));
    // Removes a list that an earlier row left behind; it is no error when there is none.
    std::filesystem::remove(dir() / "NMB.LST");
    if (!c.list.empty()) WriteList(c.list);
    EXPECT_EQ(Check(), 1);
    EXPECT_TRUE(HasLine(c.line)) << out_.str();
    // Shows that nothing else was marked. This holds for a bad port and a missing device as well,
    // because the checks that depend on them are left out.
    EXPECT_EQ(Lines().back(), "result: 1 value will make a call fail") << out_.str();
    device_ = saved;
  }
}

TEST_F(SettingsCheckTest, UnreadableSettingsFileStopsAtItsNote) {
  // No NMB.CNF has been written yet, so the steps that need settings are skipped, while the
  // airport list is still looked for.
  EXPECT_EQ(Check(), 1);
  EXPECT_EQ(out_.str(),
            "NMB.CNF: No such file or directory [FAILS: every call ends with the fatal-error "
            "box]\n"
            "NMB.LST: not found (only MULTI reads it)\n"
            "result: 1 value will make a call fail\n");
  // Without settings there is no port number, so the device is not looked at.
  EXPECT_TRUE(probed_.empty());

  // The empty line after the record is taken for a second record, of one item, and that is enough
  // to refuse the file.
  WriteSettings(Record({}) + "\r\n");
  EXPECT_EQ(Check(), 1);
  EXPECT_EQ(Lines().front(),
            "NMB.CNF: line 2: the record has 1 item, 14 are needed (a stray empty line after the "
            "last record?) [FAILS: every call ends with the fatal-error box]");

  // A line starting with # is read as a record like any other; the note then adds that there are
  // no comment lines.
  WriteSettings("# NMB.CNF for the Cessna\r\n" + Record({}));
  EXPECT_EQ(Check(), 1);
  EXPECT_EQ(Lines().front(),
            "NMB.CNF: line 2: the record has 1 item, 14 are needed; NMB.CNF has no comment lines "
            "[FAILS: every call ends with the fatal-error box]");
}

// The lines MULTI ignores are named as its note names them, escaped as every value; they fail
// nothing.
TEST_F(SettingsCheckTest, AnAirportListOfMoreThanSixNamesTheIgnoredLines) {
  WriteSettings(Record({}));
  WriteList(
      "AAA\r\nBBB\r\nCCC\r\nDDD\r\nEEE\r\nICT\r\nF\x01"
      "F\r\n\r\nGGG\r\n");
  EXPECT_EQ(Check(), 0) << out_.str();
  const std::vector<std::string> lines = Lines();
  const auto at = std::find(lines.begin(), lines.end(), "NMB.LST: 6 airports");
  ASSERT_NE(at, lines.end()) << out_.str();
  // Makes sure that the two lines after the count exist before they are read.
  ASSERT_LT(at + 2, lines.end());
  EXPECT_EQ(at[1],
            "NMB.LST note: lines 6-7 (ICT F\\x01F) are ignored: at most six airports, and slot 6 "
            "takes the last line (9: GGG)");
  EXPECT_EQ(at[2], "airport 1: AAA (report file AAA-MET.DAT)");
  // The last line of the file, not the sixth, is what slot 6 holds.
  EXPECT_TRUE(HasLine("airport 6: GGG (report file GGG-MET.DAT)")) << out_.str();

  // Exactly six lines: each has its slot, nothing is ignored and no note is written.
  WriteList("AAA\r\nBBB\r\nCCC\r\nDDD\r\nEEE\r\nFFF\r\n");
  EXPECT_EQ(Check(), 0);
  EXPECT_EQ(out_.str().find("NMB.LST note"), std::string::npos) << out_.str();
}

TEST_F(SettingsCheckTest, AnAirportListThatCannotBeReadFailsMulti) {
  WriteSettings(Record({}));
  // A FIFO passes the test for existence but is not a regular file, so reading it as a list is
  // refused. Unlike a file without read permission, it gives the same result when the tests run as
  // root.
  ASSERT_EQ(mkfifo((dir() / "NMB.LST").c_str(), 0600), 0);
  EXPECT_EQ(Check(), 1);
  EXPECT_TRUE(HasLine("NMB.LST: not a regular file [FAILS: MULTI ends with the fatal-error box]"))
      << out_.str();
}

// What the check reports without marking it: the call goes through all the same.
TEST_F(SettingsCheckTest, RemarksThatDoNotFailACall) {
  // Besides the plain remarks, the rows fix how values are read: a wait time of 500 falls back to
  // 36, a later record replaces an earlier one, and text after Ctrl-Z is not read. Zone code 1
  // adds four hours to 12:00, and the extra hour gives 1700.
  const struct {
    const char* name;
    Items items;
    std::string settings_tail;  // after the record
    void (*change)(comm::DeviceStatus& device);
    std::vector<std::string> lines;
    // The default lets rows that need no commands leave the field out.
    std::vector<std::string> set_up_commands = {};  // what ParseOptions let through
  } cases[] = {
      {"set-up commands",
       {},
       "",
       nullptr,
       {"set-up commands: AT&F&C1&D2, ATS7=60"},
       {"AT&F&C1&D2", "ATS7=60"}},
      {"a set-up command with a backslash and a blank",
       {},
       "",
       nullptr,
       {"set-up commands: \"AT\\x5CN3 \""},
       {"AT\\N3 "}},
      {"a classic speed code",
       {.speed = "7"},
       "",
       nullptr,
       {"speed: 7 (speed code 7 = 9600 bit/s, supported by the serial layer)"}},
      {"pulse dialling",
       {.method = "PULSE"},
       "",
       nullptr,
       {"dialling: pulse", "number: 5550100 (dialled as ATDP5550100)"}},
      {"an odd dialling method",
       {.method = "<na>"},
       "",
       nullptr,
       {"dialling: tone (item 7 is <na>; anything but PULSE dials by tone)"}},
      {"a wait time out of range",
       {.pace = "500"},
       "",
       nullptr,
       {"wait time: 36 ticks (2.0 seconds)"}},
      {"a long wait time", {.pace = "180"}, "", nullptr, {"wait time: 180 ticks (9.9 seconds)"}},
      {"a zone code that does not match the clock",
       {.zone = "1"},
       "",
       nullptr,
       {"departure time: 1700 (local time 12:00, zone code 1, hour adjustment code 2)",
        "UTC + 1 hour: 1800 (not the departure time: items 10 and 11 give 4 to 8 hours from "
        "local time to UTC)"}},
      {"a Ctrl-Z after the record",
       {},
       "\x1a"
       "junk",
       nullptr,
       {"NMB.CNF: 1 record"}},
      {"two records", {.port = "9"}, Record({}), nullptr, {"NMB.CNF: 2 records", "port: 1"}},
      {"a lock directory this user cannot use",
       {},
       "",
       [](comm::DeviceStatus& d) {
         // With the flag off, the line shows the problem text in place of the directory, and
         // nothing is marked.
         d.lock_directory_usable = false;
         d.lock_directory_problem = "/run/lock: Permission denied";
       },
       {"lock files: /run/lock: Permission denied (the call goes on without lock files)"}},
      {"a device behind a symlink",
       {},
       "",
       [](comm::DeviceStatus& d) { d.resolved = "/dev/ttyUSB0"; },
       {"device exists: yes (/dev/ttyUSB0)"}},
      {"a stale lock among the names",
       {},
       "",
       [](comm::DeviceStatus& d) {
         // A stale lock is passed over when the first one in use is looked for, so the device
         // stays free and only the list of names mentions it.
         d.lock_files[0].state = comm::LockFileState::State::kStale;
         d.lock_files[0].pid = 99;
       },
       {"device lock: free",
        "lock names: LCK..modem (stale: process 99 has ended; a call takes it over), LCK..pts_4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    comm::DeviceStatus saved = device_;
    if (c.change != nullptr) c.change(device_);
    // Set for each row, also to an empty list, so that the commands of an earlier row do not carry
    // over.
    serial_.set_up_commands = c.set_up_commands;
    // The tail follows the record's own line break, so a second record in it starts on a new line.
    WriteSettings(Record(c.items) + c.settings_tail);
    // Status 0 is what sets these rows apart from the failing ones: the remark is there, but
    // nothing is counted.
    EXPECT_EQ(Check(), 0) << out_.str();
    for (const std::string& line : c.lines)
      EXPECT_TRUE(HasLine(line)) << line << "\n" << out_.str();
    // No row writes a list, and its absence does not change the status.
    EXPECT_TRUE(HasLine("NMB.LST: not found (only MULTI reads it)"));
    device_ = saved;
  }
}

// The hour after 23 UTC is written 24, as the departure time writes it.
TEST_F(SettingsCheckTest, DepartureAtTheEndOfTheDay) {
  // Zone code 4 with adjustment code 2 puts UTC seven hours ahead: 16:05 local is 23:05 UTC, and
  // the extra hour gives 2405, not 0005.
  WriteSettings(Record({.zone = "4", .adjust = "2"}));
  call_.clock.Advance(std::chrono::hours(4) + std::chrono::minutes(5));  // 16:05 local
  // Set by hand, because advancing the fixture's clock moves only the local time.
  utc_ = {2026, 12, 20, 23, 5, 0};
  EXPECT_EQ(Check(), 0);
  EXPECT_TRUE(
      HasLine("departure time: 2405 (local time 16:05, zone code 4, hour adjustment code 2)"))
      << out_.str();
  EXPECT_TRUE(HasLine("UTC + 1 hour: 2405")) << out_.str();
}

// With the real probe on a pseudo-terminal: it is seen as a terminal, and nothing opens it (an
// open raises DTR on a real port), which the watch on the device would report.
TEST_F(SettingsCheckTest, TheRealProbeNeverOpensTheDevice) {
  int master = -1, slave = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  // Only the name is needed from here on; the terminal stays in place as long as the master is
  // open.
  close(slave);
  // Takes the place of the fixture's file as port 1.
  serial_.devices[0] = name;
  testing::ScratchDir locks;
  // A fresh directory keeps lock files on the machine running the test from changing the result.
  serial_.lock_directory = locks.path().string();
  // IN_NONBLOCK makes a read fail at once when no event is waiting; without it the first read
  // below would block.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // Added after openpty and close, so their own use of the terminal is not recorded, and before
  // the check, so that an open there would be.
  ASSERT_GE(inotify_add_watch(watch, name, IN_OPEN), 0);
  WriteSettings(Record({}));

  // Calls CheckSettings directly, since Check would pass the fixture's made-up probe.
  EXPECT_EQ(CheckSettings(call_.io, serial_, out_, SystemCheckPlatform(serial_)), 0) << out_.str();
  EXPECT_TRUE(HasLine(std::string("device: ") + name)) << out_.str();
  EXPECT_TRUE(HasLine("device is a terminal: yes")) << out_.str();
  EXPECT_TRUE(HasLine("device lock: free")) << out_.str();
  EXPECT_TRUE(HasLine("lock files: " + locks.path().string())) << out_.str();
  char events[4096];
  // A negative result means that no open was recorded; one event would give a positive length.
  EXPECT_LT(read(watch, events, sizeof events), 0) << "the check opened " << name;

  // The watch does see an open.
  const int fd = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Proves that the watch works. If it missed this open as well, the failed read after the check
  // would say nothing.
  EXPECT_GT(read(watch, events, sizeof events), 0);
  close(fd);
  close(watch);
  // Closed last, because closing the master hangs up the terminal.
  close(master);
}

}  // namespace
}  // namespace nimbath
