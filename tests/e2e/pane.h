// Helpers for the tests that drive a program in a tmux pane: running a shell command, waiting
// for a screen or a file with one patience for all of them, and splitting a captured pane into
// rows and cells.
#ifndef NIMBATH_TESTS_E2E_PANE_H_
#define NIMBATH_TESTS_E2E_PANE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace nimbath::e2e {

// The patience of NIMBATH_TEST_WAIT_S (whole seconds above 0), else 60 s.
std::chrono::seconds PaneWaitFromEnvironment();

// How long a terminal test waits for anything: a screen, a file, a process. Generous, because a
// machine loaded by parallel builds can hold a pane or a program back for many seconds; a wait
// that holds returns as soon as it holds, so only a failing test waits this long. The
// environment variable NIMBATH_TEST_WAIT_S (seconds) overrides the 60 s.
inline const std::chrono::seconds kPaneWait = PaneWaitFromEnvironment();

// Looks at done every 20 ms until it holds or kPaneWait has passed. A failure carries show()
// as it was when the wait gave up: the pane, so that every failed wait shows the screen.
::testing::AssertionResult WaitUntil(const std::function<bool()>& done,
                                     const std::function<std::string()>& show);

// Runs a shell command and returns its stdout.
std::string Shell(const std::string& command);
// The rows of a captured pane.
std::vector<std::string> Rows(const std::string& pane);
// The cells of a captured row, each UTF-8 character one cell.
std::vector<std::string> Cells(const std::string& row);

// A tmux server of a test's own, its socket in the given directory; killed when it goes.
class TmuxServer {
 public:
  explicit TmuxServer(const std::filesystem::path& dir) : socket_((dir / "tmux.sock").string()) {}
  ~TmuxServer() { Run("kill-server 2>/dev/null"); }
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  // True when tmux is installed.
  static bool Available() { return !Shell("command -v tmux").empty(); }
  // Runs a tmux command against this server and returns its stdout.
  std::string Run(const std::string& args) const {
    return Shell("tmux -S '" + socket_ + "' " + args);
  }
  // The text of target's pane (capture-pane -p).
  std::string Capture(const std::string& target) const {
    return Run("capture-pane -p -t '" + target + "'");
  }
  // Captures target's pane until done(pane) holds (see WaitUntil); *last gets the last capture.
  ::testing::AssertionResult WaitForPane(const std::string& target,
                                         const std::function<bool(const std::string&)>& done,
                                         std::string* last = nullptr) const;
  // Waits until done() holds (a file, a process); a failure shows target's pane.
  ::testing::AssertionResult WaitFor(const std::string& target,
                                     const std::function<bool()>& done) const {
    return WaitUntil(done, [&] { return Capture(target); });
  }

 private:
  std::string socket_;
};

}  // namespace nimbath::e2e

#endif  // NIMBATH_TESTS_E2E_PANE_H_
