/*
 * Drives the open and save dialogs and their favourites panel through modal runs. Execute()
 * blocks, so each test first hands whenFileDialogShown a lambda that acts on the shown form and
 * ends it with accept, reject or a click. Input boxes opened by a command are answered likewise
 * through answerInput, called just before that command, while questions go to a scripted handler
 * shared by the fixture. What a run stored is read back from the dialog's form storage or by
 * building a second dialog.
 */
#include "lib/controls/vdDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "lib/common/configuration.h"
#include "lib/common/ui/vdFormStorage.h"
#include "lib/common/vdScriptedQuestions.h"
#include "platform/CodePage.h"
#include "tests/lib/controls/DialogTestSupport.h"
#include "tests/lib/controls/ScreenFitChecks.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

QString qFilePath(const fs::path& path) { return QString::fromStdString(path.string()); }
std::u16string u16Path(const fs::path& path) { return path.u16string(); }

void whenFileDialogShown(const std::function<void(TvdFileDialogForm& form)>& act) {
  test::whenShown<TvdFileDialogForm>(act);
}

// What an input box proposed, once it was answered.
struct InputRecord {
  // Stays false when no box came up, which tells that case from a box with an empty proposal.
  bool asked = false;
  QString proposed;
  QString prompt;
};

// Answers the next input box with the text, or cancels it without one.
std::shared_ptr<InputRecord> answerInput(std::optional<QString> text) {
  // Shared between the caller and the timer's lambda, because the lambda runs after this function
  // has returned. The caller reads the record once the command that opened the box is back.
  auto record = std::make_shared<InputRecord>();
  // The zero timer fires when an event loop next runs, which is the input box's own modal loop if
  // the command follows directly. Calling this after the command would be too late, as the command
  // returns only when the box is closed.
  QTimer::singleShot(0, [record, text] {
    auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    // The cast also gives null when another modal window, such as the file dialog itself, is the
    // active one. That window is left alone and the test is marked as failed.
    if (box == nullptr) {
      ADD_FAILURE() << "no input box is shown";
      return;
    }
    record->asked = true;
    // Read before setTextValue below replaces the proposal with the answer.
    record->proposed = box->textValue();
    record->prompt = box->labelText();
    if (text) {
      box->setTextValue(*text);
      box->accept();
    } else {
      box->reject();
    }
  });
  return record;
}

QStringList topTitles(const QTreeWidget& tree) {
  QStringList titles;
  for (int i = 0; i < tree.topLevelItemCount(); ++i) titles << tree.topLevelItem(i)->text(0);
  return titles;
}

// Searches all levels of the tree for the exact title in the first column. With duplicate titles
// the first match wins, so the tests give their entries distinct titles; nullptr means that there
// is none.
QTreeWidgetItem* itemTitled(QTreeWidget& tree, const QString& title) {
  const QList<QTreeWidgetItem*> found = tree.findItems(title, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.first();
}

// A fresh sandbox, folders to browse, the switch on and the questions scripted; everything put back after.
class FileDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    data = sandbox.root() / "Data";
    fs::create_directories(data / "Sub");
    fs::create_directories(sandbox.root() / "Other");
    file = data / "letter.txt";
    // The temporary stream is closed at the end of the statement, so the file is complete on disk
    // before a dialog looks at it.
    std::ofstream(file) << "text";
    // A global that outlives the test, which is why TearDown switches it off again.
    DialogsFavouritesEnabled = true;
  }
  void TearDown() override {
    DialogsFavouritesEnabled = false;
    // One test turns this setting off, so it is set back here whether or not the test changed it.
    setConf(u"sys:showfavorites", u"1");
  }

  // Stores a favourites document as the dialogs find it at start.
  void storeFavourites(const std::string& xml) {
    // Goes through the form storage of an open dialog, so the document lands under the key the
    // dialogs themselves read. The tests call this before they build the dialog they examine.
    TvdOpenDialog writer;
    writer.FormStorage().WriteString(u"FavFolders", platform::toWide(xml, platform::CP_UTF8));
  }

  // The order of these members matters: scope is built from questions, and on destruction it goes
  // first, while the handler and the sandbox still exist.
  test::TestSandbox sandbox;
  std::shared_ptr<TScriptedQuestionHandler> questions = std::make_shared<TScriptedQuestionHandler>();
  TQuestionHandlerScope scope{questions};
  fs::path data;
  fs::path file;
};

