/*
 * Constant tables that give the import its vocabulary; the position of an entry in the name and
 * list-style arrays is its number, so their order is part of the data. The name arrays must run in
 * step with the enums of old_htmlDefinition.h, and old_htmlCommons.cpp builds its look-up maps
 * from them. Array sizes are fixed in the header: an entry too many does not compile, but one too
 * few leaves a null pointer at the end, from which a map key would be built.
 */
#include "lib/richview/html/old_htmlDefinition.h"

namespace vd::oldhtml {

// Entries 0 to 83, up to "EMBED", are the paired tags and "BASEFONT" at 84 starts the empty ones;
// moving a name across that border changes its kind. "TABLE" at 3, for example, closes as 104. The
// "!" belongs to the name "!DOCTYPE", so a look-up without it fails.
const std::array<const char*, kTagCount> kTagNames = {
    "HTML", "CITE", "H1", "TABLE", "LEGEND", "HEAD", "CODE", "H2", "CAPTION", "BUTTON", "BODY", "DFN", "H3",
    "TBODY", "TITLE", "I", "TT", "H4", "THEAD", "LINK", "U", "VAR", "H5", "TFOOT", "BGSOUND", "SUB", "ABBR", "H6",
    "FRAMESET", "MARQUEE", "SUP", "ACRONYM", "PRE", "NOFRAMES", "LAYER", "SMALL", "DEL", "OL", "IFRAME",
    "MULTICOL", "BIG", "INS", "UL", "APPLET", "FIELDSET", "S", "Q", "DIR", "OBJECT", "OPTGROUP", "STRIKE", "EM",
    "MENU", "NOEMBED", "TAG", "FONT", "DIV", "DL", "FORM", "MAP", "NOBR", "CENTER", "DT", "SELECT", "KBD", "SPAN",
    "BLOCKQUOTE", "DD", "TEXTAREA", "SAMP", "STRONG", "ADDRESS", "A", "LABEL", "BLINK", "B", "SCRIPT", "STYLE",
    "P", "LI", "TD", "TH", "TR", "EMBED",
    "BASEFONT", "FRAME", "OPTION", "AREA", "BR", "!DOCTYPE", "IMG", "PARAM", "BASE", "HR", "COL", "COLGROUP",
    "META", "INPUT", "CONTROL", "SPACER",
};

// These numbers are separate from the tag symbols, even where a word is in both arrays: "STYLE" is
// attribute 3 but tag 77. "HTTP-EQUIV" is spelled with the hyphen a page uses, while its enum name
// atHTTP_EQUIV needs an underscore.
const std::array<const char*, kAttributeCount> kAttributeNames = {
    "ALIGN", "CLASS", "ID", "STYLE", "TITLE", "LANG", "NAME", "ACCESSKEY", "TABINDEX", "REORDER", "LANGUAGE",
    "DIR", "ONCLICK", "ONFOCUS", "ONBLUR", "ONCHANGE", "WRAP", "NOWRAP", "HREF", "SRC", "ALT", "TEXT", "BGCOLOR",
    "LINK", "BACKGROUND", "COLSPAN", "ROWSPAN", "BORDER", "CELLPADDING", "CELLSPACING", "VALIGN", "WIDTH",
    "START", "TYPE", "CHECKBOX", "RADIO", "METHOD", "ACTION", "CHECKED", "SIZE", "MAXLENGTH", "COLS", "ROWS",
    "MULTIPLE", "VALUE", "SELECTED", "FACE", "COLOR", "TRANSP", "CLEAR", "ISMAP", "BORDERCOLOR", "USEMAP",
    "SHAPE", "COORDS", "NOHREF", "HEIGHT", "PLAIN", "TARGET", "NORESIZE", "SCROLLING", "HSPACE", "FRAME", "RULES",
    "SUMMARY", "MARGINWIDTH", "MARGINHEIGHT", "LOOP", "NOSHADE", "HTTP-EQUIV", "CONTENT", "ENCTYPE", "VLINK",
    "OLINK", "ACTIVE", "VSPACE", "REL", "REV", "BORDERCOLORLIGHT", "BORDERCOLORDARK", "CHARSET", "RATIO", "SPAN",
    "BGPROPERTIES", "DISABLED", "TOPMARGIN", "LEFTMARGIN", "LABEL",
};

// The words happen to be in alphabetical order, but the position is what counts: "disc" is 3 and
// "square" 7. A word inserted to keep the alphabet would renumber the ones after it.
const std::array<const char*, 10> kListStyleWords = {
    "blank", "circle", "decimal", "disc", "lower-alpha", "lower-roman", "none", "square", "upper-alpha",
    "upper-roman",
};

// "euc-jp" names Japanese: charset 128 (SHIFTJIS_CHARSET), there is no Windows charset 30.
const std::array<TCharsetRow, 55> kContentCharsets = {{
    {"1250", 238, 1250}, {"1251", 204, 1251}, {"1252", 0, 1252}, {"1253", 161, 1253}, {"1254", 162, 1254},
    {"1255", 177, 1255}, {"1256", 178, 1256}, {"1257", 186, 1257}, {"1258", 163, 1258},
    {"8859-1", 0, 1252}, {"8859-2", 238, 1250}, {"8859-3", 162, 1254}, {"8859-4", 186, 1257},
    {"8859-5", 204, 1251}, {"8859-6", 178, 1256}, {"8859-7", 161, 1253}, {"8859-8", 177, 1255},
    {"8859_8", 177, 1255}, {"8859-9", 162, 1254}, {"8859-10", 186, 1257}, {"8859-13", 186, 1257},
    {"8859-15", 0, 0}, {"iso-ir-111", 204, 1251}, {"koi", 204, 1251}, {"koi8-r", 204, 1251}, {"866", 204, 1251},
    {"874", 222, 874}, {"932", 128, 932}, {"936", 134, 936}, {"949", 129, 949}, {"950", 136, 950},
    {"ansi", 0, 1252}, {"default", 1, 0}, {"symbol", 2, 0}, {"shiftjis", 128, 932}, {"shift_jis", 128, 932},
    {"x-sjis", 128, 932}, {"hangeul", 129, 949}, {"gb2312", 134, 936}, {"big5", 136, 950}, {"oem", 255, 1},
    {"johab", 130, 1361}, {"hebrew", 177, 1255}, {"arabic", 178, 1256}, {"greek", 161, 1253},
    {"turkish", 162, 1254}, {"vietnamese", 163, 1258}, {"thai", 222, 874}, {"easteurope", 238, 1250},
    {"russian", 204, 1251}, {"euc-kr", 129, 949}, {"5601", 129, 949}, {"euc-jp", 128, 932},
    {"macroman", 77, 2}, {"utf-8", 0, 65001},
}};

// Kazakh, Kyrgyz, Tatar and Bashkir are written in Cyrillic (charset 204), not in the Turkish code page;
// Thai is charset 222 (136 is Traditional Chinese).
const std::array<TLanguageCharset, 21> kLanguageCharsets = {{
    {"en", 0}, {"he", 177}, {"ar", 178}, {"ja", 128}, {"cs", 238}, {"sk", 238}, {"zh", 134}, {"ko", 129},
    {"el", 161}, {"tr", 162}, {"az", 162}, {"ba", 204}, {"kk", 204}, {"ky", 204}, {"tt", 204}, {"tk", 162},
    {"uz", 162}, {"vi", 163}, {"lv", 186}, {"lt", 186}, {"th", 222},
}};

}  // namespace vd::oldhtml
