// The data files the dialogues write in the working directory, and the checks that keep them
// there.
//
// A file is opened for writing only when it turns out to be a regular file: a final symbolic
// link is never followed (O_NOFOLLOW), a FIFO or device never blocks the open (O_NONBLOCK) and
// is refused before anything is written to it, and a file created anew is truncated only once
// it is known to be a regular file. Every descriptor is close-on-exec. A refusal or any other
// failure is a FileError whose text is the note for stderr: the file's name and the reason,
// "ABC-MET.DAT: is a symbolic link; not written through", "RADAR.TMP: No space left on device".
//
// DataFile buffers what it is given; with kFlushSoon a write goes to the file when a tenth of a
// second has passed since the last one went, and the writer calls Flush() whenever the line
// falls silent: what was received survives whatever comes next, without a system call per line
// at full speed. ReplacementFile writes a new file under a temporary name beside its target and
// renames it onto the target only when it is complete, so the target is never left half
// written. CheckFilesBeforeCall tells, before anything is dialled, whether the files of a call
// can be written, creating nothing.
#ifndef NIMBATH_NMBCOM_DIALOGUES_DATA_FILE_H_
#define NIMBATH_NMBCOM_DIALOGUES_DATA_FILE_H_

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace nimbath {

class DataFile {
 public:
  enum class Mode { kCreate, kAppend };  // create anew (truncating in place), or append
  enum class Buffering { kFlushSoon, kFlushAtClose };

  DataFile(const std::filesystem::path& path, Mode mode, Buffering buffering);
  // Takes over fd, a regular file open for writing; errors name the file as path.
  DataFile(int fd, const std::filesystem::path& path, Buffering buffering);
  ~DataFile();  // writes what is buffered and closes, without throwing
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  void Write(std::string_view bytes) { Write({bytes}); }
  // The parts one after the other, as one write.
  void Write(std::initializer_list<std::string_view> parts);
  // Sends what is buffered to the file.
  void Flush();
  // Sends what is buffered and waits until the file is on the disk.
  void Sync();
  // Flushes and closes; a failure throws. Closing twice does nothing.
  void Close();

 private:
  [[noreturn]] void Fail(int error) const;
  std::filesystem::path path_;
  int fd_ = -1;
  Buffering buffering_;
  std::string pending_;
  std::chrono::steady_clock::time_point last_flush_{};
};

// A new file for target, written under a temporary name in target's directory and renamed onto
// target by Commit(); a file not committed is removed again. Errors name target.
class ReplacementFile {
 public:
  explicit ReplacementFile(const std::filesystem::path& target);
  ~ReplacementFile();  // removes the temporary file unless committed, without throwing
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  void Write(std::string_view bytes) { file_.Write(bytes); }
  // Writes everything to the disk, gives the file the usual mode (0666 less the umask) and
  // renames it onto target; an existing target is replaced in one step.
  void Commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  DataFile file_;
  bool committed_ = false;
};

// The name a note gives a file: its name in its directory.
std::string NoteName(const std::filesystem::path& path);

// The FileError text for path and an errno value: "NAME: strerror".
std::string FileErrorText(const std::filesystem::path& path, int error);

// Opens path for reading when it is a regular file (a final symbolic link is not followed),
// without blocking on a FIFO or device; the descriptor is close-on-exec. Throws FileError.
int OpenRegularForReading(const std::filesystem::path& path);

// Throws FileError for the first file of a call that cannot be written as the call will write
// it; creates and changes nothing. In dir, each of written is opened in place (created when
// missing): it must be absent with dir writable, or a regular file that may be written. Each
// of replaced gets a new file renamed onto it: it must be absent or a regular file, with dir
// writable. A symbolic link, FIFO, device, socket or directory of such a name is refused.
void CheckFilesBeforeCall(const std::filesystem::path& dir, const std::vector<std::string>& written,
                          const std::vector<std::string>& replaced = {});

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_DIALOGUES_DATA_FILE_H_
