/*
 * Edits the levels of a list style on private copies and writes them back only after OK. working_
 * is the list being edited, previewed and returned; three variants remember each level's settings
 * as bullet, number and picture, so that switching the type and back restores them. An edit of a
 * bullet or number goes from the panel into the working level (applyPanel), then into the variant
 * of its type (storeIntoVariant), and the preview is rebuilt. cbxListTypeChange goes the other
 * way, from variant to working level and panel. Lock keeps handlers quiet while code fills the
 * controls.
 */
#include "lib/richmemo/dialogs/vdRichMemo_frmListsLevels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

#include "lib/common/vdQuestionHandler.h"
#include "lib/controls/vdDialogs.h"
#include "lib/controls/vdFormPtr.h"
#include "lib/controls/vdGraphicsTypes.h"
#include "lib/controls/vdImageList.h"
#include "lib/controls/vdOfficeRadioBtn.h"
#include "lib/controls/vdScreenFit.h"
#include "lib/richmemo/dialogs/vdRVPreview.h"
#include "lib/richmemo/dialogs/vdRichMemo_frmCharactersGrid.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVFormats.h"
#include "lib/richview/engine/ui/RichView.h"

namespace vd {

namespace {

// The limit of the count box. Setup raises it for a list that already has more levels, so opening
// the dialog does not cut them off.
constexpr int kMaxLevels = 9;
constexpr char16_t kSampleText[] =
    u"Text text text text text text text text text text text text text text text text text text text text text. ";

std::u16string latin1ToWide(const std::string& text) {
  std::u16string out;
  // The bytes are read as unsigned: 0xB7 has to become U+00B7, where a signed char would be
  // extended to 0xFFB7.
  for (unsigned char ch : text) out += static_cast<char16_t>(ch);
  return out;
}

// The 8-bit form the engine reads (byte by byte); characters above 255 have none.
bool wideToLatin1(std::u16string_view text, std::string& out) {
  out.clear();
  bool exact = true;
  for (char16_t ch : text) {
    if (ch > 0xFF) {
      // The loop goes on after such a character, so the 8-bit text keeps one byte for each UTF-16
      // unit; the result tells the caller that it is only an approximation.
      exact = false;
      out += '?';
    } else {
      out += static_cast<char>(ch);
    }
  }
  return exact;
}

// The UTF-16 format wins when it is not empty, so code that changes only FormatString must clear
// FormatStringW, or the old text stays in force.
std::u16string formatTextOf(const TRVListLevel& level) {
  return level.FormatStringW.empty() ? latin1ToWide(level.FormatString) : level.FormatStringW;
}

bool isBulletType(TRVListType type) { return type == rvlstBullet || type == rvlstUnicodeBullet; }

// The list-type box's item for a level's type, and the type an item asks for.
int itemOfListType(TRVListType type) {
  switch (type) {
    case rvlstDecimal:
    // A counter with images is shown as plain decimal, since the box has no item of its own for
    // it.
    case rvlstImageListCounter:
      return 1;
    case rvlstUpperRoman:
      return 2;
    case rvlstLowerRoman:
      return 3;
    case rvlstUpperAlpha:
      return 4;
    case rvlstLowerAlpha:
      return 5;
    case rvlstPicture:
    case rvlstImageList:
      return 6;
    default:
      return 0;
  }
}

TRVListType listTypeOfItem(int item) {
  // The order has to match both the items added in buildForm and the numbers in itemOfListType.
  // Adding an item means changing all three, and the ranges tested in cbxListTypeChange.
  static const TRVListType types[] = {rvlstUnicodeBullet, rvlstDecimal,    rvlstUpperRoman, rvlstLowerRoman,
                                      rvlstUpperAlpha,    rvlstLowerAlpha, rvlstImageList};
  // A combo box without a current item reports -1, which becomes the bullet type here.
  return types[std::clamp(item, 0, 6)];
}

// Tells which of the three variants keeps a level of this type. What is neither a bullet nor
// numbered goes to the picture variant.
TfrmRichMemoListLevels::TVariant variantOf(TRVListType type) {
  if (isBulletType(type)) return TfrmRichMemoListLevels::vBulleted;
  if (isNumberedListType(type, false)) return TfrmRichMemoListLevels::vNumbered;
  return TfrmRichMemoListLevels::vPicture;
}

QFont qfontOf(const TRVMarkerFont& font) { return rvformat::FontOf(font); }

// Copies name, size and the four style flags; colour and charset of the marker font stay as they
// were.
void takeQFont(TRVMarkerFont& font, const QFont& chosen) {
  font.Name = chosen.family().toStdU16String();
  // Qt reports -1 for a font whose size was set in pixels; the old size is kept then.
  if (chosen.pointSize() > 0) font.Size = chosen.pointSize();
  TFontStyles style = 0;
  if (chosen.bold()) style |= fsBold;
  if (chosen.italic()) style |= fsItalic;
  if (chosen.underline()) style |= fsUnderline;
  if (chosen.strikeOut()) style |= fsStrikeOut;
  font.Style = style;
}

// A level added after `previous`: default settings with the indents of the level before it.
TRVListLevel newLevelAfter(const std::vector<TRVListLevel>& levels) {
  TRVListLevel level;
  if (!levels.empty()) {
    level.LeftIndent = levels.back().LeftIndent;
    level.FirstIndent = levels.back().FirstIndent;
    level.MarkerIndent = levels.back().MarkerIndent;
  }
  return level;
}

QSpinBox* makeSpin(QWidget* parent, const char* name, int x, int y, int min, int max) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(QString::fromLatin1(name));
  spin->setRange(min, max);
  spin->setGeometry(x, y, 70, 24);
  return spin;
}

// The fixed geometry counts only in groups without a layout; where a layout holds the control, it
// sets the place itself. The buddy is the control that the letter after "&" in the text moves the
// focus to.
QLabel* makeLabel(QWidget* parent, const QString& text, int x, int y, int w, QWidget* buddy = nullptr) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(x, y, w, 24);
  if (buddy) label->setBuddy(buddy);
  return label;
}

}  // namespace

