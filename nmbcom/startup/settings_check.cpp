/*
 * Reads the settings file, looks at the port's device and goes through the values a call would
 * use, writing a line for each and counting those that would make a call fail. CheckSettings makes
 * one Report and passes it to the Check functions in turn, so the order of these calls is the
 * order of the output. Without a parsed SessionConfig the steps that need one are left out, but
 * the airport list is still checked. The device probe and the UTC clock come in through
 * CheckPlatform, so a caller can supply its own. The Report's failure count decides both the
 * result line and the exit status.
 */
#include "nmbcom/startup/settings_check.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "comm/comm_drv.h"
#include "comm/uucp_lock.h"
#include "nmbcom/records/program_end.h"
#include "nmbcom/records/settings.h"
#include "nmbcom/records/utilities.h"
#include "nmbcom/startup/command_line.h"
#include "nmbcom/startup/settings_file.h"

namespace nimbath {

namespace {

// Turns pace_ticks into seconds for display only: 36 ticks give 1.978, printed as 2.0.
constexpr double kTicksPerSecond = 18.2;
constexpr std::size_t kMaxDialledNumber = 44;  // the dialler refuses longer numbers

// The cast matters where char is signed: byte 0x80 would be -128 there and pass for a control
// character.
bool IsControl(char ch) {
  const auto b = static_cast<unsigned char>(ch);
  return b < 32 || b == 127;
}

// A value as printable ASCII; in double quotes when it is empty or has a blank at an end, which
// would not show otherwise.
std::string Shown(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    // The backslash is escaped as well, so a backslash in the output is the start of an escape and
    // never a plain character: AT\N3 is shown as AT\x5CN3.
    if (b < 32 || b >= 127 || ch == '\\') {
      out += "\\x";
      // High four bits first, then the low four: 0x5C gives 5 and C.
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += ch;
    }
  }
  // empty() is tested first because front() and back() need at least one character.
  if (text.empty() || text.front() == ' ' || text.back() == ' ') out = "\"" + out + "\"";
  return out;
}

// Zero takes the plural form, as in "0 airports".
std::string Plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A note "NAME: reason" without its "NAME: ".
std::string Reason(const std::string& note, const std::string& name) {
  // Report writes the name itself, so a prefix left in would show it twice. A note without the
  // prefix is returned unchanged.
  const std::string prefix = name + ": ";
  return note.starts_with(prefix) ? note.substr(prefix.size()) : note;
}

// Writes the output lines and counts the marked ones. It keeps a reference to the stream, which
// has to outlive it.
class Report {
 public:
  explicit Report(std::ostream& out) : out_(out) {}

  // Neither this nor Fails escapes the value. Text taken from a file has to go through Shown
  // first, or a line break in it would split the line.
  void Line(const std::string& name, const std::string& value) {
    out_ << name << ": " << value << "\n";
  }
  // The only place that raises the count, so the number in the result line is the number of marked
  // lines.
  void Fails(const std::string& name, const std::string& value, const std::string& reason) {
    out_ << name << ": " << value << " [FAILS: " << reason << "]\n";
    ++failures_;
  }
  int failures() const { return failures_; }

