// UUCP lock files, the Filesystem Hierarchy Standard's way for serial programs to keep off a
// port that another one uses (cu, minicom, pppd and others honour them; root is not stopped by
// flock or TIOCEXCL, but these programs are stopped by the lock file).
//
// The lock of a device is the file LCK..NAME in the lock directory ($NIMBATH_LOCK_DIR, by
// default /run/lock) holding the owner's process id as "%10d\n", mode 0644. NAME comes from the
// device's path after resolving symlinks: the part under /dev/ with each "/" turned into "_"
// (LCK..ttyUSB0, LCK..pts_3, as minicom names it) and the base name (LCK..3, as cu names a
// pty); a device with two different names gets both files, so that each program sees its own.
// A file is made atomically: the content goes into a temporary file of the directory (whose
// name never begins with "LCK..") and is linked into place, so another program never reads a
// half-written lock. A lock file whose process no longer runs is stale: it is removed and the
// lock taken. A file whose content is no process id, or that cannot be read, is treated as
// held, since nothing tells whether its writer is still at work; the message names the file.
//
// Release removes the files, but only those that still hold this process's id.
#ifndef NIMBATH_COMM_UUCP_LOCK_H_
#define NIMBATH_COMM_UUCP_LOCK_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comm/device_probe.h"

namespace nimbath::comm {

inline constexpr char kDefaultLockDirectory[] = "/run/lock";

// $NIMBATH_LOCK_DIR when set and not empty, else /run/lock.
std::string LockDirectory();

// The lock file names of device_path ("LCK..NAME"), one or two, without the directory.
std::vector<std::string> LockFileNames(const std::string& device_path);

// "" when dir exists and this user may create and remove files in it, else "DIR: errno text".
std::string LockDirectoryProblem(const std::string& dir);

// The running process that holds a lock file of device_path in dir, if any.
std::optional<LockHolder> FindLockHolder(const std::string& dir, const std::string& device_path);

class UucpLock {
 public:
  enum class Result {
    kTaken,     // *lock holds the device's lock files
    kBusy,      // another process holds one; *text says who ("PATH: in use by process ...")
    kUnusable,  // the directory cannot take lock files; *text says why ("DIR: errno text")
  };

  // Takes every lock file of device_path in dir. On kBusy and kUnusable nothing is left behind.
  static Result Acquire(const std::string& dir, const std::string& device_path,
                        std::unique_ptr<UucpLock>* lock, std::string* text);
  ~UucpLock();  // Release()
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  // Removes the lock files that still hold this process's id. Idempotent.
  void Release();
  const std::vector<std::string>& files() const { return files_; }

 private:
  UucpLock(std::vector<std::string> files, int pid) : files_(std::move(files)), pid_(pid) {}
  // Links the temporary lock file to path, removing a stale lock found there.
  static Result LinkInPlace(const std::string& temporary, const std::string& path,
                            const std::string& device_path, std::string* text);
  std::vector<std::string> files_;  // full paths
  int pid_;                         // the process that took them
};

}  // namespace nimbath::comm

#endif  // NIMBATH_COMM_UUCP_LOCK_H_
