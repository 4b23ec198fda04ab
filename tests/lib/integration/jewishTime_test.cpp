/*
 * Checks the start and end of daylight saving as derived from the Tishri molad, and the 44-byte
 * record made from them for the registry. The table cases compare whole dates, the molad tests
 * check the arithmetic underneath over long ranges, and the fixture tests follow
 * setDaylightSavingToRegistry through to the TZI value. The fixture works on the machine hive of
 * platform::RegKey, so its tests begin with that hive writable and its Microsoft tree removed.
 */
#include "lib/integration/jewishTime.h"

#include <gtest/gtest.h>

#include <vector>

#include "lib/common/vdDateUtils.h"
#include "platform/Registry.h"

namespace vd {
namespace {

// The start takes its year from the date, while the end has a year of its own because it follows
// the molad chosen for the date: 20 December 2025 gives 28 March 2025 and 20 September 2026.
struct TransitionCase {
  int year, month, day;           // the date asked for
  int startMonth, startDay;       // daylight saving starts (a Friday of the date's year)
  int endYear, endMonth, endDay;  // and ends (a Sunday after the Tishri molad)
  const char* why;
};

class DaylightSavingDays : public ::testing::TestWithParam<TransitionCase> {};

TEST_P(DaylightSavingDays, StartAndEnd) {
  const TransitionCase& c = GetParam();
  // Noon rather than midnight: both functions have to drop the time of day, since their results
  // are compared for exact equality with whole dates.
  double date = EncodeDate(c.year, c.month, c.day) + 0.5;
  EXPECT_EQ(daylightSavingStart(date), EncodeDate(c.year, c.startMonth, c.startDay)) << c.why;
  EXPECT_EQ(daylightSavingEnd(date), EncodeDate(c.endYear, c.endMonth, c.endDay)) << c.why;
  // DayOfWeek counts from Sunday as 1, so 6 is a Friday.
  EXPECT_EQ(DayOfWeek(daylightSavingStart(date)), 6) << c.why;
  EXPECT_EQ(DayOfWeek(daylightSavingEnd(date)), 1) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Years, DaylightSavingDays,
    ::testing::Values(
        TransitionCase{2008, 6, 15, 3, 28, 2008, 10, 5, "the molad of Tishri 5769 falls on 30 September 2008"},
        TransitionCase{2012, 6, 15, 3, 30, 2012, 9, 23, "2012"},
        TransitionCase{2008, 12, 12, 3, 28, 2008, 10, 5, "73 days after the molad's day: still this Tishri"},
        TransitionCase{2008, 12, 13, 3, 28, 2009, 9, 27, "74 days after it: the next Tishri"},
        TransitionCase{2027, 6, 1, 4, 2, 2027, 10, 10, "2 April 2027 is itself a Friday"},
        TransitionCase{2025, 12, 20, 3, 28, 2026, 9, 20,
                       "the end follows the next Tishri, the start the date's year"}));

TEST(TishriMolad, CycleCorrectionKeepsTheHalakimWithinOneDay) {
  // From the first day of a cycle on to its last, with the correction loop stepping whole cycles.
  for (int32_t day = 2067022 + 30000; day < 2067022 + 60000; day += 97) {
    TMolad molad = FindTishriMolad(day);
    ASSERT_GE(molad.halakim, 0);
    ASSERT_LT(molad.halakim, HalakimPerDay);
    // The molad found may lie up to 73 days before the day asked for. From 74 days on the next one
    // is taken, as with 12 and 13 December 2008 above.
    ASSERT_GT(molad.day, day - 74);
    ASSERT_LE(molad.day, day - 74 + 385) << "a Hebrew year is at most 385 days";
  }
}

TEST(TishriMolad, FirstMoladOfACycleInWholeArithmetic) {
  for (int32_t cycle : {0, 1, 100, 297, 298, 400}) {
    TMolad molad = MoladOfMetonicCycle(cycle);
    // Cycle 0 gives 31524 halakim, which at 25920 to a day is day 1 with 5604 left over. A cycle
    // has about 180 million, so cycle 100 is far beyond 32 bits and the factor has to be widened
    // before the multiplication.
    int64_t halakim = 31524 + static_cast<int64_t>(cycle) * HalakimPerMetonicCycle;
    EXPECT_EQ(molad.day, halakim / HalakimPerDay) << cycle;
    EXPECT_EQ(molad.halakim, halakim % HalakimPerDay) << cycle;
  }
}

std::vector<uint8_t> expectedRecord(uint16_t endMonth, uint16_t endWeekday, uint16_t endWeek, uint16_t startMonth,
                                    uint16_t startWeekday, uint16_t startWeek) {
  std::vector<uint8_t> bytes = {0x88, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xC4, 0xFF, 0xFF, 0xFF};
  for (uint16_t field :
       {uint16_t(0), endMonth, endWeekday, endWeek, uint16_t(2), uint16_t(0), uint16_t(0), uint16_t(0), uint16_t(0),
        startMonth, startWeekday, startWeek, uint16_t(2), uint16_t(0), uint16_t(0), uint16_t(0)}) {
    // Low byte first, whatever the byte order of the host. The 12 leading bytes and sixteen
    // two-byte fields make up the 44 of the record, with the end rule before the start rule.
    bytes.push_back(static_cast<uint8_t>(field));
    bytes.push_back(static_cast<uint8_t>(field >> 8));
  }
  return bytes;
}

constexpr char16_t kIsraelKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\Israel Standard Time";

class TimeZoneRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    // This has to come before the deletion: a read-only hive would refuse it and a record from an
    // earlier test could survive.
    platform::setMachineHiveReadOnly(false);
    platform::RegKey::root(platform::RegRoot::LocalMachine).deleteTree(u"SOFTWARE\\Microsoft");
  }
  void TearDown() override { platform::setMachineHiveReadOnly(false); }
  // An empty result covers both a key that cannot be opened and a value that gave no bytes.
  static std::vector<uint8_t> storedRecord() {
    platform::RegKey key;
    std::vector<uint8_t> data;
    if (platform::RegKey::root(platform::RegRoot::LocalMachine).open(kIsraelKey, platform::RegAccess::Read, key) ==
        platform::RegResult::Success)
      key.readBinary(u"TZI", data);
    return data;
  }
};

