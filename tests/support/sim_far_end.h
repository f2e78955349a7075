// duatsim's modem and service on the far side of a FakeDevice, under the device's FakeClock.
//
// SimFarEnd is the device's peer: it hands the program's writes to sim::Modem, turns DTR off and
// on into the modem's device closed and opened, runs the modem's Tick at each NextWakeup as the
// clock passes it and feeds what the modem produced into the device at the time it was produced.
// The modem's Millis count whole milliseconds from the program's last write or DTR change, so
// that what the modem does a given time after it (a dial result, the end of a guard time) comes
// exactly that long after it on the clock, not rounded to a millisecond. Carrier detect
// follows the modem: it goes on when a call comes up and off when it ends (a test may still set
// it by hand in between). While DTR is off the program's writes are dropped, as no client is
// on the line then. The transcript is duatsim's, kept in memory; times count from construction.
//
//   comm::FakeDevice& device = opener.Device(1);
//   SimFarEnd far_end(device, sim::ParseScenario("dial busy\n"));
//   ... the driver dials ...
//   EXPECT_EQ(far_end.modem().dialed(), "5551234");
#ifndef NIMBATH_TESTS_SUPPORT_SIM_FAR_END_H_
#define NIMBATH_TESTS_SUPPORT_SIM_FAR_END_H_

#include <optional>
#include <string>
#include <string_view>

#include "sim/modem.h"
#include "sim/scenario.h"
#include "sim/service.h"
#include "sim/transcript.h"
#include "tests/support/fake_device.h"

namespace nimbath::testing {

class SimFarEnd final : public comm::FakeDevice::Peer {
 public:
  using TimePoint = Clock::TimePoint;

  // Attaches itself as the device's peer; keeps a copy of the scenario.
  SimFarEnd(comm::FakeDevice& device, sim::Scenario scenario);
  ~SimFarEnd() override;  // detaches
  SimFarEnd(const SimFarEnd&) = delete;
  SimFarEnd& operator=(const SimFarEnd&) = delete;

  const sim::Modem& modem() const { return modem_; }             // what the modem saw
  const sim::Checks& checks() const { return checks_; }          // the service's verdicts
  std::string transcript() const { return transcript_.text(); }  // duatsim's, so far
  const sim::Scenario& scenario() const { return scenario_; }

  // FakeDevice::Peer.
  void OnWrite(std::string_view bytes) override;
  void OnDtr(bool on) override;
  // The modem's next wake-up, never before the next millisecond once it is due.
  std::optional<TimePoint> NextEvent() const override;
  void RunUntil(TimePoint now) override;

 private:
  sim::Millis ToMillis(TimePoint t) const;
  TimePoint ToTime(sim::Millis ms) const;
  sim::Millis Now() const { return ToMillis(device_.clock().Monotonic()); }
  // Makes now the time from which Millis count on: the program just did something.
  sim::Millis Anchor();
  // Feeds the modem's output into the device as arriving at t; carrier follows the modem.
  void Deliver(TimePoint t, sim::Millis ms);

  comm::FakeDevice& device_;
  TimePoint anchor_;       // the time of the program's last write or DTR change
  sim::Millis anchor_ms_;  // the same in the modem's Millis
  sim::Scenario scenario_;
  sim::Transcript transcript_{sim::Transcript::InMemory::kKeep};
  sim::Checks checks_{&transcript_};
  sim::Service service_;
  sim::Modem modem_;
  sim::Millis ran_to_ = 0;  // the modem has run everything due up to here
  bool dtr_on_ = true;
  bool on_line_ = false;  // the modem's call state as the device's carrier last showed it
};

}  // namespace nimbath::testing

#endif  // NIMBATH_TESTS_SUPPORT_SIM_FAR_END_H_
