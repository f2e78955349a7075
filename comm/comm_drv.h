// Our serial communications library: ports COM1 to COM4 with a Hayes-compatible modem.
//
// The twelve operations keep the classic argument orders and results, port number first; times
// are PC clock ticks of 1/18.2 second. Each port has a receive buffer that bytes are read into
// from the device in chunks, and a wait time that bounds every read and write. Every wait is
// poll() on a monotonic deadline from the Clock; nothing spins. After every wait the driver calls
// Clock::CheckInterrupt(), which may throw: the port stays consistent and is closed by the
// driver's destructor.
//
// Port n (1-4) is the device that the driver's settings name (serial_settings.h: NIMBATH_COM<n>,
// by default /dev/ttyS<n-1>). A device that lacks the modem lines (a pseudo-terminal) works as a
// modem without them would: lowering DTR does nothing, carrier detect never comes on by itself,
// and a lost line shows only as a hang-up of the device or a "NO CARRIER" line.
//
// The modem sequences (ITU-T V.250), with every reply "OK" matched anywhere in incoming bytes
// within 36 ticks:
//   attention  "ATQ0V1" CR at 4 ticks per character; else up to three times a pause of 36 ticks
//              and "+++" at 2 ticks per character; else DTR off 36 ticks, on, pause 36 and
//              "ATQ0V1" CR once more. Both buffers are discarded before each try
//              (what was written before still goes out: it was reported as sent).
//   dial       attention, pause 36, "ATE1" CR, then each set-up command (pause 36, the command,
//              CR, "OK"), pause 36, "ATDT"/"ATDP" + number + CR one character at a time, each
//              echo awaited 36 ticks.
//   hang up    attention, pause 36, "ATH" CR answered "OK" or "NO CARRIER".
// On a device that is gone every read and write fails at once, so these give -1 at once.
//
// Result codes (also in the README):
//    0  success
//   -1  failure of DialNumber, WaitForConnect, HangUpModem (the modem did not do it)
//    2  the port is not in the state the operation needs (not initialized, initialized twice)
//   28  no memory for the buffers (also a size below 1 or above kMaxBufferSize)
//   40  the device cannot be opened (no such file, no permission, ...)
//   41  the device is in use by another program (lock held)
//   42  the device is not a terminal
//   43  the speed code is not supported (also: parity, data length or stop bits other than
//       no parity, 8 data bits, 1 stop bit; or the device refused the speed)
//   44  the port number is outside 1 to 4
//
// Speed codes of SetPortCharacteristics: 0 = 110, 1 = 150, 2 = 300, 3 = 600, 4 = 1200,
// 5 = 2400, 6 = 4800, 7 = 9600, 8 = 19200, 9 = 38400 bit/s; any other value that is itself a
// standard bit rate (50, 75, 110, 134, 150, 200, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200,
// 38400, 57600, 115200, 230400, 460800, 500000, 576000, 921600, 1000000, 1152000, 1500000,
// 2000000, 2500000, 3000000, 3500000, 4000000) is taken as bit/s.
#ifndef NIMBATH_COMM_COMM_DRV_H_
#define NIMBATH_COMM_COMM_DRV_H_

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "comm/serial_device.h"
#include "comm/serial_settings.h"

namespace nimbath::comm {

inline constexpr int kOk = 0;
inline constexpr int kFailed = -1;
inline constexpr int kNotInState = 2;
inline constexpr int kNoMemory = 28;
inline constexpr int kCannotOpen = 40;
inline constexpr int kPortBusy = 41;
inline constexpr int kNotATerminal = 42;
inline constexpr int kBadSpeed = 43;
inline constexpr int kBadPort = 44;

// Largest receive or transmit buffer InitializePort accepts.
inline constexpr int kMaxBufferSize = 1 << 20;

// The bit rate of a speed code (table above), 0 when the code is not supported.
long SpeedCodeBitsPerSecond(int speed_code);
// "set-up commands: AT&F&C1&D2, ATS7=60", or "set-up commands: none"; each command escaped as
// base/escape.h does.
std::string SetUpCommandsText(const std::vector<std::string>& commands);

class CommDriver {
 public:
  // opener gives the devices, clock times every wait; both must outlive the driver. settings
  // name each port's device (in the error texts) and the set-up commands DialNumber sends
  // after ATE1, each to be answered OK (ERROR fails at once); the caller has refused control
  // characters in them.
  CommDriver(DeviceOpener& opener, Clock& clock, SerialSettings settings = {});
  ~CommDriver();  // closes every port still open (drops DTR, releases the lock)
  CommDriver(const CommDriver&) = delete;
  CommDriver& operator=(const CommDriver&) = delete;

