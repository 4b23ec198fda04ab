/*
 * Builds the editor's context menu, rearranges it at each opening, and makes the editing items
 * that an outside toolbar shows. Install creates the handler, whose constructor fills the menu and
 * connects aboutToShow to Prepare. Prepare drops the last suggestions, asks for new ones if the
 * editor opened the menu, and puts the link items back on top. Copy, Paste and the like are the
 * memo's own actions and share their state, while the link items are separate actions that Prepare
 * shows or hides.
 */
#include "lib/richmemo/vdRichMemoContextMenu.h"

#include <QMenu>

#include "lib/controls/commonFunctionsVisual.h"
#include "lib/richmemo/edit/vdRichMemoSuggestions.h"
#include "lib/richmemo/vdRichMemoContext.h"
#include "lib/richmemo/vdRichMemoLinks.h"
#include "lib/richmemo/vdRichMemoTyping.h"

namespace vd {

// The menu is the handler's QObject parent, so the handler is deleted with it.
TvdRichMemoContextMenu::TvdRichMemoContextMenu(TvdRichMemoContext& context, QMenu& menu)
    : QObject(&menu), context_(context), menu_(menu) {
  visitLink_ = linkItem(kCmdVisitLink);
  copyURL_ = linkItem(kCmdCopyURL);
  editURL_ = linkItem(kCmdEditURL);
  linkSeparator_ = menu_.addSeparator();
  auto add = [this](QMenu& into, int tag) {
    // A tag without an action is skipped, so the menu merely lacks that entry.
    if (TvdRichMemoCommandAction* action = context_.ActionByTag(tag)) into.addAction(action);
  };
  add(menu_, kCmdCopy);
  add(menu_, kCmdCut);
  add(menu_, kCmdPaste);
  pasteAsMenu_ = menu_.addMenu(QStringLiteral("Paste As..."));
  add(*pasteAsMenu_, kCmdPasteSpecial);
  pasteAsMenu_->addSeparator();
  add(*pasteAsMenu_, kCmdPastePlainText);
  add(*pasteAsMenu_, kCmdPasteQuoted);
  // `Paste With "Name > "` is not offered: the memo knows no name to quote the text with.
  menu_.addSeparator();
  add(menu_, kCmdSelectAll);
  connect(&menu_, &QMenu::aboutToShow, this, [this] { Prepare(); });
}

// The body runs before the members are destroyed, so the items leave the menu while suggestions_
// still exists.
TvdRichMemoContextMenu::~TvdRichMemoContextMenu() { removeSuggestions(); }

// The menu's own item for a memo link command: hiding it over plain text leaves the command as it is
// elsewhere (toolbars, shortcuts).
QAction* TvdRichMemoContextMenu::linkItem(int tag) {
  TvdRichMemoCommandAction* action = context_.ActionByTag(tag);
  // The item is made even without a matching action, with an empty text, since Prepare uses the
  // link items without a null check.
  auto* item = new QAction(action ? action->text() : QString(), &menu_);
  if (action) {
    item->setIcon(action->icon());
    item->setShortcut(action->shortcut());
    item->setShortcutVisibleInContextMenu(true);
    // The action is the connection's receiver, so the connection ends if the action is destroyed
    // and the item never calls a dead pointer.
    connect(item, &QAction::triggered, action, [action] { action->trigger(); });
  }
  menu_.addAction(item);
  return item;
}

QList<QAction*> TvdRichMemoContextMenu::SuggestionItems() const { return shownSuggestions_; }

void TvdRichMemoContextMenu::removeSuggestions() {
  for (QAction* item : shownSuggestions_) menu_.removeAction(item);
  shownSuggestions_.clear();
  if (suggestionSeparator_) {
    menu_.removeAction(suggestionSeparator_);
    delete suggestionSeparator_;
    suggestionSeparator_ = nullptr;
  }
  // A separator left at the top goes too.
  const QList<QAction*> items = menu_.actions();
  if (!items.isEmpty() && items.first()->isSeparator() && items.first() != linkSeparator_)
    menu_.removeAction(items.first());
}

void TvdRichMemoContextMenu::Prepare() {
  // This comes first because suggestions_ may be replaced below, and shownSuggestions_ must not
  // keep items of the replaced object.
  removeSuggestions();
  TvdRichViewEdit* editor = context_.Editor();
  if (!editor) return;

  if (context_.PopupShowing) {
    // The marks of the memo's own spelling pass, unless another pass was given.
    TvdRichViewEditSpellingThread* spelling = Spelling;
    if (!spelling && context_.Typing) spelling = context_.Typing->SpellingThread();
    // The suggestions object is kept between openings and made anew only when the spelling pass
    // differs from the one it was built with.
    if (!suggestions_ || spelling != spellingUsed_) {
      suggestions_ = std::make_unique<TvdMemoSuggestions>(editor, spelling);
      spellingUsed_ = spelling;
    }
    bool marked = false;
    QPoint point;
    suggestions_->UpdateSuggestions(marked, point);
    const QList<QAction*> items = suggestions_->MenuItems();
    if (marked && !items.isEmpty()) {
      QAction* first = menu_.actions().isEmpty() ? nullptr : menu_.actions().first();
      suggestionSeparator_ = new QAction(&menu_);
      suggestionSeparator_->setSeparator(true);
      // The separator goes before the first entry, then the suggestions before the separator, so
      // two suggestions give: first, second, separator, old entries.
      menu_.insertAction(first, suggestionSeparator_);
      menu_.insertActions(suggestionSeparator_, items);
      TvdMemoSuggestions* suggestions = suggestions_.get();
      for (QAction* item : items) {
        // An item returned again at a later opening may still hold its earlier connection; without
        // this, one click would run SuggestionClick twice.
        item->disconnect(this);
        connect(item, &QAction::triggered, this,
                [suggestions, item] { suggestions->SuggestionClick(item->data().toInt()); });
      }
      shownSuggestions_ = items;
    }
  }

  // The link items go back to the top, above the suggestions.
  const bool overLink = memoCaretOnLink(context_);
  QAction* top = menu_.actions().isEmpty() ? nullptr : menu_.actions().first();
  for (QAction* item : {visitLink_, copyURL_, editURL_, linkSeparator_}) {
    menu_.removeAction(item);
  }
  // Read after the removal, because without suggestions the first entry was visitLink_ itself,
  // which has just left the menu. With two suggestions the order becomes the three link items,
  // their separator, the two suggestions, their separator, then Copy. In an empty menu top is null
  // and insertActions appends.
  top = menu_.actions().isEmpty() ? nullptr : menu_.actions().first();
  menu_.insertActions(top, {visitLink_, copyURL_, editURL_, linkSeparator_});
  for (QAction* item : {visitLink_, copyURL_, editURL_, linkSeparator_}) item->setVisible(overLink);
  context_.UpdateState();
  const bool editable = context_.CanEdit();
  // The menu's own item does not follow the command's enabled state, so it is set at each opening.
  // Visiting and copying a link change no text and are left alone in a read-only memo.
  editURL_->setEnabled(editable);
}

QMenu* CreateItemContainer(TvdRichMemoContext& context) {
  auto* container = new QMenu(&context.Widget());
  container->setObjectName(QStringLiteral("memoItemContainer"));
  auto add = [&context](QObject* parent, int tag) {
    if (TvdRichMemoCommandAction* action = context.ActionByTag(tag))
      addToolbarItem(parent, parent, action, nbdmDefault);
  };
  add(container, kCmdUndo);
  add(container, kCmdRedo);
  addToolbarSeparator(container, container);
  add(container, kCmdCopy);
  add(container, kCmdCut);
  add(container, kCmdPaste);
  // Without a kCmdPasteAs action the whole submenu is left out, its three commands included.
  if (TvdRichMemoCommandAction* pasteAs = context.ActionByTag(kCmdPasteAs)) {
    QAction* sub = addToolbarSubItem(container, container, pasteAs, false, nbdmDefault);
    add(sub, kCmdPasteSpecial);
    addToolbarSeparator(sub, sub);
    add(sub, kCmdPastePlainText);
    add(sub, kCmdPasteQuoted);
  }
  addToolbarSeparator(container, container);
  add(container, kCmdSelectAll);
  return container;
}

// The submenu gets the container's actions themselves, not copies, as they are at the call: an
// item added to the container later does not appear in the submenu.
void LinkToolbarSubmenu(TvdRichMemoContext& context, QMenu& submenu, QMenu& container, QMenu* fileContainer) {
  // The items belong to the container: when it goes they leave the submenu with it.
  submenu.addActions(container.actions());
  if (!fileContainer) return;
  for (int tag : {kCmdOpenFile, kCmdInsertFile}) {
    if (TvdRichMemoCommandAction* action = context.ActionByTag(tag))
      addToolbarItem(fileContainer, fileContainer, action, nbdmDefault);
  }
}

void TvdRichMemoContextMenuFeature::Install(TvdRichMemoContext& context) {
  // A repeated Install changes nothing; a second handler on the same menu would add its own link
  // items and run another Prepare at each opening.
  if (context.ContextMenu && !context.ContextMenuHandler)
    context.ContextMenuHandler = new TvdRichMemoContextMenu(context, *context.ContextMenu);
}

TvdRichMemoContextMenu* memoContextMenu(const TvdRichMemoContext& context) { return context.ContextMenuHandler; }

}  // namespace vd
