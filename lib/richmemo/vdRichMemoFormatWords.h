// The word around the editor's caret for the formatting commands, as document positions (kept apart from the
// memo's header, whose word record is its own).
#pragma once

namespace vd {

class TRichViewEdit;

// The word that holds the caret (from before its first character to before its last one, also across the
// text items it spans), as positions [start, end) of the editor's QTextDocument; false with a selection,
// and when the caret stands between delimiters or outside any word.
bool WordAroundCaret(const TRichViewEdit& editor, int& start, int& end);

}  // namespace vd

namespace vd {

// The end (document position after its last character) of the word one character right of the caret, for
// Ctrl+Delete; false when there is none or something is selected.
bool WordEndRightOfCaret(const TRichViewEdit& editor, int& end);

}  // namespace vd
