// Weather report files, one per airport: "ID-MET.DAT" in the session's directory.
//
// Nine header lines (a rule of 80 dashes, the title lines, the requested time, the report date,
// the airport, a rule, an empty line), then one entry per stored report line: the cleaned
// display line followed by CR LF. A display line keeps its 74 characters (NUL and fill spaces
// included) and its own CR LF, so each stored line is followed by an empty line; a line the
// clean-up emptied is a bare CR LF. Every line ends in CR LF; there is no trailer.
#ifndef NIMBATH_NMBCOM_DIALOGUES_REPORT_FILE_H_
#define NIMBATH_NMBCOM_DIALOGUES_REPORT_FILE_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "nmbcom/dialogues/data_file.h"
#include "nmbcom/records/session.h"

namespace nimbath {

// The report file's name for an identifier.
std::string ReportFileName(const std::string& id);
// The report files of a call for the first count airport slots (1 to count).
std::vector<std::string> ReportFileNames(const AirportSlots& airports, int count);

// The nine header lines for an airport, a departure time (HHMM) and a date.
std::string ReportHeader(const std::string& id, const std::string& departure_time,
                         const LocalTime& date);

// Creates the file anew (or truncates it in place) with its header, and closes it. Throws
// FileError on any failure.
void WriteReportHeader(const std::filesystem::path& path, const std::string& header);

// The line clean-up: a leading "." goes; then a line that begins with "$" or "=====" becomes
// empty. What stays is a part of display_line.
std::string_view CleanedReportLine(std::string_view display_line);

// A report file opened for appending during one reception; entries reach the file soon (see
// DataFile). Failures throw FileError; the destructor closes without throwing.
class ReportFile {
 public:
  explicit ReportFile(const std::filesystem::path& path)
      : file_(path, DataFile::Mode::kAppend, DataFile::Buffering::kFlushSoon) {}

  // Appends the cleaned display line and CR LF.
  void WriteEntry(std::string_view cleaned_line) { file_.Write({cleaned_line, "\r\n"}); }
  // Sends the buffered entries to the file (when the line falls silent).
  void Flush() { file_.Flush(); }
  void Close() { file_.Close(); }

 private:
  DataFile file_;
};

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_DIALOGUES_REPORT_FILE_H_
