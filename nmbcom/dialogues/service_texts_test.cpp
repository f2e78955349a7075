// The dialogues talk in the dialect of the call's ServiceTexts: a weather call to a service
// whose every text differs from DUATS's goes through to its end, following an FD substitute.
// A text left inline in a dialogue would wait for a prompt this service never sends.
#include "nmbcom/dialogues/service_texts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "nmbcom/dialogues/call.h"
#include "nmbcom/dialogues/report_file.h"
#include "nmbcom/dialogues/weather.h"
#include "nmbcom/records/program_end.h"
#include "tests/support/bytes.h"
#include "tests/support/call_fixture.h"
#include "tests/support/scenario_script.h"

namespace nimbath {
namespace {

using testing::CallFixture;
using testing::Received;

constexpr ServiceTexts kOtherDialect = {
    .go_ahead = 6,  // ACK
    .access_code_prompt = "PASSWORD>",
    .width_prompt = "COLS>",
    .lines_prompt = "ROWS>",
    .menu_prompt = "#",
    .weather_briefing_choice = "W",
    .reports_choice = "R",
    .reports_option = "T",
    .radar_choice = "X",
    .radar_option = "Z",
    .aircraft_id_prompt = "TAIL>",
    .location_prompt = "WHERE>",
    .departure_time_prompt = "WHEN>",
    .report_types_prompt = "WHAT>",
    .fd_request = "WINDS",
    .page_prompt = "MORE>",
    .next_page = "GO",
    .yes_no_prompt = "AGAIN>",
    .yes = "YES",
    .no = "NO",
    .not_found = "UNKNOWN",
    .fd_missing = ": NO WINDS",
    .fd_missing_length = 13,
    .substitute_start = 19,
    .substitute_length = 3,
    .radar_end = "END",
    .radar_page_end = "MORE",
};

// A request's three prompts in the dialect, with the answers awaited.
void Request(CallFixture& call, const std::string& id, const std::string& types) {
  call.script()
      .Send("\r\nWHERE>")
      .Expect(id)
      .Send("\r\nWHEN>")
      .ExpectAny()
      .Send("\r\nWHAT>")
      .Expect(types);
}

// The texts of the lines the program wrote after the dial line.
std::vector<std::string> OnlineLines(CallFixture& call) {
  std::vector<std::string> lines;
  bool online = false;
  for (const CallFixture::SentLine& line : call.SentLines()) {
    if (online) lines.push_back(line.text);
    online = online || line.text.starts_with("ATD");
  }
  return lines;
}

TEST(ServiceTextsTest, AWeatherCallTalksInTheDialectOfTheCallsTexts) {
  CallFixture call;
  call.settings.airport_slots[1] = "ABC";
  call.settings.report_type_slots[1] = "SA";
  // The DUATS go-ahead and prompts mean nothing to this call.
  call.script().Send("\x05\r\nEnter Access Code.....?\r\n\x06").Expect("");
  call.script().Send("PASSWORD>\r\n").Expect("").Send("COLS>").Expect("").Send("\r\nROWS>");
  call.script().Expect("").Send("\r\nMAIN #").Expect("W").Send("\r\nTAIL>").ExpectAny();
  call.script().Send("\r\n#").Expect("R").Send("\r\n#").Expect("T");
  Request(call, "ABC", "SA");
  const std::string fd_missing = "ABC: NO WINDS, ASK XYZ";
  call.script().Send("\r\nABC SA 1953 CLR\r\n" + fd_missing + "\r\nMORE>").Expect("GO");
  call.script().Send("\r\nabc unknown\r\nAGAIN>").Expect("YES");
  Request(call, "XYZ", "WINDS");
  call.script().Send("\r\nXYZ FD 3000 2426\r\nAGAIN>").Expect("NO");
  Call dialect_call(call.settings, call.io, call.notes, kOtherDialect);

  EXPECT_EQ(call.Run([&] { WeatherDialogue(dialect_call); }), kExitUnknownAirport);

  // Up to the hang-up; the aircraft identifier and the departure times come from the clock.
  std::vector<std::string> sent = OnlineLines(call);
  ASSERT_GE(sent.size(), 17U);
  sent.resize(17);
  EXPECT_EQ(sent, (std::vector<std::string>{"", "", "", "", "W", sent[5], "R", "T", "ABC", sent[9],
                                            "SA", "GO", "YES", "XYZ", sent[14], "WINDS", "NO"}));
  EXPECT_EQ(call.files(),
            (std::map<std::string, std::string>{
                {"ABC-MET.DAT", ReportHeader("ABC", sent[9], FakeClock::kDefaultStart) +
                                    Received("ABC SA 1953 CLR") + "\r\n\r\n" +
                                    Received(fd_missing) + "\r\n\r\n" + Received("abc unknown") +
                                    "\r\n\r\n" + Received("XYZ FD 3000 2426") + "\r\n\r\n"}}));
  EXPECT_EQ(call.notes.waiting(),
            std::vector<std::string>{
                "nimbath: ABC: the service does not know this location identifier\n"});
  EXPECT_TRUE(testing::ScriptFinished(call.far_end().transcript()));
  EXPECT_EQ(call.far_end().checks().failures(), std::vector<std::string>{});
}

}  // namespace
}  // namespace nimbath
