// Whole calls through duatsim when things go wrong outside the line: a report or capture file
// that cannot be created or written, and signals at chosen points of the call. Each must end
// with its exit status, close the device (duatsim's transcript notes the client's close, the
// pty's stand-in for a DTR drop), leave no process behind and, after a signal, send no AT
// hang-up commands.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/call_support.h"
#include "tests/e2e/harness.h"

namespace nimbath::e2e {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr char kFatal[] = "UNRECOVERABLE ERROR: FATAL ERROR OCCURRED!";
constexpr char kDeviceClosed[] = "modem: device closed";
constexpr std::size_t kReportHeaderSize = 302;   // the nine header lines of a report file
constexpr std::size_t kCaptureHeaderSize = 286;  // the four header lines of RADAR.TMP

// A quick service: two report lines for ABC, a short radar packet.
constexpr char kQuickScenario[] =
    "dial-delay-ms 20\nenq-delay-ms 20\n"
    "airport ABC\n"
    "FT ABC 251010 C25 BKN 50 OVC 3515G25 OCNL C12 OVC 3TRW-.\n"
    "SA ABC SP1432 3 SCT M8 BKN 20 OVC 2 TRW 132/72/64/0214G25/ 992/\n"
    "radar RADAR SUMMARY 1435Z 03/14\nradar-generate 5\n";

// A slow service: a long dial, and reports and a packet that take a minute at 2400 bit/s.
constexpr char kSlowScenario[] =
    "speed 2400\ndial-delay-ms 4000\nenq-delay-ms 20\n"
    "airport ABC\ngenerate SA 600\n"
    "radar RADAR SUMMARY 1435Z 03/14\nradar-generate 200\n";

bool WaitFor(const std::function<bool()>& done, milliseconds limit = milliseconds(30000)) {
  const auto end = steady_clock::now() + limit;
  while (steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return done();
}

std::size_t FileSize(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::size_t>(size);
}

// No process of the call's group is left.
bool GroupGone(pid_t group) { return kill(-group, 0) != 0 && errno == ESRCH; }

// The file's owner and mode made so that the unprivileged user can use it.
void GiveToNobody(const std::filesystem::path& path, mode_t mode) {
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

std::vector<std::string> Args(bool radar) {
  return radar ? std::vector<std::string>{"RADAR"} : std::vector<std::string>{"MULTI"};
}

// ---------------------------------------------------------------------------------------------
// File faults

struct FileFault {
  const char* name;
  bool radar;
  // Prepares the working directory; the call then runs as the unprivileged user when set.
  void (*prepare)(CallDir& dir);
  bool as_nobody;
};

void DirectoryNamedLikeReport(CallDir& dir) {
  std::filesystem::create_directory(dir / "ABC-MET.DAT");
}
void ReportOnFullDisk(CallDir& dir) {
  std::filesystem::create_symlink("/dev/full", dir / "ABC-MET.DAT");
}
void DirectoryNamedLikeCapture(CallDir& dir) {
  std::filesystem::create_directory(dir / "RADAR.TMP");
}
void ReadOnlyDirectory(CallDir& dir) {
  for (const char* name : {"NMB.CNF", "NMB.LST"}) GiveToNobody(dir / name, 0444);
  GiveToNobody(dir.path(), 0555);
}

void PrintTo(const FileFault& fault, std::ostream* out) { *out << fault.name; }

class FileFaultTest : public ::testing::TestWithParam<FileFault> {};

// The call fails on the file, shows the fatal box, ends with status 1 and drops the line by
// closing the device, without AT hang-up commands and with no process left.
TEST_P(FileFaultTest, EndsThroughTheFatalBoxAndReleasesTheLine) {
  const FileFault& fault = GetParam();
  if (fault.as_nobody && (geteuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv"))) {
    GTEST_SKIP() << "needs root and setpriv to run the call as an unprivileged user";
  }
  CallDir dir;
  dir.WriteSettings();
  dir.WriteAirportList("ABC\r\n");
  dir.WriteScenario(kQuickScenario);
  fault.prepare(dir);
  CallOptions options;
  options.args = Args(fault.radar);
  std::vector<std::string> argv = dir.Command(options);
  if (fault.as_nobody) {
    // duatsim runs as the user too, so that the pty it makes is the user's; its scenario and
    // transcript directory must be the user's as well.
    const auto at = std::find(argv.begin(), argv.end(), "--scenario");
    ASSERT_NE(at, argv.end());
    GiveToNobody(std::filesystem::path(*(at + 1)).parent_path(), 0755);
    GiveToNobody(*(at + 1), 0644);
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  }
  RunOptions run;
  run.cwd = dir.path();
  run.env = {{"NIMBATH_UI", "plain"}, {"NIMBATH_DELAY_UNIT_MS", "0"}};
  run.timeout = milliseconds(60000);
  const RunResult result = e2e::Run(argv, run);
  if (fault.as_nobody) GiveToNobody(dir.path(), 0755);  // lets the directory be removed
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.err.find(kFatal), std::string::npos) << result.err;
  const std::string transcript = dir.Transcript();
  EXPECT_NE(transcript.find(kDeviceClosed), std::string::npos) << transcript;
  EXPECT_EQ(ClientBytes(transcript).find("ATH"), std::string::npos) << ClientBytes(transcript);
  EXPECT_EQ(ClientBytes(transcript).find("+++"), std::string::npos);
}

std::string FaultName(const ::testing::TestParamInfo<FileFault>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FileFaultTest,
    ::testing::Values(FileFault{"ReportIsADirectory", false, DirectoryNamedLikeReport, false},
                      FileFault{"ReportOnAFullDisk", false, ReportOnFullDisk, false},
                      FileFault{"ReportInAReadOnlyDirectory", false, ReadOnlyDirectory, true},
                      FileFault{"CaptureIsADirectory", true, DirectoryNamedLikeCapture, false},
                      FileFault{"CaptureInAReadOnlyDirectory", true, ReadOnlyDirectory, true}),
    FaultName);

// ---------------------------------------------------------------------------------------------
// Signals

enum class Point { kDialling, kPromptStep, kReception, kRadarCapture };

struct SignalCase {
  const char* name;
  Point point;
  std::vector<int> signals;  // sent one after another, 100 ms apart
};

// True once the call has reached the point.
bool Reached(const CallDir& dir, Point point) {
  switch (point) {
    case Point::kDialling:
      return ClientBytes(dir.Transcript()).find("ATDT") != std::string::npos;
    case Point::kPromptStep:
      return SimBytes(dir.Transcript()).find("Enter Access Code") != std::string::npos;
    case Point::kReception:
      return FileSize(dir / "ABC-MET.DAT") > kReportHeaderSize + 1000;
    case Point::kRadarCapture:
      return FileSize(dir / "RADAR.TMP") > kCaptureHeaderSize + 1000;
  }
  return false;
}

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class SignalTest : public ::testing::TestWithParam<SignalCase> {};

// The call ends with status 3 within a few seconds, sends no AT command after the signal,
// closes the device, and the device can be locked at once by the next program.
TEST_P(SignalTest, EndsAbortedAndReleasesThePort) {
  const SignalCase& c = GetParam();
  if (!HaveTool("flock")) GTEST_SKIP() << "flock is not installed";
  CallDir dir;
  dir.WriteSettings();
  dir.WriteAirportList("ABC\r\n");
  dir.WriteScenario(kSlowScenario);
  CallOptions options;
  // After nimbath, flock(1) takes the port's lock at once or the status becomes 77.
  options.command = {"/bin/sh", "-c",
                     "\"$0\" \"$@\"; s=$?; flock -n -E 77 \"$NIMBATH_COM1\" true || s=77; "
                     "exit $s",
                     NimbathBin()};
  const bool radar = c.point == Point::kRadarCapture;
  for (const std::string& arg : Args(radar)) options.command.push_back(arg);
  const auto call = dir.Start(options);
  ASSERT_TRUE(WaitFor([&] { return Reached(dir, c.point); }, milliseconds(90000)))
      << dir.Transcript();
  const pid_t nimbath = call->FindProcess("nimbath");
  ASSERT_GT(nimbath, 0);
  const std::size_t cut = dir.Transcript().rfind('\n') + 1;
  const auto sent = steady_clock::now();
  for (int sig : c.signals) {
    kill(nimbath, sig);
    std::this_thread::sleep_for(milliseconds(100));
  }
  const RunResult result = call->Wait();
  const auto took = steady_clock::now() - sent;
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_LT(took, std::chrono::seconds(4));
  EXPECT_TRUE(GroupGone(call->pid()));
  const std::string after = dir.Transcript().substr(cut);
  EXPECT_NE(after.find(kDeviceClosed), std::string::npos) << after;
  EXPECT_EQ(ClientBytes(after).find("AT"), std::string::npos) << after;
  EXPECT_EQ(ClientBytes(after).find("+++"), std::string::npos) << after;
}

std::string SignalName(const ::testing::TestParamInfo<SignalCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SignalTest,
    ::testing::Values(SignalCase{"TermWhileDialling", Point::kDialling, {SIGTERM}},
                      SignalCase{"HupWhileDialling", Point::kDialling, {SIGHUP}},
                      SignalCase{"TermInAPromptStep", Point::kPromptStep, {SIGTERM}},
                      SignalCase{"HupInAPromptStep", Point::kPromptStep, {SIGHUP}},
                      SignalCase{"TermInAReception", Point::kReception, {SIGTERM}},
                      SignalCase{"HupInAReception", Point::kReception, {SIGHUP}},
                      SignalCase{"DoubleIntInAReception", Point::kReception, {SIGINT, SIGINT}},
                      SignalCase{"TermInTheRadarCapture", Point::kRadarCapture, {SIGTERM}},
                      SignalCase{"HupInTheRadarCapture", Point::kRadarCapture, {SIGHUP}}),
    SignalName);

}  // namespace
}  // namespace nimbath::e2e
