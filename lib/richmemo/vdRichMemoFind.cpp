/*
 * Connects the context's search and replace hooks to the memo's editor. Both hooks fetch the
 * editor at call time, give up with false or 0 when there is none, and turn the panel's switches
 * into one option set for the search functions. Replacing also needs an editable memo.
 */
#include "lib/richmemo/vdRichMemoFind.h"

#include "lib/richmemo/edit/vdRichMemoSearch.h"

namespace vd {

namespace {

TRVESearchOptions searchOptions(bool down, bool matchCase, bool wholeWord) {
  return (down ? rvseoDown : 0) | (matchCase ? rvseoMatchCase : 0) | (wholeWord ? rvseoWholeWord : 0);
}

}  // namespace

void TvdRichMemoFind::Install(TvdRichMemoContext& context) {
  context.OnSearch = [](TvdRichMemoContext& c, const std::u16string& text, bool down, bool matchCase,
                        bool wholeWord) {
    TvdRichViewEdit* editor = c.Editor();
    if (!editor) return false;
    return MemoFindNext(*editor, TvdMemoSearchRequest{text, {}, searchOptions(down, matchCase, wholeWord)});
  };
  context.OnReplace = [](TvdRichMemoContext& c, const std::u16string& text, const std::u16string& replacement,
                         bool all, bool down, bool matchCase, bool wholeWord) {
    TvdRichViewEdit* editor = c.Editor();
    if (!editor || !c.CanEdit()) return 0;
    const TvdMemoSearchRequest request{text, replacement, searchOptions(down, matchCase, wholeWord)};
    const int replaced = all ? MemoReplaceAll(*editor, request) : MemoReplaceWord(*editor, request) ? 1 : 0;
    // Spelling is restarted just when text really changed, so a replace without a hit leaves the
    // running check alone.
    if (replaced > 0 && c.OnRestartSpelling) c.OnRestartSpelling(c);
    return replaced;
  };
}

}  // namespace vd
