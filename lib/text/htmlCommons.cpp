/*
 * Translates HTML names of tags, attributes, keywords and character entities into numbers and
 * back, and plain text into text with character references and back. The order of the name lists
 * fixes the numbers; on first use htmlTables turns the lists into look-up tables that later calls
 * share. Decoding copies plain stretches and replaces each reference once, while encoding uses the
 * same entities by code. ParseHTMLAttributeValue classifies an attribute's value, which can then
 * be written back in quotes or handed on as a CSS property value.
 */
#include "lib/text/htmlCommons.h"

#include <algorithm>
#include <array>
#include <vector>

#include "lib/common/vdCharCollections.h"
#include "lib/common/vdFastList.h"
#include "lib/common/vdStrUtils.h"
#include "lib/text/textCharClasses.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

using textchars::digitValue;
using textchars::isAsciiAlnum;
using textchars::nameAt;

// A tag's number is its place in this list plus one: "A" is 1, because 0 stands for an unknown
// tag. Numbers up to htmlLastContainerTag count as having a closing tag, so moving a name can
// change that as well as its number. The length is fixed by htmlLastTag; with a name too few the
// code still compiles and the last place holds a null pointer.
constexpr std::array<const char*, htmlLastTag> kTagNames = {
    "A", "ABBR", "ACCESS", "ACRONYM", "ACTION", "ADDRESS", "APPLET", "ARTICLE", "ASIDE", "AUDIO", "B", "BDO",
    "BIG", "BLINK", "BLOCKCODE", "BLOCKQUOTE", "BODY", "BUTTON", "CANVAS", "CAPTION", "CENTER", "CITE",
    "CODE", "COLGROUP", "COMMAND", "COMMENT", "CUSTOM", "DATAGRID", "DATALIST", "DATATEMPLATE", "DD", "DEL",
    "DELETE", "DETAILS", "DFN", "DI", "DIALOG", "DIR", "DISPATCH", "DIV", "DL", "DT", "EM", "EMBED",
    "EV:LISTENER", "EVENT-SOURCE", "FIELDSET", "FIGURE", "FONT", "FOOTER", "FORM", "FRAMESET", "GROUP", "H",
    "H1", "H2", "H3", "H4", "H5", "H6", "HANDLER", "HEAD", "HEADER", "HN", "HTML", "I", "IFRAME", "ILAYER",
    "INS", "INSERT", "KBD", "KEYGEN", "L", "LABEL", "LAYER", "LEGEND", "LI", "LISTING", "LOAD", "MAP", "MARK",
    "MARQUEE", "MENU", "MESSAGE", "METER", "MODEL", "MULTICOL", "NAV", "NL", "NOBR", "NOEMBED", "NOFRAMES",
    "NOSCRIPT", "OBJECT", "OL", "OPTGROUP", "OPTION", "OUTPUT", "P", "PRE", "PROGRESS", "Q", "RANGE", "RB",
    "RBC", "REBUILD", "RECALCULATE", "REFRESH", "REPEAT", "RESET", "REVALIDATE", "RP", "RT", "RTC", "RUBY",
    "S", "SAMP", "SCRIPT", "SECRET", "SECTION", "SELECT", "SELECT1", "SEND", "SEPARATOR", "SETFOCUS",
    "SETINDEX", "SETVALUE", "SMALL", "SOURCE", "SPAN", "STANDBY", "STRIKE", "STRONG", "STYLE", "SUB",
    "SUBMIT", "SUMMARY", "SUP", "SWITCH", "TABLE", "TBODY", "TD", "TEXTAREA", "TFOOT", "TH", "THEAD", "TIME",
    "TITLE", "TR", "TRIGGER", "TT", "U", "UL", "UPLOAD", "VAR", "VIDEO", "XML", "XMP", "AREA", "BASE",
    "BASEFONT", "BGSOUND", "BR", "COL", "FRAME", "HR", "IMG", "INPUT", "ISINDEX", "LINK", "META", "PARAM",
    "PLAINTEXT", "WBR", "?XML", "?XML-STYLESHEET", "?XML-JAVASCRIPT", "VDF",
};

