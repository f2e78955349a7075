#include "tests/support/fake_device.h"

#include <algorithm>
#include <cctype>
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
  if (!configure_ok_) return false;
  bps_ = bits_per_second;
  return true;
}

std::size_t FakeDevice::TakeDue(std::uint8_t* data, std::size_t max) {
  std::size_t n = 0;
  const TimePoint now = clock_.Monotonic();
  while (n < max && !incoming_.empty() && incoming_.front().time <= now) {
    Incoming& front = incoming_.front();
    if (front.gone) {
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
  if (write_room_ != std::numeric_limits<std::size_t>::max()) write_room_ -= n;
  const std::string bytes(reinterpret_cast<const char*>(data), n);
  Record(Event{{}, EventKind::kWrite, bytes, false, 0});
  if (peer_ != nullptr) peer_->OnWrite(bytes);
  return IoResult{n, false};
}

void FakeDevice::Flush() {
  RunPeer();
  Record(Event{{}, EventKind::kFlush, {}});
  const TimePoint now = clock_.Monotonic();
  std::erase_if(incoming_, [now](const Incoming& i) { return !i.gone && i.time <= now; });
}

LineState FakeDevice::SetDtr(bool on) {
  if (!lines_available_) return LineState::kUnavailable;
  RunPeer();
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

void FakeDevice::Reopen() {
  open_ = true;
  gone_ = false;
  Record(Event{{}, EventKind::kOpen, {}});
  if (lines_available_) SetDtr(true);
}

void FakeDevice::Insert(Incoming item) {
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

// ---- FakeModem ----

namespace {

struct ResultCode {
  std::string_view text;
  int number;
};

constexpr ResultCode kResultCodes[] = {
    {"OK", 0},           {"CONNECT", 1},     {"RING", 2}, {"NO CARRIER", 3}, {"ERROR", 4},
    {"CONNECT 1200", 5}, {"NO DIALTONE", 6}, {"BUSY", 7}, {"NO ANSWER", 8},  {"CONNECT 2400", 10},
};

std::string_view DialResultText(FakeModem::DialResult r) {
  switch (r) {
    case FakeModem::DialResult::kBusy:
      return "BUSY";
    case FakeModem::DialResult::kNoDialtone:
      return "NO DIALTONE";
    case FakeModem::DialResult::kNoAnswer:
      return "NO ANSWER";
    case FakeModem::DialResult::kNoCarrier:
      return "NO CARRIER";
    case FakeModem::DialResult::kError:
      return "ERROR";
    default:
      return "";
  }
}

// The digit after a command letter (0 when none), moving past it.
int TakeDigit(std::string_view text, std::size_t* i) {
  int value = 0;
  while (*i < text.size() && std::isdigit(static_cast<unsigned char>(text[*i]))) {
    value = value * 10 + (text[*i] - '0');
    ++*i;
  }
  return value;
}

}  // namespace

FakeModem::FakeModem(FakeDevice& device, Options options)
    : device_(device),
      options_(std::move(options)),
      echo_(options_.echo),
      verbose_(options_.verbose),
      quiet_(options_.quiet),
      cursor_(device.clock().Monotonic()),
      last_byte_(device.clock().Monotonic() - std::chrono::hours(1)) {
  device_.SetPeer(this);
}

FakeModem::~FakeModem() { device_.SetPeer(nullptr); }

void FakeModem::StartOnline() {
  state_ = State::kOnline;
  device_.SetCarrier(true);
}

void FakeModem::OnConnect(ConnectHandler handler) { on_connect_ = std::move(handler); }
void FakeModem::OnLine(LineHandler handler) { on_line_ = std::move(handler); }

void FakeModem::At(TimePoint t, std::function<void()> action) {
  events_.emplace(t, std::move(action));
}

void FakeModem::Queue(std::function<void()> action) {
  cursor_ = std::max(cursor_, Now());
  At(cursor_, std::move(action));
}

void FakeModem::Send(std::string_view bytes) {
  Queue([this, text = std::string(bytes)] {
    if (state_ == State::kOnline || state_ == State::kOnlineCommand) device_.Feed(text);
  });
}

void FakeModem::Silence(Duration d) { cursor_ = std::max(cursor_, Now()) + d; }

void FakeModem::DropCarrier() {
  Queue([this] {
    if (state_ == State::kOnline || state_ == State::kOnlineCommand) LoseCarrier();
  });
}

void FakeModem::GoAway() {
  Queue([this] { device_.MakeGone(); });
}

std::optional<FakeModem::TimePoint> FakeModem::NextEvent() const {
  if (events_.empty()) return std::nullopt;
  return events_.begin()->first;
}

void FakeModem::RunUntil(TimePoint now) {
  while (!events_.empty() && events_.begin()->first <= now) {
    std::function<void()> action = std::move(events_.begin()->second);
    events_.erase(events_.begin());
    action();
  }
}

bool FakeModem::Deaf() const {
  return options_.never_answers || !dtr_on_ || escapes_ < options_.answer_after_escapes ||
         (options_.answer_after_dtr_drop && !dtr_dropped_);
}

void FakeModem::Respond(std::string_view text) {
  if (quiet_) return;
  if (verbose_) {
    device_.Feed("\r\n" + std::string(text) + "\r\n");
    return;
  }
  for (const ResultCode& code : kResultCodes) {
    if (code.text == text) device_.Feed(std::to_string(code.number) + "\r");
  }
}

void FakeModem::OnDtr(bool on) {
  dtr_on_ = on;
  if (on) return;
  dtr_dropped_ = true;
  // &D2: DTR off hangs up and returns to command state.
  if (state_ != State::kCommand) {
    state_ = State::kCommand;
    ++dial_token_;
    device_.SetCarrier(false);
    ++hangups_;
  }
  line_.clear();
}

void FakeModem::OnWrite(std::string_view bytes) {
  for (char c : bytes) {
    WatchEscape(c);
    if (state_ == State::kOnline) {
      OnlineByte(c);
    } else {
      CommandByte(c);
    }
    last_byte_ = Now();
  }
}

void FakeModem::WatchEscape(char c) {
  const TimePoint now = Now();
  const bool plus = c == '+';
  if (plus && plus_count_ == 0 && now - last_byte_ >= options_.guard_time) {
    plus_count_ = 1;
  } else if (plus && plus_count_ > 0 && plus_count_ < 3 && now - last_plus_ < options_.guard_time) {
    ++plus_count_;
  } else {
    plus_count_ = 0;
  }
  last_plus_ = now;
  const int token = ++escape_token_;  // any byte cancels an escape in progress
  if (plus_count_ == 3) At(now + options_.guard_time, [this, token] { EscapeDone(token); });
}

void FakeModem::EscapeDone(int token) {
  if (token != escape_token_ || plus_count_ != 3) return;
  plus_count_ = 0;
  ++escapes_;
  const bool awaited = escapes_ == options_.answer_after_escapes;
  if (state_ == State::kOnline) {
    state_ = State::kOnlineCommand;
    if (service_line_.size() >= 3) service_line_.erase(service_line_.size() - 3);
  }
  line_.clear();
  if (Deaf()) return;
  // Offline an escape gets no answer, except the one a deaf modem was waiting for.
  if (state_ == State::kOnlineCommand || (awaited && options_.answer_after_escapes > 0)) {
    Respond("OK");
  }
}

void FakeModem::OnlineByte(char c) {
  if (c == '\n') return;
  if (c != '\r') {
    service_line_.push_back(c);
    return;
  }
  const std::string line = std::exchange(service_line_, {});
  service_lines_.push_back(line);
  if (on_line_) on_line_(*this, line);
}

void FakeModem::CommandByte(char c) {
  if (Deaf()) return;
  if (state_ == State::kDialing) {
    // A key while dialling aborts the call.
    ++dial_token_;
    state_ = State::kCommand;
    Respond("NO CARRIER");
    return;
  }
  const bool lose = command_bytes_++ == options_.lose_echo_of_byte;
  if (echo_ && !lose) device_.Feed(std::string(1, c));
  if (c == '\r') {
    CommandLine(std::exchange(line_, {}));
    return;
  }
  if (c == '\n') return;
  if (c == '\b') {
    if (!line_.empty()) line_.pop_back();
    return;
  }
  line_.push_back(c);
  // A command line begins with "AT" or "at"; anything before it is ignored.
  if (line_.size() == 1 && c != 'A' && c != 'a') line_.clear();
}

void FakeModem::CommandLine(const std::string& line) {
  if (!line.starts_with("AT") && !line.starts_with("at")) return;
  commands_.push_back(line);
  bool respond = true;
  if (!RunCommands(std::string_view(line).substr(2), &respond)) {
    Respond("ERROR");
  } else if (respond) {
    Respond("OK");
  }
}

// Runs the commands after "AT". False on an unknown command; respond is cleared when the
// command answers for itself (D, H, O).
bool FakeModem::RunCommands(std::string_view text, bool* respond) {
  std::size_t i = 0;
  while (i < text.size()) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i++])));
    if (letter == ' ') continue;
    if (letter == 'D') {
      StartDial(text.substr(i));
      *respond = false;
      return true;
    }
    if (letter == '&' && i < text.size()) ++i;
    if (letter == 'S') {
      TakeDigit(text, &i);
      if (i < text.size() && (text[i] == '=' || text[i] == '?')) ++i;
    }
    const int value = TakeDigit(text, &i);
    switch (letter) {
      case 'E':
        echo_ = value == 1;
        break;
      case 'V':
        verbose_ = value == 1;
        break;
      case 'Q':
        quiet_ = value == 1;
        break;
      case 'Z':
        echo_ = verbose_ = true;
        quiet_ = false;
        break;
      case 'H':
        HangUp();
        *respond = false;
        break;
      case 'O':
        if (state_ != State::kOnlineCommand) return false;
        state_ = State::kOnline;
        Respond(options_.connect_text);
        *respond = false;
        return true;
      case 'X':
      case 'L':
      case 'M':
      case 'S':
      case '&':
      case 'I':
        break;
      default:
        return false;
    }
  }
  return true;
}

