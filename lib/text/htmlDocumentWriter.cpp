#include "lib/text/htmlDocumentWriter.h"

#include <initializer_list>

#include "lib/common/vdCharCollections.h"
#include "lib/text/textCharClasses.h"
#include "lib/text/vdfReader.h"

namespace vd {

std::u16string MakeWideCharLine(char16_t c, int count) {
  return count > 0 ? std::u16string(static_cast<size_t>(count), c) : std::u16string();
}

namespace {

using textchars::isAsciiWhitespace;

// Opening tags that start on a line of their own.
const THTMLTagSet& breakBeforeOpen() {
  static const THTMLTagSet set(
      {htmlTagADDRESS, htmlTagAPPLET, htmlTagBLOCKQUOTE, htmlTagBODY, htmlTagBUTTON, htmlTagCENTER, htmlTagCODE,
       htmlTagDIV, htmlTagEMBED, htmlTagFIELDSET, htmlTagFORM, htmlTagH1, htmlTagH2, htmlTagH3, htmlTagH4,
       htmlTagH5, htmlTagH6, htmlTagHEAD, htmlTagIFRAME, htmlTagLAYER, htmlTagLI, htmlTagMAP, htmlTagMARQUEE,
       htmlTagMENU, htmlTagMULTICOL, htmlTagNOEMBED, htmlTagOBJECT, htmlTagOL, htmlTagOPTGROUP, htmlTagP,
       htmlTagPRE, htmlTagSCRIPT, htmlTagSTYLE, htmlTagTABLE, htmlTagTBODY, htmlTagTD, htmlTagTEXTAREA, htmlTagTH,
       htmlTagTITLE, htmlTagTR, htmlTagUL, htmlTagXMP, htmlTagAREA, htmlTagFRAME, htmlTagHR, htmlTagINPUT,
       htmlTagLINK, htmlTagMETA, htmlTagVDF});
  return set;
}

// Closing tags that start on a line of their own.
const THTMLTagSet& breakBeforeClose() {
  static const THTMLTagSet set(
      {htmlTagADDRESS, htmlTagAPPLET, htmlTagBLOCKQUOTE, htmlTagBODY, htmlTagCENTER, htmlTagCODE, htmlTagDIV,
       htmlTagEMBED, htmlTagFIELDSET, htmlTagFORM, htmlTagHEAD, htmlTagHTML, htmlTagIFRAME, htmlTagLAYER,
       htmlTagMAP, htmlTagMENU, htmlTagMULTICOL, htmlTagNOEMBED, htmlTagNOFRAMES, htmlTagOBJECT,
       htmlTagOPTGROUP, htmlTagSCRIPT, htmlTagSTYLE, htmlTagTABLE, htmlTagTBODY, htmlTagTEXTAREA, htmlTagTR});
  return set;
}

const THTMLTagSet& breakAfterOpen() {
  static const THTMLTagSet set({htmlTagBODY, htmlTagDIV, htmlTagTABLE, htmlTagBR, htmlTagHR});
  return set;
}

const THTMLTagSet& breakAfterClose() {
  static const THTMLTagSet set(
      {htmlTagADDRESS, htmlTagAPPLET, htmlTagBLOCKQUOTE, htmlTagCENTER, htmlTagCODE, htmlTagDIV, htmlTagEMBED,
       htmlTagFIELDSET, htmlTagFORM, htmlTagIFRAME, htmlTagLAYER, htmlTagMAP, htmlTagMENU, htmlTagMULTICOL,
       htmlTagNOEMBED, htmlTagNOFRAMES, htmlTagOBJECT, htmlTagOPTGROUP, htmlTagP, htmlTagSCRIPT, htmlTagSTYLE,
       htmlTagTBODY, htmlTagTEXTAREA, htmlTagTITLE, htmlTagVDF});
  return set;
}

bool isCrOrLf(char16_t c) { return c == u'\r' || c == u'\n'; }

constexpr std::u16string_view kCRLF = u"\r\n";

bool preformattedMode(THTMLWhiteSpaceMode mode) {
  return mode == htmlWsPre || mode == htmlWsPreWrap || mode == htmlWsPreLine;
}

bool hasCharsetContent(const THTMLAttribute& attribute) {
  if (attribute.number != htmlAttrContent) return false;
  std::u16string lower = attribute.value.text;
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return lower.find(u"charset") != std::u16string::npos;
}

}  // namespace

// Writes the items in order. The layout (line breaks and indentation) is the document's house style; but
// every piece of layout white space would become part of a text run when the output is read again, so the
// writer follows the tokenizer's white-space rules as it goes and leaves out each piece that reading would
// keep. Reading the output then gives the same items and texts.
class THTMLDocument::Writer {
 public:
  Writer(THTMLDocument& document, TWideCharCollection& out, bool utf8)
      : doc_(document), out_(out), utf8_(utf8) {}

