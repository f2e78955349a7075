// The serial library over real pseudo-terminals: a peer thread on the master side plays a small
// Hayes modem and service, the driver opens the slave through NIMBATH_COM1. The lock files go to
// a scratch directory (NIMBATH_LOCK_DIR).
#include "comm/termios_device.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_drv.h"
#include "comm/device_probe.h"
#include "tests/support/bytes.h"

namespace nimbath::comm {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::WriteFile;

std::string ServiceLine(int i) {
  return "LINE " + std::to_string(i) + " OF THE SERVICE'S TEXT, SOME FIFTY OR SIXTY CHARACTERS";
}

// A pty pair; the test keeps a descriptor of the slave open so that its settings live on
// between the driver's opens.
class Pty {
 public:
  // A constructor has no result to give, so each failed step returns early and leaves slave_ at
  // -1, which ok() reports.
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave cannot be opened until the master has been granted and unlocked, so these calls
    // come before the open below.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) return;
    slave_path_ = name;
    // O_NOCTTY keeps the pty from becoming the test program's controlling terminal; O_CLOEXEC
    // keeps the stty commands started by Stty() from inheriting the descriptor.
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~Pty() {
    CloseMaster();
    if (slave_ >= 0) close(slave_);
  }
  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  int master() const { return master_; }
  const std::string& slave_path() const { return slave_path_; }
  // Closing the master hangs up the slave, which is how the tests lose the line. Setting master_
  // to -1 lets the destructor call this again without closing a descriptor twice.
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
};

// The master side as a modem: echo, OK to each command line, CONNECT after ATD followed by ENQ;
// the program's first CR online gets a burst of service lines, then the carrier is lost.
class PtyModem {
 public:
  // fd is borrowed: the Pty that owns it must outlive this object. The thread starts in the body,
  // when all members it uses have been built.
  PtyModem(int fd, int service_lines) : fd_(fd), service_lines_(service_lines) {
    thread_ = std::thread([this] { Run(); });
  }
  // The thread must be joined before the members it uses are destroyed. When idle it sees stop_
  // after a poll of at most 10 ms.
  ~PtyModem() {
    stop_ = true;
    thread_.join();
  }
  // Returns a copy made under the lock, since the modem thread may be appending to heard_
  // meanwhile.
  std::string heard() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_;
  }

 private:
  // A write may take only part of the text, so done keeps the place. When nothing was taken it
  // waits up to 10 ms for room and tries again, unless stop_ is set; then the rest is dropped.
  void Put(const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
      const ssize_t n = write(fd_, s.data() + done, s.size() - done);
      if (n <= 0) {
        pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, 10);
        if (stop_) return;
        continue;
      }
      done += static_cast<std::size_t>(n);
    }
  }
  // Collects characters in line_ until a CR, then acts on the line by state. In command state
  // "ATD..." connects, other "AT..." lines get OK and anything else gets no answer. Online, only
  // an empty line does something, and only the first time; a line with text is just forgotten.
  void Byte(char c) {
    // The echo covers the CR too and stops once online, so the program reads back its commands but
    // not what it sends to the service.
    if (!online_) Put(std::string(1, c));
    if (c != '\r') {
      line_ += c;
      return;
    }
    if (online_) {
      if (line_.empty() && !sent_service_) {
        sent_service_ = true;
        for (int i = 0; i < service_lines_; ++i) {
          Put(ServiceLine(i) + "\r\n");
        }
        Put("\r\nNO CARRIER\r\n");
        // Back in command state, the modem echoes again and answers AT lines, which the hang-up at
        // the end of the dialling test needs.
        online_ = false;
      }
    } else if (line_.starts_with("ATD")) {
      std::this_thread::sleep_for(milliseconds(100));
      // The ATD test stands before the AT test because a dial line starts with both. The \x05
      // (ENQ) after the result is the byte 5 that the dialling test reads up to.
      Put("\r\nCONNECT 2400\r\n\x05");
      online_ = true;
    } else if (line_.starts_with("AT")) {
      Put("\r\nOK\r\n");
    }
    line_.clear();
  }
  // Reads only after poll reports input, because the master is opened without O_NONBLOCK and a
  // read with nothing there would block past stop_.
  void Run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0 || (p.revents & POLLIN) == 0) continue;
      char buffer[256];
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) continue;
      {
        // Bytes are recorded before Byte() answers them, so a command whose answer the driver has
        // received is already in heard_. The lock ends before the answers go out, so heard() never
        // waits for the service burst.
        std::lock_guard<std::mutex> lock(mutex_);
        heard_.append(buffer, static_cast<std::size_t>(n));
      }
      for (ssize_t i = 0; i < n; ++i) Byte(buffer[i]);
    }
  }

  int fd_;
  int service_lines_;
  // online_, sent_service_ and line_ are touched by the modem thread alone and need no lock;
  // heard_ and stop_ are shared with the test's thread.
  bool online_ = false;
  bool sent_service_ = false;
  std::string line_;
  std::mutex mutex_;
  std::string heard_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Asks a separate process, so the answer is what the kernel holds for the terminal and not what
