// nimbath: fetches aviation weather from the DUATS briefing service by modem.
//
// The entry reads the options, makes the platform objects, saves the command line and runs the
// load step; the window system's destructor restores the terminal before anything more goes to
// stderr.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/escape.h"
#include "comm/comm_drv.h"
#include "comm/line_trace.h"
#include "comm/termios_device.h"
#include "nmbcom/records/program_end.h"
#include "nmbcom/records/session.h"
#include "nmbcom/startup/command_line.h"
#include "nmbcom/startup/descriptors.h"
#include "nmbcom/startup/load_step.h"
#include "nmbcom/startup/options.h"
#include "nmbcom/startup/settings_check.h"
#include "nmbcom/terminal/handles.h"
#include "nmbcom/terminal/notes.h"
#include "ui/signals.h"
#include "ui/window_system.h"

namespace {

// A bad option: the GNU tools' two lines, status 2.
int UsageFailure(const std::string& error) {
  std::fprintf(stderr, "nimbath: %s\nTry 'nimbath --help'.\n",
               nimbath::EscapeBytes(error, "").c_str());
  return nimbath::kExitUsage;
}

// --trace FILE (or NIMBATH_TRACE) asks for a trace of the line. False (after saying why) when
// FILE cannot be opened: the user asked for the trace, so the call does not go ahead without it.
bool OpenLineTrace(const nimbath::Clock& clock, const std::string& path,
                   std::unique_ptr<nimbath::comm::LineTrace>* trace) {
  if (path.empty()) return true;
  std::string reason;
  *trace = nimbath::comm::LineTrace::Open(path, clock, &reason);
  if (*trace && !(*trace)->note().empty()) {
    std::fprintf(stderr, "nimbath: TRACE: %s\n", (*trace)->note().c_str());
  }
  if (*trace) return true;
  std::fprintf(stderr, "nimbath: TRACE: %s\n", reason.c_str());
  return false;
}

// -C DIR: every file of the run lives there. The trace was opened before, so a relative trace
// path means what it means where the user typed it.
bool EnterDirectory(const std::string& dir) {
  if (dir.empty() || chdir(dir.c_str()) == 0) return true;
  std::fprintf(stderr, "nimbath: %s: %s\n", nimbath::EscapeBytes(dir, "").c_str(),
               std::strerror(errno));
  return false;
}

// --check: what a call would use, on stdout; never opens the device.
int RunCheck(nimbath::Handles& io, const nimbath::comm::SerialSettings& serial) {
  int status = nimbath::kExitFailed;
  try {
    status = nimbath::CheckSettings(io, serial, std::cout);
  } catch (const nimbath::ui::Unloaded&) {
    std::cout.flush();  // what was checked so far comes first in a shared log
    std::fprintf(stderr, "nimbath: terminated by %s\n", nimbath::ui::UnloadSignalName());
    return nimbath::kExitAborted;
  }
  std::cout.flush();
  if (status != nimbath::kExitDone) {
    std::fputs("nimbath: a call would fail with these settings (see FAILS above)\n", stderr);
  }
  return status;
}

// What the options settle before anything is opened: an error, --help, --version, a command line
// given to --check. The status to end with, or none to go on.
std::optional<int> EarlyEnd(const nimbath::OptionsResult& parsed) {
  if (!parsed.error.empty()) return UsageFailure(parsed.error);
  const nimbath::Options& options = parsed.options;
  if (options.info == nimbath::Options::Info::kHelp) {
    return std::fputs(nimbath::HelpText().c_str(), stdout), nimbath::kExitDone;
  }
  if (options.info == nimbath::Options::Info::kVersion) {
    return std::fputs(nimbath::VersionText().c_str(), stdout), nimbath::kExitDone;
  }
  if (options.check && !options.command_args.empty()) {
    return UsageFailure("--check takes no command line");
  }
  return std::nullopt;
}

// What the line does not show goes to the trace: the opener's "no lock file (...)", once, and
// the set-up commands a dial will send, ahead of their bytes.
void TraceNotices(nimbath::comm::LineTrace& trace, nimbath::comm::TermiosOpener& opener,
                  nimbath::comm::CommDriver& comm) {
  const auto to_trace = [&trace](const std::string& text) { trace.Event(text); };
  opener.SetNoticeSink(to_trace);
  comm.SetNoticeSink(to_trace);
}

// The check shows no window: its lines are for stdout, whatever the terminal. A note on the
// choice (a terminal too small for the window) is only information: the run goes on.
nimbath::ui::Backend ChooseWindow(const nimbath::Options& options) {
  if (options.plain || options.check) return nimbath::ui::Backend::kPlain;
  std::string note;
  const nimbath::ui::Backend backend = nimbath::ui::ChooseBackend(options.window, &note);
  if (!note.empty()) std::fprintf(stderr, "nimbath: %s\n", note.c_str());
  return backend;
}

// The run's settings from the options: the saved command line, the delay unit, the call limit.
nimbath::RunSettings RunSettingsFrom(const nimbath::Options& options) {
  nimbath::RunSettings settings;
  settings.command_line = nimbath::CommandLineFromArgs(options.command_args);
  settings.delay_unit_ms = options.delay_unit_ms;
  settings.call_limit = std::chrono::minutes(options.call_limit_minutes);
  return settings;
}

// After the window is closed: the notes, then a trace that failed on the way.
void FinishNotes(nimbath::Notes& notes, const nimbath::comm::LineTrace* trace) {
  notes.PrintWaiting(stderr);
  if (trace != nullptr && !trace->error().empty()) {
    std::fprintf(stderr, "nimbath: TRACE: %s\n", trace->error().c_str());
  }
}

// The window, the run's settings and notes over the ports: the check or the load step, then
// the notes once the window is closed.
int RunInWindow(const nimbath::Options& options, nimbath::Clock& clock,
                nimbath::comm::CommDriver& comm, const nimbath::comm::LineTrace* trace) {
  nimbath::ui::InstallSignalHandlers();
  const nimbath::ui::Backend backend = ChooseWindow(options);
  auto window = nimbath::ui::MakeWindowSystem(backend);
  nimbath::Handles io{*window, comm, clock, "."};
  nimbath::RunSettings settings = RunSettingsFrom(options);
  nimbath::Notes notes(backend == nimbath::ui::Backend::kPlain);
  clock.SetInterruptCheck([&window] { window->CheckUnload(); });
  const int status =
      options.check ? RunCheck(io, options.serial) : nimbath::RunProgram(settings, io, notes);
  clock.SetInterruptCheck({});
  window.reset();  // restores the terminal before anything more goes to stderr
  FinishNotes(notes, trace);
  return status;
}

// The serial ports, traced when a trace is open; they close after the window and the notes.
int RunWithPorts(const nimbath::Options& options, nimbath::Clock& clock,
                 nimbath::comm::LineTrace* trace) {
  nimbath::comm::TermiosOpener opener(options.serial);
  std::optional<nimbath::comm::TracingOpener> traced;
  nimbath::comm::DeviceOpener* port_opener = &opener;
  if (trace != nullptr) port_opener = &traced.emplace(opener, *trace, options.serial);
  nimbath::comm::CommDriver comm(*port_opener, clock, options.serial);
  if (trace != nullptr) TraceNotices(*trace, opener, comm);
  return RunInWindow(options, clock, comm, trace);
}

}  // namespace

int main(int argc, char** argv) {
  if (!nimbath::OpenStandardDescriptors()) return 1;  // before anything is opened
  const std::vector<std::string> args(argv + 1, argv + argc);
  const nimbath::OptionsResult parsed =
      nimbath::ParseOptions(args, [](const char* name) { return std::getenv(name); });
  if (const std::optional<int> status = EarlyEnd(parsed)) return *status;
  const nimbath::Options& options = parsed.options;

  nimbath::SystemClock clock;
  std::unique_ptr<nimbath::comm::LineTrace> trace;
  if (!OpenLineTrace(clock, options.trace, &trace)) return nimbath::kExitFailed;
  if (!EnterDirectory(options.directory)) return nimbath::kExitUsage;
  return RunWithPorts(options, clock, trace.get());
}
