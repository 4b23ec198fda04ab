// The "Edit Bullet Character" dialog: a font chooser above a grid of 20 x 10 characters (codes 32 to 231),
// a magnifying panel over the selected cell and the character's code below. The customize-list dialog opens
// it with a bullet's font and character:
//
//   QFont font(u"Wingdings");  char16_t ch = 0xD8;
//   if (executeRichMemoCharactersGrid(font, ch)) ... // ch and font.family() are the user's choice
#pragma once

#include <QFont>
#include <QWidget>

#include "lib/controls/commonObjectsVisual.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace vd {

class TvdRVGrid;

// A panel that shows one character large in the highlight colours; clicks go through it to what lies below.
class TZoomPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TZoomPanel(QWidget* parent = nullptr);
  void SetFontName(const QString& name);
  QString FontName() const { return fontName_; }
  void SetCharacter(char16_t character);
  char16_t Character() const { return character_; }
  // Places the panel over `rect`, widened to the character where the character is wider.
  void PlaceOver(const QRect& rect);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont characterFont(int height) const;
  QString fontName_;
  char16_t character_ = u' ';
};

class TfrmRichMemoCharactersGrid : public TvdBaseForm {
  Q_OBJECT

 public:
  static constexpr int kFirstCode = 32;

  explicit TfrmRichMemoCharactersGrid(QWidget* owner = nullptr);
  ~TfrmRichMemoCharactersGrid() override;

  // Prepares the dialog for the font and character (before it is shown).
  void Setup(const QFont& font, char16_t character);

  // The working font and the selected code; the code is above 65535 while no character may be chosen.
  const QFont& WorkingFont() const { return font_; }
  int SelectedCode() const { return code_; }

  QComboBox* cbxFonts = nullptr;
  TvdRVGrid* vdRVCharGrid = nullptr;
  QLabel* lbCharCode = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
  TZoomPanel* ZoomPanel = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void drawCell(QPainter& canvas, int col, int row, const QRect& rect, bool selected);
  void cellSelected();
  void fontChosen(int index);

  QFont font_;
  bool fontInstalled_ = true;
  int code_ = kFirstCode;
};

// Runs the dialog; true when the user confirmed, and then `character` holds the chosen code and `font` the
// chosen face. A character outside the grid's codes stays chosen until the user picks a cell.
bool executeRichMemoCharactersGrid(QFont& font, char16_t& character);

}  // namespace vd
