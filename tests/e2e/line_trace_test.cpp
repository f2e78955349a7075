// NIMBATH_TRACE: the trace of a whole call holds exactly the bytes that crossed the line, as
// duatsim saw them, and a trace file that cannot be opened stops the call before it dials.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/call_support.h"

namespace nimbath::e2e {
namespace {

const std::string kScenario =
    "dial-delay-ms 20\nenq-delay-ms 20\nguard-ms 200\nprompt-eol yes\nlogoff-hangup no\n"
    "airport ABC\n"
    "FT ABC 251010 C5 X 1 S-BS 3325G35 OCNL CO X OS+ BS.\n"
    "SA ABC SP1432 3 SCT M8 BKN 20 OVC 2 TRW 132/72/64/0214G25/ 992/\n";

struct Trace {
  std::string sent;
  std::vector<std::string> received;  // cut where the program discarded what it had not read
  std::vector<std::string> events;
  std::vector<std::string> bad;  // lines that are no record
};

Trace ReadTrace(const std::string& text) {
  static const std::regex kRecord(R"(\[ *\d+\.\d{3}\] ([<>]|--) (.*))");
  Trace trace;
  trace.received.emplace_back();
  std::smatch m;
  for (const std::string& line : Lines(text)) {
    if (line.empty() || line.rfind("# nimbath trace ", 0) == 0) continue;
    if (!std::regex_match(line, m, kRecord)) {
      trace.bad.push_back(line);
    } else if (m[1] == ">") {
      trace.sent += Unescaped(m[2]);
    } else if (m[1] == "<") {
      trace.received.back() += Unescaped(m[2]);
    } else {
      trace.events.push_back(m[2]);
      if (m[2] == "received bytes discarded") trace.received.emplace_back();
    }
  }
  return trace;
}

TEST(LineTraceCallTest, TraceHoldsEveryByteOfTheCall) {
  CallDir dir;
  TempDir side;
  dir.WriteSettings();
  dir.WriteScenario(kScenario);
  CallOptions options;
  options.args = {"ABC  \\1\\2"};
  options.env["NIMBATH_TRACE"] = (side / "line.trace").string();
  const RunResult r = dir.Call(options);
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  const std::string text = ReadFile(side / "line.trace");
  const Trace trace = ReadTrace(text);
  EXPECT_EQ(trace.bad, std::vector<std::string>{}) << text;
  EXPECT_EQ(text.rfind("# nimbath trace ", 0), 0u) << text;
  const std::string transcript = dir.Transcript();
  EXPECT_EQ(trace.sent, ClientBytes(transcript));
  // What the program read comes in order from what duatsim sent; bytes discarded unread before
  // the modem's attention steps are missing between the pieces.
  const std::string from_sim = SimBytes(transcript);
  std::string received;
  std::size_t at = 0;
  for (const std::string& piece : trace.received) {
    const std::size_t found = from_sim.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "not sent by duatsim after byte " << at << ": " << piece;
    at = found + piece.size();
    received += piece;
  }
  EXPECT_NE(received.find("CONNECT 2400\r\n"), std::string::npos);
  EXPECT_NE(received.find("ABC SP1432 3 SCT"), std::string::npos);
  ASSERT_GE(trace.events.size(), 3u);
  EXPECT_EQ(trace.events.front().rfind("open ", 0), 0u);
  EXPECT_EQ(trace.events[1], "2400 bit/s 8N1, flow control none");
  EXPECT_EQ(trace.events[2], "set-up commands: none");
  EXPECT_EQ(trace.events.back(), "close");
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"ABC-MET.DAT", "NMB.CNF"}));
}

TEST(LineTraceCallTest, UnopenableTraceStopsBeforeDialling) {
  CallDir dir;
  dir.WriteSettings();
  dir.WriteScenario(kScenario);
  CallOptions options;
  options.args = {"ABC  \\1\\2"};
  const std::string trace = (dir / "no-such-dir" / "line.trace").string();
  options.env["NIMBATH_TRACE"] = trace;
  const RunResult r = dir.Call(options);
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nimbath: TRACE: " + trace + ": No such file or directory\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ClientBytes(dir.Transcript()), "");
}

}  // namespace
}  // namespace nimbath::e2e
