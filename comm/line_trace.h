// A trace of a call's line for debugging real modems, as terminal programs' line logs keep one.
//
// LineTrace appends records to a file, one per line of text:
//   # nimbath trace 2026-12-20 23:45:01 port 1 /dev/ttyS0     a port is opened (local time)
//   [     0.002] > ATZ\r                                     bytes sent
//   [     0.153] < OK\r\n                                    bytes received
//   [     0.000] -- 2400 bit/s 8N1, flow control none       the port's settings
//   [     0.000] -- set-up commands: AT&F&C1&D2             the driver's notice before a dial
//   [     0.160] -- DTR off                                  what was done to the line
// The time is seconds since the trace began, on the monotonic clock. Data is cut into records
// after each LF, so a record is one line of the conversation (or the part of it that one read
// or write moved). Bytes 32-126 stand as they are, except the backslash; the rest is escaped
// as \r \n \t \\ or \xNN. Each record goes to the file with one write(), so a trace cut short by
// a crash or a kill holds everything up to its last record.
//
// TracingOpener wraps the program's DeviceOpener; every device it opens is a TracingDevice,
// which passes each call on to the real device and records what happened: the opening (or its
// failure), the line settings (speed, 8N1, the flow control), each byte read or written, flushes
// of received bytes, DTR changes, changes of carrier detect, the device going away and the
// closing. What the line does not show (the set-up commands a dial will send) comes from the
// driver's notices (CommDriver::SetNoticeSink), which the program hands to Event.
#ifndef NIMBATH_COMM_LINE_TRACE_H_
#define NIMBATH_COMM_LINE_TRACE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/clock.h"
#include "comm/serial_device.h"
#include "comm/serial_settings.h"

namespace nimbath::comm {

class LineTrace {
 public:
  // Opens path for appending, creating it with mode 0600 (the trace holds the whole
  // conversation). Only a regular file is written: a final symbolic link is not followed, and
  // a FIFO or device is refused without blocking. On failure returns null with reason set to
  // "PATH: errno text" or "PATH: is a symbolic link; not written through" ("is a FIFO; not
  // written", ...).
  static std::unique_ptr<LineTrace> Open(const std::string& path, const Clock& clock,
                                         std::string* reason);
  // Writes to fd, which the trace owns from here on; times count from now.
  LineTrace(int fd, std::string path, const Clock& clock);
  ~LineTrace();
  LineTrace(const LineTrace&) = delete;
  LineTrace& operator=(const LineTrace&) = delete;

  // The header of a port's opening: "# nimbath trace DATE TIME port N DEVICE".
  void Begin(int port, std::string_view device);
  // "-- text".
  void Event(std::string_view text);
  // The bytes, as records "> ..." (direction '>') or "< ..." (direction '<').
  void Data(char direction, const std::uint8_t* data, std::size_t size);

  // Empty while every record was written; else "PATH: errno text" of the first failed write,
  // after which nothing more is written.
  const std::string& error() const { return error_; }
  // Empty, or what the user should know about the file opened: "readable by others (mode
  // 0644)" when an existing file lets its group or others read it.
  const std::string& note() const { return note_; }

 private:
  void Write(const std::string& record);
  std::string Stamp() const;

  int fd_;
  std::string path_;
  const Clock& clock_;
  Clock::TimePoint start_;
  std::string error_;
  std::string note_;
};

class TracingOpener final : public DeviceOpener {
 public:
  // inner and trace must outlive the opener and every device it hands out. settings are the
  // inner opener's: the record names each port's device and says "rtscts" or "none" of flow
  // control as they give it (the inner opener sets it up itself).
  TracingOpener(DeviceOpener& inner, LineTrace& trace, SerialSettings settings = {})
      : inner_(inner), trace_(trace), settings_(std::move(settings)) {}
  std::unique_ptr<SerialDevice> Open(int port, int* error, std::string* reason) override;

 private:
  DeviceOpener& inner_;
  LineTrace& trace_;
  SerialSettings settings_;
};

}  // namespace nimbath::comm

#endif  // NIMBATH_COMM_LINE_TRACE_H_
