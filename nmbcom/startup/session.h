// The records every step of a run works from, passed by reference instead of living in globals:
// the settings (written once by ReadSettings), the command line's mode, tables and flag, and the
// platform objects the entry made.
#ifndef NIMBATH_NMBCOM_STARTUP_SESSION_H_
#define NIMBATH_NMBCOM_STARTUP_SESSION_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "comm/comm_drv.h"
#include "ui/window_system.h"

namespace nimbath {

inline constexpr int kTrue = -1;
inline constexpr int kFalse = 0;

enum class CommandMode { kSingleAirport = 0, kMulti = 1, kRadar = 2, kParse = 3 };

// Six text slots numbered 1 to 6; index 0 is unused so the numbers read as in the tables.
using Slots = std::array<std::string, 7>;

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

struct Session {
  Session(ui::WindowSystem& window, comm::CommDriver& driver, Clock& system_clock,
          std::filesystem::path directory)
      : ui(window), comm(driver), clock(system_clock), dir(std::move(directory)) {}

  ui::WindowSystem& ui;
  comm::CommDriver& comm;
  Clock& clock;
  std::filesystem::path dir;  // where NMB.CNF, NMB.LST and every data file live

  SessionConfig config;
  std::string command_line;
  CommandMode mode = CommandMode::kSingleAirport;
  Slots airport_slots;
  Slots report_type_slots;
  int full_display = kFalse;
  int delay_unit_ms = 20;  // BusyDelay's unit, from NIMBATH_DELAY_UNIT_MS

  // A call is closed when it has lasted this long (from the dialling on).
  std::chrono::minutes call_limit{30};
  Clock::TimePoint call_deadline = Clock::TimePoint::max();
  // Airports whose reception the service answered with "NOT FOUND": the run ends with 4.
  std::vector<std::string> unknown_airports;
  // What one airport's reception may bring before the call is closed (a service that never
  // stops); the real service sends a few hundred lines.
  std::size_t reception_line_limit = 1'000'000;
  std::size_t reception_byte_limit = std::size_t{64} << 20;

  // Lines for stderr that must wait until the full-screen terminal is restored (the entry
  // prints them at the end); when notes_at_once is set they are printed as they come.
  bool notes_at_once = true;
  std::vector<std::string> exit_notes;
  std::size_t notes_given = 0;  // every note so far, printed or waiting
};

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_STARTUP_SESSION_H_
