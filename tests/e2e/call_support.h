// Helpers for end-to-end tests of whole calls: nimbath dialling duatsim's modem.
//
// A CallDir holds two temporary directories: the program's working directory (NMB.CNF, NMB.LST
// and the files the program writes, nothing else) and a side directory for the scenario, the
// transcript and the captured stdout/stderr. Call() runs
//     duatsim --scenario S --transcript T -- [faketime -f F] nimbath ARGS
// in the working directory with NIMBATH_UI=plain, NIMBATH_DELAY_UNIT_MS=0 and the lock files in
// the side directory (NIMBATH_LOCK_DIR), and waits for it;
// Start() does the same in the background, so a test can watch files and send signals.
//
// The Expected* functions build the bytes the program is to store, from the test's own data, by
// the documented file layouts; they share no code with the program.
#ifndef NIMBATH_TESTS_E2E_CALL_SUPPORT_H_
#define NIMBATH_TESTS_E2E_CALL_SUPPORT_H_

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace nimbath::e2e {

// The items of NMB.CNF a call depends on; the rest are written as "x".
struct CallSettings {
  std::string port = "1";
  std::string speed = "2400";
  std::string dial_method = "TONE";
  std::string number = "555-0100";
  std::string zone = "2";    // item 10, time-zone code
  std::string adjust = "2";  // item 11, hour-adjustment code
  std::string pace = "36";   // item 13, wait time in ticks (36 = 2 s)
};

// Scenario settings for quick calls: short modem delays, prompts with line ends (each read
// ends at once), and the line kept after the log-off, so the hang-up takes the short way (the
// escape, then ATH). Airport blocks follow.
inline const std::string kFastScenario =
    "dial-delay-ms 20\n"
    "enq-delay-ms 20\n"
    "guard-ms 200\n"
    "prompt-eol yes\n"
    "logoff-hangup no\n";

// One NMB.CNF record of 14 items, ending in CR LF.
std::string SettingsRecord(const CallSettings& settings);

struct CallOptions {
  std::vector<std::string> args;     // nimbath's arguments
  std::string faketime;              // a FAKETIME setting ("@2026-12-20 15:00:00"); "" = real clock
  bool under_sim = true;             // false: nimbath runs alone (no modem, no NIMBATH_COMn set)
  std::vector<std::string> command;  // when set, runs this under duatsim instead of nimbath
  std::map<std::string, std::string> env;  // on top of NIMBATH_UI=plain, NIMBATH_DELAY_UNIT_MS=0
  std::chrono::milliseconds timeout{110000};
};

// A call running in the background (its own session and process group).
class RunningCall {
 public:
  RunningCall(pid_t pid, std::filesystem::path out, std::filesystem::path err,
              std::chrono::milliseconds timeout);
  ~RunningCall();  // kills the group if it still runs
  RunningCall(const RunningCall&) = delete;
  RunningCall& operator=(const RunningCall&) = delete;

  pid_t pid() const { return pid_; }
  // The pid of the first process named comm among the call's descendants (or the call itself);
  // -1 when there is none.
  pid_t FindProcess(const std::string& comm) const;
  // Waits for the end (SIGKILL to the group at the timeout) and collects stdout and stderr.
  RunResult Wait();

 private:
  pid_t pid_;
  std::filesystem::path out_, err_;
  std::chrono::steady_clock::time_point deadline_;
  bool done_ = false;
};

class CallDir {
 public:
  CallDir();

  const std::filesystem::path& path() const { return work_.path(); }
  std::filesystem::path operator/(const std::string& name) const { return work_ / name; }

  void WriteSettings(const CallSettings& settings = {});
  void WriteAirportList(const std::string& text);  // NMB.LST, bytes as given
  void WriteScenario(const std::string& text);

  // The argv of the call (duatsim ... -- [faketime -f F] nimbath ARGS, or the variants).
  std::vector<std::string> Command(const CallOptions& options) const;
  RunResult Call(const CallOptions& options);
  std::unique_ptr<RunningCall> Start(const CallOptions& options);

  std::string Read(const std::string& name) const { return ReadFile(work_ / name); }
  bool Exists(const std::string& name) const;
  // Names of the files in the working directory, sorted.
  std::vector<std::string> Files() const;
  std::string Transcript() const { return ReadFile(side_ / "transcript.txt"); }

 private:
  TempDir work_, side_;
};

// Text with \r \n \t \\ \" \xNN escapes (duatsim's transcript, nimbath's line trace) as bytes.
std::string Unescaped(const std::string& text);
// Transcript readers: every byte the client (C>) or duatsim (S<) sent, decoded, in order.
std::string ClientBytes(const std::string& transcript);
std::string SimBytes(const std::string& transcript);
// The check lines ("OK   ..." / "FAIL ...") whose text starts with what.
std::vector<std::string> CheckLines(const std::string& transcript, const std::string& what);

// Text split at "\n" (a last line without one counts too).
std::vector<std::string> Lines(const std::string& text);
// Lines joined, each followed by "\n": what plain mode prints for them.
std::string PlainOut(const std::vector<std::string>& lines);

// The nine header lines of a report file.
std::string ExpectedReportHeader(const std::string& hhmm, const std::string& date,
                                 const std::string& id);
// The 74 bytes of a received line: the text, one NUL, spaces; or the text's first 74 bytes.
std::string Received74(const std::string& text);
// A report-file entry for a line the service sent: the 74 bytes (after the "." clean-up),
// CR LF, CR LF; or CR LF alone for a line stored empty ("$", ".$", "=====").
std::string ExpectedReportEntry(const std::string& sent);
// Entries for the reads of one sent line: a line over 79 characters arrives as a read of 79
// and the rest (again split at 79).
std::string ExpectedReportEntries(const std::string& sent);

// The lines CloseCall shows, in plain mode.
const std::vector<std::string>& ClosingLines();

// True when the named program is found on PATH (for GTEST_SKIP).
bool HaveTool(const std::string& name);

}  // namespace nimbath::e2e

#endif  // NIMBATH_TESTS_E2E_CALL_SUPPORT_H_
