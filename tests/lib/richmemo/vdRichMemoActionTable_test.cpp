// The table of the memo's actions and the command packing.
#include "lib/richmemo/vdRichMemoActionTable.h"

#include <gtest/gtest.h>

#include <set>

#include "lib/richmemo/vdRichMemoTypes.h"

namespace vd {
namespace {

// Checks the command table as data, then the actions and the tag lookup built from it, and last
// the packing of a tag with a data byte. Each table entry is turned into an action, whose tag and
// shortcuts are compared with the entry or with those of the others. The packed value carries a
// tag and its byte in one int, so tags have an upper limit.
TEST(RichMemoActionTable, TagsAreUniqueAndShortcutsRead) {
  std::set<int> tags;
  std::set<QKeySequence> keys;
  for (const TvdRichMemoCommandDef& def : richMemoActionTable()) {
    SCOPED_TRACE(QString::fromUtf16(def.Caption).toStdString());
    // The submenu captions (-1) and the five spelling modes share their tags.
    if (def.Tag != kCmdSubmenu && def.Tag != kCmdSpellingMode) { EXPECT_TRUE(tags.insert(def.Tag).second); }
    TvdRichMemoActionList list;
    TvdRichMemoCommandAction action(def, &list);
    EXPECT_EQ(action.Tag, def.Tag);
    for (const QKeySequence& key : action.shortcuts()) {
      EXPECT_FALSE(key.isEmpty());
      // The set spans the whole table, so a key used by two commands fails at the second one.
      EXPECT_TRUE(keys.insert(key).second) << key.toString().toStdString();
    }
    if (*def.ShortCut) { EXPECT_EQ(action.shortcut(), QKeySequence(QString::fromLatin1(def.ShortCut))); }
  }
}

TEST(RichMemoActionTable, EditingCommandsCarryTheirHelpContextsAndSecondShortcuts) {
  TvdRichMemoActionList actions;
  for (const TvdRichMemoCommandDef& def : richMemoActionTable()) new TvdRichMemoCommandAction(def, &actions);
  const TvdRichMemoCommandList list(&actions);
  EXPECT_EQ(list.Actions().size(), richMemoActionTable().size());
  EXPECT_EQ(list.FindByTag(kCmdUndo)->HelpContext, 501);
  EXPECT_TRUE(list.FindByTag(kCmdUndo)->shortcuts().contains(QKeySequence(QStringLiteral("Alt+Backspace"))));
  EXPECT_TRUE(list.FindByTag(kCmdPaste)->shortcuts().contains(QKeySequence(QStringLiteral("Shift+Insert"))));
  EXPECT_EQ(list.FindByTag(kCmdPasteSpecial)->HelpContext, 496);
  EXPECT_EQ(list.FindByTag(kCmdBold)->Handler, TvdRichMemoHandler::Font);
  EXPECT_EQ(list.FindByTag(kCmdNumbering)->Handler, TvdRichMemoHandler::List);
  EXPECT_EQ(list.FindByTag(kCmdSaveVDF)->Handler, TvdRichMemoHandler::Dispatcher);
  EXPECT_EQ(list.FindByCaption(QStringLiteral("Enlange Font by One Point"))->Tag, kCmdFontGrow);
  EXPECT_EQ(list.FindByTag(0x12345), nullptr);
}

TEST(RichMemoCommandValues, PackATagAndADataByte) {
  // The tag moves up eight bits and the data fills the low byte: 0x71016 with 5 gives 0x7101605.
  EXPECT_EQ(createValueFromTagAndData(0x71001, 0), 0x7100100);
  EXPECT_EQ(createValueFromTagAndData(0x71016, 5), 0x7101605);
  uint8_t data = 0;
  EXPECT_EQ(getTagAndDataFromValue(0x7101605, data), 0x71016);
  EXPECT_EQ(data, 5);
  // The largest tag taken: 8388606 * 256 + 255 is 2147483391, still within a signed 32-bit int.
  EXPECT_EQ(createValueFromTagAndData(8388606, 255), 8388606 * 256 + 255);
  for (int tag : {8388607, 0x7FFFFFFF, -1}) {
    try {
      createValueFromTagAndData(tag, 0);
      // Reached only when no exception came; the message names the tag.
      FAIL() << tag;
    } catch (const VDRichMemoException& e) {
      EXPECT_STREQ(e.what(), "Invalid tag value.");
    }
  }
}

}  // namespace
}  // namespace vd
