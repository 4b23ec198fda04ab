// The sample document of the engine's tests, built through the item layer: three text styles, a link, a line
// break, a picture, a two-level list starting at 3, a 2x3 table with a merged cell and a coloured break.
#pragma once

#include <QImage>
#include <QPainter>
#include <QString>
#include <memory>
#include <string>

#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVTable.h"

namespace vd::test {

inline constexpr TColor kRed = 0x0000FF;  // BGR
inline constexpr TColor kBlue = 0xFF0000;

// Text styles: 0 plain, 1 bold 14 pt, 2 italic green, 3 link (blue, underlined, jump).
// Paragraph styles: 0 plain, 1 centred with a border.
// List style 0: level 0 decimal "%s." starting at 1, level 1 lower alpha "%s.%s)".
inline void fillSampleStyles(TRVStyle& sheet) {
  TFontInfo& bold = sheet.TextStyles.Add();
  bold.Style = fsBold;
  bold.Size = 14;
  TFontInfo& italic = sheet.TextStyles.Add();
  italic.Style = fsItalic;
  italic.Color = 0x008000;
  TFontInfo& link = sheet.TextStyles.Add();
  link.Style = fsUnderline;
  link.Color = kBlue;
  link.HoverColor = kRed;
  link.Jump = true;
  TParaInfo& centred = sheet.ParaStyles.Add();
  centred.Alignment = rvaCenter;
  centred.Border.Style = rvbSingle;
  centred.Border.Color = kRed;
  centred.Border.Width = 1;
  centred.Border.BorderOffsets = {2, 2, 2, 2};
  TRVListInfo& list = sheet.ListStyles.Add();
  TRVListLevel& first = list.AddLevel();
  first.ListType = rvlstDecimal;
  first.FormatString = "%s.";
  first.LeftIndent = 30;
  first.MarkerIndent = 10;
  first.Font.Color = kRed;
  TRVListLevel& second = list.AddLevel();
  second.ListType = rvlstLowerAlpha;
  second.FormatString = "%s.%s)";
  second.LeftIndent = 60;
  second.MarkerIndent = 30;
}

inline QImage samplePicture() {
  QImage image(40, 24, QImage::Format_RGB32);
  image.fill(QColor(0x30, 0x80, 0xC0));
  QPainter p(&image);
  p.fillRect(8, 6, 24, 12, Qt::yellow);
  return image;
}

inline void fillSampleDocument(TCustomRVData& doc) {
  doc.AddText(u"Plain, ", 0, 0);
  doc.AddText(u"bold", 1);
  doc.AddText(u" and ", 0);
  doc.AddText(u"italic", 2);
  doc.AddText(u" with a ", 0);
  doc.AddText(u"link", 3, -1, u"http://example.com/");
  doc.AddLineBreak(u"A second line with a picture: ", 0);
  doc.AddPicture(u"sample", samplePicture());
  doc.AddListMarker(0, 0, 3, true, 0);
  doc.AddText(u"Item three", 0);
  doc.AddListMarker(0, 1, 1, false, 0);
  doc.AddText(u"Sub item", 2);
  doc.AddListMarker(0, 0, 1, false, 0);
  doc.AddText(u"Item four", 0);
  auto table = std::make_unique<TRVTableItemInfo>(2, 3, doc.GetRVStyle());
  table->BorderWidth = 1;
  table->CellBorderWidth = 1;
  table->Cells(0, 0)->AddText(u"A1", 1, 0);
  table->Cells(0, 1)->AddText(u"B1", 0, 0);
  table->Cells(0, 2)->AddText(u"C1", 2, 0);
  table->Cells(1, 0)->AddText(u"A2 and B2", 0, 0);
  table->Cells(1, 1)->AddText(u"(merged away)", 0, 0);
  table->Cells(1, 2)->AddText(u"C2", 0, 0);
  table->Cells(1, 2)->Color = 0x00FFFF;
  table->MergeCells(1, 0, 2, 1);
  doc.AddTable(std::move(table), 0);
  doc.AddBreak(3, rvbsLine, kRed, 0);
  doc.AddText(u"Centred with a border", 1, 1);
}

// A compact view of the items for comparing with an expected shape: text in brackets, "|" before a paragraph
// start, "/" before a line break, a non-text item as "<its kind>".
inline std::string shape(const TCustomRVData& data) {
  std::string out;
  for (int i = 0; i < data.ItemCount(); ++i) {
    if (data.IsParaStart(i)) out += "|";
    if (data.IsLineBreak(i)) out += "/";
    const int kind = data.GetItemStyle(i);
    if (kind >= 0)
      out += "[" + QString::fromStdU16String(data.GetItemText(i)).toStdString() + "]";
    else
      out += "<" + std::to_string(kind) + ">";
  }
  return out;
}

}  // namespace vd::test
