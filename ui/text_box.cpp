#include "ui/text_box.h"

#include <algorithm>

namespace nimbath::ui {
namespace {

bool IsPrintable(int key) { return (key >= 32 && key <= 126) || (key >= 128 && key <= 255); }

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

// Start of the row holding pos: just after the last LF before pos.
std::size_t RowStart(const std::string& text, std::size_t pos) {
  while (pos > 0 && text[pos - 1] != '\n') --pos;
  return pos;
}

// End of the row holding pos: the first CR or LF at or after pos, or the end of the text.
std::size_t RowEnd(const std::string& text, std::size_t pos) {
  while (pos < text.size() && !IsBreak(text[pos])) ++pos;
  return pos;
}

// Length of the row break starting at pos: 2 for CR LF, 1 for a lone CR or LF.
std::size_t BreakLength(const std::string& text, std::size_t pos) {
  if (pos + 1 < text.size() && text[pos] == '\r' && text[pos + 1] == '\n') return 2;
  return 1;
}

// Bytes the step back from pos (pos > 0) crosses: 2 over a CR LF just before it, else 1.
std::size_t BreakLengthBefore(const std::string& text, std::size_t pos) {
  return pos >= 2 && text.compare(pos - 2, 2, "\r\n") == 0 ? 2 : 1;
}

}  // namespace

void TextBox::SetSelection(std::size_t pos, std::size_t length) {
  insertion_ = std::min(pos, text_.size());
  selection_ = std::min(length, text_.size() - insertion_);
}

void TextBox::InsertText(const std::string& text) {
  if (insertion_ == text_.size()) {
    text_ += text;  // the usual case, a line added at the end: no move of what follows
  } else {
    text_.replace(insertion_, selection_, text);
  }
  insertion_ += text.size();
  selection_ = 0;
}

void TextBox::SetText(const std::string& text) {
  text_ = text;
  insertion_ = 0;
  selection_ = 0;
}

bool TextBox::Edit(int key) {
  const std::size_t old_pos = insertion_;
  const std::size_t old_size = text_.size();
  const std::size_t old_selection = selection_;
  if (!ApplyKey(key)) return false;
  return insertion_ != old_pos || text_.size() != old_size || selection_ != old_selection ||
         IsPrintable(key);
}

bool TextBox::ApplyKey(int key) {
  if (IsPrintable(key)) {
    InsertText(std::string(1, static_cast<char>(key)));
  } else if (key == kKeyEnter) {
    InsertText("\r\n");
  } else if (key == kKeyBackspace) {
    DeleteBack();
  } else if (key == kKeyLeft) {
    MoveLeft();
  } else if (key == kKeyRight) {
    MoveRight();
  } else if (key == kKeyUp || key == kKeyDown) {
    return MoveToRow(key == kKeyUp);
  } else {
    return false;
  }
  return true;
}

void TextBox::DeleteBack() {
  if (selection_ == 0 && insertion_ > 0) {
    const std::size_t length = BreakLengthBefore(text_, insertion_);
    SetSelection(insertion_ - length, length);
  }
  InsertText("");
}

void TextBox::MoveLeft() {
  if (insertion_ > 0) insertion_ -= BreakLengthBefore(text_, insertion_);
  selection_ = 0;
}

void TextBox::MoveRight() {
  if (insertion_ < text_.size()) {
    insertion_ += IsBreak(text_[insertion_]) ? BreakLength(text_, insertion_) : 1;
  }
  selection_ = 0;
}

bool TextBox::MoveToRow(bool up) {
  const std::size_t start = RowStart(text_, insertion_);
  std::size_t target = 0;
  if (up) {
    if (start == 0) return false;
    target = RowStart(text_, start - 1);
  } else {
    const std::size_t end = RowEnd(text_, insertion_);
    if (end == text_.size()) return false;
    target = end + BreakLength(text_, end);
  }
  // The same column in the target row, or its end when the row is shorter.
  insertion_ = target + std::min(insertion_ - start, RowEnd(text_, target) - target);
  selection_ = 0;
  return true;
}

}  // namespace nimbath::ui
