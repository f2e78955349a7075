// Whole calls through duatsim when things go wrong outside the line: a report or capture file
// that cannot be created or written, the standard descriptors closed, and signals at chosen
// points of the call. Each must end with its exit status; a file that cannot be written is
// found before dialling where it can be, else the device is closed (duatsim's transcript notes
// the client's close, the pty's stand-in for a DTR drop) without AT hang-up commands; after a
// signal no process is left and no AT command is sent.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/call_support.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/unprivileged.h"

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
  ASSERT_TRUE(GiveToUnprivileged(path, mode)) << path;
}

std::vector<std::string> Args(bool radar) {
  return radar ? std::vector<std::string>{"RADAR"} : std::vector<std::string>{"MULTI"};
}

// ---------------------------------------------------------------------------------------------
// File faults

// When the fault is found: before anything is dialled (the files of the call are checked
// first), or once the call is under way (a full disk shows only when written).
enum class Found { kBeforeDialling, kDuringTheCall };

struct FileFault {
  const char* name;
  bool radar;
  // Prepares the working directory; the call then runs as the unprivileged user when set.
  void (*prepare)(CallDir& dir);
  bool as_nobody;
  Found found;
  const char* note;  // the line on stderr after "nimbath: "
};

void DirectoryNamedLikeReport(CallDir& dir) {
  std::filesystem::create_directory(dir / "ABC-MET.DAT");
}
void DirectoryNamedLikeCapture(CallDir& dir) {
  std::filesystem::create_directory(dir / "RADAR.TMP");
}
void ReadOnlyDirectory(CallDir& dir) {
  for (const char* name : {"NMB.CNF", "NMB.LST"}) GiveToNobody(dir / name, 0444);
  GiveToNobody(dir.path(), 0555);
}
void NothingToPrepare(CallDir&) {}

void PrintTo(const FileFault& fault, std::ostream* out) { *out << fault.name; }

class FileFaultTest : public ::testing::TestWithParam<FileFault> {};

