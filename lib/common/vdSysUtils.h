// Cuts a UTF-16 text into runs of one reading direction, so that document loaders can put each run into an
// item of its own with its own direction: GetTextItems for plain text, GetReordered for the HTML filler.
// FirstStrongDirIsRTL answers the direction of a text's first strongly directional character.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vd {

struct TTextItem {
  int32_t Start = 1;  // 1-based character position
  int32_t Length = 0;
  uint8_t LeftToRight = 1;
};
using TTextItemArray = std::vector<TTextItem>;

// Direction runs after the characters' classes: strong characters start runs, digits keep the direction of
// the character before them, neutral runs between two runs of one direction join it and otherwise take the
// paragraph direction; a CR or LF goes back to the paragraph direction. With `bracketsFollowContext` a
// bracket pair takes the direction in force at its opening bracket and keeps its place inside a run of the
// other direction. Items are written in list order; together they cover the whole text.
TTextItemArray GetTextItems(std::u16string_view text, bool leftToRightParagraph, bool bracketsFollowContext);

// Runs in one pass for the HTML filler: letters by direction, numbers grouped with their terminators
// ("#", "$", "%") and single separators ("+", ",", "-", ".", "/", ":") so that "12.5%" stays one
// left-to-right run in a right-to-left paragraph. `startDirection` 1 starts left to right, 2 right to left,
// anything else with the paragraph. Runs of one direction are joined; items are in text order. An empty text
// gives no items.
TTextItemArray GetReordered(std::u16string_view text, bool rightToLeftParagraph, int startDirection);

// 1 when the first strongly directional character among the first `length` characters (stopping at a NUL)
// reads right to left, 0 when it reads left to right, `defaultValue` when there is none.
int FirstStrongDirIsRTL(const char16_t* text, int64_t length, int defaultValue);

// Whether a Hebrew or Arabic keyboard layout is installed.
bool keyboardLayoutsHasRTL();

}  // namespace vd
