/*
 * Runs the data file code against real directories, links, FIFOs, sockets and size limits, and
 * compares the exact error texts. Hostile sets up one awkward name and knows both the refusal it
 * must cause and how to tell that nothing was disturbed; Kinds() lists its variants for the loops
 * of the first three tests. ThrownText turns a FileError into a string, so a refusal and its
 * wording are checked in one comparison. The later tests cover permissions, failed writes,
 * truncation, close-on-exec and the replacement of a target by rename.
 */
#include "nmbcom/dialogues/data_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "nmbcom/records/program_end.h"
#include "tests/support/bytes.h"
#include "tests/support/file_size_limit.h"

namespace nimbath {
namespace {

namespace fs = std::filesystem;
using ::nimbath::testing::FileSizeLimit;
using ::nimbath::testing::ReadFile;
using ::nimbath::testing::ScratchDir;
using ::nimbath::testing::WriteFile;

constexpr char kOutsideText[] = "the victim's own file\n";

// A working directory with something hostile under one name, and a file outside it that a
// link may point at.
class Hostile {
 public:
  enum Kind { kLinkOutside, kDanglingLink, kFifo, kDirectory, kDevice, kSocket };

  // work_ and outside_ are declared after name_ but are ready here, since members are initialised
  // before the body runs.
  Hostile(Kind kind, const std::string& name) : kind_(kind), name_(name) {
    WriteFile(outside_ / "victim", kOutsideText);
    const fs::path at = work_ / name;
    switch (kind) {
      case kLinkOutside:
        fs::create_symlink(outside_ / "victim", at);
        break;
      case kDanglingLink:
        // The link's target is left missing: a writer that followed the link with a creating open
        // would bring not-yet into being, which ExpectUntouched looks for.
        fs::create_symlink(outside_ / "not-yet", at);
        break;
      case kFifo:
        if (mkfifo(at.c_str(), 0666) != 0) throw std::runtime_error("mkfifo");
        break;
      case kDirectory:
        fs::create_directory(at);
        break;
      case kDevice:
        // The null device's numbers; only root may make a device node.
        possible_ = mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
        break;
      case kSocket:
        possible_ = MakeSocket(at);
        break;
    }
  }
  ~Hostile() {
    // Closing the socket leaves its name in the directory; a bound name is not removed by close.
    if (socket_ >= 0) close(socket_);
  }
  Hostile(const Hostile&) = delete;
  Hostile& operator=(const Hostile&) = delete;

  // False when the device node or the socket could not be made here; a test then skips the kind
  // instead of failing.
  bool possible() const { return possible_; }
  const fs::path& dir() const { return work_.path(); }
  const fs::path& outside() const { return outside_.path(); }
  fs::path path() const { return work_ / name_; }

  // The note a writer must give.
  std::string WriteRefusal() const {
    switch (kind_) {
      case kLinkOutside:
      case kDanglingLink:
        return name_ + ": is a symbolic link; not written through";
      case kFifo:
        return name_ + ": is a FIFO; not written";
      case kDirectory:
        return name_ + ": is a directory; not written";
      case kDevice:
        return name_ + ": is a device; not written";
      case kSocket:
        return name_ + ": is a socket; not written";
    }
    // Not reached for the kinds above; it gives the function a value on every path.
    return {};
  }

  // Nothing outside changed, nothing was created, and the hostile name is as it was.
  void ExpectUntouched() const {
    EXPECT_EQ(ReadFile(outside_ / "victim"), kOutsideText);
    EXPECT_FALSE(fs::exists(outside_ / "not-yet"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_.path())) {
      names.push_back(entry.path().filename().string());
    }
    // Comparing the whole listing also catches a temporary file left beside the hostile name.
    EXPECT_EQ(names, std::vector<std::string>{name_});
    // symlink_status looks at the name itself; status would follow a link and report on the file
    // behind it.
    const auto status = fs::symlink_status(path());
    const bool link = kind_ == kLinkOutside || kind_ == kDanglingLink;
    EXPECT_EQ(fs::is_fifo(status), kind_ == kFifo);
    EXPECT_EQ(fs::is_directory(status), kind_ == kDirectory);
    EXPECT_EQ(fs::is_symlink(status), link);
    if (kind_ == kDirectory) {
      EXPECT_TRUE(fs::is_empty(path()));
    }
  }

