// The command line: how it is built from argv, the mode it selects, the airport and report-type
// tables it fills, and the airport list NMB.LST of the multiple-airport mode.
//
// CommandLine is what DOS handed the program as its command tail: one argument is taken as it
// stands; several are joined as a DOS user would have typed them (the first padded with blanks
// to five characters, the rest joined with single blanks). Leading blanks are skipped and a-z
// turned into upper case.
#ifndef NIMBATH_NMBCOM_STARTUP_COMMAND_LINE_H_
#define NIMBATH_NMBCOM_STARTUP_COMMAND_LINE_H_

#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "nmbcom/startup/session.h"

namespace nimbath {

// The saved command line from the program's arguments (argv without the program name).
std::string CommandLineFromArgs(const std::vector<std::string>& args);

// What the command line asks for before any file is read.
enum class CommandLineProblem {
  kNone,
  kEmpty,              // "Illegal Command Line Call"
  kOption,             // begins with "-" but is not an option we know: same box
  kTooShort,           // single airport shorter than five characters: the fatal box
  kIllegalIdentifier,  // would leave the directory or hold a control character
};

struct CommandLineChoice {
  CommandLineProblem problem = CommandLineProblem::kNone;
  CommandMode mode = CommandMode::kSingleAirport;
  Slots airport_slots;
  Slots report_type_slots;
  bool full_display = false;
};

// The report-type fragment of each slot 1 to 6.
std::string_view ReportTypeFragment(int slot);
inline constexpr std::string_view kMultiReportTypes = "FT SA FD";

// Mode, FullDisplay, and for a single airport its slots, from a saved command line.
CommandLineChoice ParseCommandLine(const std::string& command_line);

// A location identifier is legal when it cannot make the report file name leave the current
// directory or hold a control character: no "/", "\", byte below 32 or 127.
bool IsLegalIdentifier(std::string_view id);

// Fills airport slots from NMB.LST: each non-empty line names an airport by its first three
// characters, unchanged; the sixth slot keeps the last one when there are more than six. A line
// ends at LF or CR LF, which is never part of it; a Ctrl-Z ends the file.
Slots ReadAirportList(std::istream& in);

// The caption of MainForm for a mode ("" for PARSE).
std::string_view CaptionFor(CommandMode mode);

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_STARTUP_COMMAND_LINE_H_