// the driver believes. Error output is merged in, so a failed stty shows in the text; "" comes
// back when popen fails.
std::string Stty(const std::string& path, const char* args) {
  const std::string command = "stty -F " + path + " " + args + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  if (p == nullptr) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
  pclose(p);
  return out;
}

// The expected lock file text: the pid right-aligned in ten columns and a newline. Pid 1234 gives
// six spaces, "1234" and the newline, 11 bytes in all.
std::string LockContent(int pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", pid);
  return text;
}

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pty_.ok()); }
  // Port 1 on the pty, its lock files in the test's own directory.
  SerialSettings Serial() const {
    // Index 0 is port 1. The settings are returned by value, so a test can change its own copy
    // without touching those of opener_ and driver_.
    SerialSettings serial;
    serial.devices[0] = pty_.slave_path();
    serial.lock_directory = locks_.path().string();
    return serial;
  }
  int Init(CommDriver& driver) {
    return driver.InitializePort(1, 0, 0x3F8, 4, 0, 0, 4096, 2048, 0);
  }
  // The pty's number: its lock files are LCK..pts_N (minicom's name) and LCK..N (cu's).
  std::string PtyNumber() const {
    // Takes what follows the last slash: "/dev/pts/7" gives "7".
    return pty_.slave_path().substr(pty_.slave_path().rfind('/') + 1);
  }
  std::vector<std::string> LockFiles() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(locks_.path())) {
      names.push_back(e.path().filename());
    }
    // A directory is listed in no fixed order, so the names are sorted before a test compares them
    // with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The order of these members matters. Serial() reads pty_ and locks_ while opener_ and driver_
  // are being built, so both must exist by then. Destruction runs backwards: the driver goes first
  // and lets go of the device while the pty and the lock directory are still there.
  Pty pty_;
  testing::ScratchDir locks_;
  SystemClock clock_;
  TermiosOpener opener_{Serial()};
  CommDriver driver_{opener_, clock_, Serial()};
};

