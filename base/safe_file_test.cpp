/*
 * Runs SafeOpen on real files in a temporary directory made anew for each test. One test puts
 * different kinds of things under the same name and compares, as text, the outcome of three ways
 * to open it. The other follows a regular file's content through append and truncate, then checks
 * the mode of a created file.
 */
#include "base/safe_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace nimbath {
namespace {

namespace fs = std::filesystem;

class SafeFileTest : public testing::Test {
 protected:
  SafeFileTest() {
    // mkdtemp() replaces the six X in place, so the string must be writable and end in them.
    std::string name = (fs::temp_directory_path() / "safe-file-XXXXXX").string();
    dir_ = mkdtemp(name.data());
    Write(dir_ / "file", "kept");
  }
  ~SafeFileTest() override { fs::remove_all(dir_); }

  static void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // "opened", the refused kind's text, or the errno text; the descriptor is closed.
  static std::string Outcome(const SafeFile& file) {
    if (file.fd >= 0) {
      close(file.fd);
      return "opened";
    }
    // A refusal leaves error at 0, so refused has to be looked at first.
    if (file.refused != FileKind::kRegular) return FileKindText(file.refused);
    return std::strerror(file.error);
  }

  fs::path dir_;
};

TEST_F(SafeFileTest, OnlyARegularFileOpensAndEveryRefusalSaysWhy) {
  // Root passes the permission checks, so the unreadable file opens for it.
  const bool root = geteuid() == 0;
  // A missing name opens for append because O_CREAT makes it, while a dangling link is refused
  // there and its target "gone" is not created. "file" and "gone" are relative targets, resolved
  // in dir_.
  const struct {
    const char* name;
    void (*make)(const fs::path& path);
    const char* read;      // kRead, the final link refused
    const char* append;    // kAppend, the final link refused
    const char* followed;  // kRead, the final link followed
  } cases[] = {
      {"regular", [](const fs::path& p) { Write(p, "x"); }, "opened", "opened", "opened"},
      {"link to a regular file", [](const fs::path& p) { fs::create_symlink("file", p); },
       "a symbolic link", "a symbolic link", "opened"},
      {"dangling link", [](const fs::path& p) { fs::create_symlink("gone", p); }, "a symbolic link",
       "a symbolic link", "No such file or directory"},
      {"FIFO without a writer", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "a FIFO", "a FIFO", "a FIFO"},
      {"link to a device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); },
       "a symbolic link", "a symbolic link", "a device"},
      {"directory", [](const fs::path& p) { fs::create_directory(p); }, "a directory",
       "a directory", "a directory"},
      {"missing", [](const fs::path&) {}, "No such file or directory", "opened",
       "No such file or directory"},
      {"unreadable",
       [](const fs::path& p) {
         Write(p, "x");
         fs::permissions(p, fs::perms::none);
       },
       root ? "opened" : "Permission denied", root ? "opened" : "Permission denied",
       root ? "opened" : "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_ / "name";
    // Rebuilt before each open, since an earlier one can change it: the append creates the missing
    // file, and the followed read would then find it.
    const auto fresh = [&] {
      fs::remove_all(path);
      c.make(path);
      return path.string();
    };
    EXPECT_EQ(Outcome(SafeOpen(fresh())), c.read);
    EXPECT_EQ(Outcome(SafeOpen(fresh(), {.use = OpenFor::kAppend})), c.append);
    EXPECT_EQ(Outcome(SafeOpen(fresh(), {.link = FinalLink::kFollowLink})), c.followed);
  }
  EXPECT_EQ(Read(dir_ / "file"), "kept");  // nothing was written through a link
}

TEST_F(SafeFileTest, AppendKeepsTruncateEmptiesAndANewFileGetsItsMode) {
  const fs::path path = dir_ / "file";
  SafeFile file = SafeOpen(path, {.use = OpenFor::kAppend});
  ASSERT_GE(file.fd, 0);
  EXPECT_EQ(write(file.fd, "+", 1), 1);
  close(file.fd);
  EXPECT_EQ(Read(path), "kept+");

  file = SafeOpen(path, {.use = OpenFor::kTruncate});
  ASSERT_GE(file.fd, 0);
  close(file.fd);
  EXPECT_EQ(Read(path), "");

  // With a fixed umask the result does not depend on the environment: 0640 less 022 stays 0640.
  // The old mask is put back before the assertion, which may leave the test early.
  const mode_t mask = umask(022);
  file = SafeOpen(dir_ / "new", {.use = OpenFor::kTruncate, .create_mode = 0640});
  umask(mask);
  ASSERT_GE(file.fd, 0);
  close(file.fd);
  EXPECT_EQ(file.mode & 0777, 0640u);
  EXPECT_EQ(file.size, 0);
}

}  // namespace
}  // namespace nimbath
