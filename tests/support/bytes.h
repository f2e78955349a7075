// Small helpers of the unit and end-to-end tests: whole files as bytes, temporary directories,
// and a received line as the dialogues hold it.
#ifndef NIMBATH_TESTS_SUPPORT_BYTES_H_
#define NIMBATH_TESTS_SUPPORT_BYTES_H_

#include <filesystem>
#include <string>

namespace nimbath::testing {

// The whole file ("" when it cannot be read).
std::string ReadFile(const std::filesystem::path& path);
// Writes the file anew with exactly these bytes; throws std::runtime_error when it cannot.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// A fresh directory under $TMPDIR (else /tmp), removed with everything in it when the object
// goes, also when a test made it read-only.
class ScratchDir {
 public:
  ScratchDir();  // throws std::system_error when none can be made
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A fresh temporary directory that the caller removes.
std::filesystem::path MakeTempDir();

// A received line of 74 characters: the text, a NUL and spaces, or the text's first 74.
std::string Received(const std::string& text);

}  // namespace nimbath::testing

#endif  // NIMBATH_TESTS_SUPPORT_BYTES_H_
