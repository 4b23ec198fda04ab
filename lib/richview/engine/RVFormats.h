// How the engine derives what its characters, paragraphs and tables look like from the style sheet, and
// the object handler that lays out and draws its non-text items. Used by the item layer and the views.
#pragma once

#include <QColor>
#include <QFont>
#include <QTextFormat>
#include <string_view>

#include "lib/richview/engine/RVStyle.h"

class QTextDocument;

namespace vd {

class TRVDocument;
class TRVTableItemInfo;

namespace rvformat {

// A TColor (BGR, or a system colour) as a Qt colour; clNone gives `none`.
QColor ToQColor(TColor color, const QColor& none = QColor());
QFont FontOf(const TFontInfo& style);
QFont FontOf(const TRVMarkerFont& font);

// The full format of a text item's characters: identity and style number plus the visible look.
QTextCharFormat TextCharFormat(const TRVDocument& document, int styleNo, int64_t id, std::u16string_view tag,
                               std::u16string_view name);
// The format of a non-text item's object character.
QTextCharFormat ObjectCharFormat(const TRVDocument& document, int kind, int64_t id, std::u16string_view tag,
                                 std::u16string_view name);
// The same engine properties with the look derived again from the style sheet.
QTextCharFormat Rederive(const TRVDocument& document, const QTextCharFormat& old);
QTextTableFormat TableFormat(const TRVDocument& document, const TRVTableItemInfo& table);

// Makes the document's layout use the engine's object handler (again after a view replaced the layout).
void RegisterHandler(QTextDocument* document);

}  // namespace rvformat
}  // namespace vd