// A real full disk for nimbath alone (duatsim's transcript must not share it): the shell sets
// a file size limit of 512 bytes and ignores SIGXFSZ, so that a write past it fails with EFBIG,
// then becomes nimbath. The header of a report file (302 bytes) or of RADAR.TMP (286) fits; the
// reports or the packet do not.
std::vector<std::string> OnAFullDisk(const std::vector<std::string>& args) {
  std::vector<std::string> command = {
      "/bin/sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"", NimbathBin()};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// The call fails on the file with the fatal box, its note and status 1. A fault found before
// dialling leaves the modem untouched; one found during the call drops the line by closing the
// device, without AT hang-up commands, and leaves no process behind.
TEST_P(FileFaultTest, EndsThroughTheFatalBoxWithItsNote) {
  const FileFault& fault = GetParam();
  std::optional<UnprivilegedKit> kit;
  if (fault.as_nobody) {
    kit.emplace();
    if (!kit->skip_reason().empty()) GTEST_SKIP() << kit->skip_reason();
  }
  CallDir dir;
  dir.WriteSettings();
  dir.WriteAirportList("ABC\r\n");
  dir.WriteScenario(kQuickScenario);
  fault.prepare(dir);
  CallOptions options;
  options.args = Args(fault.radar);
  if (fault.found == Found::kDuringTheCall) options.command = OnAFullDisk(options.args);
  RunResult result;
  std::string transcript;
  if (kit) {
    kit->WriteScenario(kQuickScenario);
    RunOptions run;
    run.cwd = dir.path();
    run.env = kit->CallEnvironment();
    run.timeout = milliseconds(60000);
    result = e2e::Run(kit->CallCommand(options.args), run);
    GiveToNobody(dir.path(), 0755);  // lets the directory be removed
    transcript = ReadFile(kit->Transcript());
  } else {
    options.timeout = milliseconds(60000);
    result = dir.Call(options);
    transcript = dir.Transcript();
  }
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.err.find(kFatal), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(std::string("\nnimbath: ") + fault.note + "\n"), std::string::npos)
      << result.err;
  if (fault.found == Found::kBeforeDialling) {
    EXPECT_EQ(ClientBytes(transcript), "") << "nothing may be dialled:\n" << transcript;
  } else {
    EXPECT_NE(ClientBytes(transcript).find("ATDT"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find(kDeviceClosed), std::string::npos) << transcript;
    EXPECT_EQ(ClientBytes(transcript).find("ATH"), std::string::npos) << ClientBytes(transcript);
    EXPECT_EQ(ClientBytes(transcript).find("+++"), std::string::npos);
  }
}

std::string FaultName(const ::testing::TestParamInfo<FileFault>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Calls, FileFaultTest,
    ::testing::Values(FileFault{"ReportIsADirectory", false, DirectoryNamedLikeReport, false,
                                Found::kBeforeDialling, "ABC-MET.DAT: is a directory; not written"},
                      FileFault{"ReportOnAFullDisk", false, NothingToPrepare, false,
                                Found::kDuringTheCall, "ABC-MET.DAT: File too large"},
                      FileFault{"ReportInAReadOnlyDirectory", false, ReadOnlyDirectory, true,
                                Found::kBeforeDialling, "ABC-MET.DAT: Permission denied"},
                      FileFault{"CaptureIsADirectory", true, DirectoryNamedLikeCapture, false,
                                Found::kBeforeDialling, "RADAR.TMP: is a directory; not written"},
                      FileFault{"CaptureOnAFullDisk", true, NothingToPrepare, false,
                                Found::kDuringTheCall, "RADAR.TMP: File too large"},
                      FileFault{"CaptureInAReadOnlyDirectory", true, ReadOnlyDirectory, true,
                                Found::kBeforeDialling, "RADAR.TMP: Permission denied"}),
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

std::string SignalName(const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; }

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

// ---------------------------------------------------------------------------------------------
// Descriptors

// The bytes the client sent with the parts that differ from call to call made alike: the
// aircraft identification (seven letters) and the departure time (four digits), each with CR.
std::string ComparableClientBytes(const std::string& transcript) {
  const std::string id =
      std::regex_replace(ClientBytes(transcript), std::regex("[A-Z]{7}\r"), "<ID>\r");
  return std::regex_replace(id, std::regex("\\b[0-9]{4}\r"), "<HHMM>\r");
}

struct ClosedCase {
  const char* name;
  const char* scenario_start;  // in front of the quick scenario
  const char* redirection;     // how the shell starts nimbath: ">&-" closes stdout
  int status;
};

void PrintTo(const ClosedCase& c, std::ostream* out) { *out << c.name; }

class ClosedDescriptorTest : public ::testing::TestWithParam<ClosedCase> {};

// Started with stdout or stderr closed (as some cron set-ups and daemons start programs), the
// program sends the service exactly what it sends when both are open: the status lines (stdout)
// and the failure box and note of a busy line (stderr) never reach the port.
TEST_P(ClosedDescriptorTest, TheLineCarriesWhatANormalCallSends) {
  const ClosedCase& c = GetParam();
  // Prompts with line ends and a service that keeps the line after the log-off: a short call.
  const std::string fast = "guard-ms 200\nprompt-eol yes\nlogoff-hangup no\n";
  CallDir dirs[2];
  std::unique_ptr<RunningCall> calls[2];
  for (int closed = 0; closed < 2; ++closed) {
    dirs[closed].WriteSettings();
    dirs[closed].WriteAirportList("ABC\r\n");
    dirs[closed].WriteScenario(fast + c.scenario_start + kQuickScenario);
    CallOptions options;
    options.command = {"/bin/sh", "-c",
                       std::string("exec \"$0\" \"$@\" ") + (closed ? c.redirection : ""),
                       NimbathBin(), "MULTI"};
    options.timeout = milliseconds(60000);
    calls[closed] = dirs[closed].Start(options);
  }
  RunResult results[2];
  std::string sent[2];
  for (int closed = 0; closed < 2; ++closed) {
    results[closed] = calls[closed]->Wait();
    ASSERT_FALSE(results[closed].timed_out);
    sent[closed] = ComparableClientBytes(dirs[closed].Transcript());
  }
  EXPECT_EQ(results[0].status, c.status) << results[0].err;
  EXPECT_EQ(results[1].status, c.status) << results[1].err;
  ASSERT_NE(std::string(c.redirection) == ">&-" ? results[0].out : results[0].err, "")
      << "the normal call must write there, or the case proves nothing";
  EXPECT_NE(sent[0].find("ATDT"), std::string::npos) << sent[0];
  EXPECT_EQ(sent[1], sent[0]);
}

std::string ClosedName(const ::testing::TestParamInfo<ClosedCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Calls, ClosedDescriptorTest,
    ::testing::Values(ClosedCase{"StdoutClosed", "", ">&-", 0},
                      ClosedCase{"StderrClosedOnABusyLine", "dial busy\n", "2>&-", 1},
                      ClosedCase{"BothClosedOnABusyLine", "dial busy\n", ">&- 2>&-", 1}),
    ClosedName);

// Each descriptor's target, by number, from /proc/PID/fd.
std::map<int, std::string> OpenDescriptors(pid_t pid) {
  std::map<int, std::string> fds;
  std::error_code ec;
  const std::filesystem::path dir = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const auto target = std::filesystem::read_symlink(entry.path(), ec);
    if (!ec) fds[std::stoi(entry.path().filename().string())] = target.string();
  }
  return fds;
}

// The "flags:" field of /proc/PID/fdinfo/FD (octal).
long DescriptorFlags(pid_t pid, int fd) {
  const std::string info =
      ReadFile("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
  const std::size_t at = info.find("flags:");
  return at == std::string::npos ? -1 : std::strtol(info.c_str() + at + 6, nullptr, 8);
}

pid_t ParentOf(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  return static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
}

// Every descriptor the program opened itself (the port, the report file, the trace) is
// close-on-exec while a call runs; the ones it inherited from duatsim are not its own.
TEST(DescriptorTest, EveryDescriptorTheProgramOpensIsCloseOnExec) {
  CallDir dir;
  dir.WriteSettings();
  dir.WriteAirportList("ABC\r\n");
  dir.WriteScenario(kSlowScenario);
  CallOptions options;
  options.args = {"MULTI"};
  options.env = {{"NIMBATH_TRACE", "line.trace"}};
  const auto call = dir.Start(options);
  ASSERT_TRUE(WaitFor([&] { return Reached(dir, Point::kReception); }, milliseconds(90000)))
      << dir.Transcript();
  const pid_t nimbath = call->FindProcess("nimbath");
  ASSERT_GT(nimbath, 0);
  std::set<std::string> inherited;
  for (const auto& [fd, target] : OpenDescriptors(ParentOf(nimbath))) inherited.insert(target);
  std::vector<std::string> own;
  for (const auto& [fd, target] : OpenDescriptors(nimbath)) {
    if (fd <= 2 || inherited.count(target) != 0) continue;
    own.push_back(target);
    EXPECT_NE(DescriptorFlags(nimbath, fd) & 02000000, 0) << "fd " << fd << " " << target;
  }
  kill(nimbath, SIGTERM);
  const RunResult result = call->Wait();
  EXPECT_EQ(result.status, 3) << result.err;
  const auto has = [&own](const std::string& tail) {
    return std::any_of(own.begin(), own.end(),
                       [&tail](const std::string& t) { return t.ends_with(tail); });
  };
  EXPECT_TRUE(has("/ABC-MET.DAT")) << "the report file is among them";
  EXPECT_TRUE(has("/line.trace")) << "the trace is among them";
  EXPECT_TRUE(std::any_of(own.begin(), own.end(), [](const std::string& t) {
    return t.starts_with("/dev/pts/");
  })) << "the port is among them";
}

}  // namespace
}  // namespace nimbath::e2e
