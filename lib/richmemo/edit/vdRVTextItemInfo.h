// What the memo keeps with a text item beyond the engine's own record: an optional list of marked ranges
// of the item's text (the memo editor fills it, e.g. with misspelt words), found again by a position.
// The memo's document class keeps one per text item (TvdRichViewEditRVData::GetTextItemInfo).
#pragma once

#include <optional>
#include <vector>

namespace vd {

struct TvdRVTextRange {
  int Start = 0;
  int Length = 0;
};

class TvdRVTextItemInfo {
 public:
  // No list until the editor marks something.
  std::optional<std::vector<TvdRVTextRange>> Ranges;
  // The spelling pass's marks of the item (TvdRichViewEditSpellingThread): being checked, spell-checked,
  // holds the unfinished word under the caret.
  static constexpr unsigned char SpellBeingChecked = 1;
  static constexpr unsigned char SpellChecked = 2;
  static constexpr unsigned char SpellCaretWord = 4;
  unsigned char SpellState = 0;

  // Searching from the last range to the first, the first with Start <= position <= Start + Length: its
  // start, length and index, and true. Without a match or without a list: -1 for all three and false.
  bool FindRange(int position, int& start, int& length, int& index) const;
};

}  // namespace vd
