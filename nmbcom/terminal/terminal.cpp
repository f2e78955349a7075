#include "nmbcom/terminal/terminal.h"

#include <cstdio>

#include "nmbcom/records/program_end.h"
#include "nmbcom/records/utilities.h"
#include "ui/signals.h"

namespace nimbath {

void ShowLine(ui::WindowSystem& ui, const std::string& line) {
  if (line.empty()) return;
  ui.SetSelection(ui.Box().text().size(), 0);
  ui.InsertText(line);
  const std::string& text = ui.Box().text();
  if (text.size() > kLogLimit) ui.SetText(text.substr(text.size() - kLogKeep));
  ui.SetSelection(ui.Box().text().size(), 0);
}

void ShowStatus(ui::WindowSystem& ui, const std::string& text) { ShowLine(ui, text + "\r\n"); }

void ClearTerminal(ui::WindowSystem& ui) {
  ui.SetSelection(0, 0);
  ui.InsertText("");
  ui.SetText("");
}

void PrepareTerminal(ui::WindowSystem& ui) {
  ClearTerminal(ui);
  ui.SetLabelVisible(false);
  ui.SetTextColour(kStatusColour);
}

namespace {

// The label and the first status lines of the hang-up, on a cleared log.
void ShowDisconnecting(ui::WindowSystem& ui) {
  ui.SetLabelVisible(false);
  ui.SetLabelCaption("Hanging up - Restoring COMM Port");
  ui.SetLabelVisible(true);
  ui.SetTextColour(kStatusColour);
  ClearTerminal(ui);
  for (const char* text :
       {"ENDING DUATS SESSION", "", "   Processing DISCONNECT", "   Please wait..."}) {
    ShowStatus(ui, text);
  }
}

// Hangs the modem up; a failure gets its box and a note. Returns the driver's code.
int HangUp(Handles& io, int port, Notes& notes) {
  const int hang_up = io.comm.HangUpModem(port);
  if (hang_up != 0) {
    io.ui.MessageBox("Hangup ERROR #        " + std::to_string(hang_up), "NMB ERROR REPORT");
    const std::string reason = io.comm.PortErrorText(port);
    notes.Add("hang-up failed (Hangup ERROR # " + std::to_string(hang_up) + ")" +
              (reason.empty() ? "" : ": " + reason) + "; closing the port drops DTR");
  }
  return hang_up;
}

// Releases the port; a failure gets its box and a note. Returns the driver's code.
int ReleasePort(Handles& io, int port, Notes& notes) {
  const int release = io.comm.UnInitializePort(port);
  if (release != 0) {
    io.ui.MessageBox("UnInitialize Port ERROR # " + std::to_string(release), "NMB ERROR REPORT");
    notes.Add("the port could not be released (UnInitialize Port ERROR # " +
              std::to_string(release) + ")");
  }
  return release;
}

}  // namespace

bool CloseCall(const RunSettings& settings, Handles& io, Notes& notes) {
  const int port = settings.config.port_number;
  ShowDisconnecting(io.ui);
  const int hang_up = HangUp(io, port, notes);
  const int release = ReleasePort(io, port, notes);
  for (const char* text : {"", "OFFLINE", "", "   Restoring COMM Port"}) {
    ShowStatus(io.ui, text);
  }
  BusyDelay(io.clock, settings.delay_unit_ms, 50);
  return hang_up == 0 && release == 0;
}

int UnloadMainForm(const RunSettings& settings, Handles& io, Notes& notes) {
  const int r = io.comm.UnInitializePort(settings.config.port_number);
  if (r != 0) {
    io.ui.MessageBox("COMM-DRV Error # " + SignedText(r), "UnInitializePort() Error");
  }
  const std::string signal = ui::UnloadSignalName();
  const std::string cause = signal.empty() ? "the window was closed" : "terminated by " + signal;
  // Closing the device drops DTR, which hangs a modem up; no AT command is sent on this path.
  notes.Add(r == 0 ? cause + "; the line was dropped without modem commands" : cause);
  return kExitAborted;
}

bool AbortKey::OnKey(int key) {
  if (key != ui::kKeyEscape) return false;
  CloseCall(settings_, io_, notes_);
  notes_.Add(ui::InterruptTaken() ? "call aborted (Ctrl-C)" : "call aborted (ESC)");
  throw ProgramEnd{kExitAborted};
}

std::string SignedText(int n) { return (n < 0 ? "" : " ") + std::to_string(n); }

}  // namespace nimbath
