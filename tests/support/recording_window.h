// The recording window system for tests: a window base (ui/window_base.h) that draws nothing,
// so it keeps the text box model and the window's settings like every backend, keeps every call
// as one line of a transcript, and plays keys and unloads that a test scripts for the Nth yield
// or the Nth interrupt check.
//
// Transcript entries, one per call (texts escaped by EscapeBytes, base/escape.h):
//   look T,D,F          SetDesktopLook(T, D, F)
//   caption TEXT        SetCaption
//   show                ShowWindow (every call, also when the window is visible)
//   select P,L          SetSelection(P, L) as asked, before clipping
//   insert TEXT         InsertText
//   settext TEXT        SetText
//   colour C            SetTextColour
//   label-caption TEXT  SetLabelCaption
//   label on|off        SetLabelVisible
//   box TITLE|MESSAGE   MessageBox (returns at once, as if OK was pressed)
//   yield               Yield, then for each key played there:
//   key K               the key K (decimal) handed to the key handler, then the box's editing
//   unload              Unloaded thrown (from a yield, a box or CheckUnload)
// CheckUnload and SetKeyHandler leave no entry. EscapeBytes writes printable ASCII as it is, a
// backslash as "\\", CR as "\r", LF as "\n", TAB as "\t" and every other byte as "\xHH" (two
// upper-case hex digits), so "insert ENDING DUATS SESSION\r\n".
//
// The unload is thrown once, as in the real backends: after it, nothing throws again. The
// process's signals are not consulted; a test scripts the unload instead.
#ifndef NIMBATH_TESTS_SUPPORT_RECORDING_WINDOW_H_
#define NIMBATH_TESTS_SUPPORT_RECORDING_WINDOW_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/escape.h"
#include "ui/text_box.h"
#include "ui/window_base.h"

namespace nimbath::testing {

class RecordingWindow : public ui::WindowBase {
 public:
  struct BoxShown {
    std::string title;
    std::string message;
    bool operator==(const BoxShown&) const = default;
  };

  // Scripting (yields and checks count from 1).
  // At the nth Yield, hands keys to the handler one after another.
  void KeysAtYield(int n, std::vector<int> keys);
  // At the nth Yield, the unload: that Yield throws Unloaded before any key.
  void UnloadAtYield(int n);
  // At the nth call of CheckUnload (the program's own calls, not those inside Yield or
  // MessageBox), the unload: that call throws Unloaded.
  void UnloadAtCheck(int n);
  // Off: nothing is recorded (no transcript, lines or boxes), for a fuzz target that runs
  // thousands of calls and looks only at their results; the scripting still plays.
  void SetRecording(bool on) { recording_ = on; }

  // What happened.
  const std::vector<std::string>& transcript() const { return transcript_; }
  // The transcript as one text, an entry a line, for comparing in one assertion.
  std::string TranscriptText() const;
  // The text of every non-empty InsertText with one trailing CR LF taken off.
  std::vector<std::string> LinesShown() const;
  const std::vector<BoxShown>& boxes() const { return boxes_; }
  using ui::WindowBase::caption;
  using ui::WindowBase::label_caption;
  using ui::WindowBase::label_visible;
  using ui::WindowBase::window_visible;
  int yields() const { return yields_; }
  int checks() const { return checks_; }
  bool unload_thrown() const { return unload_thrown_; }

  // ui::WindowSystem: the window base keeps the state, these record each call.
  void SetDesktopLook(int title_bar_colour, int desktop_colour, std::uint8_t fill) override;
  void SetCaption(const std::string& caption) override;
  void ShowWindow() override;
  void SetSelection(std::size_t pos, std::size_t length) override;
  void InsertText(const std::string& text) override;
  void SetText(const std::string& text) override;
  void SetTextColour(int colour) override;
  void SetLabelCaption(const std::string& caption) override;
  void SetLabelVisible(bool visible) override;
  void MessageBox(const std::string& message, const std::string& title) override;
  void Yield() override;
  // The scripted unload only: the process's signal flags are not consulted.
  void CheckUnload() override;

 private:
  void Record(std::string entry) { transcript_.push_back(std::move(entry)); }
  void ThrowUnloadIfRequested();

  bool recording_ = true;
  std::vector<std::string> transcript_;
  std::vector<std::string> inserts_;
  std::vector<BoxShown> boxes_;

  std::map<int, std::vector<int>> keys_at_yield_;
  std::map<int, bool> unload_at_yield_;
  std::map<int, bool> unload_at_check_;
  int yields_ = 0;
  int checks_ = 0;
  bool unload_requested_ = false;
  bool unload_thrown_ = false;
};

}  // namespace nimbath::testing

#endif  // NIMBATH_TESTS_SUPPORT_RECORDING_WINDOW_H_
