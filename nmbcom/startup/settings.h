// NMB.CNF: records of 14 items read by the item rule; the last record wins. ReadSettings turns
// it into SessionConfig with the derived port parameters.
//
// Item 5 is the port, 6 the speed, 7 the dialling method, 8 the telephone number, 10 the time
// zone code, 11 the hour adjustment code, 13 the modem wait time in ticks; the others are read
// and ignored. A Ctrl-Z ends the file, as DOS text input stopped there.
//
// NMB.CNF and NMB.LST are read whole by ReadSettingsFile: each may be a symlink but must lead to
// a regular file of at most 1 MB (a FIFO, a device or /dev/zero is refused at once, never read),
// and the window system's unload (SIGTERM, SIGHUP) is checked between reads. Every failure is a
// FileError whose text is the note for the user, the file named by its name alone:
//   NMB.CNF: No such file or directory          (and every other errno text of the open)
//   NMB.CNF: a directory
//   NMB.CNF: not a regular file
//   NMB.CNF: larger than 1 MB; not a settings file
//   NMB.CNF: line 2: the record has 9 items, 14 are needed
//   NMB.CNF: line 3: the record has 1 item, 14 are needed (a stray empty line after the last
//            record?)
#ifndef NIMBATH_NMBCOM_STARTUP_SETTINGS_H_
#define NIMBATH_NMBCOM_STARTUP_SETTINGS_H_

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

#include "nmbcom/startup/session.h"

namespace nimbath {

// The number at the start of text after any blanks (optional sign, digits, optional decimal
// point and digits); 0 when it does not start with a number.
double NumericValue(std::string_view text);
// Nearest integer, a half going to the even neighbour.
double RoundHalfEven(double v);
// v rounded, as an integer of type T; throws std::overflow_error when it does not fit.
template <typename T>
T RoundedTo(double v);

// Hexadecimal digits to a 16-bit value (wrapping, as 16-bit arithmetic does).
std::uint16_t HexTextToInteger(std::string_view hex);

// The usual PC assignments of COM1 to COM4; "" and 0 for any other port number.
std::string_view PortBaseAddressText(int port_number);
std::uint16_t PortIrq(int port_number);

// The largest NMB.CNF or NMB.LST that is read.
inline constexpr std::int64_t kMaxSettingsFileBytes = 1 << 20;

// The bytes of the file name in the session's directory, by the rules above; what says what
// an oversized file is not ("a settings file"). Runs session.ui.CheckUnload() before each read,
// so it may throw ui::Unloaded. Throws FileError "NAME: reason".
std::string ReadSettingsFile(Session& session, const std::string& name, std::string_view what);

// Parses the whole of NMB.CNF up to its end or a Ctrl-Z; stores the number of records in
// *records when it is given. Throws FileError on an incomplete record, std::overflow_error
// ("NMB.CNF: line N: item M is too large a number") when a derived value does not fit.
SessionConfig ParseSettings(std::istream& in, int* records = nullptr);

// Reads NMB.CNF from the session's directory into session.config. Throws FileError when the
// file cannot be read, ui::Unloaded when the window system goes away meanwhile.
void ReadSettings(Session& session);

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_STARTUP_SETTINGS_H_
