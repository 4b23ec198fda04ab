#include "lib/richview/vdRVExport.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QString>
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "lib/common/vdExceptions.h"
#include "lib/common/vdSymbolFonts.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVFormats.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/vdRVSmileItem.h"
#include "platform/CodePage.h"

namespace vd {

// --- plain text ---

std::u16string RVSaveText(const TCustomRVData& data, int lineWidth, std::u16string_view lineEnd,
                          bool keepLineEnds) {
  data.Document().UpdateNumbering();
  std::u16string out;
  const int count = data.ItemCount();
  for (int i = 0; i < count; ++i) {
    if (i > 0 && data.IsFromNewLine(i)) {
      switch (keepLineEnds ? data.LineEndBefore(i) : TRVLineEnd::Usual) {
        case TRVLineEnd::CRLF: out += u"\r\n"; break;
        case TRVLineEnd::LF: out += u'\n'; break;
        case TRVLineEnd::CR: out += u'\r'; break;
        case TRVLineEnd::PS: out += u'\u2029'; break;
        case TRVLineEnd::Usual: out += lineEnd; break;
      }
    }
    const int kind = data.GetItemStyle(i);
    if (kind >= 0 || kind == rvsTab) {
      out += data.GetItemText(i);
    } else if (kind == rvsListMarker) {
      if (const auto* marker = data.GetItemAs<TRVMarkerItemInfo>(i)) out += marker->MarkerText + u" ";
    } else if (data.GetItemAs<TRVBreakItemInfo>(i)) {  // a break, or a page's rule
      out.append(static_cast<size_t>(std::max(lineWidth, 1)), u'-');
    } else if (kind == rvsSmiley) {
      int index = -1;
      std::u16string smileText;
      if (rvSmileyOf(data, i, index, smileText)) out += smileText;
    } else if (kind == rvsTable) {
      const TRVTableItemInfo* table = data.GetTable(i);
      for (int r = 0; table && r < table->RowCount(); ++r) {
        bool first = true;
        for (int c = 0; c < table->ColCount(); ++c) {
          const TRVTableCellData* cell = table->Cells(r, c);
          if (!cell) continue;
          if (!first) out += u"\t";
          first = false;
          out += RVSaveText(*cell, lineWidth, lineEnd);
        }
        out += lineEnd;
      }
    }
  }
  return out;
}

// --- HTML ---

namespace {

std::string cssColor(TColor color) { return rvformat::ToQColor(color, Qt::black).name().toStdString(); }

bool isClassName(std::u16string_view name) {
  if (name.empty() || !((name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z'))) return false;
  for (char16_t c : name)
    if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_'))
      return false;
  return true;
}

std::u16string styleName(const TCustomRVInfo& style) {
  if (auto* f = dynamic_cast<const TvdRVFontInfo*>(&style)) return f->StyleName;
  if (auto* p = dynamic_cast<const TvdRVParaInfo*>(&style)) return p->StyleName;
  return {};
}

class HTMLWriter {
 public:
  HTMLWriter(const TRVDocument& doc, const TvdRVHTMLSaveOptions& options) : doc_(doc), o_(options) {}

  std::string run() {
    doc_.UpdateNumbering();
    const TRVStyle* sheet = doc_.Style();
    ascii("<!DOCTYPE html>\n<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=");
    ascii(o_.Unicode ? "utf-8" : "windows-" + std::to_string(platform::systemCodePage()));
    ascii("\">\n<title>");
    text(o_.Title);
    ascii("</title>\n<style type=\"text/css\">\n");
    const TColor background = doc_.Color != clNone ? doc_.Color : (sheet ? sheet->Color : clNone);
    // The page's margins, which the reader takes again (the places of its lines and list markers).
    std::string body = "body { margin: " + std::to_string(std::max(0, doc_.TopMargin)) + "px " +
                       std::to_string(std::max(0, doc_.RightMargin)) + "px " +
                       std::to_string(std::max(0, doc_.BottomMargin)) + "px " +
                       std::to_string(std::max(0, doc_.LeftMargin)) + "px;";
    if (background != clNone) body += " background-color: " + cssColor(background) + ";";
    ascii(body + " }\n");
    if (sheet) {
      for (int i = 0; i < sheet->TextStyles.Count(); ++i) textClass(sheet->TextStyles[i], i);
      for (int i = 0; i < sheet->ParaStyles.Count(); ++i) paraClass(sheet->ParaStyles[i], i);
    }
    ascii("</style>\n</head>\n<body>\n");
    items(doc_);
    ascii("</body>\n</html>\n");
    return encode();
  }

 private:
  void ascii(std::string_view s) { out_.append(s.begin(), s.end()); }
  void wide(std::u16string_view s) { out_ += s; }

  // Text content: as attribute values, with the blanks a page would not show written so that they stay.
  // A page shows a run of blanks as one and none at the start of a line, so a blank after a blank or at the
  // start of a line is "&nbsp;"; a blank at the end of a line is "&#32;", which readers keep there (a
  // browser shows nothing there either way). `blankBefore` says whether the text follows a blank or the
  // start of its line, and is left saying whether it ends in a blank.
  void content(std::u16string_view s, bool& blankBefore, bool atLineEnd) {
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == u'\t') {
        // A tab inside a text is written as a tab item is: a page collapses a bare one into a blank.
        text(s.substr(start, i - start));
        ascii("<span style=\"white-space: pre\">&#9;</span>");
        start = i + 1;
        blankBefore = false;
        continue;
      }
      if (s[i] != u' ') {
        blankBefore = false;
        continue;
      }
      const char* written = blankBefore ? "&nbsp;" : atLineEnd && i + 1 == s.size() ? "&#32;" : nullptr;
      blankBefore = true;
      if (!written) continue;
      text(s.substr(start, i - start));
      ascii(written);
      start = i + 1;
    }
    text(s.substr(start));
  }
  void content(std::u16string_view s) {
    bool blankBefore = false;
    content(s, blankBefore, false);
  }

  // Attribute values (and content through content()).
  void text(std::u16string_view s) {
    for (char16_t c : s) {
      switch (c) {
        case u'&': ascii("&amp;"); break;
        case u'<': ascii("&lt;"); break;
        case u'>': ascii("&gt;"); break;
        case u'"': ascii("&quot;"); break;
        case u'\xA0': ascii("&nbsp;"); break;
        case u'\r': break;
        case u'\n': ascii("<br>"); break;
        default: out_ += c;
      }
    }
  }

  std::string encode() const {
    if (o_.Unicode) return QString::fromStdU16String(out_).toUtf8().toStdString();
    std::string bytes;
    bytes.reserve(out_.size());
    for (size_t i = 0; i < out_.size(); ++i) {
      const char16_t c = out_[i];
      if (c < 128) {
        bytes += static_cast<char>(c);
      } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < out_.size() && out_[i + 1] >= 0xDC00 && out_[i + 1] <= 0xDFFF) {
        bytes +=
            "&#" + std::to_string(0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(out_[i + 1]) - 0xDC00)) + ";";
        ++i;
      } else {
        bytes += "&#" + std::to_string(c) + ";";
      }
    }
    return bytes;
  }

