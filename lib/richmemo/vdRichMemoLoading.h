// The memo's part of the rich-view loaders: which content a memo's editor takes (its options), the memo's
// picture request, and what every load into a memo's editor ends with (smileys by the memo's options).
#pragma once

#include <string>

namespace vd {

class TvdRichMemo;
class TRichViewEdit;
class TCustomRVData;

// The memo's naming of a picture of its document in HTML: a smiley by the smiley export mode, a picture
// named "<img ... cid=...>" by that content id, and, while the memo has OnSavePicture, a picture of its
// picture list by its content id (OnSavePicture is told); false leaves the picture to the writer.
bool memoHTMLPictureSource(TvdRichMemo& memo, const TCustomRVData& data, int item, std::string& source);

// Fills the loaders' memo slots; run once by the memo module's start.
void installRichMemoLoaderHooks();

// The smiley step of a load into the memo's editor: without smileys allowed every smiley item becomes its
// text; with smileys and automatic replacement the smileys' texts in the document become smiley pictures
// (only after a blank or at an item's start).
void applyMemoSmileys(TvdRichMemo& memo);

}  // namespace vd
