/*
 * Builds an HTML page from plain text, and rewrites existing HTML with selected tags changed or
 * taken out. ConvertTextToHTMLW wraps the text, cuts it where FastFindWideCRLF reports a break and
 * sends each non-empty line through WrapToDIV and ReplaceWhiteSpace into one builder. Process runs
 * the tokenizer, whose callbacks lead to tagEvent and scriptEvent. These share copyPoint_, the
 * source position up to which text has been copied or skipped; untouched markup is copied late,
 * when the next change or the end of the text calls writeUpTo. An open OBJECT block collects in
 * its own buffer until it is judged.
 */
#include "lib/text/tagUtilsVisual.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "lib/common/vdCharCollections.h"
#include "lib/common/vdHtmlCoding.h"
#include "lib/common/vdLocale.h"
#include "lib/common/vdStrUtils.h"
#include "lib/common/vdSysUtils.h"
#include "lib/common/vdUrlCoding.h"
#include "lib/text/htmlCommons.h"
#include "lib/text/htmlReader.h"
#include "lib/text/htmlScriptGuard.h"
#include "lib/text/tagUtils.h"
#include "lib/text/vdWordWrap.h"
#include "platform/CodePage.h"

namespace vd {

namespace {

// Folds only A to Z, by adding 32, so a non-ASCII letter never matches an ASCII one whatever the
// locale. HTML tag names compare this way.
bool equalsIgnoreCaseAscii(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i];
    char16_t y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// What ConvertTextToHTMLW writes around every line.
struct TLineOpenings {
  // Both openings are complete DIV tags, style included, built once per conversion so that each
  // line only has to pick one.
  std::u16string rightToLeft;
  std::u16string leftToRight;
  // Already HTML, with its links made anchors, so it is appended without encoding; when empty, no
  // SPAN is written.
  std::u16string prefix;
  bool defaultRightToLeft = false;
};

// Leaves the DIV open: the caller must append the end tag after each call. The prefix sits in a
// SPAN with the line's own direction but has no say in it, since only the line's characters are
// examined.
void WrapToDIV(std::u16string_view line, const TLineOpenings& openings, TWideCharCollection& builder) {
  const bool rtl = FirstStrongDirIsRTL(line.data(), static_cast<int64_t>(line.size()),
                                       openings.defaultRightToLeft ? 1 : 0) == 1;
  builder.Append(rtl ? openings.rightToLeft : openings.leftToRight);
  if (!openings.prefix.empty()) {
    builder.Append(rtl ? u"<span dir=rtl>" : u"<span dir=ltr>");
    builder.Append(openings.prefix);
    builder.Append(u"</span>");
  }
  ReplaceWhiteSpace(line, builder);
}

}  // namespace

// ---- Text to HTML -----------------------------------------------------------------------------------------

int64_t FastFindWideCRLF(std::u16string_view text, int64_t start) {
  // Positions are 1-based, so 0 is free to mean not found. In a text of "ab", CR, LF, "cd", a
  // search from 1 stops at index 2 and gives 3; the next search, from 5, gives 0.
  const int64_t length = static_cast<int64_t>(text.size());
  if (start < 1) start = 1;
  if (start >= length) return 0;
  for (int64_t i = start - 1; i + 1 < length; ++i) {
    const char16_t c = text[static_cast<size_t>(i)];
    const char16_t next = text[static_cast<size_t>(i + 1)];
    if ((c == u'\r' && next == u'\n') || (c == u'\n' && next == u'\r')) return i + 1;
  }
  return 0;
}

void ReplaceWhiteSpace(std::u16string_view line, TWideCharCollection& builder) {
  // Without a NUL, find gives npos and substr keeps the whole line.
  line = line.substr(0, line.find(u'\0'));
  bool onlySpacesBefore = true;
  size_t pieceStart = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != u' ') {
      onlySpacesBefore = false;
      continue;
    }
    // Runs of spaces leave no piece between them, hence the test. Links are looked for inside one
    // piece at a time, so an anchor never spans a space.
    if (i > pieceStart) ReplaceAllLinksInWStringWithAHREF(line.substr(pieceStart, i - pieceStart), builder, true);
    const bool nextIsSpace = i + 1 < line.size() && line[i + 1] == u' ';
    // HTML collapses runs of plain spaces, so all but the last of a run become non-breaking: two
    // spaces between words give one non-breaking and one plain space, which still allows a line
    // break there. Leading spaces are all non-breaking, because a browser would drop plain ones at
    // the start of a block.
    builder.Append(onlySpacesBefore || nextIsSpace ? std::u16string_view(u"&nbsp;") : std::u16string_view(u" "));
    pieceStart = i + 1;
  }
  if (pieceStart < line.size()) ReplaceAllLinksInWStringWithAHREF(line.substr(pieceStart), builder, true);
}