TEST_F(PtyTest, DialsConnectsReceivesAndHangsUp) {
  PtyModem modem(pty_.master(), 2000);
  ASSERT_EQ(Init(driver_), kOk);
  ASSERT_EQ(driver_.SetPortCharacteristics(1, 5, 0, 3, 0, 4), kOk);
  ASSERT_EQ(driver_.SetPortWaitTime(1, 36), kOk);
  const auto t0 = steady_clock::now();
  ASSERT_EQ(driver_.DialNumber(1, 1, "5551234"), kOk);
  // ATQ0V1 CR and ATE1 CR at 4 ticks a character, two pauses of 36 ticks: about 6.6 s.
  const auto dial_time = steady_clock::now() - t0;
  // The sum is 120 ticks; at about 54.945 ms a tick that is 6593 ms. The lower bound allows 60 ms
  // less, just over one tick, and the upper bound 1500 ms more for a busy machine.
  EXPECT_GT(dial_time, Ticks(7 * 4 + 36 + 5 * 4 + 36) - milliseconds(60));
  EXPECT_LT(dial_time, Ticks(7 * 4 + 36 + 5 * 4 + 36) + milliseconds(1500));
  ASSERT_EQ(driver_.WaitForConnect(1), kOk);
  // Reads past the rest of the modem's answer up to its ENQ. A -1 means that no byte came and ends
  // the test, so the loop cannot run for ever.
  int b = 0;
  while ((b = driver_.ReceiveByte(1)) != 5) ASSERT_NE(b, -1);
  // SendByte gives -1 when the byte went out and 0 when it did not. This lone CR is the empty line
  // that makes the modem send its burst.
  ASSERT_EQ(driver_.SendByte(1, 13), -1);
  // 2000 lines arrive as fast as the pty carries them; none may be lost.
  char line[80];
  // About 129,000 bytes pass here in one burst. The first wrong length or text stops the test and
  // names its line, since all later lines would be off as well.
  for (int i = 0; i < 2000; ++i) {
    const std::string expected = ServiceLine(i);
    ASSERT_EQ(driver_.ReceiveLine(1, 80, line), static_cast<int>(expected.size())) << i;
    ASSERT_EQ(line, expected);
  }
  EXPECT_EQ(driver_.LineLost(1), 0);
  // The modem sends an empty line before NO CARRIER, yet the next result is the 10 characters of
  // the message: the empty line is passed over.
  ASSERT_EQ(driver_.ReceiveLine(1, 80, line), 10);
  EXPECT_STREQ(line, "NO CARRIER");
  // A pty has no carrier line to read, so the change from 0 to -1 has to come from the text just
  // received.
  EXPECT_EQ(driver_.LineLost(1), -1);
  // The modem is back in command state: the first try of the attention gets it.
  ASSERT_EQ(driver_.HangUpModem(1), kOk);
  EXPECT_EQ(driver_.UnInitializePort(1), kOk);
  // The whole conversation in order: set-up, dial line, the lone CR sent online, then a single
  // attention and ATH. A repeated attention would show here.
  EXPECT_EQ(modem.heard(), "ATQ0V1\rATE1\rATDT5551234\r\rATQ0V1\rATH\r");
}

TEST_F(PtyTest, ALostLineFailsAtOnce) {
  ASSERT_EQ(Init(driver_), kOk);
  ASSERT_EQ(driver_.SetPortCharacteristics(1, 5, 0, 3, 0, 4), kOk);
  EXPECT_EQ(driver_.LineLost(1), 0);
  pty_.CloseMaster();
  EXPECT_EQ(driver_.LineLost(1), -1);
  // Once the device is marked gone, Read and Write return before any poll, so these calls together
  // must stay far below a normal wait.
  const auto t0 = steady_clock::now();
  EXPECT_EQ(driver_.HangUpModem(1), kFailed);
  EXPECT_EQ(driver_.ReceiveByte(1), -1);
  EXPECT_EQ(driver_.SendByte(1, 13), 0);
  EXPECT_LT(steady_clock::now() - t0, milliseconds(100));
  // Closing still works on a lost line: TermiosDevice::Close looks at fd_ and not at gone_, so the
  // descriptor and the lock files are given up all the same.
  EXPECT_EQ(driver_.UnInitializePort(1), kOk);
}

TEST_F(PtyTest, ReadsWaitTheirTimeWithoutModemLines) {
  ASSERT_EQ(Init(driver_), kOk);
  ASSERT_EQ(driver_.SetPortCharacteristics(1, 5, 0, 3, 0, 4), kOk);
  ASSERT_EQ(driver_.SetPortWaitTime(1, 4), kOk);
  const auto t0 = steady_clock::now();
  EXPECT_EQ(driver_.ReceiveByte(1), -1);
  const auto waited = steady_clock::now() - t0;
  // Four ticks are about 219.78 ms. PollMilliseconds rounds such a wait up to 220 ms, so it does
  // not end early; the 100 ms above allow for scheduling.
  EXPECT_GE(waited, Ticks(4));
  EXPECT_LT(waited, Ticks(4) + milliseconds(100));
  EXPECT_EQ(driver_.LineLost(1), 0);  // no carrier detect on a pty: nothing to lose
}