  std::string className(const TCustomRVInfo& style, const char* prefix, int index, std::set<std::string>& used) {
    const std::u16string name = styleName(style);
    std::string result = isClassName(name) ? std::string(name.begin(), name.end()) : prefix + std::to_string(index);
    while (!used.insert(result).second) result += "_" + std::to_string(index);
    return result;
  }

  void textClass(const TFontInfo& s, int index) {
    const std::string name = className(s, "rvts", index, usedText_);
    textClasses_[index] = name;
    std::string css = "span." + name + " { font-family: '";
    for (char16_t c : s.FontName)
      if (c != u'\'' && c != u'\\' && c != u'<' && c != u'>') css += c < 128 ? static_cast<char>(c) : '?';
    css += "'; font-size: " + std::to_string(s.Size) + "pt;";
    css += (s.Style & fsBold) ? " font-weight: bold;" : " font-weight: normal;";
    css += (s.Style & fsItalic) ? " font-style: italic;" : " font-style: normal;";
    std::string decoration;
    if (s.Style & fsUnderline) decoration += " underline";
    if (s.Style & fsStrikeOut) decoration += " line-through";
    if (auto* memo = dynamic_cast<const TvdRVFontInfo*>(&s)) {
      if (memo->StyleEx & rvfsOverline) decoration += " overline";
      if (memo->StyleEx & rvfsAllCaps) css += " text-transform: uppercase;";
    }
    css += " text-decoration:" + (decoration.empty() ? std::string(" none") : decoration) + ";";
    if (s.Color != clNone) css += " color: " + cssColor(s.Color) + ";";
    if (s.BackColor != clNone) css += " background-color: " + cssColor(s.BackColor) + ";";
    if (s.VShift > 0) css += " vertical-align: super;";
    if (s.VShift < 0) css += " vertical-align: sub;";
    ascii(css + " }\n");
    if (s.Jump && s.HoverColor != clNone)
      ascii("a:hover span." + name + " { color: " + cssColor(s.HoverColor) + "; }\n");
  }

