// The rule ChooseBackend applies, over the facts it gathers, so that it can be tested.
#ifndef NIMBATH_UI_BACKEND_CHOICE_H_
#define NIMBATH_UI_BACKEND_CHOICE_H_

#include <functional>
#include <string>

#include "ui/window_system.h"

namespace nimbath::ui {

struct BackendFacts {
  const char* ui_env = nullptr;  // NIMBATH_UI, nullptr when unset
  bool stdin_tty = false;
  bool stdout_tty = false;
  const char* term = nullptr;  // TERM, nullptr when unset
  // The terminal on stdout in cells (TIOCGWINSZ); 0 x 0 when unknown.
  int width = 0;
  int height = 0;
};

// NIMBATH_UI "curses" or "plain" wins, any other value set means plain; else curses when both
// streams are terminals and TERM is set, not "dumb", and usable(TERM); else plain. usable is
// asked only when everything else says curses. Curses, forced or not, becomes plain when the
// terminal's size is known and narrower or shorter than the window; note (when given) then says
// so: "the terminal is 70x20, smaller than the 80x25 window; running in plain mode". It is left
// empty otherwise.
Backend ChooseBackendFor(const BackendFacts& facts, const std::function<bool(const char*)>& usable,
                         std::string* note = nullptr);

}  // namespace nimbath::ui

#endif  // NIMBATH_UI_BACKEND_CHOICE_H_
