#include "ui/window_base.h"

#include "ui/signals.h"

namespace nimbath::ui {

void WindowBase::SetDesktopLook(int title_bar_colour, int desktop_colour, std::uint8_t fill) {
  look_ = DesktopLook{title_bar_colour, desktop_colour, fill};
  Redraw(Change::kScreen);
}

void WindowBase::SetCaption(const std::string& caption) {
  caption_ = caption;
  Redraw(Change::kScreen);
}

void WindowBase::ShowWindow() {
  if (window_visible_) return;
  window_visible_ = true;
  Redraw(Change::kScreen);
}

void WindowBase::SetSelection(std::size_t pos, std::size_t length) {
  box_.SetSelection(pos, length);
  Redraw(Change::kTextBox);
}

void WindowBase::InsertText(const std::string& text) {
  box_.InsertText(text);
  Redraw(Change::kTextBox);
}

void WindowBase::SetText(const std::string& text) {
  box_.SetText(text);
  Redraw(Change::kTextBox);
}

void WindowBase::SetTextColour(int colour) {
  box_.SetColour(colour);
  Redraw(Change::kTextBox);
}

void WindowBase::SetLabelCaption(const std::string& caption) {
  label_caption_ = caption;
  Redraw(Change::kScreen);
}

void WindowBase::SetLabelVisible(bool visible) {
  label_visible_ = visible;
  Redraw(Change::kScreen);
}

void WindowBase::CheckUnload() { CheckSignalUnload(); }

void WindowBase::DeliverKey(int key) {
  if (handler_ != nullptr && handler_->OnKey(key)) return;
  if (box_.Edit(key)) Redraw(Change::kTextBox);
}

void WindowBase::DeliverPendingInterrupt() {
  if (TakePendingInterrupt()) DeliverKey(kKeyEscape);
}

}  // namespace nimbath::ui
