// What the curses and plain backends share: the text box model, the window's settings, the
// key handler and the unload check through the signal flags (ui/signals.h). A backend overrides
// Redraw() to show a change and adds its own output.
#ifndef NIMBATH_UI_WINDOW_BASE_H_
#define NIMBATH_UI_WINDOW_BASE_H_

#include <cstdint>
#include <string>

#include "ui/palette.h"
#include "ui/text_box.h"
#include "ui/window_system.h"

namespace nimbath::ui {

inline constexpr char kInitialCaption[] = "Communications Terminal";
inline constexpr char kInitialLabelCaption[] = "Press ESCape to abort.";

// The desktop look before SetDesktopLook: blue title bar, black desktop of blanks.
struct DesktopLook {
  int title_bar_colour = kInitialTitleBarColour;
  int desktop_colour = kInitialDesktopColour;
  std::uint8_t fill = ' ';
};

class WindowBase : public WindowSystem {
 public:
  void SetDesktopLook(int title_bar_colour, int desktop_colour, std::uint8_t fill) override;
  void SetCaption(const std::string& caption) override;
  void ShowWindow() override;
  const TextBox& Box() const override { return box_; }
  void SetSelection(std::size_t pos, std::size_t length) override;
  void InsertText(const std::string& text) override;
  void SetText(const std::string& text) override;
  void SetTextColour(int colour) override;
  void SetLabelCaption(const std::string& caption) override;
  void SetLabelVisible(bool visible) override;
  void SetKeyHandler(KeyHandler* handler) override { handler_ = handler; }
  // Throws Unloaded once after SIGTERM, SIGHUP or a second SIGINT.
  void CheckUnload() override;

 protected:
  // What a change touched: only the text box, or anything else on the screen.
  enum class Change { kTextBox, kScreen };
  // Shows the current state; called after every change. Nothing by default.
  virtual void Redraw(Change /*change*/) {}
  // The key to the handler, else to the box's editing (redrawn when it changed).
  void DeliverKey(int key);
  // A first SIGINT not yet delivered goes to DeliverKey as ESC.
  void DeliverPendingInterrupt();

  const DesktopLook& look() const { return look_; }
  const std::string& caption() const { return caption_; }
  bool window_visible() const { return window_visible_; }
  const std::string& label_caption() const { return label_caption_; }
  bool label_visible() const { return label_visible_; }

 private:
  TextBox box_;
  KeyHandler* handler_ = nullptr;
  DesktopLook look_;
  std::string caption_ = kInitialCaption;
  bool window_visible_ = false;
  std::string label_caption_ = kInitialLabelCaption;
  bool label_visible_ = true;
};

}  // namespace nimbath::ui

#endif  // NIMBATH_UI_WINDOW_BASE_H_