// Bullet characters and number formats ---------------------------------------------------------------------

std::u16string TvdRichMemoBulletCharacter::Character() const { return Unicode ? TextW : latin1ToWide(Text); }

// TextW is the exact character. Text holds "?" for one above 255, so Unicode has to be true for
// Character() to read the right field.
void TvdRichMemoBulletCharacter::SetCharacter(char16_t character) {
  TextW = std::u16string(1, character);
  wideToLatin1(TextW, Text);
  Unicode = true;
}

// Levels are stored from 0 and shown from 1: "%0:s.%1:s" becomes "<L1>.<L2>". numberingFromDisplay
// turns it back.
std::u16string numberingToDisplay(std::u16string_view format, int level) {
  (void)level;
  std::u16string out;
  for (const TRVNumberFormatPart& part : parseNumberFormat(format)) {
    if (part.level < 0) out += part.text;
    else out += u"<L" + QString::number(part.level + 1).toStdU16String() + u">";
  }
  return out;
}

// Example for level 1, the second one: "<L1>.<L3>%" becomes "%0:s.<L3>%%". L1 is a counter, L3
// lies deeper than this level and stays plain text, and the percent sign is doubled so that it is
// not read as the start of a counter.
std::u16string numberingFromDisplay(std::u16string_view display, int level) {
  // A "%" the user typed stays a character; each "<Ln>" of this level or a higher one becomes its counter.
  std::u16string out;
  for (size_t i = 0; i < display.size(); ++i) {
    if (display[i] == u'%') {
      out += u"%%";
      continue;
    }
    if (display[i] == u'<' && i + 2 < display.size() && display[i + 1] == u'L') {
      size_t j = i + 2;
      int n = 0;
      // Stops taking digits once n reaches 100000, so a long row of digits cannot overflow the
      // int. The digit left over is not ">", and the whole stays plain text.
      while (j < display.size() && display[j] >= u'0' && display[j] <= u'9' && n < 100000)
        n = n * 10 + (display[j++] - u'0');
      // Needs at least one digit, the closing bracket and a level from 1 to this one. Anything
      // else falls through, and "<" is copied like any other character.
      if (j > i + 2 && j < display.size() && display[j] == u'>' && n >= 1 && n <= level + 1) {
        out += u"%" + QString::number(n - 1).toStdU16String() + u":s";
        // Leaves i on the ">"; the loop's own increment then steps past it.
        i = j;
        continue;
      }
    }
    out += display[i];
  }
  return out;
}

// The form ---------------------------------------------------------------------------------------------------

TfrmRichMemoListLevels::TfrmRichMemoListLevels(QWidget* owner) : TvdBaseForm(owner) {
  // The lists are made before buildForm connects the controls, because the handlers read them.
  working_ = std::make_unique<TvdRVListInfo>();
  for (auto& variant : variants_) variant = std::make_unique<TvdRVListInfo>();
  buildForm();
  // The two choosers are replaceable functions. They return false on cancel and then leave the
  // argument alone; their callers also accept an empty function.
  OnChooseFont = [this](QFont& font) {
    QFontDialog dialog(font, this);
    dialog.setWindowTitle(QStringLiteral("Font"));
    new TDialogFit(dialog);
    if (dialog.exec() != QDialog::Accepted) return false;
    font = dialog.selectedFont();
    return true;
  };
  OnChooseImageFile = [this](std::u16string& fileName) {
    TvdOpenDialog dialog;
    dialog.Filter = u"Bitmaps (*.bmp)|*.bmp";
    dialog.DefaultExt = u"bmp";
    if (!dialog.Execute(this)) return false;
    fileName = dialog.FileName;
    return true;
  };
}

TfrmRichMemoListLevels::~TfrmRichMemoListLevels() = default;

