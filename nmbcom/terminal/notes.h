// The run's notes for stderr: one "nimbath: text" line for each thing that went wrong, the Unix
// voice beside the window's boxes. The entry owns the sink. In plain mode the lines go out as
// they come; with the full-screen window they wait until the terminal is restored.
#ifndef NIMBATH_NMBCOM_TERMINAL_NOTES_H_
#define NIMBATH_NMBCOM_TERMINAL_NOTES_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace nimbath {

class Notes {
 public:
  // at_once: print each line when it is added (plain mode); else keep it for PrintWaiting.
  explicit Notes(bool at_once) : at_once_(at_once) {}

  // "nimbath: text" and a newline; bytes outside printable ASCII (from the line, a file) are
  // escaped, a backslash stays as it is. Stdout is flushed first, so that a log taking both
  // streams keeps their order.
  void Add(const std::string& text);
  // Prints the lines kept so far, in order, and forgets them.
  void PrintWaiting(std::FILE* to);

  // Every line so far, printed or waiting.
  std::size_t given() const { return given_; }
  // The lines kept for later.
  const std::vector<std::string>& waiting() const { return waiting_; }

 private:
  bool at_once_;
  std::vector<std::string> waiting_;
  std::size_t given_ = 0;
};

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_TERMINAL_NOTES_H_