// Counted from 0, so "accesskey" is 0 and htmlAttrUnknown, the length, is the first number behind
// the names. The order must follow THTMLAttributeNumber, because GetHTMLAttributeSymbol casts the
// place straight to it.
constexpr std::array<const char*, htmlAttrUnknown> kAttributeNames = {
    "accesskey", "class", "contenteditable", "contextmenu", "dir", "draggable", "hidden", "id", "irrelevant",
    "lang", "ref", "registrationmark", "style", "tabindex", "template", "title", "xml:lang", "abbr", "above",
    "accept", "accept-charset", "action", "align", "alink", "allowtransparency", "alt", "archive",
    "autocomplete", "autostart", "axis", "background", "balance", "baseline", "behavior", "below", "bgcolor",
    "bgproperties", "border", "bordercolor", "bottommargin", "button", "cellpadding", "cellspacing", "center",
    "challenge", "char", "charoff", "charset", "checked", "cite", "classid", "clear", "clip", "code",
    "codebase", "codetype", "color", "cols", "colspan", "compact", "content", "controls", "coords", "data",
    "datafld", "dataformatas", "datapagesize", "datasrc", "datetime", "declare", "defer", "direction",
    "disabled", "dynsrc", "enctype", "endtime", "face", "for", "frame", "frameborder", "framespacing",
    "gutter", "header", "headers", "height", "hidefocus", "href", "hreflang", "hspace", "http-equiv", "ismap",
    "justify", "label", "language", "left", "leftmargin", "link", "longdesc", "loop", "marginheight",
    "marginwidth", "maxlength", "mayscript", "media", "method", "methods", "middle", "multiple", "name",
    "nohref", "noresize", "noshade", "nowrap", "object", "pagex", "pagey", "palette", "playcount",
    "pluginspace", "pluginurl", "point-size", "profile", "prompt", "readonly", "rel", "reset", "rev",
    "rightmargin", "rows", "rowspan", "rule", "rules", "scheme", "scope", "scroll", "scrollamount",
    "scrolldelay", "scrolling", "selected", "shape", "size", "span", "src", "standby", "start", "starttime",
    "summary", "suppress", "target", "text", "top", "topmargin", "truespeed", "type", "units", "usemap",
    "valign", "value", "valuetype", "version", "visibility", "vlink", "volume", "vspace", "width", "xmlns",
    "z-index", "onclick", "ondblclick", "onkeydown", "onkeypress", "onkeyup", "onmousedown", "onmousemove",
    "onmouseout", "onmouseover", "onmouseup", "onblur", "onchange", "onfocus", "onload", "onreset",
    "onselect", "onsubmit", "onunload", "reorder",
};

// Counted from 0 as well, with "_blank" as 0. The place is handed out as a uint8_t, so the list
// must not grow beyond 256 names.
constexpr std::array<const char*, htmlAttributeKeywordCount> kAttributeKeywords = {
    "_blank", "_parent", "_self", "_top", "above", "absbottom", "absmiddle", "all", "alternate", "appendix",
    "aural", "author", "auto", "baseline", "below", "blank", "bookmark", "border", "bottom", "box", "braille",
    "button", "center", "challenge", "chapter", "char", "checkbox", "checked", "circ", "circle", "col",
    "colgroup", "cols", "compact", "console", "content-type", "contents", "copyright", "data", "decimal",
    "declare", "default", "defer", "description", "designates", "disabled", "disc", "down", "embossed",
    "expires", "false", "file", "generator", "get", "glossary", "groups", "handheld", "help", "hidden",
    "hide", "home", "hsides", "image", "index", "inherit", "ismap", "justify", "keywords", "left", "lhs",
    "lower-alpha", "lower-roman", "ltr", "middle", "multiple", "next", "no", "nohref", "none", "noresize",
    "noshade", "nowrap", "object", "others", "password", "playbutton", "poly", "polygon", "post", "prev",
    "print", "projection", "pushbutton", "radio", "readonly", "rect", "rectangle", "ref", "refresh", "reset",
    "revised", "rhs", "right", "row", "rowgroup", "rows", "rtl", "screen", "scroll", "section", "selected",
    "set-cookie", "show", "slid", "smallconsole", "speech", "square", "start", "stopbutton", "stylesheet",
    "submit", "subsection", "text", "text/css", "texttop", "top", "true", "tty", "tv", "up", "upper-alpha",
    "upper-roman", "void", "volumelever", "vsides", "yes",
};

// The name stands without its "&" and ";". The codes in the table go up to 9830, so each fits one
// UTF-16 unit, and decodeReference relies on that when it appends one.
struct Entity {
  const char* name;
  char32_t code;
};

