// The rule ChooseBackend applies, over the facts it gathers, so that it can be tested.
#ifndef NIMBATH_UI_BACKEND_CHOICE_H_
#define NIMBATH_UI_BACKEND_CHOICE_H_

#include <functional>

#include "ui/window_system.h"

namespace nimbath::ui {

struct BackendFacts {
  const char* ui_env = nullptr;  // NIMBATH_UI, nullptr when unset
  bool stdin_tty = false;
  bool stdout_tty = false;
  const char* term = nullptr;  // TERM, nullptr when unset
};

// NIMBATH_UI "curses" or "plain" wins, any other value set means plain; else curses when both
// streams are terminals and TERM is set, not "dumb", and usable(TERM); else plain. usable is
// asked only when everything else says curses.
Backend ChooseBackendFor(const BackendFacts& facts, const std::function<bool(const char*)>& usable);

}  // namespace nimbath::ui

#endif  // NIMBATH_UI_BACKEND_CHOICE_H_