 private:
  std::ostream& out_;
  int failures_ = 0;
};

// Returns the settings, or nothing after a failing line. FileError and overflow_error end here;
// other exceptions pass through to the caller.
std::optional<SessionConfig> CheckSettingsFile(Handles& io, Report& report) {
  try {
    std::istringstream in(ReadSettingsFile(io.dir, io.ui, "NMB.CNF", "a settings file"));
    int records = 0;
    SessionConfig config = ParseSettings(in, &records);
    // Having no record is not marked: the later checks judge whatever values the config then
    // holds. With two records the count is 2 and the later record supplies the values.
    report.Line("NMB.CNF", records == 0 ? "no record" : Plural(records, "record", "records"));
    return config;
  } catch (const FileError& e) {
    report.Fails("NMB.CNF", Shown(Reason(e.what(), "NMB.CNF")),
                 "every call ends with the fatal-error box");
  } catch (const std::overflow_error& e) {
    report.Fails("NMB.CNF", Shown(Reason(e.what(), "NMB.CNF")),
                 "every call ends with the fatal-error box");
  }
  // Reached only from the two handlers; the empty result makes CheckSettings leave out the steps
  // that need settings.
  return std::nullopt;
}

void CheckAccess(const std::string& path, Report& report) {
  // access() judges by the real user id and does not open the device. Both rights are asked for at
  // once, so lacking either one gives the failing line.
  if (access(path.c_str(), R_OK | W_OK) == 0) {
    report.Line("device access", "read and write");
    return;
  }
  // Saved at once, because the calls that build the message may change errno.
  const int err = errno;
  report.Fails("device access", Shown(std::strerror(err)) + comm::PermissionHint(path),
               "the port set-up gives 40");
}

// The base name of a lock file path.
std::string LockName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// What a call would say on meeting a lock file in use; a running holder is "held by ...".
std::string LockInUse(const comm::LockFileState& lock) {
  // InUseText words the other states, such as a lock file without a process id. Only a held lock
  // is described here, by its process and, when known, its command.
  if (lock.state != comm::LockFileState::State::kHeld) return comm::InUseText(lock);
  std::string text = "held by process " + std::to_string(lock.pid);
  if (!lock.command.empty()) text += " (" + lock.command + ")";
  return text + ", lock file " + lock.path;
}

// Each lock name, with what was found where it is not simply free.
std::string LockNames(const std::vector<comm::LockFileState>& locks) {
  using State = comm::LockFileState::State;
  std::string names;
  for (const comm::LockFileState& lock : locks) {
    if (!names.empty()) names += ", ";
    // A path without a slash is kept whole: rfind gives npos, and npos + 1 wraps round to 0.
    names += LockName(lock.path);
    if (lock.state == State::kStale) {
      names += " (stale: process " + std::to_string(lock.pid) + " has ended; a call takes it over)";
    } else if (lock.InUse()) {
      names += " (in use)";
    }
  }
  return names;
}

// Only the first line can be a failure, so several locks in use still count once. The other lines
// inform and leave the count alone.
void CheckLock(const comm::DeviceStatus& status, Report& report) {
  // The call stops at the first name in use: that one is the failure.
  const auto in_use = std::find_if(status.lock_files.begin(), status.lock_files.end(),
                                   [](const comm::LockFileState& l) { return l.InUse(); });
  // Stale locks are not in use, so a device with nothing but free and stale names, or with no
  // names at all, is reported as free.
  if (in_use != status.lock_files.end()) {
    report.Fails("device lock", Shown(LockInUse(*in_use)), "the port set-up gives 41");
  } else {
    report.Line("device lock", "free");
  }
  report.Line("lock names", Shown(LockNames(status.lock_files)));
  if (status.lock_directory_usable) {
    report.Line("lock files", Shown(status.lock_directory));
  } else {
    report.Line("lock files",
                Shown(status.lock_directory_problem) + " (the call goes on without lock files)");
  }
  report.Line("flock",
              "not checked (a program that holds the port by flock alone, as picocom does, is "
              "seen only when the call opens the device)");
}

// A missing device gives one failing line and skips the tests of the device file. The lock files
// are looked at in either case, since one can be there without the device.
void CheckDevice(const comm::DeviceStatus& status, Report& report) {
  if (!status.exists) {
    report.Fails("device exists", "no", "the port set-up gives 40");
  } else {
    // The target is named only when it is known and differs from the path asked for, as for a
    // symlink.
    const bool link = !status.resolved.empty() && status.resolved != status.path;
    report.Line("device exists", link ? "yes (" + Shown(status.resolved) + ")" : "yes");
    // A refusal does not end the checks, so the same device may get further failing lines below.
    if (!status.refusal.empty()) {
      report.Fails("device refused", Shown(status.refusal), "the port set-up gives 40");
    }
    if (status.is_terminal) {
      report.Line("device is a terminal", "yes");
    } else {
      // is_character_device only chooses the wording; both cases give 42.
      report.Fails("device is a terminal",
                   status.is_character_device ? "no (a device of no terminal driver)"
                                              : "no (not a character device)",
                   "the port set-up gives 42");
    }
    // access() follows symlinks, so the path as configured is judged by the file it leads to.
    CheckAccess(status.path, report);
  }
  CheckLock(status, report);
}

void CheckPort(const SessionConfig& c, const comm::SerialSettings& serial,
               const CheckPlatform& platform, Report& report) {
  std::string port = std::to_string(c.port_number);
  // Compared as text: COM2 is read as port 0 and gives "0 (item 5 is COM2)".
  if (c.port_text != port) port += " (item 5 is " + Shown(c.port_text) + ")";
  // Returns before a device is looked up, so a port out of range has no device or lock lines and
  // counts as one failure.
  if (c.port_number < 1 || c.port_number > 4) {
    report.Fails("port", port, "only ports 1 to 4 exist; the port set-up gives 44");
    return;
  }
  report.Line("port", port);
  const std::string path = serial.Device(c.port_number);
  report.Line("device", Shown(path));
  CheckDevice(platform.probe(path, c.port_number), report);
}

void CheckSpeed(const SessionConfig& c, Report& report) {
  // Zero means that the serial layer has no such speed: 2400 has code 5 and gives 2400, code 7
  // gives 9600, but 2401 keeps 2401 as its code and gives 0.
  const long bps = comm::SpeedCodeBitsPerSecond(c.speed_code);
  // The bracket stays open here; each branch below closes it with its own ending.
  const std::string value = Shown(c.speed_text) + " (speed code " + std::to_string(c.speed_code);
  if (bps == 0) {
    report.Fails("speed", value + ")",
                 "the serial layer does not support it; the port set-up gives 43");
  } else {
    report.Line("speed",
                value + " = " + std::to_string(bps) + " bit/s, supported by the serial layer)");
  }
}

// The commands as the trace lists them before a dial; ParseOptions has refused any that a modem
// could not take.
void CheckSetUpCommands(const std::vector<std::string>& commands, Report& report) {
  std::string value;
  // Each command is escaped by itself, so a blank at its end shows inside its own quotes and not
  // as part of the separator.
  for (const std::string& command : commands) value += (value.empty() ? "" : ", ") + Shown(command);
  report.Line("set-up commands", commands.empty() ? "none" : value);
}

void CheckDialling(const SessionConfig& c, Report& report) {
  const bool pulse = c.dial_method == "PULSE";
  std::string method = pulse ? "pulse" : "tone";
  // An empty method or TONE needs no remark. Any other text, such as <na>, still dials by tone, so
  // it is remarked on but not marked as failing.
  if (!pulse && !c.dial_method.empty() && c.dial_method != "TONE") {
    method += " (item 7 is " + Shown(c.dial_method) + "; anything but PULSE dials by tone)";
  }
  report.Line("dialling", method);
  const std::string& number = c.telephone_number;
  // The first fault found is the one reported, so a number counts once at most. Dashes are already
  // gone from telephone_number: 555-0100 is 5550100 here, and a number of only dashes is empty. A
  // number of 44 characters passes, one of 45 fails.
  if (number.empty()) {
    report.Fails("number", Shown(number), "nothing is dialled: the call ends at once");
  } else if (std::any_of(number.begin(), number.end(), IsControl)) {
    report.Fails("number", Shown(number), "it holds a control character; the dialler refuses it");
  } else if (number.size() > kMaxDialledNumber) {
    report.Fails(
        "number", Shown(number),
        "more than " + std::to_string(kMaxDialledNumber) + " characters; the dialler refuses it");
  } else {
    report.Line("number",
                Shown(number) + " (dialled as ATD" + (pulse ? "P" : "T") + Shown(number) + ")");
  }
}

void CheckWaitTime(const SessionConfig& c, Report& report) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", c.pace_ticks / kTicksPerSecond);
  report.Line("wait time", std::to_string(c.pace_ticks) + " ticks (" + seconds + " seconds)");
}

