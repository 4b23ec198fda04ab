// The memo as a person edits it, with keys and commands: Ctrl+Z of a command undoes all of it at once and puts
// the caret back where the command found it, so the next letter lands there; a copy pasted within the memo
// keeps what was copied, with "Pasting using default font" on or off.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTextBlock>

#include <functional>
#include <string>
#include <vector>

#include "lib/richmemo/vdRichMemo.h"
#include "lib/richmemo/vdRichMemoActionTable.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/RVItem.h"
#include "lib/richview/engine/RVStyle.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "tests/lib/richmemo/MemoTestSupport.h"

namespace vd {
namespace {

void key(TvdRichMemo& memo, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(memo.Editor(), k, modifiers);
  test::settle();
}

// Three lines typed as a person types them.
void typeThreeLines(TvdRichMemo& memo) {
  QTest::keyClicks(memo.Editor(), QStringLiteral("alpha one"));
  key(memo, Qt::Key_Return);
  QTest::keyClicks(memo.Editor(), QStringLiteral("beta two"));
  key(memo, Qt::Key_Return);
  QTest::keyClicks(memo.Editor(), QStringLiteral("gamma three"));
  test::settle();
}

// The caret to a line (from 0) and a column of its text, with the keys a person uses.
void caretTo(TvdRichMemo& memo, int line, int column) {
  key(memo, Qt::Key_Home, Qt::ControlModifier);
  for (int i = 0; i < line; ++i) key(memo, Qt::Key_Down);
  key(memo, Qt::Key_Home);
  for (int i = 0; i < column; ++i) key(memo, Qt::Key_Right);
}

void selectAllAndBullet(TvdRichMemo& memo) {
  key(memo, Qt::Key_A, Qt::ControlModifier);
  key(memo, Qt::Key_B, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
}

std::u16string lineText(const TvdRichMemo& memo, int line) {
  return memo.Editor()->document()->findBlockByNumber(line).text().toStdU16String();
}

TEST(RichMemoUndo, CtrlZOfACommandUndoesAllOfItAndPutsTheCaretBackWhereItWas) {
  const Qt::KeyboardModifiers ctrlAltShift = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
  struct Case {
    const char* what;
    std::function<void(TvdRichMemo&)> setUp;  // after the three lines are typed
    int line, column;                         // where the caret stands for the command
    std::function<void(TvdRichMemo&)> command;
    bool selectToLineEnd = false;  // the command acts on the rest of the line
  };
  const auto none = [](TvdRichMemo&) {};
  const Case cases[] = {
      {"typing (as before)", none, 1, 3, [](TvdRichMemo& m) { QTest::keyClicks(m.Editor(), QStringLiteral("zz")); }},
      {"Tab in a list's second item", selectAllAndBullet, 1, 3, [](TvdRichMemo& m) { key(m, Qt::Key_Tab); }},
      {"Tab in a list's first item (the whole list moves)", selectAllAndBullet, 0, 3,
       [](TvdRichMemo& m) { key(m, Qt::Key_Tab); }},
      {"Shift+Tab in an item one level in",
       [](TvdRichMemo& m) {
         selectAllAndBullet(m);
         caretTo(m, 1, 0);
         key(m, Qt::Key_Tab);
       },
       1, 3, [](TvdRichMemo& m) { key(m, Qt::Key_Backtab, Qt::ShiftModifier); }},
      {"bullets on", none, 1, 3, [&](TvdRichMemo& m) { key(m, Qt::Key_B, ctrlAltShift); }},
      {"bullets off", selectAllAndBullet, 1, 3, [&](TvdRichMemo& m) { key(m, Qt::Key_B, ctrlAltShift); }},
      {"numbering on", none, 2, 4, [&](TvdRichMemo& m) { key(m, Qt::Key_N, ctrlAltShift); }},
      {"Increase Indent", none, 1, 3, [](TvdRichMemo& m) { m.ActionByTag(kCmdIncreaseIndent)->trigger(); }},
      {"bold over the end of a line", none, 1, 2, [](TvdRichMemo& m) { key(m, Qt::Key_B, Qt::ControlModifier); }, true},
      {"centring", none, 1, 3, [](TvdRichMemo& m) { key(m, Qt::Key_E, Qt::ControlModifier); }},
      {"a paste of the memo's own copy",
       [](TvdRichMemo& m) {
         caretTo(m, 0, 0);
         key(m, Qt::Key_End, Qt::ShiftModifier);
         key(m, Qt::Key_C, Qt::ControlModifier);
       },
       2, 2, [](TvdRichMemo& m) { key(m, Qt::Key_V, Qt::ControlModifier); }},
      {"a paste of text from another program",
       [](TvdRichMemo&) { QGuiApplication::clipboard()->setText(QStringLiteral("pasted words")); }, 1, 4,
       [](TvdRichMemo& m) { key(m, Qt::Key_V, Qt::ControlModifier); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto memo = test::makeShownMemo();
    typeThreeLines(*memo);
    c.setUp(*memo);
    memo->Editor()->ClearUndo();
    caretTo(*memo, c.line, c.column);
    if (c.selectToLineEnd) key(*memo, Qt::Key_End, Qt::ShiftModifier);
    const std::string before = DumpItems(memo->Editor()->Document());
    // The caret (the selection's moving end), and its column in the line's text with any list marker.
    const int caret = memo->Editor()->textCursor().position();
    const int column = caret - memo->Editor()->textCursor().block().position();
    const std::u16string lineBefore = lineText(*memo, c.line);

    c.command(*memo);
    ASSERT_NE(DumpItems(memo->Editor()->Document()), before) << "the command changed nothing";
    key(*memo, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(DumpItems(memo->Editor()->Document()), before) << "one Ctrl+Z undoes the whole command";
    EXPECT_EQ(memo->Editor()->textCursor().position(), caret);
    EXPECT_FALSE(memo->Editor()->textCursor().hasSelection());

    // The next letter lands where the caret stood.
    QTest::keyClicks(memo->Editor(), QStringLiteral("X"));
    test::settle();
    std::u16string expected = lineBefore;
    expected.insert(static_cast<size_t>(column), u"X");
    EXPECT_EQ(lineText(*memo, c.line), expected);
    if (std::string(c.what).rfind("Tab in a list's second", 0) == 0)
      test::writeScreenshot(*memo, QStringLiteral("richmemo-undo-list-tab"));
  }
}

// ---- Paste of the memo's own copy -----------------------------------------------------------------------

// One paragraph as a person sees it: its marker (list style and level, -1 without one), its text, and which
// of its words are bold or italic.
struct Paragraph {
  int listNo = -1, level = -1;
  bool markerFirst = true;  // a marker stands only at the paragraph's start
  std::u16string text, bold, italic;
};

std::vector<Paragraph> paragraphsOf(const TvdRichMemo& memo) {
  const TRVDocument& doc = memo.Editor()->Document();
  const TRVStyle& sheet = *memo.Editor()->Style();
  std::vector<Paragraph> out;
  for (int i = 0; i < doc.ItemCount(); ++i) {
    if (i == 0 || doc.IsParaStart(i)) out.emplace_back();
    Paragraph& p = out.back();
    if (const auto* marker = doc.GetItemAs<TRVMarkerItemInfo>(i)) {
      if (!p.text.empty() || p.listNo >= 0) p.markerFirst = false;
      p.listNo = marker->ListNo;
      p.level = marker->Level;
      continue;
    }
    const std::u16string text = doc.GetItemText(i);
    p.text += text;
    const int style = doc.GetItemTextStyle(i);
    if (!sheet.TextStyles.IsValid(style)) continue;
    if (sheet.TextStyles[style].Style & fsBold) p.bold += text;
    if (sheet.TextStyles[style].Style & fsItalic) p.italic += text;
  }
  return out;
}

// The copied items pasted where a person puts the caret, with the option on and off: each pasted item is a
// list item again (its marker first in its paragraph), at its level, with its bullet's font and indents, and
// its bold and italic words.
TEST(RichMemoPaste, TheMemosOwnCopyKeepsItsListsBoldAndItalicWithTheDefaultFontOptionOnOrOff) {
  struct Place {
    const char* what;
    std::function<void(TvdRichMemo&)> put;
  };
  const Place places[] = {
      {"an empty list item after the list",
       [](TvdRichMemo& m) {
         caretTo(m, 3, 0);
         key(m, Qt::Key_End);
         key(m, Qt::Key_Return);
       }},
      {"the start of a plain line", [](TvdRichMemo& m) { caretTo(m, 4, 0); }},
      {"the middle of a plain line", [](TvdRichMemo& m) { caretTo(m, 0, 2); }},
      {"the end of a plain line",
       [](TvdRichMemo& m) {
         caretTo(m, 4, 0);
         key(m, Qt::Key_End);
       }},
      {"a new empty line at the end",
       [](TvdRichMemo& m) {
         key(m, Qt::Key_End, Qt::ControlModifier);
         key(m, Qt::Key_Return);
       }},
  };
  for (const bool defaultFont : {true, false}) {
    for (const Place& place : places) {
      SCOPED_TRACE(std::string(place.what) + (defaultFont ? ", default font on" : ", default font off"));
      auto memo = test::makeShownMemo();
      memo->SetPastingUseDefFont(defaultFont);
      // "Notes", a list of apples, bread (bold) and cheese (italic, one level in), "End".
      for (const char* line : {"notes", "apples", "bread", "cheese", "end"}) {
        if (std::string(line) != "notes") key(*memo, Qt::Key_Return);
        QTest::keyClicks(memo->Editor(), QString::fromLatin1(line));
      }
      caretTo(*memo, 1, 0);
      key(*memo, Qt::Key_Down, Qt::ShiftModifier);
      key(*memo, Qt::Key_Down, Qt::ShiftModifier);
      key(*memo, Qt::Key_B, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
      caretTo(*memo, 2, 0);
      key(*memo, Qt::Key_End, Qt::ShiftModifier);
      key(*memo, Qt::Key_B, Qt::ControlModifier);
      caretTo(*memo, 3, 0);
      key(*memo, Qt::Key_Tab);
      key(*memo, Qt::Key_End, Qt::ShiftModifier);
      key(*memo, Qt::Key_I, Qt::ControlModifier);
      const std::vector<Paragraph> copied = paragraphsOf(*memo);
      ASSERT_EQ(copied.size(), 5u);
      ASSERT_EQ(copied[2].bold, u"bread");  // capitals only at a sentence start
      ASSERT_EQ(copied[3].level, 1);

      // The three items selected from the start of the first one's text, as a person drags over them.
      caretTo(*memo, 1, 0);
      key(*memo, Qt::Key_Down, Qt::ShiftModifier);
      key(*memo, Qt::Key_Down, Qt::ShiftModifier);
      key(*memo, Qt::Key_End, Qt::ShiftModifier);
      key(*memo, Qt::Key_C, Qt::ControlModifier);
      place.put(*memo);
      key(*memo, Qt::Key_V, Qt::ControlModifier);

      const std::vector<Paragraph> now = paragraphsOf(*memo);
      const TRVStyle& sheet = *memo->Editor()->Style();
      // Each copied item again, after the originals.
      size_t found = 0;
      for (size_t i = 0; i < now.size() && found < 3; ++i) {
        const Paragraph& want = copied[1 + found];
        const Paragraph& p = now[i];
        if (i < 4 && p.listNo == want.listNo && p.text == want.text) continue;  // the original
        if (p.text.rfind(want.text, 0) != 0 || p.listNo < 0) continue;
        SCOPED_TRACE(QString::fromStdU16String(want.text).toStdString());
        EXPECT_TRUE(p.markerFirst);
        EXPECT_EQ(p.level, want.level);
        EXPECT_EQ(p.bold, want.bold);
        EXPECT_EQ(p.italic, want.italic);
        const TRVListLevel& was = sheet.ListStyles[want.listNo].Levels[want.level];
        const TRVListLevel& is = sheet.ListStyles[p.listNo].Levels[p.level];
        EXPECT_EQ(is.LeftIndent, was.LeftIndent);
        EXPECT_EQ(is.MarkerIndent, was.MarkerIndent);
        EXPECT_EQ(is.Font.Name, was.Font.Name);
        EXPECT_EQ(is.FormatStringW, was.FormatStringW);
        ++found;
      }
      EXPECT_EQ(found, 3u) << DumpItems(memo->Editor()->Document());
      if (std::string(place.what) == "an empty list item after the list")
        test::writeScreenshot(*memo, defaultFont ? QStringLiteral("richmemo-paste-own-copy-default-font")
                                                 : QStringLiteral("richmemo-paste-own-copy"));
    }
  }
}

}  // namespace
}  // namespace vd