// The character entity references of HTML 4.01, by code point.
constexpr Entity kEntities[] = {
    {"quot", 34}, {"amp", 38}, {"lt", 60}, {"gt", 62}, {"nbsp", 160}, {"iexcl", 161}, {"cent", 162},
    {"pound", 163}, {"curren", 164}, {"yen", 165}, {"brvbar", 166}, {"sect", 167}, {"uml", 168},
    {"copy", 169}, {"ordf", 170}, {"laquo", 171}, {"not", 172}, {"shy", 173}, {"reg", 174}, {"macr", 175},
    {"deg", 176}, {"plusmn", 177}, {"sup2", 178}, {"sup3", 179}, {"acute", 180}, {"micro", 181},
    {"para", 182}, {"middot", 183}, {"cedil", 184}, {"sup1", 185}, {"ordm", 186}, {"raquo", 187},
    {"frac14", 188}, {"frac12", 189}, {"frac34", 190}, {"iquest", 191}, {"Agrave", 192}, {"Aacute", 193},
    {"Acirc", 194}, {"Atilde", 195}, {"Auml", 196}, {"Aring", 197}, {"AElig", 198}, {"Ccedil", 199},
    {"Egrave", 200}, {"Eacute", 201}, {"Ecirc", 202}, {"Euml", 203}, {"Igrave", 204}, {"Iacute", 205},
    {"Icirc", 206}, {"Iuml", 207}, {"ETH", 208}, {"Ntilde", 209}, {"Ograve", 210}, {"Oacute", 211},
    {"Ocirc", 212}, {"Otilde", 213}, {"Ouml", 214}, {"times", 215}, {"Oslash", 216}, {"Ugrave", 217},
    {"Uacute", 218}, {"Ucirc", 219}, {"Uuml", 220}, {"Yacute", 221}, {"THORN", 222}, {"szlig", 223},
    {"agrave", 224}, {"aacute", 225}, {"acirc", 226}, {"atilde", 227}, {"auml", 228}, {"aring", 229},
    {"aelig", 230}, {"ccedil", 231}, {"egrave", 232}, {"eacute", 233}, {"ecirc", 234}, {"euml", 235},
    {"igrave", 236}, {"iacute", 237}, {"icirc", 238}, {"iuml", 239}, {"eth", 240}, {"ntilde", 241},
    {"ograve", 242}, {"oacute", 243}, {"ocirc", 244}, {"otilde", 245}, {"ouml", 246}, {"divide", 247},
    {"oslash", 248}, {"ugrave", 249}, {"uacute", 250}, {"ucirc", 251}, {"uuml", 252}, {"yacute", 253},
    {"thorn", 254}, {"yuml", 255}, {"OElig", 338}, {"oelig", 339}, {"Scaron", 352}, {"scaron", 353},
    {"Yuml", 376}, {"fnof", 402}, {"circ", 710}, {"tilde", 732}, {"Alpha", 913}, {"Beta", 914},
    {"Gamma", 915}, {"Delta", 916}, {"Epsilon", 917}, {"Zeta", 918}, {"Eta", 919}, {"Theta", 920},
    {"Iota", 921}, {"Kappa", 922}, {"Lambda", 923}, {"Mu", 924}, {"Nu", 925}, {"Xi", 926}, {"Omicron", 927},
    {"Pi", 928}, {"Rho", 929}, {"Sigma", 931}, {"Tau", 932}, {"Upsilon", 933}, {"Phi", 934}, {"Chi", 935},
    {"Psi", 936}, {"Omega", 937}, {"alpha", 945}, {"beta", 946}, {"gamma", 947}, {"delta", 948},
    {"epsilon", 949}, {"zeta", 950}, {"eta", 951}, {"theta", 952}, {"iota", 953}, {"kappa", 954},
    {"lambda", 955}, {"mu", 956}, {"nu", 957}, {"xi", 958}, {"omicron", 959}, {"pi", 960}, {"rho", 961},
    {"sigmaf", 962}, {"sigma", 963}, {"tau", 964}, {"upsilon", 965}, {"phi", 966}, {"chi", 967}, {"psi", 968},
    {"omega", 969}, {"thetasym", 977}, {"upsih", 978}, {"piv", 982}, {"ensp", 8194}, {"emsp", 8195},
    {"thinsp", 8201}, {"zwnj", 8204}, {"zwj", 8205}, {"lrm", 8206}, {"rlm", 8207}, {"ndash", 8211},
    {"mdash", 8212}, {"lsquo", 8216}, {"rsquo", 8217}, {"sbquo", 8218}, {"ldquo", 8220}, {"rdquo", 8221},
    {"bdquo", 8222}, {"dagger", 8224}, {"Dagger", 8225}, {"bull", 8226}, {"hellip", 8230}, {"permil", 8240},
    {"prime", 8242}, {"Prime", 8243}, {"lsaquo", 8249}, {"rsaquo", 8250}, {"oline", 8254}, {"frasl", 8260},
    {"euro", 8364}, {"image", 8465}, {"weierp", 8472}, {"real", 8476}, {"trade", 8482}, {"alefsym", 8501},
    {"larr", 8592}, {"uarr", 8593}, {"rarr", 8594}, {"darr", 8595}, {"harr", 8596}, {"crarr", 8629},
    {"lArr", 8656}, {"uArr", 8657}, {"rArr", 8658}, {"dArr", 8659}, {"hArr", 8660}, {"forall", 8704},
    {"part", 8706}, {"exist", 8707}, {"empty", 8709}, {"nabla", 8711}, {"isin", 8712}, {"notin", 8713},
    {"ni", 8715}, {"prod", 8719}, {"sum", 8721}, {"minus", 8722}, {"lowast", 8727}, {"radic", 8730},
    {"prop", 8733}, {"infin", 8734}, {"ang", 8736}, {"and", 8743}, {"or", 8744}, {"cap", 8745}, {"cup", 8746},
    {"int", 8747}, {"there4", 8756}, {"sim", 8764}, {"cong", 8773}, {"asymp", 8776}, {"ne", 8800},
    {"equiv", 8801}, {"le", 8804}, {"ge", 8805}, {"sub", 8834}, {"sup", 8835}, {"nsub", 8836}, {"sube", 8838},
    {"supe", 8839}, {"oplus", 8853}, {"otimes", 8855}, {"perp", 8869}, {"sdot", 8901}, {"lceil", 8968},
    {"rceil", 8969}, {"lfloor", 8970}, {"rfloor", 8971}, {"lang", 9001}, {"rang", 9002}, {"loz", 9674},
    {"spades", 9824}, {"clubs", 9827}, {"hearts", 9829}, {"diams", 9830},
};