  void run() {
    const std::u16string docType = docTypeText();
    if (!docType.empty()) {
      markup();
      out_.Append(u"<!DOCTYPE ");
      out_.Append(docType);
      out_.AppendChar(u'>');
      if (layout(kCRLF, firstWritten(0))) atLineStart_ = true;
    }
    // Without a HEAD the rules of the page's STYLE blocks would be lost; they go in front.
    if (doc_.head_ == nullptr && !doc_.styleSheet_->IsEmpty()) writeStyleBlock(0, firstWritten(0));
    for (doc_.First(); doc_.CurrentItem() != nullptr && !stopped_; doc_.Next()) {
      THTMLItem& item = *doc_.CurrentItem();
      switch (item.Kind()) {
        case htmlItemText:
          writeText(static_cast<THTMLItemText&>(item));
          break;
        case htmlItemComment:
          writeComment(static_cast<THTMLItemComment&>(item));
          break;
        case htmlItemScript:
          writeScript(static_cast<THTMLItemScript&>(item));
          break;
        case htmlItemTag:
          writeTag(static_cast<THTMLItemTag&>(item));
          break;
      }
    }
  }

 private:
  // The document type as written, when it reads back as itself. A damaged one (a system identifier whose
  // quote never closes would run over the page) loses its system identifier, or is left out.
  std::u16string docTypeText() const {
    const auto readsBack = [](const std::u16string& text) {
      const std::u16string probe = text + u">";
      size_t position = 0;
      THTMLDocTypeStruct read;
      ParseHTMLDocType(probe, position, read);
      return position == text.size() && HTMLDocTypeToString(read) == text;
    };
    if (doc_.docType_.topElement.empty()) return {};
    std::u16string text = HTMLDocTypeToString(doc_.docType_);
    if (readsBack(text)) return text;
    THTMLDocTypeStruct shorter = doc_.docType_;
    shorter.systemIdentifier.clear();
    text = HTMLDocTypeToString(shorter);
    return readsBack(text) ? text : std::u16string();
  }

  // The next item from `index` on that writes anything (empty text runs write nothing).
  const THTMLItem* firstWritten(int index) const {
    for (int i = index; i < doc_.Count(); ++i) {
      const THTMLItem* item = doc_.Get(i);
      if (item->Kind() != htmlItemText || static_cast<const THTMLItemText*>(item)->Text().Count() > 0) return item;
    }
    return nullptr;
  }
  const THTMLItem* nextWritten(const THTMLItem& item) const { return firstWritten(item.Index() + 1); }

  std::u16string indentation(const THTMLItem& item, int extra = 0) const {
    return MakeWideCharLine(u' ', 2 * item.Depth() + extra);
  }

  // The white-space mode of a text run at the current place when the output is read again.
  THTMLWhiteSpaceMode runMode() const { return HTMLTextWhiteSpaceMode(enclosing_); }

  // Whether white space written here is folded away or dropped on reading, given what comes next.
  bool layoutIsInvisible(const THTMLItem* next) const {
    if (preformattedMode(runMode())) return false;
    if (runLength_ > 0) return runEndsInSpace_;  // folds into the space that ends the run
    const bool nextIsText = next != nullptr && next->Kind() == htmlItemText;
    if (!keepLeadingSpace_) return true;  // a leading run is removed
    if (nextIsText) {
      THTMLTextData& text = static_cast<const THTMLItemText*>(next)->Text();
      return isAsciiWhitespace(text.Data()[0]);  // folds into the text's own leading space
    }
    // A run of white space alone between two tags: dropped where text may not stand.
    return enclosing_ != nullptr && HTMLNoTextParents().Has(enclosing_->Tag().tag);
  }

  // Writes layout white space when reading will not keep it; answers whether it was written.
  bool layout(std::u16string_view space, const THTMLItem* next) {
    if (space.empty() || !layoutIsInvisible(next)) return false;
    out_.Append(space);
    runLength_ += static_cast<int64_t>(space.size());
    runEndsInSpace_ = true;
    return true;
  }

  // Markup ends the text run the tokenizer is gathering.
  void markup() {
    if (runLength_ > 0) {
      lastTextEndedInSpace_ = runEndsInSpace_;
      textSeen_ = true;
      afterHR_ = false;
    }
    runLength_ = 0;
    runEndsInSpace_ = false;
  }

  // The tokenizer's white-space state after a tag that it reports as such.
  void tagSeen(const THTMLTagStruct& tag) {
    const bool isInline = IsHTMLInlineTag(tag.tag);
    if (tag.tag == htmlTagHR) {
      afterHR_ = true;
    } else if (tag.tag == htmlTagIMG) {
      lastTextEndedInSpace_ = false;
    } else if (!isInline) {
      lastTextEndedInSpace_ = false;
      textSeen_ = false;
      afterHR_ = false;
    }
    keepLeadingSpace_ = !afterHR_ && !lastTextEndedInSpace_ && textSeen_ && isInline;
  }

