// The "Customize list" dialog: edits one list style level by level (count, type, bullet character and font,
// number format with references to the counters of higher levels, marker font, marker position, text
// indents, one-level preview) with a live preview. Each level keeps one variant per kind (bulleted, numbered,
// picture), so that switching a level's type back and forth restores what the user had set for that kind.
// A picture bullet is not offered (kPictureBulletsNotOffered says why): the list's type "image" is shown
// disabled, and a level that is a picture already keeps its type and shows that note in place of "Image...".
//
//   TvdRVListInfo list;  ...
//   if (executeRichMemoListLevelsDialog(list)) ... // list holds the edited copy
#pragma once

#include <QFont>
#include <QImage>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "lib/controls/commonObjectsVisual.h"
#include "lib/richview/style/vdRVStyle.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace vd {

// Why the dialog offers no picture bullet.
inline constexpr char16_t kPictureBulletsNotOffered[] =
    u"Picture bullets are not available: list markers are drawn as characters and numbers only, and no format "
    u"the text is saved in keeps a picture.";

class TRichView;
class TvdImageList;
class TvdOfficeRadioGroup;

// A bullet the user can pick: its 8-bit and UTF-16 texts, which one is valid, and its font.
class TvdRichMemoBulletCharacter {
 public:
  std::string Text;
  std::u16string TextW;
  bool Unicode = false;
  TRVMarkerFont Font;

  // The character as UTF-16 text (the 8-bit text's bytes as they stand when that one is valid).
  std::u16string Character() const;
  void SetCharacter(char16_t character);
};

// The level's format text as the dialog shows it ("%s" and "%N:s" as "<L1>", "<L2>", ...; "%%" as "%"), and
// back; `level` is the level's index. Markers of deeper levels than `level` stay text.
std::u16string numberingToDisplay(std::u16string_view format, int level);
std::u16string numberingFromDisplay(std::u16string_view display, int level);

class TfrmRichMemoListLevels : public TvdBaseForm {
  Q_OBJECT

 public:
  enum TPanelMode { pmBullets = 0, pmNumbering = 1, pmImage = 2 };
  enum TVariant { vBulleted = 0, vNumbered = 1, vPicture = 2 };
  static constexpr int kBulletCharacters = 6;
  static constexpr int kImageItem = 6;  // the list-type box's "image"
  static constexpr int kMaxPicture = 32;

  explicit TfrmRichMemoListLevels(QWidget* owner = nullptr);
  ~TfrmRichMemoListLevels() override;

  // Takes a copy of the list to work on; shows its first level.
  void Setup(const TRVListInfo& list);

  const TvdRVListInfo& WorkingList() const { return *working_; }
  const TvdRVListInfo& Variant(TVariant kind) const { return *variants_[kind]; }
  const TvdRichMemoBulletCharacter& BulletCharacter(int index) const { return bullets_[index]; }
  int PanelMode() const { return panelMode_; }
  int SelectedLevel() const;
  const QImage& PanelPicture() const { return picture_; }
  TRichView* Preview() const { return rvPreview; }

  // Asked for a font (the font dialog) and for a picture file; tests replace them.
  std::function<bool(QFont& font)> OnChooseFont;
  std::function<bool(std::u16string& fileName)> OnChooseImageFile;

  // Update lock: while it is above 0 the controls' change handlers do nothing.
  void Lock() { ++lockCount_; }
  void Unlock() {
    if (lockCount_ > 0) --lockCount_;
  }
  bool Locked() const { return lockCount_ > 0; }

  QListWidget* lbLevels = nullptr;
  QSpinBox* speLevelCount = nullptr;
  QComboBox* cbxListType = nullptr;
  QWidget* pnlBullets = nullptr;
  TvdOfficeRadioGroup* orgBulletCharacters = nullptr;
  QPushButton* btnFont = nullptr;
  QPushButton* btnBullet = nullptr;
  QWidget* pnlNumbering = nullptr;
  QLineEdit* edNumbering = nullptr;
  QComboBox* cbxNumber = nullptr;
  QPushButton* btnSetNumber = nullptr;
  QPushButton* btnNumberFont = nullptr;
  QWidget* pnlImage = nullptr;
  QLabel* imImageBullet = nullptr;
  QPushButton* btnImage = nullptr;  // hidden: picture bullets are not offered
  QLabel* lblPictureNotOffered = nullptr;
  QComboBox* cbxBulletPosition = nullptr;
  QSpinBox* speBulletPosAt = nullptr;
  QSpinBox* speTextPositionLeft = nullptr;
  QSpinBox* speBulletPositionFirst = nullptr;
  QCheckBox* cbOneLevelPreview = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

 private:
  void buildForm();
  void showLevel(int level);
  void cbxListTypeChange(int item);
  void assimilateListType(TRVListLevel& level, int levelIndex, TRVListType type) const;
  void applyPanel(TRVListLevel& level) const;
  void storeIntoVariant(int level);
  void takeBack(int level);
  void fillNumberingPanel(int level);
  void PaintBullet();
  void rebuildPreview();
  void addListLevel();
  void speLevelCountChange(int count);
  void orgBulletCharactersClick();
  void btnBulletClick();
  void btnFontClick();
  void btnNumberFontClick();
  void btnImageClick();
  void btnSetNumberClick();
  void edNumberingChange();
  void positionChanged();
  void oneLevelPreviewChanged();
  void SetFontParams(const TRVMarkerFont& font);
  int selectedBullet() const;
  void fillLevelList();

  std::unique_ptr<TvdRVListInfo> working_;
  std::array<std::unique_ptr<TvdRVListInfo>, 3> variants_;
  std::array<TvdRichMemoBulletCharacter, kBulletCharacters> bullets_;
  TRVMarkerFont dialogFont_;  // what the font dialog shows and gives
  int panelMode_ = pmBullets;
  int lockCount_ = 0;
  QImage picture_;
  TvdImageList* ilBullets = nullptr;
  TRichView* rvPreview = nullptr;
};

// Runs the dialog on the list; true when the user confirmed, and then `list` holds the edited copy.
bool executeRichMemoListLevelsDialog(TRVListInfo& list);

}  // namespace vd
