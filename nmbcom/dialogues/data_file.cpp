#include "nmbcom/dialogues/data_file.h"

#include <cerrno>
#include <cstring>

#include "nmbcom/startup/program_end.h"

namespace nimbath {

DataFile::DataFile(const std::filesystem::path& path, Mode mode, Buffering buffering)
    : path_(path), buffering_(buffering) {
  file_ = std::fopen(path.c_str(), mode == Mode::kCreate ? "wbe" : "abe");
  if (file_ == nullptr) Fail(mode == Mode::kCreate ? "create" : "open");
  if (buffering_ == Buffering::kFlushAtClose) std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
}

DataFile::~DataFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void DataFile::Write(const std::string& bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) Fail("write");
  if (buffering_ != Buffering::kFlushSoon) return;
  // The real clock, not the program's: this bounds how much a crash could cost, nothing more.
  constexpr auto kFlushEvery = std::chrono::milliseconds(100);
  if (std::chrono::steady_clock::now() - last_flush_ >= kFlushEvery) Flush();
}

void DataFile::Flush() {
  if (file_ == nullptr) return;
  last_flush_ = std::chrono::steady_clock::now();
  if (std::fflush(file_) != 0) Fail("write");
}

void DataFile::Close() {
  if (file_ == nullptr) return;
  std::FILE* f = file_;
  file_ = nullptr;
  if (std::fclose(f) != 0) Fail("write");
}

void DataFile::Fail(const char* what) const {
  throw FileError(path_.string() + ": " + what + ": " + std::strerror(errno));
}

}  // namespace nimbath
