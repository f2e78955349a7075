// Code page 437 on a UTF-8 display. Texts stay CP437 bytes everywhere; only what goes to the
// screen or to stdout/stderr is converted here. Every byte becomes exactly one visible
// character: the control bytes 1-31 and 127 show as their CP437 glyphs (a service may send
// terminal escape sequences, which must never reach the terminal raw), and NUL, whose glyph is
// blank, shows as a blank.
#ifndef NIMBATH_UI_CP437_H_
#define NIMBATH_UI_CP437_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nimbath::ui {

// The Unicode code point that shows byte b (never a control character).
char32_t Cp437CodePoint(std::uint8_t b);

// The CP437 byte whose glyph is cp, if any; printable ASCII maps to itself.
std::optional<std::uint8_t> Cp437FromCodePoint(char32_t cp);

// cp encoded as UTF-8.
std::string Utf8(char32_t cp);

// Every byte of text rendered as UTF-8 by Cp437CodePoint.
std::string Cp437ToUtf8(std::string_view text);

}  // namespace nimbath::ui

#endif  // NIMBATH_UI_CP437_H_
