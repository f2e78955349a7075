// A small program around the window system for the real-terminal test: it sets the program's
// desktop look and a caption, shows the "Illegal Command Line Call" box when asked, shows the
// window with a few lines and yields until ESC. What it gets goes to a report file, a line each:
//   pid N       at start
//   ready       the window is shown
//   key K       a key delivered at a yield (ESC, 27, ends the probe)
//   unloaded    the window system was unloaded (SIGTERM, SIGHUP, a second Ctrl-C)
//   exit        the window system is closed and the terminal given back
// Usage: ui_probe REPORT_FILE CAPTION [--box]
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "ui/window_system.h"

namespace {

class Report {
 public:
  explicit Report(const char* path) : file_(std::fopen(path, "w")) {}
  ~Report() {
    if (file_ != nullptr) std::fclose(file_);
  }
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;
  void Line(const std::string& line) {
    if (file_ == nullptr) return;
    std::fprintf(file_, "%s\n", line.c_str());
    std::fflush(file_);
  }

 private:
  std::FILE* file_;
};

struct EscapePressed {};

class ProbeKeys : public nimbath::ui::KeyHandler {
 public:
  explicit ProbeKeys(Report& report) : report_(report) {}
  bool OnKey(int key) override {
    report_.Line("key " + std::to_string(key));
    if (key == nimbath::ui::kKeyEscape) throw EscapePressed{};
    return false;
  }

 private:
  Report& report_;
};

void ShowLine(nimbath::ui::WindowSystem& window, const std::string& line) {
  window.SetSelection(window.Box().text().size(), 0);
  window.InsertText(line);
  window.SetSelection(window.Box().text().size(), 0);
}

// Yields, and between yields waits for input the way the program's waits do.
void YieldUntilEscape(nimbath::ui::WindowSystem& window) {
  for (;;) {
    window.Yield();
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 200) < 0 && errno == EINTR) window.CheckUnload();
  }
}

int RunProbe(Report& report, const std::string& caption, bool box) {
  // The curses window at any size: a small screen's clipping is one of the things looked at
  // (the program itself runs plain in a terminal smaller than the window).
  auto window = nimbath::ui::MakeWindowSystem(nimbath::ui::Backend::kCurses);
  ProbeKeys keys(report);
  window->SetKeyHandler(&keys);
  window->SetDesktopLook(1, 1, 177);
  window->SetCaption(caption);
  int status = 0;
  try {
    if (box) window->MessageBox("Illegal Command Line Call", "UNRECOVERABLE ERROR");
    window->ShowWindow();
    window->SetTextColour(1);
    ShowLine(*window, "NIMBATH PROBE\r\n");
    ShowLine(*window, "\r\n");
    ShowLine(*window, "   Escape shown: \x1b[31mRED\r\n");
    report.Line("ready");
    YieldUntilEscape(*window);
  } catch (const EscapePressed&) {
    status = 3;
  } catch (const nimbath::ui::Unloaded&) {
    report.Line("unloaded");
    window->MessageBox("Unloaded", "PROBE");
    status = 3;
  }
  window->Close();
  report.Line("exit");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ui_probe REPORT_FILE CAPTION [--box]\n");
    return 2;
  }
  Report report(argv[1]);
  report.Line("pid " + std::to_string(getpid()));
  return RunProbe(report, argv[2], argc > 3 && std::string(argv[3]) == "--box");
}