// After a stream of large reads the next read is tried before any wait: nothing there then is
// neither a loss nor the end of the wait.
TEST_F(PtyTest, AReadAfterAStreamStillWaitsItsTimeAndAHangUpStillShows) {
  int error = 0;
  std::string reason;
  std::string notice;
  TermiosOptions options;
  options.lock_directory = locks_.path().string();
  auto device = TermiosDevice::Open(pty_.slave_path(), options, &error, &reason, &notice);
  ASSERT_NE(device, nullptr) << reason;
  // Raw mode is needed here: in line mode the terminal would turn CR into LF and hold back the run
  // of L's below, which has no line end.
  ASSERT_TRUE(device->Configure(2400));
  std::string sent;
  for (int i = 0; sent.size() < 12000; ++i) sent += ServiceLine(i) + "\r\n";
  // The pty holds only a limited amount, so the 12,000 bytes are written from a second thread
  // while this one reads; written from here, they could block with nobody to take them.
  std::thread writer([&] {
    for (std::size_t done = 0; done < sent.size();) {
      const ssize_t n = write(pty_.master(), sent.data() + done, sent.size() - done);
      if (n > 0) done += static_cast<std::size_t>(n);
    }
  });
  std::string got;
  std::uint8_t buffer[4096];
  while (got.size() < sent.size()) {
    const IoResult r = device->Read(buffer, sizeof buffer, milliseconds(2000));
    ASSERT_FALSE(r.gone);
    ASSERT_GT(r.count, 0U);
    got.append(reinterpret_cast<const char*>(buffer), r.count);
  }
  writer.join();
  EXPECT_EQ(got, sent);
  // One more large read, all of it there at once, then nothing.
  const std::string last(3000, 'L');
  ASSERT_EQ(write(pty_.master(), last.data(), last.size()), static_cast<ssize_t>(last.size()));
  // Gives all 3000 bytes time to reach the slave, so that a single Read takes them.
  std::this_thread::sleep_for(milliseconds(100));
  const IoResult large = device->Read(buffer, sizeof buffer, milliseconds(2000));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), large.count), last);
  const auto t0 = steady_clock::now();
  // The early read finds nothing, which must not be taken for an end of file. Read then clears
  // streaming_ and falls through to the poll, which waits the full 50 ms.
  const IoResult idle = device->Read(buffer, sizeof buffer, milliseconds(50));
  EXPECT_EQ(idle.count, 0U);
  EXPECT_FALSE(idle.gone);
  EXPECT_GE(steady_clock::now() - t0, milliseconds(50));
  ASSERT_EQ(write(pty_.master(), "MORE", 4), 4);
  const IoResult more = device->Read(buffer, sizeof buffer, milliseconds(2000));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), more.count), "MORE");
  pty_.CloseMaster();
  // The hang-up is found by the Read; the Write after it fails on gone_ alone, without touching
  // the descriptor.
  EXPECT_TRUE(device->Read(buffer, sizeof buffer, milliseconds(2000)).gone);
  EXPECT_TRUE(device->Write(buffer, 1, milliseconds(0)).gone);
}

TEST_F(PtyTest, ASecondUserGetsPortBusyUntilTheFirstCloses) {
  ASSERT_EQ(Init(driver_), kOk);
  // In sorted order: digits come before letters, so "LCK..7" stands before "LCK..pts_7". held[1]
  // is therefore the name with pts_.
  const std::vector<std::string> held = {"LCK.." + PtyNumber(), "LCK..pts_" + PtyNumber()};
  EXPECT_EQ(LockFiles(), held);
  EXPECT_EQ(testing::ReadFile(locks_ / held[1]), LockContent(getpid()));
  CommDriver second(opener_, clock_, Serial());
  // Both drivers live in this process and share an opener, yet the second is refused: the lock
  // belongs to one open of the device, not to a process.
  EXPECT_EQ(Init(second), kPortBusy);
  EXPECT_EQ(second.PortErrorText(1), pty_.slave_path() + ": in use by process " +
                                         std::to_string(getpid()) + " (nimbath_tests), lock file " +
                                         (locks_ / held[1]).string());
  ASSERT_EQ(driver_.UnInitializePort(1), kOk);
  EXPECT_TRUE(LockFiles().empty());
  EXPECT_EQ(Init(second), kOk);
  EXPECT_EQ(LockFiles(), held);
}

