/*
 * Checks the conversions between the server's fixed-width dates and times, the user's display
 * formats and date-time numbers, and the comparison of two typed field values. Server texts are
 * judged by length first and then by whether their digits form a valid date or time. The
 * comparison builds on these conversions, since values are compared by what their types mean
 * rather than as text alone. The fixture replaces the global formats for each test and restores
 * them afterwards.
 */
#include "qern/src/QERNFieldValues.h"

#include <gtest/gtest.h>

#include "lib/common/vdFloatText.h"
#include "lib/common/vdFormatSettings.h"
#include "qern/src/QERNValues.h"

namespace vd {
namespace {

// The program's own formats on a day-first locale, whatever the machine's locale.
class QERNFieldValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = FormatSettings();
    TFormatSettings settings = saved_;
    settings.DateSeparator = '.';
    settings.TimeSeparator = ':';
    settings.ShortDateFormat = "d.m.yyyy";
    settings.LongDateFormat = "d.m.yyyy";
    settings.ShortTimeFormat = "h:nn";
    settings.LongTimeFormat = "hh:nn";
    SetFormatSettings(settings);
  }
  void TearDown() override { SetFormatSettings(saved_); }

 private:
  TFormatSettings saved_;
};

// No valid row produces -7, so a returned default cannot be mistaken for a real result such as 0,
// which is day 0.
constexpr TDateTime kDefault = -7;

TEST_F(QERNFieldValuesTest, ServerDates) {
  struct Case {
    std::string text;
    TDateTime expected;
    const char* why;
  };
  // Lengths from 8 to 18 are accepted and only the first 8 characters are read; 7 and 19 give the
  // default. The digits must also form a real date, so 31 February fails despite its correct
  // length.
  const Case cases[] = {
      {"31122009", EncodeDate(2009, 12, 31), "plain"},
      {"29022024", EncodeDate(2024, 2, 29), "leap day"},
      {"31022024", kDefault, "31 February"},
      {"3112200", kDefault, "7 characters"},
      {"31122009123456789x", EncodeDate(2009, 12, 31), "18 characters: the first 8 count"},
      {"31122009123456789xy", kDefault, "19 characters"},
      {"ab122009", kDefault, "day no number reads 0"},
      {"00000000", kDefault, "all zero"},
  };
  for (const Case& c : cases) EXPECT_EQ(IntDateSrvToClient(c.text, kDefault), c.expected) << c.why;
}

