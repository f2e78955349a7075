// The plain backend, for cron jobs, pipes and CI: no screen, no keys.
//   InsertText of a non-empty text   one line on the output: the text up to its first NUL, CR
//                                    or LF, trailing blanks removed, CP437 shown as UTF-8;
//                                    flushed at once so a pipe reader sees it as it happens.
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
  explicit PlainWindow(std::FILE* out = stdout, std::FILE* err = stderr) : out_(out), err_(err) {}

  void InsertText(const std::string& text) override;
  void MessageBox(const std::string& message, const std::string& title) override;
  void Yield() override;

 private:
  std::FILE* out_;
  std::FILE* err_;
};

}  // namespace nimbath::ui

#endif  // NIMBATH_UI_PLAIN_WINDOW_H_
