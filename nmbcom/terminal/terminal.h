// The call log in CommScreen, the ESC abort, and the two pieces of shutdown: CloseCall, which
// ends every call that reached the dialling, and the unload handling of MainForm.
//
// Every line the program shows during a call goes through ShowLine or ClearTerminal. The log
// holds at most 4096 characters after a ShowLine: past that it keeps its last 2048, cut
// wherever they begin. Keys are handled only when a dialogue yields: ESC runs CloseCall and
// ends the program (exit status 3); other keys only edit the box.
#ifndef NIMBATH_NMBCOM_TERMINAL_TERMINAL_H_
#define NIMBATH_NMBCOM_TERMINAL_TERMINAL_H_

#include <string>

#include "nmbcom/records/session.h"
#include "nmbcom/terminal/handles.h"
#include "nmbcom/terminal/notes.h"
#include "ui/palette.h"
#include "ui/window_system.h"

namespace nimbath {

inline constexpr std::size_t kLogLimit = 4096;
inline constexpr std::size_t kLogKeep = 2048;

// The log's text colours: blue for the call's status texts, black for an airport's turn, from
// its request to the end of its reports.
inline constexpr int kStatusColour = ui::kBlue;
inline constexpr int kReportColour = ui::kBlack;

// Appends one display line (text and CR LF) to the log; an empty line changes nothing.
void ShowLine(ui::WindowSystem& ui, const std::string& line);
// Shows a status text: the text followed by CR LF.
void ShowStatus(ui::WindowSystem& ui, const std::string& text);
// Empties the log; the insertion point goes to its start.
void ClearTerminal(ui::WindowSystem& ui);
// The call set-up of the window: ClearTerminal, ESCLabel hidden, text colour kStatusColour.
void PrepareTerminal(ui::WindowSystem& ui);

// Hangs up the settings' port, releases it, shows the eight closing lines and pauses. Reports a
// failed hang-up or release in its boxes and notes and goes on; does not end the program.
// Returns true when both the hang-up and the release succeeded.
bool CloseCall(const RunSettings& settings, Handles& io, Notes& notes);

// The unload handling: releases the port without any AT command (closing the device drops
// DTR), reports a failed release, and gives the exit status of an aborted run.
int UnloadMainForm(const RunSettings& settings, Handles& io, Notes& notes);

// What a key press in the window does: ESC closes the call and ends the program.
class AbortKey final : public ui::KeyHandler {
 public:
  AbortKey(const RunSettings& settings, Handles& io, Notes& notes)
      : settings_(settings), io_(io), notes_(notes) {}
  bool OnKey(int key) override;

 private:
  const RunSettings& settings_;
  Handles& io_;
  Notes& notes_;
};

// Decimal text of n; with a leading blank when n is not negative.
std::string SignedText(int n);

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_TERMINAL_TERMINAL_H_
