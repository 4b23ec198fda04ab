// The filler's tag handling: the common steps of every tag, the attribute conversion, and the handling of
// each tag with its lists, tables and pictures. Part of ThtmlRVFiller (old_htmlFillerRVobjects.h).
#include <QImageReader>
#include <algorithm>
#include <cmath>

#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdLocaleInfo.h"
#include "lib/common/vdSafePaths.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/html/filler/htmlFillerHelpers.h"
#include "lib/richview/html/filler/old_htmlFillerRVobjects.h"
#include "lib/richview/html/filler/old_htmlHRtagItem.h"
#include "lib/richview/html/filler/vdRVDataPictures.h"
#include "lib/richview/html/filler/vdRVHTMLImport.h"
#include "lib/text/tagUtils.h"
#include "platform/CodePage.h"

namespace vd::oldhtml {

// handleTable stops building tables at kMaxTableDepth, so a change to one limit must be made to
// the other, or the build ends here.
static_assert(kMaxTableDepth == kRVMostNestedTables, "the writers check the nesting the filler keeps");

namespace {

using fillerhelpers::isBlockSymbol;
using fillerhelpers::trimmed;
using fillerhelpers::utf8;
using fillerhelpers::withoutLineBreaks;

using Set = std::vector<uint8_t>;

// These sets name the attribute kinds that ApplyAttributes lets through for a tag. An attribute
// outside the set it is given is skipped without notice, so a new case in its switch has no effect
// until its symbol stands in the set of the tags concerned.
const Set kDocumentSet{atLANG, atDIR};
const Set kSpanSet{atLANG, atREORDER, atLANGUAGE, atDIR};
const Set kCommonSet{atALIGN,   atCLASS,     atID,       atSTYLE,   atTITLE,    atLANG,
                     atNAME,    atACCESSKEY, atTABINDEX, atREORDER, atLANGUAGE, atDIR,
                     atONCLICK, atONFOCUS,   atONBLUR,   atONCHANGE, atWRAP,    atNOWRAP};
const Set kDirectionSet{atREORDER, atDIR};
const Set kParagraphSet{atALIGN, atSTYLE, atREORDER, atDIR, atWRAP, atNOWRAP};
// Stands in for kParagraphSet while formatting is ignored: alignment and STYLE drop out, direction
// and wrapping stay.
const Set kParagraphPlainSet{atREORDER, atDIR, atWRAP, atNOWRAP};
const Set kCenterSet{atREORDER, atWRAP, atNOWRAP};
const Set kFontSet{atLANG, atREORDER, atFACE, atCOLOR};
// Used for FONT when formatting or backgrounds are ignored, so that neither FACE nor COLOR reaches
// the element.
const Set kFontPlainSet{atLANG, atREORDER};
const Set kPictureSet{atSRC, atWIDTH, atHEIGHT};
const Set kListPlainSet{atLANG, atREORDER, atLANGUAGE, atDIR, atWRAP, atNOWRAP};

// Works on its own copy, so the shared constant sets stay as they are. A symbol that is not in the
// set changes nothing.
Set without(Set set, uint8_t symbol) {
  set.erase(std::remove(set.begin(), set.end(), symbol), set.end());
  return set;
}
// A symbol may end up in the result twice. That does no harm, because ApplyAttributes walks the
// tag's attributes and merely asks whether each one is in the set.
Set with(Set set, std::initializer_list<uint8_t> more) {
  set.insert(set.end(), more);
  return set;
}
// ALIGN and STYLE stay in the result even when formatting is ignored; ApplyAttributes skips those
// two itself in that case.
Set commonPlus(bool ignoreFormatting) {
  return ignoreFormatting ? with(kCommonSet, {atLANG, atREORDER, atLANGUAGE, atDIR}) : kCommonSet;
}

// Reads the leading number and ignores what follows it: "12px" gives 12 and "50%" gives 50. Empty
// text or text without a leading number gives the fallback. Callers that must refuse "12px" ask
// isInteger first.
int intOf(std::string_view text, int fallback) {
  const std::string t = trimmed(text);
  if (t.empty()) return fallback;
  char* end = nullptr;
  const long long v = std::strtoll(t.c_str(), &end, 10);
  if (end == t.c_str()) return fallback;
  // strtoll stops at the limits of long long when the digits are too many, and the clamp then
  // brings the value down to one billion, which fits an int and leaves room for small additions.
  return static_cast<int>(std::clamp<long long>(v, -1000000000, 1000000000));
}
// True when the whole trimmed text is a decimal number with an optional sign: "+5" and "-3" pass;
// "5px", "-" and empty text do not. The number's size is not checked here, since intOf clamps it.
bool isInteger(std::string_view text) {
  const std::string t = trimmed(text);
  if (t.empty()) return false;
  size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (i == t.size()) return false;
  for (; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

// The symbol of an end tag is that of its start tag plus kCloseOffset. Taking the offset off lets
// one switch case serve both forms, with the tag's opening flag telling them apart. A symbol
// outside the paired range comes back unchanged.
uint8_t baseSymbol(const THTMLTagStruct& tag) {
  if (!tag.opening && tag.symbol >= kCloseOffset && tag.symbol <= kCloseOffset + kLastPairedTag)
    return static_cast<uint8_t>(tag.symbol - kCloseOffset);
  return tag.symbol;
}

// The engine's placement of a background picture from CSS values.
TBackgroundStyle backgroundStyleOf(TProperties& element) {
  const std::string repeat = lowerAscii(trimmed(element.Values[propBackgroundRepeat].text));
  const std::string position = lowerAscii(trimmed(element.Values[propBackgroundPosition].text));
  const std::string attachment = lowerAscii(trimmed(element.Values[propBackgroundAttachment].text));
  // Without repetition the position decides and the attachment is not looked at. CSS allows the
  // two words in either order, so both spellings are compared; a position not listed, such as
  // "10px 20px", ends at the top left.
  if (repeat == "no-repeat") {
    if (position == "center center" || position == "center") return bsCentered;
    if (position == "top right" || position == "right top") return bsTopRight;
    if (position == "bottom left" || position == "left bottom") return bsBottomLeft;
    if (position == "bottom right" || position == "right bottom") return bsBottomRight;
    return bsTopLeft;
  }
  return attachment == "fixed" ? bsTiled : bsTiledAndScrolled;
}

// Defaults for the borders of a table in handleTable: shadow for the border itself, highlight for
// its light side, and face for the light side when the border already has the highlight colour, so
// that the two sides still differ.
constexpr TColor kBtnShadow = static_cast<TColor>(0xFF000010u);
constexpr TColor kBtnHighlight = static_cast<TColor>(0xFF000014u);
constexpr TColor kBtnFace = static_cast<TColor>(0xFF00000Fu);

}  // namespace

// ---- Lookups ----------------------------------------------------------------------------------------------

std::string ThtmlRVFiller::gv(std::string_view name) const { return platform::fromWide(gvWide(name)); }

// Gives null for an attribute that is absent, where gvWide gives the same empty text for an absent
// and an empty one. The pointer leads into wideAttributes_, so it must not be kept across AddTag,
// which moves that list out and copies it back.
const std::u16string* ThtmlRVFiller::attributeWide(std::string_view name) const {
  for (const TTagAttribute& a : wideAttributes_)
    if (sameTextAscii(a.name, name)) return &a.value;
  return nullptr;
}

// Names are compared without regard to ASCII letter case, and the first match wins when a tag
// repeats an attribute.
std::u16string ThtmlRVFiller::gvWide(std::string_view name) const {
  for (const TTagAttribute& a : wideAttributes_)
    if (sameTextAscii(a.name, name)) {
      // These two are written without a value. Their own name is returned in its place, so that a
      // caller testing for non-empty text sees "<td nowrap>" as set.
      if (a.value.empty() && (sameTextAscii(name, "noshade") || sameTextAscii(name, "nowrap")))
        return platform::toWide(name);
      return a.value;
    }
  return {};
}

// Also true for an attribute without a value, which is what BORDER, NOSHADE and NAME need.
bool ThtmlRVFiller::hasAttribute(std::string_view name) const {
  return std::any_of(wideAttributes_.begin(), wideAttributes_.end(),
                     [&](const TTagAttribute& a) { return sameTextAscii(a.name, name); });
}

bool ThtmlRVFiller::isOpen(std::string_view name) const { return Elements.FindOpen(name, nullptr, false, ""); }

void ThtmlRVFiller::closeOpen(std::initializer_list<uint8_t> symbols) {
  Elements.CloseKinds(std::vector<uint8_t>(symbols), true, nullptr);
}

// ---- Attributes -------------------------------------------------------------------------------------------

void ThtmlRVFiller::ApplyAttributes(uint8_t symbol, TrvTagProperties* element, const std::vector<uint8_t>& allowed,
                                    TAttributeList& attributes) {
  if (!element) return;
  // Set once a class rule or STYLE has given an alignment, so that an ALIGN later in the same tag
  // is skipped. An ALIGN that came earlier is simply overwritten. With formatting on, align=left
  // together with style="text-align:right" therefore ends up right in either order.
  bool alignGiven = false;
  for (int i = 0; i < attributes.Count(); ++i) {
    TAttribute& a = attributes.Item(i);
    if (std::find(allowed.begin(), allowed.end(), a.Symbol) == allowed.end()) continue;
    const std::string value = a.Value;
    // Keywords are compared in lower case. The untouched value is kept beside it for the cases
    // where letter case matters: picture addresses, font names and the list types "a" and "A".
    const std::string lower = lowerAscii(trimmed(value));
    switch (a.Symbol) {
      case atALIGN:
        if (ignoreFormatting() || alignGiven) break;
        if (lower == "left" || lower == "center" || lower == "right" || lower == "justify")
          element->SetProperty(propTextAlign, TValue::ofText(lower));
        else if (lower == "middle")
          element->SetProperty(propTextAlign, TValue::ofText("center"));
        break;
      case atCLASS: {
        // The rule is looked up under the tag's name and the class, "P.intro" for a P of class
        // intro, and its alignment is the one thing taken from it here.
        const TProperties* rule = Elements.StyleList.Find(element->Tag.name + "." + trimmed(value));
        if (rule && rule->IsAssigned(propTextAlign) && rule->Values[propTextAlign].text != "none") {
          const std::string t = rule->Values[propTextAlign].text;
          if (t == "left" || t == "right" || t == "center") {
            element->SetProperty(propTextAlign, TValue::ofText(t));
            alignGiven = true;
          }
        }
        break;
      }
      case atSTYLE: {
        if (ignoreFormatting()) break;
        const size_t at = lowerAscii(value).find("text-align:");
        if (at == std::string::npos) break;
        // 11 is the length of "text-align:", so p starts at the first character after the colon.
        size_t p = at + 11;
        while (p < value.size() && (value[p] == ' ' || value[p] == '\t' || value[p] == '\r' || value[p] == '\n')) ++p;
        size_t e = p;
        // The word ends at a semicolon, a quote or an angle bracket, and after 255 characters at
        // the latest.
        while (e < value.size() && e - p < 255 && value[e] != '"' && value[e] != ';' && value[e] != '<' &&
               value[e] != '>')
          ++e;
        const std::string word = lowerAscii(trimmed(value.substr(p, e - p)));
        // The word has to begin with one of the four names in full: "center !important" counts as
        // center, while "cent" matches nothing and leaves the alignment as it was.
        for (const char* w : {"left", "right", "center", "justify"})
          if (!word.empty() &&
              std::string_view(w).substr(0, word.size()) == word.substr(0, std::string_view(w).size()) &&
              word.rfind(w, 0) == 0) {
            element->SetProperty(propTextAlign, TValue::ofText(w));
            alignGiven = true;
            break;
          }
        break;
      }
      case atLANG: {
        std::string code = trimmed(value);
        // A two-letter code loses its region, so "en-US" is looked up as "en".
        if (code.size() > 2 && code[2] == '-') code = code.substr(0, 2);
        uint8_t charset = 1;
        // An unknown language leaves the charset and the direction alone.
        if (!GetCharSetFromLang(code, charset)) break;
        // 1 is DEFAULT_CHARSET in the Windows API. A charset that is neither this nor the system's
        // own is also made the filler's current one and handed to the style sheet, so its effect
        // reaches beyond this element.
        if (charset != 1 && charset != systemCharset()) {
          Charset = charset;
          Elements.StyleList.SetCharsetAll(charset, 0);
        }
        element->SetCharset(charset);
        // A direction that is already assigned is kept and reordering is switched off instead.
        // Otherwise the charset decides: right to left for Hebrew and Arabic, left to right for
        // the rest.
        if (element->IsAssigned(propDirection))
          element->SetProperty(propReorder, TValue::ofText("no"));
        else
          element->SetProperty(propDirection,
                               TValue::ofText(charset == HEBREW_CHARSET || charset == ARABIC_CHARSET ? "rtl" : "ltr"));
        // The font held for the element was worked out from its earlier properties. It is dropped
        // here, as after a change of face or colour below; a new case that touches a font property
        // has to do the same.
        element->Font.reset();
        break;
      }
      case atREORDER:
        element->SetProperty(propReorder, TValue::ofText(lower));
        break;
      case atDIR:
        element->SetProperty(propDirection, TValue::ofText(lower));
        break;
      // The presence of the attribute is what counts here and for NOWRAP; its value is not read.
      case atWRAP:
        element->SetProperty(propWordWrap, TValue::ofText("normal"));
        break;
      case atNOWRAP:
        element->SetProperty(propWordWrap, TValue::ofText("nowrap"));
        break;
      // A picture's SRC and an element's BACKGROUND share one property. The value keeps its letter
      // case, since addresses may depend on it.
      case atSRC:
      case atBACKGROUND:
        element->SetProperty(propBackgroundImage, TValue::ofText(value));
        break;
      // The colour is kept in two places, as a property and in BackgroundColor, and both must be
      // written together.
      case atBGCOLOR: {
        const uint32_t color = TAttributeList::ColorValue(a);
        element->SetProperty(propBackgroundColor, TValue::ofInt(static_cast<int32_t>(color)));
        element->BackgroundColor = color;
        break;
      }
      case atBORDER:
        // BORDER without a value stands for a border of 1.
        element->SetProperty(propBorderStyle, TValue::ofText(lower.empty() ? "1" : lower));
        break;
      case atCELLPADDING:
        element->SetProperty(propPaddingTop, TValue::ofText(lower));
        break;
      case atWIDTH:
      case atHEIGHT:
        // A plain number in an HTML attribute counts pixels.
        element->SetProperty(a.Symbol == atWIDTH ? propWidth : propHeight,
                             TValue::ofText(isInteger(lower) ? trimmed(lower) + "px" : lower));
        break;
      case atTYPE: {
        // Letter case tells "a" from "A" and "i" from "I", so the comparison uses the trimmed
        // value as written. Words such as "disc" go on in lower case.
        const std::string t = trimmed(value);
        const char* type = t == "1" ? "decimal" : t == "A" ? "upper-alpha" : t == "I" ? "upper-roman"
                         : t == "a" ? "lower-alpha" : t == "i" ? "lower-roman" : nullptr;
        element->SetProperty(propListStyleType, TValue::ofText(type ? type : lower));
        break;
      }
      case atFACE:
        element->SetProperty(propFontFamily, TValue::ofText(trimmed(value)));
        element->Font.reset();
        break;
      case atCOLOR: {
        const uint32_t color = TAttributeList::ColorValue(a);
        // A colour that cannot be read leaves the element with the colour it had.
        if (color != kColorNone) {
          element->SetProperty(propColor, TValue::ofInt(static_cast<int32_t>(color)));
          element->Font.reset();
        }
        break;
      }
      case atBORDERCOLOR: {
        const uint32_t color = TAttributeList::ColorValue(a);
        element->SetProperty(propBorderColor, TValue::ofInt(static_cast<int32_t>(color)));
        // Relies on the numbers of the four side colours following one another from top to left.
        for (int side = propBorderTopColor; side <= propBorderLeftColor; ++side)
          element->SetProperty(side, TValue::ofInt(static_cast<int32_t>(color)));
        break;
      }
      case atFRAME: {
        // FRAME is read for a table alone; on other tags that let it through it does nothing.
        if (symbol != tsTABLE) break;
        bool top = false, right = false, bottom = false, left = false;
        if (lower == "border" || lower == "box") top = right = bottom = left = true;
        else if (lower == "hsides") top = bottom = true;
        else if (lower == "above") top = true;
        else if (lower == "below") bottom = true;
        else if (lower == "vsides") left = right = true;
        else if (lower == "lhs") left = true;
        else if (lower == "rhs") right = true;
        // The order top, right, bottom, left has to match the order of the style properties
        // counted up from propBorderTopStyle.
        const bool sides[4] = {top, right, bottom, left};
        for (int k = 0; k < 4; ++k)
          element->SetProperty(propBorderTopStyle + k, TValue::ofText(sides[k] ? "solid" : "none"));
        // The width is 1 as soon as one side is framed. A value that is not listed frames no side,
        // so it turns the four styles to none and the width to 0.
        element->SetProperty(propBorderTopWidth, TValue::ofInt(top || right || bottom || left ? 1 : 0));
        break;
      }
      // The light colour goes to the top side and the dark one to the left. Attributes apply in
      // the order of the tag, so a BORDERCOLOR standing after them writes over both.
      case atBORDERCOLORLIGHT:
        element->SetProperty(propBorderTopColor, TValue::ofInt(static_cast<int32_t>(TAttributeList::ColorValue(a))));
        break;
      case atBORDERCOLORDARK:
        element->SetProperty(propBorderLeftColor, TValue::ofInt(static_cast<int32_t>(TAttributeList::ColorValue(a))));
        break;
      default:
        break;
    }
  }
}

// ---- Common steps -----------------------------------------------------------------------------------------

void ThtmlRVFiller::AddTag(std::string_view name, bool opening) {
  // Handles a tag the page left out as if it stood there, for instance the missing /TD before a
  // /TABLE. A name that GetHTMLTagStruct does not know does nothing.
  THTMLTagStruct tag;
  if (!GetHTMLTagStruct(opening ? std::string(name) : "/" + std::string(name), tag)) return;
  // HandleTag is still at work on the real tag when this runs. Symbol and the attributes are put
  // aside and restored, so that the added tag does not read the real tag's WIDTH or VALIGN and the
  // real tag goes on with its own. LastTag and PrevSymbol are not restored; the real tag sets them
  // when it ends.
  const uint8_t keep = Symbol;
  const std::vector<TTagAttribute> keepAttributes = std::move(wideAttributes_);
  wideAttributes_.clear();
  TAttributeList none;
  HandleTag(tag, none);
  wideAttributes_ = keepAttributes;
  Symbol = keep;
}

// Takes a tag through fixed steps: the state of a SELECT list, the filters that drop a tag out of
// place, the element pushed or found on the stack, the tag's own work in handleTagBody, and the
// common style step. The order matters, because a filter may close sections through ForceEndPara
// or AddTag and so change what the next one sees; that is why section() is asked anew each time.
void ThtmlRVFiller::HandleTag(const THTMLTagStruct& tag, TAttributeList& attributes) {
  Symbol = tag.symbol;
  const uint8_t base = baseSymbol(tag);
  const bool opening = tag.opening;
  TrvTagProperties* element = nullptr;
  bool handled = true;

  // Runs on each way out of HandleTag, for dropped tags too, because later handling looks back: BR
  // reads LastTag and the first item of a list reads PrevSymbol.
  const auto bookkeeping = [&] {
    LastTag = tag.name;
    // PrevHadMargin tells whether the tag was a block with a bottom margin of its own; IntNull
    // stands for none. A dropped tag has no element and so counts as having no margin.
    if (isBlockSymbol(Symbol) && element) {
      const TValue& bottom = element->Values[propMarginBottom];
      PrevHadMargin = element->IsAssigned(propMarginBottom) && !(bottom.isNumeric() && bottom.integer == IntNull);
    } else {
      PrevHadMargin = false;
    }
    PrevSymbol = Symbol;
  };

  // Comes before the filters, so that a tag which is dropped below still ends a SELECT list that
  // was left open.
  handleSelect(base, opening);

  // In line mode the tags listed here go on and the rest are just recorded. Handlers of unlisted
  // tags, such as BLOCKQUOTE, need no check for line mode for this reason.
  if (lineMode()) {
    switch (base) {
      case tsPRE: case tsOL: case tsUL: case tsDIV: case tsA: case tsP: case tsLI: case tsTD: case tsTR: case tsBR:
      case tsDL: case tsDT: case tsDD: case tsADDRESS: case tsFORM: case tsMENU: case tsDIR: case tsFIELDSET:
      case tsLEGEND:
        break;
      default:
        handled = false;
    }
  }
  if (!handled) {
    bookkeeping();
    return;
  }
  // A closing form of an empty tag ("</br>") stands for nothing.
  if (!opening && tag.kind == tkEmpty) {
    bookkeeping();
    return;
  }
  // The first BODY sets the margins, the colours and the background. A second one would set them
  // again in the middle of the text.
  if (opening && base == tsBODY && BodySeen) {
    bookkeeping();
    return;
  }

  // Paragraphs do not nest: in "<p>a<p>b" the second P first ends the open one.
  if (opening && section().Kind == skParagraph && (base == tsPRE || base == tsP)) ForceEndPara();

  // Table parts out of place.
  const uint8_t kind = section().Kind;
  if (!opening) {
    // Between rows or between cells there is no cell to close, so a stray end tag is dropped
    // before it can reach an element of an outer table.
    if (kind == skTable && (base == tsTD || base == tsTR)) {
      bookkeeping();
      return;
    }
    if (kind == skRow && base == tsTD) {
      bookkeeping();
      return;
    }
    // "<table><tr><td>x</table>" lacks two end tags. They are supplied from the inside out, so
    // that the cell and the row are finished by their usual handling before the table is.
    if (kind == skCell && base == tsTABLE && !tablesIgnored()) {
      AddTag("TD", false);
      AddTag("TR", false);
    } else if (kind == skCell && base == tsTR && !tablesIgnored()) {
      AddTag("TD", false);
    }
  }
  // Parts of a table outside a table are dropped, while the text between them still goes into the
  // page. When tables are ignored the tags must pass, because handleTable makes tabs and
  // paragraphs of them.
  if ((section().Kind == skDocument || section().Kind == skBody) && !tablesIgnored() && !lineMode()) {
    const bool part = base == tsTBODY || base == tsTHEAD || base == tsTFOOT || base == tsTD || base == tsTH ||
                      base == tsTR || (!opening && base == tsTABLE);
    if (part) {
      bookkeeping();
      return;
    }
  }

  if (opening) {
    // Bounds the stack, which is walked from the top in many places, against pages that open tags
    // without end.
    if (Elements.Count() >= kMaxOpenElements) {
      bookkeeping();
      return;
    }
    element = Elements.Push(tag, &attributes);
  } else {
    element = Elements.FindByName(tag.name);
    // An end tag without an element of its name on the stack has nothing to close.
    if (!element) {
      bookkeeping();
      return;
    }
  }

  if (section().Kind != skTable && section().Kind != skRow && section().Kind != skCell && section().ItemCount > 0 &&
      container())
    setParagraphMode(false);

  // A handler clears this when it has done the closing or the styling itself, or when there is
  // none to do. A handler that leaves it set must leave the element on the stack for the step
  // below.
  bool finalSteps = true;
  // The closing mark is written while the quotation is still open, so that it takes the
  // quotation's style and addQuotationMark still counts this level.
  if (base == tsQ && !opening) addQuotationMark(false);
  handleTagBody(tag, attributes, element, finalSteps);

  if (finalSteps) {
    if (!opening) {
      // Once the element is closed, the styles of the element that CloseTag returns are put back
      // in force for the text that follows.
      TProperties* top = Elements.CloseTag(tag, true);
      auto* topElement = static_cast<TrvTagProperties*>(top);
      if (topElement) ApplyStyles(topElement->Tag.symbol, topElement, false);
    } else if (TrvTagProperties* top = Elements.TopElement()) {
      ApplyStyles(Symbol, top, true);
    }
    if (ignoreFormatting()) HandleEnumBullet();
  }
  // The opening mark in the quotation's own style, as a browser puts it before the content.
  if (base == tsQ && opening) addQuotationMark(true);
  bookkeeping();
}

namespace {

// Whether the text reads `word` at `at`, in any letter case (`word` in lower case).
bool readsWordNoCase(std::u16string_view text, size_t at, std::u16string_view word) {
  // `at` must not lie beyond the end of the text, or the unsigned difference would wrap to a huge
  // number. The callers pass positions inside the text.
  if (text.size() - at < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    char16_t c = text[at + k];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (c != word[k]) return false;
  }
  return true;
}

// Keeps a longer name from passing for a shorter one: "<selected" is not "<select". The end of the
// text also ends a name.
bool endsTagName(std::u16string_view text, size_t at) {
  return at >= text.size() || !((text[at] >= u'a' && text[at] <= u'z') || (text[at] >= u'A' && text[at] <= u'Z') ||
                                (text[at] >= u'0' && text[at] <= u'9'));
}

// The option a closed list shows: the first marked SELECTED, else the first. Looked for from just after the
// SELECT tag at `from` up to the list's end or the next list, and no further than a bounded distance, so that
// unclosed lists cost no more than their page.
int shownOptionOf(std::u16string_view text, size_t from) {
  constexpr size_t kLookAhead = 65536;
  const size_t end = std::min(text.size(), from + kLookAhead);
  int index = 0;
  // A failed search gives npos, which is not below `end`, so the loop also ends when no further
  // tag is found.
  for (size_t i = text.find(u'<', from + 1); i < end; i = text.find(u'<', i + 1)) {
    if ((readsWordNoCase(text, i, u"</select") && endsTagName(text, i + 8)) ||
        (readsWordNoCase(text, i, u"<select") && endsTagName(text, i + 7)))
      break;
    if (!readsWordNoCase(text, i, u"<option") || !endsTagName(text, i + 7)) continue;
    // An option tag without ">" is taken to run up to the end of the stretch looked at.
    const size_t close = std::min(text.find(u'>', i), end);
    // The word needs a blank before it and no letter or digit after it, so "data-selected" and
    // "selectedindex" do not count. For "<option>a<option selected>b" the first tag raises the
    // index to 1 and the second returns 1.
    for (size_t k = i + 7; k + 8 <= close; ++k) {
      if (readsWordNoCase(text, k, u"selected") && (text[k - 1] == u' ' || text[k - 1] == u'\t' ||
                                                    text[k - 1] == u'\r' || text[k - 1] == u'\n') &&
          endsTagName(text, k + 8))
        return index;
    }
    ++index;
    if (close == std::u16string_view::npos || close >= end) break;
    i = close;
  }
  return 0;
}

}  // namespace

// Lets the text of one option through and hides that of the others, as a closed list looks on a
// page. The text itself is held back through optionHidden_; this method just keeps the state.
void ThtmlRVFiller::handleSelect(uint8_t base, bool opening) {
  if (inSelect_) {
    if (base == tsOPTION && opening) {
      // The index is compared and then raised. With shownOption_ 1, the options are numbered 0, 1
      // and 2, and the first and third are hidden while the second shows.
      optionHidden_ = optionIndex_++ != shownOption_;
      return;
    }
    // The end of an option changes nothing, so blanks between two options share the state of the
    // one before them.
    if (base == tsOPTION || base == tsOPTGROUP) return;
    // The list's end, or any other tag: what follows is the page again.
    inSelect_ = optionHidden_ = false;
  }
  // The parser is needed because the marked option may stand further on in its text. A SELECT met
  // inside an unclosed SELECT has just ended the old list above and starts a new one here.
  if (base == tsSELECT && opening && parser_) {
    inSelect_ = true;
    optionHidden_ = true;  // the blanks before the first option
    optionIndex_ = 0;
    shownOption_ = shownOptionOf(parser_->Text, parser_->Cursor);
  }
}

void ThtmlRVFiller::addQuotationMark(bool opening) {
  // Quotations inside quotations take single marks.
  int depth = 0;
  // Index 0 holds the bottom element, which belongs to no tag of this kind. The quotation at hand
  // is on the stack both when its opening and when its closing mark is written, so the outermost
  // has depth 1.
  for (int i = 1; i < Elements.Count(); ++i) {
    const TrvTagProperties* e = Elements.Item(i);
    if (!e->Closed && e->Tag.symbol == tsQ) ++depth;
  }
  // Odd depths take double marks and even ones single marks: 1 double, 2 single, 3 double.
  const bool outer = depth % 2 == 1;
  int direction = 1;
  AddText(opening ? (outer ? u"\u201C" : u"\u2018") : (outer ? u"\u201D" : u"\u2019"), direction);
}

// Ends the open paragraph as its own end tag would, taking /PRE while the parser is in
// preformatted text and /P otherwise. In line mode there are no sections to close, so just the
// paragraph state is reset.
void ThtmlRVFiller::ForceEndPara() {
  const bool pre = parser_ && parser_->InPre;
  THTMLTagStruct tag;
  GetHTMLTagStruct(pre ? "/PRE" : "/P", tag);
  closeOpen({tsSPAN});
  // Read before CloseSections, after which section() is the enclosing one with a paragraph style
  // of its own.
  BlockParaStyle = section().ParaNo;
  LastParaStyle = CurrentPara;
  CurrentPara = -1;
  if (!lineMode()) {
    if (section().Kind > skBlock) CloseSections(skParagraph);
    Elements.CloseTag(tag, true);
    // The text after the paragraph belongs to the element around it, whose styles are applied
    // again.
    if (TrvTagProperties* top = Elements.TopElement()) ApplyStyles(top->Tag.symbol, top, false);
  }
  PrevSymbol = tag.symbol;
}

// Closes what still stands open above the innermost `inner` element and leaves that element open.
// Gives 0 when it was found, 2 when `outer` came first or there is no `inner`, and 1 when the
// stack holds no more than its bottom element. With UL, LI, B open, inner LI and outer UL, B is
// closed and the result is 0.
int ThtmlRVFiller::ClosingTagCleanup(std::string_view inner, std::string_view outer) {
  if (Elements.Count() < 2) return 1;
  int innerIndex = -1;
  for (int i = Elements.Count() - 1; i >= 1; --i) {
    TrvTagProperties* e = Elements.Item(i);
    if (e->Closed) continue;
    if (e->Tag.name == inner) {
      innerIndex = i;
      break;
    }
    if (e->Tag.name == outer) return 2;
  }
  if (innerIndex < 0) return 2;
  // From the top down, so that children close before their parents.
  for (int i = Elements.Count() - 1; i > innerIndex; --i) Elements.Close(i, true);
  return 0;
}

// Closes the open element of that name below the top (the element of the tag being handled).
static void closeBelowTop(TrvTagStack& elements, std::string_view name) {
  // Starts one below the top, since the top is the new element itself: a TD that opens can end the
  // TD before it without ending itself. The innermost match is closed and the search stops.
  for (int i = elements.Count() - 2; i >= 1; --i) {
    TrvTagProperties* e = elements.Item(i);
    if (!e->Closed && e->Tag.name == name) {
      elements.Close(i, true);
      return;
    }
  }
}

// Does the work that belongs to a tag alone. A case that returns with finalSteps still true leaves
// the closing and the styles to HandleTag. A case that clears it has opened a section with the
// element, has taken the element off the stack, or has nothing to style.
void ThtmlRVFiller::handleTagBody(const THTMLTagStruct& tag, TAttributeList& attributes, TrvTagProperties* element,
                                  bool& finalSteps) {
  const uint8_t base = baseSymbol(tag);
  const bool opening = tag.opening;
  switch (base) {
    case tsHTML:
      if (!opening) {
        // The end tags of HTML and BODY close nothing, so what a page puts after them still lands
        // in the document.
        finalSteps = false;
        return;
      }
      CloseSections(skDocument);
      ApplyAttributes(base, element, kDocumentSet, attributes);
      OpenSection(skDocument, element);
      return;
    case tsBODY: {
      if (!opening) {
        finalSteps = false;
        return;
      }
      CloseSections(skBody);
      // Alignment and direction given on HTML pass to BODY where it has none of its own.
      if (TrvTagProperties* html = Elements.FindByName("HTML")) {
        if (!element->IsAssigned(propTextAlign) && html->IsAssigned(propTextAlign))
          element->SetProperty(propTextAlign, html->Values[propTextAlign]);
        if (!element->IsAssigned(propDirection) && html->IsAssigned(propDirection))
          element->SetProperty(propDirection, html->Values[propDirection]);
      }
      if (!ignoreFormatting()) {
        uint32_t color = 0;
        const std::string text = trimmed(gv("TEXT"));
        // A colour from a style sheet wins over the TEXT attribute. BGCOLOR, in contrast, is
        // written over what is there.
        if (!text.empty() && !element->IsAssigned(propColor) && ColorFromString(text, false, color)) {
          element->SetProperty(propColor, TValue::ofInt(static_cast<int32_t>(color)));
          element->Font.reset();
        }
        const std::string bg = trimmed(gv("BGCOLOR"));
        if (!bg.empty() && ColorFromString(bg, false, color)) {
          element->SetProperty(propBackgroundColor, TValue::ofInt(static_cast<int32_t>(color)));
          element->BackgroundColor = color;
        }
        const std::u16string background = gvWide("BACKGROUND");
        if (!background.empty()) {
          // Cleared before the loading is tried, so that a picture which fails to load leaves the
          // document without a background and not with an earlier one.
          document_->BackgroundBitmap = QImage();
          document_->BackgroundStyle = bsNoBitmap;
          if (importer_->Options & rvhtmloImportImages) {
            QImage picture = LoadPicture(utf8(background));
            if (!picture.isNull()) {
              document_->BackgroundBitmap = picture;
              // A picture above 599 in both directions is placed once at the top left, whatever
              // the CSS says: 800 by 600 qualifies, while 800 by 400 follows backgroundStyleOf,
              // which tiles it by default.
              document_->BackgroundStyle =
                  picture.width() > 599 && picture.height() > 599 ? bsTopLeft : backgroundStyleOf(*element);
            }
          }
        }
      }
      ApplyAttributes(base, element,
                      ignoreFormatting() ? with(kCommonSet, {atLANG, atREORDER, atLANGUAGE, atDIR}) : kCommonSet,
                      attributes);
      OpenSection(skBody, element);
      if (!ignoreFormatting()) {
        // The margins move from the element to the document, held between 0 and 1000. They are set
        // to 0 on the element below, or the text in it would be indented a second time.
        document_->LeftMargin = std::clamp(element->GetLength(propMarginLeft), 0, 1000);
        document_->RightMargin = std::clamp(element->GetLength(propMarginRight), 0, 1000);
        document_->TopMargin = std::clamp(element->GetLength(propMarginTop), 0, 1000);
        document_->BottomMargin = std::clamp(element->GetLength(propMarginBottom), 0, 1000);
        for (int side : {propMarginLeft, propMarginRight, propMarginTop, propMarginBottom})
          element->SetProperty(side, TValue::ofInt(0));
      }
      if (!ignoreBackgrounds() && importer_->OnBackground && container()) {
        // Hands the callback a value where the property holds text, and nothing where it is unset
        // or of another kind.
        const auto text = [&](int number) -> std::optional<std::string> {
          const TValue& v = element->Values[number];
          if (v.kind == TValue::Text) return v.text;
          return std::nullopt;
        };
        importer_->OnBackground(text(propBackgroundImage), *document_, text(propBackgroundAttachment),
                                text(propBackgroundRepeat), text(propBackgroundPosition));
      }
      // From here on HandleTag drops another BODY.
      BodySeen = true;
      CurrentPara = -1;
      // Elements opened before BODY, such as a FONT in front of it, take its values where they
      // have none. This comes after the margins were set to 0, so they do not inherit those.
      for (int i = 1; i < Elements.Count(); ++i)
        if (Elements.Item(i) != element) Elements.Item(i)->FillUnassignedFrom(*element);
      return;
    }
    case tsTITLE:
    case tsNOEMBED:
      // The title is no part of the page's text: output is off until the end tag turns it on
      // again.
      TextOutput = !opening;
      if (!opening) Elements.CloseTag(tag, true);
      finalSteps = false;
      return;
    case tsH1: case tsH2: case tsH3: case tsH4: case tsH5: case tsH6:
      if (ignoreFormatting()) return;
      if (opening) ApplyAttributes(base, element, kCommonSet, attributes);
      // -1 means that no paragraph is under way, so what follows starts a new one. The same
      // assignment has this meaning throughout the tag handlers.
      CurrentPara = -1;
      return;
    case tsCITE: case tsVAR: case tsS: case tsSTRIKE: case tsEM: case tsSTRONG: case tsQ:
      if (opening) {
        ApplyAttributes(base, element, kDirectionSet, attributes);
        element->UpdateBackgroundColor();
      }
      return;
    case tsI: case tsU: case tsSUB: case tsSUP: case tsSMALL: case tsBIG: case tsB:
    // Computer text shows in the style sheet's monospaced font, as PRE does.
    case tsCODE:
    case tsTT:
    case tsKBD:
    case tsSAMP:
      return;
    case tsCENTER:
      if (ignoreFormatting()) return;
      if (opening)
        ApplyAttributes(base, element, kCenterSet, attributes);
      else
        CurrentPara = -1;
      return;
    case tsP:
    case tsPRE:
      if (opening) {
        // A span left open in the text before would otherwise carry its style into this paragraph.
        closeOpen({tsSPAN});
        if (base == tsP)
          ApplyAttributes(base, element, ignoreFormatting() ? kParagraphPlainSet : kParagraphSet, attributes);
        else
          ApplyAttributes(base, element, commonPlus(ignoreFormatting()), attributes);
        finalSteps = false;
        if (lineMode()) {
          CurrentPara = -1;
          return;
        }
        if (section().Kind == skParagraph) CloseSections(skParagraph);
        OpenSection(skParagraph, element);
        CurrentPara = -1;
        return;
      }
      closeOpen({tsSPAN});
      // Both values are taken before they are lost: the paragraph style goes with the section that
      // closes below, and CurrentPara is reset in the next step.
      BlockParaStyle = section().ParaNo;
      LastParaStyle = CurrentPara;
      CurrentPara = -1;
      if (lineMode()) {
        finalSteps = false;
        return;
      }
      CloseSections(skParagraph);
      CurrentPara = -1;
      return;
    // Elements that browsers show as blocks, as DIV.
    case tsDIV: case tsDL: case tsDT: case tsDD: case tsADDRESS: case tsFORM: case tsFIELDSET: case tsLEGEND:
      if (opening) {
        // A block ends an open P as well as a SPAN, since a paragraph cannot hold a block:
        // "<p>a<div>b" makes two blocks side by side.
        closeOpen({tsSPAN, tsP});
        ApplyAttributes(base, element, commonPlus(ignoreFormatting()), attributes);
        // When formatting is ignored, a list number waiting to be written goes out before the
        // block, so that it stays with its item.
        if (ignoreFormatting()) HandleEnumBullet();
        if (!lineMode()) OpenSection(skBlock, element);
        finalSteps = false;
        return;
      }
      CurrentPara = -1;
      if (lineMode()) {
        finalSteps = false;
        return;
      }
      CloseSections(skBlock);
      CurrentPara = -1;
      return;
    case tsBLOCKQUOTE:
      if (opening) {
        ApplyAttributes(base, element, commonPlus(ignoreFormatting()), attributes);
        CurrentPara = -1;
        closeOpen({tsSPAN, tsP});
        OpenSection(skBlock, element);
        finalSteps = false;
        return;
      }
      CloseSections(skBlock);
      CurrentPara = -1;
      return;
    case tsFONT:
      if (opening) {
        ApplyAttributes(base, element, ignoreFormatting() || ignoreBackgrounds() ? kFontPlainSet : kFontSet,
                        attributes);
        std::string face = gv("FACE");
        // Some faces are written with their script, as in "David (Hebrew)". The 8 characters of
        // "(hebrew)" are cut out and what is left, trimmed, is the font's name.
        const size_t hebrew = lowerAscii(face).find("(hebrew)");
        if (hebrew != std::string::npos && !ignoreFormatting()) {
          face.erase(hebrew, 8);
          element->SetProperty(propFontFamily, TValue::ofText(trimmed(face)));
          element->Font.reset();
        }
        const std::string size = trimmed(gv("SIZE"));
        // A size in the element's own style wins over SIZE (the sheet's rules do not).
        const bool styled = element->InlineStyle && element->InlineStyle->IsAssigned(propFontSize);
        if (!size.empty() && !ignoreFormatting() && !styled) {
          int htmlSize = 3;
          const int points = sheet_->TextStyles[TextStyle].Size;
          // A signed size counts from the size of the current text on the HTML scale of 1 to 7:
          // where the text stands at 3, "+2" gives 5 and "-1" gives 2. An unsigned size is taken
          // as it is, and 3 when it is no number. The clamp below keeps the result on the scale.
          if (size[0] == '+')
            htmlSize = FtoDF(points, false) + intOf(size.substr(1), 0);
          else if (size[0] == '-')
            htmlSize = FtoDF(points, false) - intOf(size.substr(1), 0);
          else
            htmlSize = intOf(size, 3);
          element->SetProperty(propFontSize, TValue::ofReal(DFtoF(std::clamp(htmlSize, 1, 7), false)));
          element->Font.reset();
        }
        if (!ignoreFormatting() && !isOpen("TD") && !isOpen("TH")) {
          uint32_t color = 0;
          const std::string text = trimmed(gv("COLOR"));
          if (!text.empty()) {
            // The former colour is stored on the element before it changes, and the end tag reads
            // it back from there. Nested FONT tags thus each restore the colour they found.
            element->Attributes.AddNamed("BASETABLEFONTCOLOR", std::to_string(BaseTableFontColor));
            if (ColorFromString(text, false, color)) {
              BaseTableFontColor = color;
              Elements.StyleList.SetTableCellColor(color);
            }
          }
        }
        element->UpdateBackgroundColor();
        // A FONT inside a link switches the link style off, unless the link leads to an internal
        // target. The end tag sets the flag back to false.
        if (ignoreFormatting())
          section().NoLinkStyle = false;
        else if (isOpen("A"))
          section().NoLinkStyle = !isInternalTarget(LinkTarget);
        return;
      }
      {
        TAttribute* saved = nullptr;
        if (element->Attributes.FindByName("BASETABLEFONTCOLOR", saved) && saved) {
          // Reads the decimal text that the start tag wrote with to_string.
          BaseTableFontColor = static_cast<uint32_t>(std::strtoul(saved->Value.c_str(), nullptr, 10));
          Elements.StyleList.SetTableCellColor(BaseTableFontColor);
        }
        section().NoLinkStyle = false;
      }
      return;
    case tsSPAN:
      if (opening) ApplyAttributes(base, element, kSpanSet, attributes);
      // A span opening a nested item keeps the paragraph style of the text before it, when there was one
      // (the item's own paragraph may not have started yet).
      if (section().OpenLevelCount() > 1 && section().ListItemPending && sheet_->ParaStyles.IsValid(LastParaStyle))
        section().ParaNo = LastParaStyle;
      return;
    case tsA:
      if (opening) {
        const std::u16string href = gvWide("HREF");
        if (!trimmedWide(href).empty()) {
          // An A inside an open link does not replace its target; the first one holds until an end
          // tag clears it.
          if (!LinkTarget.empty()) return;
          LinkTarget = href;
          if (importer_->OnLink) importer_->OnLink(utf8(href));
          if (isOpen("TH")) section().NoLinkStyle = true;
          if (isInternalTarget(href)) section().NoLinkStyle = false;
        } else if (hasAttribute("NAME")) {
          section().NoLinkStyle = false;
          const std::u16string name = withoutLineBreaks(gvWide("NAME"));
          if (TFillData* data = container()) {
            data->AddObject(std::make_unique<TRVCheckpointItemInfo>(), -1, {}, name);
            countItem(1, 0, 0);
          }
        }
        return;
      }
      LinkTarget.clear();
      return;
    case tsBR:
      if (lineMode()) LineColumn = 1;
      finalSteps = false;
      if (LastTag != "VDF") AddLineBreak(section().ItemCount == 0);
      // BR holds no content, so its element leaves the stack at once. Left there, it would count
      // against kMaxOpenElements. The other empty tags end in the same way.
      Elements.CloseTop();
      return;
    case tsHR: {
      finalSteps = false;
      if (ignoreFormatting() || !container()) {
        Elements.CloseTop();
        return;
      }
      ApplyAttributes(base, element,
                      with(without(without(without(kCommonSet, atALIGN), atWRAP), atNOWRAP), {atBGCOLOR, atCOLOR}),
                      attributes);
      const std::string size = gv("SIZE");
      // A SIZE that is not a plain whole number, such as "5px", counts as missing and gives 2.
      const int width = isInteger(size) ? intOf(size, 2) : 2;
      uint32_t color = 0;
      TColor line = 0;
      // The colour comes from the COLOR attribute, else from the element's style, else it stays 0.
      if (ColorFromString(trimmed(gv("COLOR")), true, color))
        line = toTColor(color);
      else if (element->IsAssigned(propColor) && element->Values[propColor].isNumeric())
        line = toTColor(static_cast<uint32_t>(element->Values[propColor].integer));
      // Starts from the paragraph's background and is replaced by the element's own where it has
      // one.
      TColor back = sheet_->ParaStyles[section().ParaNo].Background.Color;
      if (element->IsAssigned(propBackgroundColor) && element->Values[propBackgroundColor].isNumeric())
        back = toTColor(static_cast<uint32_t>(element->Values[propBackgroundColor].integer));
      const TRVBreakStyle style = hasAttribute("NOSHADE") ? rvbsLine : rvbs3d;
      container()->AddObject(std::make_unique<TRVhtmlHRtagItemInfo>(ruleStyle_, section().ParaNo, width, style,
                                                                     line, back),
                             section().ParaNo);
      CurrentPara = -1;
      // A rule counts as content, so WasDeleteEmptyTableRow keeps the row it stands in.
      RowEmpty = false;
      Elements.CloseTop();
      countItem(1, 0, 1);
      return;
    }
    case tsMETA: {
      finalSteps = false;
      const std::string content = gv("CONTENT");
      const size_t at = lowerAscii(content).find("charset=");
      if (at != std::string::npos) {
        // Skips the 8 characters of "charset=": from "text/html; charset=utf-8" the name is
        // "utf-8".
        const std::string name = trimmed(content.substr(at + 8));
        bool known = false;
        const TMimeChar mime = GetCPFromID(name, &known);
        unsigned codePage = known ? MimeCharToCP(mime) : 0;
        uint8_t charset = DEFAULT_CHARSET;
        bool haveCharset = codePage != 0 && CodePage2CharSet(codePage, charset);
        // The second way in, for a name that gave no code page or a code page without a charset:
        // htmlContentCharset gets the whole CONTENT text.
        if (!haveCharset) {
          uint16_t cp = 0;
          if (htmlContentCharset(content, charset, cp)) {
            codePage = cp;
            haveCharset = true;
          }
        }
        // When neither way finds a code page, the encoding settled so far stays in force.
        if (codePage != 0) {
          // 65001 is the Windows code page number of UTF-8.
          if (codePage == 65001)
            element->SetUTF8();
          else if (haveCharset)
            element->SetCharset(charset);
          if (haveCharset) Charset = charset;
          MimeCharset = CPToMimeChar(codePage);
          importer_->DocumentCodePage = codePage;
          Elements.StyleList.SetCharsetAll(Charset, 0);
        }
      }
      Elements.CloseTop();
      return;
    }
    case tsCONTROL: {
      // An embedded browser is never created: its place shows the address it would have opened.
      finalSteps = false;
      if (!ignoreFormatting() && container() && sameTextAscii(trimmed(gv("TYPE")), "ie")) {
        const std::u16string url = gvWide("URL");
        if (!url.empty()) {
          int direction = 1;
          AddText(url, direction);
        }
      }
      Elements.CloseTop();
      return;
    }
    case tsIMG:
      finalSteps = false;
      handleImage(attributes, element);
      return;
    case tsOL:
    case tsUL:
    case tsLI:
      handleList(tag, attributes, element, finalSteps);
      return;
    case tsMENU:
    case tsDIR: {
      // The old names of a bulleted list: read as UL (the element then counts as a list for its items).
      THTMLTagStruct list = tag;
      // The symbol alone changes. The name stays MENU or DIR, and HandleTag finds the element for
      // the end tag by that name.
      list.symbol = opening ? uint8_t(tsUL) : uint8_t(tsUL + kCloseOffset);
      if (opening && element) element->Tag.symbol = tsUL;
      handleList(list, attributes, element, finalSteps);
      return;
    }
    case tsTABLE:
    case tsTR:
    case tsTD:
    case tsTH:
      handleTable(tag, attributes, element, finalSteps);
      return;
    default:
      // Its styles are not applied. An empty element has no content to pass anything to, so it goes at
      // once; the end tag of any other closes it, so that what follows no longer inherits from it (text
      // after a closed CODE is not set in its font) and the open elements do not pile up.
      finalSteps = false;
      if (opening && tag.kind == tkEmpty)
        Elements.CloseTop();
      else if (!opening)
        Elements.CloseTag(tag, true);
      return;
  }
}

// ---- Lists ------------------------------------------------------------------------------------------------

int ThtmlRVFiller::newListStyle() {
  // The caller fills in the levels. The result is the index of the new style in ListStyles.
  auto list = sheet_->CreateListStyle();
  list->Standard = false;
  return sheet_->ListStyles.Append(std::move(list));
}

// Sets the look of one level from the bullet number used throughout the lists: 2 decimal, 4 and 8
// lower and upper letters, 5 and 9 lower and upper Roman numbers, 1, 3 and 7 a circle, a disc and
// a square, 6 no marker text. Depth 2 gives a marker at 40 and text at 60, with the format "%1:s."
// because the format counts levels from 0.
void ThtmlRVFiller::SetupListLevel(TRVListLevel& level, int bullet, int nesting) {
  nesting = std::clamp(nesting, 1, 9);
  level.FirstIndent = 0;
  level.MarkerIndent = nesting * 20;
  level.LeftIndent = nesting * 20 + 20;
  level.FormatString = "%" + std::to_string(nesting - 1) + ":s.";
  level.FormatStringW.clear();
  switch (bullet) {
    case 2: level.ListType = rvlstDecimal; break;
    case 4: level.ListType = rvlstLowerAlpha; break;
    case 5: level.ListType = rvlstLowerRoman; break;
    case 8: level.ListType = rvlstUpperAlpha; break;
    case 9: level.ListType = rvlstUpperRoman; break;
    case 6: level.FormatString.clear(); break;
    case 1: case 3: case 7: {
      level.ListType = rvlstUnicodeBullet;
      level.Font.Name = u"Times New Roman";
      level.Font.Charset = ANSI_CHARSET;
      TFontInfo marker;
      marker.fontName = "Times New Roman";
      marker.size = level.Font.Size;
      marker.charset = ANSI_CHARSET;
      // Bullets stand closer to the text than numbers, by the width of two blanks in the bullet's
      // font.
      level.MarkerIndent += GetTextWidth(Elements.StyleList.Fonts(), "  ", marker);
      level.FormatStringW = bullet == 1 ? u"\u25CB" : bullet == 3 ? u"\u25CF" : u"\u25A0";
      break;
    }
    default:
      break;
  }
}

// The list style whose level at this depth looks as a list asks: the given one when that level is still to
// be made or already looks so; else a new list style with the same outer levels. So a second list at one
// depth (a nested OL after a nested UL) keeps its own kind, and the outer list keeps its style and numbering.
std::optional<TListPlacement> ThtmlRVFiller::listPlacement(TrvTagProperties* element) {
  // Without a left padding of its own the list gets no placement, whatever else it sets, and
  // SetupListLevel's fixed steps of 20 hold.
  if (!element || ignoreFormatting() || !element->IsAssigned(propPaddingLeft)) return std::nullopt;
  TListPlacement placement;
  placement.Padding = std::clamp(element->GetLength(propPaddingLeft), 0, 5000);
  if (element->IsAssigned(propTextIndent)) {
    // An indent to the left counts, as that is where the marker hangs; a positive one becomes 0.
    placement.MarkerOffset = std::clamp(element->GetTextIndent(), -5000, 0);
    // It places the markers; the items' own first lines do not take it.
    element->SetProperty(propTextIndent, TValue::ofInt(0));
  }
  if (element->IsAssigned(propFontFamily)) {
    const TValue family = element->GetProperty(propFontFamily);
    if (family.kind == TValue::Text) {
      std::string list = family.text;
      std::string name = NextFontName(list);
      // The style reader keeps its values in lower case: the name as the list's own style attribute spells it.
      const std::string style = gv("STYLE");
      // The family was found in lower case, so the name is searched for in the lowered STYLE text
      // and then cut from the text as written, where the positions are the same. An empty name is
      // excluded because it would be found at 0.
      if (const size_t at = lowerAscii(style).find(lowerAscii(name)); !name.empty() && at != std::string::npos)
        name = style.substr(at, name.size());
      placement.FontName = platform::toWide(name);
    }
  }
  if (element->IsAssigned(propFontSize))
    placement.FontSize = std::clamp(static_cast<int>(std::lround(element->GetFontInfo().size)), 1, 1638);
  // The bullet character the list was written with (CSS names only a few shapes); one character.
  if (const std::u16string bullet = gvWide("DATA-BULLET"); bullet.size() == 1 && bullet[0] > u' ')
    placement.Bullet = bullet;
  return placement;
}

int ThtmlRVFiller::listStyleFor(int listNo, int depth, int bullet, std::optional<int> start, bool& made,
                                const std::optional<TListPlacement>& placement) {
  // Returns the list style to use and tells through `made` whether a level was added for this
  // list. If depth 2 holds bullets and an ordered list now opens there, the levels differ: a new
  // style gets a copy of level 1 and a decimal level 2, and the bulleted style stays as it was.
  made = false;
  if (listNo < 0 || !sheet_->ListStyles.IsValid(listNo)) listNo = newListStyle();
  TRVListInfo& list = sheet_->ListStyles[listNo];
  const int levels = static_cast<int>(list.Levels.size());
  // A style holds at most nine levels; a list nested deeper goes on with the style as it is.
  if (levels >= 9 && depth > levels) return listNo;
  TRVListLevel wanted;
  const int nesting = std::min(depth, levels + 1);
  SetupListLevel(wanted, bullet, nesting);
  if (placement) {
    // The text after the outer level's, the marker before it by the first-line indent (else by the depth's
    // gap).
    const int outer = nesting > 1 ? list.Levels[static_cast<size_t>(nesting - 2)].LeftIndent : 0;
    // With an outer text at 40, a padding of 30 and an indent of -18, the text stands at 70 and
    // the marker at 52. Without an indent a number keeps SetupListLevel's distance of 20 and its
    // marker stands at 50.
    const int gap = placement->MarkerOffset ? -*placement->MarkerOffset : wanted.LeftIndent - wanted.MarkerIndent;
    wanted.LeftIndent = std::clamp(outer + placement->Padding, 0, 5000);
    wanted.MarkerIndent = std::max(0, wanted.LeftIndent - gap);
    if (!placement->FontName.empty()) wanted.Font.Name = placement->FontName;
    if (placement->FontSize > 0) wanted.Font.Size = placement->FontSize;
    // Numbered levels keep their format; the written character replaces a bullet and nothing else.
    if (!placement->Bullet.empty() && wanted.ListType == rvlstUnicodeBullet) wanted.FormatStringW = placement->Bullet;
  }
  if (start) wanted.StartFrom = *start;
  if (depth > levels) {
    list.Levels.push_back(wanted);
    made = true;
    return listNo;
  }
  const TRVListLevel& there = list.Levels[depth - 1];
  // StartFrom takes part, so a list that starts at another number gets a level of its own. The
  // font's name counts just for a list with a placement, because UpdateMarkerFont may have changed
  // it on a level made earlier.
  if (there.ListType == wanted.ListType && there.FormatString == wanted.FormatString &&
      there.FormatStringW == wanted.FormatStringW && there.StartFrom == wanted.StartFrom &&
      there.LeftIndent == wanted.LeftIndent && there.MarkerIndent == wanted.MarkerIndent &&
      (!placement || there.Font.Name == wanted.Font.Name))
    return listNo;
  // Copied out before newListStyle adds to ListStyles, so that nothing has to be read through
  // `list` afterwards.
  const std::vector<TRVListLevel> outer(list.Levels.begin(), list.Levels.begin() + (depth - 1));
  const int other = newListStyle();
  TRVListInfo& copy = sheet_->ListStyles[other];
  copy.Levels = outer;
  copy.Levels.push_back(wanted);
  made = true;
  return other;
}

void ThtmlRVFiller::addListLevel(uint8_t ordered, int bullet, std::optional<int> start, TrvTagProperties* element) {
  TtagSection& s = section();
  TContainerIndentType level;
  level.Name = "L" + std::to_string(++nextLevelName_);
  level.Ordered = ordered;
  level.Bullet = bullet;
  level.Counter = start.value_or(1);
  level.Placement = listPlacement(element);
  // Pushed before the style is looked for, because OpenLevelCount below must already count this
  // level.
  s.ListLevels.push_back(level);
  // Without enforced levels no style is made here: the first one in the sheet serves if there is
  // one, and StartListItem makes one when it finds none.
  if (!importer_->EnforceListLevels) {
    if (sheet_->ListStyles.Count() > 0) s.ListNo = 0;
    s.ListLevels.back().ListNo = s.ListNo;
    return;
  }
  bool made = false;
  s.ListNo = listStyleFor(s.ListNo, s.OpenLevelCount(), bullet, start, made, s.ListLevels.back().Placement);
  s.ListLevels.back().ListNo = s.ListNo;
  // OwnLevel records that no other list's markers use the level, which lets the first item change
  // its start number in place.
  s.ListLevels.back().OwnLevel = made;
}

// Ends the innermost open list of this kind together with the lists left open inside it. For OL,
// UL open and /OL read, both go. With no list of the kind open, no level is removed.
void ThtmlRVFiller::EndListLevel(uint8_t ordered) {
  TtagSection& s = section();
  int found = -1;
  for (int i = static_cast<int>(s.ListLevels.size()) - 1; i >= 0; --i)
    if (!s.ListLevels[i].Ended && s.ListLevels[i].Ordered == ordered) {
      found = i;
      break;
    }
  if (found >= 0) {
    // Runs backwards, so that an erased entry does not shift those still to be visited.
    for (int i = static_cast<int>(s.ListLevels.size()) - 1; i >= found; --i) {
      if (s.ListLevels[i].IsCopy)
        s.ListLevels[i].Ended = true;
      else
        s.ListLevels.erase(s.ListLevels.begin() + i);
    }
  }
  // The items after a nested list go on in the enclosing list's style.
  const TContainerIndentType* open = s.InnermostLevel();
  if (!open)
    s.ListNo = -1;
  else if (open->ListNo >= 0)
    s.ListNo = open->ListNo;
  // 6 is the bullet number without a marker.
  s.ListType = 6;
}

// Writes the marker that an LI left waiting. The waiting flag is cleared first, even when there is
// no container, so one item gets no more than one marker.
void ThtmlRVFiller::StartListItem() {
  TtagSection& s = section();
  TFillData* data = container();
  s.ListItemPending = false;
  if (!data) return;
  if (s.ListNo < 0 || !sheet_->ListStyles.IsValid(s.ListNo)) s.ListNo = newListStyle();
  TRVListInfo& list = sheet_->ListStyles[s.ListNo];
  // A style without levels gets a first one with a disc.
  if (list.Levels.empty()) SetupListLevel(list.AddLevel(), 3, 1);
  // Levels count from 0 and depths from 1. A depth beyond the last level, as with a list nested
  // past nine, uses the last one.
  const int level = std::clamp(s.OpenLevelCount() - 1, 0, static_cast<int>(list.Levels.size()) - 1);
  auto marker = std::make_unique<TRVMarkerItemInfo>();
  marker->ListNo = s.ListNo;
  marker->Level = level;
  marker->StartFrom = list.Levels[level].StartFrom;
  data->AddObject(std::move(marker), s.ParaNo, {}, {}, true);
  countItem(1, 0, 0);
  s.ListType = 6;
}

void ThtmlRVFiller::UpdateMarkerFont() {
  TtagSection& s = section();
  if (s.ListNo < 0 || !sheet_->ListStyles.IsValid(s.ListNo) || s.OpenLevelCount() == 0) return;
  TRVListInfo& list = sheet_->ListStyles[s.ListNo];
  if (list.Levels.empty()) return;
  TRVListLevel& level = list.Levels[std::clamp(s.OpenLevelCount() - 1, 0, static_cast<int>(list.Levels.size()) - 1)];
  const vd::TFontInfo& style = sheet_->TextStyles[TextStyle];
  // Asked before the colour and the size are written below, after which the font would no longer
  // equal the default. A level with a font of its own keeps its name and style and takes just
  // colour and size from the text.
  const bool defaultFont = level.Font == TRVListLevel::DefaultFont();
  level.Font.Color = style.Color;
  level.Font.Size = style.Size;
  // Justified text has no matching marker position and leaves the alignment as it is.
  const TRVAlignment align = sheet_->ParaStyles[s.ParaNo].Alignment;
  if (align == rvaLeft) level.MarkerAlignment = rvmaLeft;
  else if (align == rvaRight) level.MarkerAlignment = rvmaRight;
  else if (align == rvaCenter) level.MarkerAlignment = rvmaCenter;
  if (defaultFont) {
    level.Font.Name = style.FontName;
    level.Font.Style = style.Style;
  }
}

void ThtmlRVFiller::HandleEnumBullet() {
  if (ListPrefix.empty()) return;
  int direction = sheet_->TextStyles[TextStyle].BiDiMode == rvbdRightToLeft ? 2 : 1;
  // The member is emptied before AddText runs, so the same number cannot be written twice.
  const std::u16string prefix = std::move(ListPrefix);
  ListPrefix.clear();
  AddText(prefix, direction);
}

void ThtmlRVFiller::handleList(const THTMLTagStruct& tag, TAttributeList& attributes, TrvTagProperties* element,
                               bool& finalSteps) {
  const uint8_t base = baseSymbol(tag);
  // In the plain form there are no marker items: an item's number or dash waits in ListPrefix as
  // ordinary text until HandleEnumBullet writes it.
  const bool plain = ignoreFormatting() || lineMode();
  TtagSection& s = section();
  if (tag.opening && base == tsOL) {
    if (!lineMode())
      ApplyAttributes(base, element,
                      ignoreFormatting() ? kListPlainSet : with(without(kCommonSet, atALIGN), {atSTART, atTYPE}),
                      attributes);
    // Any whole number starts the list, 0 and below too ("<ol start=0>" numbers sections from 0).
    const std::string start = trimmed(gv("START"));
    addListLevel(1, element->GetListStyleType(2),  // decimal unless the list says otherwise
                 isInteger(start) ? std::optional<int>(intOf(start, 1)) : std::nullopt, lineMode() ? nullptr : element);
    LastParaStyle = CurrentPara;
    CurrentPara = -1;
    return;
  }
  if (tag.opening && base == tsUL) {
    // The plain form opens no level for UL, just an empty paragraph. The end tag therefore returns
    // early below; if it went on to EndListLevel, it would look for a level that was not opened.
    if (plain) {
      if (TFillData* data = container()) {
        TFillItem& item = data->AddText(u"", TextStyle, section().ParaNo);
        item.ParaStart = true;
        item.LineBreak = false;
        countItem(1, 0, 0);
      }
      return;
    }
    ApplyAttributes(base, element, with(without(kCommonSet, atALIGN), {atSTART}), attributes);
    const int open = s.OpenLevelCount();
    // The bullet follows the depth: a disc outside, a circle in the second list, a square from the
    // third on.
    int bullet = open == 0 ? 3 : open == 1 ? 1 : 7;
    const std::string start = gv("START");
    const int first = isInteger(start) ? intOf(start, 1) : 1;
    // Only the list's own TYPE or style replaces the bullet of its depth (the default sheet gives every UL
    // a disc, which would hide the depth).
    const bool ownType = hasAttribute("TYPE") || lowerAscii(gv("STYLE")).find("list-style") != std::string::npos;
    if (ownType && element->IsAssigned(propListStyleType)) bullet = element->GetListStyleType(bullet);
    // A START below 1 is dropped here, while an OL accepts it.
    addListLevel(0, bullet, first > 0 ? std::optional<int>(first) : std::nullopt, element);
    LastParaStyle = CurrentPara;
    CurrentPara = -1;
    return;
  }
  if (tag.opening && base == tsLI) {
    if (plain) {
      const std::string value = trimmed(gv("VALUE"));
      if (TContainerIndentType* level = s.InnermostLevel()) {
        // VALUE replaces the number of this one item and leaves the count alone.
        if (level->Ordered && !value.empty()) {
          ListPrefix = u" " + platform::toWide(value) + u". ";
        } else if (level->Bullet == 2 && level->Counter > 0) {
          int number = level->Counter;
          // Counter does not move in the plain form; ListStart does the counting. With Counter 1
          // and ListCounter 0, the first item sets both ListStart and ListCounter to 1 and shows
          // 1. The second finds ListCounter equal to 1 and shows ListStart plus one, 2, which it
          // stores, and the third shows 3.
          if (s.ListCounter == number) {
            number = s.ListStart + 1;
            s.ListStart = number;
          } else if (s.ListCounter == 0) {
            s.ListStart = s.ListCounter = number;
          }
          ListPrefix = u" " + platform::toWide(std::to_string(number)) + u". ";
        } else {
          ListPrefix = u" - ";
        }
      } else {
        ListPrefix = u" - ";
      }
      CurrentPara = -1;
      return;
    }
    bool closed = false;
    // An LI ends the item before it when its end tag was left out. The search stops at the nearest
    // OL or UL, so the item that holds a nested list stays open.
    for (int i = Elements.Count() - 2; i >= 1; --i) {
      TrvTagProperties* e = Elements.Item(i);
      if (e->Closed) continue;
      if (e->Tag.symbol == tsOL || e->Tag.symbol == tsUL) break;
      if (e->Tag.symbol == tsLI) {
        Elements.Close(i, true);
        closed = true;
        break;
      }
    }
    if (closed) {
      s.ListStart = s.ListCounter;
      s.ListItemPending = false;
    }
    ApplyAttributes(base, element, without(kCommonSet, atALIGN), attributes);
    const std::string text = gv("VALUE");
    int value = isInteger(text) ? intOf(text, 0) : 0;
    int defaultBullet = 3;
    if (TContainerIndentType* level = s.InnermostLevel()) {
      defaultBullet = level->Bullet;
      // VALUE sets the count and its absence, or a value below 1, follows it. In a list starting
      // at 3, the first item takes 3 and leaves 4; an item with VALUE 10 then takes 10 and leaves
      // 11.
      if (value < 1)
        value = level->Counter;
      else
        level->Counter = value;
      // The limit keeps the counter from growing past what intOf may return, so the addition
      // cannot overflow.
      if (level->Counter < 1000000000) level->Counter += 1;
    }
    // A VALUE on the first item starts the list there: in its own level, or in a list style of its own
    // when another list's markers use that level.
    TContainerIndentType* innermost = s.InnermostLevel();
    // PrevSymbol is that of the tag handled just before, which is how the first item of a list is
    // recognised.
    if (value > 0 && (PrevSymbol == tsOL || PrevSymbol == tsUL) && innermost && importer_->EnforceListLevels &&
        sheet_->ListStyles.IsValid(s.ListNo)) {
      TRVListInfo& list = sheet_->ListStyles[s.ListNo];
      const int depth = s.OpenLevelCount();
      if (innermost->OwnLevel && depth <= static_cast<int>(list.Levels.size())) {
        list.Levels[depth - 1].StartFrom = value;
      } else {
        bool made = false;
        s.ListNo = innermost->ListNo =
            listStyleFor(s.ListNo, depth, innermost->Bullet, value, made, innermost->Placement);
        innermost->OwnLevel = made;
      }
    }
    s.ListStart = s.ListCounter;
    const std::string type = trimmed(gv("TYPE"));
    int listType = defaultBullet;
    // The words match in any letter case, whereas the single letters must match exactly, since "a"
    // and "A" name different numberings. An unknown TYPE keeps the list's bullet.
    if (sameTextAscii(type, "disc")) listType = 3;
    else if (sameTextAscii(type, "circle")) listType = 1;
    else if (sameTextAscii(type, "square")) listType = 7;
    else if (type == "a") listType = 4;
    else if (type == "A") listType = 8;
    else if (type == "i") listType = 5;
    else if (type == "I") listType = 9;
    else if (type == "1") listType = 2;
    s.ListType = listType;
    s.ListCounter = value;
    // The marker is not written yet. StartListItem writes it and clears the flag; until then the
    // item's tags may still change the paragraph.
    s.ListItemPending = true;
    InListItem = true;
    LastParaStyle = CurrentPara;
    CurrentPara = -1;
    return;
  }
  // End tags.
  if (base == tsLI) {
    if (plain) return;
    s.ListStart = s.ListCounter;
    // An item that ends without content takes its waiting marker with it.
    s.ListItemPending = false;
    InListItem = false;
    LastParaStyle = CurrentPara;
    CurrentPara = -1;
    return;
  }
  if (base == tsUL && plain) return;
  EndListLevel(base == tsOL ? 1 : 0);
  LastParaStyle = CurrentPara;
  CurrentPara = -1;
  (void)finalSteps;
}

// ---- Tables -----------------------------------------------------------------------------------------------

void ThtmlRVFiller::WasDeleteEmptyTableRow() {
  // From inside a cell the table is reached through the cell's container. Clearing RVData_ then
  // leaves the cell, so that the next row or cell is added to the table and not looked for inside
  // it.
  if (TFillData* data = container(); data && data->OwnerTable) {
    Table = data->OwnerTable;
    RVData_ = nullptr;
  }
  // RowEmpty is set when a row opens and cleared by its first cell. Stepping CurrentRow back lets
  // the next TR reuse the place: with rows 0 and 1 and the second one empty, row 1 goes and the
  // next TR makes row 1 again.
  if (Table && RowEmpty && Table->CurrentRow >= 0 && Table->CurrentRow < Table->RowCount()) {
    Table->DeleteRow(Table->CurrentRow);
    Table->CurrentRow -= 1;
    Table->CurrentCol = -1;
  }
}

void ThtmlRVFiller::DoMerge(int columns, int rows) {
  // The clamp bounds how many rows and columns a single tag can add to the table.
  columns = std::clamp(columns, 1, kMaxSpan);
  rows = std::clamp(rows, 1, kMaxSpan);
  if (columns == 1 && rows == 1) return;
  TFillTable& t = *Table;
  while (t.RowCount() < t.CurrentRow + rows) t.AddRow();
  while (t.ColCount() < t.CurrentCol + columns) t.AddColumn();
  // The table has grown first, so the span lies inside it: a span of 3 from column 1 of a table
  // with two columns makes four columns and joins the last three.
  t.Merge(t.CurrentRow, t.CurrentCol, std::min(columns, t.ColCount() - t.CurrentCol),
          std::min(rows, t.RowCount() - t.CurrentRow));
}

void ThtmlRVFiller::ApplyTableBorders(TrvTagProperties* element) {
  TtagSection& s = section();
  TFillTable* table = s.Table;
  if (!table) return;
  // A background of the element's own wins; without one, the colour comes from the section's
  // BackColor.
  const uint32_t own = element->GetBackgroundColor();
  if (s.Kind == skTable) {
    if (element->HasBorder()) {
      table->CellBorderWidth = 1;
    } else {
      table->CellBorderWidth = 0;
    }
    table->Color = toTColor(own != kColorNone ? own : s.BackColor);
  } else if (s.Kind == skCell) {
    TFillCell* cell = table->Cell(table->CurrentRow, table->CurrentCol);
    if (!cell) return;
    if (element->HasBorder()) {
      cell->VisibleBorders = {element->SideHasBorder(propBorderLeftStyle), element->SideHasBorder(propBorderTopStyle),
                              element->SideHasBorder(propBorderRightStyle),
                              element->SideHasBorder(propBorderBottomStyle)};
      // The width belongs to the table and not to the cell, so the last cell with a border decides
      // it for the whole table.
      table->CellBorderWidth = std::clamp(element->MaxBorderWidth(), 0, 100);
    }
    cell->Color = toTColor(own != kColorNone ? own : s.BackColor);
  }
}

void ThtmlRVFiller::correctCellBestWidths(TFillTable& table) {
  for (int c = 0; c < table.ColCount(); ++c) {
    // Looks for columns in which no cell has a width and the cells hold nothing but empty text,
    // pictures and the two other item kinds tested below. The last cell of such a column gets a
    // width of 1. The first width or other content found settles the matter for the column, and
    // places merged away have no cell and are passed over.
    bool needs = true;
    TFillCell* last = nullptr;
    for (int r = 0; r < table.RowCount() && needs; ++r) {
      TFillCell* cell = table.Cell(r, c);
      if (!cell) continue;
      last = cell;
      if (cell->BestWidth != 0) {
        needs = false;
        break;
      }
      for (const TFillItem& item : cell->Data->Items) {
        const bool empty = item.IsEmptyText() || item.StyleNo == rvsPicture || item.StyleNo == rvsHotPicture ||
                           item.StyleNo == -4 || item.StyleNo == -6;
        if (!empty) {
          needs = false;
          break;
        }
      }
    }
    if (needs && last) last->BestWidth = 1;
  }
}

void ThtmlRVFiller::FlushTable() {
  if (importer_->Options & rvhtmloIgnoreTable) return;
  // Tables left open: the innermost goes into its cell first, then the ones around it.
  while (!pendingTables_.empty()) {
    // Taken out of the list before it is placed. The innermost table stands last, and its home is
    // the container of a cell in the table around it, which is still owned by its own entry here.
    PendingTable pending = std::move(pendingTables_.back());
    pendingTables_.pop_back();
    TFillData* home = pending.Home ? pending.Home : &root_;
    correctCellBestWidths(*pending.Table);
    TFillItem item;
    item.StyleNo = rvsTable;
    item.Table = std::move(pending.Table);
    home->Append(std::move(item), pending.ParaNo);
  }
}

void ThtmlRVFiller::handleTable(const THTMLTagStruct& tag, TAttributeList& attributes, TrvTagProperties* element,
                                bool& finalSteps) {
  const uint8_t base = baseSymbol(tag);
  const bool opening = tag.opening;
  // In the flat form no table is built: cells are set apart by tabs and rows by paragraphs, or
  // each cell is a paragraph when the table lies too deep.
  const bool flat = tablesIgnored() || lineMode();

  if (base == tsTABLE && opening) {
    // Counts the table that is too deep and those opened inside it, while each /TABLE takes one
    // off. Two such tables nested in each other bring the count to 2, and after the second end tag
    // it is 0 and tables are built again.
    if (!tablesIgnored() && tableDepth_ >= kMaxTableDepth) ++ignoredTables_;
    else if (ignoredTables_ > 0) ++ignoredTables_;
    if (tablesIgnored()) {
      RowClosed = false;
      // What stands before a table too deep in its cell ends its paragraph there.
      if (tablesTooDeep()) CurrentPara = -1;
      return;
    }
    // Inline elements and a paragraph left open would otherwise reach into the cells.
    closeOpen({tsSPAN, tsA, tsP});
    const Set set =
        ignoreFormatting() ? Set{atLANG,        atREORDER, atLANGUAGE, atDIR,   atCELLPADDING,
                                 atCELLSPACING, atWIDTH,   atHEIGHT,   atRULES, atSUMMARY}
        : ignoreBackgrounds()
            ? with(kCommonSet, {atBORDER, atCELLPADDING, atCELLSPACING, atWIDTH, atHEIGHT, atFRAME, atRULES, atSUMMARY})
            : with(kCommonSet, {atBGCOLOR, atBACKGROUND, atBORDER, atCELLPADDING, atCELLSPACING, atWIDTH, atBORDERCOLOR,
                                atHEIGHT, atFRAME, atRULES, atSUMMARY, atBORDERCOLORLIGHT, atBORDERCOLORDARK});
    ApplyAttributes(base, element, set, attributes);
    TFillData* home = container();
    TFillTable* table = nullptr;
    if (home) {
      // The list owns the table until its end tag or FlushTable places it. The plain pointers kept
      // beside it stay valid when the list grows, since the table itself does not move.
      pendingTables_.push_back({std::make_unique<TFillTable>(&counts_), home, section().ParaNo});
      table = pendingTables_.back().Table.get();
      Table = table;
      const std::string border = gv("BORDER");
      // BORDER without a value or with text that is no number counts as 1, and a table without the
      // attribute has 0.
      table->BorderWidth = std::clamp(hasAttribute("BORDER") ? intOf(border, 1) : 0, 0, 100);
      if (table->BorderWidth > 0) table->CellBorderWidth = 1;
      const std::string spacingText = gv("CELLSPACING");
      const int spacing = std::clamp(isInteger(spacingText) ? intOf(spacingText, 2) : 2, 0, 100);
      table->BorderHSpacing = table->BorderVSpacing = table->CellHSpacing = table->CellVSpacing = spacing;
      const std::string padding = gv("CELLPADDING");
      table->CellPadding = std::clamp(isInteger(padding) ? intOf(padding, 1) : 1, 0, 100);
      uint32_t color = 0;
      if (ColorFromString(trimmed(gv("BORDERCOLOR")), true, color)) {
        table->BorderColor = toTColor(color);
      } else {
        table->BorderColor = kBtnShadow;
      }
      table->CellBorderColor = table->BorderColor;
      if (ColorFromString(trimmed(gv("BORDERCOLORLIGHT")), false, color))
        table->BorderLightColor = toTColor(color);
      else
        table->BorderLightColor = table->BorderColor == kBtnHighlight ? kBtnFace : kBtnHighlight;
      table->CellBorderLightColor = table->BorderLightColor;
      if (importer_->Options & rvhtmloImportImages) {
        const std::u16string background = gvWide("BACKGROUND");
        if (!background.empty()) {
          QImage picture = LoadPicture(utf8(background));
          if (!picture.isNull()) {
            table->BackgroundImage = picture;
            table->BackgroundStyle = bsTiled;
          }
        }
      }
      const std::string width = trimmed(gv("WIDTH"));
      if (!width.empty()) {
        // A percentage is stored as a negative number and a length as a positive one: "50%"
        // becomes -50 and "300" becomes 300. The sign of a written length is dropped, so it cannot
        // be taken for a percentage.
        if (width.find('%') != std::string::npos)
          table->BestWidth = -std::clamp(intOf(width, 100), 0, 100);
        else
          table->BestWidth = std::clamp(std::abs(intOf(width, 0)), 0, 10000);
      }
    }
    OpenSection(skTable, Elements.TopElement());
    const std::string valign = lowerAscii(trimmed(gv("VALIGN")));
    if (valign == "top") section().VAlign = 0;
    else if (valign == "bottom") section().VAlign = 2;
    else if (valign == "middle") section().VAlign = 1;
    section().Table = table;
    // No cell is open yet, so there is no container. The handling of TR and TD reads the missing
    // container as the sign that it stands in the table itself and not in a cell.
    RVData_ = nullptr;
    // -1 stands before the first row and column; TR and TD step on before they use the place.
    if (table) table->CurrentRow = table->CurrentCol = -1;
    ++tableDepth_;
    CurrentPara = -1;
    return;
  }

  if (base == tsTR && opening) {
    if (flat) {
      if (tablesTooDeep()) {
        // Its cells are paragraphs already: a row adds none of its own.
        RowClosed = CellClosed = false;
        CurrentPara = -1;
        closeBelowTop(Elements, "TD");
        closeBelowTop(Elements, "TR");
        return;
      }
      // The break between two rows is written when the second one opens and not when the first
      // ends, so the last row leaves no empty paragraph behind.
      if (RowClosed && !RowEmpty) {
        if (TFillData* data = container()) {
          TFillItem& item = data->AddText(u"", TextStyle, section().ParaNo);
          item.ParaStart = true;
          item.LineBreak = false;
          countItem(1, 0, 0);
        }
      }
      RowClosed = CellClosed = false;
      closeBelowTop(Elements, "TD");
      closeBelowTop(Elements, "TR");
      return;
    }
    closeOpen({tsSPAN, tsA, tsP});
    TrvTagProperties* tableElement = Elements.FindByName("TABLE");
    // The row's element may be rebuilt under the TABLE element. The rest of this block must use
    // the pointer that Reopen returns and not the one passed in.
    if (TrvTagProperties* rebuilt = Elements.Reopen(element, tag, tableElement, &attributes)) element = rebuilt;
    // An empty row before this one is removed first, so that the step to the next row below starts
    // from the right number.
    WasDeleteEmptyTableRow();
    // An older row of this table still open ends here.
    for (int i = Elements.Count() - 2; i >= 1; --i) {
      TrvTagProperties* e = Elements.Item(i);
      if (e->Closed) continue;
      if (e->Tag.symbol == tsTABLE) break;
      if (e->Tag.symbol == tsTR) {
        // Closes the old row and what is open inside it, from just below the new element
        // downwards. The search above stops at TABLE, so a row of an outer table stays open.
        for (int k = Elements.Count() - 2; k >= i; --k) Elements.Close(k, true);
        break;
      }
    }
    CloseSections(skRow);
    RowEmpty = true;
    if (Table && !container()) {
      TFillTable& t = *Table;
      t.CurrentRow += 1;
      if (t.CurrentRow >= t.RowCount()) t.AddRow();
      t.CurrentCol = -1;
    }
    const Set set = ignoreFormatting()    ? kDirectionSet
                    : ignoreBackgrounds() ? kCommonSet
                                          : with(kCommonSet, {atBGCOLOR, atBACKGROUND});
    ApplyAttributes(base, element, set, attributes);
    TFillTable* rowTable = Table;
    if (TFillData* data = container(); data && data->OwnerTable) {
      rowTable = data->OwnerTable;
      RVData_ = nullptr;
    }
    OpenSection(skRow, Elements.TopElement());
    section().Table = rowTable;
    const std::string valign = lowerAscii(trimmed(gv("VALIGN")));
    // VAlign counts 0 top, 1 middle, 2 bottom. Another value or none leaves what the section
    // already has.
    if (valign == "top") section().VAlign = 0;
    else if (valign == "bottom") section().VAlign = 2;
    else if (valign == "middle") section().VAlign = 1;
    LastParaStyle = section().ParaNo;
    CurrentPara = -1;
    return;
  }

  if ((base == tsTD || base == tsTH) && opening) {
    if (flat) {
      if (tablesTooDeep()) {
        CellClosed = false;
        CurrentPara = -1;
      } else if (CellClosed) {
        if (TFillData* data = container()) {
          data->AddTab(TextStyle, TakeParagraphBreak());
          countItem(1, 0, 0);
        }
        CellClosed = false;
      }
      closeBelowTop(Elements, "TD");
      return;
    }
    finalSteps = false;
    closeOpen({tsSPAN, tsA, tsP});
    RowEmpty = false;
    // A cell without an end tag is still the container here; the step goes back to its table
    // before the new cell is placed.
    if (TFillData* data = container(); data && data->OwnerTable) {
      Table = data->OwnerTable;
      RVData_ = nullptr;
    }
    CloseSections(skCell);
    if (!container() && Table) {
      TFillTable& t = *Table;
      // A TD straight after TABLE has no row. One is opened for it, with the cell's element
      // standing in for the row's.
      if (t.CurrentRow < 0) {
        PushSection(0, skRow);
        section().Properties = element;
        section().Table = Table;
        t.CurrentRow = 0;
      }
      while (t.RowCount() <= t.CurrentRow) t.AddRow();
      // The next cell not merged away; past the last column the table grows a column, which holds one.
      TFillCell* cell = nullptr;
      while (!cell) {
        t.CurrentCol += 1;
        while (t.CurrentCol >= t.ColCount()) t.AddColumn();
        cell = t.Cell(t.CurrentRow, t.CurrentCol);
      }
      cell->Data->Clear();
      // Through OwnerTable the later tags find the way from a cell's container back to its table.
      cell->Data->OwnerTable = Table;
      const Set set = ignoreFormatting() ? kSpanSet
                      : ignoreBackgrounds() ? with(kCommonSet, {atVALIGN})
                                            : with(kCommonSet, {atBGCOLOR, atBACKGROUND, atVALIGN});
      ApplyAttributes(base, element, set, attributes);
      // A no-wrap setting passed down from the row or the table does not hold for a cell that does
      // not ask for it itself.
      if (!hasAttribute("NOWRAP")) element->Values[propWordWrap] = TValue::ofText("");
      RVData_ = cell->Data.get();
      OpenSection(skCell, element);
      section().Table = Table;
      section().RVData = cell->Data.get();
      const std::string valign = lowerAscii(trimmed(gv("VALIGN")));
      if (valign == "top") section().VAlign = 0;
      else if (valign == "bottom") section().VAlign = 2;
      else if (valign == "middle") section().VAlign = 1;
      cell->VAlign = section().VAlign == 0 ? rvvaTop : section().VAlign == 2 ? rvvaBottom : rvvaMiddle;
      ApplyTableBorders(element);
      if (importer_->Options & rvhtmloImportImages) {
        const std::u16string background = gvWide("BACKGROUND");
        if (!background.empty()) {
          QImage picture = LoadPicture(utf8(background));
          if (!picture.isNull()) {
            cell->BackgroundImage = picture;
            cell->BackgroundStyle = bsTiled;
          }
        }
      }
      {
        const std::string colspan = gv("COLSPAN"), rowspan = gv("ROWSPAN");
        const int columns = isInteger(colspan) ? intOf(colspan, 1) : 1;
        const int rows = isInteger(rowspan) ? intOf(rowspan, 1) : 1;
        if (columns > 1 || rows > 1) DoMerge(columns, rows);
      }
      // Looked up again, because DoMerge may have added rows and columns and joined cells.
      if (TFillCell* current = t.Cell(t.CurrentRow, t.CurrentCol)) {
        const std::string width = trimmed(gv("WIDTH"));
        if (!width.empty())
          current->BestWidth = width.find('%') != std::string::npos ? -std::clamp(intOf(width, 100), 0, 100)
                                                                     : std::clamp(std::abs(intOf(width, 0)), 0, 10000);
        const std::string height = gv("HEIGHT");
        if (!trimmed(height).empty()) current->BestHeight = std::clamp(intOf(height, 0), 0, 10000);
      }
    }
    LastParaStyle = section().ParaNo;
    CurrentPara = -1;
    return;
  }

  if (base == tsTD || base == tsTH) {  // end tags
    if (flat) {
      finalSteps = false;
      // The next cell goes on in the same paragraph, behind a tab. In a table too deep it starts a
      // paragraph of its own.
      CurrentPara = tablesTooDeep() ? -1 : section().ParaNo;
      CellClosed = true;
      Elements.CloseTag(tag, true);
      return;
    }
    if (!isOpen("TABLE")) {
      finalSteps = false;
      return;
    }
    RowEmpty = false;
    // The table is read from the container before CloseSections, which takes the cell's section
    // away.
    if (TFillData* data = container(); data && data->OwnerTable) Table = data->OwnerTable;
    CloseSections(skCell);
    CurrentPara = -1;
    Elements.CloseAbove(tag, nullptr);
    return;
  }

  if (base == tsTR) {  // end tag
    if (flat) {
      finalSteps = false;
      RowClosed = true;
      CellClosed = false;
      closeBelowTop(Elements, "TD");
      THTMLTagStruct row;
      GetHTMLTagStruct("/TR", row);
      Elements.CloseTag(row, true);
      return;
    }
    bool open = false;
    // The search stops at the nearest TABLE, so a stray /TR in a nested table cannot end the row
    // of the table around it.
    for (int i = Elements.Count() - 1; i >= 1; --i) {
      TrvTagProperties* e = Elements.Item(i);
      if (e->Closed) continue;
      if (e->Tag.symbol == tsTABLE) break;
      if (e->Tag.symbol == tsTR) {
        open = true;
        break;
      }
    }
    if (!open) {
      finalSteps = false;
      return;
    }
    Elements.CloseAbove(tag, nullptr);
    // Runs while RowEmpty still tells about this row; the flag is cleared two steps below.
    WasDeleteEmptyTableRow();
    CloseSections(skRow);
    RowEmpty = false;
    CurrentPara = -1;
    return;
  }

  // The end of a table.
  if (flat) {
    finalSteps = false;
    THTMLTagStruct cellTag, rowTag, tableTag;
    GetHTMLTagStruct("/TD", cellTag);
    GetHTMLTagStruct("/TR", rowTag);
    GetHTMLTagStruct("/TABLE", tableTag);
    if (isOpen("TD"))
      Elements.CloseTag(cellTag, true);
    else
      Elements.CloseTag(rowTag, true);
    Elements.CloseTag(tableTag, true);
    RowClosed = false;
    if (tablesTooDeep()) CurrentPara = -1;  // what follows a table too deep starts a paragraph of its own
    if (ignoredTables_ > 0) --ignoredTables_;
    return;
  }
  Elements.CloseAbove(tag, nullptr);
  // The table section being closed: its container and its table.
  TtagSection* tableSection = nullptr;
  for (auto it = sections_.rbegin(); it != sections_.rend(); ++it)
    if ((*it)->Kind == skTable) {
      tableSection = it->get();
      break;
    }
  // Table and container are copied out of the section here, because closing the sections below
  // ends the one they are read from.
  TFillTable* table = tableSection ? tableSection->Table : nullptr;
  TFillData* home = tableSection ? tableSection->RVData : container();
  const bool widthGiven = element->IsAssigned(propWidth);
  CloseSections(skTable);
  // Text after the table goes on in the container that held it.
  RVData_ = home;
  // A table that FlushTable has already placed, or one that had no container, is not in the list,
  // and then there is nothing to append.
  auto pending = std::find_if(pendingTables_.begin(), pendingTables_.end(),
                              [&](const PendingTable& p) { return p.Table.get() == table; });
  if (pending != pendingTables_.end()) {
    std::unique_ptr<TFillTable> owned = std::move(pending->Table);
    pendingTables_.erase(pending);
    bool nested = false;
    for (int i = Elements.Count() - 1; i >= 1; --i) {
      TrvTagProperties* e = Elements.Item(i);
      if (!e->Closed && e->Tag.symbol == tsTABLE && e != element) nested = true;
    }
    if (!widthGiven && !nested) owned->BestWidth = 0;
    if (home) {
      correctCellBestWidths(*owned);
      TFillItem item;
      item.StyleNo = rvsTable;
      item.Table = std::move(owned);
      // The sections are closed by now, so section() is the one around the table, whose paragraph
      // style serves when the table's element has none.
      home->Append(std::move(item), element->ParaStyleNo >= 0 ? element->ParaStyleNo : section().ParaNo);
      countItem(1, 0, 0);
    }
  }
  if (tableDepth_ > 0) --tableDepth_;
  section().Table = nullptr;
  // Inside an outer table this does not lose it: the next TR or TD finds it again through the
  // OwnerTable of the cell's container.
  Table = nullptr;
  RowEmpty = false;
  CurrentPara = -1;
}

// ---- Pictures ---------------------------------------------------------------------------------------------

std::string ThtmlRVFiller::withBasePath(std::string source) const {
  // A colon marks a full address, which stays as it is. Other names get the base path in front:
  // "a.png" with the base "img/" becomes "img/a.png".
  if (source.find(':') == std::string::npos) return importer_->BasePath + source;
  return source;
}

// Tries the caller's OnLoadImage first, then a picture held in the address itself, then a file in
// the picture folder. A null picture stands for each kind of failure, and callers test for that
// alone.
QImage ThtmlRVFiller::LoadPicture(const std::string& source) {
  if (source.empty()) return {};
  if (importer_->OnLoadImage) {
    std::string fileName;
    QImage picture;
    try {
      importer_->OnLoadImage(source, fileName, picture);
    } catch (const std::exception&) {
      // An exception from the callback ends the search, whereas a callback that just gives no
      // picture lets the other ways be tried.
      return {};
    }
    if (!picture.isNull()) return picture;
  }
  const size_t scheme = source.find("://");
  const std::string schemeName = scheme == std::string::npos ? std::string() : lowerAscii(source.substr(0, scheme));
  if ((schemeName == "http" || schemeName == "https") && (importer_->Options & rvhtmloIgnoreWebImages)) return {};
  // A page saved with its pictures inside it needs no host to show them.
  if (isDataUrl(source)) return readDataUrlPicture(source);
  // Only a relative name inside the caller's picture folder is read; a path or URL the page names on its
  // own never is.
  if (importer_->PictureFolder.empty() || !schemeName.empty()) return {};
  const std::string location = withBasePath(source);
  if (!isConfinedName(location)) return {};
  try {
    const std::filesystem::path path = confinedPath(importer_->PictureFolder, location);
    QImageReader reader(QString::fromStdString(path.string()));
    // The reader takes the size from the file's header, so a picture that is too large is refused
    // before its pixels are decoded.
    if (!pictureSizeAllowed(reader.size())) return {};
    QImage picture = reader.read();
    if (picture.width() > 0 && picture.height() > 0) return picture;
  } catch (const std::exception&) {
  }
  return {};
}

void ThtmlRVFiller::handleImage(TAttributeList& attributes, TrvTagProperties* element) {
  // The cell that holds the picture, if there is one; its height is adjusted to the outcome on
  // each path below except that of a waiting null cell.
  TFillTable* cellTable = section().Kind == skCell ? section().Table : nullptr;
  TFillCell* cell = cellTable ? cellTable->Cell(cellTable->CurrentRow, cellTable->CurrentCol) : nullptr;
  const bool hidden = sameTextAscii(trimmed(element->Values[propDisplay].text), "none");
  if (hidden || !(importer_->Options & rvhtmloImportImages)) {
    if (cell) cell->BestHeight = 1;
    Elements.CloseTop();
    return;
  }
  ApplyAttributes(tsIMG, element, kPictureSet, attributes);
  // A data: URL beyond what a picture of a page may be is refused before it is copied, whatever it holds.
  const std::u16string* sourceValue = attributeWide("SRC");
  const bool refusedData = sourceValue && dataUrlBeyondBounds(*sourceValue);
  const std::string source = sourceValue && !refusedData ? utf8(*sourceValue) : std::string();
  QImage picture;
  if (!source.empty()) picture = LoadPicture(source);
  if (picture.isNull()) {
    // What a text browser shows for a picture it cannot show: its alternative text; a picture the page
    // carries itself that cannot be read leaves a mark even without one.
    std::u16string alternative = trimmedWide(gvWide("ALT"));
    if (alternative.empty() && (refusedData || (sourceValue && isDataUrl(source)))) alternative = u"[picture]";
    if (!alternative.empty()) {
      if (cell) cell->BestHeight = 1;
      int direction = sheet_->ParaStyles[section().ParaNo].BiDiMode == rvbdRightToLeft ? 2 : 1;
      AddText(withoutLineBreaks(std::move(alternative)), direction);
      Elements.CloseTop();
      return;
    }
  }
  const std::string name = withBasePath(source);

  const int resolvedWidth = element->GetLength(propWidth);
  // The height comes from the element like the width; 0 stands for a size that is not given.
  const int resolvedHeight = element->GetLength(propHeight);
  // A height without a width keeps the picture's proportions (a width alone keeps its height).
  long long w = resolvedWidth != 0 ? resolvedWidth : resolvedHeight > 0 ? -1 : picture.width();
  long long h = resolvedHeight != 0 ? resolvedHeight : picture.height();
  // Works out a negative size from the other one. For a picture of 400 by 200 with a height of 100
  // alone, the width starts at -1 and becomes 400 * 100 / 200 = 200.
  if (w < 0 && h > 0 && picture.height() > 0) w = std::llround(double(picture.width()) * double(h) / picture.height());
  if (h < 0 && w > 0 && picture.width() > 0) h = std::llround(double(picture.height()) * double(w) / picture.width());
  w = std::clamp<long long>(w, -kMaxPictureSize, kMaxPictureSize);
  h = std::clamp<long long>(h, -kMaxPictureSize, kMaxPictureSize);

  TFillData* data = container();
  if (data && !picture.isNull()) {
    std::u16string target;
    if (!LinkTarget.empty()) {
      // The target loses its line breaks, and with rvhtmloBasePathLinks one without a colon gets
      // the base path in front, by the same rule as a picture's name.
      target = withoutLineBreaks(LinkTarget);
      if ((importer_->Options & rvhtmloBasePathLinks) && target.find(u':') == std::u16string::npos)
        target = platform::toWide(importer_->BasePath) + target;
    }
    auto item = std::make_unique<TRVGraphicItemInfo>(!target.empty());
    ApplyStyles(tsIMG, element, true);
    const int para = TakeParagraphBreak();
    item->Image = picture;
    // A size that is still not positive is not written, and the item keeps its own default.
    if (w > 0) item->ImageWidth = static_cast<int>(w);
    if (h > 0) item->ImageHeight = static_cast<int>(h);
    item->Spacing = 0;
    item->VAlign = rvvaBottom;
    data->AddObject(std::move(item), para, target, QString::fromStdString(name).toStdU16String());
    countItem(1, 0, 0);
    RowEmpty = false;
  }
  // A cell without a picture to show gets a height of 1, else the height worked out above, without
  // its sign.
  if (cell) cell->BestHeight = picture.isNull() ? 1 : static_cast<int>(std::llabs(h));
  Elements.CloseTop();
}

}  // namespace vd::oldhtml
