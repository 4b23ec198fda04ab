/*
 * Implements picture buttons that act as radio buttons, and the group that lays them out in
 * columns and keeps one of them chosen. The group owns a collection of items; a change to an item
 * reaches the group through TOfficeGroupItems::Update, which refreshes one button or rebuilds the
 * row of buttons to match the items by position. A click does not check a button directly: it goes
 * through nextCheckState to the group's buttonClicked, which sets the index, the checks and calls
 * OnClick. While updating_ is set, buttons neither report clicks nor turn on by focus.
 */
#include "lib/controls/vdOfficeRadioBtn.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <qdrawutil.h>

#include <algorithm>

#include "lib/common/vdScopeGuard.h"

namespace vd {

namespace {

QString qsText(const std::u16string& text) { return QString::fromStdU16String(text); }

}  // namespace

// ---- TvdOfficeRadioButton -------------------------------------------------------------------------------

TvdOfficeRadioButton::TvdOfficeRadioButton(QWidget* parent) : QRadioButton(parent) {
  // The group decides which button is on; a button never turns its siblings off by itself.
  setAutoExclusive(false);
  // Tab does not stop at single buttons; the group takes the tab focus and passes it to the chosen
  // one.
  setFocusPolicy(Qt::ClickFocus);
  resize(100, 100);
}

void TvdOfficeRadioButton::SetFillColor(TColor value) {
  // In these setters the comparison has to come before the assignment, since afterwards old and
  // new value would be equal.
  repaintIf(fillColor_ != value);
  fillColor_ = value;
}

void TvdOfficeRadioButton::SetSelColor(TColor value) {
  // The selection frame is drawn only on a checked button, so its colour and width need no repaint
  // on an unchecked one.
  repaintIf(selColor_ != value && isChecked());
  selColor_ = value;
}

void TvdOfficeRadioButton::SetSelWidth(int value) {
  repaintIf(selWidth_ != value && isChecked());
  selWidth_ = value;
}

void TvdOfficeRadioButton::SetTextAreaHeight(int value) {
  repaintIf(textAreaHeight_ != value);
  textAreaHeight_ = value;
}

void TvdOfficeRadioButton::SetDisabled3D(bool value) {
  // The setting changes only how a disabled caption is drawn, so an enabled button needs no
  // repaint.
  repaintIf(disabled3D_ != value && !isEnabled());
  disabled3D_ = value;
}

void TvdOfficeRadioButton::SetImages(TvdImageList* value) {
  repaintIf(images_ != value);
  images_ = value;
}

void TvdOfficeRadioButton::SetImageIndex(int value) {
  repaintIf(imageIndex_ != value);
  imageIndex_ = value;
}

void TvdOfficeRadioButton::SetSquare(bool value) {
  repaintIf(square_ != value);
  square_ = value;
}

void TvdOfficeRadioButton::SetLargeSelection(bool value) {
  repaintIf(largeSelection_ != value);
  largeSelection_ = value;
}

void TvdOfficeRadioButton::SetTextPosition(TORBTextPosition value) {
  repaintIf(textPosition_ != value);
  textPosition_ = value;
}

void TvdOfficeRadioButton::SetUseXPThemes(bool value) {
  repaintIf(useXPThemes_ != value);
  useXPThemes_ = value;
}

void TvdOfficeRadioButton::SetColor(TColor value) {
  repaintIf(color_ != value);
  color_ = value;
}

void TvdOfficeRadioButton::SetCaption(const std::u16string& caption) { setText(qsText(caption)); }

std::u16string TvdOfficeRadioButton::Caption() const { return text().toStdU16String(); }

// What remains of the button after the strip for the caption is cut off, reduced to a centred
// square if asked. A button of 100 by 120 with a text height of 20 below leaves 100 by 100; an
// area of 100 by 80 made square becomes 80 by 80, moved 10 to the right.
QRect TvdOfficeRadioButton::GetImageRect() const {
  QRect area = rect();
  if (textAreaHeight_ > 0) {
    if (textPosition_ == orbtpTop) {
      area.setTop(area.top() + textAreaHeight_);
    } else {
      area.setBottom(area.bottom() - textAreaHeight_);
    }
  }
  if (square_) {
    const int side = std::min(area.width(), area.height());
    area = QRect(area.left() + (area.width() - side) / 2, area.top() + (area.height() - side) / 2, side, side);
  }
  return area;
}

// The caption's area is what the picture leaves over, less a gap of 2 pixels. With a height of 120
// and a picture whose last row is 99, the text starts at 102 and is 120 - 99 - 3 = 18 high. Too
// little room gives a height of 0, not a negative one.
QRect TvdOfficeRadioButton::GetTextRect() const {
  const QRect picture = GetImageRect();
  if (textPosition_ == orbtpTop) return QRect(0, 0, width(), std::max(0, picture.top() - 2));
  return QRect(0, picture.bottom() + 1 + 2, width(), std::max(0, height() - picture.bottom() - 3));
}

// The whole rectangle reacts to the mouse, not just the area where the style would draw an
// indicator and a label.
bool TvdOfficeRadioButton::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void TvdOfficeRadioButton::focusInEvent(QFocusEvent* event) {
  QRadioButton::focusInEvent(event);
  // Taking the focus by the keyboard turns the button on, as a radio button does; a mouse press is followed
  // by its own click.
  const Qt::FocusReason reason = event->reason();
  // Returning to the window or closing a popup merely gives the focus back, so neither may change
  // the choice. The click leads on to nextCheckState and so to the group.
  if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && reason != Qt::MouseFocusReason &&
      !isChecked() && isEnabled() && FocusChecks()) {
    click();
  }
}

