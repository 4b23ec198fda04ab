// Spelling suggestions for the word under the memo editor's caret: the whole word (also where formatting
// splits it over several items), up to six suggestions of the memo manager, the menu items the memo puts
// at the top of its context menu, and the replacement of the word, which keeps its style and its capital.
//
//   TvdMemoSuggestions suggestions(&editor, &spelling);
//   bool marked; QPoint point;
//   suggestions.UpdateSuggestions(marked, point);       // fills Suggestions and MenuItems()
//   menu.insertActions(first, suggestions.MenuItems());  // each item's data() is its tag
//   suggestions.SuggestionClick(tag);                    // a suggestion or "Add to Dictionary"
#pragma once

#include <QList>
#include <QPoint>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "lib/richmemo/spell/vdRichMemoManager.h"

class QAction;

namespace vd {

class TRichViewEdit;
class TvdRichViewEditSpellingThread;

// The word a menu was opened for, as document positions [Start, End).
struct TvdMenuWordRange {
  int Start = -1;
  int End = -1;
};

inline constexpr int kMaxMemoSuggestions = 6;
inline constexpr int kAddToDictionaryTag = INT_MAX;

class TvdMemoSuggestions {
 public:
  // spelling may be null (no marks to consult or clear).
  TvdMemoSuggestions(TRichViewEdit* editor, TvdRichViewEditSpellingThread* spelling);
  ~TvdMemoSuggestions();

  TSuggestionsStringList Suggestions;
  TvdMenuWordRange MenuWordRange;

  // For the word at the caret (none with a selection, nor in a web or mail address): up to six suggestions into list,
  // their number; whether the word carries a spelling mark; its range (also kept as MenuWordRange) and the screen point
  // below its end.
  int GetSuggestionsAt(TSuggestionsStringList& list, bool& marked, TvdMenuWordRange& range, QPoint& point);
  // GetSuggestionsAt into Suggestions (emptied but keeping the word when there are none), then the menu
  // items are made again.
  void UpdateSuggestions(bool& marked, QPoint& point);
  // The suggestion items: "<no suggestions>" (disabled, tag -1) or one bold item per suggestion (its index),
  // then, when the word is not correct, a separator and "Add to Dictionary" (kAddToDictionaryTag).
  QList<QAction*> MenuItems() const;
  // Replaces MenuWordRange by one of the Suggestions, as one undo step; the replacement takes the style of
  // the word's first character and its capital first letter. False in a read-only editor or for a text that
  // is not a suggestion.
  bool ReplaceWithSuggestion(const std::u16string& text);
  // A menu item's tag: a suggestion replaces the word (and is reported to the correction hook, in lower
  // case when the word begins a sentence); kAddToDictionaryTag adds the word to the user's dictionary and
  // checks the document again.
  void SuggestionClick(int tag);

 private:
  void rebuildMenu();
  bool inAddress() const;
  TRichViewEdit* editor_;
  TvdRichViewEditSpellingThread* spelling_;
  std::vector<std::unique_ptr<QAction>> items_;
  bool beginsSentence_ = false;
};

}  // namespace vd
