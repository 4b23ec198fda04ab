/*
 * Gives loaders one way to reach the document, style, editor and formatting of either view class
 * through a QTextEdit pointer, and copies a widget font into a text style. The accessors build on
 * rvViewDocument, so a null or foreign view yields null.
 */
#include "lib/richview/vdRVViews.h"

#include <QFont>
#include <QFontInfo>

#include "lib/richview/engine/RVStyle.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/engine/ui/RichViewEdit.h"

namespace vd {

TRVDocument* rvViewDocument(QTextEdit* view) {
  if (auto* v = qobject_cast<TRichView*>(view)) return &v->Document();
  if (auto* e = qobject_cast<TRichViewEdit*>(view)) return &e->Document();
  return nullptr;
}

TRVStyle* rvViewStyle(QTextEdit* view) {
  TRVDocument* document = rvViewDocument(view);
  return document ? document->Style() : nullptr;
}

TRichViewEdit* rvViewEditor(QTextEdit* view) { return qobject_cast<TRichViewEdit*>(view); }

bool rvIsView(QTextEdit* view) { return rvViewDocument(view) != nullptr; }

void rvViewFormat(QTextEdit* view) {
  if (auto* v = qobject_cast<TRichView*>(view)) v->Format();
  else if (auto* e = qobject_cast<TRichViewEdit*>(view)) e->Format();
}

void fontInfoFromQFont(const QFont& font, TFontInfo& style) {
  style.FontName = font.family().toStdU16String();
  // pointSize() is -1 for a font sized in pixels; QFontInfo then supplies the size in points, and
  // 10 is the last resort.
  const int points = font.pointSize() > 0 ? font.pointSize() : QFontInfo(font).pointSize();
  style.Size = points > 0 ? points : 10;
  TFontStyles bits = 0;
  if (font.bold()) bits |= fsBold;
  if (font.italic()) bits |= fsItalic;
  if (font.underline()) bits |= fsUnderline;
  if (font.strikeOut()) bits |= fsStrikeOut;
  style.Style = bits;
  style.Color = rvclWindowText;
}

}  // namespace vd
