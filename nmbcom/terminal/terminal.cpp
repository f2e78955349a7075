#include "nmbcom/terminal/terminal.h"

#include <cstdio>

#include "base/escape.h"
#include "nmbcom/startup/program_end.h"
#include "nmbcom/startup/utilities.h"
#include "ui/signals.h"

namespace nimbath {

void ShowLine(Session& session, const std::string& line) {
  if (line.empty()) return;
  ui::WindowSystem& ui = session.ui;
  ui.SetSelection(ui.Box().text().size(), 0);
  ui.InsertText(line);
  const std::string& text = ui.Box().text();
  if (text.size() > kLogLimit) ui.SetText(text.substr(text.size() - kLogKeep));
  ui.SetSelection(ui.Box().text().size(), 0);
}

void ShowStatus(Session& session, const std::string& text) { ShowLine(session, text + "\r\n"); }

void ClearTerminal(Session& session) {
  session.ui.SetSelection(0, 0);
  session.ui.InsertText("");
  session.ui.SetText("");
}

void PrepareTerminal(Session& session) {
  ClearTerminal(session);
  session.ui.SetLabelVisible(false);
  session.ui.SetTextColour(1);
}

bool CloseCall(Session& session) {
  ui::WindowSystem& ui = session.ui;
  const int port = session.config.port_number;
  ui.SetLabelVisible(false);
  ui.SetLabelCaption("Hanging up - Restoring COMM Port");
  ui.SetLabelVisible(true);
  ui.SetTextColour(1);
  ClearTerminal(session);
  for (const char* text :
       {"ENDING DUATS SESSION", "", "   Processing DISCONNECT", "   Please wait..."}) {
    ShowStatus(session, text);
  }
  const int hang_up = session.comm.HangUpModem(port);
  if (hang_up != 0) {
    ui.MessageBox("Hangup ERROR #        " + std::to_string(hang_up), "NMB ERROR REPORT");
    const std::string reason = session.comm.PortErrorText(port);
    NoteOnStderr(session, "hang-up failed (Hangup ERROR # " + std::to_string(hang_up) + ")" +
                              (reason.empty() ? "" : ": " + reason) +
                              "; closing the port drops DTR");
  }
  const int release = session.comm.UnInitializePort(port);
  if (release != 0) {
    ui.MessageBox("UnInitialize Port ERROR # " + std::to_string(release), "NMB ERROR REPORT");
    NoteOnStderr(session, "the port could not be released (UnInitialize Port ERROR # " +
                              std::to_string(release) + ")");
  }
  for (const char* text : {"", "OFFLINE", "", "   Restoring COMM Port"}) {
    ShowStatus(session, text);
  }
  BusyDelay(session, 50);
  return hang_up == 0 && release == 0;
}

int UnloadMainForm(Session& session) {
  const int r = session.comm.UnInitializePort(session.config.port_number);
  if (r != 0) {
    session.ui.MessageBox("COMM-DRV Error # " + SignedText(r), "UnInitializePort() Error");
  }
  const std::string signal = ui::UnloadSignalName();
  const std::string cause = signal.empty() ? "the window was closed" : "terminated by " + signal;
  // Closing the device drops DTR, which hangs a modem up; no AT command is sent on this path.
  NoteOnStderr(session, r == 0 ? cause + "; the line was dropped without modem commands" : cause);
  return kExitAborted;
}

bool AbortKey::OnKey(int key) {
  if (key != ui::kKeyEscape) return false;
  CloseCall(session_);
  NoteOnStderr(session_, ui::InterruptTaken() ? "call aborted (Ctrl-C)" : "call aborted (ESC)");
  throw ProgramEnd{kExitAborted};
}

void NoteOnStderr(Session& session, const std::string& text) {
  const std::string line = "nimbath: " + EscapeBytes(text, "") + "\n";
  ++session.notes_given;
  if (session.notes_at_once) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  } else {
    session.exit_notes.push_back(line);
  }
}

std::string SignedText(int n) { return (n < 0 ? "" : " ") + std::to_string(n); }

}  // namespace nimbath
