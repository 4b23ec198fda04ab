// The rich-view items that are not text: breaks (horizontal rules), pictures and hot pictures, list markers,
// check points, control placeholders; tables are in RVTable.h. A document keeps one object per such item
// (TRVDocument owns it); the item's character in the QTextDocument names it by the item's identity. Text
// and tab items have no object: their style number, tag and name live in the characters' formats.
//
// Custom kinds (the memo's smileys, the HTML import's rules) derive from these classes, give their own
// StyleNo and override Clone, Measure, Draw and DumpProperties.
#pragma once

#include <QImage>
#include <QSizeF>
#include <functional>
#include <memory>
#include <string>

#include "lib/richview/engine/RVTypes.h"

class QPainter;
class QRectF;

namespace vd {

class TRVDocument;
class TRVStyle;

// What an item asks of the document it is measured and drawn in, and all it needs of it; the document's module
// answers (RVDocument.cpp).
// The style sheet (null when the document has none).
const TRVStyle* StyleSheetOf(const TRVDocument& document);
// The document's answer to a request for the picture named `name` (null when it asks no one).
QImage RequestPicture(const TRVDocument& document, const std::u16string& name);
// Numbers the document's list markers again when it changed since the last time.
void UpdateListNumbering(const TRVDocument& document);

class TCustomRVItemInfo {
 public:
  explicit TCustomRVItemInfo(int styleNo) : StyleNo(styleNo) {}
  virtual ~TCustomRVItemInfo() = default;

  // The item's kind (a negative rvs* number).
  int StyleNo;

  virtual std::unique_ptr<TCustomRVItemInfo> Clone() const = 0;
  // An item that always stands on its own line across the width (breaks, tables).
  virtual bool FullWidth() const { return false; }
  // Size in pixels when laid out in `document` with `availableWidth` pixels across.
  virtual QSizeF Measure(const TRVDocument& document, double availableWidth) const;
  virtual void Draw(QPainter& painter, const QRectF& rect, const TRVDocument& document) const;
  // Kind-specific properties for the document dump, as " key=value" pairs.
  virtual std::string DumpProperties() const { return {}; }
};

// A break: a horizontal line across the paragraph.
class TRVBreakItemInfo : public TCustomRVItemInfo {
 public:
  TRVBreakItemInfo() : TCustomRVItemInfo(rvsBreak) {}
  TColor Color = clNone;  // none: the text colour
  uint8_t LineWidth = 1;
  TRVBreakStyle Style = rvbsLine;

  std::unique_ptr<TCustomRVItemInfo> Clone() const override;
  bool FullWidth() const override { return true; }
  QSizeF Measure(const TRVDocument& document, double availableWidth) const override;
  void Draw(QPainter& painter, const QRectF& rect, const TRVDocument& document) const override;
  std::string DumpProperties() const override;

 protected:
  explicit TRVBreakItemInfo(int styleNo) : TCustomRVItemInfo(styleNo) {}
};

// A picture (rvsPicture) or a hot picture (rvsHotPicture, a picture that acts as a link).
class TRVGraphicItemInfo : public TCustomRVItemInfo {
 public:
  explicit TRVGraphicItemInfo(bool hot = false) : TCustomRVItemInfo(hot ? rvsHotPicture : rvsPicture) {}
  // The picture; when null, the document's picture request is asked by the item's name when it is drawn.
  QImage Image;
  int ImageWidth = 0;   // 0: the picture's own width
  int ImageHeight = 0;  // 0: the picture's own height
  int Spacing = 1;      // pixels around the picture
  TRVVAlign VAlign = rvvaBottom;
  std::u16string Name;  // copy of the item's name, for the picture request

  std::unique_ptr<TCustomRVItemInfo> Clone() const override;
  QSizeF Measure(const TRVDocument& document, double availableWidth) const override;
  void Draw(QPainter& painter, const QRectF& rect, const TRVDocument& document) const override;
  std::string DumpProperties() const override;

 protected:
  TRVGraphicItemInfo(int styleNo, bool) : TCustomRVItemInfo(styleNo) {}
  const QImage& Resolved(const TRVDocument& document) const;
  mutable QImage requested_;
};

// A list marker: the first item of a list paragraph, drawn with its level's marker font. Its number counts
// the markers of the same list and level before it, from the level's start value, or from StartFrom when
// Reset is set.
class TRVMarkerItemInfo : public TCustomRVItemInfo {
 public:
  TRVMarkerItemInfo() : TCustomRVItemInfo(rvsListMarker) {}
  int ListNo = -1;
  int Level = 0;
  int StartFrom = 1;
  bool Reset = false;  // use StartFrom instead of continuing the list

  // Set by the document's numbering: the counter and the marker text.
  int Counter = 0;
  std::u16string MarkerText;

  std::unique_ptr<TCustomRVItemInfo> Clone() const override;
  QSizeF Measure(const TRVDocument& document, double availableWidth) const override;
  void Draw(QPainter& painter, const QRectF& rect, const TRVDocument& document) const override;
  std::string DumpProperties() const override;
};

// A named place in the text (the target of internal links); it takes no room.
class TRVCheckpointItemInfo : public TCustomRVItemInfo {
 public:
  TRVCheckpointItemInfo() : TCustomRVItemInfo(rvsCheckpoint) {}
  std::unique_ptr<TCustomRVItemInfo> Clone() const override;
  QSizeF Measure(const TRVDocument&, double) const override { return {0, 0}; }
  void Draw(QPainter&, const QRectF&, const TRVDocument&) const override {}
};

// The room of an embedded control. The engine draws a frame with the caption; a view's owner may put a
// widget over it (TRichView::ControlRect).
class TRVControlItemInfo : public TCustomRVItemInfo {
 public:
  TRVControlItemInfo() : TCustomRVItemInfo(rvsComponent) {}
  int Width = 75;
  int Height = 25;
  std::u16string Caption;
  int Id = 0;

  std::unique_ptr<TCustomRVItemInfo> Clone() const override;
  QSizeF Measure(const TRVDocument&, double) const override { return QSizeF(Width, Height); }
  void Draw(QPainter& painter, const QRectF& rect, const TRVDocument& document) const override;
  std::string DumpProperties() const override;
};

}  // namespace vd
