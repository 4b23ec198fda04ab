/*
 * Turns style records into Qt colours and fonts, and compares character formats to decide whether
 * neighbouring text belongs to one item. Two adjacent items of equal style would look like one
 * run, so ApartFrom gives the new one a different Mark; SameItemStyle tells it which neighbours
 * matter.
 */
#include "lib/richview/engine/RVFormats.h"

#include <QFontInfo>

#include "lib/common/vdSymbolFonts.h"
#include "lib/richview/engine/RVProps.h"

namespace vd::rvformat {

QColor ToQColor(TColor color, const QColor& none) {
  // Tested first, as the code below would turn clNone into a real colour.
  if (color == clNone) return none;
  if (color < 0) {
    switch (color) {
      case rvclWindow:
        return QColor(Qt::white);
      case rvclWindowText:
        return QColor(Qt::black);
      default:
        return QColor(Qt::black);
    }
  }
  // Red is in the lowest byte: 0xFF8000 gives red 0, green 128, blue 255.
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

QFont FontOf(const TFontInfo& style) {
  QFont font(QString::fromStdU16String(style.FontName));
  // Qt takes the first installed family of the list, so the fallback shows only while the font is missing.
  if (!style.FallbackFontName.empty())
    font.setFamilies({QString::fromStdU16String(style.FontName), QString::fromStdU16String(style.FallbackFontName)});
  // Qt rejects point sizes of zero or less, so the size is raised to at least 1.
  font.setPointSize(std::max(1, style.Size));
  font.setBold(style.Style & fsBold);
  font.setItalic(style.Style & fsItalic);
  font.setUnderline(style.Style & fsUnderline);
  font.setStrikeOut(style.Style & fsStrikeOut);
  return font;
}

QFont FontOf(const TRVMarkerFont& f) {
  QFont font(QString::fromStdU16String(f.Name));
  font.setPointSize(std::max(1, f.Size));
  font.setBold(f.Style & fsBold);
  font.setItalic(f.Style & fsItalic);
  font.setUnderline(f.Style & fsUnderline);
  font.setStrikeOut(f.Style & fsStrikeOut);
  return font;
}

TMarkerLook MarkerLookOf(const TRVMarkerFont& f, std::u16string_view text) {
  TMarkerLook look{FontOf(f), QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()))};
  const TSymbolFont symbolFont = SymbolFontOf(f.Name);
  // QFontInfo reports the family really in use; a different name means the symbol font is missing.
  // Text and family then change together, since symbol codes in an ordinary font would show as
  // unrelated characters.
  if (symbolFont != TSymbolFont::None &&
      QFontInfo(look.font).family().compare(QString::fromStdU16String(f.Name), Qt::CaseInsensitive) != 0) {
    for (QChar& c : look.text) c = QChar(SymbolFontBullet(symbolFont, c.unicode()));
    look.font.setFamily(QFont().family());
  }
  return look;
}

int MarkOf(const QTextFormat& format) { return format.intProperty(rvprop::Mark); }

bool IsTextFormat(const QTextFormat& format) {
  return format.objectType() != rvprop::ObjectType || format.boolProperty(rvprop::Placeholder);
}

// Mark is not compared, so items that differ in nothing else still match. A missing or negative
// style number counts as 0, and real objects match nothing.
bool SameItemStyle(const QTextFormat& a, const QTextFormat& b) {
  if (!IsTextFormat(a) || !IsTextFormat(b)) return false;
  auto styleOf = [](const QTextFormat& f) {
    return f.hasProperty(rvprop::StyleNo) ? std::max(0, f.intProperty(rvprop::StyleNo)) : 0;
  };
  return styleOf(a) == styleOf(b) && a.boolProperty(rvprop::Tab) == b.boolProperty(rvprop::Tab) &&
         a.stringProperty(rvprop::Tag) == b.stringProperty(rvprop::Tag) &&
         a.stringProperty(rvprop::Name) == b.stringProperty(rvprop::Name) &&
         a.stringProperty(rvprop::Leader) == b.stringProperty(rvprop::Leader);
}

QTextCharFormat ApartFrom(QTextCharFormat format, const QTextCharFormat* left, const QTextCharFormat* right) {
  bool taken[rvprop::MarkCount] = {};
  for (const QTextCharFormat* neighbour : {left, right})
    if (neighbour && SameItemStyle(format, *neighbour))
      taken[std::clamp(MarkOf(*neighbour), 0, rvprop::MarkCount - 1)] = true;
  // Takes the lowest free mark: neighbours holding 0 and 2 give 1. The last mark is accepted
  // without a test.
  int mark = 0;
  while (mark + 1 < rvprop::MarkCount && taken[mark]) ++mark;
  // Left untouched when the mark is already right, so that it stays the shared format it came as.
  if (mark == MarkOf(format)) return format;
  if (mark > 0)
    format.setProperty(rvprop::Mark, mark);
  else
    format.clearProperty(rvprop::Mark);
  return format;
}

}  // namespace vd::rvformat
