/*
 * Builds ready-made numbered and bulleted list styles and lets the user pick one in a two-tab
 * gallery dialog. executeRichMemoNumberingBulletsDialog fills an array of templates, one slot per
 * gallery item, and hands it to the form; Setup must run before the form is shown, since the
 * previews, the selection and the numbering choice all depend on it. InitStyle draws each template
 * into an image, and SelectedTemplate maps the active tab and its selected item back to a slot.
 * The numbering box, the start value and the active tab feed three results (new list, start value,
 * whether to use it), which the caller reads together with the chosen template after OK.
 */
#include "lib/richmemo/dialogs/vdRichMemo_frmNumberingBullets.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

#include "lib/controls/vdFormPtr.h"
#include "lib/controls/vdGraphicsTypes.h"
#include "lib/controls/vdImageList.h"
#include "lib/controls/vdOfficeRadioBtn.h"
#include "lib/richmemo/dialogs/vdRVPreview.h"
#include "lib/richmemo/dialogs/vdRichMemo_frmListsLevels.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVFormats.h"

namespace vd {

namespace {

constexpr int kMaxTemplateLevels = 3;

// The width of "M" in the text's font, times 3.5: the step of the templates' indents.
double indentStep(const TvdRVFontInfo& textStyle) {
  const QFontMetrics metrics(rvformat::FontOf(textStyle));
  return metrics.horizontalAdvance(QLatin1Char('M')) * 3.5;
}

std::u16string preview104Dashes() { return std::u16string(104, u'-'); }

}  // namespace

// Replaces the list's levels with generated ones. When either style is null it returns false
// before touching the list. The level count is clamped, so 0 or a negative count still gives one
// level and 5 gives three. For numbered lists `separator` is the character that ends the number;
// for bulleted lists it is a character code for the first level, used only when `bulletChar` is 0.
bool AssignListInfo(TRVListInfo& list, int levelCount, const TvdRVFontInfo* textStyle,
                    const TvdRVParaInfo* paraStyle, bool numbered, TRVListType listType, uint8_t separator,
                    char16_t bulletChar) {
  if (textStyle == nullptr || paraStyle == nullptr) return false;
  levelCount = std::clamp(levelCount, 1, kMaxTemplateLevels);
  const double x = indentStep(*textStyle);
  const int roundedX = roundHalfEven(x);
  // Bullets need less room than numbers, so their step is three quarters of the numbered one. With
  // an "M" 16 pixels wide, x is 56: numbered levels indent their text by 56, 112 and 168, bulleted
  // ones by 42, 84 and 126.
  const int step = numbered ? roundedX : roundHalfEven(roundedX * 0.75);
  list.Levels.clear();
  for (int i = 0; i < levelCount; ++i) {
    TRVListLevel& level = list.AddLevel();
    level.StartFrom = 1;
    level.FirstIndent = 0;
    level.LeftIndent = step * (i + 1);
    level.Options = rvloContinuous | rvloLevelReset;
    level.Font.Size = textStyle->Size;
    level.Font.Color = textStyle->Color;
    level.FormatStringW.clear();
    if (numbered) {
      // Only the first level takes the requested type, and only if it is a numbered one; deeper
      // levels count in decimal.
      level.ListType = (i == 0 && isNumberedListType(listType, false)) ? listType : rvlstDecimal;
      level.MarkerAlignment = rvmaLeft;
      // Places the number a third of a step into the gap before the text. With a step of 56 the
      // first level's marker is at 18 + 56 - 56 = 18 and the second's at 18 + 112 - 56 = 74.
      level.MarkerIndent = roundedX / 3 + level.LeftIndent - roundedX;
      level.Font.Name = textStyle->FontName;
      level.Font.Charset = textStyle->Charset;
      level.Font.Style = textStyle->Style;
      std::string format;
      // One "%s." for each level down to this one, so a number shows its parents' counters too;
      // the last dot then gives way to the separator. Level index 2 with '.' gives "%s.%s.%s.",
      // level index 0 with ':' gives "%s:".
      for (int n = 0; n <= i; ++n) format += "%s.";
      format.back() = static_cast<char>(separator);
      level.FormatString = format;
    } else {
      level.ListType = rvlstUnicodeBullet;
      level.MarkerAlignment = rvmaCenter;
      // Bullets are centred on a point half a step before the text: with a step of 42 the first
      // level has its text at 42 and its marker at 21.
      level.MarkerIndent = level.LeftIndent - step / 2;
      level.Font.Style = 0;
      level.Font.Charset = DEFAULT_CHARSET;
      // The second and third levels have fixed bullets. As there are at most three levels,
      // `bulletChar` and `separator` affect the first level only, and `bulletChar` wins when both
      // are set.
      switch (i % 3) {
        case 1:
          level.Font.Name = u"Courier New";
          level.FormatString = "o";
          level.FormatStringW = u"o";
          break;
        case 2:
          level.Font.Name = u"Wingdings";
          level.FormatString = "\xA7";
          level.FormatStringW = u"\u00A7";
          break;
        default:
          if (bulletChar != 0) {
            level.Font.Name = textStyle->FontName;
            level.Font.Style = textStyle->Style;
            // A character from 0x100 up does not fit the 8-bit text, which then holds "?"; the
            // UTF-16 text keeps the real character.
            level.FormatString = bulletChar < 0x100 ? std::string(1, static_cast<char>(bulletChar)) : "?";
            level.FormatStringW = std::u16string(1, bulletChar);
          } else if (separator != 0) {
            level.Font.Name = u"Wingdings";
            level.FormatString = std::string(1, static_cast<char>(separator));
            level.FormatStringW = std::u16string(1, static_cast<char16_t>(separator));
          } else {
            level.Font.Name = u"Symbol";
            level.FormatString = "\xB7";
            level.FormatStringW = u"\u00B7";
          }
          break;
      }
    }
    // The marker takes over the text's style except underline and strikeout, which would otherwise
    // run through the number or bullet.
    level.Font.Style &= ~(fsUnderline | fsStrikeOut);
  }
  return true;
}

namespace {

// Slots 1 to 5 and 7 to 11 of the gallery.
void AddStylesToTemplates(std::array<std::unique_ptr<TvdRVListInfo>, TfrmRichMemoNumberingBullets::kTemplates>& t,
                          const TvdRVFontInfo& text, const TvdRVParaInfo& para) {
  // Slots 0 and 6 are left out here because they are reserved for the caller's own list; the one
  // it does not use stays an empty list.
  AssignListInfo(*t[1], 3, &text, &para, true, rvlstDecimal, '.', 0);
  AssignListInfo(*t[2], 1, &text, &para, true, rvlstLowerAlpha, ':', 0);
  AssignListInfo(*t[3], 1, &text, &para, true, rvlstUpperAlpha, '.', 0);
  AssignListInfo(*t[4], 1, &text, &para, true, rvlstLowerRoman, '.', 0);
  AssignListInfo(*t[5], 1, &text, &para, true, rvlstUpperRoman, '.', 0);
  AssignListInfo(*t[7], 3, &text, &para, false, rvlstUnicodeBullet, 0, 0);
  AssignListInfo(*t[8], 1, &text, &para, false, rvlstUnicodeBullet, 0, 0);
  // With `bulletChar` 0, a nonzero separator is taken as a character code in the Wingdings font.
  AssignListInfo(*t[9], 1, &text, &para, false, rvlstUnicodeBullet, 216, 0);
  AssignListInfo(*t[10], 1, &text, &para, false, rvlstUnicodeBullet, 252, 0);
  AssignListInfo(*t[11], 1, &text, &para, false, rvlstUnicodeBullet, 224, 0);
}

TvdOfficeRadioGroup* makeGallery(QWidget* parent, const QString& name, const QString& caption, TvdImageList* images) {
  auto* gallery = new TvdOfficeRadioGroup(parent);
  gallery->setObjectName(name);
  gallery->setTitle(caption);
  gallery->SetColumns(3);
  gallery->SetTextAreaHeight(0);
  gallery->SetImages(images);
  gallery->SetMargin(8);
  // Item i shows image i, so the images must be added in slot order, as renderPreviews does.
  for (int i = 0; i < 6; ++i) {
    TOfficeGroupItem* item = gallery->Items().Add();
    item->SetCaption(u"");
    item->SetImageIndex(i);
  }
  return gallery;
}

}  // namespace

TfrmRichMemoNumberingBullets::TfrmRichMemoNumberingBullets(QWidget* owner) : TvdBaseForm(owner) {
  setObjectName(QStringLiteral("frmRichMemoNumberingBullets"));
  setWindowTitle(QStringLiteral("Numbering and bullets"));
  setFixedSize(482, 418);
  il = new TvdImageList(kPreviewWidth, kPreviewHeight, this);
  il2 = new TvdImageList(kPreviewWidth, kPreviewHeight, this);

  SpTBXTabControl1 = new QTabWidget(this);
  SpTBXTabControl1->setObjectName(QStringLiteral("SpTBXTabControl1"));
  SpTBXTabControl1->setGeometry(8, 8, 466, 362);

  auto* bulletsPage = new QWidget;
  orgBullets = makeGallery(bulletsPage, QStringLiteral("orgBullets"), QStringLiteral("Bullets"), il);
  orgBullets->setGeometry(6, 4, 448, 322);
  SpTBXTabControl1->addTab(bulletsPage, QStringLiteral("Bulleted"));

  auto* numberingPage = new QWidget;
  orgNumbering = makeGallery(numberingPage, QStringLiteral("orgNumbering"), QStringLiteral("Numbering"), il2);
  orgNumbering->setGeometry(6, 4, 448, 292);
  cbxNumber = new QComboBox(numberingPage);
  cbxNumber->setObjectName(QStringLiteral("cbxNumber"));
  cbxNumber->setGeometry(6, 302, 300, 24);
  speStartFrom = new QSpinBox(numberingPage);
  speStartFrom->setObjectName(QStringLiteral("speStartFrom"));
  speStartFrom->setGeometry(314, 302, 80, 24);
  speStartFrom->setRange(1, 1000);
  speStartFrom->setValue(1);
  SpTBXTabControl1->addTab(numberingPage, QStringLiteral("Numbered"));

  const int buttonsTop = 418 - 8 - 28;
  btnCustomize = new QPushButton(QStringLiteral("&Customize..."), this);
  btnCustomize->setObjectName(QStringLiteral("btnCustomize"));
  btnCustomize->setGeometry(8, buttonsTop, 100, 28);
  btnReset = new QPushButton(QStringLiteral("&Reset"), this);
  btnReset->setObjectName(QStringLiteral("btnReset"));
  btnReset->setGeometry(116, buttonsTop, 80, 28);
  btnReset->hide();
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setGeometry(482 - 8 - 2 * 80 - 8, buttonsTop, 80, 28);
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setGeometry(482 - 8 - 80, buttonsTop, 80, 28);

  // The previews' own sheet: one paragraph style and the dashes' text style.
  previewStyle_ = std::make_unique<TvdRichMemoRVStyle>();
  // Changes the sheet's existing first text style and first paragraph style in place; InitStyle
  // refers to both by index 0.
  TFontInfo& dashes = previewStyle_->TextStyles[0];
  dashes.FontName = u"Arial";
  dashes.Size = 6;
  dashes.Color = fromQColor(toQColor(clBtnShadow));
  dashes.BackColor = fromQColor(toQColor(clBtnFace));
  if (auto* memoFont = dynamic_cast<TvdRVFontInfo*>(&dashes)) memoFont->CharScale = 100;
  TParaInfo& para = previewStyle_->ParaStyles[0];
  para.SpaceBefore = para.SpaceAfter = 0;
  para.Options = 0;

  // The signals are connected after the controls have their initial values and pages, so building
  // the form does not run the handlers.
  connect(btnOK, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  connect(btnCustomize, &QPushButton::clicked, this, [this] { btnCustomizeClick(); });
  orgNumbering->OnClick = [this](TvdOfficeRadioGroup&) { orgNumberingClick(); };
  orgNumbering->OnDblClickItem = [this](TvdOfficeRadioGroup&) { SetModalResult(mrOk); };
  orgBullets->OnDblClickItem = [this](TvdOfficeRadioGroup&) { SetModalResult(mrOk); };
  connect(cbxNumber, &QComboBox::currentIndexChanged, this, [this](int index) { cbxNumberChange(index); });
  connect(speStartFrom, &QSpinBox::valueChanged, this, [this](int value) { speStartFromChange(value); });
  connect(SpTBXTabControl1, &QTabWidget::currentChanged, this, [this](int index) { activeTabChange(index); });
}

TfrmRichMemoNumberingBullets::~TfrmRichMemoNumberingBullets() = default;

// Takes over the templates, every one of which must be non-null because each is drawn at once. The
// two styles are copied, so the caller's objects need not outlive the call.
void TfrmRichMemoNumberingBullets::Setup(std::array<std::unique_ptr<TvdRVListInfo>, kTemplates> templates,
                                         bool continuable, const TvdRVFontInfo& textStyle,
                                         const TvdRVParaInfo& paraStyle, int activeTab) {
  templates_ = std::move(templates);
  continuable_ = continuable;
  textStyle_ = std::make_unique<TvdRVFontInfo>();
  textStyle_->Assign(textStyle);
  paraStyle_ = std::make_unique<TvdRVParaInfo>();
  paraStyle_->Assign(paraStyle);
  renderPreviews();
  // Blocked so that activeTabChange does not run while the numbering box is still unfilled; the
  // page itself still changes.
  SpTBXTabControl1->blockSignals(true);
  SpTBXTabControl1->setCurrentIndex(activeTab);
  SpTBXTabControl1->blockSignals(false);
  (activeTab == kTabNumbered ? orgNumbering : orgBullets)->SetItemIndex(0);
  // Must follow the selection above, since the box's entries depend on the selected numbered item.
  FillCombo();
}

int TfrmRichMemoNumberingBullets::ActiveTab() const { return SpTBXTabControl1->currentIndex(); }

// Returns null when nothing is selected. Item 2 is slot 2 on the numbered tab and slot
// kFirstBulleted + 2 on the bulleted one. The form owns the result, so it has to be copied before
// the form goes away.
const TvdRVListInfo* TfrmRichMemoNumberingBullets::SelectedTemplate() const {
  const bool numbered = ActiveTab() == kTabNumbered;
  const int index = (numbered ? orgNumbering : orgBullets)->ItemIndex();
  if (index < 0 || index >= kFirstBulleted) return nullptr;
  return templates_[(numbered ? 0 : kFirstBulleted) + index].get();
}

QImage TfrmRichMemoNumberingBullets::Preview(int slot) const {
  return slot < kFirstBulleted ? il2->GetImage(slot) : il->GetImage(slot - kFirstBulleted);
}

// Draws one template as a gallery image. Though const, it rebuilds the list style in the shared
// preview sheet on every call, so the sheet holds only the template drawn last.
QImage TfrmRichMemoNumberingBullets::InitStyle(const TvdRVListInfo& list) const {
  // The template at half size in the preview sheet's only list style.
  previewStyle_->ListStyles.Clear();
  TRVListInfo& shown = previewStyle_->ListStyles.Add();
  shown.Assign(list);
  // Works on the copy, so the template keeps its real sizes. A left indent of 56 becomes 28, and a
  // font size of 10 becomes 5 + 1 = 6 before previewMarkerSize adjusts it.
  for (TRVListLevel& level : shown.Levels) {
    level.LeftIndent = roundHalfEven(level.LeftIndent / 2.0);
    level.FirstIndent = roundHalfEven(level.FirstIndent / 2.0);
    level.MarkerIndent = roundHalfEven(level.MarkerIndent / 2.0);
    level.Font.Size = previewMarkerSize(roundHalfEven(level.Font.Size / 2.0) + 1);
  }
  previewStyle_->Changed();

  TRVDocument document(previewStyle_.get());
  document.LeftMargin = document.RightMargin = 4;
  document.TopMargin = document.BottomMargin = 4;
  document.ApplyMargins();
  const std::u16string dashes = preview104Dashes();
  const int levels = static_cast<int>(shown.Levels.size());
  int level = 0;
  // Three sample paragraphs, each with two runs of dashes for text. A three-level list shows
  // levels 0, 1, 2 and a one-level list 0, 0, 0; OneLevelPreview also keeps all three at level 0.
  // An empty list gets the dashes without a marker, which also avoids a modulo by zero.
  for (int item = 0; item < 3; ++item) {
    if (levels > 0) {
      document.AddListMarker(0, level, 1, false, 0);
      if (!shown.OneLevelPreview) level = (level + 1) % levels;
    } else {
      document.AddText(dashes, 0, 0);
      document.AddText(dashes, 0, -1);
      continue;
    }
    document.AddText(dashes, 0, -1);
    document.AddText(dashes, 0, -1);
  }
  return paintRVDocumentPage(document, QSize(kPreviewWidth, kPreviewHeight), toQColor(clWindow));
}

// Redraws all slots into new image lists. The galleries are switched to the new lists before the
// old ones are deleted, so they are not left pointing at freed images.
void TfrmRichMemoNumberingBullets::renderPreviews() {
  auto* bulleted = new TvdImageList(kPreviewWidth, kPreviewHeight, this);
  auto* numbered = new TvdImageList(kPreviewWidth, kPreviewHeight, this);
  for (int slot = 0; slot < kTemplates; ++slot)
    (slot < kFirstBulleted ? numbered : bulleted)->Add(InitStyle(*templates_[slot]));
  orgBullets->SetImages(bulleted);
  orgNumbering->SetImages(numbered);
  delete il;
  delete il2;
  il = bulleted;
  il2 = numbered;
}

// The defaults for a template that cannot be continued: a new list starting from 1.
void TfrmRichMemoNumberingBullets::resetResults() {
  newList_ = true;
  startValue_ = 1;
  useStartValue_ = true;
}

// Rebuilds the numbering choices for the selected numbered template and resets the results. With
// no selection, or an empty template, the box stays empty and the start value disabled.
void TfrmRichMemoNumberingBullets::FillCombo() {
  // Clearing and filling the box changes its current index, which would run cbxNumberChange; the
  // flag makes that handler return at once.
  filling_ = true;
  cbxNumber->clear();
  speStartFrom->setEnabled(false);
  resetResults();
  const int index = orgNumbering->ItemIndex();
  const TvdRVListInfo* selected = index >= 0 && index < kFirstBulleted ? templates_[index].get() : nullptr;
  if (selected != nullptr && !selected->Levels.empty()) {
    speStartFrom->setEnabled(true);
    cbxNumber->addItem(QStringLiteral("create a new list, starting from"));
    cbxNumber->setCurrentIndex(0);
    // Only item 0 can hold the list the caller passed in, so only there can numbering be continued
    // or reset.
    if (ActiveTab() == kTabNumbered && continuable_ && index == 0) {
      cbxNumber->addItem(QStringLiteral("continue numbering"));
      cbxNumber->addItem(QStringLiteral("reset numbering to"));
      // Released before the index changes, not after: cbxNumberChange(1) has to run here to record
      // "continue" and disable the start value.
      filling_ = false;
      cbxNumber->setCurrentIndex(1);
      return;
    }
  }
  filling_ = false;
}

void TfrmRichMemoNumberingBullets::orgNumberingClick() {
  // Picking a template drops the start number entered for the previous one. The handler is
  // blocked, so startValue_ is set by hand.
  speStartFrom->blockSignals(true);
  speStartFrom->setValue(1);
  speStartFrom->blockSignals(false);
  startValue_ = 1;
  FillCombo();
}

// Turns the choice into the two result flags: new list sets both, continue clears both, and reset
// keeps the list but uses the start value. An index of -1, from an empty box, changes nothing.
void TfrmRichMemoNumberingBullets::cbxNumberChange(int index) {
  if (filling_) return;
  switch (index) {
    case 0:
      newList_ = true;
      useStartValue_ = true;
      speStartFrom->setEnabled(true);
      break;
    case 1:
      newList_ = false;
      useStartValue_ = false;
      speStartFrom->setEnabled(false);
      break;
    case 2:
      newList_ = false;
      useStartValue_ = true;
      speStartFrom->setEnabled(true);
      break;
    default:
      break;
  }
}

void TfrmRichMemoNumberingBullets::speStartFromChange(int value) {
  const int index = orgNumbering->ItemIndex();
  if (index >= 0 && index < kFirstBulleted) startValue_ = value;
}

// Bullets have no numbering to continue, so the bulleted tab forces a new list. The box keeps its
// index meanwhile, which lets the numbered tab restore the flags from it.
void TfrmRichMemoNumberingBullets::activeTabChange(int index) {
  if (index == kTabBulleted) {
    newList_ = true;
  } else {
    // Back on the numbered tab the choice shown in the box holds again.
    cbxNumberChange(cbxNumber->currentIndex());
  }
}

// Edits a copy, so cancelling the level dialog leaves the template and this dialog as they were.
// Confirming it also confirms this dialog; the selection has not moved, so SelectedTemplate
// returns the slot just edited.
void TfrmRichMemoNumberingBullets::btnCustomizeClick() {
  const bool numbered = ActiveTab() == kTabNumbered;
  const int index = (numbered ? orgNumbering : orgBullets)->ItemIndex();
  if (index < 0) return;
  const int slot = (numbered ? 0 : kFirstBulleted) + index;
  TvdRVListInfo copy;
  copy.Assign(*templates_[slot]);
  // An empty slot has no levels to edit, so it starts from the three default bullet levels.
  if (copy.Levels.empty()) AssignListInfo(copy, 3, textStyle_.get(), paraStyle_.get(), false, rvlstUnicodeBullet, 0, 0);
  if (!executeRichMemoListLevelsDialog(copy)) return;
  templates_[slot]->Assign(copy);
  renderPreviews();
  SetModalResult(mrOk);
}

// On cancel the list is left alone, but the three output values have already been set to their
// defaults, so they mean something only when this returns true.
bool executeRichMemoNumberingBulletsDialog(TRVListInfo& list, const TvdRVFontInfo& textStyle,
                                           const TvdRVParaInfo& paraStyle, bool& newList, int& startValue,
                                           bool& useStartValue) {
  newList = true;
  startValue = 1;
  useStartValue = true;
  std::array<std::unique_ptr<TvdRVListInfo>, TfrmRichMemoNumberingBullets::kTemplates> templates;
  for (auto& t : templates) t = std::make_unique<TvdRVListInfo>();
  // An empty list counts as all numbered, so the dialog then opens on the numbered tab. A single
  // level that is not numbered sends the whole list to the bulleted tab.
  const bool allNumbered = std::all_of(list.Levels.begin(), list.Levels.end(), [](const TRVListLevel& level) {
    return isNumberedListType(level.ListType, true);
  });
  const int caretSlot = allNumbered ? 0 : TfrmRichMemoNumberingBullets::kFirstBulleted;
  templates[caretSlot]->Assign(list);
  // Depends on the first level alone; the emptiness test has to come first because Levels[0] is
  // read after it.
  const bool continuable = !list.Levels.empty() && isNumberedListType(list.Levels[0].ListType, false);
  AddStylesToTemplates(templates, textStyle, paraStyle);

  TvdFormPtr<TfrmRichMemoNumberingBullets> form = vdMakeForm<TfrmRichMemoNumberingBullets>();
  bool confirmed = false;
  form->Setup(std::move(templates), continuable, textStyle, paraStyle,
              allNumbered ? TfrmRichMemoNumberingBullets::kTabNumbered : TfrmRichMemoNumberingBullets::kTabBulleted);
  confirmed = form->ShowModal() == mrOk;
  if (confirmed) {
    const TvdRVListInfo* chosen = form->SelectedTemplate();
    // Confirming with no selection, or with an empty template, leaves the list without levels.
    // Otherwise only the levels and the preview flag are copied; the list's other properties are
    // not assigned here.
    list.Levels.clear();
    if (chosen != nullptr) {
      list.Levels = chosen->Levels;
      list.OneLevelPreview = chosen->OneLevelPreview;
    }
    newList = form->NewList();
    startValue = form->StartValue();
    useStartValue = form->UseStartValue();
  }
  return confirmed;
}

}  // namespace vd
