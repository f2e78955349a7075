/*
 * Examines a path meant for a modem and reports, as data or message text, whether it can serve.
 * Devices are identified mainly by device number, so a symlink or second node is treated like its
 * target. ProbeDevice collects the full picture and takes its refusal text from ConsoleRefusal,
 * while PermissionHint stands apart and explains denied access. An empty string means there is
 * nothing to report, and failed lookups mostly fold into that same result.
 */
#include "comm/device_probe.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <sstream>
#include <vector>

#include "comm/uucp_lock.h"

namespace nimbath::comm {
namespace {

// Device numbers of the kernel's tty drivers (Documentation/admin-guide/devices.txt).
constexpr unsigned kVirtualConsoleMajor = 4;  // tty0 .. tty63; 64 on are the serial ports
constexpr unsigned kVirtualConsoleCount = 64;
constexpr unsigned kTtyAuxMajor = 5;           // 5:0 /dev/tty, 5:1 /dev/console
constexpr unsigned kPtySlaveFirstMajor = 136;  // Unix98 pty slaves, 136 to 143
constexpr unsigned kPtySlaveLastMajor = 143;

// Because stat follows symlinks, the number is that of the link's target. *rdev is written only on
// success.
bool CharacterDevice(const std::string& path, dev_t* rdev) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  *rdev = st.st_rdev;
  return true;
}

// True when fd is a terminal and that terminal is the device rdev.
bool SameTerminalAsDescriptor(int fd, dev_t rdev) {
  struct stat st {};
  return isatty(fd) == 1 && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev;
}

// The text of a small file of /proc or /sys; "" when it cannot be read.
std::string FileText(const std::string& path) {
  constexpr std::size_t kMax = 1 << 16;
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  // The size is tested before each read, so the text can pass kMax by less than one buffer. A read
  // error ends the loop like end of file and keeps what was already read.
  for (ssize_t n = 0; text.size() < kMax && (n = read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// The names of the consoles the kernel writes to ("ttyS0", "tty0"), or those of console_list.
std::vector<std::string> ConsoleNames(const std::string& console_list) {
  // A given list replaces both kernel sources; if it cannot be read, the result is empty, with no
  // fallback to them.
  if (!console_list.empty()) return Words(FileText(console_list));
  std::vector<std::string> names = Words(FileText("/sys/class/tty/console/active"));
  // /proc/consoles: the name, then flags and the device number.
  std::istringstream consoles(FileText("/proc/consoles"));
  for (std::string line; std::getline(consoles, line);) {
    const std::vector<std::string> fields = Words(line);
    if (!fields.empty()) names.push_back(fields.front());
  }
  return names;
}

std::string Resolved(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string result = real;
  std::free(real);
  return result;
}

// Fixed numbers are tested first. A serial port such as 4:64 passes them and counts as the console
// only if a listed name leads to it.
bool IsConsole(const std::string& path, dev_t rdev, const std::string& console_list) {
  if (major(rdev) == kVirtualConsoleMajor && minor(rdev) < kVirtualConsoleCount) return true;
  if (major(rdev) == kTtyAuxMajor && minor(rdev) == 1) return true;
  const std::string real = Resolved(path);
  for (const std::string& name : ConsoleNames(console_list)) {
    dev_t console = 0;
    if (real == "/dev/" + name) return true;
    // Comparing numbers also catches another node for the same device, whose path differs from the
    // listed name.
    if (CharacterDevice("/dev/" + name, &console) && console == rdev) return true;
  }
  return false;
}

// The controlling terminal's device number from /proc/self/stat (field 7, tty_nr); 0 for none.
dev_t ControllingTerminal() {
  const std::string stat = FileText("/proc/self/stat");
  // The command name in field 2 is in parentheses and may hold blanks: count after the last ')'.
  const std::size_t end_of_name = stat.rfind(')');
  if (end_of_name == std::string::npos) return 0;
  const std::vector<std::string> fields = Words(stat.substr(end_of_name + 1));
  if (fields.size() < 5) return 0;  // state, ppid, pgrp, session, tty_nr
  const unsigned long tty_nr = std::strtoul(fields[4].c_str(), nullptr, 10);
  // The minor is split around the major: 34817 is 0x8801, giving major 136 and minor 1, while bits
  // 20 and up supply the minor's bits from 8 on.
  const auto dev_major = static_cast<unsigned>((tty_nr >> 8) & 0xfff);
  const auto dev_minor = static_cast<unsigned>((tty_nr & 0xff) | ((tty_nr >> 12) & 0xfff00));
  return tty_nr == 0 ? 0 : makedev(dev_major, dev_minor);
}

bool IsOwnTerminal(dev_t rdev) {
  // 5:0 stands for whichever terminal controls the process, so its number would not match the real
  // one found below.
  if (major(rdev) == kTtyAuxMajor && minor(rdev) == 0) return true;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (SameTerminalAsDescriptor(fd, rdev)) return true;
  }
  // Still finds the terminal when all three standard descriptors are redirected.
  const dev_t own = ControllingTerminal();
  return own != 0 && own == rdev;
}

bool IsTerminalDevice(dev_t rdev) {
  if (major(rdev) >= kPtySlaveFirstMajor && major(rdev) <= kPtySlaveLastMajor) return true;
  // For 4:64 this resolves /sys/dev/char/4:64/subsystem; a missing entry gives "" and so false.
  const std::string subsystem = Resolved("/sys/dev/char/" + std::to_string(major(rdev)) + ":" +
                                         std::to_string(minor(rdev)) + "/subsystem");
  return subsystem.ends_with("/class/tty");
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  // A return of 0 with found still null means the group has no entry, so its number serves as the
  // name.
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::to_string(gid);
  }
  return found->gr_name;
}

bool InGroup(gid_t gid) {
  // getgroups need not include the effective group, hence the separate test. Both reflect the
  // running process, so a newly added membership counts only after a new login.
  if (getegid() == gid) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = getgroups(count, groups.data());
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  }
  return false;
}

}  // namespace

