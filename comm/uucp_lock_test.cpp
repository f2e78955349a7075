// UUCP lock files in a scratch lock directory: their names, content and mode, stale and held
// locks of other processes, and what is left behind.
#include "comm/uucp_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/bytes.h"

extern char** environ;

namespace nimbath::comm {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteFile;

std::string LockContent(int pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", pid);
  return text;
}

std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A process id that no process has: a child that has ended and been reaped.
int DeadPid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return static_cast<int>(child);
}

// "sleep 60" as another running process; killed when the object goes.
class Sleeper {
 public:
  Sleeper() {
    char sleep_name[] = "sleep";
    char seconds[] = "60";
    char* argv[] = {sleep_name, seconds, nullptr};
    if (posix_spawnp(&pid_, "sleep", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~Sleeper() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  int pid() const { return static_cast<int>(pid_); }

 private:
  pid_t pid_ = -1;
};

TEST(LockFileNamesTest, EveryNameOfThePortAsCuAndMinicomMakeThem) {
  ScratchDir dir;
  // modem -> hop -> /dev/null, the second link relative to its own directory.
  fs::create_directory(dir / "sub");
  fs::create_symlink("/dev/null", dir / "sub" / "hop");
  fs::create_symlink("sub/./hop", dir / "modem");
  const std::string modem = (dir / "modem").string();
  const std::string hop = (dir / "sub" / "hop").string();
  EXPECT_EQ(PortNames(modem), (std::vector<std::string>{modem, hop, "/dev/null"}));
  struct Case {
    std::string path;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"/dev/ttyUSB7", {"LCK..ttyUSB7"}},
      {"/dev/ttyS1", {"LCK..ttyS1"}},
      {"/dev/pts/17", {"LCK..pts_17", "LCK..17"}},  // minicom's, then cu's
      {"/dev/serial/by-id/usb-x", {"LCK..serial_by-id_usb-x", "LCK..usb-x"}},
      // The name given, each link on the way, the device: cu and minicom use the name given.
      {modem, {"LCK..modem", "LCK..hop", "LCK..null"}},
      {"/tmp/ttyFAKE", {"LCK..ttyFAKE"}},  // outside /dev: the base name
  };
  for (const Case& c : cases) EXPECT_EQ(LockFileNames(c.path), c.names) << c.path;
}

TEST(UucpLockTest, TakesEveryNameWithThePidAndRemovesThemOnRelease) {
  ScratchDir dir;
  std::unique_ptr<UucpLock> lock;
  std::string text;
  ASSERT_EQ(UucpLock::Acquire(dir.path(), "/dev/pts/91", &lock, &text), UucpLock::Result::kTaken)
      << text;
  ASSERT_NE(lock, nullptr);
  // No temporary file is left; both files hold "%10d\n" with mode 0644.
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"LCK..91", "LCK..pts_91"}));
  for (const std::string name : {"LCK..91", "LCK..pts_91"}) {
    EXPECT_EQ(ReadFile(dir / name), LockContent(getpid())) << name;
    struct stat st {};
    ASSERT_EQ(stat((dir / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << name;
  }
  lock->Release();
  EXPECT_TRUE(Entries(dir.path()).empty());
  lock->Release();  // idempotent
}

TEST(UucpLockTest, ALiveHolderMakesItBusyAndNamesItself) {
  ScratchDir dir;
  Sleeper sleeper;
  ASSERT_GT(sleeper.pid(), 0);
  // The cu name alone is held: the minicom name must not be left behind either.
  WriteFile(dir / "LCK..92", LockContent(sleeper.pid()));
  std::unique_ptr<UucpLock> lock;
  std::string text;
  // /proc/PID/comm changes from the test's name to "sleep" at exec: wait for it.
  for (int i = 0;
       i < 500 && ReadFile("/proc/" + std::to_string(sleeper.pid()) + "/comm") != "sleep\n"; ++i) {
    usleep(2000);
  }
  EXPECT_EQ(UucpLock::Acquire(dir.path(), "/dev/pts/92", &lock, &text), UucpLock::Result::kBusy);
  EXPECT_EQ(lock, nullptr);
  EXPECT_EQ(text, "/dev/pts/92: in use by process " + std::to_string(sleeper.pid()) +
                      " (sleep), lock file " + (dir / "LCK..92").string());
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"LCK..92"});
  EXPECT_EQ(ReadFile(dir / "LCK..92"), LockContent(sleeper.pid()));
}

