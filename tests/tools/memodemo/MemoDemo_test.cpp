// The memo demonstration's window as a person uses it: its errors and questions show on screen, and what it
// saves keeps every picture.
#include "tools/memodemo/MemoDemo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "lib/common/vdQuestionHandler.h"
#include "lib/controls/commonObjectsVisual.h"
#include "lib/controls/vdScreenFit.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richview/engine/RVItem.h"
#include "lib/richview/engine/RVTypes.h"
#include "lib/richview/engine/ui/RichViewEdit.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

class MemoDemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("vd-memo-demo-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
  }
  void TearDown() override {
    setQuestionHandler(previous);
    fs::remove_all(folder);
  }

  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = folder / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // The demonstration's window on the file (none: a new text), shown and active, its file dialogs answering
  // `chosen`.
  std::unique_ptr<TvdRichMemo> openDemo(const fs::path& file = {}) {
    installMemoDemoQuestions();
    auto memo = std::make_unique<TvdRichMemo>();
    prepareMemoDemo(*memo, QString::fromStdU16String(file.u16string()));
    if (!file.empty()) memo->LoadFromFile(file.u16string());
    memo->resize(640, 400);
    memo->show();
    QApplication::setActiveWindow(memo.get());
    memo->FocusEditor();
    settle();
    memo->OnFileDialog = [this](bool, const std::u16string&, const std::u16string&, const std::u16string&,
                                std::u16string& name) {
      name = chosen.u16string();
      return true;
    };
    return memo;
  }

  // Picks the command out of the toolbar's "Miscellaneous..." menu.
  static void chooseMiscellaneous(TvdRichMemo& memo, const QString& caption) {
    for (QAction* action : memo.MiscMenu()->actions()) {
      if (action->text() == caption) {
        ASSERT_TRUE(action->isEnabled()) << caption.toStdString();
        action->trigger();
        return;
      }
    }
    FAIL() << "no command " << caption.toStdString();
  }

  // Answers the next question as a person does, once its dialog shows: the key pressed in it. Keeps what the
  // dialog said in `shown` and its picture as `picture`; a question the key did not answer fails the case
  // instead of waiting for ever. The answer's timers live as long as this object.
  struct QuestionAnswer {
    QTimer answer, giveUp;
    QString shown;
    QuestionAnswer(const fs::path& folder, const QString& picture, Qt::Key key, Qt::KeyboardModifiers modifiers) {
      answer.setSingleShot(true);
      QObject::connect(&answer, &QTimer::timeout, [this, folder, picture, key, modifiers] {
        auto* form = qobject_cast<TvdCustomForm*>(QApplication::activeModalWidget());
        if (form == nullptr) return;
        for (const QLabel* label : form->findChildren<QLabel*>()) shown += label->text();
        const QString grabs = qEnvironmentVariable("VD_GRAB_DIR", QString::fromStdString(folder.string()));
        form->grab().save(QDir(grabs).filePath(picture));
        // A window manager activates the dialog the person's action brought up; the offscreen platform does
        // not. The memo then sees that it lost the focus, before the person's key comes.
        settle();
        QApplication::setActiveWindow(form);
        settle();
        QTest::keyClick(form->focusWidget() != nullptr ? form->focusWidget() : form, key, modifiers);
      });
      answer.start(0);
      giveUp.setSingleShot(true);
      QObject::connect(&giveUp, &QTimer::timeout, [] {
        if (QWidget* open = QApplication::activeModalWidget()) {
          ADD_FAILURE() << "the question is still open";
          open->close();
        }
      });
      giveUp.start(5000);
    }
  };

  fs::path folder;
  fs::path chosen;
  std::shared_ptr<IQuestionHandler> previous = questionHandler();
};

TEST_F(MemoDemoTest, AFileThatCannotBeReadIsToldOnScreen) {
  auto memo = openDemo();
  chosen = write("cut.rtf", "{\\rtf1\\ansi {\\b bold} text\\par");
  QString shown;
  bool asked = false;
  QTimer::singleShot(0, [&] {
    auto* form = qobject_cast<TvdCustomForm*>(QApplication::activeModalWidget());
    if (form == nullptr) return;
    asked = true;
    for (const QLabel* label : form->findChildren<QLabel*>()) shown += label->text();
    QTest::keyClick(form->focusWidget() != nullptr ? form->focusWidget() : form, Qt::Key_Return);
  });
  chooseMiscellaneous(*memo, QStringLiteral("Load From HTML/RTF..."));
  ASSERT_TRUE(asked) << "no dialog came up";
  EXPECT_TRUE(shown.contains(QStringLiteral("The RTF text ends before its groups are closed."))) << shown.toStdString();
}