void TvdOfficeRadioButton::mouseDoubleClickEvent(QMouseEvent* event) {
  QRadioButton::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton) DoubleClicked();
}

void TvdOfficeRadioButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool themed = ThemesActive();
  const bool enabled = isEnabled();
  // Background: with visual styles the parent shows through; otherwise the button's colour.
  if (!themed) painter.fillRect(rect(), toQColor(color_));

  QRect picture = GetImageRect();
  // A disabled button gives up its own fill colour for the plain button face.
  painter.fillRect(picture, toQColor(enabled ? fillColor_ : clBtnFace));
  if (themed) {
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.rect = picture;
    frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, this);
    frame.state = (enabled ? QStyle::State_Enabled : QStyle::State_None) |
                  (hasFocus() ? QStyle::State_HasFocus : QStyle::State_None) | QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_FrameLineEdit, &frame, &painter, this);
  }

  bool doDefault = true;
  if (OnCustomDraw) {
    // Keeps the handler's area clear of the selection frame, which starts up to 4 pixels inside
    // the picture and is selWidth_ thick: a width of 2 gives an inset of 6 on each side.
    const int inset = selWidth_ + 4;
    OnCustomDraw(*this, painter, picture.adjusted(inset, inset, -inset, -inset), doDefault);
  }
  // The handler can clear doDefault to replace the picture from the list; the frames and the
  // caption are drawn in either case.
  if (doDefault && images_ != nullptr && images_->HasIndex(imageIndex_)) {
    QPixmap image = images_->GetPixmap(imageIndex_);
    if (!enabled) {
      QStyleOption option;
      option.initFrom(this);
      image = style()->generatedIconPixmap(QIcon::Disabled, image, &option);
    }
    painter.drawPixmap(picture.left() + (picture.width() - image.width()) / 2,
                       picture.top() + (picture.height() - image.height()) / 2, image);
  }
  if (!themed) qDrawShadePanel(&painter, picture, palette(), true, 1);

  // The selection frame.
  QRect selection = picture;
  // The focus rectangle sits 3 pixels in and the selection frame 1 further, the same 4 as without
  // focus, so the frame does not jump when the focus comes or goes. A large selection runs along
  // the picture's edge and shows no focus rectangle.
  if (hasFocus() && !largeSelection_) {
    selection.adjust(3, 3, -3, -3);
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = selection;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    selection.adjust(1, 1, -1, -1);
  } else if (!largeSelection_) {
    selection.adjust(4, 4, -4, -4);
  }
  if (isChecked() && selWidth_ > 0) {
    QPen pen(toQColor(selColor_), selWidth_);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Inside the frame: the pen's whole width lies within the rectangle.
    const double half = selWidth_ / 2.0;
    painter.drawRect(QRectF(selection).adjusted(half, half, -half, -half));
  }

  // The caption.
  if (textAreaHeight_ <= 0 || text().isEmpty()) return;
  QRect area = GetTextRect();
  // The text clings to the picture: to the bottom of its area when it stands above, to the top
  // when it stands below.
  const int flags = Qt::AlignHCenter | Qt::TextWordWrap |
                    (textPosition_ == orbtpTop ? Qt::AlignBottom : Qt::AlignTop);
  painter.setFont(font());
  if (themed) {
    style()->drawItemText(&painter, area, flags, palette(), enabled, text(), QPalette::ButtonText);
    return;
  }
  if (enabled) {
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(area, flags, text());
  } else if (disabled3D_) {
    // The light copy goes first, one pixel down and right, and the dark text over it, which makes
    // the caption look engraved; the other order would let the light copy cover the dark one.
    painter.setPen(toQColor(clBtnHighlight));
    painter.drawText(area.translated(1, 1), flags, text());
    painter.setPen(toQColor(clBtnShadow));
    painter.drawText(area, flags, text());
  } else {
    painter.setPen(toQColor(clBtnShadow));
    painter.drawText(area, flags, text());
  }
}

