// NMB.CNF: records of 14 items read by the item rule; the last record wins. ReadSettings turns
// it into SessionConfig with the derived port parameters (the file itself: settings_file.h).
//
// Item 5 is the port, 6 the speed, 7 the dialling method, 8 the telephone number, 10 the time
// zone code, 11 the hour adjustment code, 13 the modem wait time in ticks; the others are read
// and ignored. A Ctrl-Z ends the file, as DOS text input stopped there.
//
#ifndef NIMBATH_NMBCOM_RECORDS_SETTINGS_H_
#define NIMBATH_NMBCOM_RECORDS_SETTINGS_H_

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

#include "nmbcom/records/session.h"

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

// Parses the whole of NMB.CNF up to its end or a Ctrl-Z; stores the number of records in
// *records when it is given. Throws FileError on an incomplete record ("NMB.CNF: line N: the
// record has M items, 14 are needed", with "; NMB.CNF has no comment lines" when the first line
// looks like a comment: the stream is then read again from where it began), std::overflow_error
// ("NMB.CNF: line N: item M is too large a number") when a derived value does not fit.
SessionConfig ParseSettings(std::istream& in, int* records = nullptr);

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_RECORDS_SETTINGS_H_
