/*
 * Builds a modal form for a link's text and target, runs it, and copies the edits back into the
 * caller's strings only after OK. The constructor works from top to bottom, because controls are
 * placed from the measured size of those before them. SelectFile and SelectFolder, reached from
 * the browse menu, only fill the URL edit, so a browsed path still needs OK to take effect. The
 * query functions read the edits after ShowModal returns, while the form pointer still holds the
 * form.
 */
#include "lib/richmemo/dialogs/vdRichMemo_InputDlg.h"

#include <QApplication>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include "lib/controls/vdBrowseFolder.h"
#include "lib/controls/vdFormPtr.h"
#include "lib/controls/vdScreenFit.h"

namespace vd {

namespace {

// Scales with rounding by adding half the denominator before the division: mulDiv(14, 7, 4) is (98
// + 2) / 4 = 25. The product is taken in 64 bits so that it can't overflow. The denominator must
// not be 0, and the rounding is meant for non-negative values.
int mulDiv(int number, int numerator, int denominator) {
  return static_cast<int>((static_cast<int64_t>(number) * numerator + denominator / 2) / denominator);
}

// The form's layout units: the average width of "A".."Z" and "a".."z" (the 52 letters' width divided by 26,
// plus one, halved) and the font's height.
QSize aveCharSize(const QFontMetrics& metrics) {
  QString letters;
  for (char16_t c = u'A'; c <= u'Z'; ++c) letters += QChar(c);
  for (char16_t c = u'a'; c <= u'z'; ++c) letters += QChar(c);
  const int width = metrics.horizontalAdvance(letters);
  // Letters 364 pixels wide in total give 364 / 26 = 14, then (14 + 1) / 2 = 7 as the horizontal
  // unit.
  return QSize((width / 26 + 1) / 2, metrics.height());
}

}  // namespace

TvdChangeURLForm::TvdChangeURLForm(const std::u16string& text, const std::u16string& url, bool textReadOnly,
                                   QWidget* owner)
    : TvdBaseForm(owner) {
  setObjectName(QStringLiteral("vdChangeURLForm"));
  setWindowTitle(QStringLiteral("Create or change hyperlink"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  const QSize units = aveCharSize(fontMetrics());
  const int cx = units.width(), cy = units.height();
  // Horizontal sizes are given in quarters of the average character width. With cx = 7 the margin
  // m is 14 pixels and the edit width w is 287.
  const int m = mulDiv(8, cx, 4);
  const int w = mulDiv(164, cx, 4);

  lblText = new QLabel(QStringLiteral("Visible text"), this);
  lblText->setWordWrap(true);
  lblText->setMaximumWidth(w);
  // The label must take its final size here, since the next label's top and the edits' left edge
  // are computed from it.
  lblText->adjustSize();
  lblText->move(m, m);
  lblURL = new QLabel(QStringLiteral("URL"), this);
  lblURL->setWordWrap(true);
  lblURL->setMaximumWidth(w);
  lblURL->adjustSize();
  lblURL->move(m, lblText->y() + lblText->height() + m + 4);

  // The wider label decides, so that both edits start at the same left edge.
  const int left = std::max(lblText->width(), lblURL->width()) + lblText->x() + m;
  edText = new QLineEdit(this);
  edText->setObjectName(QStringLiteral("edText"));
  edText->setMaxLength(255);
  edText->setText(QString::fromStdU16String(text));
  edText->setEnabled(!textReadOnly);
  edText->setGeometry(left, lblText->y() - 4, w, edText->sizeHint().height());
  edURL = new QLineEdit(this);
  edURL->setObjectName(QStringLiteral("edURL"));
  edURL->setMaxLength(255);
  edURL->setText(QString::fromStdU16String(url));
  // The URL edit gives up room for the browse button and a gap of 4 pixels: with cx = 7 it is 287
  // - 25 - 4 = 258 wide.
  edURL->setGeometry(left, lblURL->y() - 4, w - mulDiv(14, cx, 4) - 4, edURL->sizeHint().height());

  const int clientWidth = edText->x() + edText->width() + m;
  auto* bevel = new QFrame(this);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  bevel->setGeometry(m, edURL->y() + edURL->height() + m, clientWidth - 2 * m, 2);

  const int buttonWidth = mulDiv(50, cx, 4), buttonHeight = mulDiv(14, cy, 8);
  // Two margins below the URL edit, because the bevel lies one margin below it.
  const int buttonTop = edURL->y() + edURL->height() + 2 * m;
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setGeometry(clientWidth - m - buttonWidth, buttonTop, buttonWidth, buttonHeight);
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setToolTip(QStringLiteral("Create or change hyperlink"));
  btnOK->setDefault(true);
  btnOK->setGeometry(btnCancel->x() - m - buttonWidth, buttonTop, buttonWidth, buttonHeight);
  connect(btnOK, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

  SpTBXbtnBrowse = new QToolButton(this);
  SpTBXbtnBrowse->setObjectName(QStringLiteral("SpTBXbtnBrowse"));
  SpTBXbtnBrowse->setText(QStringLiteral(".."));
  SpTBXbtnBrowse->setPopupMode(QToolButton::InstantPopup);
  SpTBXbtnBrowse->setGeometry(edURL->x() + edURL->width() + 4, edURL->y(), edURL->height(), edURL->height());
  browseMenu = new QMenu(SpTBXbtnBrowse);
  browseMenu->addAction(QStringLiteral("Select file.."), this, [this] { SelectFile(); });
  browseMenu->addAction(QStringLiteral("Select folder.."), this, [this] { SelectFolder(); });
  SpTBXbtnBrowse->setMenu(browseMenu);

  // The controls have computed positions and no layout manager, so they would not follow a change
  // of size.
  setFixedSize(clientWidth, buttonTop + buttonHeight + m);
  // A disabled edit can't take the focus, so with read-only text the user starts in the URL edit.
  edText->isEnabled() ? edText->setFocus() : edURL->setFocus();
}

TvdChangeURLForm::~TvdChangeURLForm() = default;

// A cancelled choice returns before the URL edit is touched, so the earlier target stays.
// SelectFolder keeps the same rule.
void TvdChangeURLForm::SelectFile() {
  std::u16string path;
  if (OnBrowse) {
    if (!OnBrowse(false, path)) return;
  } else {
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFile);
    new TDialogFit(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    path = dialog.selectedFiles().constFirst().toStdU16String();
  }
  edURL->setText(QStringLiteral("file://") + QString::fromStdU16String(path));
}

void TvdChangeURLForm::SelectFolder() {
  std::u16string path;
  if (OnBrowse) {
    if (!OnBrowse(true, path)) return;
  } else {
    // Created at the first use and kept for later ones while the form lives.
    if (!folderDialog_) folderDialog_ = new TvdBrowseForFolderDialog(this);
    if (!folderDialog_->Execute()) return;
    path = folderDialog_->Directory;
  }
  edURL->setText(QStringLiteral("file://") + QString::fromStdU16String(path));
}

bool vdRichMemoChangeURLQueryPos(bool& textChanged, std::u16string& text, std::u16string& url, bool textReadOnly,
                                 int top, int left) {
  // Cleared first, so that a cancelled dialog reports no change.
  textChanged = false;
  TvdFormPtr<TvdChangeURLForm> form =
      vdMakeForm<TvdChangeURLForm>(text, url, textReadOnly, QApplication::activeWindow());
  bool confirmed = false;
  QRect area = form->screen() ? form->screen()->availableGeometry() : QRect(0, 0, 1024, 768);
  // Zero is a real position; only negative values centre. On a 1920 pixel wide area starting at 0,
  // a form 400 wide gets x = 760. Adding area.x() keeps the form on its own screen when that
  // screen doesn't start at 0.
  const int x = left >= 0 ? left : area.x() + (area.width() - form->width()) / 2;
  const int y = top >= 0 ? top : area.y() + (area.height() - form->height()) / 2;
  form->move(x, y);
  confirmed = form->ShowModal() == mrOk;
  if (confirmed) {
    const std::u16string newText = form->edText->text().toStdU16String();
    // The comparison must come before text is overwritten with the new value.
    textChanged = newText != text;
    text = newText;
    url = form->edURL->text().toStdU16String();
  }
  return confirmed;
}

bool vdRichMemoChangeURLQuery(bool& textChanged, std::u16string& text, std::u16string& url, bool textReadOnly) {
  return vdRichMemoChangeURLQueryPos(textChanged, text, url, textReadOnly, -1, -1);
}

}  // namespace vd
