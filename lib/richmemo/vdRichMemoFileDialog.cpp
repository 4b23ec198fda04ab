/*
 * Wraps the program's open and save dialogs so that callers deal only with file names, extensions
 * and filters. A concrete dialog's constructor runs the shared setup, which asks the class for its
 * dialog object, keeps it and sets its options. The accessors then pass values straight through to
 * that object.
 */
#include "lib/richmemo/vdRichMemoFileDialog.h"

#include "lib/controls/vdDialogs.h"

namespace vd {

std::u16string richMemoFileFilter() {
  return u"Text Files (*.txt)|*.txt|RTF Files (*.rtf)|*.rtf|HTML Files (*.html;*.htm)|*.html;*.htm";
}

// Labels and patterns alternate between the bars, with semicolons inside a pattern list. A new
// picture type needs its own pair and its pattern in the first entry too.
std::u16string richMemoImageFilter() {
  return u"All Supported Images|*.bmp;*.jpg;*.jpeg;*.gif;*.png|Windows Bitmaps (*.bmp)|*.bmp|"
         u"JPEG Images (*.jpg; *jpeg)|*.jpg;*.jpeg|GIF Images (*.gif)|*.gif|PNG Images (*.png)|*.png";
}

// Defined here because the header only declares TvdOpenDialog, and deleting the owned dialog needs
// the complete type.
TvdRichMemoCommonFileDialog::~TvdRichMemoCommonFileDialog() = default;

void TvdRichMemoCommonFileDialog::init(const std::u16string& title, bool save) {
  // CreateDialog must return an object, as the next lines use it unchecked. They also replace any
  // filter index and options it has set.
  dialog_ = CreateDialog(title, richMemoFileFilter());
  dialog_->FilterIndex = 1;
  dialog_->Options = save ? openOptions({ofHideReadOnly, ofPathMustExist, ofOverwritePrompt, ofEnableSizing})
                          : openOptions({ofHideReadOnly, ofPathMustExist, ofFileMustExist, ofEnableSizing});
}

// Without a dialog the getters answer an empty string and the setters drop the value.
std::u16string TvdRichMemoCommonFileDialog::GetDefaultExt() const { return dialog_ ? dialog_->DefaultExt : u""; }
std::u16string TvdRichMemoCommonFileDialog::GetFileName() const { return dialog_ ? dialog_->FileName : u""; }
std::u16string TvdRichMemoCommonFileDialog::GetFilter() const { return dialog_ ? dialog_->Filter : u""; }
void TvdRichMemoCommonFileDialog::SetDefaultExt(const std::u16string& value) {
  if (dialog_) dialog_->DefaultExt = value;
}
void TvdRichMemoCommonFileDialog::SetFileName(const std::u16string& value) {
  if (dialog_) dialog_->FileName = value;
}
void TvdRichMemoCommonFileDialog::SetFilter(const std::u16string& value) {
  if (dialog_) dialog_->Filter = value;
}
bool TvdRichMemoCommonFileDialog::Execute() { return dialog_ && dialog_->Execute(); }

// Setup runs here and not in a base constructor, where the call to CreateDialog could not reach
// this class's override.
TvdRichMemoOpenDialog::TvdRichMemoOpenDialog(const std::u16string& title) { init(title, false); }

TvdRichMemoSaveDialog::TvdRichMemoSaveDialog(const std::u16string& title) { init(title, true); }

std::unique_ptr<TvdOpenDialog> TvdRichMemoOpenDialog::CreateDialog(const std::u16string& title,
                                                                   const std::u16string& filter) {
  auto dialog = std::make_unique<TvdOpenDialog>();
  dialog->Title = title;
  dialog->Filter = filter;
  return dialog;
}

std::unique_ptr<TvdOpenDialog> TvdRichMemoSaveDialog::CreateDialog(const std::u16string& title,
                                                                   const std::u16string& filter) {
  // Returned and later deleted as a TvdOpenDialog, so the save dialog must stay derived from it.
  auto dialog = std::make_unique<TvdSaveDialog>();
  dialog->Title = title;
  dialog->Filter = filter;
  return dialog;
}

}  // namespace vd
