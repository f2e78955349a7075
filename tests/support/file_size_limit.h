// A real full disk for tests of write failures: while a FileSizeLimit lives, this process can
// make no file longer than the limit (RLIMIT_FSIZE), and SIGXFSZ is ignored, so a write past the
// limit fails with EFBIG ("File too large") as a write to a full disk fails with ENOSPC. The
// old limit and the old SIGXFSZ disposition come back when it goes.
#ifndef NIMBATH_TESTS_SUPPORT_FILE_SIZE_LIMIT_H_
#define NIMBATH_TESTS_SUPPORT_FILE_SIZE_LIMIT_H_

#include <signal.h>
#include <sys/resource.h>

#include <cstddef>

namespace nimbath::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::size_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_limit_{};
  struct sigaction old_action_ {};
};

}  // namespace nimbath::testing

#endif  // NIMBATH_TESTS_SUPPORT_FILE_SIZE_LIMIT_H_
