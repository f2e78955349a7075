#include "nmbcom/startup/settings_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "base/safe_file.h"
#include "nmbcom/records/program_end.h"
#include "nmbcom/records/settings.h"

namespace nimbath {

namespace {

constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { close(fd_); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

 private:
  int fd_;
};

}  // namespace

std::string ReadSettingsFile(const std::filesystem::path& dir, ui::WindowSystem& ui,
                             const std::string& name, std::string_view what) {
  const auto fail = [&name](const std::string& reason) { return FileError(name + ": " + reason); };
  const std::string too_large = "larger than 1 MB; not " + std::string(what);
  // The user's own name, which may be a link; a FIFO is refused without waiting for a writer.
  const SafeFile opened = SafeOpen(dir / name, {.link = FinalLink::kFollowLink});
  if (opened.refused == FileKind::kDirectory) throw fail("a directory");
  if (opened.refused != FileKind::kRegular) throw fail("not a regular file");
  if (opened.fd < 0) throw fail(std::strerror(opened.error));
  const int fd = opened.fd;
  const FileDescriptor file(fd);
  if (opened.size > kMaxSettingsFileBytes) throw fail(too_large);
  std::string bytes;
  for (;;) {
    ui.CheckUnload();
    const std::size_t old_size = bytes.size();
    bytes.resize(old_size + kReadChunk);
    const ssize_t n = read(fd, bytes.data() + old_size, kReadChunk);
    const int read_errno = errno;
    bytes.resize(old_size + static_cast<std::size_t>(n > 0 ? n : 0));
    if (n == 0) break;
    if (n < 0 && read_errno != EINTR) throw fail(std::strerror(read_errno));
    // The size given by fstat can be out of date (a file that grows, a file of /proc).
    if (static_cast<std::int64_t>(bytes.size()) > kMaxSettingsFileBytes) throw fail(too_large);
  }
  return bytes;
}

SessionConfig ReadSettings(const std::filesystem::path& dir, ui::WindowSystem& ui) {
  std::istringstream in(ReadSettingsFile(dir, ui, "NMB.CNF", "a settings file"));
  return ParseSettings(in);
}

}  // namespace nimbath