// ---- TOfficeGroupItem -----------------------------------------------------------------------------------

TOfficeGroupItem::TOfficeGroupItem(TCollection* collection) : TCollectionItem(collection) {}

void TOfficeGroupItem::SetFillColor(TColor value) { set(fillColor_, value); }
void TOfficeGroupItem::SetImageIndex(int value) { set(imageIndex_, value); }
void TOfficeGroupItem::SetEnabled(bool value) { set(enabled_, value); }
void TOfficeGroupItem::SetHint(const std::u16string& value) { set(hint_, value); }
void TOfficeGroupItem::SetHelpContext(int value) { set(helpContext_, value); }
void TOfficeGroupItem::SetHelpKeyword(const std::u16string& value) { set(helpKeyword_, value); }
void TOfficeGroupItem::SetHelpType(int value) { set(helpType_, value); }
void TOfficeGroupItem::SetCaption(const std::u16string& value) { set(caption_, value); }

void TOfficeGroupItem::Assign(const TPersistent* source) {
  if (const auto* item = dynamic_cast<const TOfficeGroupItem*>(source)) {
    // The fields are written directly instead of through the setters, and the change is reported
    // once, after the last of them.
    fillColor_ = item->fillColor_;
    imageIndex_ = item->imageIndex_;
    enabled_ = item->enabled_;
    hint_ = item->hint_;
    helpContext_ = item->helpContext_;
    helpKeyword_ = item->helpKeyword_;
    helpType_ = item->helpType_;
    caption_ = item->caption_;
    Changed(false);
    return;
  }
  TCollectionItem::Assign(source);
}

// Carries the item's values over to its button; a null button is ignored. The help values are kept
// as dynamic properties of the widget, to be read by name.
void TOfficeGroupItem::AssignTo(TvdOfficeRadioButton* button) const {
  if (button == nullptr) return;
  button->SetFillColor(fillColor_);
  button->SetImageIndex(imageIndex_);
  button->setEnabled(enabled_);
  button->setToolTip(qsText(hint_));
  button->setProperty("HelpContext", helpContext_);
  button->setProperty("HelpKeyword", qsText(helpKeyword_));
  button->setProperty("HelpType", helpType_);
  button->SetCaption(caption_);
}

void TOfficeGroupItem::AssignTo(TPersistent* destination) const { TCollectionItem::AssignTo(destination); }

// ---- TOfficeGroupItems ----------------------------------------------------------------------------------

TOfficeGroupItems::TOfficeGroupItems(TvdOfficeRadioGroup* group)
    : TOwnedCollection(nullptr, TCollection::itemClass<TOfficeGroupItem>()), group_(group) {}

void TOfficeGroupItems::Update(TCollectionItem* item) {
  if (group_ == nullptr) return;
  // One button is refreshed alone only while buttons and items match in number. After an item is
  // added, say 4 items against 3 buttons, or when no single item is named, all buttons are brought
  // into line.
  if (item != nullptr && item->Index() < group_->ButtonCount() && Count() == group_->ButtonCount()) {
    group_->UpdateButton(item->Index());
  } else {
    group_->UpdateButtons();
  }
}

// ---- TOfficeGroupButton ---------------------------------------------------------------------------------

