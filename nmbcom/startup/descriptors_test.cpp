#include "nmbcom/startup/descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace nimbath {
namespace {

std::string Target(int fd) {
  char buf[PATH_MAX];
  const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

// In a child: closes the given descriptors, sets them up, and exits 0 only when each closed
// one is /dev/null with the right access, each open one is untouched, and the next open()
// gets a descriptor above 2.
int RunInChild(const std::vector<int>& closed) {
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string before[3] = {Target(0), Target(1), Target(2)};
    for (int fd : closed) close(fd);
    if (!OpenStandardDescriptors()) _exit(10);
    for (int fd = 0; fd <= 2; ++fd) {
      const bool was_closed = std::find(closed.begin(), closed.end(), fd) != closed.end();
      if (was_closed) {
        if (Target(fd) != "/dev/null") _exit(20 + fd);
        const int mode = fcntl(fd, F_GETFL) & O_ACCMODE;
        if (mode != (fd == 0 ? O_RDONLY : O_WRONLY)) _exit(30 + fd);
      } else if (Target(fd) != before[fd]) {
        _exit(40 + fd);
      }
    }
    const int next = open("/dev/null", O_RDONLY | O_CLOEXEC);
    _exit(next > 2 ? 0 : 50);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(OpenStandardDescriptorsTest, ReopensEveryClosedOneOnDevNull) {
  const std::vector<std::vector<int>> cases = {{},     {0},    {1},    {2},
                                               {0, 1}, {1, 2}, {0, 2}, {0, 1, 2}};
  for (const auto& closed : cases) {
    std::string name;
    for (int fd : closed) name += std::to_string(fd) + " ";
    EXPECT_EQ(RunInChild(closed), 0) << "closed: " << name;
  }
}

}  // namespace
}  // namespace nimbath
