// The simulated briefing service in process: a line from the client in, the bytes of the far end
// out, on a clock the test moves.
#include "sim/service.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <regex>
#include <string>
#include <vector>

#include "sim/scenario.h"
#include "sim/transcript.h"

namespace nimbath::sim {
namespace {

// ABC has FT and SA lines and names XYZ as its FD station; XYZ has FD lines and nothing else. The
// first word of a report line is its type and isn't sent: "FT ABC 251010 ..." goes out as "ABC
// 251010 ...", and "FD FT 3000 ..." is an FD line whose own text starts with "FT". The expected
// lines below depend on this text character for character.
const std::string kAirports =
    "airport ABC nofd XYZ\n"
    "FT ABC 251010 C5 X 1 S-BS 3325G35 OCNL CO X OS+ BS.\n"
    "SA ABC SP1432 3 SCT M8 BKN 20 OVC 2 TRW 132/72/64/0214G25/ 992/\n"
    "airport XYZ\n"
    "FD FT 3000 6000 9000 12000 18000 24000 30000 34000 39000\n"
    "FD XYZ 2426 2726-09 2826-14 2930-21 2744-32 2751-41 275550 276050 276547\n";
const std::string kFt = "ABC 251010 C5 X 1 S-BS 3325G35 OCNL CO X OS+ BS.\r\n";
const std::string kSa = "ABC SP1432 3 SCT M8 BKN 20 OVC 2 TRW 132/72/64/0214G25/ 992/\r\n";
const std::string kFdHeader = "FT 3000 6000 9000 12000 18000 24000 30000 34000 39000\r\n";
const std::string kFdXyz =
    "XYZ 2426 2726-09 2826-14 2930-21 2744-32 2751-41 275550 276050 276547\r\n";

// The blank line, the menu and its prompt arrive as one output. A re-ask brings back only the last
// line, "Enter selection? ", which is 17 characters long; the stall test in FaultsBeforeAPrompt
// cuts exactly that many off the end.
const std::string kMainMenu =
    "\r\n"
    "              DUATS  MAIN MENU\r\n"
    "\r\n"
    "   1  Weather briefing and radar\r\n"
    "   2  Flight plan filing\r\n"
    "   3  Encode and decode\r\n"
    "   0  Log off\r\n"
    "\r\n"
    "Enter selection? ";
const std::string kBriefingMenu =
    "\r\n"
    "              BRIEFING MENU\r\n"
    "\r\n"
    "   A  Plain language briefing\r\n"
    "   C  Current radar image packet\r\n"
    "   E  Reports by type and location\r\n"
    "\r\n"
    "Briefing type? ";
const std::string kReportMenu =
    "\r\n"
    "              REPORT OPTIONS\r\n"
    "\r\n"
    "   4  Route briefing\r\n"
    "   5  Terminal reports by location\r\n"
    "\r\n"
    "Option number? ";
const std::string kRadarMenu =
    "\r\n"
    "              RADAR MENU\r\n"
    "\r\n"
    "   1  Radar summary text\r\n"
    "   2  Current radar image packet\r\n"
    "\r\n"
    "Option number? ";
// Comes after the client's CR to ENQ and already contains the access code prompt, so the next line
// sent answers that prompt.
const std::string kBanner =
    "\r\nDUATS - DIRECT USER ACCESS TERMINAL SERVICE\r\n\r\nEnter Access Code.....? ";
const std::string kAccepted = "\r\nAccess code accepted.\r\n\r\nTerminal width in columns [80]: ";
const std::string kLinesPrompt = "Lines per page [24]: ";
// The leading CR LF belongs to the first asking only: after a rejected answer the text follows
// kInvalid without it. The location and yes/no prompts work the same way.
const std::string kAircraftPrompt = "\r\nAircraft ID...........? ";
const std::string kLocationPrompt = "\r\nLocation Identifier(s)? ";
const std::string kDeparturePrompt = "Departure Time........? ";
// Two lines, of which only "Enter Report Types....? " is repeated after a rejected answer.
const std::string kTypesPrompt =
    "Types: FT SA FD ZFP CWA SVR UA MAR WA WS\r\nEnter Report Types....? ";
const std::string kPagePrompt = "-- More --  C to continue, R to return: ";
const std::string kYesNo = "\r\nAnother location Y/N? ";
const std::string kInvalid = "\r\nINVALID ENTRY - PLEASE TRY AGAIN\r\n";
const std::string kLogoff = "\r\nLogged off DUATS.  Thank you for calling.\r\n";

// The service of a scenario, called, on a clock the test moves.
class FarEnd {
 public:
  // Passes no live source, so reports and radar rows come from the scenario text alone. The call
  // is connected right here; a test starts with the service's first output still waiting to be
  // taken.
  explicit FarEnd(const std::string& scenario)
      : scenario_(ParseScenario(scenario)),
        checks_(&transcript_),
        service_(scenario_, &checks_, &transcript_) {
    service_.Connect(now_);
  }