// Without the panel its button, menu and tree are never created, so the form's pointers to them
// stay null. A confirmed file leaves the empty favourites document in the storage and none of the
// window or view settings.
TEST_F(FileDialogs, WithTheSwitchOffTheyArePlainDialogsAndStoreOnlyTheEmptyFavourites) {
  DialogsFavouritesEnabled = false;
  TvdOpenDialog dialog;
  dialog.InitialDir = u16Path(data);
  whenFileDialogShown([&](TvdFileDialogForm& form) {
    EXPECT_FALSE(form.FavouritesActive());
    EXPECT_EQ(form.FavoritesButton, nullptr);
    EXPECT_EQ(form.PopupMenu, nullptr);
    EXPECT_EQ(form.Tree, nullptr);
    form.FileDialog->selectFile(qFilePath(file));
    form.FileDialog->accept();
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName, u16Path(file));
  // The default "?" would come back if the key were missing, so this shows that the empty document
  // was really written.
  EXPECT_EQ(dialog.FormStorage().ReadString(u"FavFolders", u"?"),
            platform::toWide(kEmptyFavourites, platform::CP_UTF8));
  // The value -7 is the default handed in; getting it back means that the name has no stored
  // value.
  for (const char16_t* name : {u"Favorites", u"ViewStyle", u"WidthStyle", u"Left", u"Top"}) {
    EXPECT_EQ(dialog.FormStorage().ReadInteger(name, -7), -7) << "nothing else is stored";
  }
}

// The global switch is on here, from SetUp. Either the configuration setting or the old-style
// option is enough by itself to keep the panel away.
TEST_F(FileDialogs, WithShowFavoritesOffFileOkWritesNothing) {
  setConf(u"sys:showfavorites", u"0");
  TvdOpenDialog dialog;
  dialog.InitialDir = u16Path(data);
  whenFileDialogShown([&](TvdFileDialogForm& form) {
    EXPECT_FALSE(form.FavouritesActive());
    form.FileDialog->selectFile(qFilePath(file));
    form.FileDialog->accept();
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FormStorage().ReadInteger(u"ViewStyle", -7), -7);
  EXPECT_EQ(dialog.FormStorage().ReadInteger(u"Left", -7), -7);

  // An old-style dialog gets no panel either.
  setConf(u"sys:showfavorites", u"1");
  // The same dialog object is run again, so the options have to be looked at on each Execute() and
  // not just at construction.
  dialog.Options = openOptions({ofOldStyleDialog});
  whenFileDialogShown([](TvdFileDialogForm& form) {
    EXPECT_FALSE(form.FavouritesActive());
    form.FileDialog->reject();
  });
  EXPECT_FALSE(dialog.Execute());
}

TEST_F(FileDialogs, TheyAnswerWhatTheUserChose) {
  TvdOpenDialog open;
  open.InitialDir = u16Path(data);
  open.Filter = u"Text files (*.txt)|*.txt|All files|*.*";
  // The index counts from one, so 2 picks "All files" from the two pairs in Filter. Its "*.*"
  // pattern reaches Qt as "*".
  open.FilterIndex = 2;
  whenFileDialogShown([&](TvdFileDialogForm& form) {
    EXPECT_EQ(form.FileDialog->selectedNameFilter(), QStringLiteral("All files (*)"));
    form.FileDialog->selectFile(qFilePath(file));
    form.FileDialog->accept();
  });
  ASSERT_TRUE(open.Execute());
  EXPECT_EQ(open.FileName, u16Path(file));
  EXPECT_EQ(open.Files, std::vector<std::u16string>{u16Path(file)});
  EXPECT_EQ(open.FilterIndex, 2);

  // The name from the successful run is kept for comparison, because a cancelled run must leave
  // the earlier result in place and not clear it.
  const std::u16string before = open.FileName;
  whenFileDialogShown([](TvdFileDialogForm& form) { form.FileDialog->reject(); });
  EXPECT_FALSE(open.Execute()) << "cancelled";
  EXPECT_EQ(open.FileName, before);

  TvdSaveDialog save;
  save.InitialDir = u16Path(data);
  save.DefaultExt = u"txt";
  whenFileDialogShown([&](TvdFileDialogForm& form) {
    EXPECT_EQ(form.FileDialog->acceptMode(), QFileDialog::AcceptSave);
    // The name is typed without an extension, so "new" has to come back as "new.txt".
    form.FileDialog->selectFile(qFilePath(data / "new"));
    form.FileDialog->accept();
  });
  ASSERT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName, u16Path(data / "new.txt")) << "the default extension is added";
}

TEST_F(FileDialogs, QuestionsAndTheCanCloseCheckKeepTheDialogOpen) {
  TvdSaveDialog save;
  save.InitialDir = u16Path(data);
  save.Options = openOptions({ofOverwritePrompt});
  // The scripted answers are used up in order: the first accept gets No and the dialog stays, the
  // second gets Yes and closes it.
  questions->answerOnce("dialogs.confirmOverwrite", mrNo).answerOnce("dialogs.confirmOverwrite", mrYes);
  whenFileDialogShown([&](TvdFileDialogForm& form) {
    form.FileDialog->selectFile(qFilePath(file));
    form.FileDialog->accept();
    EXPECT_TRUE(form.isVisible()) << "No to replacing the file keeps the dialog";
    form.FileDialog->accept();
  });
  EXPECT_TRUE(save.Execute());
  EXPECT_EQ(questions->timesAsked("dialogs.confirmOverwrite"), 2);

  TvdOpenDialog open;
  open.InitialDir = u16Path(data);
  open.Options = openOptions({ofFileMustExist});
  // The handler below captures this by reference, so the lambda can change its answer while the
  // dialog is still open.
  bool allow = false;
  int asked = 0;
  open.OnCanClose = [&](TvdOpenDialog& sender, bool& canClose) {
    ++asked;
    EXPECT_EQ(sender.FileName, u16Path(file)) << "the handler sees the chosen file";
    canClose = allow;
  };
  questions->answerDefault("dialogs.fileNotFound");
  // Three accepts are made. The missing file is stopped by the not-found question before
  // OnCanClose is reached, the existing file is refused by OnCanClose, and the last accept passes.
  // That gives one question and two calls of the handler; a call for the missing file would also
  // fail the handler's check of the name.
  whenFileDialogShown([&](TvdFileDialogForm& form) {
    form.FileDialog->selectFile(qFilePath(data / "missing.txt"));
    form.FileDialog->accept();
    EXPECT_TRUE(form.isVisible());
    form.FileDialog->selectFile(qFilePath(file));
    form.FileDialog->accept();
    EXPECT_TRUE(form.isVisible()) << "the can-close check refused";
    allow = true;
    form.FileDialog->accept();
  });
  EXPECT_TRUE(open.Execute());
  EXPECT_EQ(questions->timesAsked("dialogs.fileNotFound"), 1);
  EXPECT_EQ(asked, 2);
}

TEST_F(FileDialogs, FavouritesSurviveARestart) {
  {
    // The inner block destroys this dialog before the next one is built, so the second can know
    // the bookmark only from the storage.
    TvdOpenDialog dialog;
    dialog.InitialDir = u16Path(data);
    whenFileDialogShown([&](TvdFileDialogForm& form) {
      ASSERT_TRUE(form.FavouritesActive());
      EXPECT_FALSE(form.PanelVisible());
      form.Perform(cmdShowFavorites);
      ASSERT_TRUE(form.PanelVisible());
      EXPECT_TRUE(form.FavoritesButton->isChecked());
      EXPECT_FALSE(form.RemoveButton->isEnabled()) << "nothing to remove yet";
      // Queued before Perform, which does not return until the input box has been answered.
      const auto input = answerInput(QStringLiteral("My data"));
      form.Perform(cmdAddFolder);
      EXPECT_EQ(input->proposed, QStringLiteral("Data")) << "the folder's last part is proposed";
      EXPECT_TRUE(input->prompt.endsWith(qFilePath(data) + u'/')) << input->prompt.toStdString();
      EXPECT_EQ(topTitles(*form.Tree), QStringList{QStringLiteral("My data")});
      EXPECT_TRUE(form.RemoveButton->isEnabled());
      // The dialog is cancelled, so the bookmark and the open panel must be stored without a
      // confirmed file.
      form.FileDialog->reject();
    });
    EXPECT_FALSE(dialog.Execute());
  }
  TvdOpenDialog again;
  // The favourites can be read before Execute(), as the document does not depend on the form being
  // shown.
  const pugi::xml_node bookmark = again.Favourites().Root().child("node");
  EXPECT_EQ(TvdFavouriteFolders::Title(bookmark), u"My data");
  EXPECT_EQ(TvdFavouriteFolders::Path(bookmark), u16Path(data) + u"/");
  whenFileDialogShown([&](TvdFileDialogForm& form) {
    EXPECT_TRUE(form.PanelVisible()) << "the panel comes back with the stored window position";
    ASSERT_NE(form.Tree, nullptr);
    EXPECT_EQ(topTitles(*form.Tree), QStringList{QStringLiteral("My data")});
    form.FileDialog->reject();
  });
  again.Execute();
}

// A folder selected in the file list takes precedence over the folder being browsed: with Data
// open and Sub selected, the title and the path proposed are those of Sub.
TEST_F(FileDialogs, AFolderChosenInTheListIsTheOneAdded) {
  TvdOpenDialog dialog;
  dialog.InitialDir = u16Path(data);
  whenFileDialogShown([&](TvdFileDialogForm& form) {
    form.Perform(cmdShowFavorites);
    form.FileDialog->selectFile(qFilePath(data / "Sub"));
    const auto input = answerInput(std::nullopt);
    form.Perform(cmdAddFolder);
    EXPECT_EQ(input->proposed, QStringLiteral("Sub"));
    EXPECT_TRUE(input->prompt.endsWith(qFilePath(data / "Sub") + u'/')) << input->prompt.toStdString();
    EXPECT_EQ(form.Tree->topLevelItemCount(), 0) << "cancelled: nothing added";
    form.FileDialog->reject();
  });
  dialog.Execute();
}

TEST_F(FileDialogs, DeletingACategoryThatHoldsEntriesAsksFirst) {
  storeFavourites(
      "<root><node title=\"Full\" type=\"category\" exp=\"1\"><node title=\"inside\" path=\"/x/\"/>"
      "<node title=\"Deeper\" type=\"category\"><node title=\"deep\" path=\"/y/\"/></node></node>"
      "<node title=\"Empty\" type=\"category\"/></root>");
  TvdOpenDialog dialog;
  // Two answers for three deletions, since the empty category must go without using one up.
  questions->answerOnce("dialogs.deleteFavouritesCategory", mrNo)
      .answerOnce("dialogs.deleteFavouritesCategory", mrYes);
  whenFileDialogShown([&](TvdFileDialogForm& form) {
    form.Perform(cmdShowFavorites);
    form.Tree->setCurrentItem(itemTitled(*form.Tree, QStringLiteral("Empty")));
    form.Perform(cmdDelete);
    EXPECT_EQ(questions->timesAsked("dialogs.deleteFavouritesCategory"), 0) << "an empty category goes at once";
    EXPECT_EQ(topTitles(*form.Tree), QStringList{QStringLiteral("Full")});

    form.Tree->setCurrentItem(itemTitled(*form.Tree, QStringLiteral("Full")));
    form.Perform(cmdDelete);
    EXPECT_EQ(topTitles(*form.Tree), QStringList{QStringLiteral("Full")}) << "No keeps it";
    // The category is still selected after the No, so the command can be repeated without
    // selecting it again.
    form.Perform(cmdDelete);
    EXPECT_EQ(form.Tree->topLevelItemCount(), 0) << "Yes removes it with everything below";
    form.FileDialog->reject();
  });
  dialog.Execute();
  EXPECT_EQ(questions->timesAsked("dialogs.deleteFavouritesCategory"), 2);
  // The dialog above was cancelled, so a fresh one finding no entries shows that deletions are
  // stored independently of the file choice.
  TvdOpenDialog again;
  EXPECT_EQ(TvdFavouriteFolders::EntriesBelow(again.Favourites().Root()), 0) << "and the deletion is stored";
}

TEST_F(FileDialogs, ABookmarkWhoseFolderIsGoneOffersToDeleteIt) {
  storeFavourites("<root><node title=\"gone\" path=\"" + (sandbox.root() / "gone").string() +
                  "/\"/><node title=\"here\" path=\"" + data.string() + "/\"/></root>");
  TvdOpenDialog dialog;
  // The dialog starts in a third folder, so that the move to Data on selecting "here" can be
  // observed.
  dialog.InitialDir = u16Path(sandbox.root() / "Other");
  questions->answerOnce("dialogs.favouriteFolderMissing", mrNo).answerOnce("dialogs.favouriteFolderMissing", mrYes);
  whenFileDialogShown([&](TvdFileDialogForm& form) {
    form.Perform(cmdShowFavorites);
    form.Tree->setCurrentItem(itemTitled(*form.Tree, QStringLiteral("here")));
    EXPECT_EQ(form.getCurrentPath(), u16Path(data)) << "selecting a bookmark opens its folder";
    // Setting the current item opens the bookmark's folder at once. For the missing folder this
    // raises the question instead, and the scripted No is already in effect on the next line.
    form.Tree->setCurrentItem(itemTitled(*form.Tree, QStringLiteral("gone")));
    EXPECT_EQ(topTitles(*form.Tree).size(), 2) << "No leaves everything";
    EXPECT_EQ(form.getCurrentPath(), u16Path(data));
    // Goes to another bookmark first, because making the current item current again signals no
    // change and would not raise the question a second time.
    form.Tree->setCurrentItem(itemTitled(*form.Tree, QStringLiteral("here")));
    form.Tree->setCurrentItem(itemTitled(*form.Tree, QStringLiteral("gone")));
    EXPECT_EQ(topTitles(*form.Tree), QStringList{QStringLiteral("here")}) << "Yes deletes the bookmark";
    form.FileDialog->reject();
  });
  dialog.Execute();
  const std::vector<TQuestion> asked = questions->asked();
  ASSERT_FALSE(asked.empty());
  // The path is shown as stored, with its trailing slash, and the two sentences are parted by CR
  // LF.
  EXPECT_EQ(asked.front().text,
            u"Path \"" + u16Path(sandbox.root() / "gone") + u"/\" no longer exists,\r\nDelete bookmark?");
}

TEST_F(FileDialogs, NewCategoriesGoBesideOrInsideTheSelection) {
  // The bookmark points to an existing folder, since selecting it opens that folder and a missing
  // one would raise a question nobody has scripted here.
  storeFavourites(
      "<root><node title=\"C\" type=\"category\"><node title=\"b\" path=\"" + data.string() + "/\"/></node></root>");
  TvdOpenDialog dialog;
  whenFileDialogShown([&](TvdFileDialogForm& form) {
    form.Perform(cmdShowFavorites);
    struct Case {
      const char* select;
      int command;
      const char* proposed;
      const char* parent;  // nullptr: the root
    };
    // A category goes beside the selection: for "b" that is inside C, for C it is the root. A
    // subcategory goes inside a selected category. A bookmark cannot hold children, so with "b"
    // selected the subcategory command creates an ordinary category at the root, with the ordinary
    // title proposed.
    const Case cases[] = {
        {"b", cmdNewCategory, "New category", "C"},
        {"b", cmdNewSubcategory, "New category", nullptr},
        {"C", cmdNewSubcategory, "New subcategory", "C"},
        {"C", cmdNewCategory, "New category", nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
      form.Tree->setCurrentItem(itemTitled(*form.Tree, QString::fromLatin1(c.select)));
      // Numbered titles, new1 to new4, keep the lookup by title unambiguous as the tree grows.
      const QString title = QStringLiteral("new%1").arg(++n);
      const auto input = answerInput(title);
      form.Perform(c.command);
      EXPECT_EQ(input->proposed, QString::fromLatin1(c.proposed));
      QTreeWidgetItem* added = itemTitled(*form.Tree, title);
      ASSERT_NE(added, nullptr);
      EXPECT_EQ(form.Tree->currentItem(), added) << "the new category is selected";
      EXPECT_EQ(added->parent() == nullptr ? QString() : added->parent()->text(0),
                c.parent == nullptr ? QString() : QString::fromLatin1(c.parent))
          << title.toStdString();
    }
    // Renaming changes the item and the stored title.
    form.Tree->setCurrentItem(itemTitled(*form.Tree, QStringLiteral("b")));
    const auto input = answerInput(QStringLiteral("renamed"));
    form.Perform(cmdRename);
    EXPECT_EQ(input->proposed, QStringLiteral("b"));
    EXPECT_NE(itemTitled(*form.Tree, QStringLiteral("renamed")), nullptr);
    form.FileDialog->reject();
  });
  dialog.Execute();
  TvdOpenDialog again;
  // Reaches the bookmark by position: C is still the first entry of the root and the bookmark its
  // first child, so the new categories must have been placed after them.
  EXPECT_EQ(TvdFavouriteFolders::Title(again.Favourites().Root().child("node").child("node")), u"renamed");
}

// Sends the event straight to the widget, without moving the real pointer. The position is local
// to the target and the screen position is derived from it. The button is the one that changed,
// none for a move, and buttons are those held after the event.
void sendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, buttons, modifiers);
  QApplication::sendEvent(target, &event);
}

