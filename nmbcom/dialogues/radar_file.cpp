#include "nmbcom/dialogues/radar_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "nmbcom/startup/program_end.h"
#include "nmbcom/startup/text_items.h"
#include "nmbcom/startup/utilities.h"

namespace nimbath {

namespace {

constexpr char kSeparator = static_cast<char>(194);
constexpr std::string_view kReportGenerated = "REPORT GENERATED";
constexpr std::size_t kDateTimeStart = 18;  // the 19th character
constexpr std::size_t kLeftMargin = 12;

}  // namespace

std::string CaptureHeader(const LocalTime& now) {
  const std::string rule(80, '-');
  return rule + "\r\n" + "REPORT GENERATED: " + DateText(now) + "  " + TimeText(now) + "\r\n" +
         rule + "\r\n" + std::string(80, kSeparator) + "\r\n";
}

CaptureFile::CaptureFile(const std::filesystem::path& path, const LocalTime& now)
    : file_(path, DataFile::Mode::kCreate, DataFile::Buffering::kFlushSoon) {
  file_.Write(CaptureHeader(now));
}

std::string ImageRow(const std::string& item) {
  std::string mapped(item.size(), ' ');
  for (std::size_t i = 0; i < item.size(); ++i) {
    if (item[i] >= '1' && item[i] <= '6') mapped[i] = item[i];
  }
  if (mapped.size() <= kImageRowWidth) mapped.resize(kImageRowWidth, ' ');
  // Every mapped text is now at least 78 long: drop its first and last character, put the
  // margin in front and keep 78.
  std::string row(kLeftMargin, ' ');
  row.append(mapped, 1, mapped.size() - 2);
  row.resize(kImageRowWidth, ' ');
  return row;
}

void ConvertRadarCapture(const std::filesystem::path& capture_path,
                         const std::filesystem::path& image_path) {
  std::ifstream in(capture_path, std::ios::binary);
  if (!in.is_open()) {
    throw FileError(capture_path.string() + ": open: " + std::strerror(errno));
  }
  DataFile out(image_path, DataFile::Mode::kCreate, DataFile::Buffering::kFlushAtClose);
  TextItemReader reader(*in.rdbuf());
  bool image_section = false;
  while (!reader.AtEnd()) {
    const std::string item = reader.ReadTextItem();
    if (item.find(kReportGenerated) != std::string::npos) {
      out.Write((item.size() > kDateTimeStart ? item.substr(kDateTimeStart) : std::string()) +
                "\r\n");
    }
    if (item.find(kSeparator) != std::string::npos) image_section = true;
    if (image_section && !item.empty()) out.Write(ImageRow(item) + "\r\n");
  }
  out.Close();
}

}  // namespace nimbath