  void writeText(THTMLItemText& item) {
    THTMLTextData& text = item.Text();
    if (text.Count() == 0) return;
    if (atLineStart_ && !pre_) layout(indentation(item), &item);
    const int64_t before = out_.Count();
    text.WriteTo(out_);
    if (out_.Count() > before) {
      runLength_ += out_.Count() - before;
      runEndsInSpace_ = isAsciiWhitespace(out_.Data()[out_.Count() - 1]);
    }
    atLineStart_ = false;
  }

  void writeComment(const THTMLItemComment& item) {
    const bool ownLine = !pre_ && item.Text().size() > 50;
    if (ownLine) {
      layout(kCRLF, &item);
      layout(indentation(item), &item);
    }
    markup();
    out_.Append(u"<!--");
    out_.Append(item.Text());
    out_.Append(u"-->");
    atLineStart_ = ownLine && layout(kCRLF, nextWritten(item));
  }

  // In a tag that ends with "?>" an attribute without a value would run into the "?": it gets an empty
  // quoted value instead.
  void writeAttributes(const THTMLItemTag& item, bool metaCharset, bool endsWithQuestionMark = false) {
    const THTMLAttributeList* attributes = item.Attributes();
    if (attributes == nullptr) return;
    for (int i = 0; i < attributes->Count(); ++i) {
      const THTMLAttribute& attribute = attributes->Get(i);
      out_.AppendChar(u' ');
      out_.Append(TagNameToWide(attribute.name));
      if (metaCharset && hasCharsetContent(attribute)) {
        out_.Append(utf8_ ? u"=\"text/html; charset=utf-8\"" : u"=\"text/html; charset=ucs2\"");
      } else if (!attribute.value.text.empty()) {
        out_.AppendChar(u'=');
        out_.Append(HTMLAttributeValueToWideString(attribute.value));
      } else if (endsWithQuestionMark) {
        out_.Append(u"=\"\"");
      }
    }
  }

  // Whether a block written as `text` (a script's content, or a whole VDF block) ends, when read again, at
  // the closing tag written for it: quotes left open inside run past it.
  static bool endsWhereWritten(std::u16string_view text, std::string_view name) {
    size_t position = 0;
    size_t tagStart = 0;
    return SearchCloseTag(text, position, name, tagStart) && position == text.size();
  }

  // Only the closing tags that reading adds follow the item: a block that runs to the end of the text on
  // reading swallowed nothing else when it was read first.
  bool onlyClosingTagsAfter(const THTMLItem& item) const {
    for (int i = item.Index() + 1; i < doc_.Count(); ++i) {
      const THTMLItem* next = doc_.Get(i);
      if (next->Kind() != htmlItemTag || static_cast<const THTMLItemTag*>(next)->IsOpen()) return false;
    }
    return true;
  }

  // A script whose quotes are left open runs, when read, past its closing tag to the end of the text: the
  // page's own script swallowed everything after it, so only the closing tags that the reader added follow.
  bool runsToTheEnd(const THTMLItemScript& item) const {
    return !endsWhereWritten(item.Content() + u"</SCRIPT>", "SCRIPT") && onlyClosingTagsAfter(item);
  }

  void writeScript(const THTMLItemScript& item) {
    const bool toTheEnd = runsToTheEnd(item);
    if (toTheEnd && doc_.head_ != nullptr && !styleWritten_ && !doc_.styleSheet_->IsEmpty() &&
        doc_.head_->CloseItem() != nullptr && doc_.head_->CloseItem()->Index() > item.Index()) {
      writeStyleBlock(item.Depth() - 1, &item);
    }
    if (!atLineStart_) layout(kCRLF, &item);
    layout(indentation(item), &item);
    markup();
    out_.AppendChar(u'<');
    out_.Append(TagNameToWide(item.Tag().name));
    writeAttributes(item, false);
    out_.AppendChar(u'>');
    std::u16string_view content = item.Content();
    if (toTheEnd) {
      // Written as read, and nothing after it: reading closes the open elements again.
      out_.Append(content);
      stopped_ = true;
      return;
    }
    // Blanks after the last line break are the indentation written last time; writing them again would
    // grow the script by one indentation on every round.
    size_t end = content.size();
    while (end > 0 && (content[end - 1] == u' ' || content[end - 1] == u'\t')) --end;
    const bool endsWithBreak = end > 0 && isCrOrLf(content[end - 1]);
    if (endsWithBreak) content = content.substr(0, end);
    if (content.size() > 50 && !isCrOrLf(content.front())) out_.Append(kCRLF);
    out_.Append(content);
    if (!endsWithBreak && content.size() > 50) out_.Append(kCRLF);
    if (endsWithBreak || content.size() > 50) out_.Append(indentation(item));
    out_.Append(u"</");
    out_.Append(TagNameToWide(item.Tag().name));
    out_.AppendChar(u'>');
    atLineStart_ = layout(kCRLF, nextWritten(item));
  }

