// Small operations the start-up and the dialogues share. None keeps state between calls.
#ifndef NIMBATH_NMBCOM_RECORDS_UTILITIES_H_
#define NIMBATH_NMBCOM_RECORDS_UTILITIES_H_

#include <filesystem>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "nmbcom/records/session.h"

namespace nimbath {

// Seven letters A-Z from a generator reseeded with the seconds since midnight at every call.
// The nearest-integer step gives "A" and "Z" half the chance of the other letters.
std::string MakeAircraftId(const Clock& clock);
std::string MakeAircraftId(int seconds_since_midnight);

// HHMM: the hour plus the zone offset (codes 1-4 give 4-7 hours, anything else 7), plus one
// when the hour adjustment code is 1, plus the hour ahead; 25 and over wrap by 24, so the hour
// runs 01 to 24. The minutes are the local clock's.
std::string DepartureTimeUtc(int hour, int minute, std::string_view time_zone_code,
                             std::string_view hour_adjust_code);
// The same for the clock's time of day and the settings' codes.
std::string DepartureTimeUtc(const Clock& clock, const SessionConfig& config);

// True when the named file can be opened for reading as a file, false otherwise (no such file,
// a directory, an empty name, a dangling link, no permission). Never throws.
bool FileExists(const std::filesystem::path& path);

// A pause of n units of unit_ms milliseconds; nothing for n <= 0 or unit_ms <= 0.
void BusyDelay(Clock& clock, int unit_ms, int n);

// The date as MM-DD-YYYY and the time as HH:MM:SS.
std::string DateText(const LocalTime& t);
std::string TimeText(const LocalTime& t);

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_RECORDS_UTILITIES_H_
