/*
 * Feeds an editable font combo box from a short list ranked by use and the installed families, and
 * keeps that ranking between sessions. Choosing an entry runs SelectionChanged, which counts the
 * use; the favourites' change event then rebuilds the shared string model, and each combo box
 * finds its text in it again. The accepted text lives in the picker, so boxes in several toolbars
 * agree, and a flag set around programmatic updates keeps them from being reported as typing.
 * Favourites are read when a form storage is set and written when they are destroyed.
 */
#include "lib/controls/vdFontPicker.h"

#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

#include "lib/common/commonComponents.h"
#include "lib/common/commonFunctions.h"
#include "lib/common/ui/vdFormStorage.h"
#include "lib/common/vdScopeGuard.h"
#include "lib/common/vdStorage.h"
#include "platform/CodePage.h"

namespace vd {

namespace {

constexpr std::u16string_view kFavoritesValue = u"FontPicker/Favorite Fonts";

// Draws "-" as a one-pixel line across the middle, shaded from black to white, ending 5 pixels short of the
// right edge; other entries as usual.
class SeparatorDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (!TvdSpTBXStringList::IsSeparator(index.data().toString())) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    const QRect r = option.rect;
    const int y = r.top() + r.height() / 2;
    QLinearGradient shade(r.left(), y, r.right() - 5, y);
    shade.setColorAt(0, Qt::black);
    shade.setColorAt(1, Qt::white);
    painter->fillRect(QRect(r.left(), y, std::max(0, r.width() - 5), 1), shade);
  }
};

}  // namespace

// ---- TvdFavoriteFonts -----------------------------------------------------------------------------------

TvdFavoriteFonts::TvdFavoriteFonts()
    : notificator_(std::make_unique<TvdComponentNotificator>([this](TComponent* component, TOperation operation) {
        // Forgetting the storage here keeps a later Save or RemoveFreeNotification from reaching a
        // destroyed component.
        if (operation == opRemove && component == storage_) storage_ = nullptr;
      })) {}

TvdFavoriteFonts::~TvdFavoriteFonts() {
  try {
    Save();
  } catch (...) {
    // A storage that cannot be written at the end loses this session's counts, nothing more.
  }
  // The storage may outlive this list, so it must drop its reference to the notificator before
  // that is freed.
  if (storage_ != nullptr) storage_->RemoveFreeNotification(notificator_.get());
}

int TvdFavoriteFonts::UseCount(int index) const { return static_cast<int>(objectToInt(GetObject(index))); }

void TvdFavoriteFonts::SetFormStorage(TvdFormStorage* storage) {
  if (storage_ == storage) return;
  if (storage_ != nullptr) storage_->RemoveFreeNotification(notificator_.get());
  storage_ = storage;
  if (storage_ == nullptr) return;
  storage_->FreeNotification(notificator_.get());
  Load();
}

void TvdFavoriteFonts::Trim() {
  while (Count() > maxCount_) Delete(Count() - 1);
}

void TvdFavoriteFonts::Use(std::string_view name, int count) {
  BeginUpdate();
  // The guard ends the update even when an exception passes, so change events are not held back
  // for good; listeners hear of the use once, after the sort.
  TScopeGuard endUpdateOnExit([&] { EndUpdate(); });
  const int index = IndexOf(name);
  if (index < 0) {
    Trim();
    // Room is made before adding: with counts 9, 4, 2, 1 the entry with 1 goes and the new font
    // enters with 1. Trimming after the sort instead could remove the newcomer itself.
    if (Count() >= maxCount_) Delete(Count() - 1);
    AddObject(name, objectFromInt(count));
  } else {
    PutObject(index, objectFromInt(UseCount(index) + 1));
  }
  CustomSort([](TStringList& list, int a, int b) {
    return static_cast<int>(objectToInt(list.GetObject(b)) - objectToInt(list.GetObject(a)));
  });
}

std::string TvdFavoriteFonts::FavoritesText() const {
  std::string text;
  for (int i = 0; i < Count(); ++i) text += Get(i) + "," + std::to_string(UseCount(i)) + ";";
  return text;
}

