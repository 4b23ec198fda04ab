// The open and save dialogs of the program: Qt's own (non-native) file dialog with a panel of favourite
// folders beside the file list, bookmarks grouped in categories that the user adds, renames, deletes and
// drags around. The bookmarks and the dialog's size, view mode and panel width are remembered per user under
// "Software\Vendalore\Dialogs". Create a TvdOpenDialog or TvdSaveDialog, set its properties and call Execute;
// the memo editor's file dialogs derive from them.
#pragma once

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "lib/controls/commonObjectsVisual.h"
#include "lib/controls/vdFavouriteFolders.h"

class QHBoxLayout;
class QMenu;
class QToolButton;

namespace vd {

class TvdAppRegistryStorage;
class TvdFormStorage;

// The module switch of the favourites: off at start, and nothing in the installer turns it on. While it is
// off the dialogs are the plain file dialogs (the constructor still stores the empty favourites).
extern bool DialogsFavouritesEnabled;
// The configuration value "sys:showfavorites" (default true).
bool vdAllowDialogsFavourites();

// The class library's input box: a caption, a prompt and an edit with the initial text; true on OK, with the
// edited text in `value`.
bool InputQuery(const std::u16string& caption, const std::u16string& prompt, std::u16string& value);

// ---- Commands of the favourites panel -------------------------------------------------------------------

inline constexpr int cmdShowFavorites = 4096;     // the "Vendalore Favorite folders" check button
inline constexpr int cmdAddFolder = 4097;         // add the current folder (toolbar button, Insert key)
inline constexpr int cmdDelete = 4098;            // remove the selected entry (toolbar, menu, Delete key)
inline constexpr int cmdSave = 4099;              // store the panel's visibility and the favourites
inline constexpr int cmdLoad = 4100;              // fill the tree from the favourites
inline constexpr int cmdNewCategory = 4101;       // a new category beside the selection
inline constexpr int cmdNewSubcategory = 4102;    // a new category inside the selected category
inline constexpr int cmdRename = 4103;            // rename the selected entry
inline constexpr int cmdWidthAuto = 4104;         // the panel follows its widest visible entry
inline constexpr int cmdWidthTiny = 4105;         // 100 pixels
inline constexpr int cmdWidthNormal = 4112;       // 150
inline constexpr int cmdWidthBig = 4113;          // 250
inline constexpr int cmdWidthLarge = 4114;        // 300
inline constexpr int cmdSaveWidthStyle = 4115;    // store the chosen width command
inline constexpr int cmdSaveWindowRect = 4116;    // store the window's rectangle
inline constexpr int cmdWidthMedium = 4117;       // 200

// View-mode commands of the file list as the stored "ViewStyle" numbers them.
inline constexpr int kViewList = 28715;
inline constexpr int kViewDetails = 28716;

// ---- Options ------------------------------------------------------------------------------------------

enum TOpenOption : uint8_t {
  ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofShowHelp, ofNoValidate, ofAllowMultiSelect,
  ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt, ofShareAware, ofNoReadOnlyReturn,
  ofNoTestFileCreate, ofNoNetworkButton, ofNoLongNames, ofOldStyleDialog, ofNoDereferenceLinks,
  ofEnableIncludeNotify, ofEnableSizing, ofDontAddToRecent, ofForceShowHidden
};
using TOpenOptions = uint32_t;  // bit n: option n
constexpr TOpenOptions openOptions(std::initializer_list<TOpenOption> options) {
  TOpenOptions result = 0;
  for (TOpenOption option : options) result |= TOpenOptions{1} << option;
  return result;
}
constexpr bool hasOption(TOpenOptions options, TOpenOption option) { return (options >> option & 1u) != 0; }

class TvdFileDialogForm;

// ---- The dialog components ------------------------------------------------------------------------------

class TvdOpenDialog : public QObject {
  Q_OBJECT

 public:
  explicit TvdOpenDialog(QObject* owner = nullptr);
  ~TvdOpenDialog() override;

  // "Text files (*.txt)|*.txt|All files|*": pairs of a description and its patterns (";"-separated).
  std::u16string Filter;
  int FilterIndex = 1;  // from 1
  std::u16string DefaultExt;
  std::u16string FileName;             // the chosen file after Execute (the first one with multi-select)
  std::vector<std::u16string> Files;   // every chosen file
  std::u16string InitialDir;
  std::u16string Title;
  TOpenOptions Options = openOptions({ofHideReadOnly, ofEnableSizing});
  // Asked at file-OK; leaving canClose false keeps the dialog open.
  std::function<void(TvdOpenDialog& sender, bool& canClose)> OnCanClose;

  // Shows the dialog modally over the active window (or the given parent); true when the user chose a file.
  virtual bool Execute();
  virtual bool Execute(QWidget* parentWindow);

  // The dialogs' stored values ("Software\Vendalore\Dialogs", path "OpenDialog"), shared by both classes.
  TvdFormStorage& FormStorage() { return *formStorage_; }
  // The favourites as the constructor read them; the panel works on this document.
  TvdFavouriteFolders& Favourites() { return favourites_; }
  // The window while Execute runs; nullptr otherwise.
  TvdFileDialogForm* Form() const { return form_; }

 protected:
  bool executeDialog(QWidget* parentWindow, bool save);

 private:
  friend class TvdFileDialogForm;
  // "FavFolders", with the empty document written first when it is missing or empty.
  std::u16string readFavFolders();

