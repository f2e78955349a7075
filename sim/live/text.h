// Report text as the briefing service sends it: plain upper-case ASCII in lines that a client
// keeps whole.
//
// A client keeps at most 74 characters of a received line, so every text is cut into lines of
// at most kLineWidth characters. A line that fits is kept as it is (its inner blanks too: the
// columns of a wind table line up). A longer one is broken at the last blank that leaves at most
// kLineWidth characters, and each continuation line starts with kIndent blanks, as the service
// printed long forecasts; a word longer than the room left is split where the room ends, so no
// text is lost. Before that, lower-case letters become upper case and every byte that is not
// printable ASCII becomes a blank.
#ifndef NIMBATH_SIM_LIVE_TEXT_H_
#define NIMBATH_SIM_LIVE_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

namespace nimbath::sim::live {

inline constexpr std::size_t kLineWidth = 74;
inline constexpr std::size_t kIndent = 5;

// Upper-case printable ASCII: a-z folded, every other byte outside 32..126 a blank.
std::string CleanText(std::string_view text);

// One line of text (no line ends) cleaned and wrapped as above; trailing blanks dropped.
// An empty or all-blank text gives no line.
std::vector<std::string> WrapLine(std::string_view text);

// A text of several lines (LF or CR LF): each line wrapped on its own, blank lines dropped.
std::vector<std::string> WrapText(std::string_view text);

}  // namespace nimbath::sim::live

#endif  // NIMBATH_SIM_LIVE_TEXT_H_
