#include "nmbcom/dialogues/radar_file.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <streambuf>
#include <string_view>
#include <utility>

#include "base/byte_scan.h"
#include "nmbcom/records/program_end.h"
#include "nmbcom/records/text_items.h"
#include "nmbcom/records/utilities.h"

namespace nimbath {

namespace {

constexpr char kSeparator = static_cast<char>(194);
constexpr std::string_view kReportGenerated = "REPORT GENERATED";
constexpr std::size_t kDateTimeStart = 18;  // the 19th character
constexpr std::size_t kLeftMargin = 12;

// Reads a descriptor it owns; a read error is a FileError naming the file. A bulk read (sgetn)
// goes straight into the caller's memory once the buffer is empty.
class DescriptorBuffer final : public std::streambuf {
 public:
  DescriptorBuffer(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  ~DescriptorBuffer() override { close(fd_); }
  DescriptorBuffer(const DescriptorBuffer&) = delete;
  DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const std::size_t n = ReadSome(buffer_.data(), buffer_.size());
    if (n == 0) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
    return traits_type::to_int_type(*gptr());
  }

  std::streamsize xsgetn(char* s, std::streamsize count) override {
    const auto wanted = static_cast<std::size_t>(count);
    std::size_t done = 0;
    if (gptr() < egptr()) {
      done = std::min(wanted, static_cast<std::size_t>(egptr() - gptr()));
      std::memcpy(s, gptr(), done);
      gbump(static_cast<int>(done));
    }
    while (done < wanted) {
      const std::size_t n = ReadSome(s + done, wanted - done);
      if (n == 0) break;
      done += n;
    }
    return static_cast<std::streamsize>(done);
  }

 private:
  // Up to size bytes from the descriptor; 0 at the end of the file.
  std::size_t ReadSome(char* data, std::size_t size) {
    ssize_t n = 0;
    do {
      n = read(fd_, data, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw FileError(FileErrorText(path_, errno));
    return static_cast<std::size_t>(n);
  }

  int fd_;
  std::filesystem::path path_;
  std::array<char, 1 << 16> buffer_{};
};

// An item after the separator as an image row of 78 characters, in place of what row held:
// characters 2 to 67 of the item behind the margin; a short item is filled with spaces.
void MakeImageRow(std::string_view item, std::string* row) {
  row->assign(kImageRowWidth, ' ');
  char* cells = row->data() + kLeftMargin;
  const std::size_t from_item = std::min(item.size(), kImageRowWidth - kLeftMargin + 1);
  // The digits 1 to 6 show as themselves, anything else as a space: sixteen at a time, then
  // one by one.
  std::size_t i = 1;
  for (; i + 16 <= from_item; i += 16) {
    Bytes16 c;
    std::memcpy(&c, item.data() + i, 16);
    const Bytes16 digit = (c >= '1') & (c <= '6');
    const Bytes16 shown = (c & digit) | (' ' & ~digit);
    std::memcpy(cells + i - 1, &shown, 16);
  }
  for (; i < from_item; ++i) {
    const char c = item[i];
    cells[i - 1] = c >= '1' && c <= '6' ? c : ' ';
  }
}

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

void ConvertRadarCapture(const std::filesystem::path& capture_path,
                         const std::filesystem::path& image_path) {
  DescriptorBuffer in(OpenRegularForReading(capture_path), capture_path);
  ReplacementFile out(image_path);
  TextItemReader reader(in);
  bool image_section = false;
  std::string item;
  std::string row;
  while (!reader.AtEnd()) {
    reader.ReadTextItem(&item);
    if (item.find(kReportGenerated) != std::string::npos) {
      out.Write((item.size() > kDateTimeStart ? item.substr(kDateTimeStart) : std::string()) +
                "\r\n");
    }
    if (!image_section && item.find(kSeparator) != std::string::npos) image_section = true;
    if (image_section && !item.empty()) {
      MakeImageRow(item, &row);
      row += "\r\n";
      out.Write(row);
    }
  }
  out.Commit();
}

}  // namespace nimbath
