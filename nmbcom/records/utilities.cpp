/*
 * Turns clock readings and settings codes into short texts, and adds a file check and a pause. The
 * aircraft id and departure time overloads that take a clock read it once, so their hour, minute
 * and second belong to the same instant. They then pass plain numbers to the overloads that do the
 * arithmetic, which therefore run without a clock.
 */
#include "nmbcom/records/utilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "nmbcom/records/settings.h"

namespace nimbath {

std::string MakeAircraftId(int seconds_since_midnight) {
  std::mt19937 generator(static_cast<std::mt19937::result_type>(seconds_since_midnight));
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::string id;
  for (int i = 0; i < 7; ++i) {
    // The sum lies from 65 up to just under 90: a draw of 0.01 gives 65.25 and "A", 0.99 gives
    // 89.75 and "Z".
    const double code = RoundHalfEven(25 * uniform(generator) + 65);
    id.push_back(static_cast<char>(code < 65 ? 65 : code > 90 ? 90 : code));
  }
  return id;
}

std::string MakeAircraftId(const Clock& clock) {
  const LocalTime t = clock.Now();
  return MakeAircraftId(t.hour * 3600 + t.minute * 60 + t.second);
}

std::string DepartureTimeUtc(int hour, int minute, std::string_view time_zone_code,
                             std::string_view hour_adjust_code) {
  const int adjust = NumericValue(hour_adjust_code) == 1 ? 1 : 0;
  const double zone = NumericValue(time_zone_code);
  int offset = 7;
  if (zone == 1) offset = 4;
  if (zone == 2) offset = 5;
  if (zone == 3) offset = 6;
  // Hour 21 with zone 2 and no adjustment gives 21 + 5 + 0 + 1 = 27, written 03, while a sum of 24
  // stays 24. From an hour of 0 to 23 the sum is at most 32, so one subtraction is enough.
  int h = hour + offset + adjust + 1;
  if (h >= 25) h -= 24;
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d", h % 100, minute % 100);
  return text;
}

std::string DepartureTimeUtc(const Clock& clock, const SessionConfig& config) {
  const LocalTime t = clock.Now();
  return DepartureTimeUtc(t.hour, t.minute, config.time_zone_code, config.hour_adjust_code);
}

bool FileExists(const std::filesystem::path& path) {
  if (path.empty()) return false;
  // O_NONBLOCK keeps the call from waiting on a FIFO that has no writer; O_NOCTTY keeps a terminal
  // from becoming the controlling one.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  // A directory can be opened read-only without error, so the type has to be asked for as well.
  const bool is_file = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  const bool closed = close(fd) == 0;
  return is_file && closed;
}

void BusyDelay(Clock& clock, int unit_ms, int n) {
  if (n <= 0 || unit_ms <= 0) return;
  // Widened before the multiplication, since the product of two ints can exceed an int.
  clock.Sleep(std::chrono::milliseconds(static_cast<long long>(n) * unit_ms));
}

std::string DateText(const LocalTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", t.month % 100, t.day % 100, t.year % 10000);
  return text;
}

std::string TimeText(const LocalTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
  return text;
}

}  // namespace nimbath
