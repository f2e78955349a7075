// The clock seam: the local date and time of day, a monotonic clock and pauses.
//
// Everything in the program that depends on time asks a Clock. SystemClock reads the real
// clocks (Debian's faketime bends both for whole-program tests); unit tests use the fake in
// tests/support, which a timed-out read or a pause moves on.
//
// A pause or a wait can be cut short by a signal. After every wake-up the waiting code calls
// CheckInterrupt(), which runs the check installed by the program's entry; that check may throw
// to leave the wait (the window system going away), so code that waits must be exception safe.
#ifndef NIMBATH_BASE_CLOCK_H_
#define NIMBATH_BASE_CLOCK_H_

#include <chrono>
#include <functional>
#include <utility>

namespace nimbath {

// Local calendar date and time of day, as the user's clock shows them.
struct LocalTime {
  int year = 1970;  // four digits
  int month = 1;    // 1-12
  int day = 1;      // 1-31
  int hour = 0;     // 0-23
  int minute = 0;   // 0-59
  int second = 0;   // 0-59 (60 on a leap second)
};

class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

  virtual ~Clock() = default;

  // The local date and time of day.
  virtual LocalTime Now() const = 0;
  // A clock that never goes back and is not moved by changes of the time of day.
  virtual TimePoint Monotonic() const = 0;
  // Pauses for d (nothing for d <= 0). Calls CheckInterrupt() when a signal wakes it.
  virtual void Sleep(Duration d) = 0;

  // Installs the check run after every interrupted or finished wait; empty clears it.
  void SetInterruptCheck(std::function<void()> check) { interrupt_check_ = std::move(check); }
  // Runs the installed check, if any. It may throw.
  void CheckInterrupt() const {
    if (interrupt_check_) interrupt_check_();
  }

 private:
  std::function<void()> interrupt_check_;
};

// The real clocks: localtime_r(time()), CLOCK_MONOTONIC, and a poll()-based pause.
class SystemClock final : public Clock {
 public:
  LocalTime Now() const override;
  TimePoint Monotonic() const override;
  void Sleep(Duration d) override;
};

// The real monotonic clock at a few milliseconds of resolution (CLOCK_MONOTONIC_COARSE), at a
// fraction of the precise clock's cost: for output buffers that flush a tenth of a second
// apart, which follow real time, not the program's clock.
std::chrono::steady_clock::time_point CoarseNow();

// One PC clock tick, 1/18.2 second: the unit of the serial library's times.
inline constexpr Clock::Duration kTick = std::chrono::nanoseconds(54945055);

// n ticks as a duration (negative n gives zero).
constexpr Clock::Duration Ticks(long long n) {
  return n <= 0 ? Clock::Duration(0) : kTick * static_cast<Clock::Duration::rep>(n);
}

}  // namespace nimbath

#endif  // NIMBATH_BASE_CLOCK_H_
