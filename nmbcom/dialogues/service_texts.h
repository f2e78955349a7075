// What the dialogues look for in the service's lines and what they send back: the go-ahead
// byte, each prompt's key text, the menu choices, the verdicts and the columns of the FD line.
// One record holds a service's dialect; the call holds the one it talks to (Call::texts), and the
// scripts of both dialogues read their texts from it. kDuatsTexts is the DUATS service's, byte
// for byte.
//
// A prompt's key text is found anywhere in a line, case-sensitively (a "?" key matches any line
// holding one); the verdict "not found" in any case.
#ifndef NIMBATH_NMBCOM_DIALOGUES_SERVICE_TEXTS_H_
#define NIMBATH_NMBCOM_DIALOGUES_SERVICE_TEXTS_H_

#include <cstddef>
#include <string_view>

namespace nimbath {

struct ServiceTexts {
  // The opening: the byte that says the service is ready, then the log-on.
  int go_ahead;
  std::string_view access_code_prompt;
  // The terminal set-up, both answered with a bare CR.
  std::string_view width_prompt;
  std::string_view lines_prompt;
  // The menus' prompt, and the choices made there.
  std::string_view menu_prompt;
  std::string_view weather_briefing_choice;  // main menu: weather briefing and radar
  std::string_view reports_choice;           // briefing menu: reports by type and location
  std::string_view reports_option;           // the reports' option
  std::string_view radar_choice;             // briefing menu: the current radar image packet
  std::string_view radar_option;             // the radar packet's option
  std::string_view aircraft_id_prompt;
  // The request of one location's reports.
  std::string_view location_prompt;
  std::string_view departure_time_prompt;
  std::string_view report_types_prompt;
  std::string_view fd_request;  // the report types asked of an FD substitute station
  // During the reception: the page prompt and its answer, the yes/no question ("another
  // location?") and its two answers.
  std::string_view page_prompt;
  std::string_view next_page;
  std::string_view yes_no_prompt;
  std::string_view yes;
  std::string_view no;
  // The verdict on an unknown location identifier.
  std::string_view not_found;
  // The line "ID doesn't report FD ... SUB": the identifier and this text fill its first
  // fd_missing_length characters, the substitute station is at substitute_start.
  std::string_view fd_missing;
  std::size_t fd_missing_length;
  std::size_t substitute_start;
  std::size_t substitute_length;
  // The end of the radar packet: either text in a line.
  std::string_view radar_end;
  std::string_view radar_page_end;
};

inline constexpr ServiceTexts kDuatsTexts = {
    .go_ahead = 5,  // ENQ
    .access_code_prompt = "Enter Access Code.....?",
    .width_prompt = "[80]",
    .lines_prompt = "[24]",
    .menu_prompt = "?",
    .weather_briefing_choice = "1",
    .reports_choice = "E",
    .reports_option = "5",
    .radar_choice = "C",
    .radar_option = "2",
    .aircraft_id_prompt = "Aircraft ID...........?",
    .location_prompt = "Location Identifier(s)?",
    .departure_time_prompt = "Departure Time........?",
    .report_types_prompt = "Enter Report Types....?",
    .fd_request = "FD",
    .page_prompt = "R to return:",
    .next_page = "C",
    .yes_no_prompt = "Y/N",
    .yes = "Y",
    .no = "N",
    .not_found = "NOT FOUND",
    .fd_missing = " doesn't report FD",
    .fd_missing_length = 21,
    .substitute_start = 37,  // characters 38 to 40
    .substitute_length = 3,
    .radar_end = "COMPOSITE",
    .radar_page_end = "R to return",
};

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_DIALOGUES_SERVICE_TEXTS_H_