void TfrmRichMemoListLevels::buildForm() {
  setObjectName(QStringLiteral("frmRichMemoListLevels"));
  setWindowTitle(QStringLiteral("Customize list"));
  // 641 by 427 where the screen has room. The parts that can give (the level list, the bullet gallery, the
  // preview) share what the dialog is given, so on a small or scaled screen, where the dialog's fitter makes it
  // smaller, they shrink with it and every control stays whole instead of going into a scroll area. OK and
  // Cancel stand under the preview, so that the levels and the list's properties keep the whole height.
  setFixedSize(641, 427);

  auto* levels = new QGroupBox(QStringLiteral("Levels"), this);
  levels->setFixedWidth(110);
  lbLevels = new QListWidget(levels);
  lbLevels->setObjectName(QStringLiteral("lbLevels"));
  lbLevels->setMinimumHeight(60);
  // The zero position is a placeholder, as the group's layout places the box.
  speLevelCount = makeSpin(levels, "speLevelCount", 0, 0, 1, kMaxLevels);
  QLabel* countLabel = makeLabel(levels, QStringLiteral("&Count:"), 0, 0, 80, speLevelCount);
  auto* levelsLayout = new QVBoxLayout(levels);
  levelsLayout->setContentsMargins(10, 8, 10, 10);
  levelsLayout->setSpacing(4);
  levelsLayout->addWidget(lbLevels, 1);
  levelsLayout->addSpacing(6);
  levelsLayout->addWidget(countLabel);
  levelsLayout->addWidget(speLevelCount);

  auto* properties = new QGroupBox(QStringLiteral("List Properties"), this);
  properties->setFixedWidth(250);
  cbxListType = new QComboBox(properties);
  cbxListType->setObjectName(QStringLiteral("cbxListType"));
  cbxListType->setFixedHeight(24);
  // The position of an item is its meaning: 0 is the bullet, 1 to 5 are number styles and 6 is the
  // image, as in listTypeOfItem.
  for (const char* item : {"bullet", "1, 2, 3, ...", "I, II, III, ...", "i, ii, iii, ...", "A, B, C, ...",
                           "a, b, c, ...", "image"})
    cbxListType->addItem(QString::fromLatin1(item));
  // "image" is shown but cannot be chosen; pointing at it says why.
  if (auto* types = qobject_cast<QStandardItemModel*>(cbxListType->model())) {
    QStandardItem* image = types->item(kImageItem);
    // Disabling the item stops the user only. showLevel can still select it by index, so an
    // existing picture level is shown as what it is.
    image->setFlags(image->flags() & ~Qt::ItemIsEnabled);
    image->setToolTip(QString::fromStdU16String(kPictureBulletsNotOffered));
  }

  pnlBullets = new QWidget(properties);
  pnlBullets->setObjectName(QStringLiteral("pnlBullets"));
  ilBullets = new TvdImageList(32, 32, this);
  orgBulletCharacters = new TvdOfficeRadioGroup(pnlBullets);
  orgBulletCharacters->setObjectName(QStringLiteral("orgBulletCharacters"));
  orgBulletCharacters->setTitle(QStringLiteral("Bullet Characters"));
  orgBulletCharacters->SetColumns(2);
  orgBulletCharacters->SetTextAreaHeight(0);
  orgBulletCharacters->SetMargin(6);
  orgBulletCharacters->SetImages(ilBullets);
  // Item i shows picture i, and PaintBullet adds the pictures in the order of bullets_; the item
  // index therefore also picks the entry in bullets_.
  for (int i = 0; i < kBulletCharacters; ++i) {
    TOfficeGroupItem* item = orgBulletCharacters->Items().Add();
    item->SetCaption(u"");
    item->SetImageIndex(i);
  }
  // Three rows of buttons that still show their 32-pixel pictures whole.
  orgBulletCharacters->setFixedWidth(150);
  orgBulletCharacters->setMinimumHeight(3 * 38 + orgBulletCharacters->fontMetrics().height() + 2 * 6 + 1);
  btnFont = new QPushButton(QStringLiteral("Font..."), pnlBullets);
  btnFont->setObjectName(QStringLiteral("btnFont"));
  btnFont->setFixedSize(78, 26);
  btnBullet = new QPushButton(QStringLiteral("Bullet..."), pnlBullets);
  btnBullet->setObjectName(QStringLiteral("btnBullet"));
  btnBullet->setFixedSize(78, 26);
  auto* bulletsLayout = new QHBoxLayout(pnlBullets);
  bulletsLayout->setContentsMargins(0, 0, 0, 0);
  bulletsLayout->setSpacing(8);
  bulletsLayout->addWidget(orgBulletCharacters);
  auto* bulletButtons = new QVBoxLayout;
  bulletButtons->setContentsMargins(0, 8, 0, 0);
  bulletButtons->setSpacing(6);
  bulletButtons->addWidget(btnFont);
  bulletButtons->addWidget(btnBullet);
  bulletButtons->addStretch(1);
  bulletsLayout->addLayout(bulletButtons);

  pnlNumbering = new QWidget(properties);
  pnlNumbering->setObjectName(QStringLiteral("pnlNumbering"));
  pnlNumbering->setMinimumSize(238, 140);
  makeLabel(pnlNumbering, QStringLiteral("Number format:"), 4, -2, 150);
  edNumbering = new QLineEdit(pnlNumbering);
  edNumbering->setObjectName(QStringLiteral("edNumbering"));
  edNumbering->setGeometry(4, 20, 228, 24);
  auto* number = new QGroupBox(QStringLiteral("Number"), pnlNumbering);
  number->setGeometry(4, 50, 228, 60);
  cbxNumber = new QComboBox(number);
  cbxNumber->setObjectName(QStringLiteral("cbxNumber"));
  cbxNumber->setGeometry(8, 24, 140, 24);
  btnSetNumber = new QPushButton(QStringLiteral("SET"), number);
  btnSetNumber->setObjectName(QStringLiteral("btnSetNumber"));
  btnSetNumber->setGeometry(154, 23, 66, 26);
  btnNumberFont = new QPushButton(QStringLiteral("Font..."), pnlNumbering);
  btnNumberFont->setObjectName(QStringLiteral("btnNumberFont"));
  btnNumberFont->setGeometry(4, 114, 78, 26);

  pnlImage = new QWidget(properties);
  pnlImage->setObjectName(QStringLiteral("pnlImage"));
  pnlImage->setMinimumSize(238, 72);
  imImageBullet = new QLabel(pnlImage);
  imImageBullet->setObjectName(QStringLiteral("imImageBullet"));
  imImageBullet->setGeometry(8, 8, 64, 64);
  imImageBullet->setScaledContents(true);
  imImageBullet->setFrameShape(QFrame::Box);
  btnImage = new QPushButton(QStringLiteral("&Image..."), pnlImage);
  btnImage->setObjectName(QStringLiteral("btnImage"));
  btnImage->setGeometry(84, 8, 78, 26);
  btnImage->hide();
  lblPictureNotOffered = new QLabel(QString::fromStdU16String(kPictureBulletsNotOffered), pnlImage);
  lblPictureNotOffered->setObjectName(QStringLiteral("lblPictureNotOffered"));
  lblPictureNotOffered->setWordWrap(true);
  lblPictureNotOffered->setGeometry(8, 4, 226, 68);
  // No picture is kept for a level: the picture's place shows the note instead.
  imImageBullet->hide();
  lblPictureNotOffered->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  pnlNumbering->hide();
  pnlImage->hide();
  // The three panels share one place; only the shown one takes room. Each asks for the room the largest needs,
  // so that the dialog's least size holds whichever shows.
  const int panelHeight =
      std::max({pnlBullets->minimumSizeHint().height(), pnlNumbering->minimumHeight(), pnlImage->minimumHeight()});
  for (QWidget* panel : {pnlBullets, pnlNumbering, pnlImage}) panel->setMinimumHeight(panelHeight);
  auto* propertiesLayout = new QVBoxLayout(properties);
  propertiesLayout->setContentsMargins(6, 6, 6, 4);
  propertiesLayout->setSpacing(4);
  auto* typeRow = new QHBoxLayout;
  typeRow->setContentsMargins(4, 0, 4, 0);
  typeRow->addWidget(cbxListType);
  propertiesLayout->addLayout(typeRow);
  for (QWidget* panel : {pnlBullets, pnlNumbering, pnlImage}) propertiesLayout->addWidget(panel, 1);

  auto* bulletPosition = new QGroupBox(QStringLiteral("Bullet Position"), this);
  bulletPosition->setFixedSize(250, 58);
  cbxBulletPosition = new QComboBox(bulletPosition);
  cbxBulletPosition->setObjectName(QStringLiteral("cbxBulletPosition"));
  cbxBulletPosition->setGeometry(10, 24, 110, 24);
  for (const char* item : {"align left", "align right", "center"})
    cbxBulletPosition->addItem(QString::fromLatin1(item));
  speBulletPosAt = makeSpin(bulletPosition, "speBulletPosAt", 166, 24, -10000, 10000);
  makeLabel(bulletPosition, QStringLiteral("&at:"), 136, 24, 28, speBulletPosAt);

  auto* textPosition = new QGroupBox(QStringLiteral("Text Position"), this);
  textPosition->setFixedSize(250, 74);
  speTextPositionLeft = makeSpin(textPosition, "speTextPositionLeft", 90, 18, -10000, 10000);
  makeLabel(textPosition, QStringLiteral("L&eft Ident:"), 10, 18, 80, speTextPositionLeft);
  speBulletPositionFirst = makeSpin(textPosition, "speBulletPositionFirst", 90, 46, -10000, 10000);
  makeLabel(textPosition, QStringLiteral("&First Ident:"), 10, 46, 80, speBulletPositionFirst);
  makeLabel(textPosition, QStringLiteral("from left ident"), 164, 46, 84);

  auto* preview = new QGroupBox(QStringLiteral("Preview"), this);
  rvPreview = new TRichView(preview);
  rvPreview->setObjectName(QStringLiteral("rvPreview"));
  rvPreview->setMinimumSize(120, 80);
  rvPreview->setFocusPolicy(Qt::NoFocus);
  auto* previewStyle = new TvdRichMemoRVStyle();
  // rebuildPreview relies on these positions: text style 0 is for ordinary levels, style 1 for the
  // selected one, and list style 0, added below, receives the levels.
  TFontInfo& normal = previewStyle->TextStyles[0];
  normal.FontName = u"Tahoma";
  normal.Size = 5;
  normal.Color = clBlack;
  TFontInfo& highlighted = previewStyle->TextStyles.Add();
  highlighted.FontName = u"Tahoma";
  highlighted.Size = 6;
  highlighted.Color = clBlack;
  highlighted.BackColor = RGB(255, 251, 240);
  previewStyle->ListStyles.Add();
  rvPreview->SetStyle(previewStyle, true);
  cbOneLevelPreview = new QCheckBox(QStringLiteral("&One level preview"), preview);
  cbOneLevelPreview->setObjectName(QStringLiteral("cbOneLevelPreview"));
  cbOneLevelPreview->setFixedHeight(24);
  auto* previewLayout = new QVBoxLayout(preview);
  previewLayout->setContentsMargins(10, 6, 10, 6);
  previewLayout->setSpacing(6);
  previewLayout->addWidget(rvPreview, 1);
  previewLayout->addWidget(cbOneLevelPreview);

  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setFixedSize(80, 28);
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setFixedSize(80, 28);

  // At the designed size: levels 110 wide, the list's properties 250, the preview the 249 left over.
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(8);
  layout->addWidget(levels);
  auto* middle = new QVBoxLayout;
  middle->setSpacing(4);
  middle->addWidget(properties, 1);
  middle->addWidget(bulletPosition);
  middle->addWidget(textPosition);
  layout->addLayout(middle);
  auto* right = new QVBoxLayout;
  right->setSpacing(12);
  right->addWidget(preview, 1);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  right->addLayout(buttons);
  layout->addLayout(right, 1);

  connect(btnOK, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  connect(lbLevels, &QListWidget::currentRowChanged, this, [this](int row) {
    // Row -1 means that no level is current, so there is nothing to show.
    if (!Locked() && row >= 0) showLevel(row);
  });
  connect(speLevelCount, &QSpinBox::valueChanged, this, [this](int count) { speLevelCountChange(count); });
  connect(cbxListType, &QComboBox::currentIndexChanged, this, [this](int item) {
    if (!Locked()) cbxListTypeChange(item);
  });
  orgBulletCharacters->OnClick = [this](TvdOfficeRadioGroup&) { orgBulletCharactersClick(); };
  connect(btnBullet, &QPushButton::clicked, this, [this] { btnBulletClick(); });
  connect(btnFont, &QPushButton::clicked, this, [this] { btnFontClick(); });
  connect(btnNumberFont, &QPushButton::clicked, this, [this] { btnNumberFontClick(); });
  connect(btnImage, &QPushButton::clicked, this, [this] { btnImageClick(); });
  connect(btnSetNumber, &QPushButton::clicked, this, [this] { btnSetNumberClick(); });
  // The signal also comes from setText. That is how btnSetNumberClick reaches edNumberingChange,
  // and why fillNumberingPanel has to lock.
  connect(edNumbering, &QLineEdit::textChanged, this, [this] { edNumberingChange(); });
  connect(cbxBulletPosition, &QComboBox::currentIndexChanged, this, [this] { positionChanged(); });
  for (QSpinBox* spin : {speBulletPosAt, speTextPositionLeft, speBulletPositionFirst})
    connect(spin, &QSpinBox::valueChanged, this, [this] { positionChanged(); });
  connect(cbOneLevelPreview, &QCheckBox::toggled, this, [this] { oneLevelPreviewChanged(); });
}

// Loads the list into the working copy and all three variants, then the bullets, the controls and
// the first level. The caller's list is only read.
void TfrmRichMemoListLevels::Setup(const TRVListInfo& list) {
  Lock();
  working_->Assign(list);
  // Each variant starts as a full copy, so it may hold levels of another type. cbxListTypeChange
  // converts such a level the first time it is needed.
  for (auto& variant : variants_) variant->Assign(list);

  // The offered bullets; the sixth is the first level's own.
  const std::pair<const char16_t*, const char16_t*> offered[] = {
      {u"Symbol", u"\u00B7"}, {u"Courier New", u"o"}, {u"Courier New", u"-"}, {u"Wingdings", u"\u00D8"},
      {u"Wingdings", u"\u00E0"}, {u"Symbol", u"\u00B7"}};
  for (int i = 0; i < kBulletCharacters; ++i) {
    TvdRichMemoBulletCharacter& bullet = bullets_[i];
    bullet.Font = TRVMarkerFont{};
    bullet.Font.Name = offered[i].first;
    bullet.Font.Size = 10;
    bullet.Font.Style = 0;
    bullet.Font.Color = clBlack;
    bullet.Font.Charset = DEFAULT_CHARSET;
    bullet.TextW = offered[i].second;
    // True for the dots and Wingdings characters, which lie above 0x7F, and false for "o" and "-",
    // for which the 8-bit text is enough.
    bullet.Unicode = bullet.TextW.size() != 1 || bullet.TextW[0] > 0x7F;
    wideToLatin1(bullet.TextW, bullet.Text);
  }
  // Only a bulleted first level replaces the sixth entry here. Later cbxListTypeChange puts the
  // bullet of whichever level is shown into it.
  if (!working_->Levels.empty() && isBulletType(working_->Levels[0].ListType)) {
    const TRVListLevel& first = working_->Levels[0];
    TvdRichMemoBulletCharacter& own = bullets_[5];
    own.Font = first.Font;
    own.Unicode = !first.FormatStringW.empty();
    own.TextW = formatTextOf(first);
    own.Text = first.FormatString;
  }

  const int count = static_cast<int>(working_->Levels.size());
  // An empty list needs a minimum of 0, as the box would otherwise show 1 without a level behind
  // it. speLevelCountChange raises the minimum once there is a level.
  speLevelCount->setRange(count == 0 ? 0 : 1, std::max(kMaxLevels, count));
  speLevelCount->setValue(count);
  fillLevelList();
  orgBulletCharacters->SetItemIndex(kBulletCharacters - 1);
  PaintBullet();
  Unlock();
  if (count > 0) {
    // The signal is blocked and showLevel called directly: the level is shown exactly once, even
    // if row 0 was already current and no signal would have come.
    lbLevels->blockSignals(true);
    lbLevels->setCurrentRow(0);
    lbLevels->blockSignals(false);
    showLevel(0);
  } else {
    rebuildPreview();
  }
}

// Checks the row against the working levels as well, since the row list is adjusted after them.
// Returns -1 when there is no usable row, and the callers test for that before indexing.
int TfrmRichMemoListLevels::SelectedLevel() const {
  const int row = lbLevels->currentRow();
  return row >= 0 && row < static_cast<int>(working_->Levels.size()) ? row : -1;
}

// Adds and removes rows at the end only, so the numbers of the rows that stay remain right.
// takeItem gives the item to the caller, hence the delete.
void TfrmRichMemoListLevels::fillLevelList() {
  Lock();
  const int count = static_cast<int>(working_->Levels.size());
  while (lbLevels->count() > count) delete lbLevels->takeItem(lbLevels->count() - 1);
  while (lbLevels->count() < count) lbLevels->addItem(QString::number(lbLevels->count() + 1));
  Unlock();
}

// Shows a level that must already be the current row, because cbxListTypeChange below asks
// SelectedLevel and not this parameter.
void TfrmRichMemoListLevels::showLevel(int level) {
  if (level < 0 || level >= static_cast<int>(working_->Levels.size())) return;
  const TRVListLevel& shown = working_->Levels[level];
  // Without the lock the first setter would run positionChanged, which reads all the position
  // controls and would write values of the previous level into this one.
  Lock();
  const int item = itemOfListType(shown.ListType);
  cbxListType->setCurrentIndex(item);
  cbxBulletPosition->setCurrentIndex(std::clamp(static_cast<int>(shown.MarkerAlignment), 0, 2));
  speBulletPosAt->setValue(shown.MarkerIndent);
  speBulletPositionFirst->setValue(shown.FirstIndent);
  speTextPositionLeft->setValue(shown.LeftIndent);
  cbOneLevelPreview->setChecked(working_->OneLevelPreview);
  Unlock();
  // Called directly because the lock kept the box's signal from doing it, and because there is no
  // signal at all when the new level has the same type.
  cbxListTypeChange(item);
}

// Gives the level the default marker of a type it did not have before. Indents and font stay. The
// counter uses the index from 0: the second level gets "%1:s.", shown as "<L2>.".
void TfrmRichMemoListLevels::assimilateListType(TRVListLevel& level, int levelIndex, TRVListType type) const {
  if (isBulletType(type)) {
    level.ListType = rvlstUnicodeBullet;
    level.FormatStringW = u"\u00B7";
    level.FormatString = "\xB7";
  } else if (isNumberedListType(type, false)) {
    level.ListType = type;
    level.FormatString = "%" + std::to_string(levelIndex) + ":s.";
    // A leftover UTF-16 text would win over the new format in formatTextOf.
    level.FormatStringW.clear();
  } else {
    level.ListType = rvlstPicture;
  }
}

// Shows the panel of the chosen type, then replaces the selected working level with the one its
// variant remembers, converted where its type does not fit. It is called for a choice by the user
// and by showLevel and takeBack, so it has to give a sound result when the type did not change.
void TfrmRichMemoListLevels::cbxListTypeChange(int item) {
  panelMode_ = item == 0 ? pmBullets : (item <= 5 ? pmNumbering : pmImage);
  pnlBullets->setVisible(panelMode_ == pmBullets);
  pnlNumbering->setVisible(panelMode_ == pmNumbering);
  pnlImage->setVisible(panelMode_ == pmImage);
  const int k = SelectedLevel();
  if (k < 0) return;
  const TRVListType type = listTypeOfItem(item);
  TvdRVListInfo& variant = *variants_[variantOf(type)];
  while (variant.Levels.size() <= static_cast<size_t>(k)) variant.Levels.push_back(newLevelAfter(variant.Levels));
  // A reference into the variant's vector; it stays valid because the vector does not grow again
  // in this method.
  TRVListLevel& kept = variant.Levels[k];
  if (isBulletType(type)) {
    // A level that already is a bullet keeps its character; only a level of another kind gets the
    // default dot.
    if (!isBulletType(kept.ListType)) assimilateListType(kept, k, type);
  } else if (isNumberedListType(type, false)) {
    // A counter level counts like decimal: it keeps its format as any numbered level does.
    if (isNumberedListType(kept.ListType, true))
      kept.ListType = type;
    else
      assimilateListType(kept, k, type);
  } else {
    assimilateListType(kept, k, type);
  }
  // The working level is overwritten as a whole. An edit that was not put into the variant before
  // this point is lost, which is why storeIntoVariant runs before takeBack.
  working_->Levels[k] = kept;
  dialogFont_ = kept.Font;
  if (panelMode_ == pmBullets) {
    // The sixth entry follows the shown level, so its bullet can be found in the gallery even if
    // it is none of the offered ones.
    TvdRichMemoBulletCharacter& own = bullets_[5];
    own.TextW = formatTextOf(kept);
    wideToLatin1(own.TextW, own.Text);
    own.Unicode = true;
    own.Font = kept.Font;
    PaintBullet();
  } else if (panelMode_ == pmNumbering) {
    fillNumberingPanel(k);
  }
  rebuildPreview();
}

// With nothing selected the last entry counts, which is the level's own bullet.
int TfrmRichMemoListLevels::selectedBullet() const {
  const int index = orgBulletCharacters->ItemIndex();
  return index >= 0 && index < kBulletCharacters ? index : kBulletCharacters - 1;
}

// Writes marker type, text and font from the visible panel into the level and leaves the indents
// alone. The level has to be the selected one, since the number format is checked against
// SelectedLevel.
void TfrmRichMemoListLevels::applyPanel(TRVListLevel& level) const {
  switch (panelMode_) {
    case pmBullets: {
      const TvdRichMemoBulletCharacter& bullet = bullets_[selectedBullet()];
      level.ListType = rvlstUnicodeBullet;
      level.FormatStringW = bullet.Character();
      // The 8-bit text is filled as well, with "?" for a character above 255; readers that prefer
      // FormatStringW still get the exact one.
      wideToLatin1(level.FormatStringW, level.FormatString);
      level.Font = bullet.Font;
      break;
    }
    case pmNumbering: {
      const std::u16string stored = numberingFromDisplay(edNumbering->text().toStdU16String(), SelectedLevel());
      // The 8-bit text is the level's format; one that 8 bits cannot hold is kept in UTF-16 as well.
      if (wideToLatin1(stored, level.FormatString))
        level.FormatStringW.clear();
      else
        level.FormatStringW = stored;
      level.Font = dialogFont_;
      break;
    }
    default:
      level.ListType = rvlstPicture;
      break;
  }
}

// The type of the working level decides which variant receives it, so applyPanel has to set the
// type first.
void TfrmRichMemoListLevels::storeIntoVariant(int level) {
  const TRVListLevel& source = working_->Levels[level];
  TvdRVListInfo& variant = *variants_[variantOf(source.ListType)];
  while (variant.Levels.size() <= static_cast<size_t>(level)) variant.Levels.push_back(newLevelAfter(variant.Levels));
  variant.Levels[level] = source;
}

// Loads the controls again from the stored level. The index is set under the lock and the handler
// then called once by hand, as in showLevel.
void TfrmRichMemoListLevels::takeBack(int level) {
  const int item = itemOfListType(working_->Levels[level].ListType);
  Lock();
  cbxListType->setCurrentIndex(item);
  Unlock();
  cbxListTypeChange(item);
}

// For the third level, index 2, the box gets "Level 1", "Level 2" and "This Level". The item's
// index plus one is thus the number in "<Ln>", which btnSetNumberClick relies on. The lock keeps
// edNumberingChange from storing the text that was just read from the level.
void TfrmRichMemoListLevels::fillNumberingPanel(int level) {
  Lock();
  cbxNumber->clear();
  for (int j = 0; j < level; ++j) cbxNumber->addItem(QStringLiteral("Level %1").arg(j + 1));
  cbxNumber->addItem(QStringLiteral("This Level"));
  cbxNumber->setCurrentIndex(cbxNumber->count() - 1);
  edNumbering->setText(QString::fromStdU16String(numberingToDisplay(formatTextOf(working_->Levels[level]), level)));
  Unlock();
}

// Draws all bullets anew into a second image list, in the order of bullets_, as the gallery's
// items refer to them by index.
void TfrmRichMemoListLevels::PaintBullet() {
  auto* pictures = new TvdImageList(32, 32, this);
  for (const TvdRichMemoBulletCharacter& bullet : bullets_) {
    QImage picture(pictures->Width(), pictures->Height(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(toQColor(clWindow));
    QPainter painter(&picture);
    TRVMarkerFont font = bullet.Font;
    // The size is changed in a copy, so the pictures are of one size while the bullet keeps its
    // own.
    font.Size = 10;
    // As the level's marker will show it: a symbol font that is not installed shows its bullet in a face that
    // has it, instead of nothing.
    const rvformat::TMarkerLook look = rvformat::MarkerLookOf(font, bullet.Character());
    painter.setFont(look.font);
    painter.setPen(rvformat::ToQColor(bullet.Font.Color, Qt::black));
    painter.drawText(picture.rect(), Qt::AlignCenter, look.text);
    // Painting has to be finished before the picture is handed on.
    painter.end();
    pictures->Add(picture);
  }
  // The group gets the new list before the old one is deleted, so it does not point to a deleted
  // list in between.
  orgBulletCharacters->SetImages(pictures);
  delete ilBullets;
  ilBullets = pictures;
  orgBulletCharacters->update();
  for (int i = 0; i < orgBulletCharacters->ButtonCount(); ++i) orgBulletCharacters->Button(i)->update();
}

void TfrmRichMemoListLevels::rebuildPreview() {
  // The preview stays where it was scrolled to, at first its top. The view's text cursor ends up behind the
  // text added last, and the view would otherwise scroll to it, showing the last level first.
  const int scrolled = rvPreview->verticalScrollBar()->value();
  rvPreview->Clear();
  TRVStyle* sheet = rvPreview->Style();
  TRVListInfo& shown = sheet->ListStyles[0];
  // The preview works on its own copy; the halved indents and the fixed font size below do not
  // reach working_.
  shown.Assign(*working_);
  for (TRVListLevel& level : shown.Levels) {
    // Half the distance, to suit the small view. A half is rounded to the even neighbour: 25 gives
    // 12 and 27 gives 14.
    level.LeftIndent = roundHalfEven(level.LeftIndent / 2.0);
    level.FirstIndent = roundHalfEven(level.FirstIndent / 2.0);
    level.MarkerIndent = roundHalfEven(level.MarkerIndent / 2.0);
    level.Font.Size = 12;
  }
  sheet->Changed();
  TRVDocument& document = rvPreview->Document();
  const int selected = SelectedLevel();
  for (int i = 0; i < static_cast<int>(shown.Levels.size()); ++i) {
    // With no level selected the index is -1, and none of the levels is highlighted.
    const int style = i == selected ? 1 : 0;
    document.AddListMarker(0, i, 1, false, 0);
    document.AddText(kSampleText, style, -1);
    document.AddText(kSampleText, style, -1);
  }
  rvPreview->Format();
  rvPreview->setTextCursor(QTextCursor(rvPreview->document()));
  // Comes last, because clearing, filling and moving the cursor can all change the scroll
  // position. The scroll bar limits the value itself if the new text is shorter.
  rvPreview->verticalScrollBar()->setValue(scrolled);
}

// Lengthens the variants too. They may already be longer than the working list, because removing
// levels shortens only the working one.
void TfrmRichMemoListLevels::addListLevel() {
  working_->Levels.push_back(newLevelAfter(working_->Levels));
  for (auto& variant : variants_)
    while (variant->Levels.size() < working_->Levels.size()) variant->Levels.push_back(newLevelAfter(variant->Levels));
}

// Adds or removes working levels at the end, then selects and shows the last one: going from 3 to
// 5 adds two levels and shows the fifth. The variants keep the levels removed here, and
// cbxListTypeChange reads from them when such a level is shown again.
void TfrmRichMemoListLevels::speLevelCountChange(int count) {
  if (Locked()) return;
  const size_t wanted = static_cast<size_t>(std::max(0, count));
  while (working_->Levels.size() < wanted) addListLevel();
  while (working_->Levels.size() > wanted) working_->Levels.pop_back();
  // Once an empty list has its first level, it cannot be made empty again.
  if (wanted > 0 && speLevelCount->minimum() == 0) {
    Lock();
    speLevelCount->setMinimum(1);
    Unlock();
  }
  fillLevelList();
  const int last = static_cast<int>(wanted) - 1;
  // The lock stops the row's signal from showing the level; the call below does it, also when the
  // row did not change.
  Lock();
  lbLevels->setCurrentRow(last);
  Unlock();
  if (last >= 0)
    showLevel(last);
  else
    rebuildPreview();
}

// The order matters: the panel goes into the working level, that into its variant, and only then
// does takeBack read the variant again.
void TfrmRichMemoListLevels::orgBulletCharactersClick() {
  const int k = SelectedLevel();
  if (k < 0) return;
  applyPanel(working_->Levels[k]);
  storeIntoVariant(k);
  takeBack(k);
  PaintBullet();
}

void TfrmRichMemoListLevels::btnBulletClick() {
  const int index = selectedBullet();
  TvdRichMemoBulletCharacter& bullet = bullets_[index];
  QFont font = qfontOf(bullet.Font);
  const std::u16string text = bullet.Character();
  // A bullet without text starts the grid at the middle dot. Of a longer text only the first
  // character is offered.
  char16_t character = text.empty() ? u'\u00B7' : text[0];
  if (!executeRichMemoCharactersGrid(font, character)) return;
  bullet.SetCharacter(character);
  // Only the face comes from the grid; size, style and colour of the bullet stay.
  bullet.Font.Name = font.family().toStdU16String();
  orgBulletCharacters->SetItemIndex(index);
  // applyPanel follows the visible panel, so going on with another panel open would store that
  // panel's values instead of the bullet.
  if (panelMode_ != pmBullets) return;
  orgBulletCharactersClick();
  PaintBullet();
}

void TfrmRichMemoListLevels::btnFontClick() {
  const int index = selectedBullet();
  // The first offered bullet keeps its font; no font dialog opens for it.
  if (index == 0) return;
  TvdRichMemoBulletCharacter& bullet = bullets_[index];
  QFont font = qfontOf(bullet.Font);
  if (!OnChooseFont || !OnChooseFont(font)) return;
  takeQFont(bullet.Font, font);
  orgBulletCharactersClick();
  PaintBullet();
}

// Changes only the dialog's number font. It reaches the level when applyPanel runs with the
// numbering panel open.
void TfrmRichMemoListLevels::SetFontParams(const TRVMarkerFont& font) { dialogFont_ = font; }

void TfrmRichMemoListLevels::btnNumberFontClick() {
  const int k = SelectedLevel();
  if (k < 0) return;
  QFont font = qfontOf(dialogFont_);
  if (!OnChooseFont || !OnChooseFont(font)) return;
  // Starts from the present font, because takeQFont does not set colour and charset.
  TRVMarkerFont chosen = dialogFont_;
  takeQFont(chosen, font);
  SetFontParams(chosen);
  applyPanel(working_->Levels[k]);
  storeIntoVariant(k);
  takeBack(k);
}

void TfrmRichMemoListLevels::btnImageClick() {
  std::u16string fileName;
  if (!OnChooseImageFile || !OnChooseImageFile(fileName)) return;
  QImage loaded(QString::fromStdU16String(fileName));
  if (loaded.isNull()) {
    TQuestion question;
    question.id = "richmemo.listLevels.pictureNotLoaded";
    question.kind = TQuestionKind::warning;
    question.caption = u"Customize list";
    question.text = u"The picture could not be loaded.";
    question.detail = fileName;
    question.buttons = {{u"OK", mrOk}};
    question.defaultResult = question.cancelResult = mrOk;
    askQuestion(question);
    return;
  }
  // Cuts the picture from its top left corner and does not scale it. The smaller of the two sizes
  // is used because QImage::copy would fill the area beyond a small picture with empty pixels.
  picture_ = loaded.copy(0, 0, std::min(loaded.width(), kMaxPicture), std::min(loaded.height(), kMaxPicture));
  imImageBullet->setPixmap(QPixmap::fromImage(picture_));
  const int k = SelectedLevel();
  if (k < 0) return;
  applyPanel(working_->Levels[k]);
  storeIntoVariant(k);
  rebuildPreview();
}

void TfrmRichMemoListLevels::btnSetNumberClick() {
  // Adds the counter at the end of the text, not at the cursor: for the second level "This Level"
  // has index 1 and gives "<L2>". The change of the text then stores it through edNumberingChange.
  edNumbering->setText(edNumbering->text() + QStringLiteral("<L%1>").arg(cbxNumber->currentIndex() + 1));
}

// Stores each change of the text at once. It does not call takeBack, since that would set the text
// again and move the cursor to its end while the user types.
void TfrmRichMemoListLevels::edNumberingChange() {
  if (Locked()) return;
  const int k = SelectedLevel();
  if (k < 0 || panelMode_ != pmNumbering) return;
  applyPanel(working_->Levels[k]);
  storeIntoVariant(k);
  rebuildPreview();
}

// Writes the four position values into the working level and into the same level of all variants,
// so the text does not jump when the user changes the list type.
void TfrmRichMemoListLevels::positionChanged() {
  if (Locked()) return;
  const int k = SelectedLevel();
  if (k < 0) return;
  auto apply = [&](TvdRVListInfo& list) {
    // A list that has no such level yet is left as it is.
    if (static_cast<int>(list.Levels.size()) <= k) return;
    TRVListLevel& level = list.Levels[k];
    level.MarkerAlignment = static_cast<TRVMarkerAlignment>(std::clamp(cbxBulletPosition->currentIndex(), 0, 2));
    level.MarkerIndent = speBulletPosAt->value();
    level.FirstIndent = speBulletPositionFirst->value();
    level.LeftIndent = speTextPositionLeft->value();
  };
  apply(*working_);
  for (auto& variant : variants_) apply(*variant);
  rebuildPreview();
}

// Stores the flag in the working list and the variants. The preview is not rebuilt, as
// rebuildPreview draws all levels whatever the flag says.
void TfrmRichMemoListLevels::oneLevelPreviewChanged() {
  if (Locked()) return;
  working_->OneLevelPreview = cbOneLevelPreview->isChecked();
  for (auto& variant : variants_) variant->OneLevelPreview = working_->OneLevelPreview;
}

bool executeRichMemoListLevelsDialog(TRVListInfo& list) {
  TvdFormPtr<TfrmRichMemoListLevels> form = vdMakeForm<TfrmRichMemoListLevels>();
  bool confirmed = false;
  form->Setup(list);
  confirmed = form->ShowModal() == mrOk;
  if (confirmed) {
    // Only the levels and the preview flag are written back; other fields of the caller's list
    // stay, and a cancel changes nothing.
    list.Levels = form->WorkingList().Levels;
    list.OneLevelPreview = form->WorkingList().OneLevelPreview;
  }
  return confirmed;
}

}  // namespace vd
