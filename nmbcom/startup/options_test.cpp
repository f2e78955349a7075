/*
 * Checks how an argument list and a set of environment variables become either settings or one
 * error text. Parsing goes through the Parse helper, which serves a map as the environment, so the
 * results do not depend on the variables of the machine that runs the tests. The larger tests are
 * tables walked by a loop, where a new rule needs only a new row. Many parses run in one process,
 * so the parser must begin afresh on each call, although getopt_long keeps its position in global
 * variables. HelpText and DelayUnitMs are called directly.
 */
#include "nmbcom/startup/options.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nimbath {
namespace {

using Args = std::vector<std::string>;
using Env = std::map<std::string, std::string>;
using Devices = std::array<std::string, 4>;

// The lookup hands out pointers into the strings of env, so they hold only while that map lives. A
// map passed as a temporary, or the empty default one, lasts until the end of the full expression
// that calls Parse, which covers the whole parse.
OptionsResult Parse(const Args& args, const Env& env = {}) {
  return ParseOptions(args, [&env](const char* name) -> const char* {
    const auto it = env.find(name);
    // Null stands for unset, while a variable set to "" gives a pointer to an empty string. The
    // tests of empty variables rely on that difference.
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

TEST(Options, EndAtTheFirstArgumentThatIsNotOneAndNeverReorder) {
  struct Case {
    Args args;
    Args command_args;
  };
  // The two blanks inside "ICT  \\1" must come through unchanged, since an argument is never split
  // or trimmed. In the row with "--plain", "--", "--check" the first is taken as an option and the
  // last is left as a command argument; the "--" itself is dropped.
  const Case cases[] = {
      {{"MULTI"}, {"MULTI"}},
      {{"-C", "/w", "ICT  \\1"}, {"ICT  \\1"}},
      {{"--directory=/w", "ABC", "\\1", "\\2"}, {"ABC", "\\1", "\\2"}},
      {{"ABC", "--plain", "\\1"}, {"ABC", "--plain", "\\1"}},  // after the command line: its own
      {{"--", "-ABC"}, {"-ABC"}},                              // -- ends the options
      {{"--plain", "--", "--check"}, {"--check"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    const OptionsResult r = Parse(c.args);
    EXPECT_EQ(r.error, "") << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.options.command_args, c.command_args) << ::testing::PrintToString(c.args);
  }
}

TEST(Options, EachOptionSetsItsValue) {
  const OptionsResult r =
      Parse({"-C", "/w", "-d", "/dev/ttyUSB0", "--init", "AT&F", "--init", "AT&C1&D2", "--flow",
             "rtscts", "--trace", "t.log", "--plain", "--check", "--call-limit", "5", "PARSE"});
  // Stops the test here, because the values below say nothing once the parse has failed.
  ASSERT_EQ(r.error, "");
  const Options& o = r.options;
  EXPECT_EQ(o.directory, "/w");
  // One -d fills all four entries, not just the first port.
  EXPECT_EQ(o.serial.devices,
            (Devices{"/dev/ttyUSB0", "/dev/ttyUSB0", "/dev/ttyUSB0", "/dev/ttyUSB0"}));
  // A repeated --init adds to the list, and the order is kept because the commands are sent one
  // after another.
  EXPECT_EQ(o.serial.set_up_commands, (Args{"AT&F", "AT&C1&D2"}));
  EXPECT_TRUE(o.serial.hardware_flow);
  EXPECT_EQ(o.trace, "t.log");
  EXPECT_TRUE(o.plain);
  EXPECT_TRUE(o.check);
  EXPECT_EQ(o.call_limit_minutes, 5);
  EXPECT_EQ(o.command_args, Args{"PARSE"});
}

TEST(Options, EnvironmentGivesDefaultsThatOptionsReplace) {
  const Env env = {{"NIMBATH_INIT", "ATZ"},
                   {"NIMBATH_FLOW", "rtscts"},
                   {"NIMBATH_TRACE", "env.log"},
                   {"NIMBATH_CALL_LIMIT", "7"}};
  const OptionsResult from_env = Parse({"MULTI"}, env);
  ASSERT_EQ(from_env.error, "");
  EXPECT_EQ(from_env.options.serial.set_up_commands, Args{"ATZ"});
  EXPECT_TRUE(from_env.options.serial.hardware_flow);
  EXPECT_EQ(from_env.options.trace, "env.log");
  EXPECT_EQ(from_env.options.call_limit_minutes, 7);

  const OptionsResult replaced = Parse(
      {"--init", "AT&F", "--flow", "none", "--trace", "opt.log", "--call-limit", "9", "MULTI"},
      env);
  ASSERT_EQ(replaced.error, "");
  // The first --init on the command line discards the list from NIMBATH_INIT instead of adding to
  // it: the result is AT&F alone, not ATZ followed by AT&F.
  EXPECT_EQ(replaced.options.serial.set_up_commands, Args{"AT&F"});
  // "none" must actively switch off what NIMBATH_FLOW=rtscts switched on; treating it as "nothing
  // given" would leave the flag true.
  EXPECT_FALSE(replaced.options.serial.hardware_flow);
  EXPECT_EQ(replaced.options.trace, "opt.log");
  EXPECT_EQ(replaced.options.call_limit_minutes, 9);

  // Parsed with an empty environment, so these are the built-in values with neither an option nor
  // a variable behind them.
  const OptionsResult defaults = Parse({"MULTI"});
  EXPECT_TRUE(defaults.options.serial.set_up_commands.empty());
  EXPECT_FALSE(defaults.options.serial.hardware_flow);
  EXPECT_EQ(defaults.options.call_limit_minutes, 30);
}

// The variables no option stands for reach the settings of the serial objects, the window's
// choice and the delay unit; an empty one counts as unset except for the window's, which tell
// set from unset.
TEST(Options, TheOtherVariablesReachTheRunsSettings) {
  struct Case {
    const char* name;
    Env env;
    Args args;
    Devices devices;
    std::string lock_directory;
    std::string console_list;
    // nullopt expects the variable to be reported as unset, "" expects it as set but empty.
    std::optional<std::string> ui, term;
    int delay_unit_ms;
  };
  // Index 0 is COM1, so in the "set" row NIMBATH_COM2 replaces entry 1 and NIMBATH_COM4 entry 3,
  // while the other two keep these defaults.
  const Devices standard = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
  // In the last row -d also wins over NIMBATH_COM1, although that variable names a single port and
  // the option names them all.
  const Case cases[] = {
      {"unset", {}, {}, standard, "/run/lock", "", std::nullopt, std::nullopt, 20},
      {"set",
       {{"NIMBATH_COM2", "/dev/ttyUSB0"},
        {"NIMBATH_COM4", "/dev/ttyACM1"},
        {"NIMBATH_LOCK_DIR", "/var/lock"},
        {"NIMBATH_CONSOLE_LIST", "/tmp/consoles"},
        {"NIMBATH_UI", "curses"},
        {"TERM", "xterm"},
        {"NIMBATH_DELAY_UNIT_MS", "0"}},
       {},
       {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyS2", "/dev/ttyACM1"},
       "/var/lock",
       "/tmp/consoles",
       "curses",
       "xterm",
       0},
      {"empty",
       {{"NIMBATH_COM3", ""},
        {"NIMBATH_LOCK_DIR", ""},
        {"NIMBATH_CONSOLE_LIST", ""},
        {"NIMBATH_UI", ""},
        {"TERM", ""},
        {"NIMBATH_DELAY_UNIT_MS", ""}},
       {},
       standard,
       "/run/lock",
       "",
       "",
       "",
       20},
      {"--device for every port",
       {{"NIMBATH_COM1", "/dev/ttyUSB0"}},
       {"-d", "/dev/ttyACM0"},
       {"/dev/ttyACM0", "/dev/ttyACM0", "/dev/ttyACM0", "/dev/ttyACM0"},
       "/run/lock",
       "",
       std::nullopt,
       std::nullopt,
       20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Args args = c.args;
    args.push_back("MULTI");
    const OptionsResult r = Parse(args, c.env);
    // A failure here leaves the whole test, so the rows after it are not tried; the trace above
    // names the row that failed.
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.serial.devices, c.devices);
    EXPECT_EQ(r.options.serial.lock_directory, c.lock_directory);
    EXPECT_EQ(r.options.serial.console_list, c.console_list);
    EXPECT_EQ(r.options.window.ui, c.ui);
    EXPECT_EQ(r.options.window.term, c.term);
    EXPECT_EQ(r.options.delay_unit_ms, c.delay_unit_ms);
  }
}

TEST(Options, ErrorsInTheWordsOfTheGnuTools) {
  struct Case {
    Args args;
    Env env;
    std::string error;
  };
  // A bad value is reported under its source: the long option name, even when -C was typed, or the
  // variable. The two overlong commands have 61 characters (2 + 59 and 4 + 57), one more than the
  // limit, and the text shows only their beginning. A command with a control character is not
  // quoted at all, which keeps the message on one line.
  const Case cases[] = {
      {{"--foo", "MULTI"}, {}, "unrecognized option '--foo'"},
      {{"-x"}, {}, "invalid option -- 'x'"},
      {{"-C"}, {}, "option requires an argument -- 'C'"},
      {{"--device"}, {}, "option '--device' requires an argument"},
      {{"--flow", "xon"}, {}, "--flow: 'xon' is neither rtscts nor none"},
      {{"MULTI"}, {{"NIMBATH_FLOW", "yes"}}, "NIMBATH_FLOW: 'yes' is neither rtscts nor none"},
      {{"--call-limit", "0"}, {}, "--call-limit: '0' is not a number of minutes from 1 to 1440"},
      {{"--call-limit", "2x"}, {}, "--call-limit: '2x' is not a number of minutes from 1 to 1440"},
      {{"--init", "AT\rATDT911"},
       {},
       "--init: the modem command holds a control or non-ASCII character"},
      {{"MULTI"},
       {{"NIMBATH_INIT", "ATZ\n"}},
       "NIMBATH_INIT: the modem command holds a control or non-ASCII character"},
      {{"--init", ""}, {}, "--init: an empty modem command"},
      {{"--init", "AT" + std::string(59, 'S')},
       {},
       "--init: 'ATSSSSSSSSSSSSSSSSSS...' is longer than 60 characters (the modem's command "
       "line)"},
      {{"MULTI"},
       {{"NIMBATH_INIT", "AT&F" + std::string(57, '1')}},
       "NIMBATH_INIT: 'AT&F1111111111111111...' is longer than 60 characters (the modem's "
       "command line)"},
      {{"-C", ""}, {}, "--directory: an empty directory name"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.args, c.env).error, c.error) << ::testing::PrintToString(c.args);
  }
}

// Each text is what glibc's getopt_long prints for the same table with opterr on. The cases run
// in order, so a value getopt_long left from the case before must not leak into the next text.
TEST(Options, LongOptionErrorsInGetoptLongsOwnWords) {
  struct Case {
    Args args;
    std::string error;
  };
  // An abbreviation that fits one option is reported under the full name, so "--pl=yes" speaks of
  // '--plain'. An ambiguous or unknown one is quoted as typed, including any "=value".
  // "--version=" counts as having an argument, though an empty one. The "-x" and "-C" rows follow
  // long-option errors and would show a long name left over from them.
  const Case cases[] = {
      {{"--plain=yes"}, "option '--plain' doesn't allow an argument"},
      {{"--help=x"}, "option '--help' doesn't allow an argument"},
      {{"--check=1", "PARSE"}, "option '--check' doesn't allow an argument"},
      {{"--pl=yes"}, "option '--plain' doesn't allow an argument"},
      {{"--version="}, "option '--version' doesn't allow an argument"},
      {{"--c"}, "option '--c' is ambiguous; possibilities: '--check' '--call-limit'"},
      {{"-x"}, "invalid option -- 'x'"},
      {{"--d=/dev/x"}, "option '--d=/dev/x' is ambiguous; possibilities: '--directory' '--device'"},
      {{"--de"}, "option '--device' requires an argument"},
      {{"--call"}, "option '--call-limit' requires an argument"},
      {{"--foo=bar"}, "unrecognized option '--foo=bar'"},
      {{"--plainer"}, "unrecognized option '--plainer'"},
      {{"-C"}, "option requires an argument -- 'C'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.args).error, c.error) << ::testing::PrintToString(c.args);
  }
}

TEST(Options, AbbreviationsThatGetoptLongAcceptsStillWork) {
  // Each prefix is long enough to fit one option only: "--di" and "--dev" part --directory from
  // --device, "--ch" and "--ca" part --check from --call-limit.
  const OptionsResult r = Parse({"--di=/w", "--dev", "/dev/ttyUSB0", "--in", "ATZ", "--fl=rtscts",
                                 "--tr", "t.log", "--pl", "--ch", "--ca=5", "--vers", "PARSE"});
  ASSERT_EQ(r.error, "");
  const Options& o = r.options;
  EXPECT_EQ(o.directory, "/w");
  EXPECT_EQ(o.serial.devices[0], "/dev/ttyUSB0");
  EXPECT_EQ(o.serial.set_up_commands, Args{"ATZ"});
  EXPECT_TRUE(o.serial.hardware_flow);
  EXPECT_EQ(o.trace, "t.log");
  EXPECT_TRUE(o.plain);
  EXPECT_TRUE(o.check);
  EXPECT_EQ(o.call_limit_minutes, 5);
  EXPECT_EQ(o.info, Options::Info::kVersion);
  EXPECT_EQ(o.command_args, Args{"PARSE"});
}

TEST(Options, ASetUpCommandOfSixtyCharactersIsSent) {
  // 2 + 58 makes exactly 60 characters, the longest command accepted; the error table covers 61.
  const std::string longest = "AT" + std::string(58, 'S');
  EXPECT_EQ(Parse({"--init", longest, "MULTI"}).options.serial.set_up_commands, Args{longest});
}

TEST(Options, HelpAndVersion) {
  EXPECT_EQ(Parse({"-h"}).options.info, Options::Info::kHelp);
  EXPECT_EQ(Parse({"--help", "MULTI"}).options.info, Options::Info::kHelp);
  EXPECT_EQ(Parse({"--version"}).options.info, Options::Info::kVersion);
  // After MULTI the options have ended, so --help belongs to the command line and no help is asked
  // for.
  EXPECT_EQ(Parse({"MULTI", "--help"}).options.info, Options::Info::kNone);
  // --help still answers when a variable is wrong, so the user can read how to fix it.
  EXPECT_EQ(Parse({"--help"}, {{"NIMBATH_FLOW", "bad"}}).error, "");
  const std::string help = HelpText();
  for (const char* word : {"--directory", "--device", "--init", "--flow", "--trace", "--plain",
                           "--check", "--call-limit", "--version", "NIMBATH_COM1", "NIMBATH_UI",
                           "NIMBATH_TRACE", "NIMBATH_INIT", "NIMBATH_FLOW", "NIMBATH_CALL_LIMIT",
                           "NIMBATH_LOCK_DIR", "NIMBATH_DELAY_UNIT_MS", "NIMBATH_CONSOLE_LIST"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

TEST(Options, DelayUnit) {
  // 20 is the answer for whatever is unusable, not the nearest bound: "-1" gives 20 rather than 0.
  // "0" is a valid unit and must not be mistaken for a failed conversion.
  EXPECT_EQ(DelayUnitMs(nullptr), 20);
  EXPECT_EQ(DelayUnitMs(""), 20);
  EXPECT_EQ(DelayUnitMs("0"), 0);
  EXPECT_EQ(DelayUnitMs("5"), 5);
  EXPECT_EQ(DelayUnitMs("-1"), 20);
  EXPECT_EQ(DelayUnitMs("x"), 20);
  // This value is above 60000 and also too large for a 32-bit int, so it must be refused rather
  // than wrapped into some smaller number.
  EXPECT_EQ(DelayUnitMs("99999999999"), 20);
}

}  // namespace
}  // namespace nimbath
