// The radar call's two files: the capture RADAR.TMP, written line by line while the packet
// arrives, and the image file RADAR.001 ... RADAR.010 converted from it after the hang-up.
// Both are written as DataFile writes (never through a symbolic link, only as regular files).
//
// Capture: a rule of 80 dashes, "REPORT GENERATED: " with the date and time, a rule, 80
// characters of code 194 (the separator that opens the image section), then one record per
// received line: the display line (74 characters and CR LF) and CR LF.
// Image: the capture's date and time, a row of 78 spaces (the separator), then one row of 78
// characters per non-empty item after the separator: 12 spaces and the item's characters 2 to
// 67 with everything but the digits 1 to 6 turned into spaces.
#ifndef NIMBATH_NMBCOM_DIALOGUES_RADAR_FILE_H_
#define NIMBATH_NMBCOM_DIALOGUES_RADAR_FILE_H_

#include <filesystem>
#include <string>

#include "base/clock.h"
#include "nmbcom/dialogues/data_file.h"

namespace nimbath {

inline constexpr char kCaptureFileName[] = "RADAR.TMP";
inline constexpr std::size_t kImageRowWidth = 78;

// The four header lines of the capture file for the moment the capture begins.
std::string CaptureHeader(const LocalTime& now);

// RADAR.TMP while the packet arrives; each record reaches the file soon. Failures throw
// FileError; the destructor closes without throwing.
class CaptureFile {
 public:
  // Creates the file anew with its header.
  CaptureFile(const std::filesystem::path& path, const LocalTime& now);

  // Writes one record: the display line and CR LF.
  void WriteRecord(std::string_view display_line) { file_.Write({display_line, "\r\n"}); }
  // Sends the buffered records to the file (when the line falls silent).
  void Flush() { file_.Flush(); }
  void Close() { file_.Close(); }

 private:
  DataFile file_;
};

// Reads the capture (only through the item rule; a regular file, not through a symbolic link)
// and writes the image file: under a temporary name, renamed onto image_path only when the whole
// image is on the disk, so a failure leaves an existing image_path as it was. Throws FileError.
void ConvertRadarCapture(const std::filesystem::path& capture_path,
                         const std::filesystem::path& image_path);

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_DIALOGUES_RADAR_FILE_H_
