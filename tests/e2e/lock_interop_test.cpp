// UUCP lock files in whole runs: no lock file is left after any way out of a call (done, ESC,
// SIGTERM, SIGHUP, the fatal box; after kill -9 the next run takes the stale file over), and
// Debian's cu and minicom, which honour lock files, keep off the port while nimbath holds it
// and make nimbath end with code 41, naming them, while they hold it.
//
// The calls go to a `duatsim --link` server, whose pty outlives each client, so that a second
// run can meet what the first left behind. The ways-out tests use a lock directory of their
// own (NIMBATH_LOCK_DIR); cu and minicom use /run/lock, so the interop tests do too.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/call_support.h"
#include "tests/e2e/pane.h"

namespace nimbath::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr char kRunLock[] = "/run/lock";

// A dial that takes a while, so that a test sees the port held, then a short call.
constexpr char kScenario[] =
    "dial-delay-ms 1500\nenq-delay-ms 20\nprompt-eol yes\n"
    "airport ABC\n"
    "FT ABC 251010 C25 BKN 50 OVC 3515G25 OCNL C12 OVC 3TRW-.\n"
    "SA ABC SP1432 3 SCT M8 BKN 20 OVC 2 TRW 132/72/64/0214G25/ 992/\n";

// Waits with the terminal tests' patience (kPaneWait); a failure shows what the test saw.
::testing::AssertionResult WaitFor(
    const std::function<bool()>& done,
    const std::function<std::string()>& show = [] { return std::string(); }) {
  return WaitUntil(done, show);
}

std::string LockContent(int pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", pid);
  return text;
}

// A process id that no process has: a child that has ended and been reaped.
int DeadPid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return static_cast<int>(child);
}

// duatsim serving a pty behind a symlink until the object goes.
class LinkServer {
 public:
  explicit LinkServer(const std::string& scenario) {
    WriteFile(dir_ / "scenario.txt", scenario);
    CallOptions options;
    options.under_sim = false;
    options.command = {DuatsimBin(), "--scenario", (dir_ / "scenario.txt").string(), "--link",
                       link().string()};
    options.timeout = milliseconds(280000);
    server_ = dir_.Start(options);
    EXPECT_TRUE(WaitFor([this] { return fs::is_symlink(link()); }));
    std::error_code ec;
    pty_ = fs::read_symlink(link(), ec).string();
    // cu works as the user uucp: it must reach the pty and the link to it.
    if (!pty_.empty()) chmod(pty_.c_str(), 0666);
    chmod(dir_.path().c_str(), 0711);
  }
  ~LinkServer() {
    if (server_->FindProcess("duatsim") > 0) kill(server_->pid(), SIGTERM);
    server_->Wait();
  }
  // The link's name is the test process's own: cu and minicom name a lock after it, in the one
  // lock directory that tests running side by side share.
  fs::path link() const { return dir_ / ("modem-" + std::to_string(getpid())); }
  // "/dev/pts/N"; "" when the server did not come up.
  const std::string& pty() const { return pty_; }
  // The lock file of the link's name, as cu and minicom make it when given the link.
  std::string LinkLockName() const { return "LCK.." + link().filename().string(); }
  // Every lock file of the port: the link's name, then the pty's (minicom's name, then cu's).
  std::vector<std::string> LockNames() const {
    const std::string number = pty_.substr(pty_.rfind('/') + 1);
    return {LinkLockName(), "LCK..pts_" + number, "LCK.." + number};
  }

 private:
  CallDir dir_;
  std::unique_ptr<RunningCall> server_;
  std::string pty_;
};

