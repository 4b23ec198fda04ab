// The "Numbering and bullets" dialog: the memo's gallery of list formats. Six numbered and six bulleted
// templates, built from the caret's font, are shown as small rendered previews; the first of each gallery is
// the caret's own list (or an empty one, which removes the list). The user picks one, chooses to start a new
// list, continue or restart the numbering, or customizes the template (the customize-list dialog).
//
//   bool newList, useStart;  int start;
//   if (executeRichMemoNumberingBulletsDialog(list, textStyle, paraStyle, newList, start, useStart))
//     ... list.Levels.empty() ? remove the lists : apply `list` ...
#pragma once

#include <array>
#include <memory>

#include "lib/controls/commonObjectsVisual.h"
#include "lib/richview/style/vdRVStyle.h"

class QComboBox;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace vd {

class TvdImageList;
class TvdOfficeRadioGroup;

// Builds a template list style of `levelCount` levels (1 to 3) from the text style's font: numbered levels of
// `listType` (level 0; deeper levels decimal) ending in `separator`, or bulleted levels whose first bullet is
// `bulletChar` in the text's font, else the Wingdings character `separator`, else the Symbol bullet. False,
// and the list left alone, without a text or paragraph style.
bool AssignListInfo(TRVListInfo& list, int levelCount, const TvdRVFontInfo* textStyle,
                    const TvdRVParaInfo* paraStyle, bool numbered, TRVListType listType, uint8_t separator,
                    char16_t bulletChar);

class TfrmRichMemoNumberingBullets : public TvdBaseForm {
  Q_OBJECT

 public:
  static constexpr int kTemplates = 12;
  static constexpr int kFirstBulleted = 6;
  static constexpr int kPreviewWidth = 90;
  static constexpr int kPreviewHeight = 125;
  enum { kTabBulleted = 0, kTabNumbered = 1 };

  explicit TfrmRichMemoNumberingBullets(QWidget* owner = nullptr);
  ~TfrmRichMemoNumberingBullets() override;

  // Takes the twelve templates, the caret's continuable flag, the styles kept for Customize and the tab to
  // open on; renders the previews and selects the tab's first template.
  void Setup(std::array<std::unique_ptr<TvdRVListInfo>, kTemplates> templates, bool continuable,
             const TvdRVFontInfo& textStyle, const TvdRVParaInfo& paraStyle, int activeTab);

  // The template the active tab has selected (null when none is).
  const TvdRVListInfo* SelectedTemplate() const;
  const TvdRVListInfo& Template(int slot) const { return *templates_[slot]; }
  int ActiveTab() const;

  // The three numbering choices.
  bool NewList() const { return newList_; }
  int StartValue() const { return startValue_; }
  bool UseStartValue() const { return useStartValue_; }

  // A preview as the galleries show it (the image list's picture).
  QImage Preview(int slot) const;

  QTabWidget* SpTBXTabControl1 = nullptr;
  TvdOfficeRadioGroup* orgBullets = nullptr;
  TvdOfficeRadioGroup* orgNumbering = nullptr;
  QComboBox* cbxNumber = nullptr;
  QSpinBox* speStartFrom = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnCustomize = nullptr;
  QPushButton* btnReset = nullptr;

 private:
  QImage InitStyle(const TvdRVListInfo& list) const;
  void renderPreviews();
  void FillCombo();
  void resetResults();
  void orgNumberingClick();
  void cbxNumberChange(int index);
  void speStartFromChange(int value);
  void activeTabChange(int index);
  void btnCustomizeClick();

  std::array<std::unique_ptr<TvdRVListInfo>, kTemplates> templates_;
  std::unique_ptr<TvdRVFontInfo> textStyle_;
  std::unique_ptr<TvdRVParaInfo> paraStyle_;
  TvdImageList* il = nullptr;   // bulleted previews
  TvdImageList* il2 = nullptr;  // numbered previews
  std::unique_ptr<TvdRichMemoRVStyle> previewStyle_;
  bool continuable_ = false;
  bool newList_ = true;
  int startValue_ = 1;
  bool useStartValue_ = true;
  bool filling_ = false;
};

// Runs the dialog on the caret's list style with the current text and paragraph styles. True when the user
// confirmed: then `list` holds the chosen list style (no levels: the list is to be removed) and the three
// numbering choices are set.
bool executeRichMemoNumberingBulletsDialog(TRVListInfo& list, const TvdRVFontInfo& textStyle,
                                           const TvdRVParaInfo& paraStyle, bool& newList, int& startValue,
                                           bool& useStartValue);

}  // namespace vd
