#include "nmbcom/dialogues/report_file.h"

#include <cerrno>
#include <cstring>

#include "nmbcom/startup/program_end.h"
#include "nmbcom/startup/utilities.h"

namespace nimbath {

namespace {

const std::string kRule(80, '-');

[[noreturn]] void Fail(const std::filesystem::path& path, const char* what) {
  throw FileError(path.string() + ": " + what + ": " + std::strerror(errno));
}

void WriteAll(std::FILE* f, const std::filesystem::path& path, const std::string& bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) Fail(path, "write");
}

}  // namespace

std::string ReportFileName(const std::string& id) { return id + "-MET.DAT"; }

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
  std::FILE* f = std::fopen(path.c_str(), "wbe");
  if (f == nullptr) Fail(path, "create");
  const bool written = std::fwrite(header.data(), 1, header.size(), f) == header.size();
  const int saved = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written) errno = saved;
  if (!written || !closed) Fail(path, "write");
}

std::string CleanReportLine(const std::string& display_line) {
  std::string line = display_line;
  if (!line.empty() && line[0] == '.') line.erase(0, 1);
  if (!line.empty() && line[0] == '$') line.clear();
  if (line.compare(0, 5, "=====") == 0) line.clear();
  return line;
}

ReportFile::ReportFile(const std::filesystem::path& path) : path_(path) {
  file_ = std::fopen(path.c_str(), "abe");
  if (file_ == nullptr) Fail(path, "open");
}

ReportFile::~ReportFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void ReportFile::WriteEntry(const std::string& cleaned_line) {
  WriteAll(file_, path_, cleaned_line + "\r\n");
  // Each entry goes to the file at once, so what was received survives whatever comes next.
  if (std::fflush(file_) != 0) Fail(path_, "write");
}

void ReportFile::Close() {
  if (file_ == nullptr) return;
  std::FILE* f = file_;
  file_ = nullptr;
  if (std::fclose(f) != 0) Fail(path_, "close");
}

}  // namespace nimbath