// Attributes whose values are URLs, numbers or colours.
constexpr THTMLAttributeNumber kUrlAttributes[] = {
    htmlAttrAction, htmlAttrBackground, htmlAttrCite, htmlAttrClassid, htmlAttrCodebase, htmlAttrData,
    htmlAttrHref, htmlAttrLongdesc, htmlAttrProfile, htmlAttrSrc, htmlAttrUsemap};
// Being listed means only that a number is tried first; a value that cannot be read as one goes on
// to the keyword test.
constexpr THTMLAttributeNumber kNumericAttributes[] = {
    htmlAttrTabindex, htmlAttrBorder, htmlAttrBottommargin, htmlAttrCellpadding, htmlAttrCellspacing,
    htmlAttrCharoff, htmlAttrClip, htmlAttrCols, htmlAttrColspan, htmlAttrFrameborder, htmlAttrGutter,
    htmlAttrHeight, htmlAttrHspace, htmlAttrLeft, htmlAttrLeftmargin, htmlAttrLoop, htmlAttrMarginheight,
    htmlAttrMarginwidth, htmlAttrMaxlength, htmlAttrPagex, htmlAttrPagey, htmlAttrRightmargin, htmlAttrRows,
    htmlAttrRowspan, htmlAttrScrollamount, htmlAttrScrolldelay, htmlAttrSize, htmlAttrSpan, htmlAttrStart,
    htmlAttrTop, htmlAttrTopmargin, htmlAttrValue, htmlAttrVspace, htmlAttrWidth, htmlAttrZIndex};
// No attribute stands in two of the three sets, so the order of the tests in
// ParseHTMLAttributeValue decides nothing between them. Adding an attribute to a second set would
// make that order matter.
constexpr THTMLAttributeNumber kColorAttributes[] = {
    htmlAttrAlink, htmlAttrBgcolor, htmlAttrBordercolor, htmlAttrColor, htmlAttrLink, htmlAttrText,
    htmlAttrVlink};

template <size_t N>
bool isIn(const THTMLAttributeNumber (&set)[N], int attribute) {
  // Takes a plain int, so a number outside the enumeration may be asked for and is simply not
  // found.
  return std::find(std::begin(set), std::end(set), attribute) != std::end(set);
}

// The longest run of letters and digits after "&" that is looked up as an entity name.
constexpr size_t kMaxEntityRun = 11;

// The look-up tables, built once on first use.
struct HtmlTables {
  TFastList tags{true, 0x80000000};
  TFastList attributes{true, 0x80000000};
  TFastList keywords{false, 0x80000000};
  TFastList entities{true, 0x80000000};
  std::vector<const char*> entityNames;  // by code point