// NMB.LST read as MULTI reads it; false, after the failing line, when it cannot be read.
bool ReadListToCheck(Handles& io, Report& report, AirportSlots* slots, AirportListLines* lines) {
  // The caller may use *slots and *lines only after true. Exceptions other than FileError pass
  // through.
  try {
    std::istringstream in(ReadSettingsFile(io.dir, io.ui, "NMB.LST", "an airport list"));
    *slots = ReadAirportList(in, lines);
    return true;
  } catch (const FileError& e) {
    report.Fails("NMB.LST", Shown(Reason(e.what(), "NMB.LST")),
                 "MULTI ends with the fatal-error box");
    return false;
  }
}

// A line for each of the first count airports, each identifier judged as MULTI judges it.
void CheckListedAirports(const AirportSlots& slots, int count, Report& report) {
  // Slot 0 is not used. The loop relies on the filled slots being the first count ones from slot
  // 1, without gaps.
  for (int i = 1; i <= count; ++i) {
    const std::string& id = slots[static_cast<std::size_t>(i)];
    const std::string name = "airport " + std::to_string(i);
    if (IsLegalIdentifier(id)) {
      // The file name is shown as one value, so blanks at the front of an identifier put the whole
      // name in quotes.
      report.Line(name, Shown(id) + " (report file " + Shown(id + "-MET.DAT") + ")");
    } else {
      report.Fails(name, Shown(id), "an illegal location identifier; MULTI ends with status 2");
    }
  }
}

