/*
 * Passes each window call to the base class, which keeps the state, and then notes it in the
 * transcript. Yield and CheckUnload each advance their own counter and look up what the test
 * scripted for that number. Both raise a scripted unload through ThrowUnloadIfRequested, which
 * lets it out once. Turning recording off silences the notes but leaves the counters and the
 * script running.
 */
#include "tests/support/recording_window.h"

#include <cstdio>
#include <utility>

namespace nimbath::testing {

// Calls for the same n add up: {13} and then {27} for yield 2 play 13, 27. Keys for a yield
// already passed are never played.
void RecordingWindow::KeysAtYield(int n, std::vector<int> keys) {
  auto& queued = keys_at_yield_[n];
  queued.insert(queued.end(), keys.begin(), keys.end());
}

void RecordingWindow::UnloadAtYield(int n) { unload_at_yield_[n] = true; }
void RecordingWindow::UnloadAtCheck(int n) { unload_at_check_[n] = true; }

std::string RecordingWindow::TranscriptText() const {
  std::string out;
  for (const std::string& entry : transcript_) out += entry + "\n";
  return out;
}

std::vector<std::string> RecordingWindow::LinesShown() const {
  std::vector<std::string> lines;
  // Taken by copy, because the text is cut and moved while inserts_ must stay whole. A bare CR LF
  // is listed as an empty line.
  for (std::string text : inserts_) {
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
      text.resize(text.size() - 2);
    lines.push_back(std::move(text));
  }
  return lines;
}

void RecordingWindow::SetDesktopLook(int title_bar_colour, int desktop_colour, std::uint8_t fill) {
  WindowBase::SetDesktopLook(title_bar_colour, desktop_colour, fill);
  if (recording_)
    Record("look " + std::to_string(title_bar_colour) + "," + std::to_string(desktop_colour) + "," +
           std::to_string(fill));
}

void RecordingWindow::SetCaption(const std::string& caption) {
  WindowBase::SetCaption(caption);
  if (recording_) Record("caption " + EscapeBytes(caption));
}

void RecordingWindow::ShowWindow() {
  WindowBase::ShowWindow();
  if (recording_) Record("show");
}

void RecordingWindow::SetSelection(std::size_t pos, std::size_t length) {
  WindowBase::SetSelection(pos, length);
  if (recording_) Record("select " + std::to_string(pos) + "," + std::to_string(length));
}

void RecordingWindow::InsertText(const std::string& text) {
  WindowBase::InsertText(text);
  // An empty insert still gets its transcript entry but adds no line.
  if (recording_ && !text.empty()) inserts_.push_back(text);
  if (recording_) Record("insert " + EscapeBytes(text));
}

void RecordingWindow::SetText(const std::string& text) {
  WindowBase::SetText(text);
  if (recording_) Record("settext " + EscapeBytes(text));
}

void RecordingWindow::SetTextColour(int colour) {
  WindowBase::SetTextColour(colour);
  if (recording_) Record("colour " + std::to_string(colour));
}

void RecordingWindow::SetLabelCaption(const std::string& caption) {
  WindowBase::SetLabelCaption(caption);
  if (recording_) Record("label-caption " + EscapeBytes(caption));
}

void RecordingWindow::SetLabelVisible(bool visible) {
  WindowBase::SetLabelVisible(visible);
  if (recording_) Record(visible ? "label on" : "label off");
}

void RecordingWindow::MessageBox(const std::string& message, const std::string& title) {
  ThrowUnloadIfRequested();
  // Keeps the raw texts, title first, while the transcript gets them escaped.
  if (recording_) boxes_.push_back(BoxShown{title, message});
  if (recording_) Record("box " + EscapeBytes(title) + "|" + EscapeBytes(message));
}

void RecordingWindow::Yield() {
  ++yields_;
  if (recording_) Record("yield");
  if (unload_at_yield_.count(yields_) != 0) unload_requested_ = true;
  ThrowUnloadIfRequested();
  const auto found = keys_at_yield_.find(yields_);
  if (found == keys_at_yield_.end()) return;
  // Taken out of the map before any key is delivered, so a key handler that yields again or
  // scripts more keys can change the map without disturbing this loop. Such a nested yield counts
  // as the next number.
  const std::vector<int> keys = std::move(found->second);
  keys_at_yield_.erase(found);
  for (int key : keys) {
    if (recording_) Record("key " + std::to_string(key));
    DeliverKey(key);
  }
}

void RecordingWindow::CheckUnload() {
  ++checks_;
  if (unload_at_check_.count(checks_) != 0) unload_requested_ = true;
  ThrowUnloadIfRequested();
}

void RecordingWindow::ThrowUnloadIfRequested() {
  if (!unload_requested_ || unload_thrown_) return;
  // Set before the throw, so code that cleans up after Unloaded can yield or check again without a
  // second one.
  unload_thrown_ = true;
  if (recording_) Record("unload");
  throw ui::Unloaded{};
}

}  // namespace nimbath::testing