 private:
  bool MakeSocket(const fs::path& at) {
    socket_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, because strcpy also needs room for the
    // terminating zero.
    if (socket_ < 0 || at.string().size() >= sizeof address.sun_path) return false;
    std::strcpy(address.sun_path, at.c_str());
    return bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }

  Kind kind_;
  std::string name_;
  ScratchDir work_, outside_;
  bool possible_ = true;
  int socket_ = -1;
};

struct KindCase {
  const char* name;
  Hostile::Kind kind;
};
const std::vector<KindCase>& Kinds() {
  static const std::vector<KindCase> kinds = {
      {"link to a file outside", Hostile::kLinkOutside},
      {"dangling link", Hostile::kDanglingLink},
      {"FIFO", Hostile::kFifo},
      {"directory", Hostile::kDirectory},
      {"device", Hostile::kDevice},
      {"socket", Hostile::kSocket},
  };
  return kinds;
}

// Gives the message of a FileError, or a fixed text that matches no expected note when the action
// throws nothing. Exceptions of other types pass through and fail the test.
std::string ThrownText(const std::function<void()>& action) {
  try {
    action();
  } catch (const FileError& e) {
    return e.what();
  }
  return "(no FileError)";
}

// Every way the dialogues write a file meets every hostile name with the refusal, quickly (a
// FIFO never blocks), and leaves everything as it was.
TEST(DataFileTest, RefusesEveryNameThatIsNotARegularFile) {
  struct Writer {
    const char* name;
    std::function<void(const fs::path&)> write;
  };
  const std::vector<Writer> writers = {
      {"create",
       [](const fs::path& p) {
         DataFile f(p, DataFile::Mode::kCreate, DataFile::Buffering::kFlushAtClose);
         f.Write("x");
         f.Close();
       }},
      {"append",
       [](const fs::path& p) {
         DataFile f(p, DataFile::Mode::kAppend, DataFile::Buffering::kFlushSoon);
         f.Write("x");
         f.Close();
       }},
      {"check before the call",
       [](const fs::path& p) { CheckFilesBeforeCall(p.parent_path(), {p.filename().string()}); }},
  };
  for (const KindCase& k : Kinds()) {
    for (const Writer& w : writers) {
      SCOPED_TRACE(std::string(k.name) + ", " + w.name);
      // A fresh Hostile for each pair of kind and writer, so that damage done by one writer cannot
      // hide or cause a failure in the next.
      Hostile h(k.kind, "ABC-MET.DAT");
      if (!h.possible()) continue;  // a device node needs root
      // The two DataFile writers are expected to throw in the constructor, before their Write and
      // Close; the third throws from lstat's answer without an open.
      EXPECT_EQ(ThrownText([&] { w.write(h.path()); }), h.WriteRefusal());
      h.ExpectUntouched();
    }
  }
}

// The image slot is renamed onto, never written through: a hostile name there is refused before
// the call, and a symbolic link would be replaced, not followed.
TEST(DataFileTest, ReplacedNamesAreCheckedAndNeverFollowed) {
  for (const KindCase& k : Kinds()) {
    SCOPED_TRACE(k.name);
    Hostile h(k.kind, "RADAR.010");
    if (!h.possible()) continue;
    // The name goes into the replaced list, with the written list empty. The refusal is the same
    // as for a file written in place, because CheckOne tests the file type before it looks at
    // in_place.
    EXPECT_EQ(ThrownText([&] { CheckFilesBeforeCall(h.dir(), {}, {"RADAR.010"}); }),
              h.WriteRefusal());
    h.ExpectUntouched();
  }
  Hostile link(Hostile::kLinkOutside, "RADAR.010");
  // This skips the check before the call and goes straight to the rename, which acts on the link
  // itself. The link gives way to a regular file and the file it pointed at keeps its text.
  ReplacementFile image(link.path());
  image.Write("new image\r\n");
  image.Commit();
  EXPECT_FALSE(fs::is_symlink(link.path()));
  EXPECT_EQ(ReadFile(link.path()), "new image\r\n");
  EXPECT_EQ(ReadFile(link.outside() / "victim"), kOutsideText);  // only the name changed
}

TEST(DataFileTest, ReadingRefusesWhatIsNotARegularFile) {
  for (const KindCase& k : Kinds()) {
    SCOPED_TRACE(k.name);
    Hostile h(k.kind, "RADAR.TMP");
    if (!h.possible()) continue;
    // The reading note is derived from the writing one: "; not written through" becomes "; not
    // read" for the two kinds of link, and the last 7 characters, "written", become "read" for the
    // others.
    std::string expected = h.WriteRefusal();
    const std::string written = "; not written through";
    if (expected.ends_with(written)) {
      expected.replace(expected.size() - written.size(), written.size(), "; not read");
    } else {
      expected.replace(expected.size() - 7, 7, "read");  // "written" -> "read"
    }
    // The close matters only if the open wrongly succeeds; otherwise the exception leaves before
    // it.
    EXPECT_EQ(ThrownText([&] { close(OpenRegularForReading(h.path())); }), expected);
  }
}

TEST(DataFileTest, CheckBeforeTheCallPassesWritableFilesAndCreatesNothing) {
  ScratchDir dir;
  WriteFile(dir / "OLD-MET.DAT", "old");
  WriteFile(dir / "RADAR.010", "old image");
  chmod((dir / "RADAR.010").c_str(), 0444);  // replaced by a rename, so its own mode is no bar
  // Covers an existing file written in place, two missing names that need a writable directory,
  // and a read-only file that is to be replaced.
  CheckFilesBeforeCall(dir.path(), {"OLD-MET.DAT", "NEW-MET.DAT", "RADAR.TMP"}, {"RADAR.010"});
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  // NEW-MET.DAT and RADAR.TMP passed the check but must still be absent.
  EXPECT_EQ(names, (std::set<std::string>{"OLD-MET.DAT", "RADAR.010"}));
  EXPECT_EQ(ReadFile(dir / "OLD-MET.DAT"), "old");
}

TEST(DataFileTest, CheckBeforeTheCallRefusesWhatTheUserMayNotWrite) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write every file";
  ScratchDir dir;
  WriteFile(dir / "OLD-MET.DAT", "old");
  chmod((dir / "OLD-MET.DAT").c_str(), 0444);
  EXPECT_EQ(ThrownText([&] { CheckFilesBeforeCall(dir.path(), {"OLD-MET.DAT"}); }),
            "OLD-MET.DAT: Permission denied");
  // Without write permission on the directory a missing name fails in both lists: one would have
  // to be created, the other renamed into place.
  chmod(dir.path().c_str(), 0555);
  EXPECT_EQ(ThrownText([&] { CheckFilesBeforeCall(dir.path(), {"NEW-MET.DAT"}); }),
            "NEW-MET.DAT: Permission denied");
  EXPECT_EQ(ThrownText([&] { CheckFilesBeforeCall(dir.path(), {}, {"RADAR.001"}); }),
            "RADAR.001: Permission denied");
  // Entries can be removed from the directory again only once it is writable.
  chmod(dir.path().c_str(), 0755);
}

// A real full disk: a write past the size limit fails as a write to a full device would.
TEST(DataFileTest, AFullDiskIsAFileErrorNamingTheFile) {
  ScratchDir dir;
  const std::string block(4096, 'x');
  {
    // limit is declared before file and so destroyed after it. The destructor of file tries the
    // remaining 3096 bytes again, and they must meet the same limit for the size to stay 1000.
    const FileSizeLimit limit(1000);
    DataFile file(dir / "ABC-MET.DAT", DataFile::Mode::kCreate, DataFile::Buffering::kFlushSoon);
    // The error may come from Write, if the time since the last flush makes it flush by itself, or
    // from Flush; the text is the same. Of the 4096 bytes the first 1000 fit, and the next attempt
    // fails.
    EXPECT_EQ(ThrownText([&] {
                file.Write(block);
                file.Flush();
              }),
              "ABC-MET.DAT: File too large");
  }
  {
    const FileSizeLimit limit(1000);
    DataFile file(dir / "RADAR.TMP", DataFile::Mode::kCreate, DataFile::Buffering::kFlushAtClose);
    file.Write(block);  // kept in the buffer until the close
    EXPECT_EQ(ThrownText([&] { file.Close(); }), "RADAR.TMP: File too large");
  }
  // What fitted is on the disk: a failure loses nothing that came before it.
  EXPECT_EQ(fs::file_size(dir / "ABC-MET.DAT"), 1000u);
}

TEST(DataFileTest, CreateTruncatesInPlaceAndAppendKeeps) {
  ScratchDir dir;
  // The old content is longer than the new, so without truncation some of the 100 letters would
  // remain after "new".
  WriteFile(dir / "A", std::string(100, 'o'));
  {
    DataFile f(dir / "A", DataFile::Mode::kCreate, DataFile::Buffering::kFlushAtClose);
    f.Write("new");
    f.Close();
  }
  {
    DataFile f(dir / "A", DataFile::Mode::kAppend, DataFile::Buffering::kFlushSoon);
    f.Write("+more");
  }  // the destructor writes what is buffered
  EXPECT_EQ(ReadFile(dir / "A"), "new+more");
}

// The descriptor of an open data file must not reach a program the process might start.
TEST(DataFileTest, DescriptorsAreCloseOnExec) {
  ScratchDir dir;
  DataFile file(dir / "ABC-MET.DAT", DataFile::Mode::kCreate, DataFile::Buffering::kFlushSoon);
  // The links in /proc/self/fd hold resolved absolute paths, so the target has to be resolved in
  // the same way before the comparison.
  const fs::path target = fs::canonical(dir / "ABC-MET.DAT");
  int found = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // An entry that cannot be read gives an empty path, which differs from target and is passed
    // over.
    if (fs::read_symlink(entry.path(), ec) != target) continue;
    const int fd = std::stoi(entry.path().filename().string());
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ++found;
  }
  // Without this count the test would pass even if the loop had met no matching descriptor.
  EXPECT_EQ(found, 1);
}

