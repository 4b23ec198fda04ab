// The memo's part of the rich-view loaders: which content a memo's editor takes (its options), the memo's
// picture request and its naming of pictures on writing, as the read context the memo passes wherever it
// loads into, inserts into or writes its own editor.
//
//   TvdRichMemoReadContext context(memo);
//   TvdRichViewLoader::insertW(text, memo.Editor(), true, &options, nullptr, &context);
#pragma once

#include <string>

#include "lib/richview/vdRVReadContext.h"

namespace vd {

class TvdRichMemo;
class TCustomRVData;

// The memo's read context. Pass it only for the memo's own editor: its permissions, pictures and default text
// style are that editor's.
class TvdRichMemoReadContext final : public IvdRVReadContext {
 public:
  explicit TvdRichMemoReadContext(TvdRichMemo& memo) : memo_(memo) {}

  bool Permissions(bool& tables, bool& images, bool& smiles) const override;
  TvdLoadPictureEvent PictureRequest() const override;
  const TFontInfo* DefaultTextStyle() const override;
  bool KeepsTypingStyle() const override { return true; }
  void PrepareVDFWrite(TvdVDFWriteSettings& settings) const override;
  void PrepareHTMLWrite(TvdRVHTMLSaveOptions& options) const override;

 private:
  TvdRichMemo& memo_;
};

// The memo's naming of a picture of its document in HTML: a smiley by the smiley export mode, a picture
// named "<img ... cid=...>" by that content id, and, while the memo has OnSavePicture, a picture of its
// picture list by its content id (OnSavePicture is told); false leaves the picture to the writer.
bool memoHTMLPictureSource(TvdRichMemo& memo, const TCustomRVData& data, int item, std::string& source);


}  // namespace vd