void TvdFavoriteFonts::ParseFavorites(std::string_view text) {
  std::string collected;
  std::string name;
  for (char c : text) {
    if (c == ',') {
      name = collected;
      collected.clear();
    } else if (c == ';') {
      int count = 0;
      for (char digit : collected) {
        if (digit < '0' || digit > '9') break;
        // Once the count reaches 100000000 further digits are dropped, so it peaks at 999999999
        // and fits in an int.
        count = count < 100000000 ? count * 10 + (digit - '0') : count;
      }
      AddObject(name, objectFromInt(count));
      name.clear();
      collected.clear();
    } else {
      collected += c;
    }
    // With a limit of 4, a fifth entry is added by its ";" and removed again here, leaving the
    // first four.
    Trim();
  }
}

void TvdFavoriteFonts::Load() {
  if (storage_ == nullptr || storage_->AppStorage() == nullptr) return;
  const std::u16string stored = storage_->AppStorage()->ReadString(kFavoritesValue, u"");
  BeginUpdate();
  TScopeGuard endUpdateOnExit([&] { EndUpdate(); });
  ParseFavorites(platform::fromWide(stored));
}

void TvdFavoriteFonts::Save() const {
  if (storage_ == nullptr || storage_->AppStorage() == nullptr) return;
  storage_->AppStorage()->WriteString(kFavoritesValue, platform::toWide(FavoritesText()));
}

// ---- The drop-down --------------------------------------------------------------------------------------

Qt::ItemFlags TvdSpTBXStringList::flags(const QModelIndex& index) const {
  if (IsSeparator(index.data().toString())) return Qt::NoItemFlags;
  return QStringListModel::flags(index) & ~Qt::ItemIsEditable;
}

TvdSpTBXCustomListViewer::TvdSpTBXCustomListViewer(QWidget* parent) : QListView(parent) {
  setItemDelegate(new SeparatorDelegate(this));
  // Without tracking, move events arrive only while a button is held, and hovering would not reach
  // mouseMoveEvent.
  setMouseTracking(true);
}

bool TvdSpTBXCustomListViewer::selectable(int row) const {
  if (model() == nullptr || row < 0 || row >= model()->rowCount(rootIndex())) return false;
  return !TvdSpTBXStringList::IsSeparator(model()->index(row, modelColumn(), rootIndex()).data().toString());
}

int TvdSpTBXCustomListViewer::VisibleRows() const {
  // sizeHintForRow answers -1 for an empty list; the floor of 1 keeps the division below valid.
  const int rowHeight = std::max(1, sizeHintForRow(0));
  return std::max(1, viewport()->height() / rowHeight);
}

// hot is -1 when nothing is current: Down then starts at row 0, and Up, finding nothing above,
// ends at 0 through the final clamp. An empty list must return before that clamp, whose upper
// bound would be below its lower one.
int TvdSpTBXCustomListViewer::NextIndex(int key, int hot) const {
  const int count = model() != nullptr ? model()->rowCount(rootIndex()) : 0;
  if (count == 0) return -1;
  auto firstSelectableFrom = [&](int from) {
    for (int i = std::max(from, 0); i < count; ++i) {
      if (selectable(i)) return i;
    }
    // Without a selectable row from there on, the hot row stays: with 30 rows, hot 25 and 10
    // visible, Page Down looks from 35 and remains at 25.
    return hot;
  };
  int target = -1;
  switch (key) {
    case Qt::Key_Home:
      target = 0;
      break;
    case Qt::Key_End:
      target = count - 1;
      break;
    case Qt::Key_Up:
      target = hot;
      for (int i = hot - 1; i >= 0; --i) {
        if (selectable(i)) {
          target = i;
          break;
        }
      }
      break;
    case Qt::Key_Down:
      target = hot;
      for (int i = hot + 1; i < count; ++i) {
        if (selectable(i)) {
          target = i;
          break;
        }
      }
      break;
    case Qt::Key_PageDown:
      target = firstSelectableFrom(hot + VisibleRows());
      break;
    case Qt::Key_PageUp:
      // Hot 20 with 10 visible rows starts the search at 12, or takes 13 if 12 is the separator; a
      // negative start becomes 0 in the lambda.
      target = firstSelectableFrom(hot - VisibleRows() + 2);
      break;
    default:
      return -1;
  }
  return std::clamp(target, 0, count - 1);
}

