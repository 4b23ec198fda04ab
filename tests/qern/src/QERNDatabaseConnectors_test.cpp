/*
 * Checks the string connector, which reads and writes the server's wire form in memory without a
 * real connection. Typed reads turn wire values into the text shown to the user, typed writes turn
 * them back, and both tables run one connector per row. The remaining tests follow the read
 * position through stored data, its end and a truncated value, then carry written data over to a
 * clone.
 */
#include "qern/src/QERNDatabaseConnectors.h"

#include <gtest/gtest.h>

#include "qern/src/QERNFieldValues.h"
#include "qern/src/QERNParams.h"
#include "qern/src/QERNValues.h"
#include "tests/qern/src/MemoryConnector.h"

namespace vd {
namespace {

using test::wireString;

TEST(QERNConnectorDatabaseTest, TypedValuesReadAsTheClientShowsThem) {
  struct Case {
    int type;
    std::string wire;
    std::string expected;
    const char* why;
  };
  // Expected dates, times and floats are built with the same conversion functions the program
  // uses, so the rows hold whatever formats the machine's locale sets. Unreadable or empty dates
  // and times come out as the null text, while an empty value of the uncompared type stays empty.
  const Case cases[] = {
      {kQERNFieldNotComparable, "", "", "an empty text of an unconverted type stays empty"},
      {kQERNFieldText, "abc", "abc", "text as it is"},
      {kQERNFieldDate, "", kQERNNulString, "an empty date is the null value"},
      {kQERNFieldTime, "", kQERNNulString, "an empty time is the null value"},
      {kQERNFieldDateTime, "2412", kQERNNulString, "a date-time too short to show is the null value"},
      {kQERNFieldDate, "24122023", DateSrvToClient("24122023"), "a date in the user's format"},
      {kQERNFieldTime, "134500", TimeSrvToClient("134500"), "a time in the user's format"},
      {kQERNFieldDateTime, "24122023134500", DateTimeSrvToClient("24122023134500"), "a date-time"},
      {kQERNFieldFloat, "3.25", FloatSrvToClient("3.25"), "the locale's decimal separator"},
  };
  for (const Case& c : cases) {
    TQERNStringConnector connector(wireString(c.wire));
    EXPECT_EQ(connector.readTypedValue(c.type), c.expected) << c.why;
  }
}

TEST(QERNConnectorDatabaseTest, TypedValuesWriteInTheServersForms) {
  struct Case {
    int type;
    std::string value;
    std::string wire;
    const char* why;
  };
  // The null marker is the single byte FE with no length byte before it, and an empty value is a
  // single zero length byte. The two must stay distinct, or null and empty would merge on the
  // server.
  const Case cases[] = {
      {kQERNFieldDate, kQERNNulString, "\xFE", "the null value of a date is the null marker, not a date"},
      {kQERNFieldDate, "", std::string(1, '\0'), "an empty value is written unconverted"},
      {kQERNFieldDate, DateSrvToClient("24122023"), wireString("24122023"), "a shown date back in the server form"},
      {kQERNFieldTime, TimeSrvToClient("134500"), wireString("134500"), "a time, seconds as 00"},
      {kQERNFieldDateTime, DateTimeSrvToClient("24122023134500"), wireString("24122023134500"), "a date-time"},
      {kQERNFieldDate, "no date", wireString("30121899"), "an unreadable date is day 0"},
      {kQERNFieldFloat, FloatSrvToClient("3.25"), wireString("3.25"), "the server's decimal point"},
      {kQERNFieldText, "3.25", wireString("3.25"), "other types unchanged"},
  };
  for (const Case& c : cases) {
    TQERNStringConnector connector;
    connector.writeTypedValue(c.value, c.type);
    EXPECT_EQ(connector.getDataString(), c.wire) << c.why;
  }
}

TEST(QERNStringConnectorTest, ReadsAStoredStringAsTheServerWouldSendIt) {
  TQERNStringConnector connector(wireString("item") + "\x01" + wireString("rest"));
  EXPECT_TRUE(connector.isConnected());
  EXPECT_TRUE(connector.connect("any", "1", false));
  EXPECT_EQ(connector.readString(), "item");
  // The result is 1 without a byte being consumed, which the next read proves by still finding the
  // stored 1.
  EXPECT_EQ(connector.receiveConfirmation(true), 1) << "a stored item has no confirmation to read";
  EXPECT_EQ(connector.readByte(), 1) << "so the byte is still there";
  EXPECT_EQ(connector.readString(), "rest");
  EXPECT_FALSE(connector.hasIncomingData());
  EXPECT_EQ(connector.readString(), "") << "past the end a string reads empty";
  EXPECT_EQ(connector.readByte(), 0);
  EXPECT_THROW(connector.readWord(), QERNConnectException) << "a value wider than a byte past the end";
  EXPECT_EQ(connector.container(), nullptr);
}

TEST(QERNStringConnectorTest, AnEmptyStringHasNothingToReadButAZero) {
  TQERNStringConnector connector;
  EXPECT_FALSE(connector.hasIncomingData());
  EXPECT_EQ(connector.readByte(), 0);
  // The length byte announces 5 characters but only 2 follow, so the read throws. The literal is
  // split because the hex escape would otherwise swallow "a" and "b" as further digits.
  TQERNStringConnector partial(std::string("\x05" "ab"));
  EXPECT_THROW(partial.readRawString(), Exception) << "a value cut inside the string";
}

TEST(QERNStringConnectorTest, WritesCollectIntoTheDataStringAndClonesCopyIt) {
  TQERNStringConnector connector;
  TQERNParams params;
  params.setParam("name", "value");
  params.saveToStream(connector);
  connector.writeBoolean(false);
  const std::string data = connector.getDataString();
  // The empty name closes the parameter list; the byte 5 after it is the false written by
  // writeBoolean.
  EXPECT_EQ(data, wireString("name") + wireString("value") + wireString("") + "\x05");

  // The clone reads from the start of what the original has written, first the list up to its
  // empty name and then the boolean. The caller ends it with Free.
  TQERNConnector* copy = connector.clone();
  ASSERT_NE(copy, nullptr);
  TQERNParams read;
  read.loadFromStream(*copy);
  EXPECT_EQ(read.getParam("name"), "value");
  EXPECT_FALSE(copy->readBoolean());
  copy->Free();
}

}  // namespace
}  // namespace vd
