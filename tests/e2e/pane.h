// Helpers for the tests that drive a program in a tmux pane: running a shell command, and
// splitting a captured pane into rows and cells.
#ifndef NIMBATH_TESTS_E2E_PANE_H_
#define NIMBATH_TESTS_E2E_PANE_H_

#include <filesystem>
#include <string>
#include <vector>

namespace nimbath::e2e {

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

 private:
  std::string socket_;
};

}  // namespace nimbath::e2e

#endif  // NIMBATH_TESTS_E2E_PANE_H_