std::u16string ConvertTextToHTMLW(std::u16string_view text, std::u16string_view header,
                                  std::u16string_view linePrefix, const TCssFont* font, int64_t wrapWidth,
                                  int alignment, bool rightToLeft) {
  TLineOpenings openings;
  openings.defaultRightToLeft = vdLocale().RightToLeftInterface();

  std::u16string declarations;
  switch (alignment) {
    case vdAlignRight: declarations = u"text-align:right;"; break;
    case vdAlignCenter: declarations = u"text-align:center;"; break;
    case vdAlignJustify: declarations = u"text-align:justify;"; break;
    case vdAlignLeft:
      // Left is what a left-to-right block does anyway; under direction:rtl the default is the
      // right edge, so left has to be spelled out.
      if (rightToLeft) declarations = u"text-align:left;";
      break;
    default: break;
  }
  if (rightToLeft) declarations += u"direction:rtl;";

  std::u16string bodyStyle = u" style=\"";
  if (font != nullptr) bodyStyle += platform::toWide(FontToCSSStyle(font, true));
  bodyStyle += declarations;
  bodyStyle += u"\"";

  // The header and prefix are HTML already; encoding them would show their tags as text.
  std::u16string head = header.empty() ? std::u16string() : ReplaceAllLinksInWString(header, false);
  if (!linePrefix.empty()) openings.prefix = ReplaceAllLinksInWString(linePrefix, false);
  // Wrapping comes before encoding, so the width counts characters of the text and not those of
  // references or anchors. The breaks it inserts are the CR LF pairs that the loop below splits
  // at.
  const std::u16string wrapped = WideWrapTextEx(text, u"\r\n", wrapWidth, false);

  // A header that brings its own DIV is left to its own layout; another gets one with the same
  // alignment and direction as the lines.
  if (!head.empty() && head.find(u"<div") == std::u16string::npos) {
    head = (declarations.empty() ? std::u16string(u"<div>") : u"<div style=\"" + declarations + u"\">") + head +
           u"</div>";
  }
  const std::u16string style = declarations.empty() ? std::u16string() : u" style=\"" + declarations + u"\"";
  openings.rightToLeft = u"<div" + style + u" dir=\"rtl\">";
  openings.leftToRight = u"<div" + style + u" dir=\"ltr\">";
  // An empty DIV would have no height, so a BR keeps the blank line visible.
  const std::u16string_view emptyLine = openings.defaultRightToLeft
                                            ? std::u16string_view(u"<div dir=\"rtl\"><br></div>")
                                            : std::u16string_view(u"<div dir=\"ltr\"><br></div>");

  TWideCharCollection builder(static_cast<int64_t>(wrapped.size() * 2 + head.size() + 64), 128);
  builder.Append(u"<html><body");
  builder.Append(bodyStyle);
  builder.AppendChar(u'>');
  builder.Append(head);
  const std::u16string_view all(wrapped);
  int64_t lineStart = 1;
  for (int64_t found = FastFindWideCRLF(all, lineStart); found > 0; found = FastFindWideCRLF(all, lineStart)) {
    // Start and found position are both 1-based, so their difference is the line's length without
    // the break: start 1 and found 3 give two characters.
    const std::u16string_view line = all.substr(static_cast<size_t>(lineStart - 1),
                                                static_cast<size_t>(found - lineStart));
    if (line.empty()) {
      builder.Append(emptyLine);
    } else {
      WrapToDIV(line, openings, builder);
      builder.Append(u"</div>");
    }
    lineStart = found + 2;
  }
  // Reached with the text after the last break. If the text ends in a break, lineStart is already
  // past the end and no extra line is written.
  if (lineStart <= static_cast<int64_t>(all.size())) {
    WrapToDIV(all.substr(static_cast<size_t>(lineStart - 1)), openings, builder);
    builder.Append(u"</div>");
  }
  builder.Append(u"</body></html>");
  return builder.GetText(true);
}

// ---- HTML pre-processor -----------------------------------------------------------------------------------

