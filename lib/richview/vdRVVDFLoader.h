// The loader of VDF text (the product's own markup; "<vdf" at the start): the framework picks it by format
// detection, or a caller names it. The reading itself is TvdVDFReader's (vdRVVDFReader.h).
#pragma once

#include "lib/richview/vdRVLoaders.h"

namespace vd {

class TvdRichViewVDFLoader : public TvdRichViewLoader {
 public:
  static const TvdRichViewLoaderClass& Class();

  // Encodings 1, 2 and 4; "Invalid parameters." for any other. The content is added to the target.
  bool readStream(TStream& stream, int encoding, TRichViewEdit* editor, TvdRVReadTarget& target, TRVStyle* sheet,
                  TvdRichViewLoaderParameters* options) override;
  // A UTF-16 text; false for an empty text or without a sheet. With ClearViewColor the document that received
  // the text loses its colour.
  bool readText(const char16_t* text, int64_t length, TRichViewEdit* editor, TvdRVReadTarget& target,
                TRVStyle* sheet, TvdRichViewLoaderParameters* options) override;

 private:
  bool read(std::u16string_view text, TvdRVReadTarget& target, TRVStyle* sheet,
            TvdRichViewLoaderParameters* options);
};

}  // namespace vd
