#include "nmbcom/startup/load_step.h"

#include <fstream>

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

[[noreturn]] void EndWithBox(Session& s, const char* message, int status) {
  s.ui.MessageBox(message, kUnrecoverable);
  throw ProgramEnd{status};
}

void ApplyCommandLine(Session& s) {
  const CommandLineChoice choice = ParseCommandLine(s.command_line);
  switch (choice.problem) {
    case CommandLineProblem::kEmpty:
    case CommandLineProblem::kOption:
      EndWithBox(s, "Illegal Command Line Call", kExitUsage);
    case CommandLineProblem::kTooShort:
      s.full_display = choice.full_display;
      throw UsageError("single-airport command line shorter than five characters");
    case CommandLineProblem::kIllegalIdentifier:
      EndWithBox(s, "Illegal location identifier", kExitUsage);
    case CommandLineProblem::kNone:
      break;
  }
  s.mode = choice.mode;
  s.full_display = choice.full_display;
  s.airport_slots = choice.airport_slots;
  s.report_type_slots = choice.report_type_slots;
}

void ReadAirportListFile(Session& s) {
  const auto path = s.dir / "NMB.LST";
  if (FileExists(path) == kFalse) EndWithBox(s, "NMB.LST not found.", kExitUsage);
  s.report_type_slots = Slots{};
  s.report_type_slots[1] = std::string(kMultiReportTypes);
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) throw FileError("cannot open " + path.string());
  s.airport_slots = ReadAirportList(in);
  for (int i = 1; i <= 6; ++i) {
    if (!IsLegalIdentifier(s.airport_slots[static_cast<std::size_t>(i)])) {
      EndWithBox(s, "Illegal location identifier", kExitUsage);
    }
  }
}

void ShowFatalBox(Session& s) {
  try {
    s.ui.MessageBox("FATAL ERROR OCCURRED!", kUnrecoverable);
  } catch (const ui::Unloaded&) {
    // The window system went away while the box was up; the program ends all the same.
  }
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
  } catch (const UsageError&) {
    ShowFatalBox(s);
    status = kExitUsage;
  } catch (...) {
    ShowFatalBox(s);
    status = kExitFailed;
  }
  s.ui.SetKeyHandler(nullptr);
  return status;
}

}  // namespace nimbath
