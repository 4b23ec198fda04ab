/*
 * Checks the queue's file format and the small path and action rules that the queue relies on.
 * Entries are written and read back, read from hand-written XML, and refused when the document is
 * broken, while a failed write must leave the previous file alone. The remaining tests call pure
 * functions that need no queue or network. The file tests share one folder below the program's
 * root, so each uses a file name of its own.
 */
#include "qern/src/QERNFileTransferRequests.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

namespace vd {
namespace {

namespace fs = std::filesystem;

// A file name inside this test program's sandbox.
fs::path sandboxFile(const char* name) {
  const fs::path folder = fs::path(std::getenv("VENDALORE_ROOT")) / "queue-files";
  fs::create_directories(folder);
  return folder / name;
}

void writeText(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

TEST(QERNTransferQueueFile, WritesAndReadsBackEveryField) {
  // The three entries differ in flags, state and empty fields, so a field that is swapped or lost
  // on the way shows up in the comparison.
  std::vector<TQERNTransferQueueEntry> entries(3);
  entries[0] = {u"/home/stored/2008/12/31/report.doc", u"Bericht \u00fcber \u20ac.doc", "20081231report.doc", "open",
                false, false, "", "41", ftrsWaiting};
  entries[1] = {u"/home/stored/up.txt", u"/tmp/user file.txt", "up.txt", "", true, true, "C:\\target", "", ftrsPaused};
  // Server names in the system code page keep their 8-bit bytes (1252: 0xE9 is e acute).
  entries[2] = {u"", u"", "caf\xE9.txt", "savetodisk", false, false, "d\xE9st", "7", ftrsFailed};
  const fs::path file = sandboxFile("roundtrip.vdf");
  writeTransferQueueFile(file, entries);
  EXPECT_EQ(readTransferQueueFile(file), entries);
  // Writing goes through a second file with this ending, which must be gone after a successful
  // write.
  EXPECT_FALSE(fs::exists(file.string() + ".~new"));
}

TEST(QERNTransferQueueFile, ReadsTheDocumentOtherWritersMake) {
  // The form the queue file has always had: child elements, "True"/"False", no state.
  const fs::path file = sandboxFile("plain.vdf");
  writeText(file,
            "<?xml version=\"1.0\"?><transfers>"
            "<file><localName>a</localName><originalFileName>b.doc</originalFileName>"
            "<serverFileName>b.doc</serverFileName><action>sync</action><deleteOnFinish>True</deleteOnFinish>"
            "<uploader>False</uploader><saveToPath/><recordServerId>9</recordServerId></file>"
            "<file><originalFileName>no server name</originalFileName></file>"
            "</transfers>");
  const auto entries = readTransferQueueFile(file);
  ASSERT_EQ(entries.size(), 1u);  // the element without a server name is dropped
  EXPECT_EQ(entries[0].serverFileName, "b.doc");
  EXPECT_EQ(entries[0].action, "sync");
  EXPECT_TRUE(entries[0].deleteOnFinish);
  EXPECT_FALSE(entries[0].uploader);
  EXPECT_EQ(entries[0].recordServerId, "9");
  // An entry without a state is read as waiting, so it is simply started again.
  EXPECT_EQ(entries[0].state, ftrsWaiting);
}

// A missing file, unclosed XML and a wrong root element raise the same exception type, so a caller
// needs a single handler.
TEST(QERNTransferQueueFile, RefusesBrokenAndMissingFiles) {
  struct Case {
    const char* name;
    const char* text;  // nil: no file
  } cases[] = {
      {"missing.vdf", nullptr},
      {"broken.vdf", "<transfers><file><serverFileName>x</file>"},
      {"otherroot.vdf", "<queue><file><serverFileName>x</serverFileName></file></queue>"},
  };
  for (const Case& c : cases) {
    const fs::path file = sandboxFile(c.name);
    if (c.text != nullptr) writeText(file, c.text);
    EXPECT_THROW(readTransferQueueFile(file), EQERNTransferQueueError) << c.name;
  }
}

TEST(QERNTransferQueueFile, AFailedWriteLeavesTheOldFile) {
  const fs::path folder = sandboxFile("blocked");
  // A folder with content blocks the temporary name: it can be neither opened as a file nor
  // removed by a plain delete.
  fs::create_directories(folder / "transfers.vdf.~new" / "x");  // the temporary name cannot be a file
  const fs::path file = folder / "transfers.vdf";
  writeText(file, "old");
  EXPECT_THROW(writeTransferQueueFile(file, {}), EQERNTransferQueueError);
  std::ifstream in(file);
  std::string text;
  in >> text;
  // The old content survives because the real file is only replaced after the temporary one has
  // been written.
  EXPECT_EQ(text, "old");
}

TEST(QERNTransferRequest, ModifiedCopyStaysInItsFolder) {
  const fs::path user = "/u";
  EXPECT_EQ(modifiedCopyPath(user, "12", "a.doc"), fs::path("/u/modifiedFiles/12/a.doc"));
  // A backslash counts as a folder separator here too, whatever the platform.
  EXPECT_EQ(modifiedCopyPath(user, "12", "sub\\a.doc"), fs::path("/u/modifiedFiles/12/sub/a.doc"));
  // An empty path is the answer for "no such copy": it comes back when the record, the name or the
  // user folder is missing.
  EXPECT_TRUE(modifiedCopyPath(user, "", "a.doc").empty());
  EXPECT_TRUE(modifiedCopyPath(user, "12", "").empty());
  EXPECT_TRUE(modifiedCopyPath({}, "12", "a.doc").empty());
  // Both the file name and the record id are checked, since either could lead out of the folder
  // with ".." or a drive such as "C:".
  EXPECT_TRUE(modifiedCopyPath(user, "12", "..\\..\\etc\\passwd").empty());
  EXPECT_TRUE(modifiedCopyPath(user, "..", "a.doc").empty());
  EXPECT_TRUE(modifiedCopyPath(user, "C:", "a.doc").empty());
}

TEST(QERNTransferRequest, BackgroundActions) {
  // These three run without the user waiting for them, so the queue limits them and holds them
  // back while offline.
  for (const char* action : {"sync", "store", "savetodisk"}) EXPECT_TRUE(isBackgroundAction(action)) << action;
  // Anything not known as a background action, the empty and custom ones included, counts as
  // foreground.
  for (const char* action : {"", "open", "save", "openFromPath", "custom"})
    EXPECT_FALSE(isBackgroundAction(action)) << action;
}

}  // namespace
}  // namespace vd