void CheckAirportList(Handles& io, Report& report) {
  // Tested before the read, because ReadSettingsFile treats a missing file as an error, which
  // would be marked as a failure.
  if (!FileExists(io.dir / "NMB.LST")) {
    report.Line("NMB.LST", "not found (only MULTI reads it)");
    return;
  }
  AirportSlots slots;
  AirportListLines lines;
  if (!ReadListToCheck(io, report, &slots, &lines)) return;
  // Counts the slots in use, leaving out slot 0.
  const int count = static_cast<int>(std::count_if(
      slots.begin() + 1, slots.end(), [](const std::string& id) { return !id.empty(); }));
  report.Line("NMB.LST", Plural(count, "airport", "airports"));
  // What MULTI notes before it dials; the call goes on all the same.
  const std::string ignored = IgnoredAirportsNote(slots, lines);
  // Empty when no line is ignored, for instance with exactly six airports; then there is no note
  // line.
  if (!ignored.empty()) report.Line("NMB.LST note", Shown(ignored));
  CheckListedAirports(slots, count, report);
}

std::string HourMinute(int hour, int minute, const char* separator) {
  char text[16];
  // The remainders keep both numbers short enough for the buffer. An hour of 24 is printed as it
  // is: 24 and 5 give 2405.
  std::snprintf(text, sizeof text, "%02d%s%02d", hour % 100, separator, minute % 100);
  return text;
}

// Sets the departure time, worked out from local time and the two codes, beside UTC plus one hour.
// At 12:00 local and 17:00 UTC, zone code 2 gives 1800 for both, while zone code 1 gives 1700 and
// the remark. A difference is never marked as a failure.
void CheckDepartureTime(const Handles& io, const SessionConfig& c, const LocalTime& utc,
                        Report& report) {
  const LocalTime local = io.clock.Now();
  const std::string departure =
      DepartureTimeUtc(local.hour, local.minute, c.time_zone_code, c.hour_adjust_code);
  report.Line("departure time", departure + " (local time " +
                                    HourMinute(local.hour, local.minute, ":") + ", zone code " +
                                    Shown(c.time_zone_code) + ", hour adjustment code " +
                                    Shown(c.hour_adjust_code) + ")");
  // Written as the departure time is: the hour after 23 UTC is 24.
  const std::string expected = HourMinute(utc.hour + 1, utc.minute, "");
  report.Line("UTC + 1 hour",
              expected == departure
                  ? expected
                  : expected +
                        " (not the departure time: items 10 and 11 give 4 to 8 hours "
                        "from local time to UTC)");
}

}  // namespace

CheckPlatform SystemCheckPlatform(const comm::SerialSettings& serial) {
  CheckPlatform platform;
  // serial is captured by value, so the probe stays usable after the caller's object is gone and
  // does not see later changes to it.
  platform.probe = [serial](const std::string& path, int port) {
    return comm::ProbeDevice(path, port, serial);
  };
  platform.utc_now = [] {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 become December 2026.
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour,        tm.tm_min,     tm.tm_sec};
  };
  return platform;
}

int CheckSettings(Handles& io, const comm::SerialSettings& serial, std::ostream& out,
                  const CheckPlatform& platform) {
  Report report(out);
  const std::optional<SessionConfig> config = CheckSettingsFile(io, report);
  if (config) {
    CheckPort(*config, serial, platform, report);
    CheckSpeed(*config, report);
    CheckSetUpCommands(serial.set_up_commands, report);
    CheckDialling(*config, report);
    CheckWaitTime(*config, report);
  }
  CheckAirportList(io, report);
  // Comes after the airport list to keep the order of the report, hence the second test of config.
  if (config) CheckDepartureTime(io, *config, platform.utc_now(), report);
  if (report.failures() == 0) {
    report.Line("result", "good: nothing here makes a call fail");
  } else {
    report.Line("result", Plural(report.failures(), "value", "values") + " will make a call fail");
  }
  // Pushes the lines out before the caller acts on the status.
  out.flush();
  return report.failures() == 0 ? kExitDone : kExitFailed;
}

int CheckSettings(Handles& io, const comm::SerialSettings& serial, std::ostream& out) {
  return CheckSettings(io, serial, out, SystemCheckPlatform(serial));
}

}  // namespace nimbath
