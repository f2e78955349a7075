#include "nmbcom/dialogues/radar_file.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <streambuf>
#include <utility>

#include "nmbcom/startup/program_end.h"
#include "nmbcom/startup/text_items.h"
#include "nmbcom/startup/utilities.h"

namespace nimbath {

namespace {

constexpr char kSeparator = static_cast<char>(194);
constexpr std::string_view kReportGenerated = "REPORT GENERATED";
constexpr std::size_t kDateTimeStart = 18;  // the 19th character
constexpr std::size_t kLeftMargin = 12;

// Reads a descriptor it owns; a read error is a FileError naming the file.
class DescriptorBuffer final : public std::streambuf {
 public:
  DescriptorBuffer(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  ~DescriptorBuffer() override { close(fd_); }
  DescriptorBuffer(const DescriptorBuffer&) = delete;
  DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    ssize_t n = 0;
    do {
      n = read(fd_, buffer_.data(), buffer_.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw FileError(FileErrorText(path_, errno));
    if (n == 0) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  int fd_;
  std::filesystem::path path_;
  std::array<char, 1 << 16> buffer_{};
};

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
  DescriptorBuffer in(OpenRegularForReading(capture_path), capture_path);
  ReplacementFile out(image_path);
  TextItemReader reader(in);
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
  out.Commit();
}

}  // namespace nimbath
