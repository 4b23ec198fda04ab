// The memo's lists and indentation: bulleted and numbered paragraphs made and removed ("Bullets",
// "Numbering"), the list styles they are built from, and the one command behind "Increase Indent",
// "Decrease Indent", Tab and Backspace, which indents plain paragraphs by the default tab width, moves list
// paragraphs one level down or up, or shifts a whole list. The list dialogs apply what the user chose through
// the Apply/Change/Remove/Restart functions here; each of them is one undo step.
//
//   ApplyMemoList(memo, chosenList, /*newList*/ true, /*useStart*/ true, 5);   // a new list from 5
//   RestartMemoList(memo, 1);   RemoveMemoLists(memo);
//   int key = Qt::Key_Tab;  IncreaseDecreaseParaIndentOrListLevel(memo, kCmdIncreaseIndent, true, key);
#pragma once

#include <memory>
#include <string>

#include "lib/richmemo/vdRichMemoContext.h"
#include "lib/richview/engine/RVStyle.h"

namespace vd {

class TCustomRVData;
class TRichViewEdit;
class TvdRichMemoContext;
class TvdRichMemoCommandAction;

// ---- Applying lists (used by the list commands and the list dialogs) ------------------------------------

// Makes every paragraph of the selection (or the caret's paragraph) a list paragraph of `list`, as one undo
// step. A list without levels removes the lists instead. With `newList` the style is always added as a new
// copy, so its numbering starts afresh; otherwise the sheet's equal list style is taken (a numbered one only
// when no other paragraph uses it), and when the caret paragraph already belongs to a list, that whole list
// moves to the new format so its numbering goes on. Paragraphs that are list items keep their level (cut to
// the style's last level); the others take `level`. With `useStart` the first paragraph's numbering starts at
// `startFrom`. Answers the list style number applied; -1 when nothing was applied (read-only memo, no editor).
int ApplyMemoList(TvdRichMemoContext& context, const TRVListInfo& list, bool newList = false, bool useStart = false,
                  int startFrom = 1, int level = 0);
// Every paragraph of the document that belongs to list style `listNo` moves to the sheet's list style equal
// to `list` (added when there is none), with its level and start values, as one undo step. Answers the new
// list style number; -1 when `listNo` is not a list style or `list` has no levels.
int ChangeMemoList(TvdRichMemoContext& context, int listNo, const TRVListInfo& list);
// Removes the list from every paragraph of the selection (or the caret's), as one undo step.
void RemoveMemoLists(TvdRichMemoContext& context);
// The caret paragraph's list item starts the numbering again at `startFrom` (the items after it follow);
// false when the caret paragraph is not a list paragraph.
bool RestartMemoList(TvdRichMemoContext& context, int startFrom);

// ---- List styles -----------------------------------------------------------------------------------------

// Whether a list level shows a bullet (bullet, picture, image list, Unicode bullet); IsNumberedListType (the
// engine's RVStyle.h) tells a numbered one.
bool IsBulletListType(TRVListType type);

// A new nine-level list style of the memo's sheet class (a bulleted or a numbered one) measured with the text
// style's font: markers one default tab width apart for bullets, half of it for numbers; `bullet` (0: the
// default "·" in Symbol) is the level-0 bullet; `suffix` ends every number; `type` is level 0's numbering.
// Null when the text or the paragraph style is missing.
std::unique_ptr<TRVListInfo> BuildListStyle(const TRVStyle& sheet, const TFontInfo* textStyle,
                                            const TParaInfo* paraStyle, char16_t bullet, char16_t suffix,
                                            TRVListType type, bool numbering);
// The first list style whose style name is `name` (exact); -1 when none.
int FindListStyleByName(const TRVStyle& sheet, const std::u16string& name);
// The list of the paragraph that holds `item`: false when it is not a list paragraph, or when its level is
// of the other kind than `command` asks (kCmdBullets, kCmdNumbering; 0 asks for any kind). With true, `copy`
// is a copy of the list style.
bool getListInfo(const TCustomRVData& data, int item, int command, int& listNo, std::unique_ptr<TRVListInfo>& copy,
                 bool& useStart, int& startFrom, int& level);
// The list style equal to `list` in the sheet (its levels compared), or a copy added (not standard).
// `own` (the list the copy was made from) is preferred; a numbered list style that paragraphs of the
// editor's document use is never taken for another list, so two lists never merge their numbering.
int FindOrAddListStyle(TRichViewEdit& editor, const TRVListInfo& list, int own = -1);

// ---- Paragraphs ------------------------------------------------------------------------------------------

// The nearest item at or before `item` that starts a paragraph; -1 without data or when none.
int getFirstParaItemNo(const TCustomRVData* data, int item);
// The item before the next item that starts a paragraph or a line (`item` itself when it is the last).
int getLastParaItemNo(const TCustomRVData* data, int item);
// The selection starts at its paragraph's start (or right after its list marker) and ends at the end of
// the last item of its line.
bool OnlyWholeParagraphsInSelection(const TRichViewEdit& editor);
// The indent on the side the paragraph's text starts from: right for right-to-left paragraphs, else left.
int GetBiDiIndent(const TParaInfo& para);
void SetBiDiIndent(TParaInfo& para, int value);

// ---- Commands --------------------------------------------------------------------------------------------

// "Bullets" and "Numbering": removes the lists of the selection when the caret paragraph already is a list
// of that kind; otherwise continues a neighbouring list of that kind or starts a new one.
void ExecuteListCommand(TvdRichMemoContext& context, int command);
// "Increase Indent" (kCmdIncreaseIndent) and "Decrease Indent" (kCmdDecreaseIndent), from an action or from
// a key (Tab, Backspace): `key` becomes 0 when the key was used. Tab and Shift+Tab move a list item's level
// wherever the caret (or a selection inside list items) stands in it, and in a list's first item the whole
// list; Backspace only right after its marker.
void IncreaseDecreaseParaIndentOrListLevel(TvdRichMemoContext& context, int command, bool byKey, int& key);

// The memo's list feature: the "Bullets" and "Numbering" handler and "Bullets and Numbering..." (which asks
// the context's OnBulletsDialog for the list format); its state refresh checks "Bullets" and "Numbering" for
// the caret's list.
class TvdRichMemoLists final : public IvdRichMemoFeature {
 public:
  void Install(TvdRichMemoContext& context) override;
  void RefreshState(TvdRichMemoContext& context) override;
  bool ExecuteCommand(TvdRichMemoContext& context, TvdRichMemoAction& action) override;
};

// The name of the bullet list style applied last (the next new bullet list reuses it).
std::u16string& LastBulletStyle(TvdRichMemoContext& context);

}  // namespace vd
