// The memo's context menu opened by a right click, as the user opens it: it is about the word under the
// mouse, wherever the caret was.
#include "lib/richmemo/vdRichMemoContextMenu.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>

#include <filesystem>

#include "lib/richmemo/edit/vdRichViewEdit.h"
#include "lib/richmemo/edit/vdRichViewEditSpelling.h"
#include "lib/richmemo/spell/vdRichMemoManager.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richmemo/vdRichMemoTyping.h"
#include "platform/SpecialFolders.h"
#include "tests/lib/richmemo/MemoTestSupport.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

const fs::path kSystemDictionaries = "/usr/share/hunspell";

// A memo whose manager checks with Debian's en_US dictionary, beside a program folder in the sandbox.
class RichMemoRightClickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kSystemDictionaries / "en_US.dic")) GTEST_SKIP() << "hunspell-en-us is not installed";
    const fs::path program = sandbox.root() / "program";
    fs::create_directories(program / "AddictDictionaries");
    for (const char* file : {"en_US.aff", "en_US.dic"})
      fs::create_symlink(kSystemDictionaries / file, program / "AddictDictionaries" / file);
    platform::setProgramFolder(program);
    freeRichMemoManager();  // the next memo's manager reads this program folder
    memo = test::makeShownMemo();
  }
  void TearDown() override {
    memo.reset();
    platform::setProgramFolder({});
    freeRichMemoManager();
  }

  // Right-clicks the editor at the document position and answers the visible captions of the menu that
  // opens ("-" for a separator); the menu's picture is written as `screenshot` when one is named.
  QStringList rightClickAt(int position, const QString& screenshot = {}) {
    TvdRichViewEdit& editor = *memo->Editor();
    QTextCursor at(editor.document());
    at.setPosition(position);
    const QPoint point = editor.cursorRect(at).center();
    QStringList captions;
    QMenu* menu = memo->ContextMenu();
    QTimer::singleShot(0, menu, [&] {
      for (QAction* item : menu->actions())
        if (item->isVisible()) captions << (item->isSeparator() ? QStringLiteral("-") : item->text());
      if (!screenshot.isEmpty()) test::writeScreenshot(*menu, screenshot);
      menu->close();
    });
    QContextMenuEvent click(QContextMenuEvent::Mouse, point, editor.viewport()->mapToGlobal(point));
    QApplication::sendEvent(editor.viewport(), &click);
    test::settle();
    return captions;
  }

  test::TestSandbox sandbox;
  std::unique_ptr<TvdRichMemo> memo;
};

TEST_F(RichMemoRightClickTest, SuggestionsAreForTheWordUnderTheMouse) {
  TvdRichViewEdit& editor = *memo->Editor();
  editor.InsertText(u"good helo words");
  memo->Typing()->SpellingThread()->RunPass();
  ASSERT_EQ(memo->Typing()->SpellingThread()->Marks().size(), 1u);
  editor.SetCaret(0, 1);  // the caret in "good", far from the misspelt word

  const QStringList captions = rightClickAt(7, QStringLiteral("richmemo-context-menu-right-click"));
  ASSERT_FALSE(captions.isEmpty());
  EXPECT_TRUE(captions.contains(QStringLiteral("hello"))) << captions.join(u'|').toStdString();
  // The suggestions come first, then "Add to Dictionary"; the caret went into the clicked word.
  EXPECT_LT(captions.indexOf(QStringLiteral("hello")), captions.indexOf(QStringLiteral("Add to Dictionary")));
  EXPECT_LT(captions.indexOf(QStringLiteral("Add to Dictionary")), captions.indexOf(QStringLiteral("Copy")));
  EXPECT_GE(editor.textCursor().position(), 5);
  EXPECT_LE(editor.textCursor().position(), 9);

  // Over a correct word: no suggestions.
  const QStringList plain = rightClickAt(1);
  EXPECT_FALSE(plain.contains(QStringLiteral("hello")));
  EXPECT_EQ(plain.first(), QStringLiteral("Copy"));
}

TEST_F(RichMemoRightClickTest, AClickInsideTheSelectionKeepsIt) {
  TvdRichViewEdit& editor = *memo->Editor();
  editor.InsertText(u"copy these words");
  editor.SetSelectionBounds(0, 6, 0, 11);  // "these"
  rightClickAt(7);
  EXPECT_EQ(editor.GetSelText(), u"these");
  // Outside it, the click removes it and puts the caret there.
  rightClickAt(13);
  EXPECT_FALSE(editor.SelectionExists());
  EXPECT_EQ(editor.textCursor().position(), 13);
}

}  // namespace
}  // namespace vd
