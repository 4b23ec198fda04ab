// What the caller of a load, insert or write adds for the editor that takes or gives the content: a memo's
// permissions, picture request and default text style, and its naming of pictures when its document is
// written. A read calls back into its caller only through its permission tests and picture request (here or
// in the options: the memo's picture request loads the memo's pictures while the read runs), the options'
// document maker and the HTML reader's font measures; what a memo does after a load it does itself, on the
// document the read returned. The memo implements it and passes it wherever it loads into, inserts into or
// writes its own editor; a caller without one passes nothing (null), and the options alone
// decide.
//
//   TvdRichMemoReadContext context(memo);                       // the memo's (lib/richmemo)
//   TvdRichViewLoader::loadW(text, memo.Editor(), &options, nullptr, nullptr, &context);
//
// Every answer has a default that stands for "no memo", so an implementation overrides only what it adds.
#pragma once

#include "lib/richview/vdRVReadOptions.h"

namespace vd {

struct TvdVDFWriteSettings;
class TFontInfo;
struct TvdRVHTMLSaveOptions;

class IvdRVReadContext {
 public:
  // The content the editor takes: false when the context sets no limits (then only the options decide);
  // true with each permission set otherwise.
  virtual bool Permissions(bool& /*tables*/, bool& /*images*/, bool& /*smiles*/) const { return false; }
  // The picture request for pictures the options' request does not supply (empty: none).
  virtual TvdLoadPictureEvent PictureRequest() const { return {}; }
  // The text style a load into the editor reads unformatted text with (null: the view's font).
  virtual const TFontInfo* DefaultTextStyle() const { return nullptr; }
  // Whether the editor keeps a typing style of its own: then a load reduced to a default font moves the
  // loaded text off text style 0.
  virtual bool KeepsTypingStyle() const { return false; }
  // Writing the editor's document: how pictures go out as VDF (embedded, or by content id) and the styles
  // definitions are compared with; how pictures and smileys are named in HTML.
  virtual void PrepareVDFWrite(TvdVDFWriteSettings& /*settings*/) const {}
  virtual void PrepareHTMLWrite(TvdRVHTMLSaveOptions& /*options*/) const {}

 protected:
  ~IvdRVReadContext() = default;
};

// Permission tests of a read: false when the context forbids it; else true without options, else the option
// and not PlainText.
bool rvAllowedTables(const TvdRichViewLoaderParameters* options, const IvdRVReadContext* context);
bool rvAllowedImages(const TvdRichViewLoaderParameters* options, const IvdRVReadContext* context);
bool rvAllowedSmiles(const TvdRichViewLoaderParameters* options, const IvdRVReadContext* context);
// The picture request of a read: the options' OnLoadPicture, else the context's.
TvdLoadPictureEvent rvPictureRequest(const TvdRichViewLoaderParameters* options, const IvdRVReadContext* context);

}  // namespace vd
