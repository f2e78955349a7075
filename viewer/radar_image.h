// Reading a radar image file (RADAR.001 ... RADAR.010, written by `nimbath RADAR`).
//
// The file is text with CR LF (or LF) line ends: line 1 the capture's date and time
// "MM-DD-YYYY  HH:MM:SS", line 2 a blank separator of 78 spaces, then one image row per line:
// 12 blanks of margin and 66 columns, each a level "1" to "6" or a blank for none.
// Among the rows stand the text lines the packet carried: every item of the capture that holds
// "REPORT GENERATED" gives a line of its text from the 19th character on, ahead of its row. A
// text line is at most kMaxTextLength bytes (a received line's width), so it is never taken
// for a row; it may hold any byte but NUL (the service's text is code page 437), and it is
// skipped, however many there are. A line of 78 characters must be an image row, and any other
// width is an error. The reader streams the input and stops at the first error, so memory
// stays bounded: a line may hold at most kMaxLineLength bytes and a file at most kMaxRows
// rows. CR is only allowed right before LF.
#ifndef NIMBATH_VIEWER_RADAR_IMAGE_H_
#define NIMBATH_VIEWER_RADAR_IMAGE_H_

#include <cstddef>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace nimbath::viewer {

inline constexpr std::size_t kFileRowWidth = 78;  // characters of an image row in the file
inline constexpr std::size_t kMargin = 12;        // blanks in front of the columns
inline constexpr std::size_t kColumns = 66;       // image columns per row
inline constexpr std::size_t kMaxRows = 10000;
inline constexpr std::size_t kMaxLineLength = 256;
inline constexpr std::size_t kMaxTextLength = 74;  // a text line of the packet, at most
inline constexpr int kLevels = 6;

struct RadarImage {
  std::string date_time;          // line 1, "MM-DD-YYYY  HH:MM:SS"
  std::vector<std::string> rows;  // kColumns characters each, '1'..'6' or ' '
};

// Why the input is not a radar image; what() reads "line N: reason" where a line is known.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a whole image from in. Throws FormatError for any input that is not an image file.
RadarImage ParseRadarImage(std::istream& in);

// True for a date and time of the form "MM-DD-YYYY  HH:MM:SS" with fields in range.
bool IsCaptureDateTime(const std::string& text);

}  // namespace nimbath::viewer

#endif  // NIMBATH_VIEWER_RADAR_IMAGE_H_
