// A data file the dialogues write: every write is checked, and a failure (a name that cannot
// be created, a full disk) is a FileError for the fatal-error handler. Lines written with
// kFlushEachWrite reach the file at once, so what was received survives whatever comes next.
#ifndef NIMBATH_NMBCOM_DIALOGUES_DATA_FILE_H_
#define NIMBATH_NMBCOM_DIALOGUES_DATA_FILE_H_

#include <cstdio>
#include <filesystem>
#include <string>

namespace nimbath {

class DataFile {
 public:
  enum class Mode { kCreate, kAppend };  // create anew (truncating in place), or append
  enum class Flush { kEachWrite, kAtClose };

  DataFile(const std::filesystem::path& path, Mode mode, Flush flush);
  ~DataFile();  // closes without throwing
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  void Write(const std::string& bytes);
  // Flushes and closes; a failure throws. Closing twice does nothing.
  void Close();

 private:
  [[noreturn]] void Fail(const char* what) const;
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  Flush flush_;
};

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_DIALOGUES_DATA_FILE_H_
