// Bytes as one line of printable ASCII, for traces, transcripts, notes and test logs: the line's
// and the service's bytes may hold anything, and none of it may reach a log or a terminal raw.
#ifndef NIMBATH_BASE_ESCAPE_H_
#define NIMBATH_BASE_ESCAPE_H_

#include <string>
#include <string_view>

namespace nimbath {

// The backslash, which must be escaped where the text is read back as bytes.
inline constexpr std::string_view kBackslash = "\\";

// bytes with CR, LF and TAB as \r \n \t, every other byte outside 32-126 as \xHH (two upper-case
// hex digits), and each character of `quoted` preceded by a backslash; the rest as it is.
// Traces and test logs quote the backslash (kBackslash) so that the text reads back
// unambiguously; a transcript's quoted strings also quote '"'; a note quotes nothing, so that
// "ICT  \1" reads as the user must type it.
std::string EscapeBytes(std::string_view bytes, std::string_view quoted = kBackslash);

}  // namespace nimbath

#endif  // NIMBATH_BASE_ESCAPE_H_
