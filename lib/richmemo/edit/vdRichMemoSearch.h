// What the memo's search bar and its "Change Case" and "Convert Typed Text to Actual Language" commands do
// in the memo's editor: search from the caret, replace once or everywhere (one undo step), and change the
// case of the selected words (cycling lower case -> Capitalised -> UPPER CASE -> lower case) keeping every
// character's formatting.
//
//   TvdMemoSearchRequest request{u"colour", u"color", rvseoDown | rvseoWholeWord};
//   MemoSearchBarClick(editor, kSearchButtonTag, request);   // what the bar's buttons run
//   MemoChangeCase(editor, kChangeCaseCycle);                // Shift+F3
#pragma once

#include <functional>
#include <string>

#include "lib/richview/engine/ui/RichViewEdit.h"

namespace vd {

// The search bar's controls, by tag.
inline constexpr int kSearchButtonTag = 1;
inline constexpr int kReplaceButtonTag = 16;
inline constexpr int kReplaceAllButtonTag = 17;
inline constexpr int kCloseSearchButtonTag = 192;
inline constexpr int kShowReplaceButtonTag = 255;

// What the bar holds: the texts and the options (rvseoMatchCase, rvseoDown, rvseoWholeWord).
struct TvdMemoSearchRequest {
  std::u16string SearchText;
  std::u16string ReplaceText;
  TRVESearchOptions Options = rvseoDown;
};

// Selects the next occurrence from the caret (or from the shown match, see MemoFindNext); false (nothing
// moves) when none or the text is empty.
bool MemoSearch(TRichViewEdit& editor, const TvdMemoSearchRequest& request);
// What the search bar's "Search" runs: finds the next occurrence as MemoSearch does, but shows it rather
// than selecting it (MemoShowMatch), so that a key the user meant for the bar never types over it.
bool MemoFindNext(TRichViewEdit& editor, const TvdMemoSearchRequest& request);
// Shows [start, end) of the editor's text as the found match: highlighted, scrolled into view, the caret
// after it (before it for an upward search) and nothing selected. The highlight goes with the next caret
// move or change of the document.
void MemoShowMatch(TRichViewEdit& editor, int start, int end, bool caretAtEnd = true);
// The match shown; false when none is.
bool MemoShownMatch(const TRichViewEdit& editor, int& start, int& end);
void MemoClearMatch(TRichViewEdit& editor);
// Replaces the shown (or selected) occurrence, else the next one found, by the replace text, which takes
// the occurrence's text style. Upwards the caret then stands before the replacement so that the next upward
// search goes on above it. False when nothing was found.
bool MemoReplaceWord(TRichViewEdit& editor, const TvdMemoSearchRequest& request);
// Replaces every occurrence in the selection, or in the whole text when nothing is selected or the selection
// is just one occurrence, whatever the direction, as one undo step; the selection (or the caret) stays around
// the same text. Answers the count.
int MemoReplaceAll(TRichViewEdit& editor, const TvdMemoSearchRequest& request);
// What the memo tells after Replace All: "Replaced 2 occurrences of "cat"."
std::u16string MemoReplacedAllText(std::u16string_view searchText, int count);
// The search bar's buttons "Search", "Replace" and "Replace All": runs the command (Search through
// MemoFindNext) and beeps when nothing was found (and always after "Replace All"). The focus stays where it
// is: the bar's buttons take none, so it stays in the bar. Answers whether anything was found. `beep`
// defaults to QApplication::beep.
bool MemoSearchBarClick(TRichViewEdit& editor, int tag, const TvdMemoSearchRequest& request,
                        const std::function<void()>& beep = {});

// Change Case modes.
inline constexpr int kChangeCaseUpper = 0;
inline constexpr int kChangeCaseLower = 1;
inline constexpr int kChangeCaseCapitalize = 2;
inline constexpr int kChangeCaseCycle = 3;
inline constexpr int kChangeCaseLayout = 4;  // lower case, converted from one keyboard layout to the other

// Changes the case of every word the selection touches (without a selection, the word at the caret), as
// one undo step; the selection stays. Mode 3 picks its target from the first word of two letters or more:
// both first letters upper case -> lower case, both lower -> capitalised, mixed -> upper case; with
// one-letter words only, an upper-case letter -> lower case, else upper case. Mode 4 converts between
// fromLayout and toLayout. Answers whether any word was found.
bool MemoChangeCase(TRichViewEdit& editor, int mode, int fromLayout = 0, int toLayout = 1);

// Replaces the selection (without one, the word at the caret) by its text as typed in the other keyboard
// layout, in lower case, as one undo step; nothing when the converted text is the same.
bool MemoConvertTypedText(TRichViewEdit& editor, int fromLayout, int toLayout);

}  // namespace vd