  std::unique_ptr<TvdAppRegistryStorage> registryStorage_;
  std::unique_ptr<TvdFormStorage> formStorage_;
  TvdFavouriteFolders favourites_;
  QPointer<TvdFileDialogForm> form_;
};

class TvdSaveDialog : public TvdOpenDialog {
  Q_OBJECT

 public:
  explicit TvdSaveDialog(QObject* owner = nullptr) : TvdOpenDialog(owner) {}
  bool Execute() override;
  bool Execute(QWidget* parentWindow) override;
};

// ---- The window -----------------------------------------------------------------------------------------

// Qt's file dialog inside a form, with file-OK handed to the form (overwrite and existence questions go
// through the question handler, the can-close check and the stored state follow) instead of closing itself.
class TvdEmbeddedFileDialog : public QFileDialog {
  Q_OBJECT

 public:
  explicit TvdEmbeddedFileDialog(QWidget* parent);
  std::function<bool()> OnFileOk;  // true: the form closes with OK
  // Asked before Qt's own checks with the files to open; false keeps the dialog open.
  std::function<bool(const QStringList& files)> OnCheckFiles;

 public slots:
  void accept() override;

 protected:
  void done(int result) override;
};

// The tree of the favourites panel: clicks navigate, Delete and Insert remove and add, the right button
// opens the menu, and entries are dragged onto others with the left button (with Alt for the other rule).
class TvdFavouritesTree : public QTreeWidget {
  Q_OBJECT

 public:
  explicit TvdFavouritesTree(TvdFileDialogForm* form);
  bool Dragging() const { return dragging_; }
  QTreeWidgetItem* DropTarget() const { return dropTarget_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void stopDrag();
  void setDropTarget(QTreeWidgetItem* item);

  TvdFileDialogForm* form_;
  QPoint pressPos_;
  QTreeWidgetItem* pressed_ = nullptr;
  QTreeWidgetItem* dropTarget_ = nullptr;
  bool dragging_ = false;
};

class TvdFileDialogForm : public TvdForm {
  Q_OBJECT

 public:
  TvdFileDialogForm(TvdOpenDialog& dialog, bool save, QWidget* owner);
  ~TvdFileDialogForm() override;

  TvdEmbeddedFileDialog* FileDialog = nullptr;
  // Created the first time the panel is shown.
  TvdFavouritesTree* Tree = nullptr;
  QToolButton* FavoritesButton = nullptr;  // the check button that shows and hides the panel
  QToolButton* AddCategoryButton = nullptr;
  QToolButton* AddFolderButton = nullptr;
  QToolButton* RemoveButton = nullptr;
  QMenu* PopupMenu = nullptr;

  // Whether the favourites work in this run (module switch, "sys:showfavorites", not old-style).
  bool FavouritesActive() const { return active_; }
  bool PanelVisible() const;
  int PanelWidth() const { return panelWidth_; }
  int WidthCommand() const { return widthCommand_; }
  int LastViewCommand() const { return lastViewCommand_; }

  // Runs a command of the panel (the cmd... numbers).
  void Perform(int command);

  // ---- The panel's routines -----------------------------------------------------------------------------
  void showFavorites();
  void add2Favorites();
  void delFromFavorites();
  void newFavCategory(bool subcategory);
  void editSelectedLabel();
  void loadFavorites();
  void saveFavorites();
  // Navigates to the bookmark's folder, offering to delete a bookmark whose folder is gone or closed.
  void setCurrentPath(pugi::xml_node bookmark);
  // The folder the dialog shows, and the path of the entry chosen in the file list.
  std::u16string getCurrentPath() const;
  std::u16string getCurrentFilePath() const;
  void validateButtons();
  void updateTreeWidth();
  void checkWidthPopupMenuItem(int command);
  int getTreeViewMaxNodeWidth() const;
  // Drops `dragged` on `target` (the document's rule), rebuilds the tree and saves; false when nothing moved.
  bool intDrop(QTreeWidgetItem* dragged, QTreeWidgetItem* target, bool alt);

  // The element of a tree item, and the item that shows an element.
  static pugi::xml_node getXMLNodeByTreeNode(const QTreeWidgetItem* item);
  QTreeWidgetItem* getTreeNodeByXMLNode(pugi::xml_node node) const;
  pugi::xml_node SelectedNode() const;

 protected:
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class TvdFavouritesTree;
  void initialize();
  void createTree();
  void addToolbarButtons();
  void buildMenu();
  void parseFolders(pugi::xml_node element, QTreeWidgetItem* parent);
  // Refills the tree from the document and selects the element's item (none: keeps nothing selected).
  void rebuildTree(pugi::xml_node select);
  void setFavNodeImage(QTreeWidgetItem* item);
  void resizeFavorites();
  void saveWindowRect();
  bool fileOk();
  // Asks about the first file that does not exist; true when all exist.
  bool filesExist(const QStringList& files);
  void itemExpandedChanged(QTreeWidgetItem* item, bool expanded);
  void selectionChanged();

  TvdOpenDialog& dialog_;
  bool save_;
  // The row of the file list and the panel (kept, because on a small screen the form's own layout becomes the
  // one around the scroll area its content moves into).
  QHBoxLayout* rootLayout_ = nullptr;
  bool active_ = false;
  bool initialised_ = false;
  bool loading_ = false;
  bool clickInProgress_ = false;
  bool rootLoaded_ = false;
  int panelWidth_ = 150;
  int widthCommand_ = cmdWidthAuto;
  int lastViewCommand_ = kViewList;
  QWidget* toolbarSeparator_ = nullptr;
};

}  // namespace vd
