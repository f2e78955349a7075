// Helpers for the tests that drive a program in a tmux pane: running a shell command, and
// splitting a captured pane into rows and cells.
#ifndef NIMBATH_TESTS_E2E_PANE_H_
#define NIMBATH_TESTS_E2E_PANE_H_

#include <string>
#include <vector>

namespace nimbath::e2e {

// Runs a shell command and returns its stdout.
std::string Shell(const std::string& command);
// The rows of a captured pane.
std::vector<std::string> Rows(const std::string& pane);
// The cells of a captured row, each UTF-8 character one cell.
std::vector<std::string> Cells(const std::string& row);

}  // namespace nimbath::e2e

#endif  // NIMBATH_TESTS_E2E_PANE_H_
