#include "comm/comm_drv.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string_view>
#include <vector>

#include "base/byte_scan.h"
#include "base/escape.h"

namespace nimbath::comm {
namespace {

constexpr int kDefaultWaitTicks = 36;
constexpr int kReplyTicks = 36;  // every reply of the modem is awaited this long
constexpr int kPauseTicks = 36;  // the pauses between the steps of a sequence
constexpr int kCommandPace = 4;  // ticks per character of a command
constexpr int kEscapePace = 2;   // ticks per character of "+++"
constexpr int kEscapeTries = 3;
constexpr int kMinConnectTicks = 540;
constexpr std::size_t kMaxNumberLength = 44;

constexpr long kClassicSpeeds[] = {110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
constexpr long kStandardRates[] = {
    50,     75,     110,     134,     150,     200,     300,     600,     1200,    1800,
    2400,   4800,   9600,    19200,   38400,   57600,   115200,  230400,  460800,  500000,
    576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};

// The words of WaitForConnect; the first is success, every other one fails at once.
constexpr std::string_view kConnectWords[] = {"CONNECT",   "BUSY",       "NO DIALTONE",
                                              "NO ANSWER", "NO CARRIER", "ERROR"};

bool IsControl(unsigned char c) { return c < 32 || c == 127; }

bool IsLineEnd(std::uint8_t b) { return b == '\r' || b == '\n' || b == '\0'; }

// The index of the first CR, LF or NUL of data[0, n), or n.
std::size_t LineEndIn(const std::uint8_t* data, std::size_t n) {
  return FindFirstByte(
      data, n, [](Bytes16 b) { return (b == 0) | (b == '\r') | (b == '\n'); }, IsLineEnd);
}

constexpr std::size_t kMaxHeard = 120;  // bytes of a reply kept to quote it

// The lines of a modem's reply, without the echo of the command, joined with " / ".
std::string ReplyText(std::string_view heard, std::string_view command) {
  std::string out;
  std::size_t start = 0;
  while (start <= heard.size()) {
    std::size_t end = heard.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = heard.size();
    std::string_view line = heard.substr(start, end - start);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    if (!line.empty() && line != command) {
      if (!out.empty()) out += " / ";
      out += line;
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string SetUpCommandsText(const std::vector<std::string>& commands) {
  std::string text = "set-up commands:";
  if (commands.empty()) return text + " none";
  for (const std::string& command : commands) {
    text += (&command == &commands.front() ? " " : ", ") + EscapeBytes(command);
  }
  return text;
}

long SpeedCodeBitsPerSecond(int speed_code) {
  if (speed_code >= 0 && speed_code < 10) return kClassicSpeeds[speed_code];
  for (long rate : kStandardRates) {
    if (rate == speed_code) return rate;
  }
  return 0;
}

namespace {

// A buffer of bytes left uninitialised: every byte is written before it is read.
class ByteBuffer {
 public:
  explicit ByteBuffer(std::size_t size)
      : bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(size)), size_(size) {}
  std::uint8_t* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_;
};

}  // namespace

// One open port: its device, its buffers and what the driver knows about the line. All the
// waiting lives here; the driver's operations check the port number and delegate.
struct CommDriver::Port {
  using TimePoint = Clock::TimePoint;
  using Duration = Clock::Duration;

  Port(Clock& c, std::unique_ptr<SerialDevice> d, std::string device_name, std::size_t rx_size,
       std::size_t tx_size)
      : clock(c), device(std::move(d)), name(std::move(device_name)), rx(rx_size), tx(tx_size) {}

  Clock& clock;
  std::unique_ptr<SerialDevice> device;
  std::string name;     // the device's path, for the texts of failures
  std::string heard;    // what the modem sent while a reply was awaited (to quote it)
  std::string failure;  // why the last sequence failed, for the user
  ByteBuffer rx;        // bytes rx[rx_begin, rx_end) are received and not yet taken
  std::size_t rx_begin = 0;
  std::size_t rx_end = 0;
  ByteBuffer tx;  // staging for writes
  int wait_ticks = kDefaultWaitTicks;
  bool gone = false;            // EOF, EIO or hang-up seen: no more device calls
  bool connected = false;       // from a successful WaitForConnect to the end of the call
  bool carrier_was_on = false;  // carrier detect seen on during the connection
  bool lost = false;
  bool carrier_unavailable = false;  // carrier detect answered "unavailable" during the call
  // While a sequence bound by the call's deadline runs, its waits end by it (see Within).
  TimePoint bound = TimePoint::max();

  TimePoint Deadline(Duration d) const { return std::min(clock.Monotonic() + d, bound); }
  TimePoint WaitDeadline() const { return Deadline(Ticks(wait_ticks)); }
  Duration Left(TimePoint deadline) const {
    return std::max(Duration(0), deadline - clock.Monotonic());
  }
  void MarkGone() { gone = lost = true; }

  // Makes at least one byte available, reading a chunk from the device when the buffer is
  // empty. At least one read is tried, even when the deadline has passed.
  bool WaitForByte(TimePoint deadline) {
    if (rx_begin < rx_end) return true;
    rx_begin = rx_end = 0;
    while (!gone) {
      const IoResult r = device->Read(rx.data(), rx.size(), Left(deadline));
      rx_end = r.count;
      if (r.gone) MarkGone();
      clock.CheckInterrupt();
      if (rx_end > 0) return true;
      if (clock.Monotonic() >= deadline) break;
    }
    return false;
  }

  int NextByte(TimePoint deadline) { return WaitForByte(deadline) ? rx[rx_begin++] : -1; }

  // Writes size bytes through the transmit buffer before the deadline; returns the count sent.
  std::size_t Write(const std::uint8_t* data, std::size_t size, TimePoint deadline) {
    std::size_t sent = 0;
    while (sent < size && !gone) {
      const std::size_t chunk = std::min(size - sent, tx.size());
      std::memcpy(tx.data(), data + sent, chunk);
      std::size_t done = 0;
      while (done < chunk && !gone) {
        const IoResult r = device->Write(tx.data() + done, chunk - done, Left(deadline));
        done += r.count;
        if (r.gone) MarkGone();
        clock.CheckInterrupt();
        if (done < chunk && clock.Monotonic() >= deadline) return sent + done;
      }
      sent += done;
    }
    return sent;
  }

  bool WriteByte(std::uint8_t byte) { return Write(&byte, 1, WaitDeadline()) == 1; }

  void Discard() {
    rx_begin = rx_end = 0;
    if (!gone) device->Flush();
  }

  // Pauses n ticks; false when the device is gone or the bound has come, so that a sequence
  // ends at once.
  bool Pause(int ticks) {
    if (gone) return false;
    clock.Sleep(Left(Deadline(Ticks(ticks))));
    clock.CheckInterrupt();
    return clock.Monotonic() < bound;
  }

  // Runs a sequence (DialNumber, WaitForConnect) with its pauses and its waits for answers
  // bound by deadline; a command line already begun still goes out whole (WriteWhole). One that
  // the deadline cut short says so instead of what the step it was in lacked.
  template <typename Sequence>
  bool Within(TimePoint deadline, std::string_view what, Sequence sequence) {
    struct Unbind {
      TimePoint& at;
      ~Unbind() { at = TimePoint::max(); }  // also when an interrupt throws
    } unbind{bound};
    bound = deadline;
    const bool ok = sequence();
    if (!ok && !gone && clock.Monotonic() >= deadline) {
      failure = "the call's time limit was reached " + std::string(what) + " on " + name;
    }
    return ok;
  }

  // A byte within the wait time, past the bound too: a command line, once begun, goes out whole.
  // Cut, its start would stay in the modem's line buffer and spoil the next command.
  bool WriteWhole(std::uint8_t byte) {
    return Write(&byte, 1, clock.Monotonic() + Ticks(wait_ticks)) == 1;
  }

  bool SendPaced(std::string_view text, int ticks_per_character) {
    for (char c : text) {
      if (!WriteWhole(static_cast<std::uint8_t>(c)) || gone) return false;
      clock.Sleep(Ticks(ticks_per_character));
      clock.CheckInterrupt();
    }
    return true;
  }

  // Reads bytes until the text read so far ends with one of the words (its index), or until
  // the deadline (-1). tail carries the last bytes across calls.
  template <typename Words>
  int AwaitAny(const Words& words, TimePoint deadline, std::string& tail) {
    std::size_t longest = 0;
    for (std::string_view w : words) longest = std::max(longest, w.size());
    for (;;) {
      const int b = NextByte(deadline);
      if (b < 0) return -1;
      if (heard.size() < kMaxHeard) heard.push_back(static_cast<char>(b));
      tail.push_back(static_cast<char>(b));
      if (tail.size() > longest) tail.erase(0, tail.size() - longest);
      // Only a word that ends in this byte can have just arrived.
      int index = 0;
      for (std::string_view w : words) {
        if (w.empty() ||
            (w.back() == static_cast<char>(b) && std::string_view(tail).ends_with(w))) {
          return index;
        }
        ++index;
      }
    }
  }

  bool AwaitOk(int ticks) {
    std::string tail;
    return AwaitAny(std::initializer_list<std::string_view>{"OK"}, Deadline(Ticks(ticks)), tail) ==
           0;
  }

  // Sends a command and awaits its OK; on failure says what the modem answered, if anything.
  bool Command(std::string_view text) {
    heard.clear();
    if (SendPaced(text, kCommandPace) && SendPaced("\r", kCommandPace) && AwaitOk(kReplyTicks)) {
      return true;
    }
    Fail(text);
    return false;
  }

  // A set-up command: OK goes on, ERROR fails at once instead of after the whole wait.
  bool SetUpCommand(std::string_view text) {
    heard.clear();
    std::string tail;
    if (SendPaced(text, kCommandPace) && SendPaced("\r", kCommandPace) &&
        AwaitAny(std::initializer_list<std::string_view>{"OK", "ERROR"},
                 Deadline(Ticks(kReplyTicks)), tail) == 0) {
      return true;
    }
    Fail(text);
    return false;
  }

  void Fail(std::string_view command) {
    if (gone) {
      failure = name + ": the device was lost (hang-up) during " + std::string(command);
      return;
    }
    const std::string reply = ReplyText(heard, command);
    failure = reply.empty() ? "the modem did not answer " + std::string(command) + " on " + name
                            : "the modem answered \"" + reply + "\" to " + std::string(command) +
                                  " on " + name;
  }

  bool Attention() {
    Discard();
    if (Command("ATQ0V1")) return true;
    for (int i = 0; i < kEscapeTries && !gone; ++i) {
      Discard();
      if (Pause(kPauseTicks) && SendPaced("+++", kEscapePace) && AwaitOk(kReplyTicks)) {
        return true;
      }
    }
    if (gone) return false;
    Discard();
    // On a device without DTR this step cannot hang the modem up; the last try still runs.
    device->SetDtr(false);
    if (!Pause(kPauseTicks)) return false;
    device->SetDtr(true);
    return Pause(kPauseTicks) && Command("ATQ0V1");
  }

  // Past the bound too, as the line of the dial goes out whole (see WriteWhole).
  bool AwaitEcho(std::uint8_t c) {
    const TimePoint deadline = clock.Monotonic() + Ticks(kReplyTicks);
    for (;;) {
      const int b = NextByte(deadline);
      if (b < 0) return false;
      if (b == c) return true;
    }
  }

  bool Dial(bool tone, std::string_view number, const std::vector<std::string>& set_up) {
    if (!Attention() || !Pause(kPauseTicks) || !Command("ATE1")) return false;
    for (const std::string& command : set_up) {
      if (!Pause(kPauseTicks) || !SetUpCommand(command)) return false;
    }
    if (number.size() > kMaxNumberLength) {
      failure = "the telephone number has more than " + std::to_string(kMaxNumberLength) +
                " characters; nothing was dialled";
      return false;
    }
    if (!Pause(kPauseTicks)) return false;
    const std::string command = std::string(tone ? "ATDT" : "ATDP") + std::string(number);
    for (char c : command + "\r") {
      const auto byte = static_cast<std::uint8_t>(c);
      if (!WriteWhole(byte) || !AwaitEcho(byte)) {
        failure = gone ? name + ": the device was lost (hang-up) while dialling"
                       : "the modem did not echo " + command + " on " + name;
        return false;
      }
    }
    return true;
  }

  void Connected() {
    connected = true;
    lost = gone;
    const LineState cd = device->CarrierDetect();
    carrier_was_on = cd == LineState::kOn;
    carrier_unavailable = cd == LineState::kUnavailable;
  }

  // The carrier step of WaitForConnect: carrier detect is sampled once a tick while incoming
  // bytes are still watched for the words.
  bool AwaitCarrier(std::string& tail) {
    const TimePoint deadline = WaitDeadline();
    while (!gone) {
      const LineState cd = device->CarrierDetect();
      if (cd == LineState::kOn) return true;
      if (cd == LineState::kUnavailable) return false;
      const TimePoint step = std::min(deadline, Deadline(kTick));
      const int r = AwaitAny(kConnectWords, step, tail);
      if (r >= 0) return r == 0;
      if (clock.Monotonic() >= deadline) break;
    }
    return false;
  }

  bool WaitForConnect() {
    std::string tail;
    heard.clear();
    const int ticks = std::max(wait_ticks, kMinConnectTicks);
    const int r = AwaitAny(kConnectWords, Deadline(Ticks(ticks)), tail);
    const bool ok = r == 0 || (r < 0 && !gone && AwaitCarrier(tail));
    if (ok) {
      Connected();
    } else if (r > 0) {
      failure = "the modem answered \"" + std::string(kConnectWords[r]) + "\"";
    } else if (gone) {
      failure = name + ": the device was lost (hang-up) while waiting for the connection";
    } else {
      const std::string reply = ReplyText(heard, "");
      failure = "no CONNECT from the modem on " + name + " within " +
                std::to_string(ticks * 10 / 182) + " s" +
                (reply.empty() ? "" : " (it sent \"" + reply + "\")");
    }
    return ok;
  }

  bool HangUp() {
    if (!Attention() || !Pause(kPauseTicks)) return false;
    heard.clear();
    if (!SendPaced("ATH\r", kCommandPace)) {
      Fail("ATH");
      return false;
    }
    std::string tail;
    if (AwaitAny(std::initializer_list<std::string_view>{"OK", "NO CARRIER"},
                 Deadline(Ticks(kReplyTicks)), tail) < 0) {
      Fail("ATH");
      return false;
    }
    connected = false;
    carrier_was_on = false;
    return true;
  }

  // The deadline of one line, one wait time from its start. The clock is read only when the
  // line has to wait for the device: at full speed most lines are in the buffer already.
  class LineDeadline {
   public:
    explicit LineDeadline(const Port& port) : port_(port) {}
    TimePoint Get() {
      if (!known_) {
        at_ = port_.WaitDeadline();
        known_ = true;
      }
      return at_;
    }

   private:
    const Port& port_;
    TimePoint at_{};
    bool known_ = false;
  };

  bool Available(LineDeadline& deadline) {
    return rx_begin < rx_end || WaitForByte(deadline.Get());
  }

  bool SkipLineEnds(LineDeadline& deadline) {
    while (Available(deadline)) {
      while (rx_begin < rx_end) {
        if (!IsLineEnd(rx[rx_begin])) return true;
        ++rx_begin;
      }
    }
    return false;
  }

  int ReceiveLine(int size, char* buffer) {
    if (size <= 0 || buffer == nullptr) return 0;
    LineDeadline deadline(*this);
    const std::size_t limit = static_cast<std::size_t>(size) - 1;
    std::size_t count = 0;
    if (limit > 0 && SkipLineEnds(deadline)) {
      // Whole runs of the buffer at a time: up to the line end (taken, not stored) or the limit.
      while (count < limit && Available(deadline)) {
        const std::uint8_t* run = rx.data() + rx_begin;
        const std::size_t n = std::min(rx_end - rx_begin, limit - count);
        const std::size_t i = LineEndIn(run, n);
        std::memcpy(buffer + count, run, i);
        count += i;
        rx_begin += i;
        if (i < n) {
          ++rx_begin;
          break;
        }
      }
    }
    buffer[count] = '\0';
    if (connected && std::string_view(buffer, count) == "NO CARRIER") {
      connected = false;
      lost = true;
    }
    return static_cast<int>(count);
  }

  // Reads what the device has now into the free end of the buffer, without waiting.
  void Probe() {
    // Bytes still buffered came before any loss and are worked on first; the device is looked
    // at once they are taken, which also spares a poll and a read after every line.
    if (gone || rx_begin < rx_end) return;
    rx_begin = rx_end = 0;
    const IoResult r = device->Read(rx.data(), rx.size(), Duration(0));
    rx_end = r.count;
    if (r.gone) MarkGone();
  }

  // Looks at the device without waiting: a hang-up, and carrier detect going off.
  bool LineLost() {
    Probe();
    if (!gone && connected && !carrier_unavailable) {
      // A device without the line (a pty) never gains it: ask once, not after every line.
      const LineState cd = device->CarrierDetect();
      if (cd == LineState::kUnavailable) carrier_unavailable = true;
      if (cd == LineState::kOn) carrier_was_on = true;
      if (cd == LineState::kOff && carrier_was_on) lost = true;
    }
    return lost;
  }
};

CommDriver::CommDriver(DeviceOpener& opener, Clock& clock, SerialSettings settings)
    : opener_(opener), settings_(std::move(settings)), clock_(clock) {}

CommDriver::~CommDriver() {
  for (const auto& port : ports_) {
    if (port) port->device->Close();
  }
}

CommDriver::Port* CommDriver::Find(int port) {
  if (port < 1 || port > 4) return nullptr;
  return ports_[port - 1].get();
}

int CommDriver::InitializePort(int port, int /*reserved1*/, int /*base_address*/, int /*irq*/,
                               int /*reserved2*/, int /*reserved3*/, int receive_buffer_size,
                               int transmit_buffer_size, int /*reserved4*/) {
  if (port < 1 || port > 4) return kBadPort;
  const int refused = RefuseNewPort(port, receive_buffer_size, transmit_buffer_size);
  if (refused != kOk) return refused;
  return OpenPort(port, static_cast<std::size_t>(receive_buffer_size),
                  static_cast<std::size_t>(transmit_buffer_size));
}

int CommDriver::RefuseNewPort(int port, int receive_buffer_size, int transmit_buffer_size) {
  std::string& error_text = error_texts_[port - 1];
  if (ports_[port - 1]) {
    error_text = settings_.Device(port) + ": port already initialized";
    return kNotInState;
  }
  const auto bad_size = [](int size) { return size < 1 || size > kMaxBufferSize; };
  if (bad_size(receive_buffer_size) || bad_size(transmit_buffer_size)) {
    error_text = settings_.Device(port) + ": buffer sizes " + std::to_string(receive_buffer_size) +
                 " and " + std::to_string(transmit_buffer_size) + " refused";
    return kNoMemory;
  }
  return kOk;
}

int CommDriver::OpenPort(int port, std::size_t receive_buffer_size,
                         std::size_t transmit_buffer_size) {
  std::string& error_text = error_texts_[port - 1];
  int error = kCannotOpen;
  std::string reason;
  std::unique_ptr<SerialDevice> device = opener_.Open(port, &error, &reason);
  if (!device) {
    error_text = reason.empty() ? settings_.Device(port) + ": cannot be opened" : reason;
    return error == kOk ? kCannotOpen : error;
  }
  try {
    ports_[port - 1] = std::make_unique<Port>(clock_, std::move(device), settings_.Device(port),
                                              receive_buffer_size, transmit_buffer_size);
  } catch (const std::bad_alloc&) {
    error_text = settings_.Device(port) + ": no memory for the buffers";
    return kNoMemory;  // the device closes as it goes out of scope
  }
  return kOk;
}

int CommDriver::SetPortCharacteristics(int port, int speed_code, int parity, int data_length,
                                       int stop_bits, int /*line_option*/) {
  if (port < 1 || port > 4) return kBadPort;
  std::string& error_text = error_texts_[port - 1];
  Port* p = Find(port);
  const std::string device_name = settings_.Device(port);
  if (p == nullptr) {
    error_text = device_name + ": port not initialized";
    return kNotInState;
  }
  const long bps = SpeedCodeBitsPerSecond(speed_code);
  if (bps == 0) {
    error_text = device_name + ": speed code " + std::to_string(speed_code) + " not supported";
    return kBadSpeed;
  }
  if (parity != 0 || data_length != 3 || stop_bits != 0) {
    error_text = device_name + ": only no parity, 8 data bits and 1 stop bit are supported";
    return kBadSpeed;
  }
  if (!p->device->Configure(bps)) {
    error_text = device_name + ": the device refused " + std::to_string(bps) + " bit/s";
    return kBadSpeed;
  }
  return kOk;
}

int CommDriver::SetPortWaitTime(int port, int ticks) {
  if (port < 1 || port > 4) return kBadPort;
  Port* p = Find(port);
  if (p == nullptr) return kNotInState;
  p->wait_ticks = std::max(ticks, 0);
  return kOk;
}

int CommDriver::GetPortWaitTime(int port) {
  Port* p = Find(port);
  return p == nullptr ? 0 : p->wait_ticks;
}

int CommDriver::ReceiveByte(int port) {
  Port* p = Find(port);
  return p == nullptr ? -1 : p->NextByte(p->WaitDeadline());
}

int CommDriver::ReceiveLine(int port, int size, char* buffer) {
  Port* p = Find(port);
  if (p == nullptr) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return 0;
  }
  return p->ReceiveLine(size, buffer);
}

int CommDriver::SendByte(int port, int byte) {
  Port* p = Find(port);
  if (p == nullptr || byte < 0 || byte > 255) return 0;
  return p->WriteByte(static_cast<std::uint8_t>(byte)) ? -1 : 0;
}

int CommDriver::SendString(int port, const char* text) {
  Port* p = Find(port);
  if (p == nullptr || text == nullptr) return 0;
  const std::size_t size = std::strlen(text);
  const std::size_t sent =
      p->Write(reinterpret_cast<const std::uint8_t*>(text), size, p->WaitDeadline());
  return sent == size ? -1 : static_cast<int>(sent);
}

int CommDriver::DialNumber(int port, int tone, const char* number) {
  if (port < 1 || port > 4) return kBadPort;
  Port* p = Find(port);
  if (p == nullptr) return kNotInState;
  if (number == nullptr) return kFailed;
  const std::string_view digits(number);
  // A control character would end the command line early or start another one.
  if (std::any_of(digits.begin(), digits.end(),
                  [](char c) { return IsControl(static_cast<unsigned char>(c)); })) {
    error_texts_[port - 1] = "the telephone number holds a control character; nothing was sent";
    return kFailed;
  }
  if (notice_sink_) notice_sink_(SetUpCommandsText(settings_.set_up_commands));
  return Finish(port, p, p->Within(call_deadline_, "while dialling", [&] {
    return p->Dial(tone != 0, digits, settings_.set_up_commands);
  }));
}

int CommDriver::WaitForConnect(int port) {
  if (port < 1 || port > 4) return kBadPort;
  Port* p = Find(port);
  if (p == nullptr) return kNotInState;
  return Finish(port, p, p->Within(call_deadline_, "while waiting for CONNECT", [p] {
    return p->WaitForConnect();
  }));
}

int CommDriver::HangUpModem(int port) {
  if (port < 1 || port > 4) return kBadPort;
  Port* p = Find(port);
  if (p == nullptr) return kNotInState;
  return Finish(port, p, p->HangUp());
}

int CommDriver::Finish(int port, Port* p, bool ok) {
  std::string failure = std::move(p->failure);
  p->failure.clear();
  if (ok) return kOk;
  if (failure.empty()) {
    failure = p->gone ? p->name + ": the device was lost (hang-up)"
                      : p->name + ": the modem sequence failed";
  }
  error_texts_[port - 1] = std::move(failure);
  return kFailed;
}

void CommDriver::SetCallDeadline(Clock::TimePoint deadline) { call_deadline_ = deadline; }

void CommDriver::SetNoticeSink(std::function<void(const std::string&)> sink) {
  notice_sink_ = std::move(sink);
}

int CommDriver::UnInitializePort(int port) {
  if (port < 1 || port > 4) return kBadPort;
  if (!ports_[port - 1]) return kNotInState;
  std::unique_ptr<Port> p = std::move(ports_[port - 1]);
  p->device->Close();
  return kOk;
}

void CommDriver::CloseAllPorts() {
  for (auto& port : ports_) {
    if (port) port->device->Close();
    port.reset();
  }
}

int CommDriver::LineLost(int port) {
  Port* p = Find(port);
  return p != nullptr && p->LineLost() ? -1 : 0;
}

std::string CommDriver::PortErrorText(int port) const {
  if (port < 1 || port > 4) return "COM" + std::to_string(port) + ": no such port";
  return error_texts_[port - 1];
}

}  // namespace nimbath::comm
