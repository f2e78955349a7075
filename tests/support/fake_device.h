// In-memory serial devices for tests: a scripted device and an opener that hands it out.
//
// FakeDevice records everything the program does to it (bytes written, DTR changes, flushes,
// speeds, open and close), each with the FakeClock time, and serves reads from a queue of
// incoming bytes, each with the time from which it is available. A Read takes the bytes due by
// now; when none are due it moves the clock on to the next arrival within its timeout, or by
// the whole timeout when nothing comes (so a timed-out read moves time on, as on a real line).
// The device can be made gone (now or at a later time: reads and writes then fail at once), can
// report carrier detect on or off, or report its modem lines unavailable like a pty.
//
// A Peer (SimFarEnd, duatsim's modem and service, or a test's own) sees every write and DTR
// change as it happens and may schedule its own timed events; the device runs them as the clock
// passes their time.
//
// FakeOpener owns one FakeDevice per port, made on first use, and lends it to the driver through
// a handle, so that a test can look at the device after the driver has closed it.
#ifndef NIMBATH_TESTS_SUPPORT_FAKE_DEVICE_H_
#define NIMBATH_TESTS_SUPPORT_FAKE_DEVICE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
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

}  // namespace nimbath::comm

#endif  // NIMBATH_TESTS_SUPPORT_FAKE_DEVICE_H_
