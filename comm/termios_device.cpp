#include "comm/termios_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <utility>

#include "comm/comm_drv.h"
#include "comm/device_probe.h"
#include "comm/uucp_lock.h"

namespace nimbath::comm {
namespace {

struct SpeedEntry {
  long bps;
  speed_t code;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedFor(long bps, speed_t* code) {
  for (const SpeedEntry& e : kSpeeds) {
    if (e.bps == bps) {
      *code = e.code;
      return true;
    }
  }
  return false;
}

std::string ErrnoText(int err) { return std::strerror(err); }

// poll() takes whole milliseconds: round up so that a wait never ends before its time.
int PollMilliseconds(Clock::Duration timeout) {
  if (timeout <= Clock::Duration(0)) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Why a step of the open failed: the driver's error code and the text for the user.
struct Failure {
  int code;
  std::string text;
};

std::unique_ptr<TermiosDevice> Fail(int fd, Failure failure, int* error, std::string* reason) {
  if (fd >= 0) close(fd);
  *error = failure.code;
  *reason = std::move(failure.text);
  return nullptr;
}

// The lock file comes first, so that a program that honours only lock files never sees the
// device opened under it. A directory where none can be made is a notice, not a failure.
std::optional<Failure> TakeLock(const std::string& path, const TermiosOptions& options,
                                std::unique_ptr<UucpLock>* lock, std::string* notice) {
  std::string lock_text;
  switch (UucpLock::Acquire(options.lock_directory, path, lock, &lock_text)) {
    case UucpLock::Result::kBusy:
      return Failure{kPortBusy, std::move(lock_text)};
    case UucpLock::Result::kUnusable:
      *notice = "no lock file (" + lock_text + "); flock and TIOCEXCL alone keep others off";
      break;
    case UucpLock::Result::kTaken:
      break;
  }
  return std::nullopt;
}

// Opens the device file without waiting for carrier and without making it our controlling
// terminal.
std::optional<Failure> OpenFile(const std::string& path, int* fd) {
  *fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (*fd >= 0) return std::nullopt;
  const int err = errno;
  // EBUSY: another program holds the port with TIOCEXCL.
  if (err == EBUSY) return Failure{kPortBusy, path + ": in use by another program"};
  const std::string hint = err == EACCES ? PermissionHint(path) : "";
  return Failure{kCannotOpen, path + ": " + ErrnoText(err) + hint};
}

// Saves the settings of the open terminal and claims it against other programs.
std::optional<Failure> ClaimTerminal(int fd, const std::string& path, ::termios* saved) {
  if (!isatty(fd) || tcgetattr(fd, saved) != 0) {
    return Failure{kNotATerminal, path + ": not a terminal"};
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return Failure{kPortBusy, path + ": in use by another program"};
    return Failure{kCannotOpen, path + ": " + ErrnoText(errno)};
  }
  // A kernel check on top of the locks; it does not stop root, the lock file does.
  ioctl(fd, TIOCEXCL);
  return std::nullopt;
}

}  // namespace

std::unique_ptr<TermiosDevice> TermiosDevice::Open(const std::string& path,
                                                   const TermiosOptions& options, int* error,
                                                   std::string* reason, std::string* notice) {
  notice->clear();
  // Refused before the lock and the open: opening a console would already change its lines.
  std::string refusal = ConsoleRefusal(path, options.port, options.console_list);
  if (!refusal.empty()) return Fail(-1, {kCannotOpen, std::move(refusal)}, error, reason);
  std::unique_ptr<UucpLock> lock;
  if (auto failure = TakeLock(path, options, &lock, notice)) {
    return Fail(-1, std::move(*failure), error, reason);
  }
  int fd = -1;
  if (auto failure = OpenFile(path, &fd)) return Fail(-1, std::move(*failure), error, reason);
  auto saved = std::make_unique<::termios>();
  if (auto failure = ClaimTerminal(fd, path, saved.get())) {
    return Fail(fd, std::move(*failure), error, reason);
  }
  return std::unique_ptr<TermiosDevice>(
      new TermiosDevice(fd, path, std::move(saved), std::move(lock), options.hardware_flow));
}

TermiosDevice::TermiosDevice(int fd, std::string path, std::unique_ptr<::termios> saved,
                             std::unique_ptr<UucpLock> lock, bool hardware_flow)
    : fd_(fd),
      path_(std::move(path)),
      saved_(std::move(saved)),
      lock_(std::move(lock)),
      hardware_flow_(hardware_flow) {}

TermiosDevice::~TermiosDevice() { Close(); }

bool TermiosDevice::Configure(long bits_per_second) {
  speed_t speed = B0;
  if (fd_ < 0 || !SpeedFor(bits_per_second, &speed)) return false;
  ::termios staged = *saved_;
  cfmakeraw(&staged);
  staged.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  // CLOCAL: a carrier drop must not hang the file up, the driver watches carrier itself.
  // HUPCL: the last close drops DTR, so a modem hangs up even when the program dies.
  staged.c_cflag |= CS8 | CREAD | CLOCAL | HUPCL;
  if (hardware_flow_) staged.c_cflag |= CRTSCTS;
  staged.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  staged.c_cc[VMIN] = 0;
  staged.c_cc[VTIME] = 0;
  if (cfsetispeed(&staged, speed) != 0 || cfsetospeed(&staged, speed) != 0) return false;
  if (tcsetattr(fd_, TCSANOW, &staged) != 0) return false;
  // tcsetattr succeeds when any one change was made: read back what the device took.
  ::termios applied{};
  if (tcgetattr(fd_, &applied) != 0) return false;
  if (cfgetospeed(&applied) != speed || (applied.c_cflag & CSIZE) != CS8 ||
      (applied.c_cflag & (PARENB | CSTOPB)) != 0 ||
      ((applied.c_cflag & CRTSCTS) != 0) != hardware_flow_) {
    return false;
  }
  SetDtr(true);
  return true;
}

bool TermiosDevice::WaitFor(short events, Clock::Duration timeout, short* revents) {
  pollfd p{fd_, events, 0};
  const int r = poll(&p, 1, PollMilliseconds(timeout));
  if (r <= 0) {
    // EINTR: the caller checks for an interrupt and waits again.
    if (r < 0 && errno != EINTR && errno != EAGAIN) gone_ = true;
    return false;
  }
  *revents = p.revents;
  return true;
}

IoResult TermiosDevice::Read(std::uint8_t* data, std::size_t max, Clock::Duration timeout) {
  if (fd_ < 0 || gone_) return IoResult{0, true};
  // While a stream fills the buffer, more is waiting: read at once and spare the poll. A raw
  // tty read with nothing there gives 0, like an end of file, so nothing is concluded from it:
  // the poll below tells the two apart.
  if (streaming_ && max > 0) {
    const ssize_t n = read(fd_, data, max);
    if (n > 0) return Took(static_cast<std::size_t>(n), max);
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      gone_ = true;  // EIO when the other side has gone
      return IoResult{0, true};
    }
    streaming_ = false;
  }
  short revents = 0;
  if (!WaitFor(POLLIN, timeout, &revents)) return IoResult{0, gone_};
  if ((revents & POLLIN) == 0) {
    gone_ = (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    return IoResult{0, gone_};
  }
  const ssize_t n = read(fd_, data, max);
  if (n > 0) return Took(static_cast<std::size_t>(n), max);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return IoResult{0, false};
  gone_ = true;  // 0 = EOF; EIO when the other side has gone
  return IoResult{0, true};
}

IoResult TermiosDevice::Took(std::size_t count, std::size_t max) {
  // A read that took at least half of what it could is taken as a stream still coming.
  streaming_ = count >= max / 2 && count >= kStreamingRead;
  return IoResult{count, false};
}

IoResult TermiosDevice::Write(const std::uint8_t* data, std::size_t size, Clock::Duration timeout) {
  if (fd_ < 0 || gone_) return IoResult{0, true};
  if (size == 0) return IoResult{};
  // There is room nearly always: write at once, and wait for room only when there is none.
  ssize_t n = write(fd_, data, size);
  if (n > 0) return IoResult{static_cast<std::size_t>(n), false};
  if (n < 0 && errno != EAGAIN && errno != EINTR) {
    gone_ = true;
    return IoResult{0, true};
  }
  short revents = 0;
  if (!WaitFor(POLLOUT, timeout, &revents)) return IoResult{0, gone_};
  if ((revents & POLLOUT) == 0) {
    gone_ = (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    return IoResult{0, gone_};
  }
  n = write(fd_, data, size);
  if (n >= 0) return IoResult{static_cast<std::size_t>(n), false};
  if (errno == EAGAIN || errno == EINTR) return IoResult{0, false};
  gone_ = true;
  return IoResult{0, true};
}

void TermiosDevice::Flush() {
  // Input only: bytes already written count as sent (SendString said so), and throwing the
  // kernel's output queue away would lose the answer sent just before a hang-up.
  if (fd_ >= 0 && !gone_) tcflush(fd_, TCIFLUSH);
}

LineState TermiosDevice::SetDtr(bool on) {
  if (fd_ < 0) return LineState::kUnavailable;
  int bits = TIOCM_DTR;
  if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) != 0) {
    // A pty has no modem lines; anything else is a device that cannot do it now.
    return LineState::kUnavailable;
  }
  return on ? LineState::kOn : LineState::kOff;
}

LineState TermiosDevice::CarrierDetect() {
  int bits = 0;
  if (fd_ < 0 || ioctl(fd_, TIOCMGET, &bits) != 0) return LineState::kUnavailable;
  return (bits & TIOCM_CAR) != 0 ? LineState::kOn : LineState::kOff;
}

void TermiosDevice::Close() {
  if (fd_ < 0) return;
  const bool has_modem_lines = SetDtr(false) != LineState::kUnavailable;
  // Output that cannot drain would hold close() for the tty's closing wait (30 s). A pty has no
  // such wait, and flushing its output would throw away bytes the far end has not read yet,
  // though they were reported as sent.
  tcflush(fd_, has_modem_lines ? TCIOFLUSH : TCIFLUSH);
  ioctl(fd_, TIOCNXCL);
  tcsetattr(fd_, TCSANOW, saved_.get());
  flock(fd_, LOCK_UN);
  close(fd_);
  fd_ = -1;
  // After the close: whoever takes the lock next finds the device free.
  if (lock_) lock_->Release();
}

std::unique_ptr<SerialDevice> TermiosOpener::Open(int port, int* error, std::string* reason) {
  const std::string path = DevicePath(port);
  if (path.empty()) {
    *error = kBadPort;
    *reason = "COM" + std::to_string(port) + ": no such port";
    return nullptr;
  }
  TermiosOptions options;
  options.port = port;
  options.hardware_flow = settings_.hardware_flow;
  options.lock_directory = settings_.lock_directory;
  options.console_list = settings_.console_list;
  std::string notice;
  auto device = TermiosDevice::Open(path, options, error, reason, &notice);
  if (!notice.empty() && !noticed_ && notice_sink_) {
    noticed_ = true;
    notice_sink_(notice);
  }
  return device;
}

void TermiosOpener::SetNoticeSink(std::function<void(const std::string&)> sink) {
  notice_sink_ = std::move(sink);
}

std::string TermiosOpener::DevicePath(int port) const { return settings_.Device(port); }

}  // namespace nimbath::comm