TEST_F(PtyTest, TheDriverGoingAwayRemovesTheLockFiles) {
  {
    // The port is not uninitialised here, so the lock files can only go with the driver's
    // destruction at the end of the block.
    CommDriver driver(opener_, clock_, Serial());
    ASSERT_EQ(Init(driver), kOk);
    ASSERT_EQ(LockFiles().size(), 2u);
  }
  EXPECT_TRUE(LockFiles().empty());
}

TEST_F(PtyTest, WithoutALockDirectoryFlockAloneKeepsASecondUserOffAndTheTraceHearsOfItOnce) {
  const std::string missing = (locks_ / "missing").string();
  SerialSettings serial = Serial();
  serial.lock_directory = missing;
  // Both drivers use this one opener. Each open finds the directory missing, but noticed_ lets
  // only the first notice through to the sink.
  TermiosOpener opener(serial);
  std::vector<std::string> notices;
  opener.SetNoticeSink([&notices](const std::string& text) { notices.push_back(text); });
  CommDriver first(opener, clock_, serial);
  ASSERT_EQ(Init(first), kOk);
  CommDriver second(opener, clock_, serial);
  EXPECT_EQ(Init(second), kPortBusy);
  // The text is the same whether the second open is stopped by TIOCEXCL (EBUSY from open) or gets
  // past it, as root does, and fails at flock.
  EXPECT_EQ(second.PortErrorText(1), pty_.slave_path() + ": in use by another program");
  EXPECT_EQ(notices, std::vector<std::string>{"no lock file (" + missing +
                                              ": No such file or directory); flock and TIOCEXCL "
                                              "alone keep others off"});
}