THTMLPreProcessor::THTMLPreProcessor()
    : parser_(std::make_unique<THTMLParser>()), output_(std::make_unique<TWideCharCollection>(512, 128)),
      objectOutput_(std::make_unique<TWideCharCollection>(512, 128)) {
  parser_->SetOptions(kHTMLParserDefaultOptions | hpoConditionalComments);
  parser_->OnTag = [this](THTMLParser&, const THTMLTagStruct& tag, std::unique_ptr<THTMLAttributeList>& list) {
    // After the first failure the remaining events do nothing; Process rethrows the stored
    // exception once the tokenizer has returned.
    if (handlerFailure_) return;
    try {
      tagEvent(tag, list);
    } catch (...) {
      // Kept for the caller: the tokenizer would report it and go on.
      handlerFailure_ = std::current_exception();
    }
  };
  parser_->OnScript = [this](THTMLParser&, std::u16string_view, std::unique_ptr<THTMLAttributeList>&) {
    if (!handlerFailure_) scriptEvent();
  };
}

THTMLPreProcessor::~THTMLPreProcessor() = default;

void THTMLPreProcessor::SetActiveXWhiteList(const std::vector<std::u16string>* whiteList) {
  if (whiteList == nullptr) {
    whiteList_.reset();
  } else {
    whiteList_ = std::make_unique<std::vector<std::u16string>>(*whiteList);
  }
}

void THTMLPreProcessor::SetCharsetUCS2() { charset_ = u"UCS2"; }

// The choice follows objectDepth_ at the moment of writing, so callers must flush pending text
// before they change the depth.
TWideCharCollection& THTMLPreProcessor::target() { return objectDepth_ > 0 ? *objectOutput_ : *output_; }

void THTMLPreProcessor::writeUpTo(size_t position) {
  // copyPoint_ only moves forward; a position already copied or dropped is ignored, so no source
  // text is written twice.
  if (position <= copyPoint_) return;
  target().Append(parser_->Text().substr(copyPoint_, position - copyPoint_));
  copyPoint_ = position;
}

void THTMLPreProcessor::dropUpTo(size_t position) {
  if (position > copyPoint_) copyPoint_ = position;
}

// Writes the pending text, then the new tag, then moves past the original so that it is not copied
// as well. Known tags get their table name, others the name as read.
void THTMLPreProcessor::rewriteTag(const THTMLTagStruct& tag, const THTMLAttributeList& attributes) {
  writeUpTo(parser_->TokenStart());
  TWideCharCollection& out = target();
  out.AppendChar(u'<');
  if (!tag.isOpen) out.AppendChar(u'/');
  const char* tableName = GetHTMLTagName(tag.tag);
  out.Append(TagNameToWide(tag.tag != htmlTagUnknown && tableName != nullptr ? std::string_view(tableName)
                                                                             : std::string_view(tag.name)));
  attributes.WriteTo(out);
  out.AppendChar(u'>');
  dropUpTo(parser_->Position());
}

// Ends the OBJECT block that is being judged: its rewritten content reaches the output only when kept.
void THTMLPreProcessor::endObjectBlock(bool keep) {
  objectDepth_ = 0;
  if (keep) output_->AppendCollection(*objectOutput_);
  objectOutput_->Clear();
  objectAllowed_ = false;
}

namespace {

// The list without the attributes for which `drop` answers true; true when one went.
template <class Drop>
bool removeAttributes(THTMLAttributeList& attributes, Drop drop) {
  THTMLAttributeList kept;
  bool removed = false;
  for (int i = 0; i < attributes.Count(); ++i) {
    const THTMLAttribute& attribute = attributes.Get(i);
    if (drop(attribute)) {
      removed = true;
    } else {
      kept.Add(attribute.number, attribute.name, attribute.value);
    }
  }
  // Assigned only after the loop, since the references taken from Get point into the list being
  // replaced.
  if (removed) attributes.Assign(kept);
  return removed;
}

}  // namespace

bool THTMLPreProcessor::removeScriptAttributes(THTMLAttributeList& attributes) {
  return removeAttributes(attributes, [](const THTMLAttribute& attribute) {
    return IsScriptHandlerAttributeName(TagNameToWide(attribute.name)) || IsJavaScriptURL(attribute.value.text);
  });
}

