/*
 * Checks the CP437 conversion against iconv as an independent reference, then the control bytes
 * and the way back from glyph to byte.
 */
#include "ui/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace nimbath::ui {
namespace {

std::string IconvCp437(char byte) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  char in[1] = {byte};
  char out[8] = {};
  char* in_ptr = in;
  char* out_ptr = out;
  std::size_t in_left = 1;
  std::size_t out_left = sizeof out;
  iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  // iconv lowers out_left by what it wrote: a three-byte character leaves 5 of 8, giving length 3.
  return std::string(out, sizeof out - out_left);
}

TEST(Cp437Test, PrintableAndEightBitBytesMatchIconv) {
  if (IconvCp437('A').empty()) GTEST_SKIP() << "iconv has no CP437";
  for (int b = 32; b < 256; ++b) {
    // 127 and the bytes below 32 are left out because iconv keeps them as control characters,
    // where Cp437ToUtf8 gives glyphs.
    if (b == 127) continue;
    const char byte = static_cast<char>(b);
    EXPECT_EQ(Cp437ToUtf8(std::string(1, byte)), IconvCp437(byte)) << "byte " << b;
  }
}

TEST(Cp437Test, ControlBytesNeverReachTheTerminalRaw) {
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = Cp437CodePoint(static_cast<std::uint8_t>(b));
    EXPECT_FALSE(cp < 32 || (cp >= 127 && cp < 160)) << "byte " << b;
  }
  // The explicit length keeps the leading NUL in the string.
  EXPECT_EQ(Cp437ToUtf8(std::string("\0\x1b\x7f", 3)), " \u2190\u2302");  // NUL: a blank cell
}

TEST(Cp437Test, GlyphsMapBackToTheirBytes) {
  // Starts at 1 because NUL shows as a blank, which maps back to 32.
  for (int b = 1; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(Cp437FromCodePoint(Cp437CodePoint(byte)), byte) << "byte " << b;
  }
  EXPECT_EQ(Cp437FromCodePoint(U'\u4E00'), std::nullopt);
}

}  // namespace
}  // namespace nimbath::ui
