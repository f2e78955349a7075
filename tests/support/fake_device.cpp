/*
 * Simulates a serial line from a shared clock, a time-ordered queue and an optional peer. Reads,
 * writes and flushes let the peer catch up with the clock before they act, so its due events take
 * effect first. Arriving bytes enter the queue through Insert and leave through TakeDue or Flush,
 * while the program's actions go through Record into the event list that the test queries filter.
 * The opener reopens a port's device and returns a handle that forwards to it.
 */
#include "tests/support/fake_device.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "comm/comm_drv.h"

namespace nimbath::comm {

// ---- FakeDevice ----

FakeDevice::FakeDevice(FakeClock& clock) : clock_(clock) {}

void FakeDevice::Record(Event event) {
  event.time = clock_.Monotonic();
  events_.push_back(std::move(event));
}

void FakeDevice::RunPeer() {
  if (peer_ != nullptr) peer_->RunUntil(clock_.Monotonic());
}

bool FakeDevice::Configure(long bits_per_second) {
  Record(Event{{}, EventKind::kConfigure, {}, false, bits_per_second});
  // The attempt is already recorded; a refusal leaves bps_ at the last accepted speed.
  if (!configure_ok_) return false;
  bps_ = bits_per_second;
  return true;
}

// Joins due items up to max and keeps an unread tail queued: with max 3, "AB" and "CD" give "ABC"
// and leave "D".
std::size_t FakeDevice::TakeDue(std::uint8_t* data, std::size_t max) {
  std::size_t n = 0;
  const TimePoint now = clock_.Monotonic();
  while (n < max && !incoming_.empty() && incoming_.front().time <= now) {
    Incoming& front = incoming_.front();
    if (front.gone) {
      // A gone marker takes effect only when no bytes were taken before it. Otherwise it stays
      // queued, so this read returns its bytes and the next one reports the device gone.
      if (n == 0) {
        gone_ = true;
        incoming_.pop_front();
      }
      break;
    }
    const std::size_t take = std::min(max - n, front.bytes.size());
    std::memcpy(data + n, front.bytes.data(), take);
    n += take;
    front.bytes.erase(0, take);
    if (front.bytes.empty()) incoming_.pop_front();
  }
  return n;
}

IoResult FakeDevice::Read(std::uint8_t* data, std::size_t max, Duration timeout) {
  const TimePoint deadline = clock_.Monotonic() + std::max(timeout, Duration(0));
  for (;;) {
    RunPeer();
    if (!open_ || gone_) return IoResult{0, true};
    const std::size_t n = TakeDue(data, max);
    if (n > 0) return IoResult{n, false};
    if (gone_) return IoResult{0, true};
    // The clock jumps to the earlier of the next queued item and the peer's next event, then the
    // loop looks again, since a peer event need not bring bytes. With a 100 ms timeout, bytes due
    // in 30 ms move the clock by 30; bytes due in 150 move it by 100 and the read returns none.
    std::optional<TimePoint> next;
    if (!incoming_.empty()) next = incoming_.front().time;
    if (peer_ != nullptr) {
      const std::optional<TimePoint> own = peer_->NextEvent();
      if (own && (!next || *own < *next)) next = own;
    }
    if (!next || *next > deadline) {
      clock_.AdvanceTo(deadline);
      RunPeer();
      const std::size_t last = gone_ ? 0 : TakeDue(data, max);
      return IoResult{last, gone_};
    }
    // The loop relies on RunUntil using up the peer's due events; a NextEvent that stayed in the
    // past would hold it at the same time.
    clock_.AdvanceTo(*next);
  }
}

IoResult FakeDevice::Write(const std::uint8_t* data, std::size_t size, Duration timeout) {
  RunPeer();
  if (!open_ || gone_) return IoResult{0, true};
  const std::size_t n = std::min(size, write_room_);
  if (n == 0) {
    clock_.Advance(timeout);
    return IoResult{};
  }
  // The maximum value means no limit and isn't counted down. With room 5, a write of 8 accepts 5,
  // and the next one finds no room and uses up its timeout.
  if (write_room_ != std::numeric_limits<std::size_t>::max()) write_room_ -= n;
  const std::string bytes(reinterpret_cast<const char*>(data), n);
  // Recorded before the peer hears of it, so events caused by the peer's answer come later in the
  // list.
  Record(Event{{}, EventKind::kWrite, bytes, false, 0});
  if (peer_ != nullptr) peer_->OnWrite(bytes);
  return IoResult{n, false};
}

void FakeDevice::Flush() {
  RunPeer();
  Record(Event{{}, EventKind::kFlush, {}});
  const TimePoint now = clock_.Monotonic();
  // Gone markers stay, whatever their time; only bytes are dropped.
  std::erase_if(incoming_, [now](const Incoming& i) { return !i.gone && i.time <= now; });
}

LineState FakeDevice::SetDtr(bool on) {
  if (!lines_available_) return LineState::kUnavailable;
  RunPeer();
  // Only a real change is recorded and passed on. dtr_ starts true, so raising it on a new device
  // records nothing, while raising it after Close has lowered it does.
  if (dtr_ != on) {
    dtr_ = on;
    Record(Event{{}, EventKind::kDtr, {}, on, 0});
    if (peer_ != nullptr) peer_->OnDtr(on);
  }
  return on ? LineState::kOn : LineState::kOff;
}

LineState FakeDevice::CarrierDetect() {
  if (!lines_available_) return LineState::kUnavailable;
  RunPeer();
  return carrier_ ? LineState::kOn : LineState::kOff;
}

void FakeDevice::Close() {
  if (!open_) return;
  SetDtr(false);
  open_ = false;
  Record(Event{{}, EventKind::kClose, {}});
}

// Leaves incoming_ as it is, so bytes a test fed before the open can be read after it.
void FakeDevice::Reopen() {
  open_ = true;
  gone_ = false;
  Record(Event{{}, EventKind::kOpen, {}});
  if (lines_available_) SetDtr(true);
}

void FakeDevice::Insert(Incoming item) {
  // upper_bound places an item after those of equal time, so bytes fed for the same moment are
  // read in feeding order.
  auto at = std::upper_bound(incoming_.begin(), incoming_.end(), item.time,
                             [](TimePoint t, const Incoming& i) { return t < i.time; });
  incoming_.insert(at, std::move(item));
}

void FakeDevice::Feed(std::string_view bytes) { FeedAt(clock_.Monotonic(), bytes); }

void FakeDevice::FeedAt(TimePoint t, std::string_view bytes) {
  if (!bytes.empty()) Insert(Incoming{t, std::string(bytes)});
}

void FakeDevice::FeedAfter(Duration d, std::string_view bytes) {
  FeedAt(clock_.Monotonic() + d, bytes);
}

// Unlike the marker that GoneAt queues, this stops reads at once, even with due bytes still
// queued.
void FakeDevice::MakeGone() { gone_ = true; }

void FakeDevice::GoneAt(TimePoint t) { Insert(Incoming{t, {}, true}); }

void FakeDevice::SetCarrier(bool on) { carrier_ = on; }
void FakeDevice::SetLinesAvailable(bool available) { lines_available_ = available; }
void FakeDevice::SetConfigureResult(bool ok) { configure_ok_ = ok; }
void FakeDevice::SetWriteRoom(std::size_t bytes) { write_room_ = bytes; }
void FakeDevice::SetPeer(Peer* peer) { peer_ = peer; }

std::string FakeDevice::written() const {
  std::string all;
  for (const Event& e : events_) {
    if (e.kind == EventKind::kWrite) all += e.bytes;
  }
  return all;
}

std::vector<FakeDevice::Event> FakeDevice::writes() const {
  std::vector<Event> out;
  std::copy_if(events_.begin(), events_.end(), std::back_inserter(out),
               [](const Event& e) { return e.kind == EventKind::kWrite; });
  return out;
}

std::vector<FakeDevice::Event> FakeDevice::dtr_changes() const {
  std::vector<Event> out;
  std::copy_if(events_.begin(), events_.end(), std::back_inserter(out),
               [](const Event& e) { return e.kind == EventKind::kDtr; });
  return out;
}

std::size_t FakeDevice::pending() const {
  std::size_t n = 0;
  for (const Incoming& i : incoming_) n += i.bytes.size();
  return n;
}

// ---- FakeOpener ----

namespace {

// Lends a FakeDevice to the driver; closing or destroying it closes the device.
class DeviceHandle final : public SerialDevice {
 public:
  explicit DeviceHandle(FakeDevice& device) : device_(device) {}
  // Ends the session but not the device, which the opener's slot owns. Destroy a handle before its
  // port is opened again, or this closes the new session.
  ~DeviceHandle() override { device_.Close(); }
  bool Configure(long bps) override { return device_.Configure(bps); }
  IoResult Read(std::uint8_t* data, std::size_t max, Clock::Duration timeout) override {
    return device_.Read(data, max, timeout);
  }
  IoResult Write(const std::uint8_t* data, std::size_t size, Clock::Duration timeout) override {
    return device_.Write(data, size, timeout);
  }
  void Flush() override { device_.Flush(); }
  LineState SetDtr(bool on) override { return device_.SetDtr(on); }
  LineState CarrierDetect() override { return device_.CarrierDetect(); }
  void Close() override { device_.Close(); }

