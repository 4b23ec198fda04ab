/*
 * Lets the user pick one character of a font from a grid and hands back its code and the font
 * family. Setup loads the font and character. From then on cellSelected turns the grid's selection
 * into code_, the label, the state of OK and the zoom panel, and runs again after scrolling and
 * resizing. A code_ above 0xFFFF stands for "nothing to confirm". The zoom panel is a child of the
 * dialog, not of the grid, so its place is converted from grid coordinates.
 */
#include "lib/richmemo/dialogs/vdRichMemo_frmCharactersGrid.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "lib/common/commonFunctions.h"
#include "lib/common/vdRtlStringLists.h"
#include "lib/controls/vdFormPtr.h"
#include "lib/controls/vdGraphicsTypes.h"
#include "lib/richmemo/dialogs/vdRVGrids.h"
#include "lib/richmemo/dialogs/vdRVPreview.h"

namespace vd {

// The zoom panel ------------------------------------------------------------------------------------------

TZoomPanel::TZoomPanel(QWidget* parent) : QWidget(parent) {
  // The panel reaches over the cells next to the selected one; without this attribute it would
  // swallow clicks meant for them.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // An explicit hide keeps the panel from appearing together with the dialog; cellSelected and
  // eventFilter show it once the grid has the focus.
  hide();
}

void TZoomPanel::SetFontName(const QString& name) {
  fontName_ = name;
  update();
}

// Changes the character but not the panel's size. PlaceOver measures character_, so it has to be
// called after this when the new character may be wider.
void TZoomPanel::SetCharacter(char16_t character) {
  character_ = character;
  update();
}

// Callers pass a height less 10, which can drop to zero or below for a very low panel. QFont takes
// only pixel sizes above zero, hence the lower bound of 1.
QFont TZoomPanel::characterFont(int height) const {
  QFont font(fontName_);
  font.setPixelSize(std::max(1, height));
  return font;
}

void TZoomPanel::PlaceOver(const QRect& rect) {
  QRect place = rect;
  // Measures with the same height less 10 that paintEvent draws with; if the two differed, a wide
  // character could be cut at the panel's edge.
  const QFontMetrics metrics(characterFont(rect.height() - 10));
  const int characterWidth = metrics.horizontalAdvance(QString(QChar(character_))) + 4;
  if (characterWidth > place.width()) {
    const int grow = characterWidth - place.width();
    // Splits the growth so that an odd number loses no pixel: for 13, 6 go to the left and 7 to
    // the right.
    place.adjust(-grow / 2, 0, grow - grow / 2, 0);
  }
  setGeometry(place);
  raise();
  update();
}

void TZoomPanel::paintEvent(QPaintEvent*) {
  QPainter canvas(this);
  canvas.fillRect(rect(), toQColor(clHighlight));
  canvas.setPen(toQColor(clActiveBorder));
  // A one-pixel pen draws the right and bottom edges of a rectangle one pixel outside it, so the
  // frame is made smaller to stay within the panel.
  canvas.drawRect(rect().adjusted(0, 0, -1, -1));
  canvas.setFont(characterFont(height() - 10));
  canvas.setPen(toQColor(clHighlightText));
  canvas.drawText(rect(), Qt::AlignCenter, QString(QChar(character_)));
}

// The dialog -------------------------------------------------------------------------------------------------

TfrmRichMemoCharactersGrid::TfrmRichMemoCharactersGrid(QWidget* owner) : TvdBaseForm(owner) {
  setObjectName(QStringLiteral("frmRichMemoCharactersGrid"));
  setWindowTitle(QStringLiteral("Edit Bullet Character"));
  // Cells of 32 by 32 pixels where the screen has room. The cells share what the grid is given, so on a small
  // or scaled screen, where the dialog's fitter makes it smaller, they shrink with it and the row of the code
  // and the buttons stays whole instead of being cut at the dialog's edge.
  setFixedSize(679, 411);

  auto* fontLabel = new QLabel(QStringLiteral("Font:"), this);
  cbxFonts = new QComboBox(this);
  cbxFonts->setObjectName(QStringLiteral("cbxFonts"));
  cbxFonts->setFixedSize(260, 24);
  fontLabel->setBuddy(cbxFonts);
  TTntStringList families;
  getFontList(&families);
  for (int i = 0; i < families.Count(); ++i) cbxFonts->addItem(QString::fromStdU16String(families.Get(i)));

  vdRVCharGrid = new TvdRVGrid(this);
  vdRVCharGrid->setObjectName(QStringLiteral("vdRVCharGrid"));
  vdRVCharGrid->SetColCount(20);
  vdRVCharGrid->SetRowCount(10);
  vdRVCharGrid->SetRowsVisible(10);
  vdRVCharGrid->SetDefaultColWidth(32);
  vdRVCharGrid->SetDefaultRowHeight(32);
  vdRVCharGrid->SetGridLineWidth(1);
  vdRVCharGrid->SetGridLineColor(clScrollBar);
  vdRVCharGrid->SetBoundsType(bbtByGridBounds);
  // Cells of 16 pixels at the least: a character still shows and takes a click.
  vdRVCharGrid->setMinimumSize(20 * 17 - 1 + 4, 10 * 17 - 1 + 4);
  vdRVCharGrid->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  vdRVCharGrid->OnDrawCell = [this](TvdRVCustomGrid&, QPainter& canvas, int col, int row, const QRect& rect,
                                    bool selected) { drawCell(canvas, col, row, rect, selected); };
  vdRVCharGrid->OnSelectCell = [this](TvdRVCustomGrid&) { cellSelected(); };
  // Scrolling moves the selected cell without changing the selection, so the zoom panel has to be
  // placed again.
  vdRVCharGrid->OnTopLeftChanged = [this](TvdRVCustomGrid&) { cellSelected(); };
  vdRVCharGrid->installEventFilter(this);

  auto* codeLabel = new QLabel(QStringLiteral("Character Code:"), this);
  lbCharCode = new QLabel(this);
  lbCharCode->setObjectName(QStringLiteral("lbCharCode"));
  lbCharCode->setMinimumWidth(60);

  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setMinimumWidth(80);
  btnOK->setFixedHeight(28);
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setMinimumWidth(80);
  btnCancel->setFixedHeight(28);
  connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

  // At the designed size the grid gets 663 by 333 pixels: 20 by 10 cells of 32 with their lines and frame.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 4);
  layout->setSpacing(0);
  auto* top = new QHBoxLayout;
  top->setSpacing(4);
  top->addWidget(fontLabel);
  top->addWidget(cbxFonts);
  top->addStretch(1);
  layout->addLayout(top);
  layout->addSpacing(6);
  layout->addWidget(vdRVCharGrid, 1);
  layout->addSpacing(8);
  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(8);
  bottom->addWidget(codeLabel);
  bottom->addWidget(lbCharCode);
  bottom->addStretch(1);
  bottom->addWidget(btnOK);
  bottom->addWidget(btnCancel);
  layout->addLayout(bottom);

  ZoomPanel = new TZoomPanel(this);
  // The activated signal comes only from a choice by the user. Setup can therefore set the box's
  // index without fontChosen replacing the font it was given.
  connect(cbxFonts, &QComboBox::activated, this, [this](int index) { fontChosen(index); });
  setTabOrder(cbxFonts, vdRVCharGrid);
  setTabOrder(vdRVCharGrid, btnOK);
  setTabOrder(btnOK, btnCancel);
}

TfrmRichMemoCharactersGrid::~TfrmRichMemoCharactersGrid() = default;

// Takes only the family from the font. The code becomes a cell by its distance from kFirstCode:
// 0xD8 is 216, the offset 184, and with 20 columns that is row 9, column 4. The last offset of the
// 20 by 10 grid is 199, code 231.
void TfrmRichMemoCharactersGrid::Setup(const QFont& font, char16_t character) {
  font_ = QFont(font.family());
  fontInstalled_ = isFontInstalled(font_.family().toStdU16String());
  // Has to be set before the selection is cleared below, because cellSelected shows code_ when no
  // cell is selected.
  code_ = character;
  ZoomPanel->SetFontName(font_.family());
  const int cols = vdRVCharGrid->ColCount();
  const int offset = static_cast<int>(character) - kFirstCode;
  const int lastOffered = cols * vdRVCharGrid->RowCount() - 1;
  if (offset >= 0 && offset <= lastOffered) {
    const int row = offset / cols;
    vdRVCharGrid->SelectCell(offset - row * cols, row);
  } else {
    // A character the grid does not offer stays the choice; no cell stands for it.
    vdRVCharGrid->ClearSelection();
    cellSelected();
  }
  // The match ignores letter case. For a family missing from the list the box shows its first
  // entry, while font_ keeps the given family until the user picks another.
  const int index = cbxFonts->findText(font_.family(), Qt::MatchFixedString);
  cbxFonts->setCurrentIndex(index >= 0 ? index : (cbxFonts->count() > 0 ? 0 : -1));
}

void TfrmRichMemoCharactersGrid::drawCell(QPainter& canvas, int col, int row, const QRect& rect, bool selected) {
  // The reverse of the calculation in Setup; cellSelected uses the same formula, and the three
  // must agree or the picture and the chosen code drift apart.
  const int code = row * vdRVCharGrid->ColCount() + col + kFirstCode;
  // Codes without a picture of their own (control characters) leave the cell empty.
  if (code > 0xFFFF || !QChar(static_cast<char16_t>(code)).isPrint()) return;
  QFont font(font_.family());
  const int gridWidth = vdRVCharGrid->width(), gridHeight = vdRVCharGrid->height();
  // The size follows the grid. The height counts double because there are twice as many columns as
  // rows: 663 by 333 pixels give min(663, 666) * 10 / 320, between 20 and 21 points.
  font.setPointSize(std::max(1, MulDiv(std::min(gridWidth, 2 * gridHeight), 10, 320)));
  canvas.setFont(font);
  // A character that comes from a substitute font (the font is not installed, or lacks it) is shown dimmed:
  // a marker in this font would not look like it.
  if (!fontInstalled_ || !QFontMetrics(font).inFontUcs4(static_cast<uint>(code)))
    canvas.setPen(toQColor(selected ? clHighlightText : clGrayText));
  canvas.drawText(rect, Qt::AlignCenter, QString(QChar(static_cast<char16_t>(code))));
}

void TfrmRichMemoCharactersGrid::cellSelected() {
  const int col = vdRVCharGrid->Col(), row = vdRVCharGrid->Row();
  if (col < 0 || row < 0) {
    // No cell: the code given to the dialog stays the choice.
    lbCharCode->setText(code_ > 0xFFFF ? QStringLiteral("no char") : QString::number(code_));
    btnOK->setEnabled(code_ <= 0xFFFF);
    ZoomPanel->hide();
    return;
  }
  const int code = row * vdRVCharGrid->ColCount() + col + kFirstCode;
  // Codes of the 20 by 10 grid end at 231, so this matters only for a grid with far more cells.
  // The large code_ also makes executeRichMemoCharactersGrid refuse the result.
  if (code > 0xFFFF) {
    lbCharCode->setText(QStringLiteral("no char"));
    vdRVCharGrid->ClearSelection();
    code_ = code;
    btnOK->setEnabled(false);
    ZoomPanel->hide();
    return;
  }
  code_ = code;
  lbCharCode->setText(QString::number(code));
  btnOK->setEnabled(true);
  ZoomPanel->SetCharacter(static_cast<char16_t>(code));
  const QRect cell = vdRVCharGrid->CellRect(col, row);
  // Ten pixels more on each side turn a cell of 32 into a panel of 52, in which the character is
  // drawn 42 pixels high.
  ZoomPanel->PlaceOver(QRect(vdRVCharGrid->mapTo(this, cell.topLeft()), cell.size()).adjusted(-10, -10, 10, 10));
  // Without the focus the panel is only placed; eventFilter shows it when the grid gets the focus.
  if (vdRVCharGrid->hasFocus()) ZoomPanel->show();
}

void TfrmRichMemoCharactersGrid::fontChosen(int index) {
  if (index < 0) return;
  font_.setFamily(cbxFonts->itemText(index));
  fontInstalled_ = isFontInstalled(font_.family().toStdU16String());
  ZoomPanel->SetFontName(font_.family());
  vdRVCharGrid->update();
  ZoomPanel->update();
}

void TfrmRichMemoCharactersGrid::resizeEvent(QResizeEvent* event) {
  TvdBaseForm::resizeEvent(event);
  // A new size changes the cells, so the panel is placed again. The test covers a resize that
  // comes before the grid is made.
  if (vdRVCharGrid) cellSelected();
}

bool TfrmRichMemoCharactersGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == vdRVCharGrid && event->type() == QEvent::FocusIn) {
    if (vdRVCharGrid->Col() >= 0 && vdRVCharGrid->Row() >= 0) ZoomPanel->show();
  }
  // The event is passed on, so the grid still handles its own focus change.
  return TvdBaseForm::eventFilter(watched, event);
}

bool executeRichMemoCharactersGrid(QFont& font, char16_t& character) {
  TvdFormPtr<TfrmRichMemoCharactersGrid> form = vdMakeForm<TfrmRichMemoCharactersGrid>();
  bool confirmed = false;
  form->Setup(font, character);
  // The second test protects the cast to char16_t below, which would cut a larger code down to
  // some other character.
  confirmed = form->ShowModal() == mrOk && form->SelectedCode() <= 0xFFFF;
  if (confirmed) {
    character = static_cast<char16_t>(form->SelectedCode());
    // Only the family is written back, so the size and style of the caller's font stay. After a
    // cancel neither argument changes.
    font.setFamily(form->WorkingFont().family());
  }
  return confirmed;
}

}  // namespace vd