  // Everything the service sends until it waits for the client (time passes for its pauses);
  // stops at a dropped line.
  std::string Drain() {
    // Time moves only in this loop: the clock jumps to the moment the next output is due, so a
    // pause of 7000 ms costs no real time and shows up exactly in now(). kNever ends the loop both
    // when the service waits for an answer and when it has stalled; a test tells the two apart by
    // what it sends next or by the text it got.
    std::string out;
    // The bound keeps a service that always claims to have something due from hanging the test.
    for (int rounds = 0; rounds < 100000 && !dropped_; ++rounds) {
      const Millis due = service_.NextDue(now_);
      if (due == kNever) break;
      // The due time may already lie in the past, and the clock must not run backwards.
      now_ = std::max(now_, due);
      bool dropped = false;
      out += service_.Take(SIZE_MAX, now_, &dropped);
      // Once set, the flag stays set, and every later Drain returns an empty string at once.
      dropped_ = dropped_ || dropped;
    }
    return out;
  }
  // The client sends bytes; returns what the service sends then.
  std::string Send(const std::string& bytes) {
    // Nothing is drained before the bytes go in, so output still waiting at this point is part of
    // what Send returns. BytesBeforeEnqAreIgnored relies on that.
    service_.OnData(bytes, now_);
    return Drain();
  }
  // The client answers with line and CR.
  std::string Answer(const std::string& line) { return Send(line + "\r"); }
  // Takes ENQ, answers it and every answer of path in turn; returns what the last one brought.
  std::string Walk(const std::vector<std::string>& path) {
    // ENQ has to be taken first, because a CR that arrives before it is ignored and the whole path
    // would be off by one. The CR sent next answers ENQ and isn't part of path: path[0] is the
    // answer to the access code, and an empty path returns the banner.
    Drain();
    std::string out = Send("\r");
    for (const std::string& answer : path) out = Answer(answer);
    return out;
  }

  // For tests that hang up, reconnect, or look at the next due time themselves.
  Service& service() { return service_; }
  const Checks& checks() const { return checks_; }
  const std::string& transcript() const { return transcript_.text(); }
  bool dropped() const { return dropped_; }
  Millis now() const { return now_; }

 private:
  // The order of these members matters: they are built from top to bottom, checks_ takes the
  // address of transcript_, and service_ keeps a reference to scenario_ and pointers to the other
  // two. Destruction runs the other way, so service_ goes before what it points to.
  Scenario scenario_;
  Transcript transcript_{Transcript::InMemory::kKeep};
  Checks checks_;
  Service service_;
  Millis now_ = 5000;
  bool dropped_ = false;
};

// The answers that lead to an open report types prompt for ABC. The three empty ones are CR alone
// for access code, width and lines per page.
const std::vector<std::string> kToTypes = {"", "", "", "1", "NABCDEF", "E", "5", "ABC", "1200"};

TEST(ServiceTest, WeatherDialogue) {
  FarEnd far(kAirports);
  // Each pair is an answer and the complete output it must bring, so the order is the order of the
  // call. XYZ and FD in the second round aren't free choices: the FD substitution in the first
  // round makes them the expected next station and request.
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"", kAccepted},
      {"", kLinesPrompt},
      {"", kMainMenu},
      {"1", kAircraftPrompt},
      {"NABCDEF", kBriefingMenu},
      {"E", kReportMenu},
      {"5", kLocationPrompt},
      {"abc", kDeparturePrompt},  // folded to ABC
      {"1200", kTypesPrompt},
      // Each type in the order asked: FT, SA, the FD substitution, a type ABC has none of.
      {"FT SA FD ZFP", "\r\n" + kFt + kSa + "ABC doesn't report FD. Nearest FD at XYZ\r\n" +
                           "NO CURRENT ZFP FOR ABC\r\n" + kYesNo},
      {"Y", kLocationPrompt},
      {"XYZ", kDeparturePrompt},
      {"2459", kTypesPrompt},
      {"FD", "\r\n" + kFdHeader + kFdXyz + kYesNo},
      {"N", kLogoff},
  };
  const Millis start = far.now();
  EXPECT_EQ(far.Drain(), "\x05");
  // The scenario sets no delay, so this is the default one.
  EXPECT_EQ(far.now(), start + 200);  // enq-delay-ms
  EXPECT_EQ(far.Send("\r"), kBanner);
  for (const auto& [answer, out] : steps) {
    SCOPED_TRACE(answer);
    // Checked before each answer, because after a drop the output is empty and the comparison
    // would hide the real cause.
    EXPECT_FALSE(far.dropped());
    EXPECT_EQ(far.Answer(answer), out);
  }
  // With no "logoff-hangup no" in the scenario, the service itself ends the call after the log-off
  // text.
  EXPECT_TRUE(far.dropped());
  EXPECT_TRUE(far.checks().failures().empty());
  // Every answer was judged: the CR after ENQ, 15 answers, and the FD substitute's station and
  // report types once more.
  EXPECT_EQ(far.checks().passed(), 18);
}

