#include "nmbcom/startup/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sstream>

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
  const auto fail_errno = [&fail] { return fail(std::strerror(errno)); };
  const std::string too_large = "larger than 1 MB; not " + std::string(what);
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused after the fstat.
  const int fd = open((dir / name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw fail_errno();
  const FileDescriptor file(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0) throw fail_errno();
  if (S_ISDIR(st.st_mode)) throw fail("a directory");
  if (!S_ISREG(st.st_mode)) throw fail("not a regular file");
  if (st.st_size > kMaxSettingsFileBytes) throw fail(too_large);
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
