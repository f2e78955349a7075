#include "ui/window_system.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "ui/backend_choice.h"
#include "ui/curses_window.h"
#include "ui/plain_window.h"
#include "ui/signals.h"

namespace nimbath::ui {

Backend ChooseBackendFor(const BackendFacts& facts,
                         const std::function<bool(const char*)>& usable) {
  if (facts.ui_env != nullptr) {
    return std::strcmp(facts.ui_env, "curses") == 0 ? Backend::kCurses : Backend::kPlain;
  }
  if (!facts.stdin_tty || !facts.stdout_tty) return Backend::kPlain;
  if (facts.term == nullptr || facts.term[0] == '\0' || std::strcmp(facts.term, "dumb") == 0) {
    return Backend::kPlain;
  }
  return usable(facts.term) ? Backend::kCurses : Backend::kPlain;
}

Backend ChooseBackend() {
  BackendFacts facts;
  facts.ui_env = std::getenv("NIMBATH_UI");
  facts.stdin_tty = isatty(STDIN_FILENO) == 1;
  facts.stdout_tty = isatty(STDOUT_FILENO) == 1;
  facts.term = std::getenv("TERM");
  return ChooseBackendFor(facts, CursesTerminalUsable);
}

std::unique_ptr<WindowSystem> MakeWindowSystem(Backend backend) {
  // Before curses starts, so that it leaves our SIGINT and SIGTERM handling alone.
  InstallSignalHandlers();
  if (backend == Backend::kCurses) return MakeCursesWindow();
  return std::make_unique<PlainWindow>();
}

}  // namespace nimbath::ui