TEST_F(PtyTest, HardwareFlowControlIsSetWhenAskedForAndReadBack) {
  // The same pty serves all three rounds, so the last false also shows that the flag set in the
  // second round did not stay behind.
  for (const bool rtscts : {false, true, false}) {
    SerialSettings serial = Serial();
    serial.hardware_flow = rtscts;
    TermiosOpener opener(serial);
    CommDriver driver(opener, clock_, serial);
    ASSERT_EQ(Init(driver), kOk);
    ASSERT_EQ(driver.SetPortCharacteristics(1, 5, 0, 3, 0, 4), kOk) << rtscts;
    // The pty keeps the c_cflag bit: read it back through a descriptor of our own.
    const int fd = open(pty_.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::termios now{};
    ASSERT_EQ(tcgetattr(fd, &now), 0);
    close(fd);
    EXPECT_EQ((now.c_cflag & CRTSCTS) != 0, rtscts);
    EXPECT_EQ(driver.UnInitializePort(1), kOk);
  }
}

TEST_F(PtyTest, EachPortOpensTheDeviceItsSettingsName) {
  SerialSettings serial = Serial();
  // The list counts from 0: index 2 is port 3 and index 3 is port 4. Port 5 has no device and
  // gives an empty path.
  serial.devices[2] = pty_.slave_path();
  serial.devices[3] = "/nonexistent/ttyS3";
  TermiosOpener opener(serial);
  EXPECT_EQ(opener.DevicePath(3), pty_.slave_path());
  EXPECT_EQ(opener.DevicePath(4), "/nonexistent/ttyS3");
  EXPECT_EQ(opener.DevicePath(5), "");
  CommDriver driver(opener, clock_, serial);
  EXPECT_EQ(driver.InitializePort(3, 0, 0x3E8, 4, 0, 0, 4096, 2048, 0), kOk);
  EXPECT_EQ(driver.UnInitializePort(3), kOk);
  EXPECT_EQ(driver.InitializePort(4, 0, 0x2E8, 3, 0, 0, 4096, 2048, 0), kCannotOpen);
  EXPECT_EQ(driver.PortErrorText(4), "/nonexistent/ttyS3: No such file or directory");
}

TEST_F(PtyTest, TheSystemConsoleIsRefusedBeforeAnythingIsDoneToIt) {
  // The console list names this pty, as /sys/class/tty/console/active names ttyS0.
  WriteFile(locks_ / "consoles", "tty0 pts/" + PtyNumber() + "\n");
  SerialSettings serial = Serial();
  serial.console_list = (locks_ / "consoles").string();
  const std::filesystem::path link = locks_ / "modem";
  // The second path is a link to the same pty, so a check that compared names only would let it
  // through. The refusal quotes the path as it was set, not the link's target.
  std::filesystem::create_symlink(pty_.slave_path(), link);
  const std::string before = Stty(pty_.slave_path(), "-g");
  for (const std::string& path : {pty_.slave_path(), link.string()}) {
    serial.devices[0] = path;
    TermiosOpener opener(serial);
    CommDriver driver(opener, clock_, serial);
    EXPECT_EQ(Init(driver), kCannotOpen);
    EXPECT_EQ(driver.PortErrorText(1),
              path +
                  ": is the system console; set NIMBATH_COM1 (or --device) to the modem's "
                  "device");
  }
  // Only the two entries made by this test are there: the refusal comes before TakeLock, so no
  // lock file was created.
  EXPECT_EQ(LockFiles(), (std::vector<std::string>{"consoles", "modem"}));
  EXPECT_EQ(Stty(pty_.slave_path(), "-g"), before);
}

TEST(ConsoleRuleTest, ConsolesAndOwnTerminalsByTheirDeviceNumbers) {
  testing::ScratchDir dir;
  // An empty list file takes the place of the kernel's list, so the result does not depend on
  // which console this machine uses.
  WriteFile(dir / "consoles", "");
  const std::string console_list = (dir / "consoles").string();
  const std::string console = "is the system console";
  const std::string own = "is this program's own terminal";
  const struct {
    std::string path;
    std::string what;
  } cases[] = {
      {"/dev/console", console}, {"/dev/tty0", console}, {"/dev/tty1", console},
      {"/dev/tty", own},         {"/dev/null", ""},      {"/dev/ttyS1", ""},
  };
  for (const auto& c : cases) {
    if (!std::filesystem::exists(c.path)) continue;  // not every machine has every node
    const std::string expected = c.what.empty() ? ""
                                                : c.path + ": " + c.what +
                                                      "; set NIMBATH_COM2 (or --device) to the " +
                                                      "modem's device";
    EXPECT_EQ(ConsoleRefusal(c.path, 2, console_list), expected);
  }
}

// Runs body in a child process and returns what it wrote to the pipe it is given.
template <typename Body>
std::string InChild(Body body) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return "pipe failed";
  // The child can change its standard input or its user without any effect on the test program.
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    const std::string text = body();
    const ssize_t written = write(pipe_fds[1], text.data(), text.size());
    // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent,
    // which could otherwise print test output twice.
    _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  // The parent's copy of the write end must be closed, or the read loop below would never see the
  // end of the pipe.
  close(pipe_fds[1]);
  std::string out;
  char buffer[512];
  for (ssize_t n = 0; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipe_fds[0]);
  waitpid(child, nullptr, 0);
  return out;
}

TEST_F(PtyTest, TheProgramsOwnTerminalIsRefused) {
  // A child whose standard input is the pty, as when the modem's device is the terminal the
  // program runs in.
  const std::string text = InChild([this] {
    const int fd = open(pty_.slave_path().c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0 || dup2(fd, STDIN_FILENO) < 0) return std::string("no pty");
    return ConsoleRefusal(pty_.slave_path(), 1, "");
  });
  EXPECT_EQ(text, pty_.slave_path() +
                      ": is this program's own terminal; set NIMBATH_COM1 (or --device) to the "
                      "modem's device");
}

