// The memo's part of the rich-view loaders: which content a memo's editor takes (its options), the memo's
// picture request, and what every load into a memo's editor ends with (smileys by the memo's options).
#pragma once

namespace vd {

class TvdRichMemo;
class TRichViewEdit;

// Fills the loaders' memo slots; run once by the memo module's start.
void installRichMemoLoaderHooks();

// The smiley step of a load into the memo's editor: without smileys allowed every smiley item becomes its
// text; with smileys and automatic replacement the smileys' texts in the document become smiley pictures
// (only after a blank or at an item's start).
void applyMemoSmileys(TvdRichMemo& memo);

}  // namespace vd