TOfficeGroupButton::TOfficeGroupButton(TvdOfficeRadioGroup* group) : TvdOfficeRadioButton(group), group_(group) {}

// Giving focus turns a button on only when the group may be changed and is not itself updating its
// buttons.
bool TOfficeGroupButton::FocusChecks() const { return group_->CanModify() && !group_->updating_; }

// Qt calls this when the button is clicked, in place of checking it itself; the group decides
// instead. The flag inCommand_ stops a second click on the same button from within the OnClick
// handler from running the handler again, and the guard clears it however the call ends.
void TOfficeGroupButton::nextCheckState() {
  if (!group_->CanModify() || inCommand_) return;
  inCommand_ = true;
  TScopeGuard resetInCommandOnExit([&] { inCommand_ = false; });
  group_->buttonClicked(this);
}

void TOfficeGroupButton::DoubleClicked() {
  if (!group_->CanModify() || inCommand_) return;
  if (group_->OnDblClickItem) group_->OnDblClickItem(*group_);
}

void TOfficeGroupButton::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right) {
    const auto& buttons = group_->buttons_;
    const auto at = std::find(buttons.begin(), buttons.end(), this);
    if (at != buttons.end()) {
      const int next = group_->MakeStep(static_cast<int>(at - buttons.begin()), key);
      // The tab reason matters: focusInEvent answers it with a click, so an arrow key moves the
      // choice along with the focus. A mouse or window activation reason would move the focus
      // only.
      if (next >= 0) group_->Button(next)->setFocus(Qt::TabFocusReason);
    }
    // Arrow keys are used up even when no other button can be reached, so they do not pass on to
    // the parent widget.
    event->accept();
    return;
  }
  // When the group may not be changed, these keys are swallowed before the base class can treat
  // them as a press.
  if ((key == Qt::Key_Backspace || key == Qt::Key_Space) && !group_->CanModify()) {
    event->accept();
    return;
  }
  TvdOfficeRadioButton::keyPressEvent(event);
}

// ---- TvdOfficeRadioGroup --------------------------------------------------------------------------------

TvdOfficeRadioGroup::TvdOfficeRadioGroup(QWidget* parent) : QGroupBox(parent), items_(this) {
  setFocusPolicy(Qt::TabFocus);
  resize(200, 200);
}

TvdOfficeRadioGroup::~TvdOfficeRadioGroup() {
  // The items may still report while they go; the buttons go with the widget.
  updating_ = true;
  items_.Clear();
}

TOfficeGroupButton* TvdOfficeRadioGroup::Button(int index) const {
  return index >= 0 && index < ButtonCount() ? buttons_[static_cast<size_t>(index)] : nullptr;
}

void TvdOfficeRadioGroup::SetItemIndex(int value) {
  // With 3 buttons, 7 becomes 2 and -5 becomes -1, which means none is chosen.
  value = std::clamp(value, -1, ButtonCount() - 1);
  if (value == itemIndex_) return;
  // setChecked does not pass through nextCheckState, so choosing from code does not call OnClick.
  if (TOfficeGroupButton* old = Button(itemIndex_)) old->setChecked(false);
  itemIndex_ = value;
  if (TOfficeGroupButton* button = Button(itemIndex_)) button->setChecked(true);
}

void TvdOfficeRadioGroup::SetColumns(int value) {
  // At least one column is needed because the layout and the arrow keys divide by this number.
  value = std::clamp(value, 1, 16);
  if (value == columns_) return;
  columns_ = value;
  ArrangeButtons();
  update();
}

void TvdOfficeRadioGroup::SetMargin(int value) {
  margin_ = value;
  ArrangeButtons();
}

