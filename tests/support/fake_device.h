// In-memory serial devices for tests: a scripted device, an opener that hands it out, and a
// Hayes modem emulation that can sit behind it.
//
// FakeDevice records everything the program does to it (bytes written, DTR changes, flushes,
// speeds, open and close), each with the FakeClock time, and serves reads from a queue of
// incoming bytes, each with the time from which it is available. A Read takes the bytes due by
// now; when none are due it moves the clock on to the next arrival within its timeout, or by
// the whole timeout when nothing comes (so a timed-out read moves time on, as on a real line).
// The device can be made gone (now or at a later time: reads and writes then fail at once), can
// report carrier detect on or off, or report its modem lines unavailable like a pty.
//
// A Peer (FakeModem, or a test's own) sees every write and DTR change as it happens and may
// schedule its own timed events; the device runs them as the clock passes their time.
//
// FakeOpener owns one FakeDevice per port, made on first use, and lends it to the driver through
// a handle, so that a test can look at the device after the driver has closed it.
//
// FakeModem plays a Hayes modem on a FakeDevice: command state with echo, AT command lines
// (E, Q, V, H, D with T/P, O, Z, and X, L, M, S, &x, I accepted), verbose or numeric result codes,
// the "+++" escape with its guard time, DTR drop = hang up, and configurable faults. After a
// dial it connects (or answers BUSY ...), raises carrier and hands every line the program sends
// (up to CR) to a service callback; the service queues output, silence, carrier loss (the modem
// then sends "\r\nNO CARRIER\r\n" and returns to command state) or the device going away, each
// after what was queued before. ServiceScript turns a whole service dialogue into a list of
// steps: send these lines, wait for the program's answer, send the next ones.
#ifndef NIMBATH_TESTS_SUPPORT_FAKE_DEVICE_H_
#define NIMBATH_TESTS_SUPPORT_FAKE_DEVICE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comm/serial_device.h"
#include "tests/support/fake_clock.h"

namespace nimbath::comm {

using std::chrono_literals::operator""ms;
using std::chrono_literals::operator""s;

class FakeDevice final : public SerialDevice {
 public:
  using TimePoint = Clock::TimePoint;
  using Duration = Clock::Duration;

  // Something on the far side of the device. All calls come at the clock's current time.
  class Peer {
   public:
    virtual ~Peer() = default;
    virtual void OnWrite(std::string_view bytes) = 0;  // the program wrote these bytes
    virtual void OnDtr(bool /*on*/) {}                 // the program changed DTR
    // The time of the peer's next own event, if any; RunUntil(t) must run every event due by t.
    virtual std::optional<TimePoint> NextEvent() const { return std::nullopt; }
    virtual void RunUntil(TimePoint /*now*/) {}
  };

  enum class EventKind { kOpen, kConfigure, kWrite, kDtr, kFlush, kClose };
  struct Event {
    TimePoint time;
    EventKind kind;
    std::string bytes;  // kWrite
    bool on = false;    // kDtr
    long bps = 0;       // kConfigure
  };

  explicit FakeDevice(FakeClock& clock);

  // SerialDevice.
  bool Configure(long bits_per_second) override;  // records; false when refused
  IoResult Read(std::uint8_t* data, std::size_t max, Duration timeout) override;
  IoResult Write(const std::uint8_t* data, std::size_t size, Duration timeout) override;
  void Flush() override;  // drops the bytes due by now; later arrivals stay
  LineState SetDtr(bool on) override;
  LineState CarrierDetect() override;
  void Close() override;  // lowers DTR (when available), records kClose; idempotent

  // Incoming bytes.
  void Feed(std::string_view bytes);                   // available now
  void FeedAt(TimePoint t, std::string_view bytes);    // available from t (kept in time order)
  void FeedAfter(Duration d, std::string_view bytes);  // available from now + d
  void MakeGone();                                     // gone now
  void GoneAt(TimePoint t);                            // gone once the bytes before t are read

  // Line state.
  void SetCarrier(bool on);
  void SetLinesAvailable(bool available);  // false: SetDtr/CarrierDetect give kUnavailable
  void SetConfigureResult(bool ok);        // false: Configure refuses every speed
  void SetWriteRoom(std::size_t bytes);    // writes accept this many more bytes, then block
  void SetPeer(Peer* peer);                // null detaches

