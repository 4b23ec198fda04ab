/*
 * Builds chains of criteria items by hand and checks them from three sides: the texts they show,
 * the bytes they become, and the references that keep them alive. The wire tests write a chain
 * through a string connector, read it back with the chain readers and write it again, so that both
 * directions are checked against each other. Most items are held by a Chain owner, while the
 * reference tests work with raw pointers and free them by hand. Leak checks rest on a process-wide
 * count of live items, so each one compares with a value taken earlier in the same test. Debug
 * mode is shared in the same way and is switched back within its test.
 */
#include "qern/src/QERNCriteria.h"

#include <gtest/gtest.h>

#include <memory>

#include "lib/common/vdDebugMode.h"
#include "platform/CodePage.h"
#include "qern/src/QERNDatabaseConnectors.h"
#include "qern/src/QERNExceptions.h"
#include "qern/src/QERNValues.h"
#include "tests/qern/src/CriteriaChain.h"
#include "tests/qern/src/MemoryConnector.h"
#include "tests/qern/src/MemoryDatabaseConnector.h"

namespace vd {
namespace {

using test::wireString;

using test::Chain;

// The encoding must be set before writeChain runs, because the connector produces the bytes while
// it writes. The returned string includes the zero byte that ends the chain.
std::string wireOf(const TChainItem* chain, TQERNTextEncoding encoding = kQERNCodePageText) {
  TQERNStringConnector connector;
  connector.setTextEncoding(encoding);
  writeChain(connector, chain);
  return connector.getDataString();
}

// Gives the text of the whole chain joined with ", ", whereas getDisplayText on an item covers
// that item alone.
std::u16string display(const TChainItem* chain) { return getChainDisplayText(chain); }

// Every kind the wire carries, every value type, nested OR branches and an operator over two chains.
Chain everyKind() {
  // An OR inside the left branch of another OR makes reader and writer recurse twice. The
  // constructor order is left branch, successor, right branch.
  auto* nested = new TOrItem(new TWhereItem("x", nullptr, "1", "="), nullptr, new TWhereItem("y", nullptr, 2, ">"));
  auto* orItem = new TOrItem(nested, nullptr, new TWhereItem("z", nullptr, "ab", "NOT LIKE"));
  // The capital and the blanks are deliberate: a name is stored as "field", and the round trip
  // checks that it comes back so.
  TChainItem* chain = new TChainItem(" Field ", nullptr);
  appendChainItem(chain, new TOrderItem("Sorted", nullptr, true));
  appendChainItem(chain, new TOrderItem("plain", nullptr, false));
  appendChainItem(chain, new TOperatorItem(new TChainItem("a", nullptr), nullptr, "Total",
                                           new TParamItem("b", nullptr, kQERNValueInteger, "4"), "<"));
  appendChainItem(chain, new TParamItem("s", nullptr, "text"));
  appendChainItem(chain, new TParamItem("q", nullptr, kQERNValueQuotedString, "quoted"));
  appendChainItem(chain, new TParamItem("f", nullptr, kQERNValueField, "other.field"));
  appendChainItem(chain, new TParamItem("n", nullptr, kQERNValueInteger, "-17"));
  // The float, date and time texts start in server form and pass through the converters, so the
  // test does not depend on how the client form is spelled.
  appendChainItem(chain, new TParamItem("r", nullptr, kQERNValueFloat, FloatSrvToClient("2.5")));
  appendChainItem(chain, new TParamItem("d", nullptr, kQERNValueDate, DateSrvToClient("24122023")));
  appendChainItem(chain, new TParamItem("dt", nullptr, kQERNValueDateTime, DateTimeSrvToClient("24122023134500")));
  appendChainItem(chain, new TParamItem("t", nullptr, kQERNValueTime, TimeSrvToClient("134500")));
  // Null is a marker value within the string type, not an empty string.
  appendChainItem(chain, new TParamItem("nul", nullptr, kQERNValueString, kQERNNulString));
  appendChainItem(chain, new TWhereItem("w", nullptr, kQERNValueDate, DateSrvToClient("01012024"), "gd>="));
  appendChainItem(chain, orItem);
  // From here the head's owner frees the appended items as well; they must not be freed
  // separately.
  return Chain(chain);
}

// ---- Items ----------------------------------------------------------------------------------------------

TEST(QERNCriteriaTest, NamesAreLowerCasedAndTrimmedButAliasesKeptAsGiven) {
  // The trailing tab shows that trimming covers more than the space character.
  Chain chain(new TChainItem("  Mixed Name\t", nullptr));
  EXPECT_EQ(chain->name, "mixed name");
  Chain op(new TOperatorItem(nullptr, nullptr, "MyAlias", nullptr, "="));
  EXPECT_EQ(op->name, "MyAlias");
  Chain orItem(new TOrItem(nullptr, nullptr, nullptr));
  EXPECT_EQ(orItem->name, "OR");
  // The explicit 64-bit type picks the integer constructor. For a parameter it only formats the
  // number as text, while the same constructor of a where item below also records the integer
  // type.
  Chain param(new TParamItem("N", nullptr, std::int64_t{42}));
  EXPECT_EQ(static_cast<TParamItem*>(param.get())->value(), "42");
  EXPECT_EQ(static_cast<TParamItem*>(param.get())->valueType, kQERNValueString) << "an integer parameter is a string";
  Chain where(new TWhereItem("N", nullptr, std::int64_t{42}, "="));
  EXPECT_EQ(static_cast<TWhereItem*>(where.get())->valueType, kQERNValueInteger);
}

TEST(QERNCriteriaTest, IdsGrowAndLiveItemsAreCounted) {
  // The counters run across tests in the same process, so only differences from these starting
  // values mean anything.
  const std::int64_t live = TChainItem::liveCount();
  const std::int64_t destroyed = TChainItem::destroyedCount();
  {
    Chain a(new TChainItem("a", nullptr));
    Chain b(new TChainItem("b", nullptr));
    // Ids rise in order of construction, so the later item has the greater one.
    EXPECT_GT(b->id, a->id);
    EXPECT_EQ(TChainItem::liveCount(), live + 2);
  }
  EXPECT_EQ(TChainItem::liveCount(), live);
  EXPECT_EQ(TChainItem::destroyedCount(), destroyed + 2);
}

TEST(QERNCriteriaTest, OperatorsSetTheirKeyAndNegation) {
  struct Case {
    const char* text;
    const char* key;
    bool negated;
  };
  // A negation is a leading "not" in any case followed by a blank, and the rest, lower-cased and
  // trimmed, is the key. "not" alone has no blank and stays a key of its own, "Not " leaves an
  // empty key, and "notlike" is one ordinary word.
  const Case cases[] = {
      {"NOT LIKE", "like", true},          {"not  has member", "has member", true}, {"<=", "<=", false},
      {"not", "not", false},               {"Not ", "", true},                  {"notlike", "notlike", false},
      {"containsText", "containstext", false},
  };
  for (const Case& c : cases) {
    TWhereItem item("f", nullptr, "v", c.text);
    // The text stays as it was given; only the key is normalised.
    EXPECT_EQ(item.operatorText(), c.text);
    EXPECT_EQ(item.operatorKey(), c.key) << c.text;
    EXPECT_EQ(item.negated(), c.negated) << c.text;
  }
}

TEST(QERNCriteriaTest, TooLongValuesRaiseAndAreNeverCut) {
  // The limit itself is still allowed: 65,530 bytes pass and 65,531 raise.
  TParamItem item("f", nullptr, std::string(kQERNMaxValueLength, 'a'));
  EXPECT_EQ(item.value().size(), kQERNMaxValueLength);
  try {
    // The length has to be checked before the old value is overwritten, or the size check after
    // the catch would fail.
    item.setValue(std::string(kQERNMaxValueLength + 1, 'a'));
    FAIL() << "a value of 65,531 bytes was taken";
  } catch (const QERNException& e) {
    EXPECT_STREQ(e.what(), "You can't write so long string to database.");
  }
  EXPECT_EQ(item.value().size(), kQERNMaxValueLength) << "the old value is kept";

  // The wide form is limited by its characters: 65,529 pass and 65,530 raise, one fewer than the
  // bytes an 8-bit value may have.
  const std::string wideLongest = encodeQERNWide(std::u16string(65529, u'\x05D0'));
  EXPECT_NO_THROW(item.setValue(wideLongest));
  EXPECT_THROW(item.setValue(encodeQERNWide(std::u16string(65530, u'\x05D0'))), QERNException);
  // The constructors apply the same limit as setValue, for 8-bit and for UTF-16 input, so an item
  // that is too long never comes into being.
  EXPECT_THROW(TWhereItem("f", nullptr, std::string(70000, 'x'), "="), QERNException);
  EXPECT_THROW(TWhereItem("f", nullptr, std::u16string(70000, u'\x05D0'), "="), QERNException);
}

TEST(QERNCriteriaTest, NonAsciiStringsTakeTheWideFormWhenTheServerSpeaksUtf8) {
  // Debug mode is global, so it is on only while the items are built and goes off before the first
  // expectation.
  setDebugMode(true);
  const std::int64_t before = QERNIncorrectConvertCount();
  // The byte E9 is an accented letter in the code page but is not valid UTF-8 on its own, so a
  // UTF-8 server cannot be given it unchanged.
  TParamItem text("f", nullptr, "caf\xE9", kQERNUTF8Text);
  TParamItem quoted("f", nullptr, kQERNValueQuotedString, "caf\xE9", kQERNUTF8Text);
  TWhereItem where("f", nullptr, "caf\xE9", "=", kQERNUTF8Text);
  TParamItem number("f", nullptr, kQERNValueInteger, "caf\xE9", kQERNUTF8Text);
  TParamItem ascii("f", nullptr, "cafe", kQERNUTF8Text);
  setDebugMode(false);
  EXPECT_EQ(text.value(), encodeQERNWide(u"caf\u00E9"));
  EXPECT_EQ(quoted.value(), encodeQERNWide(u"caf\u00E9"));
  EXPECT_EQ(where.value(), encodeQERNWide(u"caf\u00E9"));
  EXPECT_EQ(number.value(), "caf\xE9") << "only string values are converted";
  EXPECT_EQ(ascii.value(), "cafe");
  // The three conversions are the text, the quoted string and the where value. The integer item is
  // not a string and "cafe" is pure ASCII, so neither adds to the count.
  EXPECT_EQ(QERNIncorrectConvertCount(), before + 3);

  // For a code-page server the byte is already in the right form and stays a single byte.
  TParamItem plain("f", nullptr, "caf\xE9", kQERNCodePageText);
  EXPECT_EQ(plain.value(), "caf\xE9");
  TParamItem unsaid("f", nullptr, "caf\xE9");
  EXPECT_EQ(unsaid.value(), "caf\xE9") << "without a server the value stays as given";
}

// ---- Texts ----------------------------------------------------------------------------------------------

TEST(QERNCriteriaTest, DisplayTexts) {
  // The nested OR is the right branch here and has no right branch itself, which covers the text
  // of a missing branch inside another one.
  Chain orChain(new TOrItem(new TWhereItem("a", nullptr, "1", "="), nullptr,
                            new TOrItem(new TWhereItem("b", nullptr, "2", "<"), nullptr, nullptr)));
  struct Case {
    TChainItem* item;
    std::u16string text;
  };
  Chain owned[] = {
      Chain(new TChainItem("Field", nullptr)),
      Chain(new TParamItem("p", nullptr, "v")),
      Chain(new TParamItem("p", nullptr, kQERNValueString, kQERNNulString)),
      Chain(new TWhereItem("w", nullptr, "v", "NOT like")),
      Chain(new TWhereItem("w", nullptr, u"\u05D0", "=")),
      Chain(new TOperatorItem(new TChainItem("a", nullptr), nullptr, "s", new TChainItem("b", nullptr), "+")),
      Chain(new TOrItem(nullptr, nullptr, nullptr)),
      Chain(new TOrderItem("o", nullptr, true)),
  };
  // The entries match the items above by position, so a new item needs its text at the same index.
  // The order item shows only its name; its direction appears in the condition text instead.
  const std::u16string expected[] = {
      u"field", u"p=v", u"p=#0", u"w not  NOT like v", u"w = \u05D0", u"(a + b)", u"(() OR ())", u"o",
  };
  for (std::size_t i = 0; i < std::size(owned); ++i) EXPECT_EQ(owned[i]->getDisplayText(), expected[i]) << i;
  EXPECT_EQ(display(orChain.get()), u"((a = 1) OR ((b < 2) OR ()))") << "a lone nested OR shows its own text";
  // The inner item is passed as the successor of the outer one, so the chain reads a, then b.
  Chain two(new TChainItem("a", new TChainItem("b", nullptr)));
  EXPECT_EQ(display(two.get()), u"a, b");
}

TEST(QERNCriteriaTest, ConditionTexts) {
  // This character surrounds string values of parameters and stands twice for an empty name. Where
  // items use single quotes whatever is passed here.
  const char16_t q = u'"';
  struct Case {
    TChainItem* item;
    std::u16string text;
    const char* why;
  };
  // The value type decides the quoting: strings are quoted, numbers and field names stay bare. A
  // null value changes the whole condition: "==" gives "is null", while "<>" gives "is not null".
  const Case cases[] = {
      {new TChainItem("f", nullptr), u"f", "a field"},
      {new TChainItem("", nullptr), u"\"\"", "no name: two quote characters"},
      {new TOrderItem("f", nullptr, true), u"f DESC", "descending"},
      {new TOrderItem("f", nullptr, false), u"f", "ascending"},
      {new TParamItem("f", nullptr, "v"), u"f=\"v\"", "type 2 in double quotes"},
      {new TParamItem("f", nullptr, kQERNValueInteger, "3"), u"f=3", "a number bare"},
      {new TParamItem("f", nullptr, kQERNValueString, kQERNNulString), u"f is null ", "the null value"},
      {new TWhereItem("f", nullptr, "v", "<>"), u"f<>'v'", "type 2 in single quotes"},
      {new TWhereItem("f", nullptr, kQERNValueQuotedString, "v", "="), u"f='v'", "type 3 too"},
      {new TWhereItem("f", nullptr, kQERNValueField, "g", "="), u"f=g", "a field"},
      {new TWhereItem("f", nullptr, kQERNValueString, kQERNNulString, "=="), u"f is null", "null with =="},
      {new TWhereItem("f", nullptr, kQERNValueString, kQERNNulString, "<>"), u"f is not null", "null otherwise"},
      {new TFunctionItem("count", nullptr, nullptr, "Cnt"), u"count(*) as \"cnt\"", "no arguments"},
      {new TFunctionItem("max", nullptr, new TChainItem("a", new TChainItem("b", nullptr)), "m"), u"max(a , b) as m",
       "arguments"},
      {new TFunctionItem("max", nullptr, new TChainItem("a", nullptr), ""), u"max(a)", "no alias"},
      {new TOperatorItem(new TChainItem("a", nullptr), nullptr, "s", new TChainItem("b", nullptr), "+"),
       u"(a + b) as s", "an operator"},
  };
  for (const Case& c : cases) {
    // The table holds raw pointers, so each item gets its owner here, before the check, and is
    // freed at the end of its turn.
    Chain owned(c.item);
    EXPECT_EQ(c.item->getConditionText(q), c.text) << c.why;
  }
  Chain two(new TChainItem("a", new TOrderItem("b", nullptr, true)));
  // The separator is passed without blanks, and the chain text puts one on either side of it,
  // giving "a , b DESC".
  EXPECT_EQ(getChainConditionText(two.get(), u",", q), u"a , b DESC");
}

// ---- Wire -----------------------------------------------------------------------------------------------

TEST(QERNCriteriaTest, ItemsTravelInTheirWireForms) {
  struct Case {
    TChainItem* item;
    std::string wire;
    const char* why;
  };
  // The expected bytes leave out the zero that ends the chain. The type byte is the value type
  // less one, so a string of type 2 travels as 1. Zero bytes are added with std::string(n, '\0')
  // because a zero inside a literal would end it, and the pieces are joined separately so that a
  // hex escape cannot swallow a following letter such as "f".
  const Case cases[] = {
      {new TChainItem("f", nullptr), std::string("\x01") + wireString("f"), "kind 1: name"},
      {new TParamItem("f", nullptr, kQERNValueInteger, "7"),
       std::string("\x0A") + wireString("f") + "\x03" + wireString("7"), "kind 10: name, type - 1, value"},
      {new TParamItem("f", nullptr, kQERNValueField, "g"),
       std::string("\x0A") + wireString("f") + std::string(1, '\0') + wireString("g"), "a field's type byte is 0"},
      {new TWhereItem("f", nullptr, "v", "like"),
       std::string("\x0B") + wireString("f") + "\x01" + wireString("v") + wireString("like"),
       "kind 11: and the operator"},
      {new TWhereItem("f", nullptr, kQERNValueString, kQERNNulString, "="),
       std::string("\x0B") + wireString("f") + "\x01\xFE" + wireString("="), "the null value is the marker 254"},
      {new TOrderItem("f", nullptr, true), std::string("\x03") + wireString("f") + "\x01", "kind 3: true is 1"},
      {new TOrderItem("f", nullptr, false), std::string("\x03") + wireString("f") + "\x05", "false is 5"},
      {new TOrItem(new TWhereItem("a", nullptr, "1", "="), nullptr, nullptr),
       std::string("\x0C\x0B") + wireString("a") + "\x01" + wireString("1") + wireString("=") + std::string(2, '\0'),
       "kind 12: two chains, each ending with 0"},
      {new TOperatorItem(new TChainItem("a", nullptr), nullptr, "Al", nullptr, "+"),
       std::string("\x04") + wireString("Al") + wireString("+") + "\x01" + wireString("a") + std::string(2, '\0'),
       "kind 4: alias, operator, two chains"},
      {new TFunctionItem("max", nullptr, new TChainItem("a", nullptr), "m"),
       std::string("\x02") + wireString("m") + wireString("max") + "\x01" + wireString("a") + std::string(1, '\0'),
       "kind 2: alias, function name, arguments"},
  };
  for (const Case& c : cases) {
    Chain owned(c.item);
    // The added zero closes the outer chain and comes after those of the branches. The OR with an
    // empty right side therefore ends in three: left branch, right branch, chain.
    EXPECT_EQ(wireOf(c.item), c.wire + std::string(1, '\0')) << c.why;
  }
}

TEST(QERNCriteriaTest, ChainsOfEveryKindRoundTripTheWire) {
  // Both encodings run because the same chain gives different bytes for non-ASCII text, and the
  // reader must use the encoding of the writer.
  for (const TQERNTextEncoding encoding : {kQERNCodePageText, kQERNUTF8Text}) {
    Chain chain = everyKind();
    // Hebrew letters force the wide form, which has to survive the trip under the code-page
    // encoding too.
    appendChainItem(chain.get(), new TWhereItem("u", nullptr, u"\u05E9\u05DC\u05D5\u05DD \u00E9", "contains"));
    const std::string wire = wireOf(chain.get(), encoding);
    TQERNStringConnector connector(wire);
    connector.setTextEncoding(encoding);
    Chain back(getChainItem(connector));
    // Bytes left over would mean that reader and writer disagree about the length of some item.
    EXPECT_FALSE(connector.hasIncomingData()) << "everything read";
    // Comparing the bytes of a second writing also catches what the display text hides, such as
    // the direction of an order item.
    EXPECT_EQ(wireOf(back.get(), encoding), wire) << "utf8 " << encoding.utf8;
    EXPECT_EQ(display(back.get()), display(chain.get()));
    EXPECT_EQ(chainLength(back.get()), chainLength(chain.get()));
    // Names lose case and blanks on reading, aliases keep them.
    EXPECT_EQ(back->name, "field");
    EXPECT_NE(back->findByName("w"), nullptr);
  }
}

TEST(QERNCriteriaTest, NonAsciiNamesFromAUtf8ServerKeepTheWideForm) {
  // The name has a leading blank and ends with the control byte 1, and both are trimmed. C3 89 is
  // the UTF-8 form of a capital accented letter, which keeps its case because lower-casing touches
  // ASCII letters only.
  const std::string wire = std::string("\x01") + wireString(" CAF\xC3\x89 Name\x01") + std::string(1, '\0');
  TQERNStringConnector connector(wire);
  connector.setTextEncoding(kQERNUTF8Text);
  Chain chain(getChainItem(connector));
  EXPECT_EQ(chain->name, encodeQERNWide(u"caf\u00C9 name")) << "ASCII letters lower-cased, blanks trimmed";
  // A second pass must change nothing: a name already in the wide form is written and read back as
  // the same name and the same bytes.
  const std::string again = wireOf(chain.get(), kQERNUTF8Text);
  TQERNStringConnector second(again);
  second.setTextEncoding(kQERNUTF8Text);
  Chain back(getChainItem(second));
  EXPECT_EQ(back->name, chain->name);
  EXPECT_EQ(wireOf(back.get(), kQERNUTF8Text), again);
}

TEST(QERNCriteriaTest, ReadingRefusesWhatItCannotTake) {
  struct Case {
    std::string wire;
    // The reader is part of the case because the same bytes may be fine for one reader and refused
    // by another: a parameter is valid in a general chain but not where only where items are
    // accepted.
    TChainItem* (*reader)(TQERNConnectorDatabase&);
    const char* message;
  };
  // One complete parameter without the closing zero, used both at the top level and inside an OR
  // branch.
  const std::string param = std::string("\x0A") + wireString("f") + "\x01" + wireString("v");
  // Each 0C byte opens an OR whose left branch starts at once, one level deeper, and the outer
  // chain counts as a level. With a limit of 3, three such bytes would reach level 4 and be
  // refused, while two would just fit.
  const std::string deep = std::string(kQERNMaxChainDepth, '\x0C');
  const Case cases[] = {
      {param + std::string(1, '\0'), getWhereItem, "Expecting to recieve param with higher kind"},
      {std::string("\x01") + wireString("f") + std::string(1, '\0'), getParamItem,
       "Expecting to recieve param with higher kind"},
      {std::string("\x07"), getChainItem, "Unregisterd kind of ChainItem"},
      {std::string("\x0D"), getChainItem, "Unregisterd kind of ChainItem"},
      {std::string("\x02") + wireString("m") + wireString("max") + std::string(1, '\0') + std::string(1, '\0'),
       getChainItem, SQERNFunctionItemNotReadable},
      {deep + std::string(kQERNMaxChainDepth + 1, '\0'), getChainItem, SQERNChainTooDeep},
      {std::string("\x0C") + param + std::string(2, '\0'), getChainItem,
       "Expecting to recieve param with higher kind"},
  };
  const std::int64_t live = TChainItem::liveCount();
  for (const Case& c : cases) {
    TQERNStringConnector connector(c.wire);
    try {
      Chain chain(c.reader(connector));
      // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the test.
      ADD_FAILURE() << "read: " << c.message;
    } catch (const QERNException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // When reading raises, no pointer reaches the caller, so the reader itself must free the items
    // it had already built.
    EXPECT_EQ(TChainItem::liveCount(), live) << "nothing read is left behind: " << c.message;
  }
  // Nesting up to the limit is fine.
  const std::string fine = std::string(kQERNMaxChainDepth - 1, '\x0C') + std::string(kQERNMaxChainDepth, '\0');
  TQERNStringConnector connector(fine);
  EXPECT_NO_THROW(Chain(getChainItem(connector)));
}

TEST(QERNCriteriaTest, ALineThatEndsInsideAChainLeavesNothingBehind) {
  Chain chain = everyKind();
  const std::string wire = wireOf(chain.get());
  // Taken after the original chain is built, because that chain stays alive throughout the loop.
  const std::int64_t live = TChainItem::liveCount();
  // A step of 7 puts the cuts at varied places within the items without trying every length. Cut 0
  // is an empty line, and even the longest prefix lacks the closing zero, so reading has to raise.
  for (std::size_t cut = 0; cut < wire.size(); cut += 7) {
    test::MemoryDatabaseConnector connector(wire.substr(0, cut));
    EXPECT_THROW(Chain(getChainItem(connector)), QERNConnectException) << cut;
    EXPECT_EQ(TChainItem::liveCount(), live) << cut;
  }
}

// ---- Chains and references ------------------------------------------------------------------------------

TEST(QERNCriteriaTest, ReleaseFreesWhatNoOneElseHolds) {
  const std::int64_t live = TChainItem::liveCount();
  // New items start with a count of 0, and addRef raises the count along the whole chain. Both
  // heads lead to this tail, so it goes to 1 with the first addRef and to 2 with the second.
  auto* tail = new TParamItem("t", nullptr, "1");
  auto* first = new TParamItem("a", tail, "2");
  addRef(first);
  auto* second = new TParamItem("b", tail, "3");
  addRef(second);
  EXPECT_EQ(tail->refCount, 2);
  // Brings second to 0 and frees it, while the tail drops from 2 to 1. Two items stay alive: first
  // and the tail.
  release(second);
  EXPECT_EQ(tail->refCount, 1) << "the shared tail stays for the first chain";
  EXPECT_EQ(first->refCount, 1);
  EXPECT_EQ(TChainItem::liveCount(), live + 2);

  release(first);
  EXPECT_EQ(TChainItem::liveCount(), live);

  // A kept item loses the link to a successor that was freed.
  auto* y = new TParamItem("y", nullptr, "4");
  auto* x = new TParamItem("x", y, "5");
  addRef(x);
  // Raising the field directly touches this item alone, where addRef would raise its successor
  // too.
  ++x->refCount;  // x is held twice, y once
  // The counts go from 2 and 1 to 1 and 0, so the successor is freed while its predecessor lives
  // on. Without clearing the link, next would point to freed memory.
  release(x);
  EXPECT_EQ(x->refCount, 1);
  EXPECT_EQ(x->next, nullptr);
  TChainItem* held = x;
  // Clears only the variable passed in. The other pointer to the item still holds the old address
  // and must not be used after this.
  releaseAndNil(held);
  EXPECT_EQ(held, nullptr);
  EXPECT_EQ(TChainItem::liveCount(), live);
}

TEST(QERNCriteriaTest, BranchNodesHoldTheirBranches) {
  const std::int64_t live = TChainItem::liveCount();
  auto* left = new TWhereItem("a", nullptr, "1", "=");
  Chain node(new TOrItem(left, nullptr, nullptr));
  // The OR node takes a reference on its branch when it is built, although nobody holds the node
  // itself yet. That is why the node counts as unreferenced while its branch has a count of 1.
  EXPECT_EQ(left->refCount, 1);
  EXPECT_TRUE(isChainUnreferenced(node.get()));
  Chain copy(copyChain(node.get()));
  EXPECT_TRUE(isChainUnreferenced(copy.get())) << "copies are unreferenced";
  EXPECT_NE(static_cast<TOrItem*>(copy.get())->left(), left) << "branches are copied deeply";
  EXPECT_EQ(display(copy.get()), display(node.get()));
  // The original goes first, so a copy that shared its branches would be left with freed items.
  // The final count shows that both trees released what they held.
  node.reset();
  copy.reset();
  EXPECT_EQ(TChainItem::liveCount(), live);
}

TEST(QERNCriteriaTest, AppendingAChainGivesItTheHeadsCount) {
  Chain chain(new TChainItem("a", nullptr));
  // Two references on the head let the test tell a copied count from a plain increment: the
  // appended items start at 0 and must both reach 2. With a lower count, a release along the chain
  // could free them while the head is still held.
  addRef(chain.get());
  addRef(chain.get());
  TChainItem* other = new TChainItem("b", new TChainItem("c", nullptr));
  EXPECT_EQ(appendChain(chain.get(), other), chain.get());
  EXPECT_EQ(other->refCount, 2);
  EXPECT_EQ(other->next->refCount, 2);
  EXPECT_EQ(lastChainItem(chain.get())->name, "c");
  // Without a head the appended item becomes the chain, so callers have to use the returned
  // pointer.
  TChainItem* lone = new TChainItem("d", nullptr);
  EXPECT_EQ(appendChainItem(nullptr, lone), lone);
  EXPECT_EQ(appendChain(nullptr, lone), lone);
  // No owner was given this item, so it is freed by hand.
  freeChain(lone);
}

TEST(QERNCriteriaTest, RemoveReachesIntoBranchesAndLetsTheOtherBranchTakeOver) {
  auto* b = new TWhereItem("b", nullptr, "1", "=");
  auto* c = new TWhereItem("c", nullptr, "2", "=");
  // Linked afterwards so that the left branch holds two items. The whole chain is a, the OR of (b,
  // c) and d, then e: six items in all.
  b->next = c;
  auto* d = new TWhereItem("d", nullptr, "3", "=");
  auto* e = new TWhereItem("e", nullptr, "4", "=");
  auto* orItem = new TOrItem(b, e, d);
  TChainItem* head = new TWhereItem("a", orItem, "0", "=");
  const std::int64_t live = TChainItem::liveCount();

  // The head may itself be removed, so the result must replace it after each call.
  head = head->remove(c);
  EXPECT_EQ(display(head), u"a = 0, ((b = 1) OR (d = 3)), e = 4");
  // This frees two items, b and the OR node. The right branch moves into the node's place, between
  // a and e.
  head = head->remove(b);
  EXPECT_EQ(display(head), u"a = 0, d = 3, e = 4") << "the emptied left branch gives way to the right one";
  EXPECT_EQ(d->refCount, 0) << "the branch's reference went with its node";
  TChainItem* a = head;
  head = head->remove(a);
  EXPECT_EQ(head, d);
  head = head->remove(e);
  EXPECT_EQ(display(head), u"d = 3");
  // Five of the six are gone: c, b, the OR node, a and e. Only d is left, and it is freed by hand
  // below.
  EXPECT_EQ(TChainItem::liveCount(), live - 5);
  freeChain(head);
}

TEST(QERNCriteriaTest, FindByNameSearchesBranchesAndDynamicValues) {
  // The name x occurs twice, in the right branch and in the item after the OR, so the result shows
  // the search order. Looking for "X" also shows that the given name is lower-cased.
  auto* inRight = new TWhereItem("x", nullptr, "right", "=");
  Chain chain(new TChainItem(
      "a", new TOrItem(new TWhereItem("y", nullptr, "1", "="), new TParamItem("x", nullptr, "later"), inRight)));
  EXPECT_EQ(chain->findByName("X"), inRight) << "the right branch comes before the rest of the chain";
  EXPECT_EQ(chain->findByName("missing"), nullptr);

  // Dynamic values are name and value pairs packed into one parameter, with a separator after each
  // part.
  const std::string dynamic = std::string("k") + kQERNDynamicSeparator + "v" + kQERNDynamicSeparator;
  appendChainItem(chain.get(), new TParamItem("dynamicValues", nullptr, dynamic));
  // A name starting with "~" is looked up inside dynamicValues. findByName returns the parameter
  // that holds the pair, and getChainValue takes out the value itself.
  EXPECT_EQ(chain->findByName("~k")->name, "dynamicvalues");
  EXPECT_EQ(getChainValue(kQERNCodePageText, chain.get(), "~k"), "v");
  // The default "d" is not used here: once dynamicValues is in the chain, a name missing from it
  // gives null. An ordinary name that is missing gives the default, as "none" does below.
  EXPECT_EQ(getChainValue(kQERNCodePageText, chain.get(), "~absent", "d"), kQERNNulString)
      << "null inside dynamicValues";
  EXPECT_EQ(getChainValue(kQERNCodePageText, chain.get(), "x"), "right");
  EXPECT_EQ(getChainValue(kQERNCodePageText, chain.get(), "none", "dflt"), "dflt");
  EXPECT_EQ(getChainValue(kQERNCodePageText, chain.get(), "a", "dflt"), "dflt") << "a field without value";
  Chain nul(new TParamItem("n", nullptr, kQERNValueString, kQERNNulString));
  EXPECT_EQ(getChainValue(kQERNCodePageText, nul.get(), "n"), kQERNNulString);
  // The NotNull variant turns the null marker into an empty string for callers that cannot handle
  // the marker.
  EXPECT_EQ(getChainValueNotNull(kQERNCodePageText, nul.get(), "n"), "");
  // The values of a UTF-8 server: the wide form decoded, dynamic values looked up in UTF-16.
  const std::u16string dynamicWide = u"k\x1E\u05D0\x1E";
  Chain wide(new TParamItem("w", new TParamItem("dynamicValues", nullptr, encodeQERNWide(dynamicWide)),
                            kQERNValueString, encodeQERNWide(u"\u05D0b")));
  EXPECT_EQ(getChainValueW(kQERNUTF8Text, wide.get(), "w"), u"\u05D0b");
  // The 8-bit form has no place for the Hebrew letter and puts a question mark there, so callers
  // that need the exact text must use the UTF-16 variant.
  EXPECT_EQ(getChainValueA(kQERNUTF8Text, wide.get(), "w"), "?b");
  EXPECT_EQ(getChainValue(kQERNUTF8Text, wide.get(), "~k"), encodeQERNWide(u"\u05D0"));
  EXPECT_EQ(getChainValue(kQERNCodePageText, wide.get(), "~k"), kQERNNulString) << "a code-page server's lookup";
}

TEST(QERNCriteriaTest, ReplaceValueChangesTheChainAndItsOrBranches) {
  // The chain is a, the OR, the operator item, then d. The same old value stands in an OR branch
  // and in an operator branch, to show that only the former is entered.
  auto* inOr = new TWhereItem("b", nullptr, "old", "=");
  auto* inOperator = new TParamItem("c", nullptr, "old");
  Chain chain(new TParamItem(
      "a", new TOrItem(inOr, new TOperatorItem(inOperator, new TParamItem("d", nullptr, "olde"), "s", nullptr, "+"),
                       nullptr),
      "old"));
  // The comparison is by whole value: "olde" begins with "old" but is not equal to it and stays.
  chain->replaceValue("old", "new");
  EXPECT_EQ(static_cast<TParamItem*>(chain.get())->value(), "new");
  EXPECT_EQ(inOr->value(), "new");
  EXPECT_EQ(inOperator->value(), "old") << "operator branches are left alone";
  EXPECT_EQ(getChainValue(kQERNCodePageText, chain.get(), "d"), "olde") << "only exact values";
}

TEST(QERNCriteriaTest, UpdateFromTakesValueAndOperator) {
  // Starts with "<" so that the change to "=" can be seen when a parameter, which has no operator
  // of its own, is the source.
  TWhereItem where("f", nullptr, "1", "<");
  where.updateFrom(TParamItem("g", nullptr, "2"));
  EXPECT_EQ(where.value(), "2");
  EXPECT_EQ(where.operatorText(), "=") << "a parameter brings equality";
  where.updateFrom(TWhereItem("g", nullptr, "3", "not like"));
  // The negation is worked out again from the new operator text and does not keep its earlier
  // state.
  EXPECT_TRUE(where.negated());
  // A plain field has no value to hand over, so using it as a source raises.
  TChainItem field("f", nullptr);
  try {
    where.updateFrom(field);
    FAIL();
  } catch (const QERNException& e) {
    EXPECT_STREQ(e.what(), "You can't update ParamItem with chainItem");
  }
}

// ---- Member lists and small texts -----------------------------------------------------------------------

TEST(QERNCriteriaTest, HasMember) {
  struct Case {
    const char* member;
    const char* list;
    bool expected;
  };
  // Entries are compared whole and with regard to case, and blanks around the commas are ignored.
  // An empty list has no members, but an empty entry between two commas matches an empty member.
  const Case cases[] = {
      {"b", "a, b, c", true}, {"b", "a,b,c", true},   {"a", "a, b", true},   {"c", "a, b, c", true},
      {"b", "b", true},       {"b", "ab, bc", false}, {"B", "a, b", false},  {"b", "", false},
      {"a b", "x, a b", true}, {"", "a, , b", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hasMember(c.member, c.list), c.expected) << c.member << " in " << c.list;
    // The UTF-16 variant must agree with the 8-bit one on the same table.
    EXPECT_EQ(hasMemberW(platform::toWide(c.member), platform::toWide(c.list)), c.expected);
  }
  // The two arguments may come in different forms: the member is wide and the list is 8-bit, so
  // they can only match after both are decoded.
  EXPECT_TRUE(hasMemberU(encodeQERNWide(u"\u00E0"), "x, " + std::string("\xE0")))
      << "the 8-bit list is read with the code page";
  EXPECT_TRUE(hasMemberU(encodeQERNWide(u"\u05D0"), encodeQERNWide(u"b, \u05D0")));
}

TEST(QERNCriteriaTest, MemberListsSplitOutsideQuotes) {
  // Either separator splits, but not inside single or double quotes, and the quotes stay in the
  // result. The blank entry before f and the one after the last semicolon are dropped, which
  // leaves four parts.
  const auto parts = convertMembersToListW(u" a , 'b,c' ;\"d;e\", ,f;", u",;");
  const std::vector<std::u16string> expected = {u"a", u"'b,c'", u"\"d;e\"", u"f"};
  EXPECT_EQ(parts, expected);
  EXPECT_TRUE(convertMembersToListW(u" , ", u",").empty());
  // The marker is replaced by the printable "#0"; other text passes through unchanged.
  EXPECT_EQ(safeNullString(kQERNNulString), "#0");
  EXPECT_EQ(safeNullString("x"), "x");
}

}  // namespace
}  // namespace vd