  HtmlTables() {
    // The one is added here and taken off again in GetHTMLTagName; attributes and keywords below
    // keep their bare place.
    for (size_t i = 0; i < kTagNames.size(); ++i) tags.Add(kTagNames[i], uint32_t(i + 1));
    for (size_t i = 0; i < kAttributeNames.size(); ++i) attributes.Add(kAttributeNames[i], uint32_t(i));
    for (size_t i = 0; i < kAttributeKeywords.size(); ++i) keywords.Add(kAttributeKeywords[i], uint32_t(i));
    char32_t largest = 0;
    for (const Entity& e : kEntities) largest = std::max(largest, e.code);
    // The largest code is 9830, which makes 9831 places. Codes without a name stay null, and the
    // encoder and GetHTMLEntityName read null as "has no name".
    entityNames.assign(largest + 1, nullptr);
    for (const Entity& e : kEntities) {
      entities.Add(e.name, e.code);
      entityNames[e.code] = e.name;
    }
  }
};

const HtmlTables& htmlTables() {
  // A local static is built by the first call that reaches it, and the language makes other
  // threads wait meanwhile. It also spares callers that run during program start from depending on
  // the order of global objects.
  static const HtmlTables instance;
  return instance;
}

// A decoded numeric reference: the control characters tab to CR read as a space; what is no character (0,
// surrogates, beyond U+10FFFF) becomes U+FFFD; codes above U+FFFF become their surrogate pair.
void appendCode(TWideCharCollection& out, char32_t code) {
  if (code >= 9 && code <= 13) {
    out.AppendChar(u' ');
  } else if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
    // Appending such a code unchanged would leave half a surrogate pair, or a value that UTF-16
    // cannot express, in the text.
    out.AppendChar(u'\xFFFD');
  } else if (code > 0xFFFF) {
    // For U+1F600 the rest after taking off 0x10000 is 0xF600. Its upper ten bits, 0x3D, give
    // 0xD83D, and its lower ten, 0x200, give 0xDE00.
    out.AppendChar(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
    out.AppendChar(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
  } else {
    out.AppendChar(static_cast<char16_t>(code));
  }
}

// Decodes the reference at text[i] == '&' into out and answers the position after it; a text that is no
// reference is copied as it stands.
size_t decodeReference(std::u16string_view text, size_t i, TWideCharCollection& out) {
  const size_t n = text.size();
  if (i + 1 < n && text[i + 1] == u'#') {
    size_t j = i + 2;
    const bool hex = j < n && (text[j] == u'x' || text[j] == u'X');
    if (hex) ++j;
    const size_t digitsStart = j;
    // Saturates just beyond the last code point, so a long number cannot wrap into a valid one.
    char32_t code = 0;
    for (int d; j < n && (d = digitValue(text[j], hex)) >= 0; ++j) {
      // The bound also keeps the arithmetic within 32 bits, since 0x110000 times 16 plus 15 still
      // fits. appendCode turns the bounded value into U+FFFD.
      code = std::min<char32_t>(code * (hex ? 16 : 10) + static_cast<char32_t>(d), 0x110000);
    }
    if (j == digitsStart) {
      // "&#" or "&#x" without a digit is no reference. Only the "&" is copied here; the "#" and
      // what follows come out as plain text in the caller's next round.
      out.AppendChar(u'&');
      return i + 1;
    }
    // The ";" may be absent: "&#65;" and "&#65" in front of a blank both give "A".
    if (j < n && text[j] == u';') ++j;
    appendCode(out, code);
    return j;
  }
  // The run must be a name as a whole: "&copy2" looks up "copy2", finds nothing and stays as
  // written. The limit keeps a long word behind an "&" from being gathered to its end just to
  // fail.
  size_t j = i + 1;
  while (j < n && j - (i + 1) < kMaxEntityRun && isAsciiAlnum(text[j])) ++j;
  const std::u16string_view run = text.substr(i + 1, j - (i + 1));
  // The run holds ASCII letters and digits only, so narrowing it to bytes loses nothing.
  std::string name(run.begin(), run.end());
  char32_t code = 0;
  if (name.empty() || !GetHTMLEntityCode(name, code, j < n && text[j] == u';')) {
    out.AppendBuffer(text.data() + i, static_cast<int64_t>(j - i));
    // This is at least i + 1, so the caller moves on even after a lone "&". A ";" behind an
    // unknown name is not taken here and follows as plain text.
    return j;
  }
  out.AppendChar(static_cast<char16_t>(code));
  return j < n && text[j] == u';' ? j + 1 : j;
}

bool alwaysCopied(char16_t c) {
  // None of these has an entity name. Blanks and line breaks would pass as ASCII anyway, but
  // U+2028 and U+2029 would become decimal references without this test.
  return c == u'\n' || c == u'\r' || c == u' ' || c == u'\x2028' || c == u'\x2029';
}

void appendDecimalReference(std::u16string& out, char32_t code) {
  // U+0416, for example, becomes "&#1046;".
  out += u"&#";
  const std::string digits = std::to_string(code);
  out.append(digits.begin(), digits.end());
  out += u';';
}

// The value in double quotes, with the characters that could end it or open markup as references.
std::u16string quotedAttribute(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + 2);
  out += u'"';
  for (const char16_t c : text) {
    // Each source character is looked at once, so the "&" of a reference just written is not
    // encoded again. An apostrophe can stay, because the value is always enclosed in double
    // quotes.
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'"': out += u"&quot;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      default: out += c;
    }
  }
  out += u'"';
  return out;
}

}  // namespace

