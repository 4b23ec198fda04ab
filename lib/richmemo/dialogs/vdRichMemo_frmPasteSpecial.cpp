/*
 * Lets the user choose one of the clipboard's formats in a modal dialog and hands the choice back
 * with optional extra text. ExecutePasteAs fills the list, shows the dialog and copies the answers
 * out only after OK. Each line of the list carries its format number; UpdateControls reads it
 * through SelectedFormat and derives the description, the enabled controls and the dialog's height
 * from it. FillFormats has to run before the dialog is shown, since the constructor leaves the
 * list empty.
 */
#include "lib/richmemo/dialogs/vdRichMemo_frmPasteSpecial.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "lib/controls/vdFormPtr.h"
#include "lib/richmemo/edit/vdRichMemoClipboardFormats.h"
#include "lib/richmemo/edit/vdRichMemo_Utils.h"
#include "lib/text/ui/vdClipboard.h"

namespace vd {

TfrmPasteAs::TfrmPasteAs(QWidget* owner) : TvdBaseForm(owner) {
  setObjectName(QStringLiteral("frmPasteAs"));
  setWindowTitle(QStringLiteral("Paste Special..."));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedWidth(357);
  // UpdateControls resizes the dialog to one of these two limits, so they must stay in step with
  // the layout below: the extra group starts at 274, exactly the short height, and ends at 274 +
  // 208 = 482, within the tall 490.
  setMinimumHeight(kShortHeight);
  setMaximumHeight(kTallHeight);
  resize(357, 456);

  auto* formatLabel = new QLabel(QStringLiteral("Format:"), this);
  formatLabel->setGeometry(8, 8, 240, 16);
  lbxFormats = new QListWidget(this);
  lbxFormats->setObjectName(QStringLiteral("lbxFormats"));
  lbxFormats->setGeometry(8, 26, 250, 138);
  formatLabel->setBuddy(lbxFormats);

  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setGeometry(268, 26, 81, 25);
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setGeometry(268, 58, 81, 25);
  connect(btnOK, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

  cbPasteExtra = new QCheckBox(QStringLiteral("Paste Extra"), this);
  cbPasteExtra->setObjectName(QStringLiteral("cbPasteExtra"));
  cbPasteExtra->setToolTip(QStringLiteral("Inserts brackets before each line of the pasted text"));
  cbPasteExtra->setGeometry(8, 170, 250, 20);

  auto* result = new QGroupBox(QStringLiteral("Result"), this);
  result->setGeometry(8, 194, 250, 74);
  lbDescription = new QLabel(result);
  lbDescription->setObjectName(QStringLiteral("lbDescription"));
  lbDescription->setWordWrap(true);
  lbDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lbDescription->setGeometry(8, 20, 235, 50);

  pnlPasteExtra = new QGroupBox(QStringLiteral("Paste Extra"), this);
  pnlPasteExtra->setObjectName(QStringLiteral("pnlPasteExtra"));
  pnlPasteExtra->setGeometry(8, 274, 341, 208);
  auto* lineLabel = new QLabel(QStringLiteral("Each Line Starts:"), pnlPasteExtra);
  lineLabel->setGeometry(8, 20, 110, 20);
  edLineStarts = new QLineEdit(pnlPasteExtra);
  edLineStarts->setObjectName(QStringLiteral("edLineStarts"));
  edLineStarts->setToolTip(QStringLiteral("Each line will start with this text"));
  edLineStarts->setGeometry(120, 20, 213, 22);
  auto* beforeLabel = new QLabel(QStringLiteral("Text Before:"), pnlPasteExtra);
  beforeLabel->setGeometry(8, 50, 110, 20);
  memTextBefore = new QPlainTextEdit(pnlPasteExtra);
  memTextBefore->setObjectName(QStringLiteral("memTextBefore"));
  memTextBefore->setToolTip(QStringLiteral("This text will be before the pasted text"));
  memTextBefore->setGeometry(120, 50, 213, 70);
  auto* afterLabel = new QLabel(QStringLiteral("Text After:"), pnlPasteExtra);
  afterLabel->setGeometry(8, 128, 110, 20);
  memTextAfter = new QPlainTextEdit(pnlPasteExtra);
  memTextAfter->setObjectName(QStringLiteral("memTextAfter"));
  memTextAfter->setToolTip(QStringLiteral("This text will be after the pasted text"));
  memTextAfter->setGeometry(120, 128, 213, 70);

  // Connected once the controls exist, because UpdateControls dereferences the label, the check
  // box and the whole extra group.
  connect(lbxFormats, &QListWidget::currentRowChanged, this, [this] { UpdateControls(); });
  // clicked comes from the user's action, not from setChecked. UpdateControls runs first because
  // it enables edLineStarts, and a disabled field can't take the focus.
  connect(cbPasteExtra, &QCheckBox::clicked, this, [this](bool checked) {
    UpdateControls();
    if (checked && edLineStarts->isEnabled()) edLineStarts->setFocus(Qt::OtherFocusReason);
  });
}

void TfrmPasteAs::FillFormats() {
  lbxFormats->setUpdatesEnabled(false);
  lbxFormats->clear();
  TvdClipboard& clipboard = Clipboard();
  if (clipboard.Open()) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    for (uint32_t format : memoClipboardFormats(data)) {
      if (!isInClipboardFormats(format)) continue;
      // Passing the list to the constructor appends the line and gives the list ownership, so
      // clear() deletes the lines of an earlier fill.
      auto* line = new QListWidgetItem(QString::fromStdU16String(memoClipboardFormatName(format)), lbxFormats);
      line->setData(Qt::UserRole, QVariant::fromValue<uint>(format));
    }
    clipboard.Close();
  }
  lbxFormats->setUpdatesEnabled(true);
  if (lbxFormats->count() > 0) lbxFormats->setCurrentRow(0);
  // Selecting row 0 may already have run this through the signal; the explicit call covers an
  // empty list, where the format is 0 and the extra controls have to be switched off.
  UpdateControls();
}

uint32_t TfrmPasteAs::SelectedFormat() const {
  const QListWidgetItem* line = lbxFormats->currentItem();
  return line ? line->data(Qt::UserRole).toUInt() : 0;
}

void TfrmPasteAs::UpdateControls() {
  const uint32_t format = SelectedFormat();
  std::u16string description;
  getClipboardFormatDescription(format, description);
  lbDescription->setText(QString::fromStdU16String(description));
  const bool plain = format == CF_TEXT || format == CF_UNICODETEXT;
  cbPasteExtra->setEnabled(plain);
  // The box keeps its check mark while another format is selected, but the mark counts only for
  // plain text, so returning to a plain format brings the group back.
  const bool extra = plain && cbPasteExtra->isChecked();
  edLineStarts->setEnabled(extra);
  memTextBefore->setEnabled(extra);
  memTextAfter->setEnabled(extra);
  pnlPasteExtra->setVisible(extra);
  resize(width(), extra ? kTallHeight : kShortHeight);
}

bool ExecutePasteAs(uint32_t& format, bool& pasteExtra, std::u16string& lineStart, std::u16string& textBefore,
                    std::u16string& textAfter, std::u16string& lineEnd) {
  // After Cancel these three outputs are reset, while lineStart, textBefore and textAfter still
  // hold the caller's values.
  format = 0;
  pasteExtra = false;
  lineEnd.clear();
  TvdFormPtr<TfrmPasteAs> form = vdMakeForm<TfrmPasteAs>(QApplication::activeWindow());
  bool confirmed = false;
  form->FillFormats();
  confirmed = form->ShowModal() == mrOk;
  if (confirmed) {
    format = form->SelectedFormat();
    // The mark alone is not enough: checked on CF_TEXT and then moved to a format that isn't plain
    // text, the box is checked but disabled, and pasteExtra must stay false.
    pasteExtra = form->cbPasteExtra->isEnabled() && form->cbPasteExtra->isChecked();
    if (pasteExtra) {
      lineStart = form->edLineStarts->text().toStdU16String();
      textBefore = form->memTextBefore->toPlainText().toStdU16String();
      textAfter = form->memTextAfter->toPlainText().toStdU16String();
    }
  }
  return confirmed;
}

}  // namespace vd