// What a call would find, name by name: the states --check shows.
TEST(InspectLockFilesTest, EachNameWithWhatACallWouldFind) {
  ScratchDir dir;
  Sleeper sleeper;
  ASSERT_GT(sleeper.pid(), 0);
  for (int i = 0;
       i < 500 && ReadFile("/proc/" + std::to_string(sleeper.pid()) + "/comm") != "sleep\n"; ++i) {
    usleep(2000);
  }
  fs::create_symlink("/dev/pts/93", dir / "modem");  // need not exist: the names still count
  WriteFile(dir / "LCK..modem", LockContent(sleeper.pid()));
  WriteFile(dir / "LCK..pts_93", LockContent(DeadPid()));
  WriteFile(dir / "LCK..93", "in use\n");
  using State = LockFileState::State;
  const std::vector<LockFileState> found = InspectLockFiles(dir.path(), (dir / "modem").string());
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].path, (dir / "LCK..modem").string());
  EXPECT_EQ(found[0].state, State::kHeld);
  EXPECT_EQ(found[0].pid, sleeper.pid());
  EXPECT_EQ(found[0].command, "sleep");
  EXPECT_EQ(found[1].state, State::kStale);
  EXPECT_FALSE(found[1].InUse());
  EXPECT_EQ(found[2].state, State::kNoPid);
  EXPECT_TRUE(found[2].InUse());
  fs::remove(dir / "LCK..modem");
  fs::create_directory(dir / "LCK..modem");  // read() fails: EISDIR
  const std::vector<LockFileState> again = InspectLockFiles(dir.path(), (dir / "modem").string());
  EXPECT_EQ(again[0].state, State::kUnreadable);
  EXPECT_EQ(again[0].reason, "Is a directory");
}

// A peer that opened the port by its link (minicom -D /tmp/modem makes LCK..modem) keeps a
// call off the device, and the other way round.
TEST(UucpLockTest, ALockOnTheLinkNameKeepsTheDeviceBusyAndTheOtherWayRound) {
  ScratchDir dir;
  Sleeper sleeper;
  ASSERT_GT(sleeper.pid(), 0);
  fs::create_symlink("/dev/pts/94", dir / "modem");
  const std::string link = (dir / "modem").string();
  std::unique_ptr<UucpLock> lock;
  std::string text;
  ASSERT_EQ(UucpLock::Acquire(dir.path(), link, &lock, &text), UucpLock::Result::kTaken) << text;
  EXPECT_EQ(Entries(dir.path()),
            (std::vector<std::string>{"LCK..94", "LCK..modem", "LCK..pts_94", "modem"}));
  lock.reset();
  WriteFile(dir / "LCK..modem", LockContent(sleeper.pid()));
  EXPECT_EQ(UucpLock::Acquire(dir.path(), link, &lock, &text), UucpLock::Result::kBusy);
  EXPECT_NE(text.find(", lock file " + (dir / "LCK..modem").string()), std::string::npos) << text;
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"LCK..modem", "modem"}));
}

TEST(UucpLockTest, OneProcessCannotTakeItTwice) {
  ScratchDir dir;
  std::unique_ptr<UucpLock> first;
  std::unique_ptr<UucpLock> second;
  std::string text;
  ASSERT_EQ(UucpLock::Acquire(dir.path(), "/dev/ttyS9", &first, &text), UucpLock::Result::kTaken);
  EXPECT_EQ(UucpLock::Acquire(dir.path(), "/dev/ttyS9", &second, &text), UucpLock::Result::kBusy);
  EXPECT_TRUE(text.starts_with("/dev/ttyS9: in use by process " + std::to_string(getpid())))
      << text;
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"LCK..ttyS9"});
}

