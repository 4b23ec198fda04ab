/*
 * Gives Qt's plain text box a reading order and clipboard handling that takes the order along. The
 * class methods mostly forward to free functions that work on the control and its
 * TvdEditControlData. A set text is shown and also kept as given in cachedText; a later edit
 * reaches Change through textChanged and drops it, and from then on GetText rebuilds the text from
 * what is shown. Direction and alignment are applied, and copies given a prefix, only while
 * inputOrderInText is on.
 */
#include "lib/controls/vdEdit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLocale>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextCursor>
#include <QTextOption>

#include "lib/common/configuration.h"
#include "lib/common/vdLocale.h"
#include "lib/text/ui/vdBiDiText.h"
#include "platform/KeyboardLayouts.h"

namespace vd {

namespace {

std::u16string toU16(const QString& text) { return text.toStdU16String(); }
QString toQ(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

TvdBiDiReadingOrder readingOrderOf(TvdInputOrder order) {
  return order == eioRightToLeft ? roRightToLeft : roLeftToRight;
}

}  // namespace

TvdCustomMemo::TvdCustomMemo(QWidget* parent) : QPlainTextEdit(parent) {
  // Typing, cutting and undo all report through this one signal. settingText_ mutes it while
  // vdEditControl_setText swaps the text, because that routine calls Change itself and one set
  // should give one notification.
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!settingText_) Change();
  });
}

void TvdCustomMemo::SetInputOrderInText(bool value) {
  if (data_.inputOrderInText == value) return;
  data_.inputOrderInText = value;
  vdEditControl_updateExStyle(*this, data_);
}

void TvdCustomMemo::SetLines(const QStringList& lines) { SetText(toU16(lines.join(QLatin1Char('\n')))); }

std::u16string TvdCustomMemo::shownText() const { return toU16(toPlainText()); }

void TvdCustomMemo::setShownText(const std::u16string& text) { setPlainText(toQ(text)); }

void TvdCustomMemo::Change() {
  // The text as set no longer stands once the user changed it.
  data_.cachedText.reset();
  emit Changed();
}

void TvdCustomMemo::createWnd() {
  if (data_.created) return;
  data_.created = true;
  vdEditControl_updateInputOrderFromKeyboardLayout(*this, data_);
  vdEditControl_updateExStyle(*this, data_);
}

void TvdCustomMemo::showEvent(QShowEvent* event) {
  createWnd();
  QPlainTextEdit::showEvent(event);
}

// The clipboard shortcuts are taken here because QPlainTextEdit would use Qt's own clipboard code,
// without the prefix. A cut or paste in a read-only memo does nothing but is still accepted, so
// the key goes no further.
void TvdCustomMemo::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    CopyToClipboard();
  } else if (event->matches(QKeySequence::Cut)) {
    if (!isReadOnly()) CutToClipboard();
  } else if (event->matches(QKeySequence::Paste)) {
    if (!isReadOnly()) PasteFromClipboard();
  } else {
    QPlainTextEdit::keyPressEvent(event);
    return;
  }
  event->accept();
}

bool TvdCustomMemo::event(QEvent* event) {
  // Every key release, also those the text box itself would not pass on.
  if (event->type() == QEvent::KeyRelease) {
    auto* key = static_cast<QKeyEvent*>(event);
    vdEditControl_keyUp(*this, data_, key->key(), key->modifiers());
  }
  return QPlainTextEdit::event(event);
}

void TvdCustomMemo::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  // The flag is cleared before Change, so a listener that moves the focus away and back gets no
  // second notification for the same order change.
  if (data_.inputOrderChanged) {
    data_.inputOrderChanged = false;
    Change();
  }
}

void TvdCustomMemo::insertFromMimeData(const QMimeData* source) {
  // The context menu's paste reads the program's clipboard, so that the reading order travels with it.
  (void)source;
  if (!isReadOnly()) PasteFromClipboard();
}

std::u16string vdEditControl_getText(TvdCustomMemo& control, TvdEditControlData& data) {
  if (data.cachedText) return *data.cachedText;
  std::u16string shown = control.shownText();
  if (data.inputOrderInText) return vdBiDiStringWithReadingOrder(shown, readingOrderOf(data.inputOrder));
  return shown;
}

void vdEditControl_setText(TvdCustomMemo& control, TvdEditControlData& data, std::u16string_view text) {
  data.cachedText.reset();
  std::u16string shown;
  if (data.inputOrderInText) {
    vdBiDiStringSetToControl(text, static_cast<IvdInputOrderControl*>(&control), shown);
  } else {
    shown = vdBiDiStringWithoutDirectionPrefix(text);
  }
  control.settingText_ = true;
  control.setShownText(shown);
  control.settingText_ = false;
  control.Change();
  // Stored last, because Change empties the cache. A listener that calls GetText during that
  // notification therefore gets the text rebuilt from the shown one, not the text as given.
  data.cachedText = std::u16string(text);
}

