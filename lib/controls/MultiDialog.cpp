/*
 * Builds and runs a modal message box whose size follows from its message and button captions.
 * Setup fills the form and then lays it out; a click stores the button's index and closes the
 * form, and vdMultiDialog reads that index once ShowModal returns. The layout works from the
 * inside out: picture, memo, buttons, then the form itself, with mirroring last.
 */
#include "lib/controls/MultiDialog.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>

#include "lib/common/vdLocale.h"
#include "lib/controls/MirrorControls.h"
#include "lib/controls/commonFunctionsVisual.h"
#include "lib/controls/vdDialogPictures.h"
#include "lib/controls/vdFormPtr.h"

namespace vd {

namespace {

// Memos stop growing here: a single word longer than any screen cannot make the loop run away.
constexpr int kMaxMemoWidth = 4096;

QString toQString(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The lines the memo shows for the text at that width, wrapping at word boundaries.
int wrappedLineCount(const QString& text, const QFont& font, int width) {
  // Zero lines is what ends the search for a width in sizeMemo.
  if (text.isEmpty()) return 0;
  int lines = 0;
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, font);
    layout.setTextOption(option);
    layout.beginLayout();
    int count = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(std::max(1, width));
      ++count;
    }
    layout.endLayout();
    // An empty paragraph still takes a line, so "a", an empty line and "b" count as 3.
    lines += std::max(1, count);
  }
  return lines;
}

}  // namespace

TfrmIdentityDialog::TfrmIdentityDialog(QWidget* parentWindow)
    : TvdForm(parentWindow), parentWindow_(parentWindow) {
  setObjectName(QStringLiteral("frmIdentityDialog"));
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFont(QFont(QStringLiteral("Tahoma"), 8));
  resize(384, 127);
  panelImg = new QWidget(this);
  Image = new QLabel(panelImg);
  Memo = new TvdMemo(this);
  Memo->setFrameShape(QFrame::NoFrame);
  Memo->setReadOnly(true);
  // With both scroll bars off, text beyond the memo's edge could not be reached, so sizeMemo has
  // to make room for the whole message.
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  Memo->document()->setDocumentMargin(0);
  panelButtons = new QWidget(this);
  panelButtons->setFixedHeight(20);
}

void TfrmIdentityDialog::DoCreate() {
  // Has to run before Setup: afterwards it would empty the button list that Setup filled and
  // replace the title of the kind.
  buttons_.clear();
  result_ = -1;
  setWindowTitle(QGuiApplication::applicationDisplayName() + QLatin1Char(' '));
}

void TfrmIdentityDialog::Setup(const std::u16string& text, uint8_t kind,
                               const std::vector<std::u16string>& buttons) {
  message_ = text;
  static const struct {
    const char16_t* caption;
    const char* picture;
  } kinds[] = {{u"Warning", "DIALOG_WARNING"},
               {u"Error", "DIALOG_ERROR"},
               {u"Information", "DIALOG_INFORMATION"},
               {u"Confirmation", "DIALOG_QUESTION"}};
  if (kind < std::size(kinds)) {
    setWindowTitle(QString::fromUtf16(kinds[kind].caption));
    Image->setPixmap(QPixmap::fromImage(drawDialogPicture(kinds[kind].picture)));
  } else {
    // Without a pixmap layOut counts the picture as 0 by 0, whatever size the label has.
    Image->clear();
  }
  Image->adjustSize();
  for (const std::u16string& caption : buttons) {
    auto* button = new QPushButton(toQString(caption), panelButtons);
    // Taken before the button is appended, so it equals the button's position in buttons_ and the
    // caption's position in the caller's list.
    const int index = static_cast<int>(buttons_.size());
    button->setProperty("tag", index);
    connect(button, &QPushButton::clicked, this, [this, index] {
      result_ = index;
      close();
    });
    buttons_.push_back(button);
  }
  if (!buttons_.empty()) buttons_.front()->setDefault(true);
  layOut();
}

