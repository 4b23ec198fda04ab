// Small previews of rich-view documents for the memo's list dialogs: a document is laid out at the picture's
// width and its first page painted into the picture. Also the list-level helpers the dialogs share.
#pragma once

#include <QColor>
#include <QImage>
#include <QSize>

#include <string>
#include <string_view>

#include "lib/richview/engine/RVStyle.h"

namespace vd {

class TRVDocument;

// The document laid out at `size`'s width, its first page (the picture's height) painted on `background`.
QImage paintRVDocumentPage(TRVDocument& document, QSize size, const QColor& background);

// Round to the nearest integer, halves to even (as the list dialogs' indent arithmetic does).
int roundHalfEven(double value);

// The list types the dialogs treat as numbered: decimal, letters, roman numerals (3 to 7), and with
// `withCounter` the image-list counter (8) as well.
bool isNumberedListType(TRVListType type, bool withCounter);

// A marker font size that a preview can draw: at least 1, at most 72 points.
int previewMarkerSize(int size);

// Whether the font family is installed (else the text is drawn with a substitute font).
bool isFontInstalled(std::u16string_view family);

}  // namespace vd
