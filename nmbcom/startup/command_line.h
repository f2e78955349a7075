// The command line: how it is built from argv, the mode it selects, the airport and report-type
// tables it fills, and the airport list NMB.LST of the multiple-airport mode.
//
// CommandLine is what DOS handed the program as its command tail: one argument is taken as it
// stands; several are joined as a DOS user would have typed them (the first padded with blanks
// to five characters, the rest joined with single blanks). Leading blanks are skipped and a-z
// turned into upper case.
#ifndef NIMBATH_NMBCOM_STARTUP_COMMAND_LINE_H_
#define NIMBATH_NMBCOM_STARTUP_COMMAND_LINE_H_

#include <array>
#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nmbcom/records/session.h"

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
  AirportSlots airport_slots;
  ReportTypeSlots report_type_slots;
  bool full_display = false;
};

// The report-type fragment of each slot 1 to kReportSelectorCount, "" for any other number.
std::string_view ReportTypeFragment(int slot);
inline constexpr std::string_view kMultiReportTypes = "FT SA FD";

// Mode, FullDisplay, and for a single airport its slots, from a saved command line.
CommandLineChoice ParseCommandLine(const std::string& command_line);

// The notes on a command line that goes on to a call (choice.problem is kNone), for a pilot's
// common mistakes; each text without "nimbath: ". They change nothing the line decides.
//   a "\1" to "\6" at character 4 or 5:
//       the selectors begin at the sixth character and 'ICT \1\2' has one blank before them;
//       write 'ICT  \1\2'                      ("has no blank" for 'ICT\1\2')
//   a first word of four letters or digits:
//       KICT: the service takes three-letter identifiers; KIC will be asked (for KICT write ICT)
//   no report type, and no "\" typed (the shell took it):
//       no report type selected; the shell eats unquoted backslashes: write nimbath 'ICT  \1'
//   no report type, though a "\" was typed (left out after the first note, which says it):
//       no report type selected: the selectors are \1 to \6 from the sixth character on; write
//       nimbath 'ICT  \1'
std::vector<std::string> CommandLineNotes(const std::string& command_line,
                                          const CommandLineChoice& choice);

// A location identifier is legal when it cannot make the report file name leave the current
// directory or hold a control character: no "/", "\", byte below 32 or 127.
bool IsLegalIdentifier(std::string_view id);

// Where the airports of NMB.LST came from. With more than six non-empty lines, those from the
// sixth to the last but one each went into slot 6 and were replaced by the next: the ignored
// lines. Runs and texts are kept for the first kShownIgnored only (one run more says that more
// follow), so a long list costs little.
struct AirportListLines {
  static constexpr std::size_t kShownIgnored = 10;
  std::array<int, kMostAirports + 1> slot_line{};  // each filled slot's line number, from 1
  int ignored = 0;                                 // how many lines were ignored
  std::vector<std::pair<int, int>> ignored_runs;   // their numbers, runs of consecutive lines
  std::vector<std::string> ignored_texts;          // the slot text each would have given
};

// Fills airport slots from NMB.LST: each non-empty line names an airport by its first three
// characters, unchanged; the sixth slot keeps the last one when there are more than six. A line
// ends at LF or CR LF, which is never part of it; a Ctrl-Z ends the file. Lines are numbered as
// grep -n numbers them (empty lines count); *lines, when given, says which line went where.
AirportSlots ReadAirportList(std::istream& in, AirportListLines* lines = nullptr);

// The note on ignored lines of a list read into slots, "" when there are none:
//   lines 6-7 (ICT FFF) are ignored: at most six airports, and slot 6 takes the last line (8: GGG)
// The numbers run as "lines 6, 8-9", one alone as "line 6 (ICT) is ignored"; past kShownIgnored
// runs or texts the list ends in "...". The texts are raw: the reader of the note escapes them.
std::string IgnoredAirportsNote(const AirportSlots& slots, const AirportListLines& lines);

// The caption of MainForm for a mode ("" for PARSE).
std::string_view CaptionFor(CommandMode mode);

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_STARTUP_COMMAND_LINE_H_
