// The text box model behind CommScreen: CP437 text whose rows end in CR LF, an insertion point,
// a selection, one text colour, and the ordinary editing a key press does.
#ifndef NIMBATH_UI_TEXT_BOX_H_
#define NIMBATH_UI_TEXT_BOX_H_

#include <cstddef>
#include <string>

#include "ui/palette.h"

namespace nimbath::ui {

// Editing keys besides printable characters, as backends deliver them.
inline constexpr int kKeyBackspace = 8;
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyLeft = 0x1001;
inline constexpr int kKeyRight = 0x1002;
inline constexpr int kKeyUp = 0x1003;
inline constexpr int kKeyDown = 0x1004;

class TextBox {
 public:
  const std::string& text() const { return text_; }
  std::size_t insertion_point() const { return insertion_; }
  std::size_t selection_length() const { return selection_; }
  int colour() const { return colour_; }

  void SetSelection(std::size_t pos, std::size_t length);
  void InsertText(const std::string& text);
  void SetText(const std::string& text);
  void SetColour(int colour) { colour_ = colour; }

  // Ordinary editing: a printable byte (32-126, 128-255) is inserted at the insertion point,
  // Backspace deletes the byte before it (a whole CR LF at a row start), Enter inserts CR LF,
  // the arrows move it. Other keys change nothing. Returns true when the box changed.
  bool Edit(int key);

 private:
  // Does what key does; false for a key that does nothing here (one Edit does not know, or
  // Up or Down with no row to go to), which leaves the box as it was.
  bool ApplyKey(int key);
  // Backspace: deletes the selection, or else the byte (a whole CR LF) before the insertion point.
  void DeleteBack();
  // The arrows: Left and Right step over one byte or a whole row break and drop the selection.
  void MoveLeft();
  void MoveRight();
  // Up or Down: to the same column of the row above or below, or its end if it is shorter;
  // false when there is no such row.
  bool MoveToRow(bool up);

  std::string text_;
  std::size_t insertion_ = 0;
  std::size_t selection_ = 0;
  int colour_ = kInitialTextColour;
};

}  // namespace nimbath::ui

#endif  // NIMBATH_UI_TEXT_BOX_H_
