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

[[noreturn]] void Fail(const std::filesystem::path& path, const char* what) {
  throw FileError(path.string() + ": " + what + ": " + std::strerror(errno));
}

void Put(std::FILE* f, const std::filesystem::path& path, const std::string& bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) Fail(path, "write");
}

}  // namespace

std::string CaptureHeader(const LocalTime& now) {
  const std::string rule(80, '-');
  return rule + "\r\n" + "REPORT GENERATED: " + DateText(now) + "  " + TimeText(now) + "\r\n" +
         rule + "\r\n" + std::string(80, kSeparator) + "\r\n";
}

CaptureFile::CaptureFile(const std::filesystem::path& path, const LocalTime& now) : path_(path) {
  file_ = std::fopen(path.c_str(), "wbe");
  if (file_ == nullptr) Fail(path, "create");
  Put(file_, path_, CaptureHeader(now));
  if (std::fflush(file_) != 0) Fail(path_, "write");
}

CaptureFile::~CaptureFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void CaptureFile::WriteRecord(const std::string& display_line) {
  Put(file_, path_, display_line + "\r\n");
  if (std::fflush(file_) != 0) Fail(path_, "write");
}

void CaptureFile::Close() {
  if (file_ == nullptr) return;
  std::FILE* f = file_;
  file_ = nullptr;
  if (std::fclose(f) != 0) Fail(path_, "close");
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
  if (!in.is_open()) Fail(capture_path, "open");
  std::FILE* out = std::fopen(image_path.c_str(), "wbe");
  if (out == nullptr) Fail(image_path, "create");
  // Closes the image file on every way out; a failed close after a good run is reported below.
  struct Closer {
    std::FILE*& f;
    ~Closer() {
      if (f != nullptr) std::fclose(f);
    }
  } closer{out};
  std::setvbuf(out, nullptr, _IOFBF, 1 << 16);

  TextItemReader reader(*in.rdbuf());
  bool image_section = false;
  while (!reader.AtEnd()) {
    const std::string item = reader.ReadTextItem();
    if (item.find(kReportGenerated) != std::string::npos) {
      Put(out, image_path,
          (item.size() > kDateTimeStart ? item.substr(kDateTimeStart) : std::string()) + "\r\n");
    }
    if (item.find(kSeparator) != std::string::npos) image_section = true;
    if (image_section && !item.empty()) Put(out, image_path, ImageRow(item) + "\r\n");
  }
  std::FILE* f = out;
  out = nullptr;
  if (std::fclose(f) != 0) Fail(image_path, "close");
}

}  // namespace nimbath
