// The memo's toolbar and search panel at the widths users give it: the toolbar shows a picture for each
// command and fits 800 pixels; narrower, every command stays reachable through the overflow menu; the search
// panel's parts never cover each other.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <filesystem>
#include <functional>

#include "lib/richmemo/spell/vdRichMemoManager.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "platform/SpecialFolders.h"
#include "tests/lib/richmemo/MemoTestSupport.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

QString withoutAmpersand(QString text) { return text.remove(u'&'); }

QAction* findItem(const QMenu& menu, const QString& text) {
  for (QAction* item : menu.actions())
    if (withoutAmpersand(item->text()) == text) return item;
  return nullptr;
}

QStringList itemTexts(const QMenu& menu) {
  QStringList texts;
  for (QAction* item : menu.actions())
    if (!item->isSeparator()) texts << withoutAmpersand(item->text());
  return texts;
}

// Clicks the item of a shown menu as the user does: the mouse moves onto it and clicks. Answers the submenu
// the item opens, null for a command.
QMenu* clickItem(QMenu& menu, const QString& text) {
  QAction* item = findItem(menu, text);
  EXPECT_NE(item, nullptr) << text.toStdString() << " is not in " << itemTexts(menu).join(", ").toStdString();
  if (!item) return nullptr;
  const QPoint where = menu.actionGeometry(item).center();
  // A menu takes a click only on the item the mouse made active, and makes it active only once the mouse has
  // moved a little since the menu opened: the mouse moves on it until it is, as a hand does; a busy machine can
  // take a while.
  int moves = 0;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        if (menu.activeAction() == item) return true;
        QTest::mouseMove(&menu, where + QPoint(moves++ % 2, 0));
        return false;
      },
      10000))
      << text.toStdString();
  QMenu* submenu = item->menu();
  QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier, where);
  if (submenu) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return submenu->isVisible(); }, 10000)) << text.toStdString();
  } else {
    QTest::qWait(30);
  }
  return submenu;
}

// Clicks the toolbar's overflow button and runs `inMenu` while its menu shows; whatever is still open
// afterwards is closed. Answers whether the menu opened.
bool withOverflowMenu(TvdRichMemo& memo, const std::function<void(QMenu&)>& inMenu) {
  bool opened = false;
  QTimer::singleShot(50, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu) {
      opened = true;
      inMenu(*menu);
    }
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  });
  QToolButton* button = memo.ToolbarOverflowButton();
  if (!button || !button->isVisible()) return false;
  QTest::mouseClick(button, Qt::LeftButton);
  test::settle();
  return opened;
}

// The toolbar items that did not fit: visible, with their button hidden.
QStringList overflowedItems(const TvdRichMemo& memo) {
  QStringList names;
  for (QAction* item : memo.Toolbar()->actions()) {
    QWidget* widget = memo.Toolbar()->widgetForAction(item);
    if (item->isVisible() && !item->isSeparator() && widget && widget->isHidden())
      names << (item->text().isEmpty() ? widget->metaObject()->className() : item->text());
  }
  return names;
}

// Every two visible parts of the panel, as "a / b" for each pair that overlaps, and those outside the panel.
QStringList overlappingParts(const QWidget& panel) {
  QStringList faults;
  QList<QWidget*> parts;
  for (QWidget* child : panel.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (child->isVisible()) parts << child;
  auto name = [](const QWidget* w) {
    if (auto* button = qobject_cast<const QAbstractButton*>(w); button && !button->text().isEmpty())
      return button->text();
    return QString::fromLatin1(w->metaObject()->className());
  };
  for (int i = 0; i < parts.size(); ++i) {
    if (!panel.rect().contains(parts[i]->geometry())) faults << name(parts[i]) + QStringLiteral(" outside");
    for (int j = i + 1; j < parts.size(); ++j)
      if (parts[i]->geometry().intersects(parts[j]->geometry()))
        faults << name(parts[i]) + QStringLiteral(" / ") + name(parts[j]);
  }
  return faults;
}

class RichMemoToolbarFitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memo = test::makeShownMemo();
    memo->OnFileDialog = [this](bool save, const std::u16string& title, const std::u16string&,
                                const std::u16string& extension, std::u16string& name) {
      dialogs << QString::fromStdU16String(title);
      if (!save) return false;
      const QString file = QStringLiteral("saved") + QString::fromStdU16String(extension);
      name = QDir(folder.path()).filePath(file).toStdU16String();
      return true;
    };
  }

  void loadSample() {
    const QString sample = QStringLiteral(QT_TESTCASE_SOURCEDIR "/lib/richview/engine/rtf/data/sample.rtf");
    memo->LoadFromFile(sample.toStdU16String());
    test::settle();
  }

  QByteArray savedFile(const QString& extension) const {
    QFile file(QDir(folder.path()).filePath(QStringLiteral("saved") + extension));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  std::unique_ptr<TvdRichMemo> memo;
  QTemporaryDir folder;
  QStringList dialogs;
};