TEST_F(QERNFieldValuesTest, ServerTimesAndDateTimes) {
  EXPECT_EQ(IntTimeSrvToClient("235959", kDefault), EncodeTime(23, 59, 59, 0));
  // The length is right but hour 24 and minute 60 are out of range, so the default is returned.
  EXPECT_EQ(IntTimeSrvToClient("246000", kDefault), kDefault);
  EXPECT_EQ(IntTimeSrvToClient("2359", kDefault), 0);  // any other length: 0, not the default

  struct Case {
    std::string text;
    TDateTime expected;
    const char* why;
  };
  // Dates before day 0 are negative, with the time still counted away from zero: 29.12.1899 is day
  // -1 and 06:00 is 0.25, giving -1.25. Adding the time would give -0.75, which is a different
  // moment.
  const Case cases[] = {
      {"31122009", EncodeDate(2009, 12, 31), "8 characters: the date alone"},
      {"311220092359", kDefault, "12 characters"},
      {"3112200923595", kDefault, "13 characters"},
      {"31122009235900", EncodeDateTime(2009, 12, 31, 23, 59, 0, 0), "14 characters"},
      {"30121899120000", 0.5, "noon of day 0"},
      {"29121899060000", -1.25, "before day 0 the time is subtracted"},
      {"31022009120000", kDefault, "no date"},
      {"31122009250000", kDefault, "no time"},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(IntDateTimeSrvToClient(c.text, kDefault), c.expected) << c.why;
}

TEST_F(QERNFieldValuesTest, ClientToServerRoundTrips) {
  // The 42 seconds are there to be lost: the server form writes seconds as 00, so the round trip
  // returns 09:05:00.
  const TDateTime moment = EncodeDateTime(2024, 3, 7, 9, 5, 42, 0);
  EXPECT_EQ(IntDateClientToSrv(moment), "07032024");
  EXPECT_EQ(IntTimeClientToSrv(moment), "090500");
  EXPECT_EQ(IntDateTimeClientToSrv(moment), "07032024090500");
  EXPECT_DOUBLE_EQ(IntDateTimeSrvToClient(IntDateTimeClientToSrv(moment), 0), EncodeDateTime(2024, 3, 7, 9, 5, 0, 0));
  EXPECT_DOUBLE_EQ(IntDateSrvToClient(IntDateClientToSrv(moment), 0), EncodeDate(2024, 3, 7));
}

TEST_F(QERNFieldValuesTest, DisplayTexts) {
  EXPECT_EQ(DateSrvToClient("07032024"), "7.3.2024");
  // Text of the wrong length shows as empty: 7 characters for a date here, 5 for a time and 13 for
  // a date-time below.
  EXPECT_EQ(DateSrvToClient("0703202"), "");
  EXPECT_EQ(TimeSrvToClient("090500"), "09:05");
  EXPECT_EQ(TimeSrvToClient("09050"), "");
  EXPECT_EQ(DateTimeSrvToClient("07032024090500"), "7.3.2024 09:05");
  EXPECT_EQ(DateTimeSrvToClient("0703202409050"), "");
}

TEST_F(QERNFieldValuesTest, FloatSeparators) {
  const char separator = LocaleDecimalSeparator();
  // Only the first point is converted, so a comma locale gives "1,5.0". The expected text is built
  // from the machine's separator, since the fixture does not change it.
  const std::string client = std::string("1") + separator + "5.0";
  EXPECT_EQ(FloatSrvToClient("1.5.0"), separator == '.' ? "1.5.0" : client);
  EXPECT_EQ(FloatClientToSrv(FloatSrvToClient("12.25")), "12.25");
  EXPECT_EQ(FloatSrvToClient("12"), "12");
}

TEST_F(QERNFieldValuesTest, LocalDateTimeTexts) {
  TDateTime value = 0;
  ASSERT_TRUE(tryLocalStrToDateTime("7.3.2024", value));
  EXPECT_DOUBLE_EQ(value, EncodeDate(2024, 3, 7));
  ASSERT_TRUE(tryLocalStrToDateTime("7.3.2024 09:05", value));
  EXPECT_DOUBLE_EQ(value, EncodeDateTime(2024, 3, 7, 9, 5, 0, 0));
  // A time alone is accepted and falls on day 0, so the value is just the fraction of the day. A
  // date alone gives midnight.
  ASSERT_TRUE(tryLocalStrToDateTime("09:05", value));
  EXPECT_DOUBLE_EQ(value, EncodeTime(9, 5, 0, 0));
  EXPECT_FALSE(tryLocalStrToDateTime("", value));
  EXPECT_FALSE(tryLocalStrToDateTime("soon", value));
}

TEST_F(QERNFieldValuesTest, FieldTypesOnTheWire) {
  EXPECT_EQ(QERNFieldTypeToInt(kQERNFieldText), 3);
  EXPECT_EQ(IntToQERNFieldType(3), kQERNFieldText);
  EXPECT_EQ(IntToQERNFieldType(0x83), kQERNFieldText);  // the high bit is a flag
  // Each type from 0 to 126 must survive the trip to the wire and back unchanged.
  for (int type = 0; type < 127; ++type) EXPECT_EQ(IntToQERNFieldType(QERNFieldTypeToInt(type)), type);

  int record = 0;
  // The action follows from which record exists: both mean update, only the second means insert,
  // only the first means delete. Only the presence of the pointers matters here, so any address
  // will do.
  EXPECT_EQ(getQERNAction(&record, &record), qaUpdate);
  EXPECT_EQ(getQERNAction(nullptr, &record), qaInsert);
  EXPECT_EQ(getQERNAction(&record, nullptr), qaDelete);
  EXPECT_EQ(getQERNAction(nullptr, nullptr), qaNone);
}

TEST_F(QERNFieldValuesTest, CompareFieldValues) {
  const std::string nul = kQERNNulString;
  struct Case {
    int type1;
    std::string value1;
    int type2;
    std::string value2;
    int expected;
    const char* why;
  };
  // The checks run in order: a type that cannot be compared gives -2, even for equal values, then
  // null sorts before empty and empty before text. After that the types decide. "10" is above "9"
  // as integers but below it when the first type is text, and a time against a date falls back to
  // text, where "10:00" precedes "9.3.2024".
  const Case cases[] = {
      {kQERNFieldNotComparable, "a", kQERNFieldText, "a", -2, "not comparable"},
      {kQERNFieldText, "a", kQERNFieldNotComparable, "a", -2, "not comparable second"},
      {kQERNFieldText, nul, kQERNFieldText, nul, 0, "both null"},
      {kQERNFieldText, "", kQERNFieldText, "", 0, "both empty"},
      {kQERNFieldText, nul, kQERNFieldText, "", -1, "null first"},
      {kQERNFieldText, "", kQERNFieldText, nul, 1, "null second"},
      {kQERNFieldText, "", kQERNFieldText, "a", -1, "empty first"},
      {kQERNFieldText, "b", kQERNFieldText, "", 1, "empty second"},
      {kQERNFieldDate, "7.3.2024", kQERNFieldText, "7.3.2024 00:00", 0, "same minute"},
      {kQERNFieldDateTime, "7.3.2024 09:05", kQERNFieldDateTime, "7.3.2024 09:06", -1, "minutes"},
      {kQERNFieldDate, "8.3.2024", kQERNFieldDate, "7.3.2024", 1, "dates"},
      {kQERNFieldTime, "10:00", kQERNFieldTime, "09:59", 1, "times"},
      {kQERNFieldTime, "10:00", kQERNFieldDate, "9.3.2024", -1, "time with a date: compared as text"},
      {kQERNFieldInteger, "10", kQERNFieldInteger, "9", 1, "numbers, not texts"},
      {kQERNFieldFloat, "2", kQERNFieldText, "10", -1, "float with text"},
      {kQERNFieldInteger, "abc", kQERNFieldInteger, "0", 0, "no number reads 0"},
      {kQERNFieldText, "10", kQERNFieldInteger, "9", -1, "text first: compared as text"},
      {kQERNFieldText, "ABC", kQERNFieldText, "abc", 0, "text ignoring case"},
      {kQERNFieldText, "apple", kQERNFieldText, "Banana", -1, "text order"},
      {kQERNFieldText, encodeQERNWide(u"\u05D0"), kQERNFieldText, encodeQERNWide(u"\u05D1"), -1, "wide texts"},
      {kQERNFieldText, encodeQERNWide(u"\u00C9T\u00C9"), kQERNFieldText, "\xE9t\xE9", 0, "wide with code page"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareFieldsValues(c.type1, c.value1, c.type2, c.value2), c.expected) << c.why;
  }
}

}  // namespace
}  // namespace vd
