/*
 * Appends to a new string byte by byte, choosing a named escape, a hex escape or the character
 * itself.
 */
#include "base/escape.h"

namespace nimbath {

std::string EscapeBytes(std::string_view bytes, std::string_view quoted) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    // Unsigned, so that 0xFF is 255 and indexes kHex with 15 twice, not with a negative number.
    const auto b = static_cast<unsigned char>(c);
    if (b == '\r') {
      out += "\\r";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\t') {
      out += "\\t";
    } else if (b < 32 || b >= 127) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      if (quoted.find(c) != std::string_view::npos) out += '\\';
      out += c;
    }
  }
  return out;
}

}  // namespace nimbath