// A weather call of nimbath alone against the server's link, its clock four times as fast
// where faketime is installed (the modem's pauses are many and long).
class Client {
 public:
  // file_limit: regular files may not grow beyond 512 bytes, so that writing the report file
  // fails in the middle of the call (the lock file and the header still fit).
  Client(const LinkServer& server, const std::string& lock_dir, bool file_limit = false) {
    dir_.WriteSettings();
    dir_.WriteAirportList("ABC\r\n");
    options_.under_sim = false;
    if (file_limit)
      options_.command = {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$@\"", "sh"};
    if (HaveTool("faketime")) {
      for (const std::string& word : FakeTimePrefix(FastClock("+0")))
        options_.command.push_back(word);
    }
    options_.command.push_back(NimbathBin());
    options_.command.push_back("MULTI");
    options_.env = {{"NIMBATH_COM1", server.link().string()}, {"NIMBATH_LOCK_DIR", lock_dir}};
    options_.timeout = milliseconds(60000);
  }
  CallDir& dir() { return dir_; }
  void SetEnv(const std::string& name, const std::string& value) { options_.env[name] = value; }
  std::unique_ptr<RunningCall> Start() { return dir_.Start(options_); }
  RunResult Call() { return dir_.Call(options_); }

 private:
  CallDir dir_;
  CallOptions options_;
};

bool HoldsAll(const fs::path& dir, const std::vector<std::string>& names, int pid) {
  return std::all_of(names.begin(), names.end(),
                     [&](const std::string& n) { return ReadFile(dir / n) == LockContent(pid); });
}

bool NoneLeft(const fs::path& dir, const std::vector<std::string>& names) {
  return std::none_of(names.begin(), names.end(),
                      [&](const std::string& n) { return fs::exists(dir / n); });
}

// ---------------------------------------------------------------------------------------------
// Every way out

enum class Way { kDone, kEscape, kTerm, kHup, kFatal, kKill };

struct WayOut {
  const char* name;
  Way way;
};

void PrintTo(const WayOut& w, std::ostream* out) { *out << w.name; }

class WayOutTest : public ::testing::TestWithParam<WayOut> {};

TEST_P(WayOutTest, LeavesNoLockFileBehind) {
  const WayOut& w = GetParam();
  const bool fatal = w.way == Way::kFatal;
  // Enough report lines to outgrow the file size limit.
  LinkServer server(std::string(kScenario) + (fatal ? "generate SA 20\n" : ""));
  ASSERT_FALSE(server.pty().empty());
  TempDir locks;
  Client client(server, locks.path().string(), fatal);
  const auto call = client.Start();
  const int pid = static_cast<int>(call->pid());
  // While it dials, both files hold its pid.
  ASSERT_TRUE(WaitFor([&] { return HoldsAll(locks.path(), server.LockNames(), pid); }));
  const int signals[] = {0, SIGINT, SIGTERM, SIGHUP, 0, SIGKILL};
  if (signals[static_cast<int>(w.way)] != 0) kill(pid, signals[static_cast<int>(w.way)]);
  const RunResult result = call->Wait();
  ASSERT_FALSE(result.timed_out);
  const int statuses[] = {0, 3, 3, 3, 1, -1};
  EXPECT_EQ(result.status, statuses[static_cast<int>(w.way)]) << result.err;
  if (fatal) {
    EXPECT_NE(result.err.find("FATAL ERROR OCCURRED!"), std::string::npos) << result.err;
  }
  if (w.way != Way::kKill) {
    EXPECT_TRUE(NoneLeft(locks.path(), server.LockNames())) << result.err;
    return;
  }
  // kill -9 leaves the files of a process that no longer runs: the next call takes them over.
  EXPECT_TRUE(HoldsAll(locks.path(), server.LockNames(), pid));
  Client next(server, locks.path().string());
  const RunResult second = next.Call();
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(next.dir().Exists("ABC-MET.DAT"));
  EXPECT_TRUE(NoneLeft(locks.path(), server.LockNames()));
}

INSTANTIATE_TEST_SUITE_P(Calls, WayOutTest,
                         ::testing::Values(WayOut{"Done", Way::kDone},
                                           WayOut{"Escape", Way::kEscape},
                                           WayOut{"Term", Way::kTerm}, WayOut{"Hup", Way::kHup},
                                           WayOut{"FatalBox", Way::kFatal},
                                           WayOut{"KillNine", Way::kKill}),
                         [](const ::testing::TestParamInfo<WayOut>& param_info) {
                           return std::string(param_info.param.name);
                         });