  // Opens the port's device and allocates its buffers. base_address and irq are accepted and
  // ignored: on Linux the device file names the port. The wait time starts at 36 ticks.
  // Returns 0 or an error code.
  int InitializePort(int port, int reserved1, int base_address, int irq, int reserved2,
                     int reserved3, int receive_buffer_size, int transmit_buffer_size,
                     int reserved4);
  // Sets the line: speed code 4 = 1200, 5 = 2400, 0..9 the classic table 110..38400, or a
  // standard bit rate itself (9600, 115200...). Only no parity, 8 data bits, 1 stop bit.
  int SetPortCharacteristics(int port, int speed_code, int parity, int data_length, int stop_bits,
                             int line_option);
  // Sets the wait time in ticks that bounds each read and write (negative counts as 0).
  // Returns 0, kNotInState, or kBadPort.
  int SetPortWaitTime(int port, int ticks);
  // The wait time in ticks (0 when the port is not initialized).
  int GetPortWaitTime(int port);
  // Next byte 0-255, or -1 when none arrives within the wait time.
  int ReceiveByte(int port);
  // Drops CR, LF and NUL waiting before the first other byte, then stores bytes until CR, LF or
  // NUL (not stored), size - 1 bytes, or one wait time for the whole line; writes a NUL after
  // them. Returns the count stored (0 when nothing came).
  int ReceiveLine(int port, int size, char* buffer);
  // Sends one byte (0-255). Returns -1 when it was sent, 0 when not.
  int SendByte(int port, int byte);
  // Sends a NUL-terminated text. Returns -1 when all of it was sent, else the count sent.
  int SendString(int port, const char* text);
  // Gets the modem's attention, then dials: tone != 0 dials by tone, 0 by pulse. Returns 0, or
  // -1 (no attention, a number over 44 characters or with a control character, a lost echo).
  // A number with a control character (below 32, or 127) is refused before anything is sent.
  // A port that is not initialized gives kNotInState (kBadPort outside 1 to 4), as do
  // WaitForConnect and HangUpModem.
  int DialNumber(int port, int tone, const char* number);
  // Waits for "CONNECT" (at least 540 ticks), then for carrier detect one more wait time.
  // Returns 0, or -1; BUSY, NO DIALTONE, NO ANSWER, NO CARRIER or ERROR fail at once, and so
  // does the carrier step on a device without modem lines.
  int WaitForConnect(int port);
  // Gets the modem's attention and sends ATH; "OK" or "NO CARRIER" is success. Returns 0 or -1.
  int HangUpModem(int port);
  // Closes the device (DTR drops, settings restored, lock released) and frees the buffers.
  // Returns 0, or kNotInState when the port was not initialized (kBadPort outside 1 to 4).
  int UnInitializePort(int port);

  // Closes every open port's device at once, without any AT command: DTR drops, which hangs a
  // modem up. For the fatal path, so that no box waits with the line held.
  void CloseAllPorts();

  // TRUE (-1) when the line is lost: the device is gone (EOF, EIO, hang-up), carrier detect went
  // off after it was on, or a line received after the connection was exactly "NO CARRIER".
  // FALSE (0) otherwise, also for a port that is not initialized. Once TRUE it stays TRUE until
  // the next successful WaitForConnect (a gone device stays lost). A successful HangUpModem
  // ends the connection, so the carrier going off after it is not a loss. Bytes received
  // before a loss are handed out first: the device is looked at once they are taken.
  int LineLost(int port);
  // Why the last failed InitializePort, SetPortCharacteristics, DialNumber, WaitForConnect or
  // HangUpModem of the port failed, for the user: the device and the reason, or what the modem
  // answered ("the modem answered \"NO DIALTONE\""). Empty when none failed. For a port number
  // outside 1 to 4: "COM<n>: no such port".
  std::string PortErrorText(int port) const;

  // The time by which DialNumber and WaitForConnect must be done: their pauses and waits for
  // answers end by it (a command line already begun still goes out whole), and one that it cuts
  // short fails (-1) with PortErrorText "the call's time limit was reached while dialling on
  // DEVICE" (or "while waiting for CONNECT"). HangUpModem is not bound by it, so that the call
  // can still be closed. TimePoint::max(), the start, sets none.
  void SetCallDeadline(Clock::TimePoint deadline);

  // Receives what the driver does that the line does not show, for the line trace: before
  // each dial, SetUpCommandsText of the set-up commands. Empty: nothing is said.
  void SetNoticeSink(std::function<void(const std::string&)> sink);

 private:
  struct Port;
  Port* Find(int port);
  int Finish(int port, Port* p, bool ok);
  // InitializePort's refusals before the device is touched: a port already open, a buffer size
  // out of range. kOk when there is none, else the code, with the port's error text set.
  int RefuseNewPort(int port, int receive_buffer_size, int transmit_buffer_size);
  // Opens the device of port (1-4) and gives it its buffers: kOk, or the code and error text.
  int OpenPort(int port, std::size_t receive_buffer_size, std::size_t transmit_buffer_size);
  DeviceOpener& opener_;
  SerialSettings settings_;
  Clock::TimePoint call_deadline_ = Clock::TimePoint::max();
  std::function<void(const std::string&)> notice_sink_;
  Clock& clock_;
  std::array<std::unique_ptr<Port>, 4> ports_;
  std::array<std::string, 4> error_texts_;
};

}  // namespace nimbath::comm

#endif  // NIMBATH_COMM_COMM_DRV_H_
