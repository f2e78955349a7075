// The probe of a port's device without opening it: which file, what kind, the console rule and
// the lock files of other processes.
#include "comm/device_probe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/bytes.h"

namespace nimbath::comm {
namespace {

using testing::ScratchDir;
using testing::WriteFile;

// Gives each test a scratch directory that is both the lock directory and the home of the console
// list, so the machine's own locks and consoles do not decide the results. The pseudo-terminal is
// a terminal that needs no serial hardware.
class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    serial_.lock_directory = locks_.path().string();
    WriteFile(locks_ / "consoles", "ttyS0\n");
    serial_.console_list = (locks_ / "consoles").string();
    // O_NOCTTY asks that the pty not become this process's controlling terminal, which the probe
    // refuses as the program's own.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    char name[128];
    ASSERT_EQ(ptsname_r(master_, name, sizeof name), 0);
    pty_ = name;
  }
  void TearDown() override {
    // TearDown runs even when an ASSERT has ended SetUp early; master_ is then still negative if
    // posix_openpt failed.
    if (master_ >= 0) close(master_);
  }

  ScratchDir locks_;
  SerialSettings serial_;  // the lock files and the console list in locks_
  int master_ = -1;
  std::string pty_;
};

TEST_F(ProbeTest, KindsOfFiles) {
  WriteFile(locks_ / "plain", "");
  const struct {
    std::string path;
    bool exists;
    bool character;
    bool terminal;
  } cases[] = {
      {pty_, true, true, true},
      {"/dev/null", true, true, false},
      {(locks_ / "plain").string(), true, false, false},
      {(locks_ / "missing").string(), false, false, false},
  };
  for (const auto& c : cases) {
    const DeviceStatus status = ProbeDevice(c.path, 1, serial_);
    EXPECT_EQ(status.path, c.path);
    EXPECT_EQ(status.exists, c.exists) << c.path;
    EXPECT_EQ(status.is_character_device, c.character) << c.path;
    EXPECT_EQ(status.is_terminal, c.terminal) << c.path;
    EXPECT_EQ(status.refusal, "") << c.path;
    // canonical() throws for a path that does not exist, so the missing case must not reach it.
    EXPECT_EQ(status.resolved, c.exists ? std::filesystem::canonical(c.path).string() : "");
    EXPECT_TRUE(status.lock_directory_usable);
    EXPECT_EQ(status.lock_directory, locks_.path().string());
    for (const LockFileState& lock : status.lock_files) {
      EXPECT_EQ(lock.state, LockFileState::State::kFree) << lock.path;
    }
  }
}

TEST_F(ProbeTest, TheConsoleListAndTheHolderOfALock) {
  // For /dev/pts/7 the list gets "pts/7", the name below /dev, and number becomes "7".
  WriteFile(locks_ / "consoles", "pts/" + pty_.substr(pty_.rfind('/') + 1) + "\n");
  const std::string number = pty_.substr(pty_.rfind('/') + 1);
  char content[16];
  // The parent process is sure to be another one than this test. %10d pads its id with blanks to
  // ten columns; with the LF and the ending null that is 12 of the 16 bytes.
  std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(getppid()));
  WriteFile(locks_ / ("LCK.." + number), content);  // as cu leaves it
  const DeviceStatus status = ProbeDevice(pty_, 3, serial_);
  EXPECT_EQ(status.refusal, pty_ +
                                ": is the system console; set NIMBATH_COM3 (or --device) to "
                                "the modem's device");
  // A pty goes by two names, pts_N and N. Only the second got a lock file, so the two entries must
  // differ in state.
  ASSERT_EQ(status.lock_files.size(), 2u);
  EXPECT_EQ(status.lock_files[0].state, LockFileState::State::kFree);  // LCK..pts_N
  EXPECT_EQ(status.lock_files[1].path, (locks_ / ("LCK.." + number)).string());
  EXPECT_EQ(status.lock_files[1].state, LockFileState::State::kHeld);
  EXPECT_EQ(status.lock_files[1].pid, static_cast<int>(getppid()));
  EXPECT_FALSE(status.lock_files[1].command.empty());
}

TEST_F(ProbeTest, AMissingLockDirectoryIsReported) {
  const std::string missing = (locks_ / "none").string();
  // Nothing creates this directory, so the problem text is that of ENOENT.
  serial_.lock_directory = missing;
  const DeviceStatus status = ProbeDevice(pty_, 1, serial_);
  EXPECT_FALSE(status.lock_directory_usable);
  EXPECT_EQ(status.lock_directory_problem, missing + ": No such file or directory");
  EXPECT_EQ(status.lock_files.size(), 2u);  // the names are still checked
}

}  // namespace
}  // namespace nimbath::comm
