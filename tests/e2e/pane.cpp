/*
 * Polls a tmux screen until a predicate accepts it, and cuts captured text into pieces. Each poll
 * of a pane starts a tmux client through Shell, whose stdout becomes the text tested; Rows and
 * then Cells split such text.
 */
#include "tests/e2e/pane.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace nimbath::e2e {

std::chrono::seconds PaneWaitFromEnvironment() {
  const char* text = std::getenv("NIMBATH_TEST_WAIT_S");
  char* end = nullptr;
  const long seconds = text == nullptr ? 0 : std::strtol(text, &end, 10);
  // An unset variable gives 0, so the null end is not dereferenced; "12x" stops at the x and also
  // falls back to 60.
  if (seconds <= 0 || *end != '\0') return std::chrono::seconds(60);
  return std::chrono::seconds(seconds);
}

::testing::AssertionResult WaitUntil(const std::function<bool()>& done,
                                     const std::function<std::string()>& show) {
  const auto deadline = std::chrono::steady_clock::now() + kPaneWait;
  while (!done()) {
    // Tested only after done() fails, so a condition met during the last sleep still passes.
    if (std::chrono::steady_clock::now() > deadline) {
      return ::testing::AssertionFailure()
             << "not reached within " << kPaneWait.count() << " s; the pane:\n"
             << show();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult TmuxServer::WaitForPane(
    const std::string& target, const std::function<bool(const std::string&)>& done,
    std::string* last) const {
  std::string pane;
  const ::testing::AssertionResult result = WaitUntil(
      [&] {
        pane = Capture(target);
        return done(pane);
      },
      [&] { return pane; });
  // On failure too, this is the very capture that done rejected.
  if (last != nullptr) *last = pane;
  return result;
}

std::string Shell(const std::string& command) {
  std::string out;
  // Only stdout is piped; a failed popen looks like empty output.
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::vector<std::string> Rows(const std::string& pane) {
  std::vector<std::string> rows;
  std::istringstream in(pane);
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  return rows;
}

std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  for (std::size_t i = 0; i < row.size();) {
    // Starting at 1 guarantees progress even on a stray continuation byte; C3 A9 gives n = 2, one
    // cell.
    std::size_t n = 1;
    while (i + n < row.size() && (static_cast<unsigned char>(row[i + n]) & 0xC0) == 0x80) ++n;
    cells.push_back(row.substr(i, n));
    i += n;
  }
  return cells;
}

}  // namespace nimbath::e2e
