#include "nmbcom/startup/settings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "nmbcom/startup/program_end.h"

namespace nimbath {
namespace {

// A record of 14 items with the given port, speed, method, number, zone, adjust and pace.
std::string Record(const std::string& port, const std::string& speed, const std::string& method,
                   const std::string& number, const std::string& zone, const std::string& adjust,
                   const std::string& pace) {
  return "i1,i2,i3,i4," + port + "," + speed + "," + method + "," + number + ",i9," + zone + "," +
         adjust + ",i12," + pace + ",i14\r\n";
}

SessionConfig Parse(const std::string& bytes) {
  std::istringstream in(bytes);
  return ParseSettings(in);
}

TEST(Settings, ReadsARecord) {
  const SessionConfig c = Parse(Record("2", "2400", "PULSE", "1-800-555-1212", "3", "1", "100"));
  EXPECT_EQ(c.port_text, "2");
  EXPECT_EQ(c.speed_text, "2400");
  EXPECT_EQ(c.dial_method, "PULSE");
  EXPECT_EQ(c.telephone_number, "18005551212");
  EXPECT_EQ(c.time_zone_code, "3");
  EXPECT_EQ(c.hour_adjust_code, "1");
  EXPECT_EQ(c.pace_ticks, 100);
  EXPECT_EQ(c.port_number, 2);
  EXPECT_EQ(c.base_address, 760);
  EXPECT_EQ(c.irq, 3);
  EXPECT_EQ(c.speed_code, 5);
  EXPECT_EQ(c.receive_buffer_size, 4096);
  EXPECT_EQ(c.transmit_buffer_size, 2048);
  EXPECT_EQ(c.parity_code, 0);
  EXPECT_EQ(c.data_length_code, 3);
  EXPECT_EQ(c.stop_bits_code, 0);
  EXPECT_EQ(c.line_option_code, 4);
}

TEST(Settings, LastRecordWinsEvenWithEmptyValues) {
  const SessionConfig c = Parse(Record("1", "1200", "TONE", "5551212", "2", "2", "50") +
                                Record("3", "", "", "", "", "", ""));
  EXPECT_EQ(c.port_number, 3);
  EXPECT_EQ(c.base_address, 1000);
  EXPECT_EQ(c.irq, 4);
  EXPECT_EQ(c.speed_text, "");
  EXPECT_EQ(c.speed_code, 0);
  EXPECT_EQ(c.dial_method, "");
  EXPECT_EQ(c.telephone_number, "");
  EXPECT_EQ(c.pace_ticks, 36);
}

TEST(Settings, EmptyFileLeavesEverythingEmpty) {
  const SessionConfig c = Parse("");
  EXPECT_EQ(c.telephone_number, "");
  EXPECT_EQ(c.port_text, "");
  EXPECT_EQ(c.port_number, 0);
  EXPECT_EQ(c.base_address, 0);
  EXPECT_EQ(c.irq, 0);
  EXPECT_EQ(c.speed_code, 0);
  EXPECT_EQ(c.pace_ticks, 36);
}

TEST(Settings, IncompleteLastRecordIsAnError) {
  const std::string good = Record("1", "2400", "TONE", "5551212", "2", "2", "36");
  EXPECT_THROW(Parse(good + "a,b,c\r\n"), FileError);
  EXPECT_THROW(Parse(good + "\r\n"), FileError);  // a stray empty line after the record
  EXPECT_THROW(Parse(good + "\n"), FileError);
  EXPECT_NO_THROW(Parse(good));
}

struct ItemCase {
  const char* item;
  int expected;
};

TEST(Settings, PaceBounds) {
  for (const ItemCase& k : {ItemCase{"", 36}, {"35", 36}, {"35.3", 35}, {"36", 36}, {"100", 100},
                            {"100.5", 100}, {"101.5", 102}, {"180", 180}, {"180.6", 181},
                            {"181", 36}, {"abc", 36}, {"-50", 36}}) {
    EXPECT_EQ(Parse(Record("1", "2400", "", "1", "1", "1", k.item)).pace_ticks, k.expected)
        << k.item;
  }
}

TEST(Settings, PortNumberAndTable) {
  struct PortCase {
    const char* item;
    int port, base, irq;
  };
  for (const PortCase& k : {PortCase{"1", 1, 1016, 4}, {" 2", 2, 760, 3}, {"3", 3, 1000, 4},
                            {"4", 4, 744, 3}, {"COM2", 0, 0, 0}, {"5", 5, 0, 0},
                            {"2.5", 2, 760, 3}, {"3.5", 4, 744, 3}}) {
    const SessionConfig c = Parse(Record(k.item, "2400", "", "1", "1", "1", ""));
    EXPECT_EQ(c.port_number, k.port) << k.item;
    EXPECT_EQ(c.base_address, k.base) << k.item;
    EXPECT_EQ(c.irq, k.irq) << k.item;
  }
}

TEST(Settings, SpeedCodes) {
  for (const ItemCase& k :
       {ItemCase{"1200", 4}, {"2400", 5}, {"300", 300}, {"9600", 9600}, {"115200", 115200}}) {
    EXPECT_EQ(Parse(Record("1", k.item, "", "1", "1", "1", "")).speed_code, k.expected) << k.item;
  }
}

TEST(Settings, ValuesThatDoNotFitAreFatal) {
  EXPECT_THROW(Parse(Record("40000", "2400", "", "1", "1", "1", "")), std::overflow_error);
  EXPECT_THROW(Parse(Record("1", "99999999999", "", "1", "1", "1", "")), std::overflow_error);
}

TEST(Settings, DialMethodAndNumber) {
  EXPECT_EQ(Parse(Record("1", "2400", "<NA>", "1", "1", "1", "")).dial_method, "");
  EXPECT_EQ(Parse(Record("1", "2400", "<na>", "1", "1", "1", "")).dial_method, "<na>");
  EXPECT_EQ(Parse(Record("1", "2400", "", "(800) 555-12-12", "1", "1", "")).telephone_number,
            "(800) 5551212");
  EXPECT_EQ(Parse(Record("1", "2400", "", "\"555,,1212\"", "1", "1", "")).telephone_number,
            "555,,1212");
}

TEST(Settings, SameRecordWithLinuxLineEnds) {
  const std::string dos = Record("2", "2400", "TONE", "555-1212", "2", "1", "72") +
                          Record("1", "1200", "TONE", "555-9999", "4", "2", "90");
  std::string unix_ends;
  for (char ch : dos) {
    if (ch != '\r') unix_ends.push_back(ch);
  }
  const SessionConfig a = Parse(dos), b = Parse(unix_ends);
  EXPECT_EQ(a.telephone_number, "5559999");
  EXPECT_EQ(b.telephone_number, a.telephone_number);
  EXPECT_EQ(b.pace_ticks, a.pace_ticks);
  EXPECT_EQ(b.port_number, a.port_number);
  EXPECT_EQ(b.time_zone_code, a.time_zone_code);
}

TEST(Numbers, NumericValueAndRounding) {
  EXPECT_EQ(NumericValue("  42abc"), 42);
  EXPECT_EQ(NumericValue("-3.25"), -3.25);
  EXPECT_EQ(NumericValue("+7"), 7);
  EXPECT_EQ(NumericValue(".5"), 0.5);
  EXPECT_EQ(NumericValue("abc"), 0);
  EXPECT_EQ(NumericValue(""), 0);
  EXPECT_EQ(NumericValue("-"), 0);
  EXPECT_EQ(RoundHalfEven(0.5), 0);
  EXPECT_EQ(RoundHalfEven(1.5), 2);
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(-2.5), -2);
  EXPECT_EQ(RoundHalfEven(2.6), 3);
}

TEST(Numbers, HexTextToInteger) {
  EXPECT_EQ(HexTextToInteger("3F8"), 1016);
  EXPECT_EQ(HexTextToInteger("2f8"), 760);
  EXPECT_EQ(HexTextToInteger("3E8"), 1000);
  EXPECT_EQ(HexTextToInteger("2E8"), 744);
  EXPECT_EQ(HexTextToInteger("FFFF"), 65535);
  EXPECT_EQ(HexTextToInteger("10000"), 0);  // 16 bits
}

}  // namespace
}  // namespace nimbath
