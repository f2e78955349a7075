// Our text-mode window system: one full-screen window (MainForm) holding a multi-line text box
// (CommScreen) and a label (ESCLabel), modal message boxes, and the desktop behind them.
//
// Texts are CP437 bytes; only a backend's display converts them. The program calls into the
// window system and gets keys back only when it yields: Yield() reads every pending key and hands
// each to the key handler; a key the handler does not take is ordinary editing of the text box.
// Backends (window_system.cpp makes them):
//   curses    ncursesw full screen, chosen when stdin and stdout are terminals;
//   plain     each inserted line on stdout, boxes as "TITLE: message" on stderr, no keys;
//   recording tests only (tests/support): keeps every call, injects keys at the Nth yield.
// The window system going away (SIGTERM, SIGHUP, a second Ctrl-C) is its unload event: the
// backend throws Unloaded from the next yield, box or interrupt check, and the program runs its
// unload handling.
#ifndef NIMBATH_UI_WINDOW_SYSTEM_H_
#define NIMBATH_UI_WINDOW_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ui/text_box.h"

namespace nimbath::ui {

inline constexpr int kKeyEscape = 27;

// Thrown when the window system is unloaded; caught where the program ends.
struct Unloaded {};

// Receives the keys delivered at a yield. Returns true when it took the key (ESC); false leaves
// the key to the text box's ordinary editing. It may throw to end the program.
class KeyHandler {
 public:
  virtual ~KeyHandler() = default;
  virtual bool OnKey(int key) = 0;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // Title-bar and desktop background colours (PC colour numbers) and the desktop fill character.
  virtual void SetDesktopLook(int title_bar_colour, int desktop_colour, std::uint8_t fill) = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  // Makes MainForm visible; nothing when it is visible already.
  virtual void ShowWindow() = 0;

  // CommScreen. The model with its editing is shared by every backend.
  virtual const TextBox& Box() const = 0;
  // Puts the insertion point at pos with a selection of length (both clipped to the text).
  virtual void SetSelection(std::size_t pos, std::size_t length) = 0;
  // Replaces the selection with text and puts the insertion point after it.
  virtual void InsertText(const std::string& text) = 0;
  // Replaces the whole text; the insertion point goes to its start.
  virtual void SetText(const std::string& text) = 0;
  // One text colour for the whole box (PC colour number).
  virtual void SetTextColour(int colour) = 0;

  // ESCLabel.
  virtual void SetLabelCaption(const std::string& caption) = 0;
  virtual void SetLabelVisible(bool visible) = 0;

  // A modal box with an OK button; returns when the user dismisses it. A CR in message starts a
  // new line of the message.
  virtual void MessageBox(const std::string& message, const std::string& title) = 0;

  // Handles every pending event: keys go to the handler, then to the box's editing.
  virtual void Yield() = 0;
  virtual void SetKeyHandler(KeyHandler* handler) = 0;

  // Throws Unloaded when the window system is going away. Cheap; called after every wait.
  virtual void CheckUnload() = 0;

  // Gives the terminal back (curses: endwin) so that the program can write to stderr at its
  // end; nothing is drawn afterwards and boxes go to stderr. The destructor does it as well.
  virtual void Close() {}
};

// Which backend to use: NIMBATH_UI ("curses" or "plain") when set, else curses when stdin and
// stdout are terminals and TERM names a usable terminal, else plain.
enum class Backend { kCurses, kPlain };
// What the environment says of the choice, read by the entry with the options: NIMBATH_UI and
// TERM, each nullopt when unset (an empty value is set).
struct BackendEnvironment {
  std::optional<std::string> ui;
  std::optional<std::string> term;
};
// Anything else in NIMBATH_UI (set but neither word) chooses plain, and so does a terminal
// smaller than the 80x25 window, forced or not; note (when given) then says why, for a
// "nimbath: NOTE" line, and is empty otherwise (ui/backend_choice.h).
Backend ChooseBackend(const BackendEnvironment& env, std::string* note = nullptr);
// Also installs the SIGTERM/SIGHUP/SIGINT handlers (ui/signals.h) that both backends rely on.
std::unique_ptr<WindowSystem> MakeWindowSystem(Backend backend);

}  // namespace nimbath::ui

#endif  // NIMBATH_UI_WINDOW_SYSTEM_H_
