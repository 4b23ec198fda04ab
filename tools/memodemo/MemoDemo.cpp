#include "tools/memodemo/MemoDemo.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QPointer>

#include <exception>

#include "lib/common/tools.h"
#include "lib/common/vdQuestionHandler.h"
#include "lib/controls/vdQuestionDialogHandler.h"
#include "lib/controls/vdScreenFit.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richmemo/vdRichMemoActionTable.h"

namespace vd {

namespace {

// The window's title for the document's file (none: a new text).
QString memoDemoTitle(const QString& file) {
  return file.isEmpty() ? QStringLiteral("Vendalore memo") : QFileInfo(file).fileName();
}

// Asks to save changed text when the memo's window closes, and before a file opened through the memo's
// commands takes the text's place, as an editor does. It knows the document's file: the one the demonstration
// opened, then the one last opened or saved through the memo's commands (a file inserted into the text is not
// the document's); the window's title names it.
class TMemoDemoCloseQuestion : public QObject {
 public:
  TMemoDemoCloseQuestion(TvdRichMemo& memo, const QString& file) : QObject(&memo), memo_(memo), file_(file) {
    memo.installEventFilter(this);
    // The memo takes the name of a file it read once the read is over.
    connect(
        &memo, &TvdRichMemo::documentLoaded, this, [this] { setFile(QString::fromStdU16String(memo_.FileName)); },
        Qt::QueuedConnection);
    for (const int tag : {kCmdSaveVDF, kCmdSaveHTML, kCmdSaveRTF, kCmdSaveText}) {
      if (QAction* save = memo.ActionByTag(tag)) connect(save, &QAction::triggered, this, [this] { noteSaved(); });
    }
    memo.OnReplaceDocumentQuery = [this](TvdRichMemo&) { return !memo_.Modified || mayReplace(); };
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &memo_ && event->type() == QEvent::Close && memo_.Modified && !mayClose()) {
      event->ignore();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void setFile(const QString& file) {
    file_ = file;
    memo_.setWindowTitle(memoDemoTitle(file_));
  }

  void noteSaved() {
    if (!memo_.Modified && !memo_.FileName.empty()) setFile(QString::fromStdU16String(memo_.FileName));
  }

  // Asks, and saves when the person chose to; false keeps the window open.
  bool mayClose() { return askToSave("memodemo.saveChanges", {}); }
  // The same before another file takes the text's place; false keeps the text and opens nothing.
  bool mayReplace() { return askToSave("memodemo.openOverChanges", u" before you open another file"); }

  bool askToSave(const char* id, const std::u16string& when) {
    TQuestion question;
    question.id = id;
    question.kind = TQuestionKind::question;
    question.caption = memo_.windowTitle().toStdU16String();
    question.text = file_.isEmpty() ? u"Do you want to save the text you wrote" + when + u"?"
                                    : u"Do you want to save the changes to \"" +
                                          QFileInfo(file_).fileName().toStdU16String() + u"\"" + when + u"?";
    question.detail = u"Your changes are lost if you don't save them.";
    question.buttons = {{u"&Save", mrYes}, {u"Do&n't save", mrNo}, {u"Cancel", mrCancel}};
    question.defaultResult = mrYes;
    question.cancelResult = mrCancel;
    switch (askQuestion(question)) {
      case mrYes:
        return save();
      case mrNo:
        return true;
      default:
        return false;
    }
  }

  bool save() {
    try {
      if (file_.isEmpty()) {
        // The memo's own save dialog; a dialog closed without a name leaves the text unsaved. The command runs
        // without its action, which the memo disabled when the question took the focus from it.
        if (TvdRichMemoCommandAction* saveVDF = memo_.ActionByTag(kCmdSaveVDF)) {
          memo_.ExecuteCommand(saveVDF);
          noteSaved();
        }
      } else {
        saveMemoDemo(memo_, file_);
      }
    } catch (const std::exception& e) {
      errorMessage("memodemo.saveFailed", u"The text was not saved. " + QString::fromUtf8(e.what()).toStdU16String());
      return false;
    }
    return !memo_.Modified;
  }

  TvdRichMemo& memo_;
  QString file_;
};

}  // namespace

void installMemoDemoQuestions() { installQuestionDialogs(); }

void prepareMemoDemo(TvdRichMemo& memo, const QString& file) {
  memo.setWindowTitle(memoDemoTitle(file));
  memo.Setoptions(memo.options() | rmo(rmoEnableTables) | rmo(rmoEnableImages) |
                  rmo(rmoEnableBodyBackgroundOptions));
  memo.EmbedPictures = true;
  // 900 by 560 where the screen has room, else what its free area holds around the window's frame.
  new TScreenFit(memo, QSize(900, 560), {}, false);
  new TMemoDemoCloseQuestion(memo, file);
}

TvdRichMemoSaveFormat memoDemoFormatOf(const QString& file) {
  const QString suffix = QFileInfo(file).suffix().toLower();
  if (suffix == QLatin1String("vdf")) return kSaveVDF;
  if (suffix == QLatin1String("html") || suffix == QLatin1String("htm")) return kSaveHTML;
  if (suffix == QLatin1String("rtf")) return kSaveRTF;
  return kSavePlainText;
}

bool saveMemoDemo(TvdRichMemo& memo, const QString& file) {
  const TvdRichMemoSaveFormat format = memoDemoFormatOf(file);
  // A text not read from a text file goes as Unicode, as the memo's own "Save as text" command writes it: a
  // code page would refuse every text with a character it lacks.
  return memo.SaveToFile(file.toStdU16String(), format, format == kSavePlainText);
}

}  // namespace vd