TEST_F(FileDialogs, DraggingABookmarkOntoACategoryMovesItInOrBeforeIt) {
  for (bool alt : {false, true}) {
    // Stored anew for each pass, because the drag of the first pass has changed the document.
    storeFavourites("<root><node title=\"x\" path=\"" + data.string() +
                    "/\"/><node title=\"C\" type=\"category\"><node title=\"c1\" path=\"/c1/\"/></node></root>");
    TvdOpenDialog dialog;
    whenFileDialogShown([&](TvdFileDialogForm& form) {
      form.Perform(cmdShowFavorites);
      QTreeWidget& tree = *form.Tree;
      tree.setCurrentItem(itemTitled(tree, QStringLiteral("x")));
      ASSERT_EQ(form.getCurrentPath(), u16Path(data));
      // Item rectangles are given in viewport coordinates, and in a Qt scroll area the mouse
      // events arrive at the viewport, not at the tree itself.
      QWidget* viewport = tree.viewport();
      const QPoint from = tree.visualItemRect(itemTitled(tree, QStringLiteral("x"))).center();
      const QPoint to = tree.visualItemRect(itemTitled(tree, QStringLiteral("C"))).center();
      sendMouse(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
      sendMouse(viewport, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
      sendMouse(viewport, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
      EXPECT_TRUE(form.Tree->Dragging());
      // Alt is set on the release alone, so the drop position must be decided at that moment and
      // not when the drag starts.
      sendMouse(viewport, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton,
                alt ? Qt::AltModifier : Qt::NoModifier);
      EXPECT_FALSE(form.Tree->Dragging());
      form.FileDialog->reject();
    });
    dialog.Execute();
    TvdOpenDialog again;
    const pugi::xml_node root = again.Favourites().Root();
    if (!alt) {
      EXPECT_EQ(std::string(root.first_child().attribute("title").value()), "C");
      // The category already held c1, so being the last child means that x was appended after it.
      EXPECT_EQ(std::string(root.first_child().last_child().attribute("title").value()), "x")
          << "without Alt the bookmark goes into the category as its last child";
    } else {
      EXPECT_EQ(std::string(root.first_child().attribute("title").value()), "x")
          << "with Alt it lands just before the category";
      EXPECT_EQ(std::string(root.last_child().attribute("title").value()), "C");
    }
  }
}

TEST_F(FileDialogs, WidthCommandsSizeThePanelWithinItsLimits) {
  // At 400 wide letters this title is far beyond the 500 pixel limit for the automatic width.
  std::string longTitle(400, 'W');
  storeFavourites("<root><node title=\"short\" path=\"/s/\"/></root>");
  TvdOpenDialog dialog;
  whenFileDialogShown([&](TvdFileDialogForm& form) {
    form.Perform(cmdShowFavorites);
    struct Case {
      int command;
      int panel;
    };
    // The panel is 8 pixels wider than its tree, so 108 stands for a tree of 100 pixels. Normal
    // comes last, which leaves the panel at 158 for the automatic width below.
    for (const Case& c : {Case{cmdWidthTiny, 108}, Case{cmdWidthLarge, 308}, Case{cmdWidthMedium, 208},
                          Case{cmdWidthNormal, 158}}) {
      form.Perform(c.command);
      EXPECT_EQ(form.PanelWidth(), c.panel) << c.command;
      EXPECT_EQ(form.Tree->width(), c.panel - 8);
      EXPECT_EQ(form.WidthCommand(), c.command);
      // Already stored here, while the dialog is still open and no file has been confirmed.
      EXPECT_EQ(dialog.FormStorage().ReadInteger(u"WidthStyle", 0), c.command);
    }
    form.Perform(cmdWidthAuto);
    // The measured width is refused for being too small, so the 158 pixels from the normal width
    // stay.
    EXPECT_EQ(form.PanelWidth(), 158) << "a short title would make the panel narrower than 100 pixels";
    auto input = answerInput(QString(20, u'W'));
    form.Perform(cmdAddFolder);
    ASSERT_TRUE(input->asked);
    // Going back to normal first makes the automatic width start from 158 again, so the growth can
    // come only from the new measurement.
    form.Perform(cmdWidthNormal);
    form.Perform(cmdWidthAuto);
    const int widest = form.PanelWidth();
    EXPECT_GT(widest, 158) << "the panel follows its widest entry";
    EXPECT_EQ(form.Tree->width(), form.getTreeViewMaxNodeWidth());
    input = answerInput(QString::fromStdString(longTitle));
    form.Perform(cmdAddFolder);
    ASSERT_TRUE(input->asked);
    // The automatic width is still in force while the long entry is added; the rejected
    // measurement leaves the previous width instead of cutting it down to 500.
    EXPECT_EQ(form.PanelWidth(), widest) << "a width beyond 500 pixels is not taken";
    form.FileDialog->reject();
  });
  dialog.Execute();
}

// Open and Save with the favourites panel open, on a small screen and on a scaled one: the whole window on
// the screen and every button of it within reach of the mouse; Cancel, clicked, answers.
TEST_F(FileDialogs, OpenAndSaveWithTheirFavouritesFitASmallOrScaledScreen) {
  storeFavourites("<root><node title=\"Data\" path=\"" + data.string() + "/\"/></root>");
  for (const bool save : {false, true}) {
    for (const test::TSmallScreen& screen : test::kSmallScreens) {
      SCOPED_TRACE(std::string(save ? "Save" : "Open") + " on " + screen.name);
      std::unique_ptr<TvdOpenDialog> dialog =
          save ? std::make_unique<TvdSaveDialog>() : std::make_unique<TvdOpenDialog>();
      dialog->InitialDir = u16Path(data);
      bool shown = false;
      whenFileDialogShown([&](TvdFileDialogForm& form) {
        shown = true;
        TDialogFit* fit = test::dialogFit(form);
        ASSERT_NE(fit, nullptr);
        // Makes the form fit the area given by the test instead of the real screen, so the result
        // does not depend on the machine's display.
        fit->fitInto(screen.area);
        // The open panel is remembered from one pass to the next, and a click then would close it
        // again.
        if (!form.PanelVisible()) QTest::mouseClick(form.FavoritesButton, Qt::LeftButton);
        // The layout has to settle after the fit and the click before any rectangle is measured.
        QApplication::processEvents();
        EXPECT_TRUE(form.PanelVisible());
        EXPECT_TRUE(screen.area.contains(test::outerRect(form))) << "the frame, title bar included, lies on the screen";
        // This is the object name that Qt's own file dialog gives its button box; the mode button
        // in the view test is found in the same way.
        auto* buttons = form.FileDialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        ASSERT_NE(buttons, nullptr);
        for (QAbstractButton* button : buttons->buttons()) {
          EXPECT_TRUE(test::reachable(*button, screen.area)) << button->text().toStdString();
        }
        for (QToolButton* button : {form.FavoritesButton, form.AddFolderButton, form.RemoveButton}) {
          EXPECT_TRUE(test::reachable(*button, screen.area)) << button->toolTip().toStdString();
        }
        // Screens 400 pixels high are checked like the others but get no picture.
        if (screen.area.height() != 400) {
          test::saveScreen(form, screen.area, std::string("filedialog-") + (save ? "save-" : "open-") + screen.name);
        }
        // Cancel is clicked, not called, so the run ends only if the button really reacts to the
        // mouse.
        QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
      });
      EXPECT_FALSE(dialog->Execute()) << "Cancel answers";
      EXPECT_TRUE(shown);
    }
  }
}

TEST_F(FileDialogs, TheViewModeIsStoredAtFileOkAndReplayed) {
  TvdOpenDialog dialog;
  dialog.InitialDir = u16Path(data);
  whenFileDialogShown([&](TvdFileDialogForm& form) {
    EXPECT_EQ(form.LastViewCommand(), kViewList);
    // The button inside Qt's dialog is clicked, so the form has to notice a change of view that
    // did not go through one of its own commands.
    form.FileDialog->findChild<QToolButton*>(QStringLiteral("detailModeButton"))->click();
    EXPECT_EQ(form.LastViewCommand(), kViewDetails);
    form.FileDialog->selectFile(qFilePath(file));
    form.FileDialog->accept();
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FormStorage().ReadInteger(u"ViewStyle", 0), kViewDetails);
  // With 0 as the default for both, Right can be greater than Left only if a window position was
  // stored.
  EXPECT_GT(dialog.FormStorage().ReadInteger(u"Right", 0), dialog.FormStorage().ReadInteger(u"Left", 0));
  whenFileDialogShown([](TvdFileDialogForm& form) {
    // Nothing is clicked in this second run, so the detail view can come only from the stored
    // command.
    EXPECT_EQ(form.FileDialog->viewMode(), QFileDialog::Detail);
    form.FileDialog->reject();
  });
  dialog.Execute();
}

}  // namespace
}  // namespace vd
