// A clock for tests: time stands still until something moves it.
//
// FakeClock starts at a given local date and time (by default 2026-12-20 12:00:00). Monotonic()
// and Now() move together: Now() is the start plus the whole seconds elapsed, carried across
// midnight, month and year ends. Sleep(d) and Advance(d) move time on at once; the fake device
// moves it when a read waits for bytes that come later or never. Nothing here really waits, and
// Sleep does not call CheckInterrupt() (the code that waits does that after every wait).
#ifndef NIMBATH_TESTS_SUPPORT_FAKE_CLOCK_H_
#define NIMBATH_TESTS_SUPPORT_FAKE_CLOCK_H_

#include "base/clock.h"

namespace nimbath {

class FakeClock final : public Clock {
 public:
  static constexpr LocalTime kDefaultStart{2026, 12, 20, 12, 0, 0};

  explicit FakeClock(LocalTime start = kDefaultStart);

  LocalTime Now() const override;
  TimePoint Monotonic() const override;
  void Sleep(Duration d) override;  // advances by d (nothing for d <= 0) and adds it to slept()

  void Advance(Duration d);     // moves time on by d (nothing for d <= 0)
  void AdvanceTo(TimePoint t);  // moves time on to t (nothing when t is not later)

  TimePoint start() const { return kOrigin; }  // Monotonic() at construction
  Duration elapsed() const { return elapsed_; }
  Duration slept() const { return slept_; }  // the sum of all Sleep() calls

 private:
  static constexpr TimePoint kOrigin{std::chrono::hours(1000)};
  long long start_days_;     // days since 1970-01-01 of the start date
  long long start_seconds_;  // seconds since midnight of the start time
  Duration elapsed_{0};
  Duration slept_{0};
};

}  // namespace nimbath

#endif  // NIMBATH_TESTS_SUPPORT_FAKE_CLOCK_H_