TEST_F(MemoDemoTest, SavingVDFKeepsThePicturesInTheFile) {
  QImage red(6, 4, QImage::Format_RGB32);
  red.fill(Qt::red);
  chosen = folder / "pictures.vdf";
  {
    auto memo = openDemo();
    QTest::keyClicks(memo->Editor(), QStringLiteral("A red box: "));
    memo->Editor()->Document().AddPicture(u"box", red, 0);
    chooseMiscellaneous(*memo, QStringLiteral("Save To VDF..."));
  }
  auto again = openDemo();
  chooseMiscellaneous(*again, QStringLiteral("Load From VDF..."));
  const TRVDocument& doc = again->Editor()->Document();
  int pictures = 0;
  for (int i = 0; i < doc.ItemCount(); ++i) {
    if (doc.GetItemStyle(i) != rvsPicture) continue;
    ++pictures;
    const auto* picture = doc.GetItemAs<TRVGraphicItemInfo>(i);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Image.size(), red.size());
  }
  EXPECT_EQ(pictures, 1);
}

// Closing the window asks to save text changed since it was opened or saved, as an editor does: Save (Enter)
// writes the document's file and closes, Don't save (Alt+N) closes and keeps the file as it was, Cancel
// (Escape) keeps the window and the text. Unchanged text closes without a question; a new text is saved
// through the save dialog, whose Cancel keeps the window too.
TEST_F(MemoDemoTest, ClosingChangedTextAsksToSave) {
  const std::string original = "<vdf><p>Dear reader</p></vdf>";
  const struct Case {
    const char* what;
    bool newText;
    bool typed;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool dialogSaves;
    bool asked, closed;
    const char16_t* fileHas;  // the text the document's file then holds
  } cases[] = {
      {"unchanged", false, false, Qt::Key_unknown, {}, false, false, true, u"Dear reader"},
      {"Save", false, true, Qt::Key_Return, {}, false, true, true, u"Dear reader, hello"},
      {"Don't save", false, true, Qt::Key_N, Qt::AltModifier, false, true, true, u"Dear reader"},
      {"Cancel", false, true, Qt::Key_Escape, {}, false, true, false, u"Dear reader"},
      {"Save a new text", true, true, Qt::Key_Return, {}, true, true, true, u", hello"},
      {"Save a new text, its dialog cancelled", true, true, Qt::Key_Return, {}, false, true, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = c.newText ? fs::path() : write("letter.vdf", original);
    chosen = folder / "new.vdf";
    fs::remove(chosen);
    auto memo = openDemo(file);
    bool dialogAsked = false;
    memo->OnFileDialog = [&](bool save, const std::u16string&, const std::u16string&, const std::u16string&,
                             std::u16string& name) {
      dialogAsked = save;
      name = chosen.u16string();
      return c.dialogSaves;
    };
    if (c.typed) {
      QTest::keyClick(memo->Editor(), Qt::Key_End, Qt::ControlModifier);
      QTest::keyClicks(memo->Editor(), QStringLiteral(", hello"));
    }
    settle();
    // The question as a person meets it: the dialog shown, then a key.
    QuestionAnswer answer(
        folder,
        c.newText ? QStringLiteral("memodemo-save-question-new.png") : QStringLiteral("memodemo-save-question.png"),
        c.key, c.modifiers);
    const bool closed = memo->close();
    settle();
    const QString& question = answer.shown;
    EXPECT_EQ(!question.isEmpty(), c.asked) << question.toStdString();
    if (c.asked) {
      EXPECT_TRUE(question.contains(c.newText ? QStringLiteral("save the text you wrote")
                                              : QStringLiteral("save the changes to \"letter.vdf\"")))
          << question.toStdString();
    }
    EXPECT_EQ(closed, c.closed);
    EXPECT_EQ(memo->isVisible(), !c.closed);
    EXPECT_EQ(dialogAsked, c.newText);
    const fs::path saved = c.newText ? chosen : file;
    if (c.fileHas == nullptr) {
      EXPECT_FALSE(fs::exists(saved));
    } else {
      auto again = openDemo(saved);
      EXPECT_EQ(again->Editor()->Document().GetPlainText(), c.fileHas);
    }
    if (!c.closed) {
      EXPECT_NE(memo->Editor()->Document().GetPlainText().find(u", hello"), std::u16string::npos)
          << "the text stays as it was";
    }
  }
}

// Opening another file through the memo's commands over changed text asks first, as closing does: Save (Enter)
// writes the document's file (a new text through the save dialog) and opens the other, Don't save (Alt+N) opens
// it and keeps the file as it was, Cancel (Escape) or a save dialog closed without a name keeps the text and
// opens nothing. Unchanged text opens without a question. The window's title names the document's file.
TEST_F(MemoDemoTest, OpeningAFileOverChangedTextAsksToSaveAndTheTitleNamesTheFile) {
  const fs::path other = write("other.vdf", "<vdf><p>Other text</p></vdf>");
  const struct Case {
    const char* what;
    bool newText;
    bool typed;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool saveDialogSaves;
    bool asked, opened;
    const char16_t* savedHas;  // what the document's file then holds (null: no file)
  } cases[] = {
      {"unchanged", false, false, Qt::Key_unknown, {}, false, false, true, u"Dear reader"},
      {"Save", false, true, Qt::Key_Return, {}, false, true, true, u"Dear reader, hello"},
      {"Don't save", false, true, Qt::Key_N, Qt::AltModifier, false, true, true, u"Dear reader"},
      {"Cancel", false, true, Qt::Key_Escape, {}, false, true, false, u"Dear reader"},
      {"Save a new text", true, true, Qt::Key_Return, {}, true, true, true, u", hello"},
      {"Save a new text, its dialog cancelled", true, true, Qt::Key_Return, {}, false, true, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = c.newText ? fs::path() : write("letter.vdf", "<vdf><p>Dear reader</p></vdf>");
    const fs::path saved = c.newText ? folder / "new.vdf" : file;
    if (c.newText) fs::remove(saved);
    auto memo = openDemo(file);
    EXPECT_EQ(memo->windowTitle(), c.newText ? QStringLiteral("Vendalore memo") : QStringLiteral("letter.vdf"));
    int openDialogs = 0;
    memo->OnFileDialog = [&](bool save, const std::u16string&, const std::u16string&, const std::u16string&,
                             std::u16string& name) {
      if (save) {
        name = saved.u16string();
        return c.saveDialogSaves;
      }
      ++openDialogs;
      name = other.u16string();
      return true;
    };
    if (c.typed) {
      QTest::keyClick(memo->Editor(), Qt::Key_End, Qt::ControlModifier);
      QTest::keyClicks(memo->Editor(), QStringLiteral(", hello"));
    }
    settle();
    QuestionAnswer answer(folder, QStringLiteral("memodemo-open-question.png"), c.key, c.modifiers);
    chooseMiscellaneous(*memo, QStringLiteral("Load From VDF..."));
    settle();
    const QString& question = answer.shown;
    EXPECT_EQ(!question.isEmpty(), c.asked) << question.toStdString();
    if (c.asked) {
      EXPECT_TRUE(question.contains(c.newText ? QStringLiteral("save the text you wrote before you open")
                                              : QStringLiteral("save the changes to \"letter.vdf\" before you open")))
          << question.toStdString();
    }
    EXPECT_EQ(openDialogs, c.opened ? 1 : 0) << "the open dialog shows only once the text may go";
    const std::u16string shown = memo->Editor()->Document().GetPlainText();
    if (c.opened) {
      EXPECT_EQ(shown, u"Other text");
      EXPECT_EQ(memo->windowTitle(), QStringLiteral("other.vdf"));
      EXPECT_FALSE(memo->Modified);
    } else {
      EXPECT_NE(shown.find(u", hello"), std::u16string::npos) << "the text stays as it was";
      EXPECT_EQ(memo->windowTitle(), c.newText ? QStringLiteral("Vendalore memo") : QStringLiteral("letter.vdf"));
    }
    if (c.savedHas == nullptr) {
      EXPECT_FALSE(fs::exists(saved));
    } else {
      auto again = openDemo(saved);
      EXPECT_EQ(again->Editor()->Document().GetPlainText(), c.savedHas);
    }
  }
  // A new text saved through the memo's command names its file in the title.
  auto memo = openDemo();
  chosen = folder / "named.vdf";
  QTest::keyClicks(memo->Editor(), QStringLiteral("Hello"));
  chooseMiscellaneous(*memo, QStringLiteral("Save To VDF..."));
  EXPECT_EQ(memo->windowTitle(), QStringLiteral("named.vdf"));
}

// A text file opened in the window, edited with keys and saved from the window is the file it was, in its
// encoding, byte-order mark and line ends, with the edit: saved on closing (Save) or through "Save To
// Text...". A letter its code page lacks asks (the dialog as a person meets it, Enter: save as UTF-8).
TEST_F(MemoDemoTest, ATextFileIsSavedInTheEncodingAndLineEndsItWasOpenedWith) {
  const struct Case {
    const char* what;
    std::string bytes;
    QString typed;  // after the first line's end
    bool onClosing;
    std::string saved;
    bool asksEncoding;
  } cases[] = {
      {"UTF-8 without a mark, LF, saved on closing",
       "Gr\xC3\xBC\xC3\x9F"
       "e\nzweite Zeile\n",
       QStringLiteral("!"), true,
       "Gr\xC3\xBC\xC3\x9F"
       "e!\nzweite Zeile\n",
       false},
      {"UTF-8 without a mark, LF, Save To Text",
       "Gr\xC3\xBC\xC3\x9F"
       "e\nzweite Zeile\n",
       QStringLiteral("!"), false,
       "Gr\xC3\xBC\xC3\x9F"
       "e!\nzweite Zeile\n",
       false},
      {"UTF-16 with its mark, CR LF, saved on closing", std::string("\xFF\xFEG\0o\0\r\0\n\0", 10), QStringLiteral("!"),
       true, std::string("\xFF\xFEG\0o\0!\0\r\0\n\0", 12), false},
      {"code page 1252, a Hebrew letter typed, Save To Text",
       "Gr\xFC\xDF"
       "e\r\n",
       QString(QChar(0x05E9)), false,
       "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F"
       "e\xD7\xA9\r\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = write("note.txt", c.bytes);
    chosen = file;
    auto memo = openDemo(file);
    QTest::keyClick(memo->Editor(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(memo->Editor(), Qt::Key_End);
    for (const QChar ch : c.typed)
      QTest::sendKeyEvent(QTest::Click, memo->Editor(), static_cast<Qt::Key>(ch.toUpper().unicode()), QString(ch), {});
    settle();
    ASSERT_TRUE(memo->Modified);
    if (c.onClosing) {
      QuestionAnswer answer(folder, QStringLiteral("memodemo-text-save-question.png"), Qt::Key_Return, {});
      EXPECT_TRUE(memo->close());
      settle();
      EXPECT_TRUE(answer.shown.contains(QStringLiteral("save the changes to \"note.txt\"")))
          << answer.shown.toStdString();
    } else {
      QuestionAnswer answer(folder, QStringLiteral("memodemo-text-encoding-question.png"), Qt::Key_Return, {});
      chooseMiscellaneous(*memo, QStringLiteral("Save To Text..."));
      settle();
      EXPECT_EQ(!answer.shown.isEmpty(), c.asksEncoding) << answer.shown.toStdString();
      if (c.asksEncoding) {
        EXPECT_TRUE(answer.shown.contains(QStringLiteral("code page 1252 cannot hold"))) << answer.shown.toStdString();
      }
      EXPECT_FALSE(memo->Modified);
    }
    std::ifstream in(file, std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, c.saved);
  }
}

// On a small or scaled screen (640 by 480; 1280 by 800 at scale 2 offers 640 by 400) the whole window, title bar
// included, lies on the screen, and the search and replace rows with it.
TEST_F(MemoDemoTest, TheWindowWithItsFrameFitsASmallScreen) {
  installMemoDemoQuestions();
  for (const QRect screen : {QRect(0, 0, 640, 480), QRect(0, 0, 640, 400), QRect(0, 0, 1280, 1024)}) {
    TvdRichMemo memo;
    prepareMemoDemo(memo, QString());
    auto* fit = memo.findChild<TScreenFit*>();
    ASSERT_NE(fit, nullptr);
    fit->fitInto(screen);
    memo.show();
    QApplication::setActiveWindow(&memo);
    memo.FocusEditor();
    settle();
    QTest::keyClick(memo.Editor(), Qt::Key_F, Qt::ControlModifier);
    QApplication::processEvents();
    const QRect frame = memo.geometry().marginsAdded(fit->frame());
    EXPECT_TRUE(screen.contains(frame)) << screen.width() << "x" << screen.height();
    EXPECT_EQ(memo.width(), std::min(900, screen.width() - fit->frame().left() - fit->frame().right()));
    ASSERT_TRUE(memo.SearchPanel()->isVisible());
    EXPECT_TRUE(memo.rect().contains(memo.SearchPanel()->geometry())) << "the search and replace rows show whole";
  }
}

}  // namespace
}  // namespace vd
