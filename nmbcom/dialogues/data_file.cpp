/*
 * Turns paths into descriptors of regular files and buffers what is written to them. The opening
 * functions throw FileError unless they have a usable descriptor; DataFile then owns it, collects
 * bytes in pending_ and sends them out through WriteOut. ReplacementFile puts a DataFile on a
 * temporary file and needs a Commit() to move the result onto its target. The checks before a call
 * look at names and permissions and open nothing.
 */
#include "nmbcom/dialogues/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/clock.h"
#include "base/safe_file.h"
#include "nmbcom/records/program_end.h"

namespace nimbath {

namespace {

namespace fs = std::filesystem;

// Write flushes at 65536 pending bytes whatever the buffering, so a kFlushAtClose file can be
// written in pieces before Close.
constexpr std::size_t kBufferLimit = 1 << 16;

// The descriptor of a safe open, or its refusal or failure as a FileError.
int OpenedOrThrow(const fs::path& path, const SafeOpenOptions& options, Refusing use) {
  const SafeFile file = SafeOpen(path, options);
  if (file.fd >= 0) return file.fd;
  if (file.refused != FileKind::kRegular)
    throw FileError(RefusalText(NoteName(path), file.refused, use));
  throw FileError(FileErrorText(path, file.error));
}

// A kCreate file is truncated only once it is known to be a regular file of this directory.
int OpenForWriting(const fs::path& path, DataFile::Mode mode) {
  const OpenFor use = mode == DataFile::Mode::kAppend ? OpenFor::kAppend : OpenFor::kTruncate;
  return OpenedOrThrow(path, {.use = use, .create_mode = 0666}, Refusing::kWrite);
}

// Creates an empty file under a unique name beside target, with the mode a new file gets.
int CreateTemporary(const fs::path& target, fs::path* temporary) {
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // RADAR.010 gives .RADAR.010.XXXXXX, whose X's mkostemp fills in within name itself. Staying in
  // one directory keeps the later rename within one file system.
  std::string name = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw FileError(FileErrorText(target, errno));
  *temporary = name;
  // The umask can be read only by setting it, so it is put back at once. mkostemp makes the file
  // 0600; with a umask of 022 the fchmod below turns that into 0644.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) {
    // close and unlink may overwrite errno.
    const int error = errno;
    close(fd);
    unlink(name.c_str());
    throw FileError(FileErrorText(target, error));
  }
  return fd;
}

// 0 when everything pending reached the file; else the errno value, with what did reach it
// taken off pending.
int WriteOut(int fd, std::string* pending) {
  std::size_t done = 0;
  int error = 0;
  while (done < pending->size()) {
    const ssize_t n = write(fd, pending->data() + done, pending->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing counts as a full disk; retrying it might not end.
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // With 4096 bytes pending and 1000 written before the error, 3096 stay for a later attempt.
  pending->erase(0, done);
  return error;
}

bool DirectoryWritable(const fs::path& dir) {
  const fs::path d = dir.empty() ? fs::path(".") : dir;
  return faccessat(AT_FDCWD, d.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

void CheckOne(const fs::path& dir, const std::string& name, bool in_place) {
  const fs::path path = dir / name;
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      throw FileError(RefusalText(NoteName(path), KindOfMode(st.st_mode), Refusing::kWrite));
    }
    if (in_place) {
      // Writing in place needs permission on the file itself, not on its directory. AT_EACCESS
      // asks for the effective user, as an open does.
      if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        throw FileError(FileErrorText(path, errno));
      }
      return;
    }
  } else if (errno != ENOENT) {
    throw FileError(FileErrorText(path, errno));
  }
  // Reached for a missing name or one to be replaced: both need a new entry in dir.
  if (!DirectoryWritable(dir)) throw FileError(FileErrorText(path, errno));
}

}  // namespace

std::string NoteName(const fs::path& path) {
  const std::string name = path.filename().string();
  return name.empty() ? path.string() : name;
}

std::string FileErrorText(const fs::path& path, int error) {
  return NoteName(path) + ": " + std::strerror(error);
}

int OpenRegularForReading(const fs::path& path) {
  return OpenedOrThrow(path, {.use = OpenFor::kRead}, Refusing::kRead);
}

void CheckFilesBeforeCall(const fs::path& dir, const std::vector<std::string>& written,
                          const std::vector<std::string>& replaced) {
  for (const std::string& name : written) CheckOne(dir, name, true);
  for (const std::string& name : replaced) CheckOne(dir, name, false);
}

DataFile::DataFile(const fs::path& path, Mode mode, Buffering buffering)
    : path_(path), fd_(OpenForWriting(path, mode)), buffering_(buffering) {}

DataFile::DataFile(int fd, const fs::path& path, Buffering buffering)
    : path_(path), fd_(fd), buffering_(buffering) {}

DataFile::~DataFile() {
  if (fd_ < 0) return;
  WriteOut(fd_, &pending_);
  close(fd_);
}

void DataFile::Write(std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) pending_ += part;
  if (buffering_ == Buffering::kFlushSoon) {
    // The real clock, not the program's: this bounds how much a crash could cost, nothing more.
    constexpr auto kFlushEvery = std::chrono::milliseconds(100);
    if (CoarseNow() - last_flush_ >= kFlushEvery) Flush();
  }
  if (pending_.size() >= kBufferLimit) Flush();
}

void DataFile::Flush() {
  if (fd_ < 0) return;
  last_flush_ = CoarseNow();
  const int error = WriteOut(fd_, &pending_);
  if (error != 0) Fail(error);
}

void DataFile::Sync() {
  Flush();
  if (fd_ >= 0 && fsync(fd_) != 0) Fail(errno);
}

void DataFile::Close() {
  if (fd_ < 0) return;
  const int write_error = WriteOut(fd_, &pending_);
  // fd_ and pending_ are reset before either Fail, so after a throw the destructor neither closes
  // the descriptor again nor retries the bytes.
  const int fd = fd_;
  fd_ = -1;
  pending_.clear();
  const int close_error = close(fd) == 0 ? 0 : errno;
  if (write_error != 0) Fail(write_error);
  if (close_error != 0) Fail(close_error);
}

void DataFile::Fail(int error) const { throw FileError(FileErrorText(path_, error)); }

// temporary_ is declared before file_, so it exists when CreateTemporary fills it in during the
// initialisation of file_.
ReplacementFile::ReplacementFile(const fs::path& target)
    : target_(target),
      file_(CreateTemporary(target, &temporary_), target, DataFile::Buffering::kFlushAtClose) {}

ReplacementFile::~ReplacementFile() {
  if (!committed_) unlink(temporary_.c_str());
}

void ReplacementFile::Commit() {
  // Syncing before the rename keeps the target's name from standing for data not yet on the disk.
  // If a step throws, committed_ stays false and the destructor removes the temporary file.
  file_.Sync();
  file_.Close();
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    throw FileError(FileErrorText(target_, errno));
  }
  committed_ = true;
}

}  // namespace nimbath