// A user who may not write the lock directory still gets the call; the trace says why it had
// no lock file, once.
TEST(NoLockDirectoryTest, TheCallGoesOnAndTheTraceSaysSo) {
  LinkServer server(kScenario);
  ASSERT_FALSE(server.pty().empty());
  TempDir side;
  const std::string missing = (side / "no-such-dir").string();
  Client client(server, missing);
  client.SetEnv("NIMBATH_TRACE", (side / "trace.txt").string());
  const RunResult result = client.Call();
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string trace = ReadFile(side / "trace.txt");
  const std::string notice = "-- no lock file (" + missing +
                             ": No such file or directory); flock and TIOCEXCL alone keep others "
                             "off\n";
  const std::size_t at = trace.find(notice);
  EXPECT_NE(at, std::string::npos) << trace;
  EXPECT_EQ(trace.find(notice, at + 1), std::string::npos) << trace;
}

// ---------------------------------------------------------------------------------------------
// cu and minicom, in the real lock directory

class InteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("cu") || !HaveTool("minicom")) GTEST_SKIP() << "cu or minicom not installed";
    if (!TmuxServer::Available()) GTEST_SKIP() << "tmux is not installed";
    if (access(kRunLock, W_OK | X_OK) != 0) {
      GTEST_SKIP() << kRunLock << " is not writable here (cu and minicom lock there)";
    }
    server_ = std::make_unique<LinkServer>(kScenario);
    ASSERT_FALSE(server_->pty().empty());
  }
  void TearDown() override {
    // The pty is this test's own and goes away now: whatever is left of its lock files (a
    // holder killed at the end of a test) goes too, so that no later user of the number meets it.
    if (!server_) return;
    std::error_code ignored;
    for (const std::string& name : server_->LockNames()) {
      fs::remove(fs::path(kRunLock) / name, ignored);
    }
  }
  std::string Pty() const { return server_->pty(); }
  // minicom in a new window of the test's own tmux server, then the shell's words in after.
  void StartMinicom(const TmuxServer& tmux, const std::string& device,
                    const std::string& after) const {
    tmux.Run("new-session -d -x 100 -y 30 \"minicom -D " + device + after + "\"");
  }

  std::unique_ptr<LinkServer> server_;
};

// nimbath holds the port by its link: cu and minicom are refused under either name, the link's
// (whose lock file they make without resolving it) and the device's.
TEST_F(InteropTest, WhileNimbathHoldsThePortCuAndMinicomRefuseItByAnyName) {
  Client client(*server_, kRunLock);
  const auto call = client.Start();
  const int pid = static_cast<int>(call->pid());
  ASSERT_TRUE(WaitFor([&] { return HoldsAll(kRunLock, server_->LockNames(), pid); }));

  RunOptions quick;
  quick.timeout = kPaneWait;
  TempDir panes;
  TmuxServer tmux(panes.path());
  for (const std::string& name : {server_->link().string(), Pty()}) {
    const RunResult cu = e2e::Run({"/usr/bin/cu", "-l", name, "-s", "2400"}, quick);
    EXPECT_NE(cu.status, 0) << name << ": " << cu.err;
    EXPECT_NE(cu.err.find("Line in use"), std::string::npos) << name << ": " << cu.err;

    StartMinicom(tmux, name, "; echo minicom-ended-$?; sleep 60");
    std::string pane;
    ASSERT_TRUE(WaitFor(
        [&] {
          pane = tmux.Run("capture-pane -p");
          return pane.find("minicom-ended-") != std::string::npos;
        },
        [&] { return pane; }));
    EXPECT_NE(pane.find("Device " + name + " is locked."), std::string::npos) << pane;
    tmux.Run("kill-session");
  }

  const RunResult result = call->Wait();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(client.dir().Exists("ABC-MET.DAT"));
  EXPECT_TRUE(NoneLeft(kRunLock, server_->LockNames()));
}