bool GetHTMLTagStruct(std::string_view name, THTMLTagStruct& tag) {
  const bool closing = !name.empty() && name[0] == '/';
  if (closing) name.remove_prefix(1);
  // The record is reset before the name is copied, so the name passed in must not be a view of
  // this record's own name.
  tag = THTMLTagStruct();
  tag.name = std::string(name);
  tag.isOpen = !closing;
  uint32_t number = 0;
  const bool known = htmlTables().tags.Find(name, number);
  tag.tag = known ? static_cast<uint8_t>(number) : uint8_t(htmlTagUnknown);
  // An unknown tag is assumed to have a closing tag. The record is filled in for unknown names
  // too, with the name as written but without its "/"; the result tells only whether the name was
  // found.
  tag.hasClose = !known || number <= htmlLastContainerTag;
  return known;
}

bool MakeHTMLTagStruct(int number, bool isOpen, THTMLTagStruct& tag) {
  tag = THTMLTagStruct();
  tag.name = GetHTMLTagName(number);
  tag.tag = number >= 0 && number <= 255 ? static_cast<uint8_t>(number) : uint8_t(htmlTagUnknown);
  tag.isOpen = isOpen;
  // Numbers behind the last known tag are treated like unknown tags and get a closing tag. The
  // result repeats this flag, so unlike that of GetHTMLTagStruct it does not say whether the tag
  // is known.
  tag.hasClose = number <= htmlLastContainerTag || number > htmlLastTag;
  return tag.hasClose;
}

bool MakeCloseHTMLTagStruct(int number, THTMLTagStruct& tag) {
  tag = THTMLTagStruct();
  // Zero, the unknown tag, is let through so that unknown tags can be closed too. For a tag that
  // takes no closing tag the record stays reset and the answer is false.
  if (number < 0 || number > htmlLastContainerTag) return false;
  tag.name = GetHTMLTagName(number);
  tag.tag = static_cast<uint8_t>(number);
  tag.hasClose = true;
  return true;
}

bool MakeCloseHTMLTagStruct(const THTMLTagStruct& open, THTMLTagStruct& tag) {
  // Copied before anything is written, because the caller may pass the same record as open and
  // tag, and the call below resets tag.
  const std::string name = open.name;
  if (!MakeCloseHTMLTagStruct(open.tag, tag)) return false;
  // Keeps the spelling of the opening tag. For an unknown tag this is the only source of the name,
  // as the number 0 has no place in the list.
  if (!name.empty()) tag.name = name;
  return true;
}

const char* GetHTMLTagName(int number) { return nameAt(kTagNames, number - 1); }

bool GetHTMLAttributeSymbol(std::string_view name, THTMLAttributeNumber& number) {
  uint32_t value = 0;
  const bool known = htmlTables().attributes.Find(name, value);
  // A miss also overwrites the caller's number, so no earlier value survives in it.
  number = known ? static_cast<THTMLAttributeNumber>(value) : htmlAttrUnknown;
  return known;
}

const char* GetHTMLAttributeName(int number) { return nameAt(kAttributeNames, number); }

bool GetHTMLAttributeKeywordSymbol(std::u16string_view text, uint8_t& keyword) {
  std::string name;
  uint32_t value = 0;
  // Zero is also the number of "_blank", so a caller must go by the result and not by the number.
  keyword = 0;
  if (!TryGetAsciiName(text, name) || !htmlTables().keywords.Find(name, value)) return false;
  keyword = static_cast<uint8_t>(value);
  return true;
}

