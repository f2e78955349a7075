/*
 * Lowers the process's file size limit for the object's lifetime; SIGXFSZ is ignored first and
 * restored last, because its default action would end the process.
 */
#include "tests/support/file_size_limit.h"

#include <cerrno>
#include <system_error>

namespace nimbath::testing {

FileSizeLimit::FileSizeLimit(std::size_t bytes) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  if (sigaction(SIGXFSZ, &ignore, &old_action_) != 0 || getrlimit(RLIMIT_FSIZE, &old_limit_) != 0) {
    throw std::system_error(errno, std::generic_category(), "SIGXFSZ or RLIMIT_FSIZE");
  }
  rlimit limit = old_limit_;
  // Only the soft limit changes, so the destructor can raise it again without privileges.
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    throw std::system_error(errno, std::generic_category(), "setrlimit RLIMIT_FSIZE");
  }
}

FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &old_limit_);
  sigaction(SIGXFSZ, &old_action_, nullptr);
}

}  // namespace nimbath::testing
