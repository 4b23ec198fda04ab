#include "lib/richmemo/edit/vdRichMemoActions.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace vd {

namespace {

// The key of an event as a one-key sequence (the keypad flag left aside, as shortcuts are written without it).
QKeySequence sequenceOf(const QKeyEvent& key) {
  const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
  int code = key.key();
  // Shift+Tab arrives as Backtab; a shortcut is written as Shift+Tab.
  if (code == Qt::Key_Backtab) code = Qt::Key_Tab;
  return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(code)));
}

}  // namespace

TvdRichMemoActionList::TvdRichMemoActionList(QObject* parent) : QObject(parent) {}

TvdRichMemoActionList::~TvdRichMemoActionList() {
  // The actions are children and are deleted after this list's own members are gone.
  for (TvdRichMemoAction* action : actions_) action->list_ = nullptr;
  actions_.clear();
}

void TvdRichMemoActionList::add(TvdRichMemoAction* action) {
  actions_.append(action);
  shortcutKeysStale_ = true;
  connect(action, &QAction::changed, this, [this] { shortcutKeysStale_ = true; });
}

void TvdRichMemoActionList::remove(TvdRichMemoAction* action) {
  actions_.removeAll(action);
  shortcutKeysStale_ = true;
}

bool TvdRichMemoActionList::keyIsShortCut(int key) const {
  if (shortcutKeysStale_) {
    shortcutKeys_.clear();
    for (const TvdRichMemoAction* action : actions_)
      for (const QKeySequence& s : action->shortcuts())
        if (s.count() == 1) shortcutKeys_.insert(s[0].toCombined());
    shortcutKeysStale_ = false;
  }
  return shortcutKeys_.contains(key);
}

bool TvdRichMemoActionList::HasShortCut(const QKeyEvent& key) const {
  const QKeySequence pressed = sequenceOf(key);
  return !pressed.isEmpty() && keyIsShortCut(pressed[0].toCombined());
}

bool TvdRichMemoActionList::IsMemoShortCut(const QKeyEvent& key) {
  if (InShortCutCheck || !HasShortCut(key)) return false;
  InShortCutCheck = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{InShortCutCheck};
  // A copy: an action may add or remove actions when it runs.
  const QList<TvdRichMemoAction*> actions = actions_;
  for (TvdRichMemoAction* action : actions)
    if (action->IsShortCut(key) && action->HandleShortCut()) return true;
  return false;
}

TvdRichMemoAction::TvdRichMemoAction(TvdRichMemoActionList* list, const QString& caption)
    : QAction(caption, list), list_(list) {
  // Never a shortcut of the whole window: the editor dispatches the memo's keys.
  setShortcutContext(Qt::WidgetShortcut);
  if (list_) list_->add(this);
}

TvdRichMemoAction::~TvdRichMemoAction() {
  Data.clear();
  if (list_) list_->remove(this);
}

bool TvdRichMemoAction::IsShortCut(const QKeyEvent& key) const {
  const QKeySequence pressed = sequenceOf(key);
  if (pressed.isEmpty()) return false;
  for (const QKeySequence& s : shortcuts())
    if (!s.isEmpty() && s.matches(pressed) == QKeySequence::ExactMatch) return true;
  return false;
}

bool TvdRichMemoAction::HandleShortCut() {
  if (!list_ || !list_->InShortCutCheck || !isEnabled() || !isVisible()) return false;
  trigger();
  return true;
}

bool TvdRichMemoAction::event(QEvent* e) {
  if (e->type() == QEvent::Shortcut) {
    e->accept();
    return true;  // taken and dropped: the editor runs memo shortcuts itself
  }
  return QAction::event(e);
}

}  // namespace vd
