// How the program ends. "End the program" is throw ProgramEnd{status}, caught once where the
// program ends, which restores the terminal and returns the status. Any other exception is a
// fatal error: the "FATAL ERROR OCCURRED!" box, then the status the exception's class gives.
#ifndef NIMBATH_NMBCOM_RECORDS_PROGRAM_END_H_
#define NIMBATH_NMBCOM_RECORDS_PROGRAM_END_H_

#include <stdexcept>
#include <string>

namespace nimbath {

// Exit statuses, for scripts and cron.
inline constexpr int kExitDone = 0;            // the job was done and the line released
inline constexpr int kExitFailed = 1;          // any other failure
inline constexpr int kExitUsage = 2;           // a bad command line or a missing NMB.LST
inline constexpr int kExitAborted = 3;         // ESC, Ctrl-C, SIGTERM, SIGHUP
inline constexpr int kExitUnknownAirport = 4;  // done, but the service did not know an airport

struct ProgramEnd {
  int status;
};

// A fatal error whose exit status is not 1: a single-airport command line that is too short.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& what) : std::runtime_error(what) {}
};

// A file the program reads or writes failed (open, read, write, delete).
class FileError : public std::runtime_error {
 public:
  explicit FileError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_RECORDS_PROGRAM_END_H_
