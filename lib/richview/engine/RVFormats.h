// The engine's pieces of Qt formats that need no document: colours and fonts from the style sheet's values,
// and the marks that keep neighbouring items of one style apart. The formats a document derives from its style
// sheet, and the object handler that lays out and draws its non-text items, are the document's (RVData.h).
// Used by the item layer and the views.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextFormat>
#include <string_view>

#include "lib/richview/engine/RVStyle.h"

class QTextDocument;

namespace vd {
namespace rvformat {

// A TColor (BGR, or a system colour) as a Qt colour; clNone gives `none`.
QColor ToQColor(TColor color, const QColor& none = QColor());
QFont FontOf(const TFontInfo& style);
QFont FontOf(const TRVMarkerFont& font);

// How a list marker's text shows in its font. Markers in the symbol fonts (Symbol, Wingdings) name their glyphs
// by the fonts' own codes; where such a font is not installed (the face Qt finds for the name is another one,
// which may lack the character or draw a letter for its code), the marker shows the Unicode character that looks
// the same, in the default face with the font's size and style. The memo's markers and the pictures of bullets
// its dialogs draw both take it from here, so that both show the same.
struct TMarkerLook {
  QFont font;
  QString text;
};
TMarkerLook MarkerLookOf(const TRVMarkerFont& font, std::u16string_view text);

// The mark of a text format.
int MarkOf(const QTextFormat& format);
// Whether two formats are of the same text item apart from their marks: style, tag, name, tab and leader.
bool SameItemStyle(const QTextFormat& a, const QTextFormat& b);
// A text or tab format (object characters are not), placeholders included.
bool IsTextFormat(const QTextFormat& format);
// `format` with the smallest mark that none of the given neighbours of the same item style has (null:
// no such neighbour), so that it makes an item of its own between them.
QTextCharFormat ApartFrom(QTextCharFormat format, const QTextCharFormat* left, const QTextCharFormat* right);
// Gives the text characters of [from, to) of `document`, one item's, a mark that neither neighbour of the
// same item style in their paragraph has, so that the item does not run together with them (RVData.cpp).
void KeepApart(QTextDocument* document, int from, int to);
// Where the item whose characters start at `from` ends (at most `limit`, never past its paragraph), and where
// the item whose characters end at `to` starts (at least `limit`).
int ItemRunEnd(QTextDocument* document, int from, int limit);
int ItemRunStart(QTextDocument* document, int to, int limit);

}  // namespace rvformat
}  // namespace vd
