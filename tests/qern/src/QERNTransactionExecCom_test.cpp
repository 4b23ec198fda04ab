// The remote command: its request on the wire in every shape the numbers allow, its stored form (older
// data without the last text), the life it shares with its record changes, and the closing NUL string that
// only newer servers get (against the loopback server).
#include "qern/src/QERNTransactionExecCom.h"

#include <gtest/gtest.h>

#include "qern/src/QERNInit.h"
#include "tests/qern/src/DataLayerTestSupport.h"

namespace vd {
namespace {

using test::wireString;

// One byte of value 254. The expected requests below close each list with it, so a list without
// entries is sent as this byte alone.
const std::string kNul(1, static_cast<char>(254));  // the NUL string on the wire

// Writes into memory with no server connected, so the requests compared here carry no closing NUL
// string; ExecComLoopback checks that part over a line.
std::string requestOf(TQERNTransactionExecCom& command) {
  TQERNStringConnector connector;
  command.writeRequest(connector);
  return connector.getDataString();
}

class ExecComTest : public ::testing::Test {
 protected:
  test::TestDatabaseOwner owner;
};

// The two numbers shape the request. With firstNumber -1, lists 1 to 4 are left out; with 0 they
// follow the number. With secondNumber -1 the request ends there; otherwise the number, the key
// name and list 5 go out, then list 6 under "key:C" and the extra text under "key:P", each behind
// the number again, and a last -1 ends the sections. Only the first letter of the mode travels:
// "ab" is sent as "a".
TEST_F(ExecComTest, RequestShapes) {
  struct Case {
    const char* what;
    std::int32_t firstNumber;
    std::int32_t secondNumber;
    std::string mode;
    std::u16string list6;
    std::u16string extra;
    std::string expected;
  } cases[] = {
      {"no lists, no key section", -1, -1, "ab", u"", u"",
       wireString("EXECCOM") + wireString("move") + wireString("-1") + wireString("text") + wireString("a") +
           wireString("-1")},
      {"lists 1 to 4", 0, -1, "x", u"", u"",
       wireString("EXECCOM") + wireString("move") + wireString("0") + wireString("1") + wireString("2") + kNul +
           kNul + wireString("c") + kNul + kNul + wireString("text") + wireString("x") + wireString("-1")},
      {"key section with list 6 and the extra text", -1, 4, "", u"p, q", u"extra",
       wireString("EXECCOM") + wireString("move") + wireString("-1") + wireString("text") + wireString("") +
           wireString("4") + wireString("key") + wireString("e") + kNul + wireString("4") + wireString("key:C") +
           wireString("p") + wireString("q") + kNul + wireString("4") + wireString("key:P") + wireString("extra") +
           kNul + wireString("-1")},
      {"key section alone", -1, 2, "m", u"", u"",
       wireString("EXECCOM") + wireString("move") + wireString("-1") + wireString("text") + wireString("m") +
           wireString("2") + wireString("key") + wireString("e") + kNul + wireString("-1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TQERNTransactionExecCom command(&owner);
    command.commandName = "move";
    command.firstNumber = c.firstNumber;
    command.secondNumber = c.secondNumber;
    command.mode = c.mode;
    command.keyName = "key";
    command.wideText = u"text";
    // Lists 1, 3 and 5 are filled in every case, so a case whose number is -1 also proves that a
    // filled list stays off the wire.
    command.setListText(1, u"1,2");
    // Blanks around an entry are trimmed and empty entries dropped, so this text travels as the
    // single entry "c".
    command.setListText(3, u" c ,, ");
    command.setListText(5, u"e");
    command.setListText(6, c.list6);
    command.extraText = c.extra;
    EXPECT_EQ(c.expected, requestOf(command));
  }
}

// The insert text of an insert is sent after the number that ends the command's own part; an
// update's is not, even when it is set.
TEST_F(ExecComTest, InsertTextsOfItsRecordChangesFollow) {
  TQERNTransactionExecCom command(&owner);
  command.commandName = "copy";
  // Without a where chain the change is an insert; the one below has both chains and is an update.
  // That action decides whether the text is sent.
  auto* insert = new TQERNTransactionUpdate(&owner, "notes", nullptr, new TParamItem("title", nullptr, "t"));
  insert->insertText = "insert:1000";
  auto* update = new TQERNTransactionUpdate(&owner, "notes", new TWhereItem("id", nullptr, std::int64_t{1}, "="),
                                            new TParamItem("title", nullptr, "u"));
  update->insertText = "never sent";
  command.addSubItem(insert);
  command.addSubItem(update);
  EXPECT_EQ(wireString("EXECCOM") + wireString("copy") + wireString("-1") + wireString("") + wireString("") +
                wireString("-1") + wireString("insert:1000"),
            requestOf(command));
  // The parameter type lets this item compile, so the refusal has to come at run time.
  TQERNCommunicationStopTransaction notATransactionItem(&owner, 3);
  EXPECT_THROW(command.addSubItem(&notATransactionItem), QERNException);
}

TEST_F(ExecComTest, StoredCommandReadsBackAndOlderDataLacksTheExtraText) {
  // Stored for a database whose server speaks UTF-8, read back for it.
  TQERNConnectorPool pool;
  pool.setTextEncoding(kQERNUTF8Text);
  // Hides the fixture's owner of the same name. The pool is declared first and so outlives this
  // owner, which is built on it.
  test::TestDatabaseOwner owner(&pool);
  TQERNTransactionExecCom command(&owner);
  command.commandName = "move";
  command.firstNumber = 3;
  command.secondNumber = 8;
  command.keyName = "key";
  command.mode = "m";
  command.wideText = u"Žluťoučký";
  command.extraText = u"extra";
  // A comma inside quotes does not split the entry, and the quotes are kept: the text gives a,
  // 'b,c' and d, with the outer blanks gone.
  command.setListText(2, u"a, 'b,c' ,d");
  command.setListText(6, u"x");
  const std::string stored = command.storeToString();
  std::unique_ptr<TQERNTransactionExecCom> back(
      TQERNCommunicationItem::createFromStorage<TQERNTransactionExecCom>(&owner, stored, -1, 1));
  EXPECT_EQ("move", back->commandName);
  EXPECT_EQ(3, back->firstNumber);
  EXPECT_EQ(8, back->secondNumber);
  EXPECT_EQ("key", back->keyName);
  EXPECT_EQ("m", back->mode);
  EXPECT_EQ(u"Žluťoučký", back->wideText);
  EXPECT_EQ(u"extra", back->extraText);
  EXPECT_EQ((std::vector<std::u16string>{u"a", u"'b,c'", u"d"}), back->listEntries(2));
  EXPECT_EQ((std::vector<std::u16string>{u"x"}), back->listEntries(6));

  // Data stored before the extra text existed.
  const std::string older = stored.substr(0, stored.size() - wireString("extra").size());
  // The extra text is the last field stored, so cutting its bytes off the end leaves the fields
  // before it whole. Reading must then leave extraText empty and not fail.
  std::unique_ptr<TQERNTransactionExecCom> old(
      TQERNCommunicationItem::createFromStorage<TQERNTransactionExecCom>(&owner, older, -1, 1));
  EXPECT_EQ(u"", old->extraText);
  EXPECT_EQ("m", old->mode);
}

// Steps called on the command reach each record change added to it.
TEST_F(ExecComTest, ItsRecordChangesShareItsLife) {
  test::RecordingTable& table = owner.table("notes");
  TQERNTransactionExecCom command(&owner);
  auto* first = new TQERNTransactionUpdate(&owner, "notes", nullptr, new TParamItem("id", nullptr, "-1"));
  auto* second = new TQERNTransactionUpdate(&owner, "notes", nullptr, new TParamItem("id", nullptr, "-2"));
  command.addSubItem(first);
  command.addSubItem(second);
  // One call on the command marks both changes as applied online.
  command.markOnline();
  EXPECT_TRUE(first->appliedOnline && second->appliedOnline);
  command.applyLocal(&owner);
  command.revertLocal(&owner);
  // Two changes, each applied once and reverted once, make four calls on the table.
  EXPECT_EQ(4u, table.calls.size());
  // Server values: last first.
  first->changeId = second->changeId = -1;
  command.applyServerValues(&owner);
  const auto updates = owner.callsStartingWith("update record");
  // Stops the test here if the count differs, because the next lines index both entries.
  ASSERT_EQ(2u, updates.size());
  EXPECT_NE(std::string::npos, updates[0].find("where id = -2"));
  EXPECT_NE(std::string::npos, updates[1].find("where id = -1"));
  std::vector<TQERNCommunicationItem*> subItems;
  // The sub-items come back in the order they were added, although the server values were applied
  // in reverse.
  EXPECT_TRUE(command.getSubItems(subItems));
  EXPECT_EQ((std::vector<TQERNCommunicationItem*>{first, second}), subItems);
}

TEST(ExecComLoopback, NewerServersGetTheClosingNulString) {
  QERNInit("Vendalore");
  for (const char* subversion : {"2", "3"}) {
    SCOPED_TRACE(subversion);
    // Each round has its own server, so the subversion it announces in its hello is the one
    // difference between the two rounds.
    test::LoopbackLine line({{"version", "1.2"}, {"subversion", subversion}, {"databaseId", "DB1"}});
    test::TestDatabaseOwner owner;
    line.connect(owner);
    TQERNTransactionExecCom command(&owner);
    command.commandName = "archive";
    command.firstNumber = 0;
    command.setListText(1, u"7,8");
    command.secondNumber = 1;
    command.keyName = "id";
    command.setListText(5, u"9");
    owner.sendItemNow(&command);
    const auto requests = line.server->singleDataRequests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("archive", requests[0].commandName);
    // List 1 arrives at index 0.
    EXPECT_EQ((std::vector<std::string>{"7", "8"}), requests[0].lists.at(0));
    EXPECT_EQ((std::vector<std::string>{"9"}), requests[0].keyList);
    // The comparison is made on a std::string because subversion is a char pointer. The closing
    // NUL is expected for "3" and not for "2".
    EXPECT_EQ(std::string(subversion) == "3", requests[0].closingNul);
    line.disconnect();
  }
}

// Two servers that differ, one announcing UTF-8 and one its code page: each line sends text as its own
// server's hello announced, whichever server greeted last.
TEST(ExecComLoopback, EachServerGetsTextAsItsOwnHelloAnnounced) {
  QERNInit("Vendalore");
  test::LoopbackLine utf8({{"version", "1.2"}, {"databaseId", "U"}, {"serverDefaultCodePage", "UTF8"}});
  test::LoopbackLine codePage({{"version", "1.2"}, {"databaseId", "C"}, {"serverDefaultCodePage", "1252"}});
  test::TestDatabaseOwner utf8Owner;
  test::TestDatabaseOwner codePageOwner;
  const auto send = [](test::TestDatabaseOwner& owner) {
    TQERNTransactionExecCom command(&owner);
    command.commandName = "note";
    // The last letter tells the encodings apart: it is two bytes, C3 A9, in UTF-8 and the one byte
    // E9 in code page 1252.
    command.wideText = u"caf\u00E9";
    owner.sendItemNow(&command);
  };
  // Takes the last request because the UTF-8 line is sent to twice. With no request the word
  // "nothing" makes the comparison fail readably.
  const auto received = [](const test::LoopbackLine& line) {
    const auto requests = line.server->singleDataRequests();
    return requests.empty() ? std::string("nothing") : requests.back().wideText;
  };
  utf8.connect(utf8Owner);
  codePage.connect(codePageOwner);  // the code-page server greets last
  // Sent while the other server's hello is the newer one. An encoding shared by both lines would
  // give E9 here.
  send(utf8Owner);
  EXPECT_EQ("caf\xC3\xA9", received(utf8));
  codePage.disconnect();
  codePage.connect(codePageOwner);
  // Connecting again makes this server's hello the latest, so the code-page line is now the one
  // that a shared encoding would spoil.
  utf8.disconnect();
  utf8.connect(utf8Owner);  // now the UTF-8 server greets last
  send(codePageOwner);
  EXPECT_EQ("caf\xE9", received(codePage));
  send(utf8Owner);
  EXPECT_EQ("caf\xC3\xA9", received(utf8));
  utf8.disconnect();
  codePage.disconnect();
}

}  // namespace
}  // namespace vd
