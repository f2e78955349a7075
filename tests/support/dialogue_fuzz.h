// Shared parts of the dialogue fuzz targets: the far end's script made of the fuzz input, the run
// directory (which the radar capture target uses too), and the checks that every file a
// dialogue leaves is well formed.
//
// The input is the service's output after the go-ahead, cut into chunks at each byte 0xFF. The
// byte after a 0xFF is a control byte: bit 6 makes the chunk wait for the program's next line
// (a real service answers an answer), bits 0-5 (c) give a silence of c * c * 20 ms (up to 79 s)
// before the chunk's bytes, bit 7 a carrier loss after them. The first chunk has no control
// byte and waits for the program's answer to the go-ahead. The input becomes the script of
// duatsim's far end (ENQ at the connection, then the chunks); the answers are not checked, the
// far end just plays on, so the call meets silences, carrier losses and bytes at any point of
// every step.
//
// The checks return an empty text for a good file, else what is wrong with it; the targets
// trap on a non-empty text so that libFuzzer keeps the input.
#ifndef NIMBATH_TESTS_SUPPORT_DIALOGUE_FUZZ_H_
#define NIMBATH_TESTS_SUPPORT_DIALOGUE_FUZZ_H_

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "sim/scenario.h"
#include "tests/support/scenario_script.h"

namespace nimbath::testing {

inline constexpr char kChunkMark = '\xFF';

struct FuzzChunk {
  bool wait = true;                      // for the program's next line
  std::chrono::milliseconds silence{0};  // then this silence, then the bytes
  std::string_view bytes;
  bool drop = false;  // carrier loss after the bytes
};

// The input cut into its chunks.
inline std::vector<FuzzChunk> SplitFuzzInput(std::string_view input) {
  std::vector<FuzzChunk> chunks;
  for (std::size_t at = 0; at <= input.size();) {
    std::size_t end = input.find(kChunkMark, at);
    if (end == std::string_view::npos) end = input.size();
    FuzzChunk chunk;
    chunk.bytes = input.substr(at, end - at);
    if (!chunks.empty()) {
      const unsigned c = chunk.bytes.empty() ? 0u : static_cast<unsigned char>(chunk.bytes[0]);
      const unsigned steps = c & 0x3Fu;
      chunk.wait = (c & 0x40u) != 0;
      chunk.silence = std::chrono::milliseconds(20 * steps * steps);
      chunk.drop = (c & 0x80u) != 0;
      if (!chunk.bytes.empty()) chunk.bytes.remove_prefix(1);
    }
    chunks.push_back(chunk);
    at = end + 1;
  }
  return chunks;
}

// Appends the far end of an input to the scenario's script: ENQ at the connection, then the
// chunks, each one that waits (and the first) after the program's next line.
inline void AddFuzzScript(std::string_view input, sim::Scenario& scenario) {
  ScriptBuilder script(scenario);
  script.Send("\x05");
  bool first = true;
  for (const FuzzChunk& chunk : SplitFuzzInput(input)) {
    if (chunk.wait || first) script.ExpectAny();
    first = false;
    if (chunk.silence.count() != 0) script.Pause(chunk.silence);
    if (!chunk.bytes.empty()) script.Send(std::string(chunk.bytes));
    if (chunk.drop) script.Drop();
  }
}

// The service's bytes of the input: the chunks without their marks and control bytes.
inline std::string ServiceStream(std::string_view input) {
  std::string stream;
  for (const FuzzChunk& chunk : SplitFuzzInput(input)) stream.append(chunk.bytes);
  return stream;
}

// The directory of FuzzRunDir, removed when the process exits.
inline std::filesystem::path& RunDirToRemove() {
  static std::filesystem::path dir;
  return dir;
}
inline void RemoveRunDir() {
  std::error_code ec;
  std::filesystem::remove_all(RunDirToRemove(), ec);
}

// A directory of this process for one target's files, kept from run to run and removed
// when the process exits: in /dev/shm when it can be used, since every run creates, writes and
// removes its files and a disk makes that the largest cost of an input; else in the temporary
// directory.
inline std::filesystem::path FuzzRunDir(const std::string& target) {
  std::error_code ec;
  const std::filesystem::path shm = "/dev/shm";
  const bool use_shm = std::filesystem::is_directory(shm, ec) && access(shm.c_str(), W_OK) == 0;
  RunDirToRemove() = (use_shm ? shm : std::filesystem::temp_directory_path()) /
                     (target + "-" + std::to_string(getpid()));
  std::atexit(RemoveRunDir);
  return RunDirToRemove();
}

// Makes dir present and empty for a run: what the last run left is removed, the directory
// itself stays.
inline void FreshRunDir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::create_directory(dir, ec) || ec) return;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::filesystem::remove_all(entry.path(), ec);
  }
}