TEST(ReplacementFileTest, TheTargetChangesOnlyWhenTheNewFileIsComplete) {
  ScratchDir dir;
  const fs::path target = dir / "RADAR.010";
  WriteFile(target, "old image\r\n");
  {
    ReplacementFile never(target);
    never.Write("half an image");
  }  // not committed: removed
  {
    ReplacementFile too_big(target);
    // 5000 bytes are below the buffer limit, so they stay in memory and the failure comes from the
    // sync inside Commit, before the rename.
    too_big.Write(std::string(5000, '1'));
    const FileSizeLimit limit(1000);
    EXPECT_EQ(ThrownText([&] { too_big.Commit(); }), "RADAR.010: File too large");
  }
  EXPECT_EQ(ReadFile(target), "old image\r\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  // Both abandoned files had temporary names in this directory; their destructors must have
  // removed them.
  EXPECT_EQ(names, std::vector<std::string>{"RADAR.010"}) << "no temporary file is left";

  // The umask is set before the constructor, because CreateTemporary reads it there and not in
  // Commit. The mode expected below is 0666 less 022, which is 0644.
  const mode_t mask = umask(022);
  ReplacementFile image(target);
  image.Write("new image\r\n");
  image.Commit();
  umask(mask);
  EXPECT_EQ(ReadFile(target), "new image\r\n");
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(ReplacementFileTest, ADirectoryThatCannotTakeTheFileIsAFileError) {
  // The temporary file cannot be made in a missing directory. The error names the target, not the
  // temporary name with its random letters.
  EXPECT_EQ(ThrownText([] { ReplacementFile f("/nonexistent-dir/RADAR.001"); }),
            "RADAR.001: No such file or directory");
}

}  // namespace
}  // namespace nimbath
