// The memo editor's context menu: the link commands (shown only over a link), Copy, Cut, Paste, the
// "Paste As..." submenu and Select All, with the spelling suggestions for the word at the caret placed at
// the top when the user opens it on a marked word. The memo's context-menu feature builds it once; it prepares
// itself every time it opens.
//
//   TvdRichMemoContextMenu* menu = memoContextMenu(memo.Context());
//   menu->Spelling = &spellingThread;   // whose marks decide whether suggestions are offered (default: the memo's)
#pragma once

#include <QObject>
#include <memory>

#include "lib/richmemo/vdRichMemoContext.h"

class QAction;
class QMenu;

namespace vd {

class TvdMemoSuggestions;
class TvdRichViewEditSpellingThread;

class TvdRichMemoContextMenu : public QObject {
  Q_OBJECT

 public:
  // Fills the menu (owned by the memo) with the memo's commands.
  TvdRichMemoContextMenu(TvdRichMemoContext& context, QMenu& menu);
  ~TvdRichMemoContextMenu() override;

  // The spelling pass whose marks say which words are misspelt; null: the memo's own pass.
  TvdRichViewEditSpellingThread* Spelling = nullptr;

  // What the menu does as it opens: earlier suggestions go; suggestions for a marked word at the caret come
  // at the top (only when the editor opened the menu); the link items come first and show only over a link;
  // the memo's command states are refreshed.
  void Prepare();
  QMenu& Menu() const { return menu_; }
  QMenu* PasteAsMenu() const { return pasteAsMenu_; }
  // The three link items (the menu's own, standing for the memo's link commands).
  QAction* VisitLinkItem() const { return visitLink_; }
  QAction* CopyURLItem() const { return copyURL_; }
  QAction* EditURLItem() const { return editURL_; }
  // The suggestion items currently at the top of the menu (empty when none).
  QList<QAction*> SuggestionItems() const;

 private:
  void removeSuggestions();
  QAction* linkItem(int tag);

  TvdRichMemoContext& context_;
  QMenu& menu_;
  QMenu* pasteAsMenu_ = nullptr;
  QAction* visitLink_ = nullptr;
  QAction* copyURL_ = nullptr;
  QAction* editURL_ = nullptr;
  QAction* linkSeparator_ = nullptr;
  std::unique_ptr<TvdMemoSuggestions> suggestions_;
  QList<QAction*> shownSuggestions_;
  QAction* suggestionSeparator_ = nullptr;
  TvdRichViewEditSpellingThread* spellingUsed_ = nullptr;
};

// The memo's editing items for an outside toolbar: Undo, Redo, Copy, Cut, Paste, the "Paste As..."
// submenu and Select All, each following its memo action. Owned by the memo.
QMenu* CreateItemContainer(TvdRichMemoContext& context);
// Makes the outside submenu show the container's items (they leave it again when the container goes) and
// adds "Open File..." and "Insert File..." to the second container when one is given.
void LinkToolbarSubmenu(TvdRichMemoContext& context, QMenu& submenu, QMenu& container, QMenu* fileContainer);

// The memo's context-menu feature: builds the memo's context menu into its (empty) menu.
class TvdRichMemoContextMenuFeature final : public IvdRichMemoFeature {
 public:
  void Install(TvdRichMemoContext& context) override;
};
// The memo's context menu; null before it was built.
TvdRichMemoContextMenu* memoContextMenu(const TvdRichMemoContext& context);

}  // namespace vd