inline std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The names of the files in dir that are not in allowed, joined with blanks.
inline std::string UnexpectedFiles(const std::filesystem::path& dir,
                                   const std::set<std::string>& allowed) {
  std::string extra;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (allowed.count(name) == 0) extra += name + " ";
  }
  return extra;
}

// Reads n lines ending in CR LF from bytes at *at, none holding another CR or LF.
inline bool TakeLines(std::string_view bytes, std::size_t* at, int n) {
  for (int k = 0; k < n; ++k) {
    const std::size_t end = bytes.find("\r\n", *at);
    if (end == std::string_view::npos) return false;
    if (bytes.substr(*at, end - *at).find_first_of("\r\n") != std::string_view::npos) return false;
    *at = end + 2;
  }
  return true;
}

// A stored received line: 74 bytes (73 when the clean-up took a leading "."), no CR or LF.
inline bool IsStoredLine(std::string_view line) {
  return (line.size() == 74 || line.size() == 73) &&
         line.find_first_of("\r\n") == std::string_view::npos;
}

// A report file: the nine header lines (a rule first, "AIRPORT: " + id seventh), then whole
// entries: CR LF alone, or a stored line, CR LF, CR LF.
inline std::string CheckReportFile(std::string_view bytes, const std::string& id) {
  std::size_t at = 0;
  if (!TakeLines(bytes, &at, 9)) return "header: not nine lines";
  if (!bytes.starts_with(std::string(80, '-') + "\r\n")) return "header: no rule";
  if (bytes.find("\r\nAIRPORT: " + id + "\r\n") == std::string_view::npos) return "header: id";
  while (at < bytes.size()) {
    if (bytes.substr(at, 2) == "\r\n") {
      at += 2;
      continue;
    }
    const std::size_t end = bytes.find("\r\n\r\n", at);
    if (end == std::string_view::npos || !IsStoredLine(bytes.substr(at, end - at))) {
      return "entry at byte " + std::to_string(at);
    }
    at = end + 4;
  }
  return "";
}

// RADAR.TMP: a rule, "REPORT GENERATED: " with the date and time, a rule, 80 separators, then
// whole records of 74 bytes, CR LF, CR LF.
inline std::string CheckCaptureFile(std::string_view bytes) {
  const std::string rule = std::string(80, '-') + "\r\n";
  const std::string head = rule + "REPORT GENERATED: ";
  if (!bytes.starts_with(head)) return "header: first lines";
  std::size_t at = 0;
  if (!TakeLines(bytes, &at, 4)) return "header: not four lines";
  // "REPORT GENERATED: MM-DD-YYYY  HH:MM:SS" CR LF is 40 bytes.
  if (bytes.substr(rule.size(), 40).find("\r\n") != 38) return "header: date line";
  if (bytes.substr(rule.size() + 40, rule.size()) != rule) return "header: second rule";
  if (bytes.substr(2 * rule.size() + 40, 82) != std::string(80, '\xC2') + "\r\n") {
    return "header: separators";
  }
  for (; at < bytes.size(); at += 78) {
    const std::string_view record = bytes.substr(at, 78);
    if (record.size() != 78 || record.substr(74) != "\r\n\r\n" ||
        record.substr(0, 74).find_first_of("\r\n") != std::string_view::npos) {
      return "record at byte " + std::to_string(at);
    }
  }
  return "";
}

// An image file: the date line "MM-DD-YYYY  HH:MM:SS", the blank row, then rows of 78
// characters of "123456 ", each line with CR LF. A received line holding "REPORT GENERATED"
// also gives a line of its own text; with report_text such lines may appear among the rows.
inline std::string CheckImageFile(std::string_view bytes, bool report_text) {
  const std::size_t date_end = bytes.find("\r\n");
  if (date_end != 20 ||
      bytes.substr(0, 20).find_first_not_of("0123456789-: ") != std::string_view::npos) {
    return "date line";
  }
  if (bytes.substr(22, 80) != std::string(78, ' ') + "\r\n") return "blank row";
  if (!bytes.ends_with("\r\n")) return "last line end";
  if (report_text) return "";
  for (std::size_t at = 102; at < bytes.size(); at += 80) {
    const std::string_view row = bytes.substr(at, 80);
    if (row.size() != 80 || row.substr(78) != "\r\n" ||
        row.substr(0, 78).find_first_not_of("123456 ") != std::string_view::npos) {
      return "row at byte " + std::to_string(at);
    }
  }
  return "";
}

}  // namespace nimbath::testing

#endif  // NIMBATH_TESTS_SUPPORT_DIALOGUE_FUZZ_H_