TEST(ServiceTest, RadarDialogue) {
  FarEnd far(
      "radar RADAR SUMMARY 1435Z 03/14\n"
      "radar-generate 2\n");
  const std::string packet = far.Walk({"", "", "", "1", "NABCDEF"});
  EXPECT_EQ(packet, kBriefingMenu);
  EXPECT_EQ(far.Answer("C"), kRadarMenu);
  const std::string out = far.Answer("2");
  // The digits of the rows are generated, so only their shape can be compared: two rows of 66
  // digits from 0 to 6 between bars. regex_match has to cover the whole output, so a third row or
  // any trailing text would fail.
  const std::regex layout(
      "\r\nNATIONAL RADAR IMAGE PACKET\r\n"
      "RADAR SUMMARY 1435Z 03/14\r\n"
      "(\\|[0-6]{66}\\|\r\n){2}"
      "END OF NATIONAL RADAR COMPOSITE PACKET\r\n"
      "-- More --  C to continue, R to return: \r\n");
  EXPECT_TRUE(std::regex_match(out, layout)) << Quote(out);
  // The packet ends the dialogue: no prompt is open, the client's text is stray.
  EXPECT_EQ(far.Answer("C"), "");
  EXPECT_TRUE(far.checks().failures().empty());
  EXPECT_FALSE(far.dropped());
}

