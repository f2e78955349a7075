#include "comm/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

namespace nimbath::comm {
namespace {

constexpr char kPrefix[] = "LCK..";

std::string ErrnoText(const std::string& what, int err) { return what + ": " + std::strerror(err); }

std::string LockPath(const std::string& dir, const std::string& name) {
  std::string path = dir;
  path += '/';
  path += name;
  return path;
}

// The target of the symbolic link path, "" when it is none.
std::string LinkTarget(const std::string& path) {
  char target[PATH_MAX];
  const ssize_t n = readlink(path.c_str(), target, sizeof target);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return "";
  return std::string(target, static_cast<std::size_t>(n));
}

std::string Resolved(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string result = real;
  std::free(real);
  return result;
}

// Reads at most max bytes of path, without following a symlink; false when it cannot be read.
bool ReadSmallFile(const std::string& path, std::size_t max, std::string* text, struct stat* st) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  text->assign(max, '\0');
  const ssize_t n = read(fd, text->data(), max);
  const bool ok = n >= 0 && (st == nullptr || fstat(fd, st) == 0);
  close(fd);
  text->resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return ok;
}

// The process id of a lock file's content ("%10d\n"; blanks around it are allowed), or -1
// when the content is no number.
long LockPid(const std::string& text) {
  std::size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return -1;
  long value = 0;
  const std::size_t first_digit = i;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value > (INT_MAX - (text[i] - '0')) / 10) return -1;
    value = value * 10 + (text[i] - '0');
  }
  if (i == first_digit || text.find_first_not_of(" \t\r\n", i) != std::string::npos) return -1;
  return value;
}

bool Runs(long pid) {
  // EPERM: it runs under another user.
  return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

std::string CommandOf(long pid) {
  std::string name;
  if (!ReadSmallFile("/proc/" + std::to_string(pid) + "/comm", 64, &name, nullptr)) return "";
  while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
  return name;
}

using State = LockFileState::State;

// A lock file as found, and which file it was (a stale one is removed only if still the same).
struct Found {
  LockFileState lock;
  ino_t inode = 0;
  dev_t device = 0;
};

Found Inspect(const std::string& path) {
  Found found;
  found.lock.path = path;
  std::string text;
  struct stat st {};
  if (!ReadSmallFile(path, 64, &text, &st)) {
    if (errno != ENOENT) {
      found.lock.state = State::kUnreadable;
      found.lock.reason = std::strerror(errno);
    }
    return found;
  }
  found.inode = st.st_ino;
  found.device = st.st_dev;
  const long pid = LockPid(text);
  if (pid < 0) {
    found.lock.state = State::kNoPid;
    return found;
  }
  found.lock.pid = static_cast<int>(pid);
  found.lock.state = Runs(pid) ? State::kHeld : State::kStale;
  if (found.lock.state == State::kHeld) found.lock.command = CommandOf(pid);
  return found;
}

// Removes a stale lock file, but only the very file that was found stale: another program
// may have taken over the name in the meantime.
void RemoveStale(const Found& found) {
  const std::string& path = found.lock.path;
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && st.st_ino == found.inode && st.st_dev == found.device) {
    unlink(path.c_str());
  }
}

// A temporary file in dir with the lock content of pid, mode 0644; "" on failure.
std::string WriteTemporary(const std::string& dir, int pid, std::string* problem) {
  std::string name = dir + "/.nimbath-lock-XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *problem = ErrnoText(dir, errno);
    return "";
  }
  char content[16];
  const int length = std::snprintf(content, sizeof content, "%10d\n", pid);
  const bool ok =
      fchmod(fd, 0644) == 0 && write(fd, content, static_cast<std::size_t>(length)) == length;
  const int err = errno;
  if (close(fd) != 0 || !ok) {
    *problem = ErrnoText(dir, ok ? errno : err);
    unlink(name.c_str());
    return "";
  }
  return name;
}

}  // namespace

