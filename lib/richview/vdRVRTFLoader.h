// The loader of RTF ("{\rtf" at the start): the framework picks it by format detection, or a caller names it.
// It reads through the engine's RTF reader (lib/richview/engine/rtf) and answers that reader's result, so a
// damaged or hostile file fails the load and leaves the view as it was. After the load it can flatten list
// markers into " - " and, for plain text, give every text and paragraph the look of the first style.
#pragma once

#include <string>

#include "lib/richview/vdRVLoaders.h"

namespace vd {

class TvdRichViewRTFLoader : public TvdRichViewLoader {
 public:
  static const TvdRichViewLoaderClass& Class();

  // Encodings 1 and 2 (both read as bytes); "Invalid parameters." for any other. False when the sheet is
  // missing or the RTF reader refused the text (LastError says why).
  bool readStream(TStream& stream, int encoding, TRichViewEdit* editor, TvdRVReadTarget& target, TRVStyle* sheet,
                  TvdRichViewLoaderParameters* options) override;
  // The base after-load; then, with options unless KeepParagraphStyle keeps the formatting: list markers
  // become text, with PlainText every text style takes text style 0's look (keeping its direction) and every
  // paragraph style paragraph style 0's (keeping alignment and direction), and styles that became equal
  // become one (items that then have one style and link join), as a second read would make them.
  void afterLoad(QTextEdit* view, TvdRichViewLoaderParameters* options, IvdRVReadContext* context) override;
  void afterLoadDocument(TRVDocument& document, TvdRichViewLoaderParameters* options) override;
  // The flattening of afterLoad, on a document no view shows yet.
  void afterReadDocument(TRVDocument& document, const TvdRichViewLoaderParameters* options) override;

  // The reader's message when the last read failed.
  const std::string& LastError() const { return lastError_; }
  std::string failureReason() const override { return lastError_; }

 private:
  std::string lastError_;
};

// Deletes every list marker of the view's document; a text item after one gets " - " in front. The form on a
// document answers whether it had any.
void markersToText(QTextEdit* view);
bool markersToText(TRVDocument& document);

}  // namespace vd
