/*
 * Opens a path in up to three steps: a look at the name, the open itself, and a check of the
 * descriptor that also does the emptying. Refused() and Failed() build the two kinds of failure
 * and leave fd at -1, so a result carries either an open descriptor or the reason there is none.
 */
#include "base/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace nimbath {

namespace {

// What the name is now; kRegular also when nothing is there (the open then tells why).
FileKind KindAt(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return FileKind::kRegular;
  return KindOfMode(st.st_mode);
}

int OpenFlags(const SafeOpenOptions& options) {
  // O_NONBLOCK keeps a FIFO without a writer from holding up the open, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (options.link == FinalLink::kRefused) flags |= O_NOFOLLOW;
  switch (options.use) {
    case OpenFor::kRead:
      return flags | O_RDONLY;
    case OpenFor::kAppend:
      return flags | O_WRONLY | O_CREAT | O_APPEND;
    case OpenFor::kTruncate:
      break;
  }
  // No O_TRUNC here: it would empty the file before Checked() has seen what it is.
  return flags | O_WRONLY | O_CREAT;
}

SafeFile Refused(FileKind kind) {
  SafeFile file;
  file.refused = kind;
  return file;
}

SafeFile Failed(int error) {
  SafeFile file;
  file.error = error;
  return file;
}

// The descriptor must be a regular file too: the name may have changed since it was looked at.
SafeFile Checked(int fd, OpenFor use) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Saved first, because close() may change errno.
    const int error = errno;
    close(fd);
    // st starts zeroed, so a mode of 0 means that fstat failed and errno holds the reason;
    // otherwise the mode names the kind.
    return st.st_mode != 0 ? Refused(KindOfMode(st.st_mode)) : Failed(error);
  }
  if (use == OpenFor::kTruncate && ftruncate(fd, 0) != 0) {
    const int error = errno;
    close(fd);
    return Failed(error);
  }
  SafeFile file;
  file.fd = fd;
  file.mode = st.st_mode;
  // Taken before the truncation, so kTruncate on a file of 4 bytes still reports 4.
  file.size = st.st_size;
  return file;
}

}  // namespace

FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISLNK(mode)) return FileKind::kSymlink;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::kDevice;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  return FileKind::kOther;
}

const char* FileKindText(FileKind kind) {
  switch (kind) {
    case FileKind::kSymlink:
      return "a symbolic link";
    case FileKind::kFifo:
      return "a FIFO";
    case FileKind::kDirectory:
      return "a directory";
    case FileKind::kDevice:
      return "a device";
    case FileKind::kSocket:
      return "a socket";
    case FileKind::kRegular:
    case FileKind::kOther:
      break;
  }
  return "not a regular file";
}

std::string RefusalText(const std::string& name, FileKind kind, Refusing use) {
  const bool write = use == Refusing::kWrite;
  // A write through a link would land in its target, hence the different wording.
  if (kind == FileKind::kSymlink) {
    return name + ": is a symbolic link; " + (write ? "not written through" : "not read");
  }
  return name + ": is " + FileKindText(kind) + "; " + (write ? "not written" : "not read");
}

SafeFile SafeOpen(const std::string& path, const SafeOpenOptions& options) {
  const bool look = options.link == FinalLink::kRefused;
  if (look) {
    const FileKind kind = KindAt(path);
    if (kind != FileKind::kRegular) return Refused(kind);
  }
  const int fd = open(path.c_str(), OpenFlags(options), options.create_mode);
  if (fd >= 0) return Checked(fd, options.use);
  // Kept before KindAt(), whose lstat may overwrite errno.
  const int error = errno;
  // A link met by O_NOFOLLOW, a FIFO or directory that appeared meanwhile.
  const FileKind kind = look ? KindAt(path) : FileKind::kRegular;
  return kind != FileKind::kRegular ? Refused(kind) : Failed(error);
}

}  // namespace nimbath