// A wrong answer at each prompt: the check fails, the prompt comes again, and the right answer
// then goes on as if nothing had happened.
TEST(ServiceTest, WrongAnswersAreRejectedAndAskedAgain) {
  // One line per page splits the two lines of "FT SA" into two pages. Without that the weather
  // path would have no page prompt for its answer "C" at index 10.
  const std::string scenario = kAirports + "page-lines 1\n";
  const std::vector<std::string> weather = {"",  "",    "",     "1",     "NABCDEF", "E",
                                            "5", "ABC", "1200", "FT SA", "C",       "N"};
  const std::vector<std::string> radar = {"", "", "", "1", "NABCDEF", "C", "2"};
  struct Case {
    const std::vector<std::string>* path;
    std::size_t at;  // the answer of path that is given wrong first
    std::string wrong;
    std::string prompt;  // asked again
    std::string check;   // the failed check
  };
  // Each row breaks one rule of its prompt, often right at the edge: hour 25, hour 00, minute 60,
  // one letter too many or too few. Lower case is refused for the aircraft id and for Y/N,
  // although a location in lower case is accepted. A width or a page length is refused even when
  // it is the bracketed default, as with "24".
  const Case cases[] = {
      {&weather, 0, "1234", "Enter Access Code.....? ", "access code answered with CR alone"},
      {&weather, 1, "132", "Terminal width in columns [80]: ", "\"[80]\" answered with CR alone"},
      {&weather, 2, "24", kLinesPrompt, "\"[24]\" answered with CR alone"},
      {&weather, 3, "2", "Enter selection? ", "main menu answered \"1\""},
      {&weather, 4, "N12345", "Aircraft ID...........? ", "aircraft id of seven letters"},
      {&weather, 4, "nabcdef", "Aircraft ID...........? ", "aircraft id of seven letters"},
      {&weather, 4, "NABCDEFG", "Aircraft ID...........? ", "aircraft id of seven letters"},
      {&weather, 4, "NABCDE", "Aircraft ID...........? ", "aircraft id of seven letters"},
      {&weather, 5, "A", "Briefing type? ", "briefing menu answered \"E\" or \"C\""},
      {&weather, 6, "4", "Option number? ", "report option answered \"5\""},
      {&radar, 6, "1", "Option number? ", "radar option answered \"2\""},
      {&weather, 7, "ABCD", "Location Identifier(s)? ",
       "location identifier of one to three characters"},
      {&weather, 7, "", "Location Identifier(s)? ",
       "location identifier of one to three characters"},
      {&weather, 7, "A-B", "Location Identifier(s)? ",
       "location identifier of one to three characters"},
      {&weather, 8, "2500", kDeparturePrompt, "departure time HHMM 0100-2459"},
      {&weather, 8, "0030", kDeparturePrompt, "departure time HHMM 0100-2459"},
      {&weather, 8, "1260", kDeparturePrompt, "departure time HHMM 0100-2459"},
      {&weather, 8, "120", kDeparturePrompt, "departure time HHMM 0100-2459"},
      {&weather, 8, "12:00", kDeparturePrompt, "departure time HHMM 0100-2459"},
      {&weather, 9, "SA FT", "Enter Report Types....? ", "report-type request of known fragments"},
      {&weather, 9, "FT SA FT SA", "Enter Report Types....? ",
       "report-type request of known fragments"},
      {&weather, 9, "TAF", "Enter Report Types....? ", "report-type request of known fragments"},
      {&weather, 10, "R", kPagePrompt, "page prompt answered \"C\""},
      {&weather, 11, "M", "Another location Y/N? ", "yes/no answered \"Y\" or \"N\""},
      {&weather, 11, "y", "Another location Y/N? ", "yes/no answered \"Y\" or \"N\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at) + " " + Quote(c.wrong));
    const std::vector<std::string>& path = *c.path;
    // A second call without the mistake supplies the expected output. Its path stops just before
    // the answer under test: with at = 4 it sends path[0] to path[3], and path[4] then gives the
    // text to compare with.
    FarEnd reference(scenario);
    reference.Walk({path.begin(), path.begin() + static_cast<std::ptrdiff_t>(c.at)});
    const std::string right = reference.Answer(path[c.at]);

    FarEnd far(scenario);
    far.Walk({path.begin(), path.begin() + static_cast<std::ptrdiff_t>(c.at)});
    // The prompt that follows the rejection is its key line alone; a menu is not printed again.
    EXPECT_EQ(far.Answer(c.wrong), kInvalid + c.prompt);
    EXPECT_EQ(far.checks().failures(), std::vector<std::string>{c.check + ": " + Quote(c.wrong)});
    // The same output as in the faultless call shows that the rejected answer left nothing behind
    // in the dialogue.
    EXPECT_EQ(far.Answer(path[c.at]), right);
    // Still one: the right answer adds no failure, and the earlier one isn't taken back.
    EXPECT_EQ(far.checks().failures().size(), 1u);
  }
}

TEST(ServiceTest, ReportsOfARequest) {
  struct Case {
    std::string location;
    std::string types;
    std::string out;
  };
  // An unknown location gives one line however many types were asked. A known one gives a line for
  // each type without reports, except FD at ABC, where its "nofd" entry turns the answer into a
  // pointer to XYZ. An empty request is valid and brings only the blank line and the next prompt.
  // The space before CWA belongs to the request and is accepted at its start.
  const Case cases[] = {
      {"QQ", "FT SA", "\r\nQQ - LOCATION IDENTIFIER NOT FOUND\r\n" + kYesNo},
      {"q1", "FT SA", "\r\nQ1 - LOCATION IDENTIFIER NOT FOUND\r\n" + kYesNo},
      {"ABC", "FT SA", "\r\n" + kFt + kSa + kYesNo},
      {"abc", "FT SA", "\r\n" + kFt + kSa + kYesNo},
      {"ABC", "FT SA ZFP", "\r\n" + kFt + kSa + "NO CURRENT ZFP FOR ABC\r\n" + kYesNo},
      {"ABC", " CWA SVR UA",
       "\r\nNO CURRENT CWA FOR ABC\r\nNO CURRENT SVR FOR ABC\r\nNO CURRENT UA FOR ABC\r\n" +
           kYesNo},
      {"ABC", "FD", "\r\nABC doesn't report FD. Nearest FD at XYZ\r\n" + kYesNo},
      {"XYZ", "FD", "\r\n" + kFdHeader + kFdXyz + kYesNo},
      {"XYZ", "FT SA", "\r\nNO CURRENT FT FOR XYZ\r\nNO CURRENT SA FOR XYZ\r\n" + kYesNo},
      {"ABC", "", "\r\n" + kYesNo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location + " " + Quote(c.types));
    FarEnd far(kAirports);
    far.Walk({"", "", "", "1", "NABCDEF", "E", "5", c.location, "1200"});
    EXPECT_EQ(far.Answer(c.types), c.out);
    // Missing reports and unknown stations are results, not mistakes of the client, so no check
    // fails.
    EXPECT_TRUE(far.checks().failures().empty());
  }
}

TEST(ServiceTest, TheFdSubstituteIsCheckedInTheNextRequest) {
  struct Case {
    std::string location;
    std::string types;
    std::vector<std::string> failures;
  };
  // Station and report types are checked separately, and each row breaks at most one of them: QQQ
  // with FD fails only the station, XYZ with "FT SA" only the types.
  const Case cases[] = {
      {"XYZ", "FD", {}},
      {"QQQ", "FD", {"next location is the FD substitute XYZ: \"QQQ\""}},
      {"XYZ", "FT SA", {"report types \"FD\" for the FD substitute: \"FT SA\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location + " " + c.types);
    FarEnd far(kAirports);
    // The FD request at ABC names XYZ as substitute, and "Y" opens the next location prompt, where
    // the check applies.
    far.Walk({"", "", "", "1", "NABCDEF", "E", "5", "ABC", "1200", "FD", "Y"});
    // The answers go on either way: only the check records the mistake.
    EXPECT_EQ(far.Answer(c.location), kDeparturePrompt);
    EXPECT_EQ(far.Answer("1200"), kTypesPrompt);
    // The report text differs from row to row, so only the prompt that ends the request is looked
    // for.
    EXPECT_NE(far.Answer(c.types).find(kYesNo), std::string::npos);
    EXPECT_EQ(far.checks().failures(), c.failures);
  }
}

TEST(ServiceTest, LongReportsArePaged) {
  FarEnd far(kAirports + "page-lines 1\n");
  far.Walk(kToTypes);
  // The blank line at the start doesn't count towards the page, or the FT line wouldn't fit on a
  // page of one line.
  EXPECT_EQ(far.Answer("FT SA"), "\r\n" + kFt + kPagePrompt);
  // After the last line comes the yes/no prompt and no further page prompt, although this page is
  // full too.
  EXPECT_EQ(far.Answer("C"), kSa + kYesNo);
  EXPECT_TRUE(far.checks().failures().empty());
}

TEST(ServiceTest, GeneratedLinesFollowTheTypesLayoutAndArePaged) {
  FarEnd far(
      "page-lines 4\n"
      "airport ABC\n"
      "SA ABC SA1350 M12 OVC 4R- 138/70/63/3616/ 994/\n"
      "generate SA 4\n");
  far.Walk(kToTypes);
  // The generated lines keep the layout of the SA reports but vary in their digits. The
  // parentheses make each line a group, so that two of them can be compared below.
  const std::string sa =
      "(ABC SP[0-9]{4} [0-9] SCT M[0-9] BKN [0-9]+ OVC 2 TRW "
      "[0-9]{3}/[0-9]{2}/[0-9]{2}/[0-9]{4}G25/ "
      "992/)\r\n";
  // The first page holds four lines: the notice for FT, the SA line of the scenario and two
  // generated ones. That leaves two of the four generated lines for the second page. The output
  // needs a name of its own because the match results point into it.
  const std::string first = far.Answer("FT SA");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      first, m,
      std::regex("\r\nNO CURRENT FT FOR ABC\r\nABC SA1350 M12 OVC 4R- 138/70/63/3616/ 994/\r\n" +
                 sa + sa + kPagePrompt)))
      << Quote(first);
  // Generated lines must not be copies of one another.
  EXPECT_NE(m[1].str(), m[2].str());
  const std::string second = far.Answer("C");
  // Guards the subtraction below, which would wrap around if the output were shorter than the
  // prompt.
  ASSERT_GE(second.size(), kYesNo.size());
  // The yes/no prompt is compared as plain text and kept out of the pattern, since its question
  // mark has a meaning of its own in a regular expression.
  EXPECT_EQ(second.substr(second.size() - kYesNo.size()), kYesNo);
  EXPECT_TRUE(
      std::regex_match(second.substr(0, second.size() - kYesNo.size()), std::regex(sa + sa)))
      << Quote(second);
  EXPECT_TRUE(far.checks().failures().empty());
}

TEST(ServiceTest, ModemTextAndUnpromptedLinesAreStray) {
  FarEnd far(kAirports);
  EXPECT_EQ(far.Walk({"", "", "", "1"}), kAircraftPrompt);
  // Command lines a client sends before its escape reach the service: never judged.
  for (const char* stray : {"ATQ0V1", "at", "+++", "+++ATH", "++"}) {
    SCOPED_TRACE(stray);
    EXPECT_EQ(far.Answer(stray), "");
  }
  // The prompt is still open.
  EXPECT_EQ(far.Answer("NABCDEF"), kBriefingMenu);
  EXPECT_TRUE(far.checks().failures().empty());

  // After the log-off no prompt is open: whatever comes is stray.
  FarEnd done(kAirports + "logoff-hangup no\n");
  EXPECT_EQ(done.Walk({"", "", "", "1", "NABCDEF", "E", "5", "ABC", "1200", "FT SA", "N"}),
            kLogoff);
  EXPECT_FALSE(done.dropped());
  EXPECT_EQ(done.Answer("Y"), "");
  EXPECT_TRUE(done.checks().failures().empty());
}

TEST(ServiceTest, EnqWantsCrAtOnce) {
  FarEnd far(kAirports);
  EXPECT_EQ(far.Drain(), "\x05");
  // A single byte without a CR is enough: the service judges the first byte after ENQ and doesn't
  // wait for a whole line. A wrong byte is recorded, but unlike the other prompts this one isn't
  // asked again.
  EXPECT_EQ(far.Send("x"), kBanner);
  EXPECT_EQ(far.checks().failures(), std::vector<std::string>{"CR right after ENQ: \"x\""});
  // The byte is taken for the CR: the access code comes next.
  EXPECT_EQ(far.Answer(""), kAccepted);
}

TEST(ServiceTest, BytesBeforeEnqAreIgnored) {
  FarEnd far(kAirports);
  // Sent without a Drain first, so both CRs arrive while ENQ is still waiting to be taken. Neither
  // may count as its answer; the output stops at ENQ until a fresh CR comes.
  EXPECT_EQ(far.Send("\r\r"), "\x05");
  EXPECT_TRUE(far.checks().failures().empty());
  EXPECT_EQ(far.Send("\r"), kBanner);
}

TEST(ServiceTest, WhatComesBeforeEnq) {
  {
    SCOPED_TRACE("noise-before-enq 40");
    FarEnd far("noise-before-enq 40\nseed 7\n");
    const std::string out = far.Drain();
    // Forty bytes of noise and ENQ. This must hold before the last byte and the first forty are
    // looked at.
    ASSERT_EQ(out.size(), 41u);
    EXPECT_EQ(out.back(), '\x05');
    // The noise holds no ENQ, CR, LF or question mark, so the ENQ at the end is the only one in
    // the output.
    EXPECT_EQ(out.substr(0, 40).find_first_of("\x05\r\n?"), std::string::npos) << Quote(out);
  }
  {
    SCOPED_TRACE("enq no");
    FarEnd far("enq no\n");
    EXPECT_EQ(far.Drain(), "");
    // Without ENQ the service is silent for good, and a CR from the client doesn't wake it.
    EXPECT_EQ(far.service().NextDue(far.now()), kNever);
    EXPECT_EQ(far.Send("\r"), "");
  }
  {
    SCOPED_TRACE("enq-delay-ms 1500");
    FarEnd far("enq-delay-ms 1500\n");
    const Millis start = far.now();
    EXPECT_EQ(far.Drain(), "\x05");
    EXPECT_EQ(far.now(), start + 1500);
  }
}

TEST(ServiceTest, PromptLayouts) {
  struct Case {
    std::string scenario;
    std::vector<std::string> path;
    std::string out;
  };
  const Case cases[] = {
      {"prompt-eol yes\n",
       {},
       "\r\nDUATS - DIRECT USER ACCESS TERMINAL SERVICE\r\n\r\n"
       "Enter Access Code.....? \r\n"},
      {"prompt-eol yes\n",
       {""},
       "\r\nAccess code accepted.\r\n\r\n"
       "Terminal width in columns [80]: \r\n"},
      // Dots fill the line up to the column of the key text.
      {"prompt-column width 75\n",
       {""},
       "\r\nAccess code accepted.\r\n\r\nTerminal width in columns " + std::string(48, '.') +
           "[80]: "},
      {"prompt-column lines 10\n", {"", ""}, "Lines per[24]: "},
      {"prompt-column access 20\n",
       {},
       "\r\nDUATS - DIRECT USER ACCESS TERMINAL SERVICE\r\n\r\n" + std::string(19, '.') +
           "Enter Access Code.....? "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    FarEnd far(c.scenario);
    EXPECT_EQ(far.Walk(c.path), c.out);
  }
}

TEST(ServiceTest, FaultsInTheReports) {
  const std::string airport = kAirports;
  const std::string first = kFt;
  const std::string second = kSa;
  {
    SCOPED_TRACE("drop");
    // The number counts report lines already sent: the fault comes after the first line and before
    // the second. The blank line at the start isn't counted.
    FarEnd far(airport + "fault report 1 drop\n");
    far.Walk(kToTypes);
    EXPECT_EQ(far.Answer("FT SA"), "\r\n" + first);
    EXPECT_TRUE(far.dropped());
  }
  {
    SCOPED_TRACE("stall");
    FarEnd far(airport + "fault report 1 stall\n");
    far.Walk(kToTypes);
    EXPECT_EQ(far.Answer("FT SA"), "\r\n" + first);
    // A stall differs from a drop only in this: nothing more is due, but the line stays up.
    EXPECT_EQ(far.service().NextDue(far.now()), kNever);
    EXPECT_FALSE(far.dropped());
  }
  {
    SCOPED_TRACE("pause");
    FarEnd far(airport + "fault report 1 pause 700\n");
    far.Walk(kToTypes);
    const Millis start = far.now();
    EXPECT_EQ(far.Answer("FT SA"), "\r\n" + first + second + kYesNo);
    // The pause changes the time and not the text; exactly 700 ms shows that nothing else in the
    // request waits.
    EXPECT_EQ(far.now(), start + 700);
  }
  {
    SCOPED_TRACE("noise");
    FarEnd far(airport + "fault report 1 noise 9\n");
    far.Walk(kToTypes);
    const std::string out = far.Answer("FT SA");
    // The noise brings no line end of its own, so the second report line follows its nine bytes
    // directly.
    ASSERT_EQ(out.size(), 2 + first.size() + 9 + second.size() + kYesNo.size());
    EXPECT_EQ(out.substr(0, 2 + first.size()), "\r\n" + first);
    EXPECT_EQ(out.substr(2 + first.size() + 9), second + kYesNo);
  }
  {
    SCOPED_TRACE("drop in the radar packet");
    // Only rows count here, not the title line: two of the five rows go out before the drop.
    FarEnd far("radar-generate 5\nfault radar 2 drop\n");
    far.Walk({"", "", "", "1", "NABCDEF", "C"});
    const std::string out = far.Answer("2");
    EXPECT_TRUE(far.dropped());
    EXPECT_TRUE(std::regex_match(out, std::regex("\r\nNATIONAL RADAR IMAGE PACKET\r\n"
                                                 "(\\|[0-6]{66}\\|\r\n){2}")))
        << Quote(out);
  }
}

// Before the Nth asking of a prompt, re-asks counted: the prompt's line follows the fault.
TEST(ServiceTest, FaultsBeforeAPrompt) {
  {
    SCOPED_TRACE("pause");
    FarEnd far(kAirports + "fault aircraft 1 pause 7000\n");
    far.Walk({"", "", ""});
    const Millis start = far.now();
    // Comparing the text shows that a pause leaves the prompt unchanged; the clock below shows
    // that it took place.
    EXPECT_EQ(far.Answer("1"), kAircraftPrompt);
    EXPECT_EQ(far.now(), start + 7000);
  }
  {
    SCOPED_TRACE("stall: the menu goes out, its prompt never");
    FarEnd far(kAirports + "fault main 1 stall\n");
    // The fault sits between the menu and its prompt line, so everything but the 17 characters of
    // "Enter selection? " arrives.
    EXPECT_EQ(far.Walk({"", "", ""}), kMainMenu.substr(0, kMainMenu.size() - 17));
    EXPECT_EQ(far.service().NextDue(far.now()), kNever);
  }
  {
    SCOPED_TRACE("drop at the second asking, a re-ask");
    FarEnd far(kAirports + "fault main 2 drop\n");
    far.Walk({"", "", ""});
    // The first asking passes untouched. The wrong answer causes the second, and the drop comes
    // after the rejection text but before the repeated prompt.
    EXPECT_EQ(far.Answer("7"), kInvalid);
    EXPECT_TRUE(far.dropped());
  }
}

// A script in place of the dialogue: sends up to each expect, the next line checked against it.
TEST(ServiceTest, AScriptPlaysItsStepsBetweenTheClientsLines) {
  // The doubled backslashes leave the escapes in the scenario text, where the parser turns them
  // into bytes. "script expect" without text wants an empty line, that is, CR alone.
  FarEnd far(
      "script send \\x05\n"
      "script expect\n"
      "script send MENU?\\x0d\\x0a\n"
      "script expect 1\n"
      "script pause 2500\n"
      "script send NEXT\n"
      "script expect-any\n"
      "script send BYE\n"
      "script drop\n"
      "script send never\n");
  EXPECT_EQ(far.Drain(), "\x05");
  EXPECT_EQ(far.Answer(""), "MENU?\r\n");
  // A modem command is stray; a wrong line is a failed check and the expect stays open.
  EXPECT_EQ(far.Answer("ATQ0V1"), "");
  // Unlike the dialogue, a script sends no rejection and no repeated prompt.
  EXPECT_EQ(far.Answer("2"), "");
  const Millis start = far.now();
  EXPECT_EQ(far.Answer("1"), "NEXT");
  EXPECT_EQ(far.now(), start + 2500);
  EXPECT_EQ(far.Answer("anything at all"), "BYE");
  EXPECT_TRUE(far.dropped());
  EXPECT_EQ(far.checks().failures().size(), 1u);
  // The empty line and "1". The line taken by expect-any is not a check and isn't counted.
  EXPECT_EQ(far.checks().passed(), 2);
  EXPECT_NE(far.transcript().find("service: stray text \"ATQ0V1\""), std::string::npos);
  // The steps after the last expect are queued together, so the script reaches its end even though
  // the drop keeps the final send from going out.
  EXPECT_NE(far.transcript().find("service: script played to its end"), std::string::npos);
}

TEST(ServiceTest, AScriptStartsAgainAtEachConnectionAndCanFallSilent) {
  FarEnd far("script send HELLO\nscript stall\nscript send never\n");
  EXPECT_EQ(far.Drain(), "HELLO");
  EXPECT_EQ(far.service().NextDue(far.now()), kNever);
  // A stall doesn't set the harness's dropped flag, so Drain still works after the reconnection
  // below.
  far.service().Hangup();
  far.service().Connect(far.now());
  EXPECT_EQ(far.Drain(), "HELLO");
  // Lines when no expect is open are stray, never judged.
  EXPECT_EQ(far.Answer("1"), "");
  EXPECT_EQ(far.checks().passed(), 0);
  EXPECT_TRUE(far.checks().failures().empty());
}

TEST(ServiceTest, HangupForgetsTheCall) {
  FarEnd far(kAirports);
  EXPECT_EQ(far.Walk({"", "", "", "1"}), kAircraftPrompt);
  far.service().Hangup();
  EXPECT_EQ(far.service().NextDue(far.now()), kNever);
  // This would be the right answer to the prompt that was open, but with the line down it brings
  // nothing and isn't judged.
  EXPECT_EQ(far.Answer("NABCDEF"), "");
  // A new call starts from the top.
  far.service().Connect(far.now());
  EXPECT_EQ(far.Drain(), "\x05");
  EXPECT_EQ(far.Send("\r"), kBanner);
  EXPECT_TRUE(far.checks().failures().empty());
}

TEST(ServiceTest, TakeGivesAtMostWhatTheLineCarries) {
  FarEnd far(kAirports);
  far.Drain();
  // Goes to the service directly, because Send would drain the whole banner at once.
  far.service().OnData("\r", far.now());
  std::string out;
  bool dropped = false;
  // The banner is 73 bytes long, so at seven bytes a time it needs at least eleven takes. The
  // clock stands still: each chunk must be due at once and none may be empty.
  for (int n = 0; n < 1000 && out.size() < kBanner.size(); ++n) {
    const std::string chunk = far.service().Take(7, far.now(), &dropped);
    ASSERT_LE(chunk.size(), 7u);
    ASSERT_FALSE(chunk.empty());
    out += chunk;
  }
  EXPECT_EQ(out, kBanner);
  // Once the prompt is out, the service waits for the client and has nothing to give.
  EXPECT_EQ(far.service().Take(7, far.now(), &dropped), "");
}

TEST(ServiceTest, ChecksOfSingleAnswers) {
  struct Case {
    bool (*check)(std::string_view);
    const char* name;
    std::string text;
    bool ok;
  };
  // The departure rows mark the ends of the range: 0100 and 2459 pass, 0059 and 2500 don't. A
  // location may be in lower case, an aircraft id may not. For report types an empty request
  // passes, while a repeated fragment, a doubled space, a changed order or a part of a group, such
  // as CWA without SVR UA, is refused.
  const Case cases[] = {
      {IsAircraftId, "aircraft", "NABCDEF", true},
      {IsAircraftId, "aircraft", "NABCDE", false},
      {IsAircraftId, "aircraft", "NABCDEFG", false},
      {IsAircraftId, "aircraft", "N12345A", false},
      {IsAircraftId, "aircraft", "nabcdef", false},
      {IsDepartureTime, "departure", "0100", true},
      {IsDepartureTime, "departure", "2459", true},
      {IsDepartureTime, "departure", "1200", true},
      {IsDepartureTime, "departure", "0059", false},
      {IsDepartureTime, "departure", "2500", false},
      {IsDepartureTime, "departure", "1260", false},
      {IsDepartureTime, "departure", "120", false},
      {IsDepartureTime, "departure", "12000", false},
      {IsDepartureTime, "departure", "12a0", false},
      {IsLocation, "location", "A", true},
      {IsLocation, "location", "ICT", true},
      {IsLocation, "location", "k1x", true},
      {IsLocation, "location", "", false},
      {IsLocation, "location", "KICT", false},
      {IsLocation, "location", "I T", false},
      {IsReportTypeRequest, "types", "", true},
      {IsReportTypeRequest, "types", "FT SA", true},
      {IsReportTypeRequest, "types", "FD", true},
      {IsReportTypeRequest, "types", " FD", true},
      {IsReportTypeRequest, "types", "FT SA FD ZFP CWA SVR UA MAR WA WS", true},
      {IsReportTypeRequest, "types", "FT SA WA WS", true},
      {IsReportTypeRequest, "types", " ZFP CWA SVR UA", true},
      {IsReportTypeRequest, "types", "SA", false},
      {IsReportTypeRequest, "types", "FT SA FD FD", false},
      {IsReportTypeRequest, "types", "FT SA  FD", false},
      {IsReportTypeRequest, "types", "FT SA WA WS FD", false},
      {IsReportTypeRequest, "types", "FT SA CWA", false},
      {IsReportTypeRequest, "types", "ft sa", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.check(c.text), c.ok) << c.name << " " << Quote(c.text);
  }
}

}  // namespace
}  // namespace nimbath::sim
