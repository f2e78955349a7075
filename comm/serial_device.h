// The serial device seam: what the serial library needs from a port on this platform.
//
// TermiosDevice (termios_device.h) drives real ports and pseudo-terminals; the in-memory fake in
// tests/support drives unit tests of the modem sequences and can see DTR, which a pty cannot.
// A device knows nothing about modems or AT commands: that is CommDriver's job.
#ifndef NIMBATH_COMM_SERIAL_DEVICE_H_
#define NIMBATH_COMM_SERIAL_DEVICE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/clock.h"

namespace nimbath::comm {

// A modem control line that the device may not have (a pty has none).
enum class LineState { kOff, kOn, kUnavailable };

// Result of a read or a write.
struct IoResult {
  std::size_t count = 0;  // bytes moved
  bool gone = false;      // EOF, EIO or hang-up: the device is dead, later calls fail at once
};

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;

  // Sets raw 8N1 at bits_per_second. False when the device refuses the speed.
  virtual bool Configure(long bits_per_second) = 0;
  // Reads up to max bytes, waiting at most timeout for the first one. count 0 = nothing came.
  virtual IoResult Read(std::uint8_t* data, std::size_t max, Clock::Duration timeout) = 0;
  // Writes up to size bytes, waiting at most timeout for room.
  virtual IoResult Write(const std::uint8_t* data, std::size_t size, Clock::Duration timeout) = 0;
  // Discards what was received and not read. What was written stays: it counts as sent.
  virtual void Flush() = 0;
  // Raises or lowers DTR; kUnavailable when the device has no such line.
  virtual LineState SetDtr(bool on) = 0;
  // Carrier detect; kUnavailable when the device has no such line.
  virtual LineState CarrierDetect() = 0;
  // Drops DTR, restores the settings found at open and releases the lock. Idempotent.
  virtual void Close() = 0;
};

// Opens the device behind port n. On failure returns null with an error code of comm_drv.h
// (kCannotOpen, kPortBusy, kNotATerminal) and sets reason to "DEVICE: text" for the user.
class DeviceOpener {
 public:
  virtual ~DeviceOpener() = default;
  virtual std::unique_ptr<SerialDevice> Open(int port, int* error, std::string* reason) = 0;
};

}  // namespace nimbath::comm

#endif  // NIMBATH_COMM_SERIAL_DEVICE_H_