// Offers one image source to OnLoadImage and puts the answer in its place; true only when the
// attribute changed. Without a base, "img/cat.png" is offered as "cat.png", and so is
// "fakeurl:cat.png".
bool THTMLPreProcessor::correctImage(THTMLAttributeList& attributes, int index) {
  THTMLAttributeValue value = attributes.Get(index).value;
  const std::u16string written = HTMLAttributeValueToWideString(value);
  if (written.find(u"://") != std::u16string::npos) return false;
  std::u16string location = URLDecodeWSafe(HTMLEntityToString(WideDequotedStr(written, u"\"'")));
  const size_t slash = location.find_last_of(u"/\\");
  if (slash != std::u16string::npos) {
    // With a base address in force, a path with folders is left for the browser to resolve against
    // it.
    if (baseSet_) return false;
    location.erase(0, slash + 1);
  }
  if (WideStartsText(u"fakeurl:", location)) location.erase(0, 8);
  if (location.empty() || !OnLoadImage) return false;
  std::unique_ptr<TvdGraphic> img;
  std::u16string fileName;
  OnLoadImage(this, platform::fromWide(location), img, fileName);
  // No answer, or the same name again, leaves the tag as written. The handler's Boolean result
  // plays no part.
  if (fileName.empty() || fileName == location) return false;
  std::error_code error;
  const std::filesystem::path path(platform::fromWide(fileName, platform::CP_UTF8));
  // The overload with an error code gives false instead of throwing, so a name that cannot be
  // examined is used as answered, without the file prefix.
  value.text = std::filesystem::is_regular_file(path, error) ? u"file://" + fileName : fileName;
  value.kind = htmlValueUrl;
  THTMLAttributeList replaced;
  for (int i = 0; i < attributes.Count(); ++i) {
    const THTMLAttribute& attribute = attributes.Get(i);
    replaced.Add(attribute.number, attribute.name, i == index ? value : attribute.value);
  }
  attributes.Assign(replaced);
  return true;
}

void THTMLPreProcessor::tagEvent(const THTMLTagStruct& tag, std::unique_ptr<THTMLAttributeList>& list) {
  THTMLAttributeList attributes;
  // Changes are made on a copy; the tag reaches the output in changed form only through
  // rewriteTag.
  if (list) attributes.Assign(*list);
  bool rewrite = false;
  bool images = true;
  const size_t tagEnd = parser_->Position();
  THTMLAttributeValue value;

  switch (tag.tag) {
    case htmlTagOBJECT:
      images = false;
      if (tag.isOpen) {
        if (objectDepth_ == 0) {
          // The text before the block must go out while the depth is still 0, or it would land in
          // the block's buffer and vanish with a refused block.
          writeUpTo(parser_->TokenStart());
          objectAllowed_ = true;
        }
        ++objectDepth_;
      } else if (objectDepth_ == 1) {
        // The end tag itself is written (or dropped) with its block.
        writeUpTo(tagEnd);
        endObjectBlock(objectAllowed_);
        return;
      } else if (objectDepth_ > 1) {
        --objectDepth_;
      }
      break;
    case htmlTagEMBED:
    case htmlTagPARAM: {
      images = false;
      if (!tag.isOpen) break;
      const bool has = attributes.GetValueByNumber(tag.tag == htmlTagEMBED ? htmlAttrSrc : htmlAttrValue, value);
      const bool listed = has && whiteList_ && IsBaseURLInWhiteList(value.text, *whiteList_);
      if (objectDepth_ > 0) {
        // One unlisted address refuses the whole block, nested objects included, and a later
        // listed one cannot restore it. A tag without the attribute does not affect the verdict.
        if (has && objectAllowed_) objectAllowed_ = listed;
      } else if (!(tag.tag == htmlTagEMBED && listed)) {
        // Outside an OBJECT block the tag alone goes; the text before it stays.
        writeUpTo(parser_->TokenStart());
        dropUpTo(tagEnd);
        return;
      }
      break;
    }
    case htmlTagBUTTON:
    case htmlTagINPUT:
      images = false;
      break;
    case htmlTagFORM:
      images = false;
      if (RemoveScripts && tag.isOpen) {
        rewrite = removeAttributes(attributes, [](const THTMLAttribute& a) { return a.number == htmlAttrAction; });
      }
      break;
    case htmlTagBASE:
      images = false;
      // Affects only images that come after this tag.
      if (attributes.GetValueByNumber(htmlAttrHref, value)) baseSet_ = !value.text.empty();
      break;
    case htmlTagMETA: {
      images = false;
      const int content = attributes.IndexOfNumber(htmlAttrContent);
      // Needs a charset set beforehand and both attributes. The content value is replaced whole
      // and keeps its place in the list: "text/html; charset=utf-8" becomes "text/html;
      // charset=UCS2".
      if (!charset_.empty() && content >= 0 && attributes.GetValueByNumber(htmlAttrHttpEquiv, value) &&
          WideSameText(HTMLEntityToString(WideDequotedStr(HTMLAttributeValueToWideString(value), u"\"")),
                       u"content-type")) {
        THTMLAttributeValue type;
        type.kind = htmlValueString;
        type.text = u"text/html; charset=" + charset_;
        THTMLAttributeList replaced;
        for (int i = 0; i < attributes.Count(); ++i) {
          const THTMLAttribute& attribute = attributes.Get(i);
          replaced.Add(attribute.number, attribute.name, i == content ? type : attribute.value);
        }
        attributes.Assign(replaced);
        rewrite = true;
      }
      break;
    }
    case htmlTagAPPLET:
    case htmlTagHTML:
    case htmlTagIFRAME:
    case htmlTagFRAME:
      images = false;
      break;
    default:
      break;
  }

  // Comes after the switch so that the handler attributes of every tag kept there are examined
  // too.
  if (RemoveScripts && removeScriptAttributes(attributes)) rewrite = true;
  if (images && !attributes.IsEmpty()) {
    int index = attributes.IndexOfNumber(htmlAttrSrc);
    // The background counts only when the tag has no src.
    if (index < 0) index = attributes.IndexOfNumber(htmlAttrBackground);
    if (index >= 0 && correctImage(attributes, index)) rewrite = true;
  }
  if (rewrite) rewriteTag(tag, attributes);
}

