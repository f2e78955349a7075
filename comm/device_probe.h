// What can be known about a port's device without opening it (an open raises DTR on a real
// port), for the settings check and for the opener's own refusals.
//
// The device of port n is the one the serial settings name (serial_settings.h). A device is
// refused before it is opened when it is the system console (a name in
// /sys/class/tty/console/active or /proc/consoles, /dev/console, /dev/tty0 or a virtual console
// /dev/ttyN) or this program's own terminal (/dev/tty, the controlling terminal, or the device
// of stdin, stdout or stderr). Devices are compared by their device numbers, so a symlink or
// another node of the same device is refused too. The settings' console list
// (NIMBATH_CONSOLE_LIST), for tests, names a file that stands for the kernel's console list
// (names separated by blanks or line ends, as in /sys/class/tty/console/active).
//
// Other programs keep off a port through UUCP lock files (uucp_lock.h); the probe reports each
// lock file of every name the port goes by, as a call would find it, and whether this user may
// create lock files at all. A program that holds a port by flock alone (as picocom does) cannot
// be seen without opening the device.
#ifndef NIMBATH_COMM_DEVICE_PROBE_H_
#define NIMBATH_COMM_DEVICE_PROBE_H_

#include <string>
#include <vector>

#include "comm/serial_settings.h"

namespace nimbath::comm {

// One lock file of a device as a call would find it.
struct LockFileState {
  enum class State {
    kFree,        // no such file
    kStale,       // its process no longer runs: a call removes it and takes the name
    kHeld,        // a running process holds it
    kNoPid,       // its content is no process id: a call treats the device as in use
    kUnreadable,  // it cannot be read: the same
  };
  std::string path;  // the lock file, directory included
  State state = State::kFree;
  int pid = 0;          // kHeld, kStale
  std::string command;  // kHeld: /proc/PID/comm, "" when it cannot be read
  std::string reason;   // kUnreadable: the errno text
  // True when a call would end with "in use" on meeting it.
  bool InUse() const {
    return state == State::kHeld || state == State::kNoPid || state == State::kUnreadable;
  }
};

struct DeviceStatus {
  std::string path;      // the device file as named
  std::string resolved;  // after following symlinks; "" when it does not exist
  bool exists = false;   // the name leads to a file
  bool is_character_device = false;
  bool is_terminal = false;            // a character device of the kernel's tty drivers
  std::string refusal;                 // the opener's refusal text (console, own terminal), or ""
  std::string lock_directory;          // where the lock files live
  bool lock_directory_usable = false;  // exists, and this user may create files in it
  std::string lock_directory_problem;  // why not ("DIR: errno text"), "" when usable
  std::vector<LockFileState> lock_files;  // every lock file of the device's names, in order
};

// Looks at the device of port (1-4) at path with stat() and the lock files of the settings'
// lock directory only; never opens it. port names the variable in the refusal text.
DeviceStatus ProbeDevice(const std::string& path, int port, const SerialSettings& settings);

// The refusal for using path as port's modem, "" when it may be used: "PATH: is the system
// console; set NIMBATH_COM<n> (or --device) to the modem's device", or the same with "is this
// program's own terminal". console_list is the settings' file of console names ("" for the
// kernel's list). A path that cannot be stat()ed is not refused here.
std::string ConsoleRefusal(const std::string& path, int port, const std::string& console_list);

// The hint that follows "PATH: Permission denied" for a device this user may not open:
// " (add yourself to the group GROUP: sudo adduser $USER GROUP, then log in again)" naming the
// device's group, or another hint when the group gives no access or is root's.
std::string PermissionHint(const std::string& path);

}  // namespace nimbath::comm

#endif  // NIMBATH_COMM_DEVICE_PROBE_H_
