// duatsim against what a careless or hostile user can hand it: huge generated data, scenario
// paths that are no files, the descriptors its command inherits, the help options, and the
// link a killed duatsim leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/call_support.h"
#include "tests/e2e/sim_client.h"

namespace nimbath::e2e {
namespace {

using std::chrono::milliseconds;

const std::string kBase = "dial-delay-ms 20\nenq-delay-ms 20\nguard-ms 200\n";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Dials, answers ENQ and each prompt in turn; fails the test when a prompt does not come.
void WalkTo(SimClient& client, const std::vector<std::pair<std::string, std::string>>& steps) {
  client.Send("ATDT5551212\r");
  ASSERT_TRUE(EndsWith(client.ReadUntil("\x05"), "\x05"));
  client.Send("\r");
  for (const auto& [prompt, answer] : steps) {
    ASSERT_TRUE(EndsWith(client.ReadUntil(prompt), prompt)) << "no prompt " << prompt;
    client.Send(answer + "\r");
  }
}

const std::vector<std::pair<std::string, std::string>> kToBriefingMenu = {
    {"Enter Access Code.....?", ""},
    {"[80]", ""},
    {"[24]", ""},
    {"?", "1"},
    {"Aircraft ID...........?", "QWERTYU"}};

std::vector<std::pair<std::string, std::string>> With(
    std::vector<std::pair<std::string, std::string>> steps,
    const std::vector<std::pair<std::string, std::string>>& more) {
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

// Before the rows were made as they are sent, a billion rows were built up front: no row came
// (and the memory ran out). Now the first ones come at once, in their usual layout.
TEST(DuatsimHardening, HugeGeneratedDataIsMadeAsItIsSent) {
  {
    SCOPED_TRACE("radar-generate");
    TempDir dir;
    SimServer server(dir, kBase + "radar-generate 999999999\n");
    SimClient client(server.link());
    WalkTo(client, With(kToBriefingMenu, {{"?", "C"}, {"?", "2"}}));
    std::string rows = client.ReadUntil("NATIONAL RADAR IMAGE PACKET\r\n");
    for (int n = 0; n < 50; ++n) rows = client.ReadUntil("|\r\n", std::chrono::seconds(3));
    EXPECT_TRUE(std::regex_match(rows, std::regex("\\|[0-6]{66}\\|\r\n"))) << rows;
  }
  {
    SCOPED_TRACE("generate SA");
    TempDir dir;
    SimServer server(dir, kBase + "page-lines 3\nairport ABC\ngenerate SA 999999999\n");
    SimClient client(server.link());
    WalkTo(client, With(kToBriefingMenu, {{"?", "E"},
                                          {"?", "5"},
                                          {"Location Identifier(s)?", "ABC"},
                                          {"Departure Time........?", "1200"},
                                          {"Enter Report Types....?", "FT SA"}}));
    const std::string page = client.ReadUntil("R to return:", std::chrono::seconds(3));
    EXPECT_TRUE(EndsWith(page, "R to return:")) << page;
    EXPECT_NE(page.find("\r\nABC SP"), std::string::npos) << page;
  }
}

TEST(DuatsimHardening, RefusesAScenarioThatIsNoSmallRegularFile) {
  TempDir dir;
  const auto fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  WriteFile(dir / "big.txt", std::string(16 * 1024 * 1024 + 1, '#'));
  WriteFile(dir / "limit.txt", std::string(16 * 1024 * 1024 - 1, '#') + "\n");
  const struct {
    std::string path;
    std::string message;  // "" when the scenario is fine
  } cases[] = {
      {"/dev/zero", "duatsim: the scenario /dev/zero is not a regular file\n"},
      {dir.path().string(),
       "duatsim: the scenario " + dir.path().string() + " is not a regular file\n"},
      {fifo.string(), "duatsim: the scenario " + fifo.string() + " is not a regular file\n"},
      {(dir / "big.txt").string(),
       "duatsim: the scenario " + (dir / "big.txt").string() + " is larger than 16 MB\n"},
      {(dir / "limit.txt").string(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    RunOptions options;
    options.timeout = milliseconds(20000);
    const RunResult r = e2e::Run({DuatsimBin(), "--scenario", c.path, "--", "/bin/true"}, options);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.message.empty() ? 0 : 2);
    EXPECT_EQ(r.err, c.message);
  }
}

// Every descriptor duatsim holds is close-on-exec: the command sees neither the transcript nor
// the pty's master side.
TEST(DuatsimHardening, TheCommandInheritsNoDescriptorOfDuatsim) {
  TempDir dir;
  WriteFile(dir / "s.txt", kBase);
  const std::string transcript = (dir / "transcript.txt").string();
  const std::vector<std::string> listing = {
      "/bin/sh", "-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done; true"};
  // What the shell holds without duatsim (this test's own descriptors, passed down).
  const RunResult alone = e2e::Run(listing);
  std::vector<std::string> under = {DuatsimBin(),   "--scenario", (dir / "s.txt").string(),
                                    "--transcript", transcript,   "--"};
  under.insert(under.end(), listing.begin(), listing.end());
  const RunResult r = e2e::Run(under);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find(transcript), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("ptmx"), std::string::npos) << r.out;
  EXPECT_EQ(Lines(r.out).size(), Lines(alone.out).size()) << r.out << "\nalone:\n" << alone.out;
}

TEST(DuatsimHardening, HelpAndVersionGoToStdoutWithStatusZero) {
  const RunResult help = e2e::Run({DuatsimBin(), "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("usage: duatsim --scenario FILE", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
  const RunResult version = e2e::Run({DuatsimBin(), "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_TRUE(std::regex_match(version.out, std::regex("duatsim [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.out;
  // After "--" they belong to the command.
  TempDir dir;
  WriteFile(dir / "s.txt", kBase);
  const RunResult passed = e2e::Run({DuatsimBin(), "--scenario", (dir / "s.txt").string(), "--",
                                     "/bin/sh", "-c", "printf '%s\\n' \"$1\"", "sh", "--help"});
  EXPECT_EQ(passed.status, 0);
  EXPECT_EQ(passed.out, "--help\n");
}

// The transcript of the nth duatsim StartLink started in dir.
std::filesystem::path LinkTranscript(const CallDir& dir, int n) {
  return dir.path() / ("link-" + std::to_string(n) + ".txt");
}

// duatsim --link in the background, its stderr in a file, its transcript LinkTranscript(dir, n).
std::unique_ptr<RunningCall> StartLink(CallDir& dir, const std::filesystem::path& link, int n = 0) {
  CallOptions options;
  options.under_sim = false;
  options.command = {DuatsimBin(),  "--scenario",   (dir.path() / "s.txt").string(), "--link",
                     link.string(), "--transcript", LinkTranscript(dir, n).string()};
  WriteFile(dir.path() / "s.txt", kBase);
  options.timeout = milliseconds(20000);
  return dir.Start(options);
}

// The pty a duatsim serves, from its transcript ("-- pty /dev/pts/N"); "" before it says so.
std::string ServedPty(const std::filesystem::path& transcript) {
  const std::string text = ReadFile(transcript);
  const std::size_t at = text.find("pty /dev/pts/");
  if (at == std::string::npos) return "";
  const std::size_t from = at + 4;
  return text.substr(from, text.find_first_of(" \n", from) - from);
}

// Waits until link points at the pty that this duatsim (transcript n) serves. A pty number
// freed by a killed duatsim may be taken by any other program at once, so a link that merely
// points at some pty proves nothing.
bool WaitForServedLink(const CallDir& dir, const std::filesystem::path& link, RunningCall& call,
                       int n = 0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(link, ec);
    const std::string served = ServedPty(LinkTranscript(dir, n));
    if (!ec && !served.empty() && target.string() == served && call.FindProcess("duatsim") > 0) {
      return true;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  return false;
}

TEST(DuatsimHardening, LinkReplacesTheLinkOfAKilledDuatsimOnly) {
  CallDir dir;
  const auto link = dir.path() / "modem";
  {
    SCOPED_TRACE("killed with SIGKILL, then started again on the same path");
    auto first = StartLink(dir, link, 1);
    ASSERT_TRUE(WaitForServedLink(dir, link, *first, 1));
    kill(first->pid(), SIGKILL);
    first->Wait();
    ASSERT_TRUE(std::filesystem::is_symlink(link)) << "the killed one leaves its link";
    auto second = StartLink(dir, link, 2);
    if (!WaitForServedLink(dir, link, *second, 2)) {
      // Another program took the freed pty number first: then the link leads to a live pty
      // that is not ours, and refusing it is right.
      const RunResult r = second->Wait();
      ASSERT_EQ(r.status, 91) << r.err;
      GTEST_SKIP() << "the killed duatsim's pty was taken by another program at once";
    }
    {
      SimClient client(link.string());
      client.Send("AT\r");
      EXPECT_EQ(client.ReadUntil("OK\r\n"), "AT\r\r\nOK\r\n");
    }
    kill(second->pid(), SIGTERM);
    const RunResult r = second->Wait();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::is_symlink(link)) << "removed at the end";
  }
  {
    SCOPED_TRACE("a link to a pty that is gone");
    std::filesystem::create_symlink("/dev/pts/987654", link);
    auto call = StartLink(dir, link, 3);
    EXPECT_TRUE(WaitForServedLink(dir, link, *call, 3));
    kill(call->pid(), SIGTERM);
    EXPECT_EQ(call->Wait().status, 0);
  }
  const struct {
    const char* what;
    std::function<void()> make;
  } refused[] = {
      {"a regular file", [&] { WriteFile(link, "mine\n"); }},
      {"a directory", [&] { std::filesystem::create_directory(link); }},
      {"a live link to something else",
       [&] { std::filesystem::create_symlink("/dev/null", link); }},
      {"a dangling link to no pty",
       [&] { std::filesystem::create_symlink(dir.path() / "gone", link); }},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(link);
    c.make();
    const auto before = std::filesystem::symlink_status(link).type();
    const std::string target =
        std::filesystem::is_symlink(link) ? std::filesystem::read_symlink(link).string() : "";
    const RunResult r = StartLink(dir, link)->Wait();
    EXPECT_EQ(r.status, 91);
    EXPECT_NE(r.err.find("cannot create the link " + link.string()), std::string::npos) << r.err;
    EXPECT_EQ(std::filesystem::symlink_status(link).type(), before);
    if (!target.empty()) {
      EXPECT_EQ(std::filesystem::read_symlink(link).string(), target);
    }
  }
  std::filesystem::remove_all(link);
}

}  // namespace
}  // namespace nimbath::e2e
