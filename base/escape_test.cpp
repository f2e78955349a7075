#include "base/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbath {
namespace {

TEST(EscapeBytesTest, EscapesEverythingButPrintableAsciiAndQuotesWhatItIsTold) {
  const struct {
    std::string bytes;
    std::string quoted;
    std::string text;
  } cases[] = {
      {"ATDT555-0100\r", "\\", "ATDT555-0100\\r"},
      {"\r\n\t", "\\", "\\r\\n\\t"},
      {"a\\b", "\\", "a\\\\b"},
      {std::string("\0\x1B[2J\x7F\xFF", 7), "\\", "\\x00\\x1B[2J\\x7F\\xFF"},
      {" ~", "\\", " ~"},
      {"", "\\", ""},
      // A transcript's quoted strings also quote '"'.
      {"say \"hi\" \\", "\\\"", "say \\\"hi\\\" \\\\"},
      // A note quotes nothing: the user reads "ICT  \1" as it must be typed.
      {"nimbath 'ICT  \\1'\x05", "", "nimbath 'ICT  \\1'\\x05"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeBytes(c.bytes, c.quoted), c.text) << c.text;
}

}  // namespace
}  // namespace nimbath
