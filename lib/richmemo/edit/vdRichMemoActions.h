// The memo's action list and actions. A memo action's shortcut fires only when the memo's editor asks its
// list (IsMemoShortCut, while the editor has the keyboard focus), never through the form's shortcut
// handling, so that two memos on one form do not steal each other's keys.
//
//   auto* list = new TvdRichMemoActionList(memo);
//   auto* bold = new TvdRichMemoAction(list, "Bold");  bold->setShortcut(QKeySequence("Ctrl+B"));
//   editor: if (list->IsMemoShortCut(*keyEvent)) the key is taken.
#pragma once

#include <QAction>
#include <QSet>
#include <QList>
#include <QObject>
#include <QVariant>

class QKeyEvent;

namespace vd {

class TvdRichMemoAction;

class TvdRichMemoActionList : public QObject {
  Q_OBJECT

 public:
  explicit TvdRichMemoActionList(QObject* parent = nullptr);
  ~TvdRichMemoActionList() override;  // its actions go with it

  // Set while the list runs a shortcut test; memo actions run their shortcut only then.
  bool InShortCutCheck = false;

  // The actions of the list, in the order they were added (an action joins the list it is made with).
  const QList<TvdRichMemoAction*>& Actions() const { return actions_; }
  int ActionCount() const { return static_cast<int>(actions_.size()); }

  // The editor's shortcut test: false at once while a test is running (so a shortcut that fires inside one
  // is not run twice); otherwise the first enabled, visible action whose shortcut is the key runs, and
  // the answer is whether one ran.
  bool IsMemoShortCut(const QKeyEvent& key);
  // Whether the key is the shortcut of one of the list's actions (nothing runs).
  bool HasShortCut(const QKeyEvent& key) const;

 private:
  friend class TvdRichMemoAction;
  void add(TvdRichMemoAction* action);
  void remove(TvdRichMemoAction* action);
  // Whether some action has the key (a key with its modifiers) among its one-key shortcuts.
  bool keyIsShortCut(int key) const;
  QList<TvdRichMemoAction*> actions_;
  // The one-key shortcuts of all actions, gathered again after an action changed: every typed key asks.
  mutable QSet<int> shortcutKeys_;
  mutable bool shortcutKeysStale_ = true;
};

class TvdRichMemoAction : public QAction {
  Q_OBJECT

 public:
  // The action belongs to (and is owned by) the list.
  explicit TvdRichMemoAction(TvdRichMemoActionList* list, const QString& caption = {});
  ~TvdRichMemoAction() override;

  TvdRichMemoActionList* ActionList() const { return list_; }
  // The memo's command tag (a tag and a data byte packed into one integer).
  int Tag = 0;
  // A value the memo keeps with the action (for example a spelling language's dictionary); starts
  // unassigned.
  QVariant Data;

  // Runs the action for its shortcut: only during its list's shortcut test and only while it is enabled and
  // visible. Answers whether it ran.
  bool HandleShortCut();
  // Whether the key is one of the action's shortcuts.
  bool IsShortCut(const QKeyEvent& key) const;

 protected:
  // Shortcut events that Qt delivers by itself (the form's shortcut map) are refused: the editor runs the
  // action.
  bool event(QEvent* e) override;

 private:
  friend class TvdRichMemoActionList;
  TvdRichMemoActionList* list_;
};

}  // namespace vd
