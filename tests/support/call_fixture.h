// A whole call over the fakes, for tests of the opening, the prompt step, the closing sequence
// and the dialogues built on them.
//
// CallFixture owns a FakeClock, a FakeOpener, the real CommDriver over them, a RecordingWindow,
// a scenario for duatsim's modem and service (SimFarEnd) on the port's device, a fresh temporary
// directory, the handles made of these, the run's settings, the notes and a Call of all of them.
// The settings start with StandardConfig(), FullDisplay off and BusyDelay's unit 0; the stderr
// notes are collected in notes.waiting(). A test changes settings.config or settings.full_display,
// fills scenario (airports and faults for duatsim's service, or a free-form far end through
// script(); AddOpening gives the usual start) and calls Run with the code under test. The far end
// is made from the scenario at its first use, by Run at the latest. Run plays the program's end
// as the load step does: the key handler is AbortKey, ProgramEnd gives its status, an unload runs
// UnloadMainForm. The window unloads at yield kYieldGuard or at the program's CheckUnload call
// kCheckGuard, so that a wait for a prompt that never comes ends a broken test with status 3
// instead of spinning on the fake clock for ever.
//
//   CallFixture call;
//   AddOpening(call.script()).Send("MAIN MENU?\r\n").Expect("1");
//   EXPECT_EQ(call.Run([&] { OpenCall(call.context, DialogueKind::kWeather); ... }), kExitDone);
//   EXPECT_EQ(call.device().written(), "ATQ0V1\r...");
//
// Members are declared in the order they depend on each other, so they are torn down safely.
#ifndef NIMBATH_TESTS_SUPPORT_CALL_FIXTURE_H_
#define NIMBATH_TESTS_SUPPORT_CALL_FIXTURE_H_

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comm/comm_drv.h"
#include "nmbcom/dialogues/call.h"
#include "nmbcom/records/session.h"
#include "nmbcom/terminal/handles.h"
#include "nmbcom/terminal/notes.h"
#include "sim/scenario.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_device.h"
#include "tests/support/recording_window.h"
#include "tests/support/scenario_script.h"
#include "tests/support/sim_far_end.h"

namespace nimbath::testing {

// What the standard opening's service sends: the go-ahead, then the access-code prompt.
inline constexpr char kEnqText[] = "\x05";
inline constexpr char kAccessCodePrompt[] = "Enter Access Code.....?";
// The telephone number of StandardConfig().
inline constexpr char kStandardNumber[] = "5551234";

// COM1 (3F8, IRQ 4) at 2400 bit/s, tone dialling of kStandardNumber, a wait time of 36 ticks,
// buffers 4096/2048, 8N1: what ReadSettings makes of a typical NMB.CNF.
SessionConfig StandardConfig();

// duatsim's defaults, with the dial taking 3 s from the dial line to CONNECT.
sim::Scenario StandardScenario();

// Appends a scripted far end's side of the opening: ENQ, the program's CR, the access-code
// prompt and the program's CR. Returns script for chaining.
ScriptBuilder AddOpening(ScriptBuilder script);

// The bytes the program writes for the opening up to its answer to the access-code prompt, when
// the modem answers at once: attention, "ATE1", the dial line, CR for ENQ, CR for the prompt.
std::string OpeningBytes(const std::string& dial_line = std::string("ATDT") + kStandardNumber);
// The bytes of HangUpModem for a modem on line: "ATQ0V1" CR (data to the service), the escape,
// "ATH" CR.
std::string HangUpBytes();

// The window calls ShowLine makes for each text (text CR LF) on a log whose text is `before`,
// one entry a line as in RecordingWindow::TranscriptText(). Only for texts that keep the log
// within its limit.
std::string ShowTranscript(const std::string& before, const std::vector<std::string>& texts);
// The window calls of CloseCall, with `boxes` (transcript entries of its message boxes, each
// ending in a newline) between the first four closing lines and the last four.
std::string CloseCallTranscript(const std::string& boxes = "");
// The log after CloseCall: the eight closing lines, each with CR LF.
std::string ClosingLog();

// The window's meaningful calls as a list, one entry each: a shown text escaped by EscapeBytes
// without its CR LF, "<clear>" for the emptying SetText, every other call but SetSelection and
// Yield as its transcript entry in brackets ("<label on>", "<colour 1>", "<key 27>", "<box
// T|M>"). A whole call compares as one list this way, with the received lines as shown.
std::vector<std::string> WindowLog(const RecordingWindow& window);
// The WindowLog of OpenCall with StandardConfig(), from ShowWindow to the log-on step's "<label
// on>" (what the log-on step shows of the service's lines follows it).
std::vector<std::string> OpeningLog(DialogueKind kind, bool full_display);
// The WindowLog of CloseCall without boxes.
std::vector<std::string> CloseCallLog();

class CallFixture {
 public:
  // Run's result when the code under test returned instead of ending the program.
  static constexpr int kReturned = -1000;
  // The yield and the CheckUnload call at which the window unloads, unless the test ended.
  static constexpr int kYieldGuard = 10000;
  static constexpr int kCheckGuard = 100000;

  // The far end sits on the device of settings.config.port_number (COM1 of StandardConfig).
  CallFixture();
  // The same in dir, an empty directory that exists, instead of a fresh temporary one; dir is
  // the caller's and stays.
  explicit CallFixture(std::filesystem::path dir);
  // The same with the serial settings the driver is given (its set-up commands, its devices).
  explicit CallFixture(comm::SerialSettings serial);
  ~CallFixture();  // removes its own temporary directory with everything in it
  CallFixture(const CallFixture&) = delete;
  CallFixture& operator=(const CallFixture&) = delete;

  // Runs body as the load step runs a dialogue and returns the exit status it ends with, or
  // kReturned. Other exceptions pass through.
  int Run(const std::function<void()>& body);

  // The device of settings.config.port_number (made on first use).
  comm::FakeDevice& device() { return opener.Device(settings.config.port_number); }
  // duatsim's modem and service on that device, made from scenario at the first call.
  SimFarEnd& far_end();
  const sim::Modem& modem() { return far_end().modem(); }
  // Steps of a free-form far end, appended to scenario.script.
  ScriptBuilder script() { return ScriptBuilder(scenario); }
  // The session's directory: empty at the start; the fixture's own is removed with it.
  const std::filesystem::path& dir() const { return io.dir; }
  // Every file in it by name, with its whole content.
  std::map<std::string, std::string> files() const;

  // A line the program wrote to the device, without its CR, with the clock's time at the write
  // that ended it (monotonic and local).
  struct SentLine {
    std::string text;
    Clock::TimePoint time;
    LocalTime local;
  };
  // Every line written so far, modem commands included, in order.
  std::vector<SentLine> SentLines();

  FakeClock clock;
  comm::FakeOpener opener{clock};
  comm::CommDriver driver{opener, clock};
  RecordingWindow window;
  sim::Scenario scenario = StandardScenario();
  RunSettings settings;
  Handles io;
  Notes notes{false};
  Call context{settings, io, notes};

 private:
  CallFixture(std::filesystem::path dir, comm::SerialSettings serial);
  std::unique_ptr<SimFarEnd> far_end_;
  bool owns_dir_ = false;
};

}  // namespace nimbath::testing

#endif  // NIMBATH_TESTS_SUPPORT_CALL_FIXTURE_H_
