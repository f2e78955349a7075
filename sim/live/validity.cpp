#include "sim/live/validity.h"

#include <cstdlib>
#include <string>

namespace nimbath::sim::live {

namespace {

constexpr std::time_t kDay = std::time_t{24} * 60 * 60;

bool Digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Only ever called on digits already checked.
int Number(std::string_view digits) {
  return static_cast<int>(std::strtol(std::string(digits).c_str(), nullptr, 10));
}

// The UTC time of day/hour/minute in the month month_offset months from ref's; nullopt when
// that month has no such day.
std::optional<std::time_t> InMonth(int day, int hour, int minute, std::time_t ref,
                                   int month_offset) {
  std::tm utc{};
  gmtime_r(&ref, &utc);
  std::tm want{};
  want.tm_year = utc.tm_year;
  want.tm_mon = utc.tm_mon + month_offset;
  want.tm_mday = day;
  const std::time_t midnight = timegm(&want);
  std::tm check{};
  gmtime_r(&midnight, &check);
  if (check.tm_mday != day) return std::nullopt;  // the 31st of a 30-day month
  return midnight + std::time_t{hour} * 3600 + std::time_t{minute} * 60;
}

// "YYYY-MM-DDTHH:MM" (or a space for the T) at the start of text, its digits where they belong.
bool HasIsoMinute(const std::string& text) {
  if (text.size() < 16 || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != ' ') || text[13] != ':') {
    return false;
  }
  for (const std::size_t at : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15}) {
    if (text[at] < '0' || text[at] > '9') return false;
  }
  return true;
}

// Reads the fields up to the seconds (":SS" being optional) into utc; returns where the rest
// of the text starts.
std::size_t ReadIsoFields(const std::string& text, std::tm* utc) {
  utc->tm_year = Number(text.substr(0, 4)) - 1900;
  utc->tm_mon = Number(text.substr(5, 2)) - 1;
  utc->tm_mday = Number(text.substr(8, 2));
  utc->tm_hour = Number(text.substr(11, 2));
  utc->tm_min = Number(text.substr(14, 2));
  if (text.size() >= 19 && text[16] == ':' && Digits(text.substr(17, 2))) {
    utc->tm_sec = Number(text.substr(17, 2));
    return 19;
  }
  return 16;
}

// Past a fraction of a second (".fff") at at, if there is one there.
std::size_t SkipFraction(const std::string& text, std::size_t at) {
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  }
  return at;
}

bool IsUtcZone(std::string_view zone) {
  return zone.empty() || zone == "Z" || zone == "+00:00" || zone == "+0000";
}

bool InRange(const std::tm& utc) {
  return utc.tm_mon >= 0 && utc.tm_mon <= 11 && utc.tm_mday >= 1 && utc.tm_mday <= 31 &&
         utc.tm_hour <= 24 && utc.tm_min <= 59 && utc.tm_sec <= 60;
}

// YYYY-MM-DDTHH:MM[:SS][.fff](Z|+00:00)
std::optional<std::time_t> ReadIsoTime(const std::string& text) {
  if (!HasIsoMinute(text)) return std::nullopt;
  std::tm utc{};
  const std::size_t rest = SkipFraction(text, ReadIsoFields(text, &utc));
  if (!IsUtcZone(std::string_view(text).substr(rest)) || !InRange(utc)) return std::nullopt;
  return timegm(&utc);
}

}  // namespace

std::optional<std::time_t> ResolveDayTime(int day, int hour, int minute, std::time_t ref) {
  if (day < 1 || day > 31 || hour < 0 || hour > 24 || minute < 0 || minute > 59) {
    return std::nullopt;
  }
  std::optional<std::time_t> best;
  for (const int offset : {0, -1, 1}) {
    const std::optional<std::time_t> t = InMonth(day, hour, minute, ref, offset);
    if (t && (!best || std::llabs(*t - ref) < std::llabs(*best - ref))) best = t;
  }
  return best;
}

std::optional<std::time_t> ReadDayTimeZ(std::string_view group, std::time_t ref) {
  if (group.size() != 7 || group[6] != 'Z' || !Digits(group.substr(0, 6))) return std::nullopt;
  return ResolveDayTime(Number(group.substr(0, 2)), Number(group.substr(2, 2)),
                        Number(group.substr(4, 2)), ref);
}

std::optional<std::time_t> ReadPeriodEnd(std::string_view group, std::time_t ref) {
  if (group.size() != 9 || group[4] != '/' || !Digits(group.substr(0, 4)) ||
      !Digits(group.substr(5, 4))) {
    return std::nullopt;
  }
  return ResolveDayTime(Number(group.substr(5, 2)), Number(group.substr(7, 2)), 0, ref);
}

std::optional<std::time_t> ReadJsonTime(const nlohmann::json& value) {
  if (value.is_number_integer()) return static_cast<std::time_t>(value.get<long long>());
  if (value.is_number()) return static_cast<std::time_t>(value.get<double>());
  if (!value.is_string()) return std::nullopt;
  const std::string text = value.get<std::string>();
  if (Digits(text) && text.size() <= 12) {
    return static_cast<std::time_t>(std::strtoll(text.c_str(), nullptr, 10));
  }
  return ReadIsoTime(text);
}

std::optional<std::time_t> FdValidUntil(std::string_view valid_line, std::time_t ref) {
  const std::size_t valid = valid_line.find("VALID ");
  const std::size_t use = valid_line.find("FOR USE ");
  if (valid == std::string_view::npos || use == std::string_view::npos) return std::nullopt;
  const std::optional<std::time_t> from = ReadDayTimeZ(valid_line.substr(valid + 6, 7), ref);
  const std::string_view period = valid_line.substr(use + 8);
  // HHMM-HHMMZ
  if (!from || period.size() < 10 || period[4] != '-' || !Digits(period.substr(5, 4))) {
    return std::nullopt;
  }
  const int hour = Number(period.substr(5, 2)), minute = Number(period.substr(7, 2));
  if (hour > 24 || minute > 59) return std::nullopt;
  std::tm utc{};
  gmtime_r(&*from, &utc);
  const std::time_t midnight = *from - (utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec);
  std::time_t end = midnight + std::time_t{hour} * 3600 + std::time_t{minute} * 60;
  if (end < *from) end += kDay;
  return end;
}

std::string DayTimeZ(std::time_t t) {
  std::tm utc{};
  gmtime_r(&t, &utc);
  char buf[16];
  std::strftime(buf, sizeof buf, "%d%H%MZ", &utc);
  return buf;
}

}  // namespace nimbath::sim::live