  // Opened again by FakeOpener: records kOpen, clears gone and closed.
  void Reopen();

  // What happened.
  const std::vector<Event>& events() const { return events_; }
  std::string written() const;             // every byte written, in order
  std::vector<Event> writes() const;       // the kWrite events
  std::vector<Event> dtr_changes() const;  // the kDtr events
  bool dtr() const { return dtr_; }
  bool carrier() const { return carrier_; }
  bool is_open() const { return open_; }
  bool gone() const { return gone_; }
  long bps() const { return bps_; }
  std::size_t pending() const;  // bytes queued and not read, due now or later
  FakeClock& clock() { return clock_; }

 private:
  struct Incoming {
    TimePoint time;
    std::string bytes;
    bool gone = false;
  };
  void RunPeer();
  std::size_t TakeDue(std::uint8_t* data, std::size_t max);
  void Insert(Incoming item);
  void Record(Event event);

  FakeClock& clock_;
  Peer* peer_ = nullptr;
  std::deque<Incoming> incoming_;
  std::vector<Event> events_;
  std::size_t write_room_ = std::numeric_limits<std::size_t>::max();
  long bps_ = 0;
  bool open_ = true;
  bool gone_ = false;
  bool dtr_ = true;
  bool carrier_ = false;
  bool lines_available_ = true;
  bool configure_ok_ = true;
};

// Hands out FakeDevices by port number, or open errors.
class FakeOpener final : public DeviceOpener {
 public:
  explicit FakeOpener(FakeClock& clock) : clock_(clock) {}

  // The device of the port (1-4; others are refused), made on first use.
  FakeDevice& Device(int port);
  // Makes the port's opens fail with error (kCannotOpen, kPortBusy...) and reason; 0 clears.
  void FailOpen(int port, int error, std::string reason);
  int opens(int port) const;  // successful opens so far

  std::unique_ptr<SerialDevice> Open(int port, int* error, std::string* reason) override;

 private:
  struct Slot {
    std::unique_ptr<FakeDevice> device;
    int error = 0;
    std::string reason;
    int opens = 0;
  };
  FakeClock& clock_;
  std::array<Slot, 4> slots_;
};

class FakeModem final : public FakeDevice::Peer {
 public:
  using TimePoint = Clock::TimePoint;
  using Duration = Clock::Duration;

  enum class State { kCommand, kDialing, kOnline, kOnlineCommand };
  enum class DialResult { kConnect, kBusy, kNoDialtone, kNoAnswer, kNoCarrier, kError, kSilent };
  enum class HangupReply { kAnswerOk, kAnswerNoCarrier, kAnswerNoCarrierWhenOnline };

  struct Options {
    bool echo = true;     // E1 at start
    bool verbose = true;  // V1 at start
    bool quiet = false;   // Q1 at start
    // Faults.
    bool never_answers = false;          // no echo, no result code, ever
    int answer_after_escapes = 0;        // deaf until this many "+++" (the last one gets OK)
    bool answer_after_dtr_drop = false;  // deaf until DTR has been off and on again
    int lose_echo_of_byte = -1;  // the byte (0 = the first heard in command state) not echoed
    DialResult dial_result = DialResult::kConnect;
    HangupReply hangup_reply = HangupReply::kAnswerNoCarrierWhenOnline;
    // Timing.
    Duration dial_delay = 3s;  // from the dial line's CR to the result
    Duration guard_time = 1s;  // S12
    std::string connect_text = "CONNECT 2400";
  };

  using ConnectHandler = std::function<void(FakeModem&)>;
  using LineHandler = std::function<void(FakeModem&, const std::string& line)>;

  // Attaches itself as the device's peer; detaches when destroyed.
  FakeModem(FakeDevice& device, Options options);
  explicit FakeModem(FakeDevice& device) : FakeModem(device, Options{}) {}
  ~FakeModem() override;
  FakeModem(const FakeModem&) = delete;
  FakeModem& operator=(const FakeModem&) = delete;

  // Begins in a connection, as a modem left on line by an earlier call.
  void StartOnline();

