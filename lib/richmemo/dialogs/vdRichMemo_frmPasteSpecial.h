// The memo's "Paste Special..." dialog: lists the clipboard's formats that the memo pastes, describes the
// selected one, and for the two plain-text formats offers "Paste Extra" (a text in front of every pasted
// line, texts before and after the whole). It only answers the choice; the memo's paste does the pasting.
//
//   uint32_t format; bool extra; std::u16string lineStart, before, after, lineEnd;
//   if (ExecutePasteAs(format, extra, lineStart, before, after, lineEnd) && format != 0) paste(format, ...);
#pragma once

#include <cstdint>
#include <string>

#include "lib/controls/commonObjectsVisual.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace vd {

class TfrmPasteAs : public TvdBaseForm {
  Q_OBJECT

 public:
  static constexpr int kShortHeight = 274;
  static constexpr int kTallHeight = 490;

  explicit TfrmPasteAs(QWidget* owner = nullptr);

  // Refills the list with the clipboard's formats that the memo pastes, in the clipboard's order, and
  // selects the first; a clipboard that cannot be opened leaves the list empty.
  void FillFormats();
  // The description, the "Paste Extra" switch and the group follow the selected format.
  void UpdateControls();
  // The selected line's format; 0 when none is selected.
  uint32_t SelectedFormat() const;

  QListWidget* lbxFormats = nullptr;
  QCheckBox* cbPasteExtra = nullptr;
  QGroupBox* pnlPasteExtra = nullptr;
  QLineEdit* edLineStarts = nullptr;
  QPlainTextEdit* memTextBefore = nullptr;
  QPlainTextEdit* memTextAfter = nullptr;
  QLabel* lbDescription = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
};

// Shows the dialog; true when the user confirmed. format is the chosen clipboard format (0: none selected);
// the three texts are set only when pasteExtra is true; lineEnd comes back empty.
bool ExecutePasteAs(uint32_t& format, bool& pasteExtra, std::u16string& lineStart, std::u16string& textBefore,
                    std::u16string& textAfter, std::u16string& lineEnd);

}  // namespace vd
