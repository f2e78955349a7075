// nimbath never takes the system console or its own terminal for the modem: the port set-up
// fails with code 40 and the note says what to set, and not a byte goes to the device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/call_support.h"
#include "tests/e2e/pane.h"

namespace nimbath::e2e {
namespace {

namespace fs = std::filesystem;

std::string ConsoleNote(const std::string& device, const std::string& what) {
  return "nimbath: " + device + ": " + what +
         "; set NIMBATH_COM1 (or --device) to the modem's device";
}

void ExpectRefused(const RunResult& result, const std::string& note) {
  EXPECT_EQ(result.status, 1) << result.err;
  const std::vector<std::string> err = Lines(result.err);
  ASSERT_GE(err.size(), 2u) << result.err;
  EXPECT_EQ(err[0].find("Initialize Port Error: NMB-COMM Error #  40 / PORT = 1"), 0u) << err[0];
  EXPECT_EQ(err[1], note);
}

// A pty of the test's own; its master shows whatever the program would send.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0 &&
        ptsname_r(master_, name, sizeof name) == 0) {
      path_ = name;
    }
  }
  ~Pty() {
    if (master_ >= 0) close(master_);
  }
  const std::string& path() const { return path_; }
  std::string Number() const { return path_.substr(path_.rfind('/') + 1); }
  // True when any byte is waiting on the master (the slave being open is not needed).
  bool Received() const {
    pollfd p{master_, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
  }

 private:
  int master_ = -1;
  std::string path_;
};

TEST(ConsoleTest, ADeviceOnTheConsoleListIsRefused) {
  Pty pty;
  ASSERT_FALSE(pty.path().empty());
  CallDir dir;
  dir.WriteSettings();
  TempDir side;
  WriteFile(side / "consoles", "tty0 pts/" + pty.Number() + "\n");
  CallOptions options;
  options.under_sim = false;
  options.args = {"ABC  \\1"};
  options.env = {{"NIMBATH_COM1", pty.path()},
                 {"NIMBATH_CONSOLE_LIST", (side / "consoles").string()}};
  ExpectRefused(dir.Call(options), ConsoleNote(pty.path(), "is the system console"));
  EXPECT_FALSE(pty.Received());
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"NMB.CNF"});
}

TEST(ConsoleTest, WithoutNimbathCom1TheConsoleOnTheFirstSerialPortIsRefused) {
  if (!fs::exists("/dev/ttyS0")) GTEST_SKIP() << "no /dev/ttyS0 on this machine";
  CallDir dir;
  dir.WriteSettings();
  TempDir side;
  WriteFile(side / "consoles", "ttyS0\n");  // as on a server with a serial console
  CallOptions options;
  options.under_sim = false;
  options.args = {"ABC  \\1"};
  options.env = {{"NIMBATH_CONSOLE_LIST", (side / "consoles").string()}};
  ExpectRefused(dir.Call(options), ConsoleNote("/dev/ttyS0", "is the system console"));
}

TEST(ConsoleTest, TheControllingTerminalIsRefusedInATmuxPane) {
  if (!TmuxServer::Available()) GTEST_SKIP() << "tmux is not installed";
  CallDir dir;
  dir.WriteSettings();
  TempDir side;
  TmuxServer tmux(side.path());
  // The pane's own terminal, by its name and as /dev/tty; stderr and the status go to files.
  // The pane's name is written aside and renamed, so the file is whole once it exists.
  const std::string script = "cd '" + dir.path().string() +
                             "' && for d in $(tty) /dev/tty; do "
                             "NIMBATH_UI=plain NIMBATH_COM1=$d '" +
                             NimbathBin() + "' 'ABC  \\1' 2>>'" + (side / "err").string() +
                             "'; echo $? >>'" + (side / "status").string() +
                             "'; done; "
                             "tty >'" +
                             (side / "tty.part").string() + "' && mv '" +
                             (side / "tty.part").string() + "' '" + (side / "tty").string() +
                             "'; sleep 60";
  WriteFile(side / "script.sh", script);
  tmux.Run("new-session -d -x 100 -y 30 -s console \"sh '" + (side / "script.sh").string() + "'\"");
  ASSERT_TRUE(tmux.WaitFor("console", [&] { return fs::exists(side / "tty"); }));
  std::string tty = ReadFile(side / "tty");
  while (!tty.empty() && tty.back() == '\n') tty.pop_back();
  EXPECT_EQ(ReadFile(side / "status"), "1\n1\n");
  // Each run: the set-up box, the note, the release box.
  const std::vector<std::string> err = Lines(ReadFile(side / "err"));
  ASSERT_EQ(err.size(), 6u) << ReadFile(side / "err");
  EXPECT_EQ(err[1], ConsoleNote(tty, "is this program's own terminal"));
  EXPECT_EQ(err[4], ConsoleNote("/dev/tty", "is this program's own terminal"));
}

}  // namespace
}  // namespace nimbath::e2e