TEST(UucpLockTest, StaleLocksAreTakenOver) {
  ScratchDir dir;
  const int dead = DeadPid();
  const struct {
    const char* content;
  } stale[] = {{nullptr}, {"         0\n"}, {"4194304\n"}};  // a dead pid, pid 0, beyond pid_max
  for (const auto& s : stale) {
    const std::string content = s.content != nullptr ? s.content : LockContent(dead);
    WriteFile(dir / "LCK..ttyUSB3", content);
    std::unique_ptr<UucpLock> lock;
    std::string text;
    ASSERT_EQ(UucpLock::Acquire(dir.path(), "/dev/ttyUSB3", &lock, &text), UucpLock::Result::kTaken)
        << content << text;
    EXPECT_EQ(ReadFile(dir / "LCK..ttyUSB3"), LockContent(getpid()));
    lock.reset();
    EXPECT_TRUE(Entries(dir.path()).empty()) << content;
  }
}

TEST(UucpLockTest, ALockWithoutAProcessIdIsLeftAlone) {
  ScratchDir dir;
  for (const std::string content : {"", "modem in use\n", "  12x\n"}) {
    WriteFile(dir / "LCK..ttyS7", content);
    std::unique_ptr<UucpLock> lock;
    std::string text;
    EXPECT_EQ(UucpLock::Acquire(dir.path(), "/dev/ttyS7", &lock, &text), UucpLock::Result::kBusy)
        << content;
    EXPECT_EQ(text, "/dev/ttyS7: in use (the lock file " + (dir / "LCK..ttyS7").string() +
                        " holds no process id)");
    EXPECT_EQ(ReadFile(dir / "LCK..ttyS7"), content);
  }
}

TEST(UucpLockTest, ALockThatCannotBeReadIsLeftAlone) {
  ScratchDir dir;
  // O_NOFOLLOW: a symlink in the lock's place is not followed.
  fs::create_symlink("/dev/null", dir / "LCK..ttyS6");
  std::unique_ptr<UucpLock> lock;
  std::string text;
  EXPECT_EQ(UucpLock::Acquire(dir.path(), "/dev/ttyS6", &lock, &text), UucpLock::Result::kBusy);
  EXPECT_EQ(text, "/dev/ttyS6: in use (the lock file " + (dir / "LCK..ttyS6").string() +
                      " cannot be read: Too many levels of symbolic links)");
  EXPECT_TRUE(fs::is_symlink(dir / "LCK..ttyS6"));
}

TEST(UucpLockTest, ReleaseKeepsALockThatAnotherProcessTookOver) {
  ScratchDir dir;
  std::unique_ptr<UucpLock> lock;
  std::string text;
  ASSERT_EQ(UucpLock::Acquire(dir.path(), "/dev/ttyS8", &lock, &text), UucpLock::Result::kTaken);
  WriteFile(dir / "LCK..ttyS8", LockContent(1));
  lock.reset();
  EXPECT_EQ(ReadFile(dir / "LCK..ttyS8"), LockContent(1));
}

TEST(UucpLockTest, ADirectoryThatCannotTakeLocksSaysWhy) {
  ScratchDir dir;
  WriteFile(dir / "file", "");
  const struct {
    fs::path dir;
    std::string problem;
  } cases[] = {
      {dir / "missing", (dir / "missing").string() + ": No such file or directory"},
      {dir / "file", (dir / "file").string() + ": Not a directory"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LockDirectoryProblem(c.dir), c.problem);
    std::unique_ptr<UucpLock> lock;
    std::string text;
    EXPECT_EQ(UucpLock::Acquire(c.dir, "/dev/ttyS0", &lock, &text), UucpLock::Result::kUnusable);
    EXPECT_EQ(text, c.problem);
  }
  EXPECT_EQ(LockDirectoryProblem(dir.path()), "");
}

}  // namespace
}  // namespace nimbath::comm