std::vector<std::string> PortNames(const std::string& device_path) {
  std::vector<std::string> names;
  const auto add = [&names](const std::string& name) {
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(name);
    }
  };
  add(device_path);
  // A loop of links ends in ELOOP for the kernel after 40 steps; so does this walk.
  std::string at = device_path;
  for (int step = 0; step < 40; ++step) {
    const std::string target = LinkTarget(at);
    if (target.empty()) break;
    std::filesystem::path next(target);
    if (next.is_relative()) next = std::filesystem::path(at).parent_path() / next;
    at = next.lexically_normal().string();
    add(at);
  }
  add(Resolved(device_path));
  return names;
}

std::vector<std::string> LockFileNames(const std::string& device_path) {
  std::vector<std::string> names;
  const auto add = [&names](const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  for (const std::string& path : PortNames(device_path)) {
    if (path.starts_with("/dev/") && path.size() > 5) {
      std::string under_dev = path.substr(5);
      std::replace(under_dev.begin(), under_dev.end(), '/', '_');
      add(kPrefix + under_dev);
    }
    const std::size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!base.empty()) add(kPrefix + base);
  }
  return names;
}

std::string LockDirectoryProblem(const std::string& dir) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) return ErrnoText(dir, errno);
  if (!S_ISDIR(st.st_mode)) return ErrnoText(dir, ENOTDIR);
  if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return ErrnoText(dir, errno);
  return "";
}

std::vector<LockFileState> InspectLockFiles(const std::string& dir,
                                            const std::string& device_path) {
  std::vector<LockFileState> states;
  for (const std::string& name : LockFileNames(device_path)) {
    states.push_back(Inspect(LockPath(dir, name)).lock);
  }
  return states;
}

std::string InUseText(const LockFileState& lock) {
  if (lock.state == State::kNoPid)
    return "in use (the lock file " + lock.path + " holds no process id)";
  if (lock.state == State::kUnreadable) {
    return "in use (the lock file " + lock.path + " cannot be read: " + lock.reason + ")";
  }
  return "in use by process " + std::to_string(lock.pid) +
         (lock.command.empty() ? "" : " (" + lock.command + ")") + ", lock file " + lock.path;
}

UucpLock::Result UucpLock::Acquire(const std::string& dir, const std::string& device_path,
                                   std::unique_ptr<UucpLock>* lock, std::string* text) {
  std::string problem = LockDirectoryProblem(dir);
  const int pid = static_cast<int>(getpid());
  const std::string temporary = problem.empty() ? WriteTemporary(dir, pid, &problem) : "";
  if (temporary.empty()) {
    *text = problem;
    return Result::kUnusable;
  }
  // Owns what is linked so far; on a refusal its destructor takes it away again.
  std::unique_ptr<UucpLock> taken(new UucpLock({}, pid));
  Result result = Result::kTaken;
  for (const std::string& name : LockFileNames(device_path)) {
    const std::string path = LockPath(dir, name);
    result = LinkInPlace(temporary, path, device_path, text);
    if (result != Result::kTaken) break;
    taken->files_.push_back(path);
  }
  unlink(temporary.c_str());
  if (result == Result::kTaken) *lock = std::move(taken);
  return result;
}

UucpLock::Result UucpLock::LinkInPlace(const std::string& temporary, const std::string& path,
                                       const std::string& device_path, std::string* text) {
  // A stale file is removed and the link tried again; when the name is taken again and again,
  // other programs are fighting over it: the device counts as in use.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (link(temporary.c_str(), path.c_str()) == 0) return Result::kTaken;
    if (errno != EEXIST) {
      *text = ErrnoText(path, errno);
      return Result::kUnusable;
    }
    const Found found = Inspect(path);
    if (found.lock.InUse()) {
      *text = device_path + ": " + InUseText(found.lock);
      return Result::kBusy;
    }
    if (found.lock.state == State::kStale) RemoveStale(found);
  }
  *text = device_path;
  *text += ": in use (the lock file ";
  *text += path;
  *text += " keeps coming back)";
  return Result::kBusy;
}

UucpLock::~UucpLock() { Release(); }

void UucpLock::Release() {
  // A child of this process (fork) must not take its parent's lock away.
  if (static_cast<int>(getpid()) == pid_) {
    for (const std::string& path : files_) {
      std::string text;
      if (ReadSmallFile(path, 64, &text, nullptr) && LockPid(text) == pid_) unlink(path.c_str());
    }
  }
  files_.clear();
}

}  // namespace nimbath::comm