  // The service behind the connection.
  void OnConnect(ConnectHandler handler);  // at each connection, before any service output
  void OnLine(LineHandler handler);        // each line the program sends online, without CR/LF
  // Queued, each after what was queued before (and not before now); dropped when the line is
  // no longer up at its time.
  void Send(std::string_view bytes);
  void Silence(Duration d);
  void DropCarrier();  // carrier off, "\r\nNO CARRIER\r\n", command state
  void GoAway();       // the device is gone

  // What happened.
  State state() const { return state_; }
  const std::vector<std::string>& commands() const { return commands_; }  // from "AT", no CR
  const std::vector<std::string>& service_lines() const { return service_lines_; }
  const std::string& dialed() const { return dialed_; }  // the last dial string, without T/P
  char dial_method() const { return dial_method_; }      // 'T' or 'P' (0 before any dial)
  int escapes() const { return escapes_; }
  int hangups() const { return hangups_; }

  // FakeDevice::Peer.
  void OnWrite(std::string_view bytes) override;
  void OnDtr(bool on) override;
  std::optional<TimePoint> NextEvent() const override;
  void RunUntil(TimePoint now) override;

 private:
  TimePoint Now() const { return device_.clock().Monotonic(); }
  void At(TimePoint t, std::function<void()> action);
  void Queue(std::function<void()> action);  // at the service cursor
  bool Deaf() const;
  void Respond(std::string_view verbose_text);
  void CommandByte(char c);
  void OnlineByte(char c);
  void WatchEscape(char c);
  void EscapeDone(int token);
  void CommandLine(const std::string& line);
  bool RunCommands(std::string_view text, bool* respond);
  void StartDial(std::string_view text);
  void DialDone();
  void Connect();
  void HangUp();
  void LoseCarrier();

  FakeDevice& device_;
  Options options_;
  State state_ = State::kCommand;
  bool echo_;
  bool verbose_;
  bool quiet_;
  bool dtr_dropped_ = false;
  bool dtr_on_ = true;
  std::string line_;          // command line being typed
  std::string service_line_;  // online line being typed
  int command_bytes_ = 0;     // bytes heard in command state
  std::multimap<TimePoint, std::function<void()>> events_;
  TimePoint cursor_{};     // end of the queued service output
  TimePoint last_byte_{};  // when the program last wrote
  TimePoint last_plus_{};
  int plus_count_ = 0;
  int escape_token_ = 0;
  int dial_token_ = 0;
  ConnectHandler on_connect_;
  LineHandler on_line_;
  std::vector<std::string> commands_;
  std::vector<std::string> service_lines_;
  std::string dialed_;
  char dial_method_ = 0;
  int escapes_ = 0;
  int hangups_ = 0;
};

// A service dialogue as steps, played by a FakeModem from the connection on:
//   ServiceScript script;
//   script.Send("\x05").Expect("").Send("Enter Access Code.....?\r\n").Expect("");
//   script.Attach(modem);
// Send queues output; Expect waits until the program sends exactly that line (without CR);
// ExpectMatching waits for a line the predicate accepts, asked when the line comes (so it can
// compute the awaited answer from the clock of that moment); lines that match no Expect are
// kept in unexpected() (an "ATQ0V1" sent before an escape arrives this way). Silence,
// DropCarrier and GoAway queue as in FakeModem, each after what was queued before.
class ServiceScript {
 public:
  using LineMatcher = std::function<bool(const std::string& line)>;

  ServiceScript& Send(std::string bytes);
  ServiceScript& Expect(std::string line);
  ServiceScript& ExpectMatching(LineMatcher matches);
  ServiceScript& Silence(Clock::Duration d);
  ServiceScript& DropCarrier();
  ServiceScript& GoAway();

  // Installs the script as the modem's service; it starts at the next connection.
  void Attach(FakeModem& modem);
  bool finished() const { return next_ == steps_.size(); }
  const std::vector<std::string>& unexpected() const { return unexpected_; }

 private:
  enum class Kind { kSend, kExpect, kSilence, kDropCarrier, kGoAway };
  struct Step {
    Kind kind;
    std::string text;
    Clock::Duration duration{0};
    LineMatcher matches;  // kExpect: accepts the line instead of comparing it with text
  };
  void Play(FakeModem& modem);  // runs steps up to the next Expect
  void Line(FakeModem& modem, const std::string& line);

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::vector<std::string> unexpected_;
};

}  // namespace nimbath::comm

#endif  // NIMBATH_TESTS_SUPPORT_FAKE_DEVICE_H_
