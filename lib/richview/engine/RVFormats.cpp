#include "lib/richview/engine/RVFormats.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextObjectInterface>

#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVProps.h"
#include "lib/richview/engine/RVTable.h"

namespace vd::rvformat {

namespace {
QString qs(std::u16string_view s) {
  return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}
}  // namespace

QColor ToQColor(TColor color, const QColor& none) {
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
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

QFont FontOf(const TFontInfo& style) {
  QFont font(QString::fromStdU16String(style.FontName));
  // Qt takes the first installed family of the list, so the fallback shows only while the font is missing.
  if (!style.FallbackFontName.empty())
    font.setFamilies({QString::fromStdU16String(style.FontName), QString::fromStdU16String(style.FallbackFontName)});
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

QTextCharFormat TextCharFormat(const TRVDocument& document, int styleNo, int mark, std::u16string_view tag,
                               std::u16string_view name) {
  QTextCharFormat f = document.ItemTextFormat(styleNo, mark);
  if (!tag.empty()) {
    const QString text = qs(tag);  // one string, shared by both properties
    f.setProperty(rvprop::Tag, text);
    if (f.isAnchor()) f.setAnchorHref(text);
  }
  if (!name.empty()) f.setProperty(rvprop::Name, qs(name));
  return f;
}

QTextCharFormat ObjectCharFormat(const TRVDocument& document, int kind, int64_t id, std::u16string_view tag,
                                 std::u16string_view name) {
  // A list marker measures and draws itself in its level's font, on the baseline: its format needs no look of
  // its own, and every marker has a format of its own (its identity), kept once per list item.
  QTextCharFormat f = kind == rvsListMarker ? QTextCharFormat() : document.TextFormat(0);
  if (kind != rvsListMarker) f.setAnchor(false);
  f.setObjectType(rvprop::ObjectType);
  f.setProperty(rvprop::ItemId, rvprop::IdValue(id));
  f.setProperty(rvprop::StyleNo, kind);
  if (!tag.empty()) {
    f.setProperty(rvprop::Tag, qs(tag));
    if (kind == rvsHotPicture) {
      f.setAnchor(true);
      f.setAnchorHref(qs(tag));
    }
  }
  if (!name.empty()) f.setProperty(rvprop::Name, qs(name));
  if (kind == rvsListMarker) f.setVerticalAlignment(QTextCharFormat::AlignBaseline);
  return f;
}

int MarkOf(const QTextFormat& format) { return format.intProperty(rvprop::Mark); }

bool IsTextFormat(const QTextFormat& format) {
  return format.objectType() != rvprop::ObjectType || format.boolProperty(rvprop::Placeholder);
}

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
    if (neighbour && SameItemStyle(format, *neighbour)) taken[std::clamp(MarkOf(*neighbour), 0, rvprop::MarkCount - 1)] = true;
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

QTextCharFormat Rederive(const TRVDocument& document, const QTextCharFormat& old) {
  const int64_t id = old.property(rvprop::ItemId).toLongLong();
  const int styleNo = old.hasProperty(rvprop::StyleNo) ? old.intProperty(rvprop::StyleNo) : 0;
  const std::u16string tag = old.stringProperty(rvprop::Tag).toStdU16String();
  const std::u16string name = old.stringProperty(rvprop::Name).toStdU16String();
  QTextCharFormat f;
  if (old.objectType() == rvprop::ObjectType && !old.boolProperty(rvprop::Placeholder)) {
    f = ObjectCharFormat(document, styleNo, id, tag, name);
  } else {
    f = TextCharFormat(document, styleNo < 0 ? 0 : styleNo, MarkOf(old), tag, name);
    // The line-break character of an object item names its object.
    if (id != 0) f.setProperty(rvprop::ItemId, rvprop::IdValue(id));
    f.setProperty(rvprop::StyleNo, styleNo);
    if (old.objectType() == rvprop::ObjectType) {
      f.setObjectType(rvprop::ObjectType);
      f.setProperty(rvprop::Placeholder, true);
    }
  }
  if (old.boolProperty(rvprop::Tab)) f.setProperty(rvprop::Tab, true);
  if (old.boolProperty(rvprop::Split)) f.setProperty(rvprop::Split, true);
  if (old.hasProperty(rvprop::Leader)) f.setProperty(rvprop::Leader, old.property(rvprop::Leader));
  return f;
}

QTextTableFormat TableFormat(const TRVDocument& document, const TRVTableItemInfo& table) {
  (void)document;
  QTextTableFormat f;
  f.setBorder(table.BorderWidth > 0 ? table.BorderWidth : (table.CellBorderWidth > 0 ? 0.0 : 0.0));
  f.setBorderStyle(table.BorderWidth > 0 ? QTextFrameFormat::BorderStyle_Solid : QTextFrameFormat::BorderStyle_None);
  f.setBorderBrush(ToQColor(table.BorderColor, Qt::black));
  f.setCellPadding(table.CellPadding);
  f.setCellSpacing(std::max(table.CellHSpacing, table.CellVSpacing));
  f.setBorderCollapse(false);
  if (table.Color != clNone) f.setBackground(ToQColor(table.Color));
  if (table.BestWidth > 0)
    f.setWidth(QTextLength(QTextLength::FixedLength, table.BestWidth));
  else if (table.BestWidth < 0)
    f.setWidth(QTextLength(QTextLength::PercentageLength, -table.BestWidth));
  return f;
}

namespace {

// Lays out and draws the engine's object characters through the items' own Measure and Draw.
class ObjectHandler : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)

 public:
  using QObject::QObject;

  QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override {
    (void)posInDocument;
    if (format.boolProperty(rvprop::Placeholder)) return {0, 0};
    TRVDocument* owner = TRVDocument::Of(doc);
    if (!owner) return {0, 0};
    TCustomRVItemInfo* item = owner->Object(format.property(rvprop::ItemId).toLongLong());
    if (!item) return {0, 0};
    double width = doc->textWidth();
    if (width <= 0) width = doc->pageSize().width();
    if (width <= 0) width = 400;
    width -= 2 * doc->documentMargin() + 2;
    return item->Measure(*owner, std::max(1.0, width));
  }

  void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                  const QTextFormat& format) override {
    (void)posInDocument;
    if (format.boolProperty(rvprop::Placeholder)) return;
    TRVDocument* owner = TRVDocument::Of(doc);
    if (!owner) return;
    TCustomRVItemInfo* item = owner->Object(format.property(rvprop::ItemId).toLongLong());
    if (item) item->Draw(*painter, rect, *owner);
  }
};

}  // namespace

void RegisterHandler(QTextDocument* document) {
  QAbstractTextDocumentLayout* layout = document->documentLayout();
  const char* key = "vdRVObjectHandler";
  if (layout->property(key).value<QObject*>() != nullptr) return;
  auto* handler = new ObjectHandler(layout);
  layout->registerHandler(rvprop::ObjectType, handler);
  layout->setProperty(key, QVariant::fromValue<QObject*>(handler));
}

}  // namespace vd::rvformat

#include "RVFormats.moc"
