// The word around a position of the memo's document, found across the text items of its paragraph (so a
// word that formatting splits over several items is one word), and the document text between two
// positions.
//
//   TWordInfo word = WordAt(editor.Document(), item, offset);   // word.Text, word.StartItem, ...
//   std::u16string text = GetTextInBounds(editor.Document(), 0, 1, 2, 3);
#pragma once

#include <QRect>
#include <string>

namespace vd {

class TCustomRVData;
class TRichViewEdit;

// A word: its text, where it starts and where it ends (item and 1-based offset of its first and of its last
// character), and whether any item it passes is a link. BeginsSentence is for the memo to decide.
struct TWordInfo {
  std::u16string Text;
  int StartItem = 0;
  int StartOffset = 0;
  int EndItem = 0;
  int EndOffset = 0;
  bool InLink = false;
  bool BeginsSentence = false;
  unsigned char SpellState = 0;  // the spelling pass's verdict: 0 correct, 1 misspelt, 2 the word lies in one item
  // Document positions of its first character and after its last (WordAtPosition; -1 from WordAt).
  int StartPos = -1;
  int EndPos = -1;
};

// The word at a caret position (item, offset as the editor counts it: 1 before the first character). A
// position right after a word takes that word. Not a text item: all positions 0 and no text; an empty text
// item, or a position between delimiters: start and end offset at the position, no text.
TWordInfo WordAt(const TCustomRVData& data, int item, int offset);

// The word around a document position of the editor, read from the characters of that position's paragraph
// alone, so that it costs the paragraph and never the document's item list: the word WordAt finds (a
// position right after a word takes that word; pictures, tabs and line breaks end words), with StartPos and
// EndPos set and no item fields. No word: no text, both positions at `position`.
TWordInfo WordAtPosition(const TRichViewEdit& editor, int position);

// The text from position 1 up to position 2 (exclusive), positions swapped when the second comes first;
// empty when either item lies beyond the container.
std::u16string GetTextInBounds(const TCustomRVData& data, int item1, int offset1, int offset2, int item2);

// The rectangle of `length` characters from `offset` (1-based) of a text item, in document coordinates (the
// line's top and height, the characters' left and right); an empty rectangle without editor or data, for an
// item outside the data or one that is no text.
QRect getRVWordRect(const TRichViewEdit* editor, const TCustomRVData* data, int offset, int item, int length);

}  // namespace vd