TEST_F(TimeZoneRecord, WrittenAsTheYearlyRuleOf2008) {
  platform::RegKey key;
  ASSERT_EQ(
      platform::RegKey::root(platform::RegRoot::LocalMachine).create(kIsraelKey, platform::RegAccess::ReadWrite, key),
      platform::RegResult::Success);
  setDaylightSavingToRegistry(EncodeDate(2008, 6, 15));
  platform::RegValue value;
  ASSERT_EQ(key.queryValue(u"TZI", value), platform::RegResult::Success);
  EXPECT_EQ(value.type, platform::RegType::Binary);
  // Ends on the 1st Sunday of October, starts on the 4th Friday of March, both at 2:00.
  EXPECT_EQ(value.data, expectedRecord(10, 0, 1, 3, 5, 4));
}

TEST_F(TimeZoneRecord, LastOccurrenceOfTheMonthCountsAsItsWeek) {
  // 30 March 2012 is the 5th Friday of March.
  std::array<uint8_t, 44> record = daylightSavingRecord(EncodeDate(2012, 6, 15));
  std::vector<uint8_t> bytes(record.begin(), record.end());
  // Weeks are counted from the start of the month: 23 September 2012 is the 4th Sunday, and stays
  // week 4 although a 5th follows on the 30th.
  EXPECT_EQ(bytes, expectedRecord(9, 0, 4, 3, 5, 5));
}

TEST_F(TimeZoneRecord, NothingWrittenWithoutTheKey) {
  setDaylightSavingToRegistry(EncodeDate(2008, 6, 15));
  EXPECT_FALSE(platform::RegKey::root(platform::RegRoot::LocalMachine).exists(kIsraelKey));
}

TEST_F(TimeZoneRecord, RefusedWriteIsSwallowed) {
  platform::RegKey key;
  ASSERT_EQ(
      platform::RegKey::root(platform::RegRoot::LocalMachine).create(kIsraelKey, platform::RegAccess::ReadWrite, key),
      platform::RegResult::Success);
  // The key is created first, while the hive still accepts it, so that the refusal meets the
  // writing of the value and not a missing key.
  platform::setMachineHiveReadOnly(true);
  EXPECT_NO_THROW(setDaylightSavingToRegistry(EncodeDate(2008, 6, 15)));
  EXPECT_TRUE(storedRecord().empty());
}

TEST_F(TimeZoneRecord, DateOutsideTheCalendarIsSwallowed) {
  platform::RegKey key;
  ASSERT_EQ(
      platform::RegKey::root(platform::RegRoot::LocalMachine).create(kIsraelKey, platform::RegAccess::ReadWrite, key),
      platform::RegResult::Success);
  // A billion days back is some 2.7 million years before any date the calendar can encode. The key
  // exists, so its absence cannot be what makes the call return quietly.
  EXPECT_NO_THROW(setDaylightSavingToRegistry(-1e9));
}

}  // namespace
}  // namespace vd
