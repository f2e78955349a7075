#include "ui/window_base.h"

#include "ui/signals.h"

namespace nimbath::ui {

void WindowBase::SetDesktopLook(int title_bar_colour, int desktop_colour, std::uint8_t fill) {
  look_ = DesktopLook{title_bar_colour, desktop_colour, fill};
  Redraw();
}

void WindowBase::SetCaption(const std::string& caption) {
  caption_ = caption;
  Redraw();
}

void WindowBase::ShowWindow() {
  if (window_visible_) return;
  window_visible_ = true;
  Redraw();
}

void WindowBase::SetSelection(std::size_t pos, std::size_t length) {
  box_.SetSelection(pos, length);
  Redraw();
}

void WindowBase::InsertText(const std::string& text) {
  box_.InsertText(text);
  Redraw();
}

void WindowBase::SetText(const std::string& text) {
  box_.SetText(text);
  Redraw();
}

void WindowBase::SetTextColour(int colour) {
  box_.SetColour(colour);
  Redraw();
}

void WindowBase::SetLabelCaption(const std::string& caption) {
  label_caption_ = caption;
  Redraw();
}

void WindowBase::SetLabelVisible(bool visible) {
  label_visible_ = visible;
  Redraw();
}

void WindowBase::CheckUnload() { CheckSignalUnload(); }

void WindowBase::DeliverKey(int key) {
  if (handler_ != nullptr && handler_->OnKey(key)) return;
  if (box_.Edit(key)) Redraw();
}

void WindowBase::DeliverPendingInterrupt() {
  if (TakePendingInterrupt()) DeliverKey(kKeyEscape);
}

}  // namespace nimbath::ui
