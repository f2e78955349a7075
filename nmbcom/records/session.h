// The records every step of a run works from, passed by reference instead of living in globals:
// the settings of NMB.CNF and the run's settings around them. Plain data: the platform objects
// are handed down beside them (nmbcom/terminal/handles.h).
#ifndef NIMBATH_NMBCOM_RECORDS_SESSION_H_
#define NIMBATH_NMBCOM_RECORDS_SESSION_H_

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/report_types.h"

namespace nimbath {

enum class CommandMode { kSingleAirport = 0, kMulti = 1, kRadar = 2, kParse = 3 };

// A call asks for at most six airports (the airport slots 1 to 6).
inline constexpr int kMostAirports = 6;

// Text slots numbered from 1; index 0 is unused so the numbers read as in the tables. Two types,
// so that airports are never passed where report types are meant, nor the other way round.
struct AirportSlots : std::array<std::string, kMostAirports + 1> {};
struct ReportTypeSlots : std::array<std::string, kReportSelectorCount + 1> {};

struct SessionConfig {
  std::string telephone_number;  // item 8 without dashes
  std::string port_text;         // item 5 as read
  std::string speed_text;        // item 6 as read
  std::string dial_method;       // item 7; "<NA>" becomes empty
  std::string time_zone_code;    // item 10 as read
  std::string hour_adjust_code;  // item 11 as read
  std::int16_t pace_ticks = 36;
  std::int16_t port_number = 0;
  std::uint16_t base_address = 0;
  std::uint16_t irq = 0;
  std::int16_t receive_buffer_size = 4096;
  std::int16_t transmit_buffer_size = 2048;
  std::int32_t speed_code = 0;  // 32 bits so that 115200 fits
  std::int16_t parity_code = 0;
  std::int16_t data_length_code = 3;
  std::int16_t stop_bits_code = 0;
  std::int16_t line_option_code = 4;
};

// The run's settings: written by the load step (from the command line, NMB.LST, NMB.CNF and the
// options), then passed const to everything below it.
struct RunSettings {
  SessionConfig config;
  std::string command_line;
  CommandMode mode = CommandMode::kSingleAirport;
  AirportSlots airport_slots;
  ReportTypeSlots report_type_slots;
  bool full_display = false;
  int delay_unit_ms = 20;  // BusyDelay's unit, from NIMBATH_DELAY_UNIT_MS

  // A call is closed when it has lasted this long (from the dialling on).
  std::chrono::minutes call_limit{30};
  // What one airport's reception may bring before the call is closed (a service that never
  // stops); the real service sends a few hundred lines.
  std::size_t reception_line_limit = 1'000'000;
  std::size_t reception_byte_limit = std::size_t{64} << 20;
};

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_RECORDS_SESSION_H_
