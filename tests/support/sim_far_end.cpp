#include "tests/support/sim_far_end.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace nimbath::testing {

namespace {

// Ticks at one millisecond before RunUntil gives up on a modem that stays due: a guard against
// spinning, far above what any output needs.
constexpr int kMaxTicksAtOneTime = 1000;

}  // namespace

SimFarEnd::SimFarEnd(comm::FakeDevice& device, sim::Scenario scenario)
    : device_(device),
      anchor_(device.clock().Monotonic()),
      anchor_ms_(std::chrono::duration_cast<std::chrono::milliseconds>(anchor_.time_since_epoch())
                     .count()),
      scenario_(std::move(scenario)),
      service_(scenario_, &checks_, &transcript_),
      modem_(scenario_, &service_, &transcript_, Now()) {
  ran_to_ = Now();
  transcript_.SetStart(ran_to_);
  device_.SetPeer(this);
  Deliver(device_.clock().Monotonic(), Now());
}

SimFarEnd::~SimFarEnd() { device_.SetPeer(nullptr); }

sim::Millis SimFarEnd::ToMillis(TimePoint t) const {
  const auto since = std::max(t - anchor_, Clock::Duration(0));
  return anchor_ms_ + std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

SimFarEnd::TimePoint SimFarEnd::ToTime(sim::Millis ms) const {
  return anchor_ + std::chrono::milliseconds(ms - anchor_ms_);
}

sim::Millis SimFarEnd::Anchor() {
  const TimePoint now = device_.clock().Monotonic();
  anchor_ms_ = ToMillis(now);
  anchor_ = now;
  ran_to_ = std::max(ran_to_, anchor_ms_);
  return anchor_ms_;
}

void SimFarEnd::Deliver(TimePoint t, sim::Millis ms) {
  const std::string out = modem_.TakeOutput();
  if (!out.empty()) {
    transcript_.Sim(out, ms);
    device_.FeedAt(t, out);
  }
  if (modem_.on_line() != on_line_) {
    on_line_ = modem_.on_line();
    device_.SetCarrier(on_line_);
  }
}

void SimFarEnd::OnWrite(std::string_view bytes) {
  if (!dtr_on_) return;
  const sim::Millis now = Anchor();
  transcript_.Client(bytes, now);
  modem_.OnClientBytes(bytes, now);
  Deliver(device_.clock().Monotonic(), now);
}

void SimFarEnd::OnDtr(bool on) {
  dtr_on_ = on;
  const sim::Millis now = Anchor();
  if (on) {
    modem_.OnClientOpened(now);
  } else {
    modem_.OnClientClosed(now);
  }
  Deliver(device_.clock().Monotonic(), now);
}

std::optional<SimFarEnd::TimePoint> SimFarEnd::NextEvent() const {
  const sim::Millis now = Now();
  const sim::Millis next = modem_.NextWakeup(now);
  if (next == sim::kNever) return std::nullopt;
  return ToTime(std::max(next, now + 1));
}

void SimFarEnd::RunUntil(TimePoint now) {
  const sim::Millis until = ToMillis(now);
  int same = 0;
  for (;;) {
    const sim::Millis next = modem_.NextWakeup(ran_to_);
    if (next == sim::kNever || next > until) break;
    const sim::Millis at = std::max(next, ran_to_);
    same = at == ran_to_ ? same + 1 : 0;
    if (same > kMaxTicksAtOneTime) break;
    ran_to_ = at;
    modem_.Tick(at);
    Deliver(ToTime(at), at);
  }
  ran_to_ = std::max(ran_to_, until);
}

}  // namespace nimbath::testing