QModelIndex TvdSpTBXCustomListViewer::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
  int key = 0;
  switch (cursorAction) {
    case MoveHome:
      key = Qt::Key_Home;
      break;
    case MoveEnd:
      key = Qt::Key_End;
      break;
    case MoveUp:
    case MovePrevious:
      key = Qt::Key_Up;
      break;
    case MoveDown:
    case MoveNext:
      key = Qt::Key_Down;
      break;
    case MovePageUp:
      key = Qt::Key_PageUp;
      break;
    case MovePageDown:
      key = Qt::Key_PageDown;
      break;
    default:
      return QListView::moveCursor(cursorAction, modifiers);
  }
  const int row = NextIndex(key, currentIndex().isValid() ? currentIndex().row() : -1);
  return row < 0 ? QModelIndex() : model()->index(row, modelColumn(), rootIndex());
}

void TvdSpTBXCustomListViewer::mouseMoveEvent(QMouseEvent* event) {
  const QModelIndex hit = indexAt(event->position().toPoint());
  if (hit.isValid() && !selectable(hit.row())) {
    // Over a separator nothing is hot.
    setCurrentIndex(QModelIndex());
    return;
  }
  QListView::mouseMoveEvent(event);
}

void TvdSpTBXCustomListViewer::mousePressEvent(QMouseEvent* event) {
  const QModelIndex hit = indexAt(event->position().toPoint());
  // Keeping the press, and below the release, from the base class stops a click on the separator
  // from making it current or being reported.
  if (hit.isValid() && !selectable(hit.row())) return;
  QListView::mousePressEvent(event);
}

void TvdSpTBXCustomListViewer::mouseReleaseEvent(QMouseEvent* event) {
  const QModelIndex hit = indexAt(event->position().toPoint());
  if (hit.isValid() && !selectable(hit.row())) return;
  QListView::mouseReleaseEvent(event);
}

TvdSpTBXComboBoxItemViewer::TvdSpTBXComboBoxItemViewer(TvdSpTBXFontPicker& picker, QWidget* parent)
    : QComboBox(parent), list_(new TvdSpTBXCustomListViewer(this)) {
  setEditable(true);
  // Enter would otherwise insert the typed text into the string model, which the picker shares
  // among its combo boxes.
  setInsertPolicy(QComboBox::NoInsert);
  setModel(&picker.Strings());
  setView(list_);
  setItemDelegate(list_->itemDelegate());
  setMaxVisibleItems(picker.MaxVisibleItems());
  if (picker.EditWidth() > 0) setFixedWidth(picker.EditWidth());
  setToolTip(picker.toolTip());
  // Done before the signals are connected, so filling in the initial text is not reported as
  // typing.
  ShowText(picker.Text());
  // activated comes from user choices only, so the setCurrentIndex in ShowText counts no use.
  connect(this, &QComboBox::activated, &picker, [&picker](int index) { picker.SelectionChanged(index); });
  // Typing changes the edit only; the picker's text changes when the text is accepted or an entry chosen.
  connect(this, &QComboBox::editTextChanged, &picker, [&picker](const QString& text) {
    if (picker.rebuilding_) return;
    if (picker.OnTextChange) picker.OnTextChange(picker, text);
  });
  connect(lineEdit(), &QLineEdit::returnPressed, &picker, [&picker, this] { picker.acceptText(this); });
}

void TvdSpTBXComboBoxItemViewer::ShowText(const QString& text) {
  // The fixed-string match ignores case and takes the first hit, so a favourite wins over its
  // duplicate among the installed fonts; without a match the index is -1. Changing the index
  // overwrites the edit, hence the exact text is set afterwards.
  setCurrentIndex(findText(text, Qt::MatchFixedString));
  setEditText(text);
  // A name longer than the box shows its start, the part that tells families apart.
  if (QLineEdit* edit = lineEdit()) edit->setCursorPosition(0);
}

void TvdSpTBXComboBoxItemViewer::showPopup() {
  // The list is as wide as its longest name (and its scroll bar), however narrow the box.
  int width = list_->sizeHintForColumn(0) + 2 * list_->frameWidth();
  if (count() > maxVisibleItems()) width += list_->verticalScrollBar()->sizeHint().width();
  list_->setMinimumWidth(width);
  QComboBox::showPopup();
}