TEST_F(RichMemoToolbarFitTest, EveryCommandShowsItsPictureAndTheToolbarFits800Pixels) {
  memo->resize(800, 600);
  test::settle();
  EXPECT_EQ(overflowedItems(*memo), QStringList());
  EXPECT_FALSE(memo->ToolbarOverflowButton() && memo->ToolbarOverflowButton()->isVisible());
  // Each button of a command shows its picture, not its caption.
  for (QAction* item : memo->Toolbar()->actions()) {
    auto* button = qobject_cast<QToolButton*>(memo->Toolbar()->widgetForAction(item));
    if (!button || !button->isVisible()) continue;
    EXPECT_FALSE(button->icon().isNull()) << button->text().toStdString();
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly) << button->text().toStdString();
  }
  loadSample();
  test::writeScreenshot(*memo, QStringLiteral("richmemo-document-800x600"));
  test::writeScreenshot(*memo->Toolbar(), QStringLiteral("richmemo-toolbar-800"));
}

// The memo as its demonstration shows it: tables, pictures and page backgrounds allowed and two spelling
// dictionaries, so that the spelling languages have their button too.
TEST(RichMemoToolbarFitAllOptions, WithTwoDictionariesAndEveryOptionTheToolbarFits800Pixels) {
  namespace fs = std::filesystem;
  const fs::path debian = "/usr/share/hunspell";
  for (const char* language : {"en_US", "he_IL"})
    if (!fs::exists(debian / (std::string(language) + ".dic"))) GTEST_SKIP() << language << " is not installed";
  test::TestSandbox sandbox;
  const fs::path program = sandbox.root() / "program";
  fs::create_directories(program / "AddictDictionaries");
  for (const char* language : {"en_US", "he_IL"})
    for (const char* extension : {".aff", ".dic"})
      fs::create_symlink(debian / (std::string(language) + extension),
                         program / "AddictDictionaries" / (std::string(language) + extension));
  freeRichMemoManager();
  platform::setProgramFolder(program);
  {
    std::unique_ptr<TvdRichMemo> memo = test::makeShownMemo();
    memo->Setoptions(memo->options() | rmo(rmoEnableTables) | rmo(rmoEnableImages) |
                     rmo(rmoEnableBodyBackgroundOptions));
    memo->resize(800, 600);
    test::settle();
    EXPECT_TRUE(memo->LanguagesMenuAction()->isVisible());
    EXPECT_EQ(overflowedItems(*memo), QStringList()) << overflowedItems(*memo).join(", ").toStdString();
    EXPECT_FALSE(memo->ToolbarOverflowButton() && memo->ToolbarOverflowButton()->isVisible());
    test::writeScreenshot(*memo->Toolbar(), QStringLiteral("richmemo-toolbar-800-every-option"));
  }
  freeRichMemoManager();
  platform::setProgramFolder({});
}

TEST_F(RichMemoToolbarFitTest, AtTheSmallestWidthTheOverflowMenuReachesEveryCommand) {
  memo->resize(memo->minimumWidth(), 300);
  test::settle();
  ASSERT_EQ(memo->width(), memo->minimumWidth());
  EXPECT_LT(memo->width(), 640);
  // What no longer fits is in the overflow menu: the widget items too, as submenus.
  QStringList hidden = overflowedItems(*memo);
  ASSERT_FALSE(hidden.isEmpty());
  QStringList listed;
  QStringList fontSizes;
  ASSERT_TRUE(withOverflowMenu(*memo, [&](QMenu& menu) {
    listed = itemTexts(menu);
    if (QAction* sizes = findItem(menu, QStringLiteral("Font Size")); sizes && sizes->menu())
      fontSizes = itemTexts(*sizes->menu());
  }));
  for (const QString& item : {QStringLiteral("Text color"), QStringLiteral("Highlight"), QStringLiteral("Templates"),
                              QStringLiteral("Clear formatting"), QStringLiteral("Miscellaneous..."),
                              QStringLiteral("Search Text"), QStringLiteral("Create or change URL")})
    EXPECT_TRUE(listed.contains(item)) << item.toStdString() << " missing from " << listed.join(", ").toStdString();
  EXPECT_EQ(listed.size(), hidden.size())
      << listed.join(", ").toStdString() << " / " << hidden.join(", ").toStdString();
  if (listed.contains(QStringLiteral("Font Size"))) {
    EXPECT_TRUE(fontSizes.contains(QStringLiteral("14")));
  }
  test::writeScreenshot(*memo, QStringLiteral("richmemo-smallest-width"));

  // Save as RTF and as plain text, through the overflow menu's miscellaneous submenu.
  memo->Editor()->Document().AddText(u"Saved through the overflow menu.", 0, 0);
  memo->Editor()->Format();
  for (const auto& [item, extension, start] :
       {std::tuple{QStringLiteral("Save To RTF..."), QStringLiteral(".rtf"), QByteArray("{\\rtf")},
        std::tuple{QStringLiteral("Save To Text..."), QStringLiteral(".txt"), QByteArray("\xFF\xFE", 2)}}) {
    const QString command = item;  // a lambda cannot capture a structured binding before clang 16
    ASSERT_TRUE(withOverflowMenu(*memo, [&](QMenu& menu) {
      if (QMenu* misc = clickItem(menu, QStringLiteral("Miscellaneous..."))) clickItem(*misc, command);
    }));
    const QByteArray saved = savedFile(extension);
    EXPECT_TRUE(saved.startsWith(start)) << item.toStdString() << ": " << saved.left(20).toStdString();
    EXPECT_TRUE(saved.contains("Saved") || saved.contains(QByteArray("S\0a\0v\0e\0d", 9))) << item.toStdString();
  }
  EXPECT_EQ(dialogs, QStringList({QStringLiteral("RTF"), QStringLiteral("Text")}));

  // Clear formatting from its submenu: the bold selection becomes plain.
  memo->ActionByTag(kCmdSelectAll)->trigger();
  memo->ActionByTag(kCmdBold)->trigger();
  test::settle();
  ASSERT_TRUE(memo->ActionByTag(kCmdBold)->isChecked());
  ASSERT_TRUE(withOverflowMenu(*memo, [&](QMenu& menu) {
    if (QMenu* clear = clickItem(menu, QStringLiteral("Clear formatting")))
      clickItem(*clear, QStringLiteral("Clear formatting"));
  }));
  test::settle();
  EXPECT_FALSE(memo->ActionByTag(kCmdBold)->isChecked());
}

