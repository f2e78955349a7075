// The 16 PC text colours by name, and the colours the window's parts are drawn in. A colour is
// the PC's number: bits 0 to 2 are blue, green and red, bit 3 (kBright) makes the colour
// bright. The window system takes and keeps colours as these numbers; only the curses backend
// turns them into its own.
#ifndef NIMBATH_UI_PALETTE_H_
#define NIMBATH_UI_PALETTE_H_

namespace nimbath::ui {

inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kGreen = 2;
inline constexpr int kCyan = 3;
inline constexpr int kRed = 4;
inline constexpr int kMagenta = 5;
inline constexpr int kBrown = 6;
inline constexpr int kLightGrey = 7;
inline constexpr int kDarkGrey = 8;
inline constexpr int kLightBlue = 9;
inline constexpr int kLightGreen = 10;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightRed = 12;
inline constexpr int kLightMagenta = 13;
inline constexpr int kYellow = 14;
inline constexpr int kBrightWhite = 15;

// The bright bit, and the three colour bits below it.
inline constexpr int kBright = 8;
inline constexpr int kColourBits = 7;

// The window's parts: its body, frames and message boxes black on grey, the caption and a
// box's title and button bright white on the title bar's colour, the label red on grey.
inline constexpr int kFaceColour = kLightGrey;
inline constexpr int kFaceTextColour = kBlack;
inline constexpr int kCaptionColour = kBrightWhite;
inline constexpr int kLabelColour = kRed;
// The desktop's fill characters are drawn grey on the desktop's colour.
inline constexpr int kFillColour = kLightGrey;

// The look before the program sets its own: a blue title bar over a black desktop, blue text.
inline constexpr int kInitialTitleBarColour = kBlue;
inline constexpr int kInitialDesktopColour = kBlack;
inline constexpr int kInitialTextColour = kBlue;

}  // namespace nimbath::ui

#endif  // NIMBATH_UI_PALETTE_H_