  void paraClass(const TParaInfo& p, int index) {
    const std::string name = className(p, "rvps", index, usedPara_);
    paraClasses_[index] = name;
    static const char* const align[] = {"left", "right", "center", "justify"};
    std::string css = "." + name + " { text-align: " + align[p.Alignment & 3] + ";";
    css += " text-indent: " + std::to_string(p.FirstIndent) + "px;";
    css += " margin: " + std::to_string(p.SpaceBefore) + "px " + std::to_string(p.RightIndent) + "px " +
           std::to_string(p.SpaceAfter) + "px " + std::to_string(p.LeftIndent) + "px;";
    if (p.BiDiMode == rvbdRightToLeft) css += " direction: rtl;";
    if (p.Background.Color != clNone) css += " background-color: " + cssColor(p.Background.Color) + ";";
    ascii(css + " }\n");
  }

  std::string textClassOf(int style) {
    auto it = textClasses_.find(style);
    return it == textClasses_.end() ? "rvts" + std::to_string(style) : it->second;
  }
  std::string paraClassOf(int para) {
    auto it = paraClasses_.find(para);
    return it == paraClasses_.end() ? "rvps" + std::to_string(para) : it->second;
  }

  // Lists: the open UL/OL elements, one per level.
  struct OpenList {
    int list;
    int level;
  };

  void closeLists(std::vector<OpenList>& open, size_t keep) {
    while (open.size() > keep) {
      const TRVListInfo* list = doc_.Style() ? doc_.Style()->ListStyles.Item(open.back().list) : nullptr;
      const bool numbered = list && open.back().level < static_cast<int>(list->Levels.size()) &&
                            list->Levels[static_cast<size_t>(open.back().level)].HasNumbers();
      ascii(numbered ? "</li></ol>\n" : "</li></ul>\n");
      open.pop_back();
    }
  }

  // The CSS bullet nearest a level's marker character, so that a reader shows each level's bullet again: "o"
  // and the round ones as a circle, the square ones (Wingdings' square too) as a square, the rest as a disc.
  static const char* bulletType(const TRVListLevel& level) {
    char16_t c = !level.FormatStringW.empty() ? level.FormatStringW.front()
                 : !level.FormatString.empty()
                     ? static_cast<char16_t>(static_cast<unsigned char>(level.FormatString.front()))
                     : u'\0';
    if (const TSymbolFont font = SymbolFontOf(level.Font.Name); font != TSymbolFont::None)
      c = SymbolFontBullet(font, c);
    switch (c) {
      case u'o':
      case u'O':
      case u'\u25CB':
      case u'\u25E6':
      case u'\u26AA':
        return "circle";
      case u'\u25A0':
      case u'\u25AA':
      case u'\u25FC':
      case u'\u25FE':
      case u'\u25A1':
        return "square";
      default:
        return "disc";
    }
  }