// Returns "" when there is no objection, which includes a missing path or one that is not a
// character device.
std::string ConsoleRefusal(const std::string& path, int port, const std::string& console_list) {
  dev_t rdev = 0;
  if (!CharacterDevice(path, &rdev)) return "";
  const char* what = nullptr;
  if (IsConsole(path, rdev, console_list)) {
    what = "is the system console";
  } else if (IsOwnTerminal(rdev)) {
    what = "is this program's own terminal";
  } else {
    return "";
  }
  return path + ": " + what + "; set NIMBATH_COM" + std::to_string(port) +
         " (or --device) to the modem's device";
}

std::string PermissionHint(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "";
  // Both bits are required: mode 0660 passes, 0640 does not. Group 0 is excluded below, so nobody
  // is told to join it.
  const bool group_may = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  if (st.st_gid != 0 && group_may) {
    if (InGroup(st.st_gid)) return "";  // the group is not what keeps this user out
    const std::string group = GroupName(st.st_gid);
    return " (add yourself to the group " + group + ": sudo adduser $USER " + group +
           ", then log in again)";
  }
  return " (no group may use it: give it one, such as dialout, with a udev rule)";
}

DeviceStatus ProbeDevice(const std::string& path, int port, const SerialSettings& settings) {
  DeviceStatus status;
  status.path = path;
  struct stat st {};
  status.exists = stat(path.c_str(), &st) == 0;
  if (status.exists) {
    status.resolved = Resolved(path);
    status.is_character_device = S_ISCHR(st.st_mode);
    // st_rdev has meaning only for device nodes, so the type is tested first.
    status.is_terminal = status.is_character_device && IsTerminalDevice(st.st_rdev);
    status.refusal = ConsoleRefusal(path, port, settings.console_list);
  }
  // The lock fields are filled in even when the device does not exist.
  status.lock_directory = settings.lock_directory;
  status.lock_directory_problem = LockDirectoryProblem(status.lock_directory);
  status.lock_directory_usable = status.lock_directory_problem.empty();
  status.lock_files = InspectLockFiles(status.lock_directory, path);
  return status;
}

}  // namespace nimbath::comm
