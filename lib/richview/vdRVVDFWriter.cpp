/*
 * Turns a rich-view document, or a selected range of it, into VDF markup, and that markup into
 * output bytes. Write puts the style sheet into exporting mode and hands over to a Writer, whose
 * run() emits the document's head and passes the items to items(). For each item that method
 * writes missing style definitions, then paragraph and font tags, then the content. A table calls
 * items() again for its cells, so nested content follows the same path. All of it appends to one
 * string, and flags kept for the whole run prevent a style from being defined twice.
 */
#include "lib/richview/vdRVVDFWriter.h"

#include <QBuffer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "lib/common/vdExceptions.h"
#include "lib/common/gui/StretchBitmaps.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/style/vdRVStyleVDF.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/vdRVSmileItem.h"
#include "lib/text/old_tagParser.h"
#include "lib/text/vdfFormat.h"

namespace vd {

// Only shrinks: 800x600 asked for at 400x300 is scaled, as 120000 is less than 480000, while
// 1000x100 at 500x200 comes back unchanged because the areas are equal. A null picture or a size
// of zero or less also returns the input.
QImage ConvertImage(const QImage& picture, int width, int height) {
  if (picture.isNull() || width <= 0 || height <= 0) return picture;
  // The products are taken in 64 bits, since two large int sides could overflow 32.
  if (static_cast<int64_t>(width) * height >= static_cast<int64_t>(picture.width()) * picture.height()) return picture;
  QImage scaled(width, height, QImage::Format_RGB32);
  Stretch(picture, scaled, sfLanczos3, false);
  // When the target image could not be allocated, the unscaled picture is used instead.
  return scaled.isNull() ? picture : scaled;
}

namespace {

// Encodes the picture as PNG in memory and returns those bytes in VDF's text form. pictureAttrs()
// names the same format, so the two have to change together.
std::string pngBody(const QImage& picture) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  return VDFPictureBodyToString(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

// Holds the state of one run: run() moves the result out, so an instance serves for a single call.
// The document and the sheet are held by reference and must outlive it.
class Writer {
 public:
  Writer(const TRVDocument& document, TvdRichMemoRVStyle& sheet, const TvdVDFWriteSettings& settings)
      : doc_(document), sheet_(sheet), s_(settings) {
    // One flag per style, sized here once; the sheet must not gain styles during the run, because
    // chain() indexes these vectors by style number.
    textDefined_.assign(static_cast<size_t>(sheet.TextStyles.Count()), false);
    paraDefined_.assign(static_cast<size_t>(sheet.ParaStyles.Count()), false);
    listDefined_.assign(static_cast<size_t>(sheet.ListStyles.Count()), false);
    // The settings were copied into s_, so filling in a default here leaves the caller's struct
    // alone. The clone belongs to the Writer, and s_ only points to it.
    if (!s_.DefaultTextStyle && sheet.TextStyles.Count() > 0) {
      defaultText_ = sheet.TextStyles[0].Clone();
      s_.DefaultTextStyle = defaultText_.get();
    }
    if (!s_.DefaultParaStyle && sheet.ParaStyles.Count() > 0) {
      defaultPara_ = sheet.ParaStyles[0].Clone();
      s_.DefaultParaStyle = defaultPara_.get();
    }
  }

  std::u16string run() {
    const int count = doc_.ItemCount();
    if (count == 0) return {};
    if (count == 1) {
      // A kind of 0 or more is a text item and is at the same time the number of its text style;
      // the other kinds are the rvs constants.
      const int kind = doc_.GetItemStyle(0);
      if (kind == rvsTab || (kind >= 0 && doc_.GetItemText(0).empty())) return {};
    }
    ascii("<vdf>");
    // The page colour and background picture belong to the whole document, so a selection goes out
    // without them.
    if (!s_.Selection) {
      if (doc_.Color != clNone && doc_.Color != rvclWindow) ascii("<bgcolor value=" + std::to_string(doc_.Color) + ">");
      background();
    }
    if (s_.Selection)
      items(doc_, s_.StartItem, s_.StartOffset, s_.EndItem, s_.EndOffset);
    else
      items(doc_, -1, -1, -1, -1);
    ascii("</vdf>");
    // out_ is a member, so without the move it would be copied.
    return std::move(out_);
  }

 private:
  void ascii(std::string_view text) { out_.append(text.begin(), text.end()); }

  // Writes plain text with markup characters as references. A CR becomes <br> and an LF writes
  // nothing, so a CR LF pair gives one break.
  void text(std::u16string_view text) {
    // Characters above this limit go out as numeric references: with 8-bit output U+00E9 becomes
    // &#233;, with UTF-16 output it stays as it is.
    const char16_t limit = s_.Unicode ? 0xFE : 0x7F;
    bool afterBlank = false;
    for (size_t i = 0; i < text.size(); ++i) {
      const char16_t c = text[i];
      const bool blank = c == u' ';
      switch (c) {
        case u'"': ascii("&quot;"); break;
        case u'&': ascii("&amp;"); break;
        case u'<': ascii("&lt;"); break;
        case u'>': ascii("&gt;"); break;
        case u'\xA0': ascii("&nbsp;"); break;
        case u'\n': break;
        case u'\r': ascii("<br>"); break;
        case u' ':
          // The first blank of a run stays a blank and the following ones become references: two
          // blanks between a and b are written as "a &#32;b".
          if (afterBlank) ascii("&#32;");
          else out_ += c;
          break;
        default:
          if (c < 32 && c != u'\t') {
            ascii("&#" + std::to_string(c) + ";");
          } else if (c <= limit) {
            out_ += c;
          } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                     text[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200
            // = 0x1F600, written as &#128512;. The low half is then skipped.
            ascii("&#" + std::to_string(0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00)) +
                  ";");
            ++i;
          } else {
            // A lone surrogate is no character, and no reader takes its reference back as one: the replacement
            // character stands in its place, as it does in what the file reads back to, so saves repeat.
            ascii("&#" + std::to_string(c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c) + ";");
          }
      }
      afterBlank = blank;
    }
  }

  // Collects the style and those of its bases that are not yet defined, bases first. If style 5 is
  // based on 2 and 2 on 0, and 0 is already written, the walk gathers 5, 2 and the result is 2, 5.
  // An index outside the collection, such as a base of -1, ends the walk, so a bad index gives an
  // empty list.
  template <typename Collection>
  std::vector<int> chain(const Collection& styles, std::vector<bool>& defined, int index) {
    std::vector<int> order;
    for (int n = index; n >= 0 && n < styles.Count() && !defined[static_cast<size_t>(n)]; n = styles[n].BaseStyleNo) {
      if (std::find(order.begin(), order.end(), n) != order.end()) break;  // a loop of bases
      order.push_back(n);
    }
    std::reverse(order.begin(), order.end());
    return order;
  }

  // Called right before a text style is used, which places its definition ahead of the first tag
  // that refers to it. The flag is set even when the cast fails, so such a style is passed over
  // once and not tried again.
  void textDefs(int index) {
    for (int n : chain(sheet_.TextStyles, textDefined_, index)) {
      textDefined_[static_cast<size_t>(n)] = true;
      if (auto* style = dynamic_cast<TvdRVFontInfo*>(&sheet_.TextStyles[n]))
        ascii(style->GetVDFDefinition(s_.Unicode, s_.DefaultTextStyle));
    }
  }

  void paraDefs(int index) {
    for (int n : chain(sheet_.ParaStyles, paraDefined_, index)) {
      paraDefined_[static_cast<size_t>(n)] = true;
      if (auto* style = dynamic_cast<TvdRVParaInfo*>(&sheet_.ParaStyles[n]))
        ascii(style->GetVDFDefinition(s_.Unicode, s_.DefaultParaStyle));
    }
  }

  void listDefs(int index) {
    for (int n : chain(sheet_.ListStyles, listDefined_, index)) {
      listDefined_[static_cast<size_t>(n)] = true;
      if (auto* style = dynamic_cast<TvdRVListInfo*>(&sheet_.ListStyles[n])) ascii(style->GetVDFDefinition(s_.Unicode));
    }
  }

  // A style that is not there is referred to as id 0.
  std::string exportId(const TCustomRVInfo* style) { return style ? getRVInfoExportId(*style) : std::string("0"); }

  // Defines the paragraph style for every item, but writes a tag only for items that sit in a
  // paragraph; a table gets the definition alone. A <p> is due at the first item, at a paragraph
  // start and whenever the style changes. The caller moves lastPara on once the item is written.
  void paragraphStep(const TCustomRVData& data, int item, bool continuation, int& lastPara) {
    const int para = data.GetItemPara(item);
    paraDefs(para);
    if (!continuation) return;
    if (lastPara == -1 || data.IsParaStart(item) || para != lastPara) {
      ascii("<p id=" + exportId(sheet_.ParaStyles.Item(para)) + ">");
    } else if (data.IsLineBreak(item)) {
      // A new line inside the paragraph (the P tag would start a new paragraph).
      ascii("<br>");
    }
  }

  // Writes <f> only on a change of style. lastText is -1 at the start of each items() call, so the
  // first text always names its font.
  void fontStep(int style, int lastText) {
    if (style < 0) return;
    textDefs(style);
    if (lastText == -1 || style != lastText) ascii("<f id=" + exportId(sheet_.TextStyles.Item(style)) + ">");
  }

  // Writes a list marker, with its list style defined first. The sf attribute carries a start
  // number: an explicit reset always has one.
  void marker(const TRVMarkerItemInfo& m) {
    listDefs(m.ListNo);
    std::string tag = "<lm id=" + exportId(sheet_.ListStyles.Item(m.ListNo)) + " lev=" + std::to_string(m.Level);
    if (m.Reset) {
      tag += " sf=" + std::to_string(m.StartFrom);
    } else if (const TRVListInfo* list = sheet_.ListStyles.Item(m.ListNo);
               list && m.Level >= 0 && m.Level < static_cast<int>(list->Levels.size())) {
      // A list definition carries no start, so a level that does not count from 1 (a page's "<ol start=0>")
      // gives its start to the marker where its counting starts. Readers take no start below 0.
      const int start = list->Levels[static_cast<size_t>(m.Level)].StartFrom;
      // With a level starting at 5, the marker whose Counter is 5 gets sf=5 and the next, at 6,
      // gets none. Counter must be current here, which items() sees to through UpdateNumbering().
      if (start != 1 && start >= 0 && m.Counter == start) tag += " sf=" + std::to_string(start);
    }
    ascii(tag + "/>");
  }

  // The result includes the closing ">", so it has to be the last part appended to a picture tag.
  std::string pictureAttrs(int width, int height) {
    return " width=" + std::to_string(width) + " height=" + std::to_string(height) + " ext=png cln=TImagePNG>";
  }

  // Writes a picture embedded, by content id, or as the tag kept in its name. The last applies
  // when pictures are switched off or no image is loaded.
  void picture(const TCustomRVData& data, int item) {
    const auto* graphic = data.GetItemAs<TRVGraphicItemInfo>(item);
    if (!graphic) return;
    if (!s_.Images) {
      placeholder(data.GetItemName(item));
      return;
    }
    const QImage& image = graphic->Image;
    if (image.isNull()) {
      placeholder(data.GetItemName(item));
      return;
    }
    // A display size set on the item wins over the image's own size, each side by itself.
    const int width = graphic->ImageWidth > 0 ? graphic->ImageWidth : image.width();
    const int height = graphic->ImageHeight > 0 ? graphic->ImageHeight : image.height();
    if (s_.Selection || s_.EmbedImages) {
      // The body may be shrunk to the display size, but the attributes give that size in either
      // case, so an enlarged picture keeps its small body.
      ascii("<imgemb body=" + pngBody(ConvertImage(image, width, height)) + pictureAttrs(width, height));
      return;
    }
    const std::string cid = s_.PictureContentId ? s_.PictureContentId(image) : std::string();
    // Without an id there is nothing to refer to, so no tag is written; this also covers a
    // PictureContentId that was not set.
    if (cid.empty()) return;
    const std::string normalized = NormalizeCID(cid);
    ascii("<img CID=" + VDFQuotedValue(std::u16string(normalized.begin(), normalized.end())) +
          pictureAttrs(width, height));
    // The callback gets the id as PictureContentId returned it, not the normalized form in the
    // tag, and the image unscaled.
    if (s_.OnSavePicture) s_.OnSavePicture(cid, image);
  }

  // A picture the loader could not get keeps its tag in its name; the tag is written again from the values
  // read out of the name, never the name itself, so a name cannot put markup into the text.
  void placeholder(const std::u16string& name) {
    if (!name.starts_with(u"<img ") && !name.starts_with(u"<imgbg ")) return;
    if (!name.ends_with(u">")) return;
    TTagParser parser;
    std::string tag;
    parser.OnTagParams = [&](TTagParser&, const std::string& tagName, TTagParamList& p) {
      // Only the first matching tag counts; later ones in the same name are ignored.
      if (!tag.empty() || (tagName != "IMG" && tagName != "IMGBG")) return;
      tag = "<" + std::string(tagName == "IMG" ? "img" : "imgbg") + " CID=" +
            VDFQuotedValue(VDFAttributeText(p, "CID")) + " ext=" + VDFQuotedValue(VDFAttributeText(p, "EXT"));
      for (const char* n : {"WIDTH", "HEIGHT", "STYLE"}) {
        int32_t v = 0;
        // A size or style that is absent or does not read as an integer is left out, whereas CID
        // and ext are written in any case.
        if (p.IndexOf(n) >= 0 && VDFReadInteger(VDFAttributeAscii(p, n), v)) {
          std::string lower(n);
          // Plain arithmetic is enough for lower case, as the three names consist of A to Z only.
          for (char& ch : lower) ch = static_cast<char>(ch - 'A' + 'a');
          tag += " " + lower + "=" + std::to_string(v);
        }
      }
      tag += ">";
    };
    parser.ParseStringW(name);
    // If the parser reported no picture tag, the string is still empty and nothing is added.
    ascii(tag);
  }

  void background() {
    if (!s_.Images || doc_.BackgroundBitmap.isNull()) return;
    // Only the remainder by 128 is written: a value of 130 would go out as 2.
    const int style = static_cast<int>(doc_.BackgroundStyle) % 128;
    if (s_.EmbedImages) {
      ascii("<imgbgemb body=" + pngBody(doc_.BackgroundBitmap) + " style=" + std::to_string(style) + ">");
      return;
    }
    const std::string cid = s_.PictureContentId ? s_.PictureContentId(doc_.BackgroundBitmap) : std::string();
    if (cid.empty()) return;
    const std::string normalized = NormalizeCID(cid);
    ascii("<imgbg CID=" + VDFQuotedValue(std::u16string(normalized.begin(), normalized.end())) +
          " style=" + std::to_string(style) + ">");
    if (s_.OnSavePicture) s_.OnSavePicture(cid, doc_.BackgroundBitmap);
  }

  // Writes the table's attributes, then its cells row by row, each cell through items().
  void table(const TRVTableItemInfo& t) {
    char head[512];
    // snprintf cuts the text at 511 characters, so a new attribute must be weighed against the
    // size of head; the eleven integers alone can take 121. The c_str() pointers stay valid
    // because their temporaries live until the end of this statement.
    std::snprintf(head, sizeof head,
                  "<table row=%d col=%d borderwidth=%d borderstyle=%d borderlightcolor=%s bordercolor=%s "
                  "bordervspacing=%d borderhspacing=%d cellborderstyle=%d cellborderlightcolor=%s "
                  "cellbordercolor=%s cellborderwidth=%d cellpadding=%d cellvspacing=%d cellhspacing=%d>",
                  t.RowCount(), t.ColCount(), t.BorderWidth, static_cast<int>(t.BorderStyle),
                  VDFTableColorToString(t.BorderLightColor).c_str(), VDFTableColorToString(t.BorderColor).c_str(),
                  t.BorderVSpacing, t.BorderHSpacing, static_cast<int>(t.CellBorderStyle),
                  VDFTableColorToString(t.CellBorderLightColor).c_str(),
                  VDFTableColorToString(t.CellBorderColor).c_str(), t.CellBorderWidth, t.CellPadding, t.CellVSpacing,
                  t.CellHSpacing);
    ascii(head);
    for (int r = 0; r < t.RowCount(); ++r) {
      // Every row and every cell is written, empty ones too, so that the table keeps its shape.
      ascii("<tr>");
      for (int c = 0; c < t.ColCount(); ++c) {
        const TRVTableCellData* cell = t.Cells(r, c);
        // A position without cell data gets no <td>; the spans of the cells that are there are
        // written below.
        if (!cell) continue;
        std::string td = "<td w=" + VDFCellSizeToString(cell->BestWidth) +
                         " h=" + VDFCellSizeToString(cell->BestHeight) +
                         " valign=" + std::to_string(static_cast<int>(cell->VAlign));
        if (cell->ColSpan() > 1) td += " colspan=" + std::to_string(cell->ColSpan());
        if (cell->RowSpan() > 1) td += " rowspan=" + std::to_string(cell->RowSpan());
        if (cell->Color != clNone) td += " color=" + std::to_string(cell->Color);
        ascii(td + ">");
        // Each call has its own lastText and lastPara, so a cell starts with fresh <p> and <f>
        // tags, while the definition flags are shared and a style defined in one cell is not
        // repeated in the next.
        items(*cell, -1, -1, -1, -1);
        ascii("</td>");
      }
      ascii("</tr>");
    }
    ascii("</table>");
  }

  // Tells which kinds stand in a paragraph and so may need a <p> or <br> before them. Tables are
  // not among them; items() adds rules of a kind of their own.
  static bool continuesParagraph(int kind) {
    return kind >= 0 || kind == rvsPicture || kind == rvsHotspot || kind == rvsComponent || kind == rvsBullet ||
           kind == rvsHotPicture || kind == rvsListMarker || kind == rvsTab || kind == rvsSmiley ||
           kind == rvsCheckpoint || kind == rvsBreak;
  }

  // Writes the items from start to end inclusive. A negative start or end means the first or last
  // item, and an end past the last is brought back to it. Offsets matter only at the two boundary
  // items.
  void items(const TCustomRVData& data, int start, int startOffset, int end, int endOffset) {
    const int count = data.ItemCount();
    if (count == 0) return;
    data.Document().UpdateNumbering();  // the markers' numbers tell where a level's counting starts
    int lastText = -1;
    int lastPara = -1;
    if (start < 0) start = 0;
    if (end < 0 || end >= count) end = count - 1;
    // A range that begins right after a list marker gets that marker too, so the first line
    // remains a list entry. The false argument writes only the definitions, the <p> follows by
    // hand, and setting lastPara keeps the first item from opening the paragraph again.
    if (start > 0 && data.GetItemStyle(start - 1) == rvsListMarker) {
      paragraphStep(data, start - 1, false, lastPara);
      ascii("<p id=" + exportId(sheet_.ParaStyles.Item(data.GetItemPara(start - 1))) + ">");
      if (const auto* m = data.GetItemAs<TRVMarkerItemInfo>(start - 1)) marker(*m);
      lastPara = data.GetItemPara(start - 1);
    }
    for (int i = start; i <= end; ++i) {
      const int kind = data.GetItemStyle(i);
      // A break, or a page's rule (a break of a kind of its own).
      const bool rule = data.GetItemAs<TRVBreakItemInfo>(i) != nullptr;
      const bool inParagraph = continuesParagraph(kind) || rule;
      paragraphStep(data, i, inParagraph, lastPara);
      // A tab's kind is not a style number, so its font is looked up separately. The font tag
      // comes before the link tag, which places it outside the <a> element.
      if (kind >= 0 || kind == rvsTab) fontStep(kind == rvsTab ? data.GetItemTextStyle(i) : kind, lastText);
      const std::u16string tag = kind == rvsTable ? std::u16string() : data.GetItemTag(i);
      if (!tag.empty()) ascii("<a url=" + VDFQuotedValue(tag) + ">");
      if (kind >= 0) {
        // The pieces of a word the document split go as the one text they were read as.
        const int last = std::min(end, LastPieceOfWord(data, i));
        std::u16string value;
        for (int k = i; k <= last; ++k) {
          std::u16string piece = data.GetItemText(k);
          // Offsets count from 1 and stand before a character: "Hello" from 2 to 4 is cut to
          // "Hel", then to "el". The end goes first, since its offset counts from the untrimmed
          // start of the piece.
          if (s_.Selection && k == end && endOffset >= 1 && static_cast<size_t>(endOffset - 1) < piece.size())
            piece.resize(static_cast<size_t>(endOffset - 1));
          if (k == start && startOffset > 1)
            piece.erase(0, std::min(piece.size(), static_cast<size_t>(startOffset - 1)));
          value += piece;
        }
        // The loop goes on after the last piece joined here; the steps at its end then use that
        // piece.
        i = last;
        // An empty item still leaves a mark in the output, as does a text cut to nothing by an end
        // offset of 1.
        if (value.empty()) ascii("<dummy>");
        else text(value);
      } else if (kind == rvsTable) {
        if (const TRVTableItemInfo* t = data.GetTable(i)) table(*t);
      } else if (kind == rvsListMarker) {
        if (const auto* m = data.GetItemAs<TRVMarkerItemInfo>(i)) marker(*m);
      } else if (kind == rvsTab) {
        // In a text item offset 1 is before the first character, but for a tab it is behind it, so
        // a selection starting there leaves the tab out.
        if (!(i == start && startOffset == 1)) {
          const std::u16string leader = data.GetTabLeader(i);
          ascii(leader.empty() ? std::string("<tab>") : "<tab ldr=" + VDFQuotedValue(leader) + ">");
        }
      } else if (kind == rvsSmiley) {
        int index = -1;
        std::u16string smileText;
        if (rvSmileyOf(data, i, index, smileText))
          ascii("<smile id=" + std::to_string(index) + " smilestr=" + VDFQuotedValue(smileText) + ">");
      } else if (kind == rvsPicture || kind == rvsHotPicture) {
        picture(data, i);
      } else if (rule) {
        // A horizontal rule (also an RTF paragraph's bottom line) is a paragraph of its own; readers that do
        // not know the tag leave it out, as they did before it was written.
        if (const auto* rule = data.GetItemAs<TRVBreakItemInfo>(i)) {
          std::string hr = "<hr width=" + std::to_string(rule->LineWidth) + " style=" +
                           std::to_string(static_cast<int>(rule->Style));
          if (rule->Color != clNone) hr += " color=" + std::to_string(rule->Color);
          ascii(hr + ">");
        }
      } else if (kind == rvsCheckpoint) {
        ascii("<anchor name=" + VDFQuotedValue(data.GetItemName(i)) + ">");
      }
      if (!tag.empty()) ascii("</a>");
      lastPara = data.GetItemPara(i);
      // Another item between two texts makes the font be named again: style 3, a picture, style 3
      // gives two <f> tags, as lastText then holds the picture's kind. A marker leaves lastText as
      // it was.
      if (kind != rvsListMarker) lastText = kind == rvsTab ? data.GetItemTextStyle(i) : kind;
    }
  }

  const TRVDocument& doc_;
  TvdRichMemoRVStyle& sheet_;
  TvdVDFWriteSettings s_;
  // Own the default styles cloned from the sheet; s_ points into them, so they must live as long
  // as it does.
  std::unique_ptr<TFontInfo> defaultText_;
  std::unique_ptr<TParaInfo> defaultPara_;
  std::vector<bool> textDefined_, paraDefined_, listDefined_;
  std::u16string out_;
};

}  // namespace

std::u16string TvdVDFWriter::Write(const TRVDocument& document, const TvdVDFWriteSettings& settings) {
  // The cast also gives null for a document without a style sheet, which is refused in the same
  // way.
  auto* sheet = dynamic_cast<TvdRichMemoRVStyle*>(document.Style());
  if (!sheet) throw EArgumentException("Invalid parameters.");
  // Stands before BeginExport(), so if it throws, the sheet has not entered exporting mode.
  RVCheckCellBounds(document);
  sheet->BeginExport();
  try {
    // Built inside the try block, because cloning the default styles can throw as well and the
    // sheet must leave exporting mode then too.
    Writer writer(document, *sheet, settings);
    std::u16string text = writer.run();
    sheet->EndExport();
    return text;
  } catch (...) {
    sheet->EndExport();
    throw;
  }
}

std::string TvdVDFWriter::ToBytes(const std::u16string& text, bool unicode, bool byteOrderMark) {
  std::string bytes;
  if (!unicode) {
    bytes.reserve(text.size());
    // Writer::text() has already turned characters above 127 into references when Unicode is
    // false; any that remain in the string become "?".
    for (char16_t c : text) bytes += static_cast<char>(c < 128 ? c : '?');
    return bytes;
  }
  // Two bytes for each UTF-16 unit, plus two for the byte-order mark.
  bytes.reserve(text.size() * 2 + 2);
  if (byteOrderMark) bytes += "\xFF\xFE";
  for (char16_t c : text) {
    // Low byte first: U+0416 is written as 16 04, which agrees with the mark FF FE.
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

}  // namespace vd