void TvdOfficeRadioGroup::SetImages(TvdImageList* value) {
  images_ = value;
  applySettingsToAll();
}
void TvdOfficeRadioGroup::SetSelColor(TColor value) {
  selColor_ = value;
  applySettingsToAll();
}
void TvdOfficeRadioGroup::SetSelWidth(int value) {
  selWidth_ = value;
  applySettingsToAll();
}
void TvdOfficeRadioGroup::SetTextAreaHeight(int value) {
  textAreaHeight_ = value;
  applySettingsToAll();
}
void TvdOfficeRadioGroup::SetDisabled3D(bool value) {
  disabled3D_ = value;
  applySettingsToAll();
}
void TvdOfficeRadioGroup::SetTextPosition(TORBTextPosition value) {
  textPosition_ = value;
  applySettingsToAll();
}
void TvdOfficeRadioGroup::SetSquare(bool value) {
  square_ = value;
  applySettingsToAll();
}
void TvdOfficeRadioGroup::SetUseXPThemes(bool value) {
  useXPThemes_ = value;
  applySettingsToAll();
  update();
}
void TvdOfficeRadioGroup::SetOnCustomDraw(TORGCustomDrawEvent handler) {
  onCustomDraw_ = std::move(handler);
  applySettingsToAll();
}

// Copies what the group prescribes for all its buttons, as opposed to what
// TOfficeGroupItem::AssignTo sets for each one.
void TvdOfficeRadioGroup::applySettings(TOfficeGroupButton* button) {
  button->SetImages(images_);
  button->SetSelColor(selColor_);
  button->SetSelWidth(selWidth_);
  button->SetTextAreaHeight(textAreaHeight_);
  button->SetDisabled3D(disabled3D_);
  button->SetTextPosition(textPosition_);
  button->SetSquare(square_);
  button->SetUseXPThemes(useXPThemes_);
  if (onCustomDraw_) {
    button->OnCustomDraw = [this](TvdOfficeRadioButton& sender, QPainter& canvas, const QRect& rect, bool& doDefault) {
      // The position is looked up at each drawing rather than captured, so it follows the current
      // order of buttons_.
      const auto at = std::find(buttons_.begin(), buttons_.end(), &sender);
      if (onCustomDraw_) onCustomDraw_(*this, static_cast<int>(at - buttons_.begin()), canvas, rect, doDefault);
    };
  } else {
    button->OnCustomDraw = nullptr;
  }
}

void TvdOfficeRadioGroup::applySettingsToAll() {
  for (TOfficeGroupButton* button : buttons_) {
    applySettings(button);
    button->update();
  }
}

void TvdOfficeRadioGroup::UpdateButton(int index) {
  if (TOfficeGroupButton* button = Button(index)) {
    items_.Items(index)->AssignTo(button);
    button->update();
  }
}

void TvdOfficeRadioGroup::UpdateButtons() {
  if (updating_ && items_.Count() == 0 && buttons_.empty()) return;
  // Removing items can leave the choice beyond the end: index 4 with only 3 items left becomes 2,
  // and with no items -1.
  itemIndex_ = std::clamp(itemIndex_, -1, items_.Count() - 1);
  while (ButtonCount() < items_.Count()) {
    auto* button = new TOfficeGroupButton(this);
    // Stays hidden until ArrangeButtons has given it a place and shows it.
    button->hide();
    button->setEnabled(isEnabled());
    buttons_.push_back(button);
  }
  // Buttons are added and removed at the end only; the loop below then fills each from the item at
  // its position, whichever item was actually inserted or removed.
  while (ButtonCount() > items_.Count()) {
    delete buttons_.back();
    buttons_.pop_back();
  }
  for (int i = 0; i < ButtonCount(); ++i) {
    TOfficeGroupButton* button = buttons_[static_cast<size_t>(i)];
    applySettings(button);
    items_.Items(i)->AssignTo(button);
  }
  // The chosen button goes on without a click.
  const bool wasUpdating = updating_;
  updating_ = true;
  for (int i = 0; i < ButtonCount(); ++i) buttons_[static_cast<size_t>(i)]->setChecked(i == itemIndex_);
  updating_ = wasUpdating;
  ArrangeButtons();
  update();
}

