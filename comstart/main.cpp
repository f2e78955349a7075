// nimbath: fetches aviation weather from the DUATS briefing service by modem.
//
// The entry makes the platform objects, saves the command line and runs the load step; the
// window system's destructor restores the terminal before anything more goes to stderr.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comm/clock.h"
#include "comm/comm_drv.h"
#include "comm/line_trace.h"
#include "comm/termios_device.h"
#include "nmbcom/startup/command_line.h"
#include "nmbcom/startup/descriptors.h"
#include "nmbcom/startup/load_step.h"
#include "nmbcom/startup/session.h"
#include "ui/signals.h"
#include "ui/window_system.h"

namespace {

// NIMBATH_TRACE=FILE asks for a trace of the line. False (after saying why) when FILE cannot
// be opened: the user asked for the trace, so the call does not go ahead without it.
bool OpenLineTrace(const nimbath::Clock& clock, std::unique_ptr<nimbath::comm::LineTrace>* trace) {
  const char* path = std::getenv("NIMBATH_TRACE");
  if (path == nullptr || *path == '\0') return true;
  std::string reason;
  *trace = nimbath::comm::LineTrace::Open(path, clock, &reason);
  if (*trace && !(*trace)->note().empty()) {
    std::fprintf(stderr, "nimbath: TRACE: %s\n", (*trace)->note().c_str());
  }
  if (*trace) return true;
  std::fprintf(stderr, "nimbath: NIMBATH_TRACE: %s\n", reason.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (!nimbath::OpenStandardDescriptors()) return 1;  // before anything is opened
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const auto info = nimbath::InformationText(args)) {
    std::fputs(info->c_str(), stdout);
    return 0;
  }
  nimbath::SystemClock clock;
  nimbath::comm::TermiosOpener opener;
  std::unique_ptr<nimbath::comm::LineTrace> trace;
  if (!OpenLineTrace(clock, &trace)) return 1;
  std::optional<nimbath::comm::TracingOpener> traced;
  nimbath::comm::DeviceOpener* port_opener = &opener;
  if (trace) port_opener = &traced.emplace(opener, *trace);
  nimbath::comm::CommDriver comm(*port_opener, clock);
  nimbath::ui::InstallSignalHandlers();
  const nimbath::ui::Backend backend = nimbath::ui::ChooseBackend();
  auto window = nimbath::ui::MakeWindowSystem(backend);

  nimbath::Session session(*window, comm, clock, ".");
  session.command_line = nimbath::CommandLineFromArgs(args);
  session.delay_unit_ms = nimbath::DelayUnitMs(std::getenv("NIMBATH_DELAY_UNIT_MS"));
  session.notes_at_once = backend == nimbath::ui::Backend::kPlain;
  clock.SetInterruptCheck([&window] { window->CheckUnload(); });

  const int status = nimbath::RunProgram(session);

  clock.SetInterruptCheck({});
  window.reset();
  for (const std::string& note : session.exit_notes) std::fputs(note.c_str(), stderr);
  if (trace && !trace->error().empty()) {
    std::fprintf(stderr, "nimbath: NIMBATH_TRACE: %s\n", trace->error().c_str());
  }
  return status;
}
