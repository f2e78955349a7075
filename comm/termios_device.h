// Real serial devices and pseudo-terminals through termios.
//
// TermiosOpener opens the device file of port n that its settings name (serial_settings.h:
// NIMBATH_COM<n> or --device, by default /dev/ttyS<n-1>). It refuses the system console and
// the program's own terminal before anything is done to them (device_probe.h), then takes the
// device's UUCP lock files (uucp_lock.h) before the open; when the lock directory cannot take
// them it goes on without and says so once through the notice sink (the line trace). The device
// is opened with O_RDWR|O_NOCTTY|O_NONBLOCK|O_CLOEXEC, so the open never waits for carrier and
// the port never becomes the controlling terminal; flock(LOCK_EX|LOCK_NB) and TIOCEXCL keep off
// the programs that do not look at lock files. The settings found are saved. An open refused
// for permission says which group to join.
//
// Configure stages raw 8N1 at the speed (CLOCAL, so that a carrier drop does not hang the file
// up; HUPCL, so that the kernel drops DTR when the last descriptor closes, even when the program
// is killed), with RTS/CTS flow control when asked for, applies it once and reads it back. Close
// lowers DTR, restores the saved settings, releases flock, closes the file and removes the lock
// files; the destructor closes too, so every way out that unwinds removes them, and a lock left
// by a killed program is stale for the next one.
//
// Reads and writes wait with poll(), only when they must: a write is tried at once and waits for
// room only when there is none, and a read right after one that took a large chunk (a stream
// still coming) is tried before any wait. A signal ends the wait early with nothing moved; EOF,
// EIO and POLLHUP mark the device gone, after which every read and write fails at once. The modem
// lines of a pty do not exist (TIOCMGET/TIOCMBIS/TIOCMBIC fail with ENOTTY): SetDtr and
// CarrierDetect then give LineState::kUnavailable.
#ifndef NIMBATH_COMM_TERMIOS_DEVICE_H_
#define NIMBATH_COMM_TERMIOS_DEVICE_H_

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "comm/serial_device.h"
#include "comm/serial_settings.h"

struct termios;

namespace nimbath::comm {

class UucpLock;

struct TermiosOptions {
  int port = 1;                                        // the port named in refusals
  bool hardware_flow = false;                          // Configure sets CRTSCTS
  std::string lock_directory = kDefaultLockDirectory;  // where the lock files go
  std::string console_list;  // a file of console names for tests; "" = the kernel's list
};

class TermiosDevice final : public SerialDevice {
 public:
  // Opens path for exclusive use. On failure returns null with error and reason set:
  // kCannotOpen ("PATH: errno text", with a hint for "Permission denied"; or the console
  // refusal), kPortBusy ("PATH: in use by process PID (COMMAND)" for a lock file, "PATH: in use
  // by another program" for flock or TIOCEXCL) or kNotATerminal ("PATH: not a terminal").
  // *notice is set when the lock directory cannot be used ("" otherwise).
  static std::unique_ptr<TermiosDevice> Open(const std::string& path, const TermiosOptions& options,
                                             int* error, std::string* reason, std::string* notice);
  ~TermiosDevice() override;  // Close()
  TermiosDevice(const TermiosDevice&) = delete;
  TermiosDevice& operator=(const TermiosDevice&) = delete;

  bool Configure(long bits_per_second) override;
  IoResult Read(std::uint8_t* data, std::size_t max, Clock::Duration timeout) override;
  IoResult Write(const std::uint8_t* data, std::size_t size, Clock::Duration timeout) override;
  void Flush() override;
  LineState SetDtr(bool on) override;
  LineState CarrierDetect() override;
  void Close() override;

  const std::string& path() const { return path_; }

 private:
  TermiosDevice(int fd, std::string path, std::unique_ptr<::termios> saved,
                std::unique_ptr<UucpLock> lock, bool hardware_flow);
  // Waits for events on the descriptor; false when the wait ended without them.
  bool WaitFor(short events, Clock::Duration timeout, short* revents);
  // The result of a read that took count bytes of max; notes whether a stream is coming.
  IoResult Took(std::size_t count, std::size_t max);

  // Reads of at least this many bytes (and half the room) count as a stream still coming.
  static constexpr std::size_t kStreamingRead = 1024;

  int fd_;
  std::string path_;
  std::unique_ptr<::termios> saved_;  // the settings found at open
  std::unique_ptr<UucpLock> lock_;    // null when the lock directory was unusable
  bool hardware_flow_;
  bool gone_ = false;
  bool streaming_ = false;  // the last read took a large chunk: try the next without a poll
};

// Opens the device of port n as a TermiosDevice.
class TermiosOpener final : public DeviceOpener {
 public:
  // settings give each port's device, the flow control (CRTSCTS or none), the lock directory
  // and the console list.
  explicit TermiosOpener(SerialSettings settings = {}) : settings_(std::move(settings)) {}
  std::unique_ptr<SerialDevice> Open(int port, int* error, std::string* reason) override;

  // Receives the opener's notices for the line trace, each at most once per opener.
  void SetNoticeSink(std::function<void(const std::string&)> sink);
  // The device file port n opens; "" outside 1 to 4.
  std::string DevicePath(int port) const;

 private:
  SerialSettings settings_;
  std::function<void(const std::string&)> notice_sink_;
  bool noticed_ = false;
};

}  // namespace nimbath::comm

#endif  // NIMBATH_COMM_TERMIOS_DEVICE_H_