// ---- TvdSpTBXFontPicker ---------------------------------------------------------------------------------

TvdSpTBXFontPicker::TvdSpTBXFontPicker(QObject* owner)
    : QWidgetAction(owner), favorites_(std::make_unique<TvdFavoriteFonts>()) {
  favorites_->OnChange = [this](TStringList&) { RebuildList(); };
  RebuildList();
}

TvdSpTBXFontPicker::~TvdSpTBXFontPicker() {
  // Destroying the favourites saves them; with the handler gone, no late change event can call
  // back into a picker being torn down.
  favorites_->OnChange = nullptr;
  favorites_.reset();
}

void TvdSpTBXFontPicker::SetFormStorage(TvdFormStorage* storage) { favorites_->SetFormStorage(storage); }

void TvdSpTBXFontPicker::RebuildList() {
  QStringList entries;
  for (int i = 0; i < favorites_->Count(); ++i) {
    entries << QString::fromStdU16String(platform::toWide(favorites_->Get(i)));
  }
  if (!entries.isEmpty()) entries << QStringLiteral("-");
  TTntStringList installed;
  getFontList(&installed);
  for (int i = 0; i < installed.Count(); ++i) entries << QString::fromStdU16String(installed.Get(i));
  // Replacing the entries resets the combo boxes and can change their edits; the flag keeps
  // OnTextChange silent until the accepted text is back.
  rebuilding_ = true;
  strings_.setStringList(entries);
  // Each combo box finds its text again in the new entries.
  for (QWidget* widget : createdWidgets()) {
    if (auto* viewer = qobject_cast<TvdSpTBXComboBoxItemViewer*>(widget)) viewer->ShowText(text_);
  }
  rebuilding_ = false;
}

void TvdSpTBXFontPicker::SelectionChanged(int index) {
  const QString name = strings_.index(index).data().toString();
  if (index >= 0 && index < strings_.rowCount() && !TvdSpTBXStringList::IsSeparator(name)) {
    // Set before the use is counted, because the change event from Use runs RebuildList, which
    // shows text_ in the boxes. name is a copy, since the rebuild replaces the rows and index may
    // then mean another font.
    text_ = name;
    bool lost = false;
    const std::string narrow = platform::fromWide(name.toStdU16String(), platform::CP_ACP, &lost);
    // A name the system code page cannot hold could never be found again; it is not counted.
    if (!lost) favorites_->Use(narrow);
    // Also covers a name that was not counted, for which no change event rebuilt the list.
    RebuildList();
  }
  if (OnItemClick) OnItemClick(*this);
}

void TvdSpTBXFontPicker::acceptText(TvdSpTBXComboBoxItemViewer* viewer) {
  QString text = viewer->currentText();
  bool accept = true;
  if (OnAcceptText) OnAcceptText(*this, text, accept);
  // On refusal the old text is set again, replacing what was typed; either way the boxes end up
  // alike. This path itself counts no use.
  SetText(accept ? text : text_);
}

void TvdSpTBXFontPicker::SetText(const QString& text) {
  text_ = text;
  rebuilding_ = true;
  for (QWidget* widget : createdWidgets()) {
    if (auto* viewer = qobject_cast<TvdSpTBXComboBoxItemViewer*>(widget)) viewer->ShowText(text);
  }
  rebuilding_ = false;
}

void TvdSpTBXFontPicker::SetEditWidth(int width) {
  editWidth_ = width;
  for (QWidget* widget : createdWidgets()) widget->setFixedWidth(width);
}

void TvdSpTBXFontPicker::SetMaxVisibleItems(int count) {
  maxVisibleItems_ = count;
  for (QWidget* widget : createdWidgets()) {
    if (auto* viewer = qobject_cast<QComboBox*>(widget)) viewer->setMaxVisibleItems(count);
  }
}

void TvdSpTBXFontPicker::SetHint(const QString& hint) {
  setToolTip(hint);
  for (QWidget* widget : createdWidgets()) widget->setToolTip(hint);
}

// Qt calls this for each toolbar that takes the action and lists the result in createdWidgets,
// which the setters loop over.
QWidget* TvdSpTBXFontPicker::createWidget(QWidget* parent) { return new TvdSpTBXComboBoxItemViewer(*this, parent); }

}  // namespace vd