const char* GetHTMLAttributeKeywordName(int keyword) { return nameAt(kAttributeKeywords, keyword); }

bool GetHTMLEntityCode(std::string_view name, char32_t& code) {
  uint32_t value = 0;
  const bool known = htmlTables().entities.Find(name, value);
  code = known ? value : 0;
  return known;
}

bool GetHTMLEntityCode(std::string_view name, char32_t& code, bool terminated) {
  // The names of the table are accepted with or without the ";", so whether one was there matters
  // only for the case below.
  if (GetHTMLEntityCode(name, code)) return true;
  // XML's name of the apostrophe, which pages written as XHTML use. Browsers read it only with its ";"
  // (unlike the HTML 4 names), and it is never written: HTML 4 readers do not know it.
  if (terminated && name == "apos") {
    code = U'\'';
    return true;
  }
  return false;
}

const char* GetHTMLEntityName(char32_t code) {
  const auto& names = htmlTables().entityNames;
  // Codes above the last named one lie outside the vector, so the bound is tested before the place
  // is read.
  return code < names.size() ? names[code] : nullptr;
}

std::u16string HTMLEntityToString(std::u16string_view text, TWideCharCollection* builder) {
  TWideCharCollection own(builder == nullptr ? static_cast<int64_t>(text.size()) + 16 : 0, 256);
  TWideCharCollection& out = builder != nullptr ? *builder : own;
  // Whatever a builder passed in still held is dropped; the result holds only this text.
  out.Clear();
  size_t i = 0;
  while (i < text.size()) {
    // In "a&lt;b" the first round copies "a", decodes the reference at 1 and goes on at 5 with
    // "b". Decoded characters are not read again, so "&amp;lt;" gives "&lt;" and not "<".
    const size_t amp = text.find(u'&', i);
    const size_t plainEnd = amp == std::u16string_view::npos ? text.size() : amp;
    out.AppendBuffer(text.data() + i, static_cast<int64_t>(plainEnd - i));
    if (plainEnd == text.size()) break;
    i = decodeReference(text, plainEnd, out);
  }
  return out.GetText(true);
}

std::u16string HTMLEntityToString(std::string_view text, unsigned codePage, TWideCharCollection* builder) {
  // The text is made wide first, so a reference may stand for a character that the code page does
  // not have.
  return HTMLEntityToString(platform::toWide(text, codePage), builder);
}