// nimbath's note names the process in the lock file; the file stays the holder's.
void ExpectRefusedFor(const RunResult& result, const std::string& pty, int holder,
                      const std::string& command, const std::string& lock_file) {
  EXPECT_EQ(result.status, 1) << result.err;
  const std::vector<std::string> err = Lines(result.err);
  ASSERT_GE(err.size(), 2u) << result.err;
  EXPECT_EQ(err[0].find("Initialize Port Error: NMB-COMM Error #  41 / PORT = 1"), 0u) << err[0];
  EXPECT_EQ(err[1], "nimbath: " + pty + ": in use by process " + std::to_string(holder) + " (" +
                        command + "), lock file " + lock_file);
}

// A peer that holds the port under one of its names: cu or minicom, given the link or the pty.
struct Peer {
  const char* name;
  bool minicom;
  bool by_link;
};

void PrintTo(const Peer& p, std::ostream* out) { *out << p.name; }

class PeerHoldsTest : public InteropTest, public ::testing::WithParamInterface<Peer> {};

// nimbath, given the link, ends with 41 whichever name the peer used, names the holder and its
// lock file, and leaves the holder's file and no file of its own.
TEST_P(PeerHoldsTest, NimbathEndsWithCode41AndNamesTheHolderAndItsLockFile) {
  const Peer& peer = GetParam();
  const std::string device = peer.by_link ? server_->link().string() : Pty();
  // What the peer names its lock after: the name it was given.
  const std::string lock_name = peer.by_link   ? server_->LinkLockName()
                                : peer.minicom ? server_->LockNames()[1]
                                               : server_->LockNames()[2];
  const fs::path lock = fs::path(kRunLock) / lock_name;
  TempDir panes;
  TmuxServer tmux(panes.path());
  CallDir cu_dir;
  std::unique_ptr<RunningCall> cu;
  if (peer.minicom) {
    StartMinicom(tmux, device, "");
  } else {
    CallOptions cu_options;
    cu_options.under_sim = false;
    // cu keeps the line while its input stays open.
    cu_options.command = {"/bin/sh", "-c", "sleep 60 | exec cu -l \"$0\" -s 2400", device};
    cu = cu_dir.Start(cu_options);
  }
  const std::string command = peer.minicom ? "minicom" : "cu";
  int holder = -1;
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::string text = ReadFile(lock);
        holder = text.empty() ? -1 : std::atoi(text.c_str());
        return holder > 0 &&
               ReadFile("/proc/" + std::to_string(holder) + "/comm") == command + "\n";
      },
      [&] {
        return "lock file: " + ReadFile(lock) +
               (peer.minicom ? "\npane:\n" + tmux.Run("capture-pane -p") : std::string());
      }));

  Client client(*server_, kRunLock);
  ExpectRefusedFor(client.Call(), server_->link().string(), holder, command, lock.string());
  EXPECT_EQ(ReadFile(lock), LockContent(holder));
  for (const std::string& name : server_->LockNames()) {
    if (name == lock_name) continue;
    EXPECT_FALSE(fs::exists(fs::path(kRunLock) / name)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerHoldsTest,
                         ::testing::Values(Peer{"CuOnThePty", false, false},
                                           Peer{"CuOnTheLink", false, true},
                                           Peer{"MinicomOnThePty", true, false},
                                           Peer{"MinicomOnTheLink", true, true}),
                         [](const ::testing::TestParamInfo<Peer>& param_info) {
                           return std::string(param_info.param.name);
                         });

TEST_F(InteropTest, StaleLocksOfAProcessThatIsGoneAreTakenOver) {
  const int dead = DeadPid();
  for (const std::string& name : server_->LockNames()) {
    WriteFile(fs::path(kRunLock) / name, LockContent(dead));
  }
  Client client(*server_, kRunLock);
  const RunResult result = client.Call();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(NoneLeft(kRunLock, server_->LockNames()));
}

}  // namespace
}  // namespace nimbath::e2e
