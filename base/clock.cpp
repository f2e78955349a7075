/*
 * Takes local and monotonic time from the system clocks and builds a pause out of poll() calls
 * measured against one fixed deadline, so an interrupted wait resumes for what is left.
 */
#include "base/clock.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

namespace nimbath {

LocalTime SystemClock::Now() const {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 become 2026 and 12.
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

Clock::TimePoint SystemClock::Monotonic() const {
  return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

void SystemClock::Sleep(Duration d) {
  const TimePoint deadline = Monotonic() + d;
  for (;;) {
    const Duration left = deadline - Monotonic();
    if (left <= Duration(0)) return;
    // Round up so that a pause never ends early and never spins on a sub-millisecond rest.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // One poll() is capped at 1000 s to fit its int; the loop waits out the rest.
    const int r = poll(nullptr, 0, ms > 1000000 ? 1000000 : static_cast<int>(ms));
    if (r < 0 && errno == EINTR) CheckInterrupt();
  }
}

std::chrono::steady_clock::time_point CoarseNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return std::chrono::steady_clock::time_point(std::chrono::seconds(ts.tv_sec) +
                                               std::chrono::nanoseconds(ts.tv_nsec));
}

}  // namespace nimbath
