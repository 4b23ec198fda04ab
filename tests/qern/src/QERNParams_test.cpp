#include "qern/src/QERNParams.h"

#include <gtest/gtest.h>

#include <deque>
#include <variant>

namespace vd {
namespace {

// Stands in for a connector: what is written can be read back in the same order; reading past the end
// gives empty strings, as a file connector does at its end.
class FakeConnector {
 public:
  std::string readString() { return take<std::string>(); }
  std::u16string readWideString() { return take<std::u16string>(); }
  void writeString(const std::string& s) { items.emplace_back(s); }
  void writeWideString(const std::u16string& s) { items.emplace_back(s); }
  TQERNTextEncoding textEncoding() const { return encoding; }

  std::deque<std::variant<std::string, std::u16string>> items;
  TQERNTextEncoding encoding;

 private:
  template <class T>
  T take() {
    if (items.empty()) return T();
    T value = std::get<T>(items.front());
    items.pop_front();
    return value;
  }
};

TEST(QERNParamsTest, WriteAndReadRoundTrip) {
  TQERNParams params;
  params.setParam("server", "alpha");
  params.setParamW("greeting", u"caf\u00E9");
  params.setParamU("null", kQERNNulString);
  FakeConnector connector;
  params.saveToStream(connector);
  ASSERT_EQ(connector.items.size(), 7u);
  EXPECT_EQ(std::get<std::string>(connector.items.back()), "");

  TQERNParams read;
  read.setParam("stale", "x");
  read.loadFromStream(connector);
  EXPECT_TRUE(connector.items.empty());
  ASSERT_EQ(read.Count(), 3);
  EXPECT_EQ(read.getParam("server"), "alpha");
  EXPECT_EQ(read.getParamW("greeting"), u"caf\u00E9");
  EXPECT_EQ(read.getParamU("null"), kQERNNulString);
}

TEST(QERNParamsTest, ABlockKeepsTheTextEncodingOfTheConnectionItCameFrom) {
  for (const TQERNTextEncoding encoding : {kQERNCodePageText, kQERNUTF8Text}) {
    FakeConnector connector;
    connector.encoding = encoding;
    connector.writeString("greeting");
    connector.writeWideString(u"\u05E9\u05DC");
    connector.writeString("");
    TQERNParams params(encoding.utf8 ? kQERNCodePageText : kQERNUTF8Text);
    params.loadFromStream(connector);
    EXPECT_EQ(params.textEncoding().utf8, encoding.utf8);
    EXPECT_EQ(isQERNWide(params.getParamU("greeting")), encoding.utf8);
    EXPECT_EQ(params.getParamW("greeting"), encoding.utf8 ? u"\u05E9\u05DC" : u"??") << encoding.utf8;
  }
}

TEST(QERNParamsTest, ReadingKeepsDuplicatesThenSortsAndReplacesAgain) {
  FakeConnector connector;
  for (const auto& [name, value] : {std::pair{"b", u"1"}, {"a", u"2"}, {"B", u"3"}}) {
    connector.writeString(name);
    connector.writeWideString(value);
  }
  connector.writeString(kQERNNulString);  // the NUL string ends the block as an empty name does
  connector.writeString("after");

  TQERNParams params;
  params.loadFromStream(connector);
  ASSERT_EQ(params.Count(), 3);
  EXPECT_TRUE(params.Sorted());
  EXPECT_EQ(params.Get(0), "a");
  EXPECT_EQ(params.getSecond(1), "1");  // duplicates in arrival order
  EXPECT_EQ(params.getSecond(2), "3");
  EXPECT_EQ(std::get<std::string>(connector.items.front()), "after");

  params.setParam("a", "new");
  EXPECT_EQ(params.Count(), 3);
  EXPECT_EQ(params.getParam("a"), "new");
}

TEST(QERNParamsTest, AStreamThatEndsWithoutTerminatorEndsTheBlock) {
  FakeConnector connector;
  connector.writeString("only");
  TQERNParams params;
  params.loadFromStream(connector);
  ASSERT_EQ(params.Count(), 1);
  EXPECT_EQ(params.getParamW("only", u"d"), u"");
}

TEST(QERNParamsTest, AFailedReadLeavesTheListSortedAgain) {
  struct Failing {
    int reads = 0;
    std::string readString() {
      if (++reads > 2) throw std::runtime_error("connection lost");
      return "n" + std::to_string(reads);
    }
    std::u16string readWideString() { return u"v"; }
    TQERNTextEncoding textEncoding() const { return {}; }
  } connector;
  TQERNParams params;
  EXPECT_THROW(params.loadFromStream(connector), std::runtime_error);
  EXPECT_TRUE(params.Sorted());
  EXPECT_TRUE(params.replaceExisting());
  EXPECT_EQ(params.Count(), 2);
}

}  // namespace
}  // namespace vd
