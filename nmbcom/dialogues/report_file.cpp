/*
 * Names a weather report file, composes its header and cleans the lines that go into it. The
 * header is written first and its handle closed; entries are appended later through a ReportFile
 * on the same path. Writing a header again discards them.
 */
#include "nmbcom/dialogues/report_file.h"

#include <string_view>

#include "nmbcom/records/utilities.h"

namespace nimbath {

namespace {

const std::string kRule(80, '-');

}  // namespace

std::string ReportFileName(const std::string& id) { return id + "-MET.DAT"; }

// Slot 0 is skipped, and a count beyond the last slot ends there instead of reading past it.
std::vector<std::string> ReportFileNames(const AirportSlots& airports, int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count && i < static_cast<int>(airports.size()); ++i) {
    names.push_back(ReportFileName(airports[static_cast<std::size_t>(i)]));
  }
  return names;
}

std::string ReportHeader(const std::string& id, const std::string& departure_time,
                         const LocalTime& date) {
  std::string h;
  for (const std::string& line :
       {kRule, std::string("NMB - Terminal Report"),
        std::string("Only for use with Microsoft Flight Simulator"), std::string(),
        "REQUESTED TIME: " + departure_time + " UTC", "REPORT DATE: " + DateText(date),
        "AIRPORT: " + id, kRule, std::string()}) {
    h += line + "\r\n";
  }
  return h;
}

void WriteReportHeader(const std::filesystem::path& path, const std::string& header) {
  DataFile file(path, DataFile::Mode::kCreate, DataFile::Buffering::kFlushAtClose);
  file.Write(header);
  file.Close();
}

// The dot goes before the other checks, so ".$X" becomes "$X" and is then emptied. Only one dot
// goes: "..X" leaves ".X".
std::string_view CleanedReportLine(std::string_view line) {
  // The clean-up only takes a leading byte off or empties the line: a part of it stays.
  if (!line.empty() && line[0] == '.') line.remove_prefix(1);
  if (!line.empty() && line[0] == '$') return {};
  if (line.starts_with("=====")) return {};
  return line;
}

}  // namespace nimbath
