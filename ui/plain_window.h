// The plain backend, for cron jobs, pipes and CI: no screen, no keys.
//   InsertText of a non-empty text   one line on the output: the text up to its first NUL, CR
//                                    or LF, trailing blanks removed, CP437 shown as UTF-8.
//                                    On a terminal each line is flushed at once. Otherwise the
//                                    output is fully buffered (one write() per buffer, not per
//                                    line) and flushed when its oldest line is 0.1 s old, at the
//                                    next call into the window (the program checks for an unload
//                                    after every read and every pause, so a silent line flushes
//                                    it too), at every Yield, before anything goes to the error
//                                    output, at Close and in the destructor. The buffer is the
//                                    stream's own, so an fflush of it elsewhere empties it.
//   an empty InsertText, SetText,    nothing.
//   colours, captions, the label
//   MessageBox                       one line "TITLE: message" on the error output; each CR of
//                                    the message (with an LF right after it) shows as " / ",
//                                    except CRs and LFs at the very end, which are dropped; it
//                                    does not wait.
//   Yield                            no keys, except that a first SIGINT not yet delivered
//                                    comes as ESC.
// The text box model is kept as in every backend.
#ifndef NIMBATH_UI_PLAIN_WINDOW_H_
#define NIMBATH_UI_PLAIN_WINDOW_H_

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "ui/window_base.h"

namespace nimbath::ui {

// The line an insertion prints, without its "\n".
std::string PlainLine(std::string_view text);
// The line a box prints, without its "\n": "TITLE: message" as described above.
std::string PlainBoxLine(std::string_view message, std::string_view title);

class PlainWindow : public WindowBase {
 public:
  // Lines go to out, boxes to err (stdout and stderr in the program).
  explicit PlainWindow(std::FILE* out = stdout, std::FILE* err = stderr);
  ~PlainWindow() override;  // flushes the output
  PlainWindow(const PlainWindow&) = delete;
  PlainWindow& operator=(const PlainWindow&) = delete;

  void InsertText(const std::string& text) override;
  void MessageBox(const std::string& message, const std::string& title) override;
  void Yield() override;
  void CheckUnload() override;
  void Close() override;

 private:
  // Flushes the output when what it holds has waited 0.1 s.
  void FlushIfOld();
  void FlushOutput();

  std::FILE* out_;
  std::FILE* err_;
  bool line_at_a_time_;               // the output is a terminal
  bool restore_line_buffer_ = false;  // the output was line buffered before the window
  std::chrono::steady_clock::time_point oldest_{};  // when the oldest line held went in
};

}  // namespace nimbath::ui

#endif  // NIMBATH_UI_PLAIN_WINDOW_H_