void vdEditControl_updateExStyle(TvdCustomMemo& control, TvdEditControlData& data) {
  if (!data.inputOrderInText) return;
  bool rtl = data.inputOrder == eioRightToLeft;
  QTextOption option = control.document()->defaultTextOption();
  option.setTextDirection(rtl && vdLocale().RTLLanguagesInstalled() ? Qt::RightToLeft : Qt::LeftToRight);
  Qt::Alignment horizontal = option.alignment() & Qt::AlignHorizontal_Mask;
  bool rightJustified = (horizontal & Qt::AlignRight) != 0;
  // Right-to-left text stands at the right unless the control is right-justified, which then swaps.
  bool right = rtl != rightJustified;
  // AlignAbsolute makes left and right mean the screen sides; without it Qt mirrors them in
  // right-to-left text.
  option.setAlignment((option.alignment() & ~Qt::AlignHorizontal_Mask) |
                      (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
  control.document()->setDefaultTextOption(option);
}

void vdEditControl_setInputOrder(TvdCustomMemo& control, TvdEditControlData& data, TvdInputOrder order) {
  if (data.inputOrder == order) return;
  data.inputOrder = order;
  // With the order outside the text the new value is only remembered; SetInputOrderInText applies
  // it when it is turned on.
  if (!data.inputOrderInText) return;
  vdEditControl_updateExStyle(control, data);
}

void vdEditControl_updateInputOrderFromKeyboardLayout(TvdCustomMemo& control, TvdEditControlData& data) {
  if (!data.inputOrderInText) return;
  switch (getConfInt(u"COM:editInitialInputOrder", 0)) {
    case 1:
      control.SetInputOrder(eioLeftToRight);
      return;
    case 2:
      control.SetInputOrder(eioRightToLeft);
      return;
    default:
      break;
  }
  if (!control.shownText().empty()) return;
  QLocale::Language language = QGuiApplication::inputMethod()->locale().language();
  bool rtlInput = language == QLocale::Arabic || language == QLocale::Hebrew;
  // Both conditions must hold: an Arabic input language without an installed right-to-left
  // keyboard gives left to right. On an empty memo this also replaces an order that was set before
  // the first show.
  control.SetInputOrder(rtlInput && platform::keyboardLayoutsHasRTL() ? eioRightToLeft : eioLeftToRight);
}

bool vdEditControl_wmCopyCut(TvdCustomMemo& control, TvdEditControlData& data, bool cut) {
  QTextCursor cursor = control.textCursor();
  if (!cursor.hasSelection()) return false;
  // The document keeps paragraph separators; the clipboard gets line breaks.
  std::u16string selected = toU16(cursor.selection().toPlainText());
  if (data.inputOrderInText) selected = vdBiDiStringWithReadingOrder(selected, readingOrderOf(data.inputOrder));
  bool copied = vdBiDiStringSetClipboardText(selected);
  if (cut) {
    if (copied) {
      cursor.removeSelectedText();
      control.setTextCursor(cursor);
    } else {
      QApplication::beep();
    }
  }
  return copied;
}

bool vdEditControl_wmPaste(TvdCustomMemo& control, TvdEditControlData& data) {
  std::u16string text;
  if (!vdBiDiStringGetClipboardText(text)) return false;
  QTextCursor cursor = control.textCursor();
  int64_t length = static_cast<int64_t>(control.shownText().size());
  // An empty memo counts as wholly selected. With five characters shown, a selection from 0 to 5
  // replaces the whole text, while 1 to 5 is an ordinary insertion that leaves the memo's order
  // alone.
  bool whole = length == 0 || (cursor.selectionStart() == 0 && cursor.selectionEnd() >= length);
  if (whole) {
    // vdEditControl_setText caches its argument unchanged, so a prefix left here would come back
    // from GetText although this memo does not carry the order in its text.
    if (!data.inputOrderInText) vdBiDiStringRemoveDirectionPrefix(text);
    control.SetText(text);
    cursor = control.textCursor();
    cursor.movePosition(QTextCursor::End);
    control.setTextCursor(cursor);
  } else {
    vdBiDiStringRemoveDirectionPrefix(text);
    cursor.insertText(toQ(text));
    control.setTextCursor(cursor);
  }
  return true;
}

void vdEditControl_keyUp(TvdCustomMemo& control, TvdEditControlData& data, int key,
                         Qt::KeyboardModifiers modifiers) {
  (void)control;
  // Each release overwrites the flag, so the latest one decides. Qt leaves the released key out of
  // the modifiers: with Ctrl and Shift held, letting go of Shift leaves Ctrl alone and sets the
  // flag, while letting go of Ctrl first leaves Shift and does not.
  data.inputOrderChanged = false;
  bool shiftReleased = key == Qt::Key_Shift;
  if ((modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier)) ==
      Qt::ControlModifier)
    data.inputOrderChanged = shiftReleased;
}

}  // namespace vd
