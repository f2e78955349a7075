// Opening a file that must be a regular one, for reading or writing, so that a name planted as
// something else is refused without any effect of its own.
//
// SafeOpen looks at the name first (lstat) and refuses what is there as anything but a regular
// file before an open could block on it (a FIFO) or have a device's side effects (a serial port
// raises DTR when opened). The open adds O_NOFOLLOW, O_NONBLOCK, O_NOCTTY and O_CLOEXEC; when it
// fails, the name is looked at again, so that a final symbolic link met by O_NOFOLLOW, or a name
// that changed meanwhile, is told as what it is rather than by the open's errno. The opened
// descriptor is checked once more (fstat), and a file opened for kTruncate is emptied only after
// that check. With kFollowLink a final symbolic link is followed and the name is not looked at
// first: what the open says comes first, then the descriptor's check (a FIFO still never blocks).
#ifndef NIMBATH_BASE_SAFE_FILE_H_
#define NIMBATH_BASE_SAFE_FILE_H_

#include <sys/types.h>

#include <string>

namespace nimbath {

// What a name is; a regular file or anything else that is refused.
enum class FileKind { kRegular, kSymlink, kFifo, kDirectory, kDevice, kSocket, kOther };

// The kind of a stat mode (st_mode).
FileKind KindOfMode(mode_t mode);

// The kind as a note says it: "a symbolic link", "a FIFO", "a directory", "a device",
// "a socket", "not a regular file" (kOther and kRegular).
const char* FileKindText(FileKind kind);

// Why a name that is there as kind (not kRegular) is not used, as the notes say it:
// "NAME: is a symbolic link; not written through" ("not read"), "NAME: is a FIFO; not written"
// ("not read").
enum class Refusing { kWrite, kRead };
std::string RefusalText(const std::string& name, FileKind kind, Refusing use);

enum class OpenFor {
  kRead,      // O_RDONLY
  kAppend,    // O_WRONLY | O_CREAT | O_APPEND
  kTruncate,  // O_WRONLY | O_CREAT, emptied once it is known to be a regular file
};

enum class FinalLink {
  kRefused,     // looked at first, never followed
  kFollowLink,  // followed, and not looked at before the open
};

struct SafeOpenOptions {
  OpenFor use = OpenFor::kRead;
  FinalLink link = FinalLink::kRefused;
  mode_t create_mode = 0600;  // of a file created anew, less the umask
};

struct SafeFile {
  int fd = -1;      // a regular file, open and close-on-exec; the caller closes it
  mode_t mode = 0;  // its st_mode
  off_t size = 0;   // its st_size when it was opened
  // When fd is -1: what the name is when that is why (not kRegular), else the errno value of
  // the open, its check or the truncation.
  FileKind refused = FileKind::kRegular;
  int error = 0;
};

// Opens path by the rules above; never throws.
SafeFile SafeOpen(const std::string& path, const SafeOpenOptions& options = {});

}  // namespace nimbath

#endif  // NIMBATH_BASE_SAFE_FILE_H_
