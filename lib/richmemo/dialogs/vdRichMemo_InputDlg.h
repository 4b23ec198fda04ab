// The hyperlink dialog: asks for a link's visible text and its target. It is built in code from the font's
// average character size, like the class library's input query, so that it scales with the system font; a
// browse button offers a local file or folder as a "file://" target.
//
//   bool changed = false;  std::u16string text = u"our site", url = u"https://example.com/";
//   if (vdRichMemoChangeURLQuery(changed, text, url, false)) apply(changed ? text : u"", url);
#pragma once

#include <QSize>
#include <functional>
#include <string>

#include "lib/controls/commonObjectsVisual.h"

class QFontMetrics;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace vd {

class TvdBrowseForFolderDialog;

class TvdChangeURLForm : public TvdBaseForm {
  Q_OBJECT

 public:
  TvdChangeURLForm(const std::u16string& text, const std::u16string& url, bool textReadOnly, QWidget* owner = nullptr);
  ~TvdChangeURLForm() override;

  // "Select file..": an open dialog; "Select folder..": the folder dialog. On success the URL edit holds
  // "file://" and the chosen path as the dialog gave it.
  void SelectFile();
  void SelectFolder();
  // Asked instead of the file and folder dialogs when set (tests): (folder, var path) -> chosen.
  std::function<bool(bool folder, std::u16string& path)> OnBrowse;

  QLabel* lblText = nullptr;
  QLabel* lblURL = nullptr;
  QLineEdit* edText = nullptr;
  QLineEdit* edURL = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
  QToolButton* SpTBXbtnBrowse = nullptr;
  QMenu* browseMenu = nullptr;

 private:
  TvdBrowseForFolderDialog* folderDialog_ = nullptr;
};

// The dialog at the screen centre; true when the user confirmed: then text and url hold the new values and
// textChanged tells whether the visible text differs (in any letter) from the given one.
bool vdRichMemoChangeURLQuery(bool& textChanged, std::u16string& text, std::u16string& url, bool textReadOnly);
// The same at a screen position: a negative top or left keeps that coordinate centred.
bool vdRichMemoChangeURLQueryPos(bool& textChanged, std::u16string& text, std::u16string& url, bool textReadOnly,
                                 int top, int left);

}  // namespace vd