void FakeModem::HangUp() {
  const bool was_online = state_ == State::kOnlineCommand;
  state_ = State::kCommand;
  device_.SetCarrier(false);
  ++hangups_;
  const bool no_carrier =
      options_.hangup_reply == HangupReply::kAnswerNoCarrier ||
      (options_.hangup_reply == HangupReply::kAnswerNoCarrierWhenOnline && was_online);
  Respond(no_carrier ? "NO CARRIER" : "OK");
}

void FakeModem::StartDial(std::string_view text) {
  std::string number;
  for (char c : text) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == 'T' || upper == 'P') {
      dial_method_ = upper;
    } else if (c != ' ') {
      number.push_back(c);
    }
  }
  dialed_ = number;
  state_ = State::kDialing;
  const int token = ++dial_token_;
  At(Now() + options_.dial_delay, [this, token] {
    if (token == dial_token_) DialDone();
  });
}

void FakeModem::DialDone() {
  if (options_.dial_result == DialResult::kSilent) return;
  if (options_.dial_result == DialResult::kConnect) {
    Connect();
    return;
  }
  state_ = State::kCommand;
  Respond(DialResultText(options_.dial_result));
}

void FakeModem::Connect() {
  state_ = State::kOnline;
  service_line_.clear();
  device_.SetCarrier(true);
  Respond(options_.connect_text);
  cursor_ = Now();
  if (on_connect_) on_connect_(*this);
}

