// The curses backend: the real full-screen window on an ncursesw terminal. This header keeps
// <curses.h> out of everything else.
//
// The screen is taken only when ShowWindow or a message box first needs it, so a run that never
// shows anything leaves the terminal alone. Layout in cells, as on an 80x25 PC screen:
//   MainForm    at 0,0, 80x25, black on grey, single-line border, the caption centred in a
//               title bar on the top border row;
//   CommScreen  inside the window at 1,0, 78x21 with a single-line border, text in the box's
//               colour on grey, rows wrapped at the box's width, the insertion point kept in
//               view (the newest rows after every ShowLine);
//   ESCLabel    inside the window at 22,16, 46x1, red on grey, caption centred;
//   desktop     the rest of the screen (all of it before ShowWindow), the desktop colour filled
//               with the fill character.
// A screen made smaller during the run shows what fits (the program starts plain on one smaller
// from the start, ui/backend_choice.h); a resize redraws. Message boxes are modal and centred over
// the window's area with an OK button that Enter, Space or ESC presses; other keys are ignored.
// Every byte is drawn as its CP437 glyph (ui/cp437.h), control bytes included.
// Keys: Yield reads every key pending without waiting; keys typed meanwhile stay queued in the
// terminal. cbreak keeps ISIG, so Ctrl-C arrives as SIGINT (ui/signals.h) and stands for ESC.
// After the unload was thrown, or after SIGHUP, a box no longer waits: the screen is given back
// (not drawn again after SIGHUP) and the box goes to stderr as "TITLE: message". Close() and the
// destructor give the terminal back (endwin).
#ifndef NIMBATH_UI_CURSES_WINDOW_H_
#define NIMBATH_UI_CURSES_WINDOW_H_

#include <memory>

#include "ui/window_system.h"

namespace nimbath::ui {

// A curses window; the screen is started on first need.
std::unique_ptr<WindowSystem> MakeCursesWindow();

// The window's size in cells; a smaller terminal would cut it.
inline constexpr int kWindowCols = 80;
inline constexpr int kWindowRows = 25;

// Whether the terminfo entry term (the TERM value) can be loaded; touches no screen.
bool CursesTerminalUsable(const char* term);

// The size in cells of the terminal on stdout (TIOCGWINSZ); 0 x 0 when stdout is no terminal
// or the terminal does not say. Touches no screen.
struct TerminalSize {
  int width = 0;
  int height = 0;
};
TerminalSize StdoutTerminalSize();

}  // namespace nimbath::ui

#endif  // NIMBATH_UI_CURSES_WINDOW_H_
