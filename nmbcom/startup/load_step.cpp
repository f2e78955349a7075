#include "nmbcom/startup/load_step.h"

#include <fstream>
#include <sstream>

#include "nmbcom/dialogues/radar.h"
#include "nmbcom/dialogues/weather.h"
#include "nmbcom/startup/command_line.h"
#include "nmbcom/startup/program_end.h"
#include "nmbcom/startup/settings.h"
#include "nmbcom/startup/utilities.h"
#include "nmbcom/terminal/terminal.h"

namespace nimbath {

namespace {

constexpr const char* kUnrecoverable = "UNRECOVERABLE ERROR";

[[noreturn]] void EndWithBox(Session& s, const char* message, int status, const std::string& note) {
  s.ui.MessageBox(message, kUnrecoverable);
  NoteOnStderr(s, note);
  throw ProgramEnd{status};
}

std::string Quoted(const std::string& command_line) { return "\"" + command_line + "\""; }

bool NoReportType(const Slots& slots) {
  for (int i = 1; i <= 6; ++i) {
    if (!slots[static_cast<std::size_t>(i)].empty()) return false;
  }
  return true;
}

void ApplyCommandLine(Session& s) {
  const CommandLineChoice choice = ParseCommandLine(s.command_line);
  const std::string& line = s.command_line;
  switch (choice.problem) {
    case CommandLineProblem::kEmpty:
      EndWithBox(s, "Illegal Command Line Call", kExitUsage,
                 "no command line: name an airport, MULTI, RADAR or PARSE (try --help)");
    case CommandLineProblem::kOption:
      EndWithBox(s, "Illegal Command Line Call", kExitUsage,
                 Quoted(line) + ": a command line cannot begin with \"-\" (try --help)");
    case CommandLineProblem::kTooShort:
      s.full_display = choice.full_display;
      throw UsageError(Quoted(line) +
                       ": a command line needs at least five characters (try --help)");
    case CommandLineProblem::kIllegalIdentifier:
      EndWithBox(s, "Illegal location identifier", kExitUsage,
                 Quoted(choice.airport_slots[1]) +
                     ": illegal location identifier (no \"/\", \"\\\" or control characters)");
    case CommandLineProblem::kNone:
      break;
  }
  s.mode = choice.mode;
  s.full_display = choice.full_display;
  s.airport_slots = choice.airport_slots;
  s.report_type_slots = choice.report_type_slots;
  if (s.mode == CommandMode::kSingleAirport && NoReportType(s.report_type_slots)) {
    NoteOnStderr(s,
                 "no report type selected; the shell eats unquoted backslashes: write nimbath '" +
                     s.airport_slots[1] + "  \\1'");
  }
}

void ReadAirportListFile(Session& s) {
  const auto path = s.dir / "NMB.LST";
  if (FileExists(path) == kFalse)
    EndWithBox(s, "NMB.LST not found.", kExitUsage,
               "NMB.LST: not found (MULTI reads the airports from it)");
  s.report_type_slots = Slots{};
  s.report_type_slots[1] = std::string(kMultiReportTypes);
  std::istringstream in(ReadSettingsFile(s, "NMB.LST", "an airport list"));
  s.airport_slots = ReadAirportList(in);
  for (int i = 1; i <= 6; ++i) {
    if (!IsLegalIdentifier(s.airport_slots[static_cast<std::size_t>(i)])) {
      EndWithBox(s, "Illegal location identifier", kExitUsage,
                 "NMB.LST: " + Quoted(s.airport_slots[static_cast<std::size_t>(i)]) +
                     ": illegal location identifier (no \"/\", \"\\\" or control characters)");
    }
  }
}

// The port is closed (DTR dropped) before the box waits for a key: nobody may be there to
// press one, and the line must not stay connected meanwhile.
void ShowFatalBox(Session& s, const std::string& note) {
  s.comm.CloseAllPorts();
  try {
    s.ui.MessageBox("FATAL ERROR OCCURRED!", kUnrecoverable);
  } catch (const ui::Unloaded&) {
    // The window system went away while the box was up; the program ends all the same.
  }
  NoteOnStderr(s, note);
}

}  // namespace

int LoadStep(Session& s) {
  s.ui.SetDesktopLook(1, 1, 177);
  ApplyCommandLine(s);
  if (s.mode == CommandMode::kMulti) ReadAirportListFile(s);
  if (s.mode != CommandMode::kParse) s.ui.SetCaption(std::string(CaptionFor(s.mode)));
  ReadSettings(s);
  switch (s.mode) {
    case CommandMode::kSingleAirport:
    case CommandMode::kMulti:
      WeatherDialogue(s);
      return kExitFailed;  // the dialogue returns only when there is no telephone number
    case CommandMode::kRadar:
      RadarDialogue(s);
      return kExitFailed;
    case CommandMode::kParse:
      break;
  }
  return kExitDone;
}

int RunProgram(Session& s) {
  AbortKey abort_key(s);
  s.ui.SetKeyHandler(&abort_key);
  int status = kExitFailed;
  try {
    status = LoadStep(s);
  } catch (const ProgramEnd& end) {
    status = end.status;
  } catch (const ui::Unloaded&) {
    try {
      status = UnloadMainForm(s);
    } catch (...) {
      status = kExitAborted;
    }
  } catch (const UsageError& e) {
    ShowFatalBox(s, e.what());
    status = kExitUsage;
  } catch (const FileError& e) {
    ShowFatalBox(s, e.what());
    status = kExitFailed;
  } catch (const std::exception& e) {
    ShowFatalBox(s, std::string("fatal error: ") + e.what());
    status = kExitFailed;
  } catch (...) {
    ShowFatalBox(s, "fatal error");
    status = kExitFailed;
  }
  s.ui.SetKeyHandler(nullptr);
  // Every ending but success says why; the paths above name their cause, this is the floor.
  if (status != kExitDone && s.notes_given == 0) {
    NoteOnStderr(s, "ended with status " + std::to_string(status));
  }
  return status;
}

}  // namespace nimbath