void TfrmIdentityDialog::sizeMemo(const QFont& font) {
  const QFontMetrics metrics(font);
  const QString text = toQString(message_);
  const int lineHeight = metrics.boundingRect(QStringLiteral("A")).height();
  int width = Memo->minimumWidth();
  int linesHeight = 0;
  for (;;) {
    linesHeight = lineHeight * wrappedLineCount(text, font, width);
    // An empty message has no lines to measure; it keeps the smallest memo.
    if (linesHeight <= 0 || width / linesHeight >= 3 || width >= kMaxMemoWidth) break;
    width += 50;
  }
  Memo->setPlainText(text);
  Memo->resize(width, std::max(linesHeight + 5, Memo->minimumHeight()));
}

void TfrmIdentityDialog::layOut() {
  const QSize picture = Image->pixmap().isNull() ? QSize(0, 0) : Image->size();
  // Must come before sizeMemo, which starts from this minimum width and keeps to this minimum
  // height. A picture 32 wide makes the memo start at 96.
  Memo->setMinimumSize(3 * picture.width(), picture.height());
  Image->move(20, 10);
  const int imgWidth = Image->x() + picture.width() + 10;
  panelImg->setGeometry(0, 0, imgWidth, height());
  const QFont font = Memo->font();
  sizeMemo(font);
  Memo->move(panelImg->x() + panelImg->width() + 10, Image->y());
  int formWidth = Memo->x() + Memo->width() + 30;

  const QFontMetrics metrics(font);
  int widest = 0;
  for (QPushButton* button : buttons_) widest = std::max(widest, metrics.horizontalAdvance(button->text()));
  int buttonWidth = widest + 20;
  // Narrow buttons are widened in proportion to the form. The division drops its remainder first:
  // at a form width of 450 a button of 100 is below 270 and becomes 4 * 60 = 240.
  if (buttonWidth < 0.6 * formWidth) buttonWidth = formWidth / 100 * 60;
  int y = 10;
  int lastRight = 0;
  int panelHeight = panelButtons->height();
  for (QPushButton* button : buttons_) {
    const int height = button->sizeHint().height();
    button->setGeometry(formWidth / 2 - buttonWidth / 2, y, buttonWidth, height);
    lastRight = button->x() + buttonWidth;
    // Overwritten for each button, so the last one decides and leaves 25 pixels below it. With
    // buttons 23 high the first gives 10 + 23 + 25 = 58, and the second, at y 38, gives 86.
    panelHeight = y + height + 25;
    y += height + 5;
  }
  if (formWidth < lastRight) formWidth = lastRight + 30;
  panelButtons->setFixedHeight(panelHeight);
  const int formHeight = Memo->y() + Memo->height() + panelHeight + 10;
  panelButtons->setGeometry(0, formHeight - panelHeight, formWidth, panelHeight);
  panelImg->setFixedHeight(formHeight - panelHeight);
  setFixedSize(formWidth, formHeight);
  // Comes last because mirroring computes positions from the final widths: in a form 348 wide, a
  // memo at 72 that is 246 wide moves to 348 - 72 - 246 = 30.
  if (vdLocale().RightToLeftInterface()) MirrorControl(this, true);
}

void TfrmIdentityDialog::showEvent(QShowEvent* event) {
  TvdForm::showEvent(event);
  if (!buttons_.empty()) buttons_.front()->setFocus();
}

void TfrmIdentityDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // The close leaves the answer at -1.
    event->accept();
    // Closes from the event loop, after this key event has been handled; with the form as context,
    // the call is dropped if the form is gone by then.
    QTimer::singleShot(0, this, &QWidget::close);
    return;
  }
  TvdForm::keyPressEvent(event);
}

int vdMultiDialog(const std::u16string& text, uint8_t kind, const std::vector<std::u16string>& buttons) {
  const TvdFormPtr<TfrmIdentityDialog> form = vdMakeForm<TfrmIdentityDialog>(getActiveWindowHandle());
  form->Setup(text, kind, buttons);
  form->ShowModal();
  return form->Result();
}

}  // namespace vd