  // The page's own rules, in a comment inside a STYLE block, indented below `depth`.
  void writeStyleBlock(int depth, const THTMLItem* next) {
    styleWritten_ = true;
    const std::u16string indent = MakeWideCharLine(u' ', 2 * depth + 2);
    if (!atLineStart_) layout(kCRLF, next);
    layout(indent, next);
    markup();
    out_.Append(u"<STYLE type=\"text/css\">\r\n<!--\r\n");
    doc_.styleSheet_->WriteTo(&out_, false);
    out_.Append(u"-->\r\n");
    out_.Append(indent);
    out_.Append(u"</STYLE>");
    atLineStart_ = layout(kCRLF, next);
  }

  void writeTag(THTMLItemTag& item) {
    const THTMLTagStruct& tag = item.Tag();
    if (tag.tag == htmlTagHEAD && !tag.isOpen && !styleWritten_ && !doc_.styleSheet_->IsEmpty()) {
      writeStyleBlock(item.Depth(), &item);
    }
    const bool preContext = tag.tag == htmlTagPRE || tag.tag == htmlTagXMP ||
                            preformattedMode(HTMLTextWhiteSpaceMode(&item));
    if (!preContext) {
      const bool ownLine = tag.isOpen ? breakBeforeOpen().Has(tag.tag) : breakBeforeClose().Has(tag.tag);
      if (!atLineStart_ && ownLine) {
        if (layout(kCRLF, &item)) layout(indentation(item), &item);
      } else if (atLineStart_) {
        layout(indentation(item), &item);
      }
    }
    markup();
    if (tag.isOpen && tag.tag == htmlTagVDF && dynamic_cast<THTMLItemVDF*>(&item) != nullptr) {
      TWideCharCollection vdf(256, 256);
      static_cast<THTMLItemVDF&>(item).Document().WriteTo(vdf);
      const std::u16string text = vdf.GetText(true);
      out_.Append(text);
      // Like a script, a block that reads past its end is the last thing of the page.
      if (!endsWhereWritten(text, "VDF") && onlyClosingTagsAfter(item)) stopped_ = true;
    } else {
      out_.Append(tag.isOpen || !tag.hasClose ? u"<" : u"</");
      out_.Append(TagNameToWide(tag.name));
      const bool xml =
          tag.tag == htmlTagQXML || tag.tag == htmlTagQXML_STYLESHEET || tag.tag == htmlTagQXML_JAVASCRIPT;
      writeAttributes(item, tag.isOpen && tag.tag == htmlTagMETA, xml);
      if (xml) {
        // Without attributes the "?" would become part of the name.
        if (item.Attributes() == nullptr) out_.AppendChar(u' ');
        out_.AppendChar(u'?');
      }
      out_.AppendChar(u'>');
      tagSeen(tag);
    }
    // Where the next text run stands: inside an opened container, or back in the closed one's parent.
    if (tag.isOpen && tag.hasClose) {
      enclosing_ = &item;
    } else if (!tag.isOpen && item.Parent() != nullptr) {
      enclosing_ = item.Parent()->Parent();
    }
    if (preContext) {
      pre_ = true;
      return;
    }
    pre_ = false;
    const bool breakAfter = tag.isOpen ? breakAfterOpen().Has(tag.tag) : breakAfterClose().Has(tag.tag);
    atLineStart_ = breakAfter && layout(kCRLF, nextWritten(item));
  }

  THTMLDocument& doc_;
  TWideCharCollection& out_;
  bool utf8_;
  bool atLineStart_ = false;
  bool pre_ = false;
  bool styleWritten_ = false;
  bool stopped_ = false;
  // The tokenizer's view of what has been written: the text run being gathered and its white-space state.
  int64_t runLength_ = 0;
  bool runEndsInSpace_ = false;
  bool lastTextEndedInSpace_ = false;
  bool textSeen_ = false;
  bool afterHR_ = false;
  bool keepLeadingSpace_ = false;
  THTMLItemTag* enclosing_ = nullptr;
};

void THTMLDocument::WriteTo(TWideCharCollection& builder, bool utf8) { Writer(*this, builder, utf8).run(); }

std::u16string THTMLDocument::SaveToString(bool utf8) {
  TWideCharCollection builder(1024, 128);
  WriteTo(builder, utf8);
  return builder.GetText(true);
}

}  // namespace vd