std::u16string StringToHTMLEntity(std::u16string_view text, bool skipTags, bool namedOnly) {
  std::u16string out;
  out.reserve(text.size());
  const HtmlTables& t = htmlTables();
  size_t i = 0;
  // The text ends at its first NUL. Without one find answers npos, the largest value, and the
  // minimum is the full size.
  const size_t n = std::min(text.size(), text.find(u'\0'));
  while (i < n) {
    const char16_t c = text[i];
    if (skipTags && c == u'<') {
      // With skipTags any "<" is taken as the start of a tag and everything through the next ">"
      // is copied untouched. If none comes before the end, the rest of the text is copied that
      // way.
      const size_t close = text.find(u'>', i);
      const size_t end = close == std::u16string_view::npos || close >= n ? n : close + 1;
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (alwaysCopied(c)) {
      out += c;
      ++i;
      continue;
    }
    char32_t code = c;
    size_t units = 1;
    const bool highSurrogate = c >= 0xD800 && c <= 0xDBFF;
    if (highSurrogate && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // The pair 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200, which is 0x1F600. Both units are
      // then passed over together, so that one character makes one reference.
      code = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
      units = 2;
    }
    const char* name = code < t.entityNames.size() ? t.entityNames[code] : nullptr;
    // A named character is written by name whatever namedOnly says. That flag only decides about
    // the rest: U+0416 stays as it is with it and becomes "&#1046;" without it.
    if (name != nullptr) {
      out += u'&';
      for (const char* p = name; *p != '\0'; ++p) out += static_cast<char16_t>(*p);
      out += u';';
    } else if (code <= 0x7F || namedOnly) {
      out.append(text.substr(i, units));
    } else {
      // A lone surrogate is no character; its reference would not decode to one.
      appendDecimalReference(out, code >= 0xD800 && code <= 0xDFFF ? 0xFFFD : code);
    }
    i += units;
  }
  return out;
}

std::string StringToHTMLEntity(std::u16string_view text, bool skipTags, bool namedOnly, unsigned codePage) {
  // Without namedOnly, what is encoded comes out as ASCII except for U+2028 and U+2029. With it,
  // or inside skipped tags, other characters may remain, and how they are written depends on the
  // code page.
  return platform::fromWide(StringToHTMLEntity(text, skipTags, namedOnly), codePage);
}

std::string StringToHTMLEntityA(std::u16string_view text, bool encodeTags) {
  // encodeTags is the opposite of skipTags, hence the negation here and in the wide form below.
  return platform::fromWide(StringToHTMLEntity(text, !encodeTags, false), platform::CP_UTF8);
}

std::u16string StringToHTMLEntityW(std::u16string_view text, bool encodeTags) {
  return StringToHTMLEntity(text, !encodeTags, false);
}

void ParseHTMLAttributeValue(int attribute, std::u16string_view written, THTMLAttributeValue& value) {
  value = THTMLAttributeValue();
  const bool quoted = !written.empty() && (written[0] == u'"' || written[0] == u'\'');
  // The kind set here is the fallback: it stays when none of the tests below recognises the value.
  // Only the first character decides whether the value counts as quoted.
  value.kind = quoted ? htmlValueString : htmlValueText;
  value.text = quoted ? WideDequotedStr(written, u"\"'") : std::u16string(written);
  // Tested on the text as written, so a value that begins with a quote does not match. A URL
  // attribute without "url(" goes on to the keyword test and otherwise stays string or text.
  if (isIn(kUrlAttributes, attribute) && written.size() >= 4) {
    std::string head;
    if (TryGetAsciiName(written.substr(0, 4), head)) {
      // Only this short copy is put in lower case for the comparison; value.text keeps its
      // spelling.
      for (char& ch : head) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
      if (head == "url(") {
        value.kind = htmlValueUrl;
        return;
      }
    }
  }
  if (isIn(kNumericAttributes, attribute) && PropertyStrValueToFloat(value.text, value.number, value.unit)) {
    value.kind = htmlValueNumber;
    return;
  }
  // Clears whatever a failed attempt to read a number may have left, so that number and unit hold
  // something only for the number kind. The colour is cleared below for the same reason.
  value.number = 0;
  value.unit = cssUnitNotLength;
  if (isIn(kColorAttributes, attribute) && PropertyStrValueToColor(value.text, value.color)) {
    value.kind = htmlValueColor;
    return;
  }
  value.color = 0;
  // Keywords are tried last and for every attribute, quoted or not: align="left" ends as a keyword
  // even though it began as a string. The text is kept beside the keyword's number.
  if (GetHTMLAttributeKeywordSymbol(value.text, value.keyword)) value.kind = htmlValueKeyword;
}

std::u16string HTMLAttributeValueToWideString(const THTMLAttributeValue& value) {
  // A keyword is written in the spelling of the table, which need not be the one it was read in.
  // Numbers, colours and URLs are written from the kept text, so they are not reformatted.
  if (value.kind == htmlValueKeyword) {
    const std::string_view name = GetHTMLAttributeKeywordName(value.keyword);
    return quotedAttribute(std::u16string(name.begin(), name.end()));
  }
  return quotedAttribute(value.text);
}

void HTMLAttributeValueToCSSPropertyValue(const THTMLAttributeValue& value, TCSSPropertyValue& css) {
  css = TCSSPropertyValue();
  // The text goes along for every kind, so a value that gets no kind below still carries what was
  // written.
  css.text = value.text;
  switch (value.kind) {
    case htmlValueString:
      css.kind = cssValueString;
      break;
    case htmlValueKeyword: {
      TCSSKeywordNumber keyword = cssKwUnknown;
      // HTML and CSS number their keywords separately, so the way from one to the other leads
      // through the name. A name that CSS does not know leaves the kind at its default.
      if (GetCSSKeywordSymbol(GetHTMLAttributeKeywordName(value.keyword), keyword)) {
        css.kind = cssValueKeyword;
        css.keyword = keyword;
      }
      break;
    }
    case htmlValueColor:
      css.kind = cssValueColor;
      css.color = value.color;
      break;
    case htmlValueNumber:
      css.kind = cssValueNumber;
      css.number = value.number;
      css.unit = value.unit;
      break;
    case htmlValueUrl:
      css.kind = cssValueUrl;
      break;
    // Plain text, the kind of an unquoted value that no test recognised, also keeps the default
    // kind.
    default:
      break;
  }
}

void CutUnallowCharsHTML(std::u16string& text) {
  // Works in place and keeps the order of the rest. The test sees one UTF-16 unit at a time, so it
  // cannot judge a surrogate pair as one character.
  std::erase_if(text, IsUnallowedHTMLChar);
}

}  // namespace vd