TEST_F(RichMemoToolbarFitTest, TemplatesShortcutOpensTheMenuUnderTheOverflowButtonWhenItsButtonIsHidden) {
  memo->resize(memo->minimumWidth(), 300);
  test::settle();
  QToolButton* overflow = memo->ToolbarOverflowButton();
  ASSERT_TRUE(overflow && overflow->isVisible());
  QPoint shownAt(-1, -1);
  QTimer::singleShot(50, [&] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      if (popup == memo->TemplatesMenu()) shownAt = popup->pos();
      popup->close();
    }
  });
  memo->ActionByTag(kCmdTemplatesMenu)->trigger();
  test::settle();
  // Not at the hidden button's place somewhere inside the toolbar, but under the overflow button.
  const QPoint below = overflow->mapToGlobal(QPoint(0, overflow->height()));
  EXPECT_EQ(shownAt.y(), below.y());
  EXPECT_LE(shownAt.x(), below.x());
  EXPECT_GE(shownAt.x(), memo->mapToGlobal(QPoint(0, 0)).x());
}

TEST_F(RichMemoToolbarFitTest, SearchPanelPartsNeverCoverEachOther) {
  loadSample();
  memo->ShowSearchPanel();
  QTest::mouseClick(memo->ShowReplaceButton(), Qt::LeftButton);
  test::settle();
  for (const int width : {900, 800, 640, memo->minimumWidth()}) {
    memo->resize(width, 480);
    test::settle();
    ASSERT_TRUE(memo->ReplaceEdit()->isVisible());
    EXPECT_EQ(overlappingParts(*memo->SearchPanel()), QStringList()) << "at " << width;
    EXPECT_GE(memo->SearchEdit()->width(), 60) << "at " << width;
    // "Whole word only" stays left of "Replace..." in their row, or has a row of its own.
    if (memo->WholeWordBox()->y() < memo->ShowReplaceButton()->geometry().bottom()) {
      EXPECT_LT(memo->WholeWordBox()->geometry().right(), memo->ShowReplaceButton()->x()) << "at " << width;
    }
    if (width == 640) {
      // What the toolbar has no room for waits behind its overflow button.
      EXPECT_FALSE(overflowedItems(*memo).isEmpty());
      EXPECT_TRUE(memo->ToolbarOverflowButton()->isVisible());
      test::writeScreenshot(*memo, QStringLiteral("richmemo-document-640x480"));
      test::writeScreenshot(*memo->SearchPanel(), QStringLiteral("richmemo-search-panel-640"));
    }
  }
  test::writeScreenshot(*memo->SearchPanel(), QStringLiteral("richmemo-search-panel-smallest"));
  // Closing the replace row gives its height back at every width.
  QTest::mouseClick(memo->ShowReplaceButton(), Qt::LeftButton);
  test::settle();
  EXPECT_FALSE(memo->ReplaceEdit()->isVisible());
  EXPECT_EQ(overlappingParts(*memo->SearchPanel()), QStringList());
  EXPECT_LE(memo->SearchPanel()->height(), 64);
}

}  // namespace
}  // namespace vd
