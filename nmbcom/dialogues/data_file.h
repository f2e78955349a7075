// A data file the dialogues write: every write is checked, and a failure (a name that cannot
// be created, a full disk) is a FileError for the fatal-error handler. With kFlushSoon a write goes
// to the file when a tenth of a second has passed since the last one went, and the writer calls
// Flush() whenever the line falls silent: what was received survives whatever comes next,
// without a system call per line at full speed.
#ifndef NIMBATH_NMBCOM_DIALOGUES_DATA_FILE_H_
#define NIMBATH_NMBCOM_DIALOGUES_DATA_FILE_H_

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace nimbath {

class DataFile {
 public:
  enum class Mode { kCreate, kAppend };  // create anew (truncating in place), or append
  enum class Buffering { kFlushSoon, kFlushAtClose };

  DataFile(const std::filesystem::path& path, Mode mode, Buffering buffering);
  ~DataFile();  // closes without throwing
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  void Write(const std::string& bytes);
  // Sends what is buffered to the file.
  void Flush();
  // Flushes and closes; a failure throws. Closing twice does nothing.
  void Close();

 private:
  [[noreturn]] void Fail(const char* what) const;
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  Buffering buffering_;
  std::chrono::steady_clock::time_point last_flush_{};
};

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_DIALOGUES_DATA_FILE_H_