 private:
  FakeDevice& device_;
};

}  // namespace

FakeDevice& FakeOpener::Device(int port) {
  Slot& slot = slots_.at(static_cast<std::size_t>(port - 1));
  if (!slot.device) slot.device = std::make_unique<FakeDevice>(clock_);
  return *slot.device;
}

void FakeOpener::FailOpen(int port, int error, std::string reason) {
  Slot& slot = slots_.at(static_cast<std::size_t>(port - 1));
  slot.error = error;
  slot.reason = std::move(reason);
}

int FakeOpener::opens(int port) const {
  return slots_.at(static_cast<std::size_t>(port - 1)).opens;
}

std::unique_ptr<SerialDevice> FakeOpener::Open(int port, int* error, std::string* reason) {
  if (port < 1 || port > 4) {
    *error = kBadPort;
    *reason = "COM" + std::to_string(port) + ": no such port";
    return nullptr;
  }
  Slot& slot = slots_[static_cast<std::size_t>(port - 1)];
  // Checked before Reopen, so a failed open leaves no kOpen event and isn't counted.
  if (slot.error != 0) {
    *error = slot.error;
    *reason = slot.reason;
    return nullptr;
  }
  FakeDevice& device = Device(port);
  device.Reopen();
  ++slot.opens;
  return std::make_unique<DeviceHandle>(device);
}

}  // namespace nimbath::comm
