// ppp's chat, a real Hayes dialler, against duatsim's modem: proof that the modem speaks the
// command dialogue the way real software expects.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/harness.h"

namespace nimbath::e2e {
namespace {

const char* const kChat = "/usr/sbin/chat";

RunResult RunChat(const std::string& scenario, const std::string& script) {
  TempDir dir;
  WriteFile(dir / "scenario.txt", "dial-delay-ms 20\nenq-delay-ms 20\n" + scenario);
  return Run({DuatsimBin(), "--scenario", (dir / "scenario.txt").string(), "--transcript",
              (dir / "transcript.txt").string(), "--", "/bin/sh", "-c",
              "exec " + std::string(kChat) + " -v -s -t 5 " + script +
                  " <\"$NIMBATH_COM1\" >\"$NIMBATH_COM1\""});
}

class ChatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kChat)) GTEST_SKIP() << "ppp's chat is not installed";
  }
};

TEST_F(ChatTest, DialsAndConnects) {
  const RunResult r = RunChat("", "ABORT BUSY '' ATQ0V1 OK ATE1 OK ATDT5551212 CONNECT");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("CONNECT"), std::string::npos) << r.err;
}

TEST_F(ChatTest, AbortsOnBusy) {
  const RunResult r = RunChat("dial busy\n", "ABORT BUSY '' ATQ0V1 OK ATE1 OK ATDT5551212 CONNECT");
  EXPECT_EQ(r.status, 4) << r.err;  // chat's status for the first ABORT string
  EXPECT_NE(r.err.find("BUSY"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace nimbath::e2e
