// Real serial devices and pseudo-terminals through termios.
//
// TermiosOpener opens the device file of port n (PortDevicePath: $NIMBATH_COM<n>, by default
// /dev/ttyS<n-1>) with O_RDWR|O_NOCTTY|O_NONBLOCK|O_CLOEXEC, so the open never waits for carrier
// and the port never becomes the controlling terminal. It takes the port for itself with
// flock(LOCK_EX|LOCK_NB) and TIOCEXCL, and saves the settings it found.
//
// Configure stages raw 8N1 at the speed (CLOCAL, so that a carrier drop does not hang the file
// up; HUPCL, so that the kernel drops DTR when the last descriptor closes, even when the program
// is killed), applies it once and reads it back. Close lowers DTR, restores the saved settings,
// releases the lock and closes the file.
//
// Reads and writes wait with poll(). A signal ends the wait early with nothing moved; EOF, EIO
// and POLLHUP mark the device gone, after which every read and write fails at once. The modem
// lines of a pty do not exist (TIOCMGET/TIOCMBIS/TIOCMBIC fail with ENOTTY): SetDtr and
// CarrierDetect then give LineState::kUnavailable.
#ifndef NIMBATH_COMM_TERMIOS_DEVICE_H_
#define NIMBATH_COMM_TERMIOS_DEVICE_H_

#include <memory>
#include <string>

#include "comm/serial_device.h"

struct termios;

namespace nimbath::comm {

class TermiosDevice final : public SerialDevice {
 public:
  // Opens path for exclusive use. On failure returns null with error kCannotOpen ("PATH: errno
  // text"), kPortBusy ("PATH: in use by another program") or kNotATerminal ("PATH: not a
  // terminal") and reason set.
  static std::unique_ptr<TermiosDevice> Open(const std::string& path, int* error,
                                             std::string* reason);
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
  TermiosDevice(int fd, std::string path, std::unique_ptr<::termios> saved);
  // Waits for events on the descriptor; false when the wait ended without them.
  bool WaitFor(short events, Clock::Duration timeout, short* revents);

  int fd_;
  std::string path_;
  std::unique_ptr<::termios> saved_;  // the settings found at open
  bool gone_ = false;
};

// Opens the device of port n as a TermiosDevice.
class TermiosOpener final : public DeviceOpener {
 public:
  std::unique_ptr<SerialDevice> Open(int port, int* error, std::string* reason) override;
};

}  // namespace nimbath::comm

#endif  // NIMBATH_COMM_TERMIOS_DEVICE_H_
