// The memo's part of the rich-view loaders: which content a memo's editor takes (its options), the memo's
// picture request and its naming of pictures on writing, as the read context the memo passes wherever it
// loads into, inserts into or writes its own editor. It sees the memo through the memo's context: the
// options and default styles there, the pictures through the memo's picture interface.
//
//   TvdRichMemoReadContext context(memo);            // or (memo.Context()), as a feature has it
//   TvdRichViewLoader::insertW(text, memo.Editor(), true, &options, nullptr, &context);
#pragma once

#include <string>

#include "lib/richview/vdRVReadContext.h"

namespace vd {

class TvdRichMemo;
class TvdRichMemoContext;
class TCustomRVData;

// The memo's read context. Pass it only for the memo's own editor: its permissions, pictures and default text
// style are that editor's.
class TvdRichMemoReadContext final : public IvdRVReadContext {
 public:
  explicit TvdRichMemoReadContext(TvdRichMemoContext& context) : context_(context) {}
  explicit TvdRichMemoReadContext(TvdRichMemo& memo);

  bool Permissions(bool& tables, bool& images, bool& smiles) const override;
  TvdLoadPictureEvent PictureRequest() const override;
  const TFontInfo* DefaultTextStyle() const override;
  bool KeepsTypingStyle() const override { return true; }
  void PrepareVDFWrite(TvdVDFWriteSettings& settings) const override;
  void PrepareHTMLWrite(TvdRVHTMLSaveOptions& options) const override;

 private:
  TvdRichMemoContext& context_;
};

// The memo's naming of a picture of its document in HTML: a smiley by the smiley export mode, a picture
// named "<img ... cid=...>" by that content id, and, while the memo has OnSavePicture, a picture of its
// picture list by its content id (OnSavePicture is told); false leaves the picture to the writer.
bool memoHTMLPictureSource(TvdRichMemoContext& context, const TCustomRVData& data, int item, std::string& source);

}  // namespace vd
