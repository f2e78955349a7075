// The weather report dialogue: the menus to the weather request, then each airport's reports
// into its report file, following the service's FD substitutions, then the end of the call.
#ifndef NIMBATH_NMBCOM_DIALOGUES_WEATHER_H_
#define NIMBATH_NMBCOM_DIALOGUES_WEATHER_H_

#include <string>

#include "nmbcom/dialogues/call.h"
#include "nmbcom/records/session.h"

namespace nimbath {

// Runs the whole call and ends the program; returns only when there is no telephone number.
void WeatherDialogue(Call& call);

// The report-type request: the report-type slots joined in slot order.
std::string ReportTypeRequest(const RunSettings& settings);

// The airport count: the non-empty airport slots.
int AirportCount(const RunSettings& settings);

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_DIALOGUES_WEATHER_H_