  // Where a level puts its items, as CSS of its list element that a browser and the HTML reader place alike:
  // the text from the outer level's text by the padding, the marker before the text's first line by the
  // (negative) first-line indent, with the marker's font and size. The reader places its items there again.
  static std::string placement(const TRVListInfo& list, int level) {
    const TRVListLevel& l = list.Levels[static_cast<size_t>(level)];
    const int outer = level > 0 ? list.Levels[static_cast<size_t>(level - 1)].LeftIndent : 0;
    std::string css = " margin-left: 0px; padding-left: " + std::to_string(std::max(0, l.LeftIndent - outer)) +
                      "px; text-indent: " + std::to_string(std::min(0, l.MarkerIndent - l.LeftIndent)) + "px;";
    // A family whose name CSS would have to escape is left out (the reader then takes its own).
    std::string family;
    for (const char16_t c : l.Font.Name) {
      if (c < 0x20 || c >= 0x7F || c == u'\'' || c == u'"' || c == u';' || c == u'\\' || c == u'<' || c == u'>' ||
          c == u'&') {
        family.clear();
        break;
      }
      family.push_back(static_cast<char>(c));
    }
    if (!family.empty()) css += " font-family: '" + family + "';";
    if (l.Font.Size > 0) css += " font-size: " + std::to_string(l.Font.Size) + "pt;";
    return css;
  }

  void openList(std::vector<OpenList>& open, const TRVMarkerItemInfo& marker) {
    // Lists of another list style, or deeper than this marker, end here.
    size_t keep = 0;
    // An item's list nests in the item of the list it follows, whatever its own list style.
    while (keep < open.size() && (open[keep].level < marker.Level ||
                                  (open[keep].level == marker.Level && open[keep].list == marker.ListNo)))
      ++keep;
    if (keep < open.size()) closeLists(open, keep);
    const TRVListInfo* list = doc_.Style() ? doc_.Style()->ListStyles.Item(marker.ListNo) : nullptr;
    if (!open.empty() && open.back().level == marker.Level) {
      ascii("</li>\n");
    }
    for (int level = open.empty() ? 0 : open.back().level + 1; level <= marker.Level; ++level) {
      const TRVListLevel* l =
          list && level < static_cast<int>(list->Levels.size()) ? &list->Levels[static_cast<size_t>(level)] : nullptr;
      const bool numbered = l && l->HasNumbers();
      std::string tag = numbered ? "<ol" : "<ul";
      if (l) {
        static const std::map<int, const char*> types = {
            {rvlstDecimal, "decimal"},          {rvlstLowerAlpha, "lower-alpha"}, {rvlstUpperAlpha, "upper-alpha"},
            {rvlstLowerRoman, "lower-roman"},   {rvlstUpperRoman, "upper-roman"}, {rvlstImageListCounter, "decimal"}};
        auto it = types.find(l->ListType);
        tag += std::string(" style=\"list-style-type: ") + (it != types.end() ? it->second : bulletType(*l)) + ";";
        tag += placement(*list, level) + "\"";
        // CSS names a few shapes only: the level's own bullet character goes with it, in the level's font.
        if (!numbered && l->ListType == rvlstUnicodeBullet && l->FormatStringW.size() == 1 &&
            (l->FormatStringW.front() < 0xD800 || l->FormatStringW.front() > 0xDFFF))
          tag += " data-bullet=\"&#" + std::to_string(int(l->FormatStringW.front())) + ";\"";
      }
      if (numbered && level == marker.Level && marker.Counter != 1)
        tag += " start=\"" + std::to_string(marker.Counter) + "\"";
      ascii(tag + ">\n");
      open.push_back({marker.ListNo, level});
    }
    ascii("<li>");
  }

