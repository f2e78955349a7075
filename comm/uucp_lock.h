// UUCP lock files, the Filesystem Hierarchy Standard's way for serial programs to keep off a
// port that another one uses (cu, minicom, pppd and others honour them; root is not stopped by
// flock or TIOCEXCL, but these programs are stopped by the lock file).
//
// A port goes by several names: the path as given (/dev/serial/by-id/usb-..., /tmp/modem), each
// symbolic link on the way, and the device it resolves to (/dev/ttyUSB0, /dev/pts/4). A peer
// may have been given any of them, and cu and minicom name their lock files after the name they
// were given without resolving it, so every name gets its lock files. The lock of a name is the
// file LCK..NAME in the lock directory (NIMBATH_LOCK_DIR, by default /run/lock) holding the
// owner's process id as "%10d\n", mode 0644. NAME is, for a path under /dev/, the part after
// /dev/ with each "/" turned into "_" (LCK..ttyUSB0, LCK..pts_3, LCK..serial_by-id_usb-x, as
// minicom names them), and for every path its base name (LCK..3, LCK..modem, as cu names them).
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
#include <string>
#include <vector>

#include "comm/device_probe.h"
#include "comm/serial_settings.h"

namespace nimbath::comm {

// The names device_path goes by: the path as given, each symbolic link it leads through (a
// relative link target taken from the link's directory), and the resolved device; each once.
std::vector<std::string> PortNames(const std::string& device_path);

// The lock file names of every name of device_path ("LCK..NAME"), each once, without the
// directory.
std::vector<std::string> LockFileNames(const std::string& device_path);

// "" when dir exists and this user may create and remove files in it, else "DIR: errno text".
std::string LockDirectoryProblem(const std::string& dir);

// What a call says of a lock file that keeps it off the device (lock.InUse()): "in use by
// process PID (COMMAND), lock file FILE", "in use (the lock file FILE holds no process id)" or
// "in use (the lock file FILE cannot be read: REASON)".
std::string InUseText(const LockFileState& lock);

// Every lock file of device_path in dir as a call would find it, in LockFileNames' order.
std::vector<LockFileState> InspectLockFiles(const std::string& dir, const std::string& device_path);

class UucpLock {
 public:
  enum class Result {
    kTaken,     // *lock holds the device's lock files
    kBusy,      // another process holds one; *text says who and which file ("PATH: in use by
                // process PID (COMMAND), lock file FILE")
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
