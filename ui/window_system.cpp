#include "ui/window_system.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "ui/backend_choice.h"
#include "ui/curses_window.h"
#include "ui/plain_window.h"
#include "ui/signals.h"

namespace nimbath::ui {

namespace {

Backend WantedBackend(const BackendFacts& facts, const std::function<bool(const char*)>& usable) {
  if (facts.ui_env != nullptr) {
    return std::strcmp(facts.ui_env, "curses") == 0 ? Backend::kCurses : Backend::kPlain;
  }
  if (!facts.stdin_tty || !facts.stdout_tty) return Backend::kPlain;
  if (facts.term == nullptr || facts.term[0] == '\0' || std::strcmp(facts.term, "dumb") == 0) {
    return Backend::kPlain;
  }
  return usable(facts.term) ? Backend::kCurses : Backend::kPlain;
}

}  // namespace

Backend ChooseBackendFor(const BackendFacts& facts, const std::function<bool(const char*)>& usable,
                         std::string* note) {
  if (note != nullptr) note->clear();
  const Backend wanted = WantedBackend(facts, usable);
  const bool size_known = facts.width > 0 && facts.height > 0;
  const bool small = facts.width < kWindowCols || facts.height < kWindowRows;
  if (wanted != Backend::kCurses || !size_known || !small) return wanted;
  // Cut, the window would hide its own lower rows or the text's right end.
  if (note != nullptr) {
    *note = "the terminal is " + std::to_string(facts.width) + "x" + std::to_string(facts.height) +
            ", smaller than the " + std::to_string(kWindowCols) + "x" +
            std::to_string(kWindowRows) + " window; running in plain mode";
  }
  return Backend::kPlain;
}

Backend ChooseBackend(const BackendEnvironment& env, std::string* note) {
  BackendFacts facts;
  facts.ui_env = env.ui ? env.ui->c_str() : nullptr;
  facts.stdin_tty = isatty(STDIN_FILENO) == 1;
  facts.stdout_tty = isatty(STDOUT_FILENO) == 1;
  facts.term = env.term ? env.term->c_str() : nullptr;
  const TerminalSize size = StdoutTerminalSize();
  facts.width = size.width;
  facts.height = size.height;
  return ChooseBackendFor(facts, CursesTerminalUsable, note);
}

std::unique_ptr<WindowSystem> MakeWindowSystem(Backend backend) {
  // Before curses starts, so that it leaves our SIGINT and SIGTERM handling alone.
  InstallSignalHandlers();
  if (backend == Backend::kCurses) return MakeCursesWindow();
  return std::make_unique<PlainWindow>();
}

}  // namespace nimbath::ui