TEST_F(PtyTest, PermissionDeniedSaysWhichGroupToJoin) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the pty to another user";
  const group* dialout = getgrnam("dialout");
  if (dialout == nullptr) GTEST_SKIP() << "no group dialout on this machine";
  // The number is copied out because getgrnam returns storage that a later call may overwrite.
  const gid_t dialout_gid = dialout->gr_gid;
  const struct {
    gid_t group;
    mode_t mode;
    std::string hint;
  } cases[] = {
      {dialout_gid, 0660,
       " (add yourself to the group dialout: sudo adduser $USER dialout, then log in again)"},
      {0, 0600, " (no group may use it: give it one, such as dialout, with a udev rule)"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(chown(pty_.slave_path().c_str(), 0, c.group), 0);
    ASSERT_EQ(chmod(pty_.slave_path().c_str(), c.mode), 0);
    // As nobody, outside every group: the lock directory is closed to it too.
    const std::string text = InChild([this] {
      // The order matters: setuid comes last because it gives up the root rights that setgroups
      // and setgid need.
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
        return std::string("cannot become nobody");
      }
      int error = 0;
      std::string reason;
      std::string notice;
      TermiosOptions options;
      options.lock_directory = locks_.path().string();
      const auto device = TermiosDevice::Open(pty_.slave_path(), options, &error, &reason, &notice);
      return std::to_string(error) + " " + reason + " | " + notice;
    });
    // 40 is the value of kCannotOpen, which OpenFile gives for EACCES. The notice is there as
    // well, because TakeLock ran into the closed directory first and the open went on without a
    // lock.
    EXPECT_EQ(text, "40 " + pty_.slave_path() + ": Permission denied" + c.hint +
                        " | no lock file (" + locks_.path().string() +
                        ": Permission denied); flock and TIOCEXCL alone keep others off");
  }
}

TEST_F(PtyTest, ClosingRestoresTheSettingsFound) {
  const std::string before = Stty(pty_.slave_path(), "-g");
  // An empty text here would make the comparison at the end pass with nothing compared.
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(Init(driver_), kOk);
  ASSERT_EQ(driver_.SetPortCharacteristics(1, 5, 0, 3, 0, 4), kOk);
  const std::string during = Stty(pty_.slave_path(), "-a");
  EXPECT_NE(during.find("speed 2400 baud"), std::string::npos) << during;
  EXPECT_NE(during.find("-icanon"), std::string::npos) << during;
  // stty writes "-hupcl" for a flag that is off, so the leading space makes the search match only
  // a flag that is on. The same goes for clocal.
  EXPECT_NE(during.find(" hupcl"), std::string::npos) << during;
  EXPECT_NE(during.find(" clocal"), std::string::npos) << during;
  EXPECT_NE(during.find(" cs8"), std::string::npos) << during;
  ASSERT_EQ(driver_.UnInitializePort(1), kOk);
  EXPECT_EQ(Stty(pty_.slave_path(), "-g"), before);
}

TEST(TermiosOpenTest, PathsThatAreNoTerminal) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "nimbath-comm-notty";
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  struct Case {
    std::string path;
    int error;
    std::string text;
  };
  // The first two paths open and then fail the terminal check in ClaimTerminal; the third already
  // fails in OpenFile.
  const Case cases[] = {
      {"/dev/null", kNotATerminal, "/dev/null: not a terminal"},
      {file.string(), kNotATerminal, file.string() + ": not a terminal"},
      {"/nonexistent/ttyS9", kCannotOpen, "/nonexistent/ttyS9: No such file or directory"},
  };
  SystemClock clock;
  testing::ScratchDir locks;
  SerialSettings serial;
  serial.lock_directory = locks.path().string();
  for (const Case& c : cases) {
    serial.devices[1] = c.path;
    TermiosOpener opener(serial);
    CommDriver driver(opener, clock, serial);
    EXPECT_EQ(driver.InitializePort(2, 0, 0x2F8, 3, 0, 0, 4096, 2048, 0), c.error) << c.path;
    EXPECT_EQ(driver.PortErrorText(2), c.text);
  }
  EXPECT_TRUE(std::filesystem::is_empty(locks.path()));  // no lock file outlives a failed open
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace nimbath::comm