// Fills the columns from top to bottom. Seven buttons in 3 columns need (7 + 2) / 3 = 3 rows, and
// button 4 lands in column 4 / 3 = 1, row 4 % 3 = 1. With a width of 200 and a margin of 4, a
// column is 192 / 3 = 64 wide, so its left is 64 + 4 + 2 = 70 and its width 60. The title's text
// height is kept free at the top.
void TvdOfficeRadioGroup::ArrangeButtons() {
  if (buttons_.empty()) return;
  const int textHeight = fontMetrics().height();
  const int count = ButtonCount();
  const int rows = (count + columns_ - 1) / columns_;
  const int columnWidth = (width() - 2 * margin_) / columns_;
  const int rowHeight = (height() - textHeight - 2 * margin_ - 1) / rows;
  const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
  for (int i = 0; i < count; ++i) {
    TOfficeGroupButton* button = buttons_[static_cast<size_t>(i)];
    int left = (i / rows) * columnWidth + margin_ + margin_ / 2;
    // Mirrors the column: with the same numbers and a contents width of 200, the first column
    // moves from 6 to 200 + 4 - 6 - 64 = 134 and the last one from 134 to 6.
    if (rightToLeft) left = contentsRect().width() + margin_ - left - columnWidth;
    const int top = (i % rows) * rowHeight + textHeight + 1 + margin_;
    button->setLayoutDirection(layoutDirection());
    // A group smaller than its margins gives buttons of size 0 instead of negative sizes.
    button->setGeometry(left, top, std::max(0, columnWidth - margin_), std::max(0, rowHeight));
    button->show();
  }
}

// Finds the button an arrow key leads to from the index, or -1 when no other can be reached. It
// walks the full grid of cells, including the empty ones at the end of the last column, and passes
// over cells without a button and over disabled or hidden buttons.
int TvdOfficeRadioGroup::MakeStep(int index, int key) const {
  const int count = ButtonCount();
  if (count == 0) return -1;
  const int rows = (count + columns_ - 1) / columns_;
  const int cells = columns_ * rows;
  auto step = [&](int i) {
    int j = i;
    switch (key) {
      case Qt::Key_Up:
        j = i - 1;
        break;
      case Qt::Key_Down:
        j = i + 1;
        break;
      case Qt::Key_Left:
        if (i == 0) return cells - 1;
        // Leaving the grid sideways also changes the row. With 3 rows and 9 cells, Left from 1
        // gives 1 - 3 - 1 = -3, wrapped to 6, the last column one row up; Right from 6 gives 6 + 3
        // + 1 = 10, wrapped to 1. The corners 0 and 8 lead to each other.
        j = i - rows - (i < rows ? 1 : 0);
        break;
      case Qt::Key_Right:
        if (i == cells - 1) return 0;
        j = i + rows + (i >= cells - rows ? 1 : 0);
        break;
      default:
        return i;
    }
    if (j < 0) j += cells;
    return ((j % cells) + cells) % cells;
  };
  int at = index;
  // The walk ends when it returns to its start, and after as many steps as there are cells at the
  // latest.
  for (int tries = 0; tries < cells; ++tries) {
    at = step(at);
    if (at == index) break;
    if (at < count) {
      const TOfficeGroupButton* button = buttons_[static_cast<size_t>(at)];
      // isHidden() tells only whether the button itself was hidden, so the search also works while
      // the group's window is not on screen.
      if (button->isEnabled() && !button->isHidden()) return at;
    }
  }
  return -1;
}

void TvdOfficeRadioGroup::buttonClicked(TOfficeGroupButton* button) {
  if (updating_) return;
  const auto at = std::find(buttons_.begin(), buttons_.end(), button);
  if (at == buttons_.end()) return;
  itemIndex_ = static_cast<int>(at - buttons_.begin());
  for (TOfficeGroupButton* other : buttons_) other->setChecked(other == button);
  // Called last, so the handler finds the new index and checks in place. It is also called when
  // the button clicked was already the chosen one.
  if (OnClick) OnClick(*this);
}

void TvdOfficeRadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  ArrangeButtons();
}

void TvdOfficeRadioGroup::changeEvent(QEvent* event) {
  QGroupBox::changeEvent(event);
  // The layout depends on the title's text height and on the reading direction, so both changes
  // need a new arrangement.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) ArrangeButtons();
  if (event->type() == QEvent::EnabledChange) {
    for (TOfficeGroupButton* button : buttons_) button->setEnabled(isEnabled());
  }
}

void TvdOfficeRadioGroup::focusInEvent(QFocusEvent* event) {
  QGroupBox::focusInEvent(event);
  // Hands the focus to the chosen button, which is checked already and so is not clicked by
  // gaining it. With no choice, or a disabled one, the focus stays on the group.
  if (TOfficeGroupButton* button = Button(itemIndex_); button != nullptr && button->isEnabled()) button->setFocus();
}

}  // namespace vd
