#include "nmbcom/startup/load_step.h"

#include <cstdint>
#include <fstream>
#include <sstream>

#include "nmbcom/dialogues/radar.h"
#include "nmbcom/dialogues/weather.h"
#include "nmbcom/records/program_end.h"
#include "nmbcom/records/utilities.h"
#include "nmbcom/startup/command_line.h"
#include "nmbcom/startup/settings_file.h"
#include "nmbcom/terminal/terminal.h"
#include "ui/palette.h"

namespace nimbath {

namespace {

// The desktop is filled with the medium shade (CP437 177).
constexpr std::uint8_t kDesktopFill = 177;

constexpr const char* kUnrecoverable = "UNRECOVERABLE ERROR";

// What the load step works on: the settings it writes, the handles and the notes.
struct Run {
  RunSettings& settings;
  Handles& io;
  Notes& notes;
};

[[noreturn]] void EndWithBox(Run& run, const char* message, int status, const std::string& note) {
  run.io.ui.MessageBox(message, kUnrecoverable);
  run.notes.Add(note);
  throw ProgramEnd{status};
}

std::string Quoted(const std::string& command_line) { return "\"" + command_line + "\""; }

void ApplyCommandLine(Run& run) {
  RunSettings& s = run.settings;
  const CommandLineChoice choice = ParseCommandLine(s.command_line);
  const std::string& line = s.command_line;
  switch (choice.problem) {
    case CommandLineProblem::kEmpty:
      EndWithBox(run, "Illegal Command Line Call", kExitUsage,
                 "no command line: name an airport, MULTI, RADAR or PARSE (try --help)");
    case CommandLineProblem::kOption:
      EndWithBox(run, "Illegal Command Line Call", kExitUsage,
                 Quoted(line) + ": a command line cannot begin with \"-\" (try --help)");
    case CommandLineProblem::kTooShort:
      s.full_display = choice.full_display;
      throw UsageError(Quoted(line) +
                       ": a command line needs at least five characters (try --help)");
    case CommandLineProblem::kIllegalIdentifier:
      EndWithBox(run, "Illegal location identifier", kExitUsage,
                 Quoted(choice.airport_slots[1]) +
                     ": illegal location identifier (no \"/\", \"\\\" or control characters)");
    case CommandLineProblem::kNone:
      break;
  }
  s.mode = choice.mode;
  s.full_display = choice.full_display;
  s.airport_slots = choice.airport_slots;
  s.report_type_slots = choice.report_type_slots;
  for (const std::string& note : CommandLineNotes(line, choice)) run.notes.Add(note);
}

void ReadAirportListFile(Run& run) {
  RunSettings& s = run.settings;
  const auto path = run.io.dir / "NMB.LST";
  if (!FileExists(path))
    EndWithBox(run, "NMB.LST not found.", kExitUsage,
               "NMB.LST: not found (MULTI reads the airports from it)");
  s.report_type_slots = ReportTypeSlots{};
  s.report_type_slots[1] = std::string(kMultiReportTypes);
  std::istringstream in(ReadSettingsFile(run.io.dir, run.io.ui, "NMB.LST", "an airport list"));
  AirportListLines lines;
  s.airport_slots = ReadAirportList(in, &lines);
  for (const std::string& airport : s.airport_slots) {
    if (!IsLegalIdentifier(airport)) {
      EndWithBox(run, "Illegal location identifier", kExitUsage,
                 "NMB.LST: " + Quoted(airport) +
                     ": illegal location identifier (no \"/\", \"\\\" or control characters)");
    }
  }
  const std::string ignored = IgnoredAirportsNote(s.airport_slots, lines);
  if (!ignored.empty()) run.notes.Add("NMB.LST: " + ignored);
}

// The port is closed (DTR dropped) before the box waits for a key: nobody may be there to
// press one, and the line must not stay connected meanwhile.
void ShowFatalBox(Run& run, const std::string& note) {
  run.io.comm.CloseAllPorts();
  try {
    run.io.ui.MessageBox("FATAL ERROR OCCURRED!", kUnrecoverable);
  } catch (const ui::Unloaded&) {
    // The window system went away while the box was up; the program ends all the same.
  }
  run.notes.Add(note);
}

}  // namespace

int LoadStep(RunSettings& settings, Handles& io, Notes& notes) {
  Run run{settings, io, notes};
  io.ui.SetDesktopLook(ui::kBlue, ui::kBlue, kDesktopFill);
  ApplyCommandLine(run);
  if (settings.mode == CommandMode::kMulti) ReadAirportListFile(run);
  if (settings.mode != CommandMode::kParse) {
    io.ui.SetCaption(std::string(CaptionFor(settings.mode)));
  }
  settings.config = ReadSettings(io.dir, io.ui);
  // From here on the settings are read-only.
  Call call(settings, io, notes);
  switch (settings.mode) {
    case CommandMode::kSingleAirport:
    case CommandMode::kMulti:
      WeatherDialogue(call);
      return kExitFailed;  // the dialogue returns only when there is no telephone number
    case CommandMode::kRadar:
      RadarDialogue(call);
      return kExitFailed;
    case CommandMode::kParse:
      break;
  }
  return kExitDone;
}

namespace {

// The window system went away: the unload event ends the run, aborted if it fails as well.
int StatusAfterUnload(Run& run) {
  try {
    return UnloadMainForm(run.settings, run.io, run.notes);
  } catch (...) {
    return kExitAborted;
  }
}

// The load step's status: its own ending, or the fatal box for an error that escaped it.
int LoadStepStatus(Run& run) {
  try {
    return LoadStep(run.settings, run.io, run.notes);
  } catch (const ProgramEnd& end) {
    return end.status;
  } catch (const ui::Unloaded&) {
    return StatusAfterUnload(run);
  } catch (const UsageError& e) {
    ShowFatalBox(run, e.what());
    return kExitUsage;
  } catch (const FileError& e) {
    ShowFatalBox(run, e.what());
    return kExitFailed;
  } catch (const std::exception& e) {
    ShowFatalBox(run, std::string("fatal error: ") + e.what());
    return kExitFailed;
  } catch (...) {
    ShowFatalBox(run, "fatal error");
    return kExitFailed;
  }
}

}  // namespace

int RunProgram(RunSettings& settings, Handles& io, Notes& notes) {
  Run run{settings, io, notes};
  AbortKey abort_key(settings, io, notes);
  io.ui.SetKeyHandler(&abort_key);
  const int status = LoadStepStatus(run);
  io.ui.SetKeyHandler(nullptr);
  // Every ending but success says why; the paths above name their cause, this is the floor.
  if (status != kExitDone && notes.given() == 0) {
    notes.Add("ended with status " + std::to_string(status));
  }
  return status;
}

}  // namespace nimbath