  void picture(const TCustomRVData& data, int item, const std::u16string& alt = {}) {
    const auto* graphic = data.GetItemAs<TRVGraphicItemInfo>(item);
    if (!graphic) return;
    std::string named;
    if (o_.PictureSource && o_.PictureSource(data, item, named)) {
      // The owner named the picture (a content id, a server address) and keeps its body itself.
      if (named.empty()) {
        text(alt);
        return;
      }
      const int width = graphic->ImageWidth > 0 ? graphic->ImageWidth : graphic->Image.width();
      const int height = graphic->ImageHeight > 0 ? graphic->ImageHeight : graphic->Image.height();
      ascii("<img src=\"");
      text(std::u16string(named.begin(), named.end()));
      ascii("\"");
      if (width > 0 && height > 0)
        ascii(" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\"");
      ascii(" alt=\"");
      text(alt);
      ascii("\">");
      return;
    }
    if (graphic->Image.isNull()) {
      text(alt);
      return;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    graphic->Image.save(&buffer, "PNG");
    std::string src;
    if (o_.PictureFolder.empty()) {
      src = "data:image/png;base64," + bytes.toBase64().toStdString();
    } else {
      const std::string file = o_.PictureNamePrefix + std::to_string(++pictures_) + ".png";
      QFileWrite(o_.PictureFolder / file, bytes);
      src = file;
    }
    const int width = graphic->ImageWidth > 0 ? graphic->ImageWidth : graphic->Image.width();
    const int height = graphic->ImageHeight > 0 ? graphic->ImageHeight : graphic->Image.height();
    ascii("<img src=\"");
    text(std::u16string(src.begin(), src.end()));
    ascii("\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" alt=\"");
    text(alt);
    ascii("\">");
  }

  static void QFileWrite(const std::filesystem::path& path, const QByteArray& bytes);

  void table(const TRVTableItemInfo& t) {
    std::string head = "<table border=\"" + std::to_string(t.BorderWidth) + "\" cellpadding=\"" +
                       std::to_string(t.CellPadding) + "\" cellspacing=\"" + std::to_string(t.CellHSpacing) + "\"";
    if (t.Color != clNone) head += " bgcolor=\"" + cssColor(t.Color) + "\"";
    if (t.BestWidth > 0) head += " width=\"" + std::to_string(t.BestWidth) + "\"";
    if (t.BestWidth < 0) head += " width=\"" + std::to_string(-int64_t{t.BestWidth}) + "%\"";
    ascii(head + ">\n");
    for (int r = 0; r < t.RowCount(); ++r) {
      ascii("<tr>");
      for (int c = 0; c < t.ColCount(); ++c) {
        const TRVTableCellData* cell = t.Cells(r, c);
        if (!cell) continue;
        static const char* const valign[] = {"top", "middle", "bottom"};
        std::string td = std::string("<td valign=\"") + valign[cell->VAlign % 3] + "\"";
        if (cell->ColSpan() > 1) td += " colspan=\"" + std::to_string(cell->ColSpan()) + "\"";
        if (cell->RowSpan() > 1) td += " rowspan=\"" + std::to_string(cell->RowSpan()) + "\"";
        if (cell->BestWidth > 0) td += " width=\"" + std::to_string(cell->BestWidth) + "\"";
        if (cell->BestWidth < 0) td += " width=\"" + std::to_string(-int64_t{cell->BestWidth}) + "%\"";
        if (cell->Color != clNone) td += " bgcolor=\"" + cssColor(cell->Color) + "\"";
        ascii(td + ">");
        items(*cell);
        ascii("</td>");
      }
      ascii("</tr>\n");
    }
    ascii("</table>\n");
  }

  void items(const TCustomRVData& data) {
    std::vector<OpenList> lists;
    bool paragraphOpen = false;
    bool inListItem = false;
    bool blankBefore = true;   // the line so far ends in a blank, or has nothing yet
    bool lineHasText = false;  // a page drops a blank that follows only pictures at a line's start
    const int count = data.ItemCount();
    const auto endsLine = [&](int i) { return i + 1 >= count || data.IsFromNewLine(i + 1); };
    auto closeParagraph = [&] {
      // No line break inside a list item: a reader would take it for a blank at the item's end.
      if (paragraphOpen) ascii(inListItem ? "</span>" : "</p>\n");
      paragraphOpen = false;
    };
    for (int i = 0; i < count; ++i) {
      const int kind = data.GetItemStyle(i);
      if (data.IsFromNewLine(i)) {
        blankBefore = true;
        lineHasText = false;
      }
      if (data.IsParaStart(i)) {
        closeParagraph();
        if (kind == rvsListMarker) {
          if (const auto* marker = data.GetItemAs<TRVMarkerItemInfo>(i)) openList(lists, *marker);
          ascii("<span class=\"" + paraClassOf(data.GetItemPara(i)) + "\">");
          inListItem = true;
          paragraphOpen = true;
          continue;
        }
        closeLists(lists, 0);
        inListItem = false;
        // A page's rule is a break of a kind of its own.
        const bool rule = data.GetItemAs<TRVBreakItemInfo>(i) != nullptr;
        if (kind == rvsTable || rule) {
          if (rule) ascii("<hr>\n");
          if (const TRVTableItemInfo* t = data.GetTable(i)) table(*t);
          continue;
        }
        ascii("<p class=\"" + paraClassOf(data.GetItemPara(i)) + "\">");
        paragraphOpen = true;
      } else if (data.IsLineBreak(i)) {
        ascii("<br>");
      }
      const std::u16string tag = data.GetItemTag(i);
      if (!tag.empty()) {
        ascii("<a href=\"");
        text(tag);
        ascii("\">");
      }
      if (kind >= 0 || kind == rvsTab) {
        const int style = kind >= 0 ? kind : data.GetItemTextStyle(i);
        if (kind == rvsTab) {
          // A tab is a tab character that the page keeps as written.
          ascii("<span class=\"" + textClassOf(style) + "\" style=\"white-space: pre\">&#9;</span>");
          blankBefore = false;
        } else {
          ascii("<span class=\"" + textClassOf(style) + "\">");
          // The pieces of a word the document split go as the one text they were read as.
          std::u16string value = data.GetItemText(i);
          for (const int last = LastPieceOfWord(data, i); i < last;) value += data.GetItemText(++i);
          content(value, blankBefore, endsLine(i));
          if (!value.empty()) lineHasText = true;
          // An empty paragraph is one empty line, as browsers show "<p><br></p>" (an empty P they leave out).
          if (value.empty() && data.IsParaStart(i) && (i + 1 >= count || data.IsParaStart(i + 1))) ascii("<br>");
          ascii("</span>");
        }
      } else if (kind == rvsPicture || kind == rvsHotPicture) {
        picture(data, i);
        blankBefore = !lineHasText;
      } else if (kind == rvsSmiley) {
        // A smiley the memo draws is a picture with its text as the alternative; the readers' smiley has
        // no picture and goes as its text.
        int index = -1;
        std::u16string smileText;
        if (rvSmileyOf(data, i, index, smileText)) {
          if (data.GetItemAs<TRVGraphicItemInfo>(i)) picture(data, i, smileText);
          else content(smileText);
        }
      } else if (kind == rvsCheckpoint) {
        ascii("<a name=\"");
        text(data.GetItemName(i));
        ascii("\"></a>");
      }
      if (!tag.empty()) ascii("</a>");
    }
    closeParagraph();
    closeLists(lists, 0);
  }

  const TRVDocument& doc_;
  const TvdRVHTMLSaveOptions& o_;
  std::u16string out_;
  std::map<int, std::string> textClasses_, paraClasses_;
  std::set<std::string> usedText_, usedPara_;
  int pictures_ = 0;
};

void HTMLWriter::QFileWrite(const std::filesystem::path& path, const QByteArray& bytes) {
  QFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
    throw EFCreateError("Cannot write the picture file " + path.string() + ".");
}

}  // namespace

std::string RVSaveHTML(const TRVDocument& document, const TvdRVHTMLSaveOptions& options) {
  RVCheckCellBounds(document);
  return HTMLWriter(document, options).run();
}

}  // namespace vd