void THTMLPreProcessor::scriptEvent() {
  if (!RemoveScripts) return;
  writeUpTo(parser_->TokenStart());
  // A browser ends the element at the first end tag, even inside what reads as a quoted string; the text
  // that our reader took into the script beyond that stays (the script guard still reads it).
  const std::u16string_view text = parser_->Text();
  size_t end = parser_->Position();
  for (size_t i = text.find(u"</", parser_->TokenStart()); i != std::u16string_view::npos && i < end;
       i = text.find(u"</", i + 2)) {
    // Skips the two characters of the end-tag opening and the six of the name: an end tag at index
    // 11 gives 19, and a greater-than sign right there makes the end 20. The character test keeps
    // longer names that merely begin with "script" from matching.
    const size_t after = i + 8;
    if (text.size() >= after && equalsIgnoreCaseAscii(text.substr(i + 2, 6), u"script") &&
        (after == text.size() || text[after] == u'>' || text[after] == u'/' || text[after] == u' ' ||
         (text[after] >= u'\t' && text[after] <= u'\r'))) {
      const size_t close = text.find(u'>', after);
      // An end tag that is never closed runs to the end of the text, but min keeps the cut from
      // going past the tokenizer's own position.
      end = std::min(end, close == std::u16string_view::npos ? text.size() : close + 1);
      break;
    }
  }
  dropUpTo(end);
}

std::u16string THTMLPreProcessor::Process(std::u16string_view html) {
  // Everything that belongs to one page is reset here; the white list, the charset and the public
  // settings stay.
  output_->Clear();
  output_->EnsureCapacity(static_cast<int64_t>(html.size()));
  objectOutput_->Clear();
  copyPoint_ = 0;
  objectDepth_ = 0;
  objectAllowed_ = false;
  baseSet_ = false;
  handlerFailure_ = nullptr;

  const bool parsed = parser_->Parse(html, true);
  if (handlerFailure_) {
    const std::exception_ptr failure = std::exchange(handlerFailure_, nullptr);
    std::rethrow_exception(failure);
  }
  if (!parsed) return {};
  // An OBJECT block that the text never closes is judged as it stands.
  const bool keepOpenObject = objectDepth_ > 0 && objectAllowed_;
  // Must run before endObjectBlock: the depth still directs the tail of an unclosed block into its
  // buffer, to be kept or dropped with it.
  writeUpTo(parser_->TextEnd());
  if (objectDepth_ > 0) endObjectBlock(keepOpenObject);
  std::u16string result = output_->GetText(true);
  // Runs last, on the finished text, so it also sees the rewritten tags and the kept OBJECT
  // blocks.
  if (RemoveScripts) result = RemoveHTMLScripts(result);
  return result;
}

}  // namespace vd