void FakeModem::LoseCarrier() {
  state_ = State::kCommand;
  device_.SetCarrier(false);
  line_.clear();
  const bool was_verbose = verbose_;
  verbose_ = true;
  Respond("NO CARRIER");
  verbose_ = was_verbose;
}

// ---- ServiceScript ----

ServiceScript& ServiceScript::Send(std::string bytes) {
  steps_.push_back(Step{Kind::kSend, std::move(bytes), {}, {}});
  return *this;
}

ServiceScript& ServiceScript::Expect(std::string line) {
  steps_.push_back(Step{Kind::kExpect, std::move(line), {}, {}});
  return *this;
}

ServiceScript& ServiceScript::ExpectMatching(LineMatcher matches) {
  steps_.push_back(Step{Kind::kExpect, {}, {}, std::move(matches)});
  return *this;
}

ServiceScript& ServiceScript::Silence(Clock::Duration d) {
  steps_.push_back(Step{Kind::kSilence, {}, d, {}});
  return *this;
}

ServiceScript& ServiceScript::DropCarrier() {
  steps_.push_back(Step{Kind::kDropCarrier, {}, {}, {}});
  return *this;
}

ServiceScript& ServiceScript::GoAway() {
  steps_.push_back(Step{Kind::kGoAway, {}, {}, {}});
  return *this;
}

void ServiceScript::Attach(FakeModem& modem) {
  modem.OnConnect([this](FakeModem& m) { Play(m); });
  modem.OnLine([this](FakeModem& m, const std::string& line) { Line(m, line); });
}

void ServiceScript::Play(FakeModem& modem) {
  while (next_ < steps_.size() && steps_[next_].kind != Kind::kExpect) {
    const Step& step = steps_[next_++];
    switch (step.kind) {
      case Kind::kSend:
        modem.Send(step.text);
        break;
      case Kind::kSilence:
        modem.Silence(step.duration);
        break;
      case Kind::kDropCarrier:
        modem.DropCarrier();
        break;
      case Kind::kGoAway:
        modem.GoAway();
        break;
      case Kind::kExpect:
        break;
    }
  }
}

void ServiceScript::Line(FakeModem& modem, const std::string& line) {
  const bool matched =
      next_ < steps_.size() &&
      (steps_[next_].matches ? steps_[next_].matches(line) : steps_[next_].text == line);
  if (matched) {
    ++next_;
    Play(modem);
    return;
  }
  unexpected_.push_back(line);
}

}  // namespace nimbath::comm
