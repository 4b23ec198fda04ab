// The font-name box of the memo editor's toolbar: an editable combo box whose drop-down lists the most used
// fonts first, a separator, then every installed font family. Each font chosen counts as one use; the four
// most used are kept in the settings of the form storage given to the picker. Add a TvdSpTBXFontPicker to a
// toolbar (it is a widget action) and give it the form's storage with SetFormStorage.
#pragma once

#include <QComboBox>
#include <QListView>
#include <QStringListModel>
#include <QWidgetAction>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/common/vdRtlStringLists.h"

namespace vd {

class TvdComponentNotificator;
class TvdFormStorage;

// The favourite fonts: each string a font name (system code page), its object the use count; names are found
// without regard to case. Kept as "name,count;" for each entry in list order under the value
// "FontPicker/Favorite Fonts" of the form storage's settings store.
class TvdFavoriteFonts : public TStringList {
 public:
  TvdFavoriteFonts();
  // Saves first.
  ~TvdFavoriteFonts() override;

  int MaxCount() const { return maxCount_; }
  int UseCount(int index) const;

  TvdFormStorage* FormStorage() const { return storage_; }
  // Takes the storage with free notification (a storage that goes away is forgotten without saving) and,
  // when one is given, loads the stored favourites.
  void SetFormStorage(TvdFormStorage* storage);

  // One more use of the font: a new name enters (dropping the least used when the list is full) with the
  // count, a known one adds 1; then the list is sorted by count, highest first. One change event.
  void Use(std::string_view name, int count = 1);
  // Appends the stored favourites (no sorting); nothing without a storage.
  void Load();
  void Save() const;
  // Deletes the last entries while there are more than MaxCount.
  void Trim();

  // "Arial,3;Tahoma,1;".
  std::string FavoritesText() const;
  // Appends the entries of a stored text: "," ends a name, ";" ends a count (the digits before the first
  // character that is none; 0 without any) and adds the entry. The list is trimmed after each character, so
  // at most the first entries up to MaxCount survive.
  void ParseFavorites(std::string_view text);

 private:
  TvdFormStorage* storage_ = nullptr;
  int maxCount_ = 4;
  std::unique_ptr<TvdComponentNotificator> notificator_;
};

// The strings of the drop-down: the separator "-" can be neither selected nor chosen.
class TvdSpTBXStringList : public QStringListModel {
  Q_OBJECT

 public:
  using QStringListModel::QStringListModel;
  static bool IsSeparator(const QString& text) { return text == QStringLiteral("-"); }
  Qt::ItemFlags flags(const QModelIndex& index) const override;
};

// The drop-down list: draws the separator as a shaded line, and moves with the keys and the mouse over
// selectable entries only.
class TvdSpTBXCustomListViewer : public QListView {
  Q_OBJECT

 public:
  explicit TvdSpTBXCustomListViewer(QWidget* parent = nullptr);
  // Where a key moves from the hot entry: Home the first entry, End the last, Up and Down the nearest
  // selectable one (staying put without one), Page Down the first selectable entry at or below hot + the
  // visible rows, Page Up the first at or below hot - the visible rows + 2; clamped to the entries. -1 for
  // other keys.
  int NextIndex(int key, int hot) const;
  int VisibleRows() const;

 protected:
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool selectable(int row) const;
};

class TvdSpTBXFontPicker;

// The combo box that shows the picker in a toolbar.
class TvdSpTBXComboBoxItemViewer : public QComboBox {
  Q_OBJECT

 public:
  TvdSpTBXComboBoxItemViewer(TvdSpTBXFontPicker& picker, QWidget* parent);
  TvdSpTBXCustomListViewer* ListViewer() const { return list_; }
  // Shows the text in the edit, from its start, with its entry current when the list has one.
  void ShowText(const QString& text);
  // Opens the list as wide as its longest entry.
  void showPopup() override;

 private:
  TvdSpTBXCustomListViewer* list_;
};

class TvdSpTBXFontPicker : public QWidgetAction {
  Q_OBJECT

 public:
  explicit TvdSpTBXFontPicker(QObject* owner = nullptr);
  ~TvdSpTBXFontPicker() override;

  TvdFavoriteFonts& Favorites() { return *favorites_; }
  void SetFormStorage(TvdFormStorage* storage);
  // The drop-down's entries.
  TvdSpTBXStringList& Strings() { return strings_; }

  // The accepted text: the entry chosen last or the text accepted in the edit.
  QString Text() const { return text_; }
  void SetText(const QString& text);
  int EditWidth() const { return editWidth_; }
  void SetEditWidth(int width);
  int MaxVisibleItems() const { return maxVisibleItems_; }
  void SetMaxVisibleItems(int count);
  // The tool tip.
  void SetHint(const QString& hint);

  // An entry was chosen from the list.
  std::function<void(TvdSpTBXFontPicker& sender)> OnItemClick;
  // Enter in the edit: the text may be changed; Accept false keeps the old text.
  std::function<void(TvdSpTBXFontPicker& sender, QString& newText, bool& accept)> OnAcceptText;
  std::function<void(TvdSpTBXFontPicker& sender, const QString& text)> OnTextChange;

  // An entry of the list was selected: a font counts one use, then OnItemClick.
  void SelectionChanged(int index);
  // Favourites, "-" when there are any, the installed families; the combo boxes keep their text.
  void RebuildList();

 protected:
  QWidget* createWidget(QWidget* parent) override;

 private:
  friend class TvdSpTBXComboBoxItemViewer;
  void acceptText(TvdSpTBXComboBoxItemViewer* viewer);

  std::unique_ptr<TvdFavoriteFonts> favorites_;
  TvdSpTBXStringList strings_;
  QString text_;
  int editWidth_ = 0;
  int maxVisibleItems_ = 10;
  bool rebuilding_ = false;
};

}  // namespace vd
