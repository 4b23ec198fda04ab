// The HTML vocabulary: tag names, attribute names, attribute keyword values and the HTML 4 character entity
// names, numbered and looked up through tries built on first use; decoding and encoding of character
// references; classification and writing of attribute values; and the removal of characters that HTML text
// may not hold. The HTML tokenizer, the document model, the CSS reader, the link handlers and the loaders
// use it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/text/cssCommons.h"

namespace vd {

class TWideCharCollection;

// Tags 1 to 158 are containers (they take a closing tag), 159 to 178 empty tags. The tag trie is
// case-sensitive: callers upper-case a name before they look it up.
enum THTMLTagNumber : uint8_t {
  htmlTagUnknown = 0, htmlTagA = 1, htmlTagABBR, htmlTagACCESS, htmlTagACRONYM, htmlTagACTION, htmlTagADDRESS,
  htmlTagAPPLET, htmlTagARTICLE, htmlTagASIDE, htmlTagAUDIO, htmlTagB, htmlTagBDO, htmlTagBIG, htmlTagBLINK,
  htmlTagBLOCKCODE, htmlTagBLOCKQUOTE, htmlTagBODY, htmlTagBUTTON, htmlTagCANVAS, htmlTagCAPTION,
  htmlTagCENTER, htmlTagCITE, htmlTagCODE, htmlTagCOLGROUP, htmlTagCOMMAND, htmlTagCOMMENT, htmlTagCUSTOM,
  htmlTagDATAGRID, htmlTagDATALIST, htmlTagDATATEMPLATE, htmlTagDD, htmlTagDEL, htmlTagDELETE, htmlTagDETAILS,
  htmlTagDFN, htmlTagDI, htmlTagDIALOG, htmlTagDIR, htmlTagDISPATCH, htmlTagDIV, htmlTagDL, htmlTagDT,
  htmlTagEM, htmlTagEMBED, htmlTagEV_LISTENER, htmlTagEVENT_SOURCE, htmlTagFIELDSET, htmlTagFIGURE,
  htmlTagFONT, htmlTagFOOTER, htmlTagFORM, htmlTagFRAMESET, htmlTagGROUP, htmlTagH, htmlTagH1, htmlTagH2,
  htmlTagH3, htmlTagH4, htmlTagH5, htmlTagH6, htmlTagHANDLER, htmlTagHEAD, htmlTagHEADER, htmlTagHN,
  htmlTagHTML, htmlTagI, htmlTagIFRAME, htmlTagILAYER, htmlTagINS, htmlTagINSERT, htmlTagKBD, htmlTagKEYGEN,
  htmlTagL, htmlTagLABEL, htmlTagLAYER, htmlTagLEGEND, htmlTagLI, htmlTagLISTING, htmlTagLOAD, htmlTagMAP,
  htmlTagMARK, htmlTagMARQUEE, htmlTagMENU, htmlTagMESSAGE, htmlTagMETER, htmlTagMODEL, htmlTagMULTICOL,
  htmlTagNAV, htmlTagNL, htmlTagNOBR, htmlTagNOEMBED, htmlTagNOFRAMES, htmlTagNOSCRIPT, htmlTagOBJECT,
  htmlTagOL, htmlTagOPTGROUP, htmlTagOPTION, htmlTagOUTPUT, htmlTagP, htmlTagPRE, htmlTagPROGRESS, htmlTagQ,
  htmlTagRANGE, htmlTagRB, htmlTagRBC, htmlTagREBUILD, htmlTagRECALCULATE, htmlTagREFRESH, htmlTagREPEAT,
  htmlTagRESET, htmlTagREVALIDATE, htmlTagRP, htmlTagRT, htmlTagRTC, htmlTagRUBY, htmlTagS, htmlTagSAMP,
  htmlTagSCRIPT, htmlTagSECRET, htmlTagSECTION, htmlTagSELECT, htmlTagSELECT1, htmlTagSEND, htmlTagSEPARATOR,
  htmlTagSETFOCUS, htmlTagSETINDEX, htmlTagSETVALUE, htmlTagSMALL, htmlTagSOURCE, htmlTagSPAN, htmlTagSTANDBY,
  htmlTagSTRIKE, htmlTagSTRONG, htmlTagSTYLE, htmlTagSUB, htmlTagSUBMIT, htmlTagSUMMARY, htmlTagSUP,
  htmlTagSWITCH, htmlTagTABLE, htmlTagTBODY, htmlTagTD, htmlTagTEXTAREA, htmlTagTFOOT, htmlTagTH,
  htmlTagTHEAD, htmlTagTIME, htmlTagTITLE, htmlTagTR, htmlTagTRIGGER, htmlTagTT, htmlTagU, htmlTagUL,
  htmlTagUPLOAD, htmlTagVAR, htmlTagVIDEO, htmlTagXML, htmlTagXMP, htmlTagAREA, htmlTagBASE, htmlTagBASEFONT,
  htmlTagBGSOUND, htmlTagBR, htmlTagCOL, htmlTagFRAME, htmlTagHR, htmlTagIMG, htmlTagINPUT, htmlTagISINDEX,
  htmlTagLINK, htmlTagMETA, htmlTagPARAM, htmlTagPLAINTEXT, htmlTagWBR, htmlTagQXML, htmlTagQXML_STYLESHEET,
  htmlTagQXML_JAVASCRIPT, htmlTagVDF, htmlTagAny = 179,
};
inline constexpr uint8_t htmlLastContainerTag = htmlTagXMP;
inline constexpr uint8_t htmlLastTag = htmlTagVDF;

// Attribute names are lower case; the attribute trie is case-sensitive.
enum THTMLAttributeNumber : uint8_t {
  htmlAttrAccesskey = 0, htmlAttrClass, htmlAttrContenteditable, htmlAttrContextmenu, htmlAttrDir,
  htmlAttrDraggable, htmlAttrHidden, htmlAttrId, htmlAttrIrrelevant, htmlAttrLang, htmlAttrRef,
  htmlAttrRegistrationmark, htmlAttrStyle, htmlAttrTabindex, htmlAttrTemplate, htmlAttrTitle, htmlAttrXmlLang,
  htmlAttrAbbr, htmlAttrAbove, htmlAttrAccept, htmlAttrAcceptCharset, htmlAttrAction, htmlAttrAlign,
  htmlAttrAlink, htmlAttrAllowtransparency, htmlAttrAlt, htmlAttrArchive, htmlAttrAutocomplete,
  htmlAttrAutostart, htmlAttrAxis, htmlAttrBackground, htmlAttrBalance, htmlAttrBaseline, htmlAttrBehavior,
  htmlAttrBelow, htmlAttrBgcolor, htmlAttrBgproperties, htmlAttrBorder, htmlAttrBordercolor,
  htmlAttrBottommargin, htmlAttrButton, htmlAttrCellpadding, htmlAttrCellspacing, htmlAttrCenter,
  htmlAttrChallenge, htmlAttrChar, htmlAttrCharoff, htmlAttrCharset, htmlAttrChecked, htmlAttrCite,
  htmlAttrClassid, htmlAttrClear, htmlAttrClip, htmlAttrCode, htmlAttrCodebase, htmlAttrCodetype,
  htmlAttrColor, htmlAttrCols, htmlAttrColspan, htmlAttrCompact, htmlAttrContent, htmlAttrControls,
  htmlAttrCoords, htmlAttrData, htmlAttrDatafld, htmlAttrDataformatas, htmlAttrDatapagesize, htmlAttrDatasrc,
  htmlAttrDatetime, htmlAttrDeclare, htmlAttrDefer, htmlAttrDirection, htmlAttrDisabled, htmlAttrDynsrc,
  htmlAttrEnctype, htmlAttrEndtime, htmlAttrFace, htmlAttrFor, htmlAttrFrame, htmlAttrFrameborder,
  htmlAttrFramespacing, htmlAttrGutter, htmlAttrHeader, htmlAttrHeaders, htmlAttrHeight, htmlAttrHidefocus,
  htmlAttrHref, htmlAttrHreflang, htmlAttrHspace, htmlAttrHttpEquiv, htmlAttrIsmap, htmlAttrJustify,
  htmlAttrLabel, htmlAttrLanguage, htmlAttrLeft, htmlAttrLeftmargin, htmlAttrLink, htmlAttrLongdesc,
  htmlAttrLoop, htmlAttrMarginheight, htmlAttrMarginwidth, htmlAttrMaxlength, htmlAttrMayscript,
  htmlAttrMedia, htmlAttrMethod, htmlAttrMethods, htmlAttrMiddle, htmlAttrMultiple, htmlAttrName,
  htmlAttrNohref, htmlAttrNoresize, htmlAttrNoshade, htmlAttrNowrap, htmlAttrObject, htmlAttrPagex,
  htmlAttrPagey, htmlAttrPalette, htmlAttrPlaycount, htmlAttrPluginspace, htmlAttrPluginurl,
  htmlAttrPointSize, htmlAttrProfile, htmlAttrPrompt, htmlAttrReadonly, htmlAttrRel, htmlAttrReset,
  htmlAttrRev, htmlAttrRightmargin, htmlAttrRows, htmlAttrRowspan, htmlAttrRule, htmlAttrRules,
  htmlAttrScheme, htmlAttrScope, htmlAttrScroll, htmlAttrScrollamount, htmlAttrScrolldelay, htmlAttrScrolling,
  htmlAttrSelected, htmlAttrShape, htmlAttrSize, htmlAttrSpan, htmlAttrSrc, htmlAttrStandby, htmlAttrStart,
  htmlAttrStarttime, htmlAttrSummary, htmlAttrSuppress, htmlAttrTarget, htmlAttrText, htmlAttrTop,
  htmlAttrTopmargin, htmlAttrTruespeed, htmlAttrType, htmlAttrUnits, htmlAttrUsemap, htmlAttrValign,
  htmlAttrValue, htmlAttrValuetype, htmlAttrVersion, htmlAttrVisibility, htmlAttrVlink, htmlAttrVolume,
  htmlAttrVspace, htmlAttrWidth, htmlAttrXmlns, htmlAttrZIndex, htmlAttrOnclick, htmlAttrOndblclick,
  htmlAttrOnkeydown, htmlAttrOnkeypress, htmlAttrOnkeyup, htmlAttrOnmousedown, htmlAttrOnmousemove,
  htmlAttrOnmouseout, htmlAttrOnmouseover, htmlAttrOnmouseup, htmlAttrOnblur, htmlAttrOnchange,
  htmlAttrOnfocus, htmlAttrOnload, htmlAttrOnreset, htmlAttrOnselect, htmlAttrOnsubmit, htmlAttrOnunload,
  htmlAttrReorder, htmlAttrUnknown = 186,
};

// Number of the attribute keyword values ("_blank" to "yes"); they are matched without regard to case.
inline constexpr int htmlAttributeKeywordCount = 136;

struct THTMLTagStruct {
  std::string name;  // without a leading "/"
  uint8_t tag = htmlTagUnknown;
  bool isOpen = false;    // false for a closing tag
  bool hasClose = false;  // the tag is a container, or unknown
};

enum THTMLAttributeValueKind : uint8_t {
  htmlValueString = 0,  // quoted string, stored without its quotes
  htmlValueKeyword,     // keyword of the attribute keyword table
  htmlValueColor,
  htmlValueNumber,      // number with unit
  htmlValueUrl,         // written as "url(...)"
  htmlValueText         // unquoted text of no other kind
};

struct THTMLAttributeValue {
  std::u16string text;
  THTMLAttributeValueKind kind = htmlValueText;
  uint8_t keyword = 0;              // htmlValueKeyword
  uint32_t color = 0;               // htmlValueColor (as cssCommons reads it)
  double number = 0;                // htmlValueNumber
  uint8_t unit = cssUnitNotLength;  // htmlValueNumber (TCSSUnit)
};

// A leading "/" marks a closing tag and is removed from the name. True when the rest is a known tag; an
// unknown tag gets number 0 and hasClose true.
bool GetHTMLTagStruct(std::string_view name, THTMLTagStruct& tag);
// Name and number from the table; hasClose for numbers below 159 (and above 178). Answers hasClose.
bool MakeHTMLTagStruct(int number, bool isOpen, THTMLTagStruct& tag);
// For a container number (below 159) a closing record (isOpen false, hasClose true) and true; otherwise
// false and an empty record. The second form keeps the name of the given tag, so unknown tags close too.
bool MakeCloseHTMLTagStruct(int number, THTMLTagStruct& tag);
bool MakeCloseHTMLTagStruct(const THTMLTagStruct& open, THTMLTagStruct& tag);
// The upper-case table name; empty for numbers outside the table.
const char* GetHTMLTagName(int number);

// The number of a lower-case attribute name; htmlAttrUnknown and false when unknown.
bool GetHTMLAttributeSymbol(std::string_view name, THTMLAttributeNumber& number);
const char* GetHTMLAttributeName(int number);
// The number of an attribute keyword value (any case); false when the text is none.
bool GetHTMLAttributeKeywordSymbol(std::u16string_view text, uint8_t& keyword);
const char* GetHTMLAttributeKeywordName(int keyword);

// The code point of an entity name (case-sensitive, without "&" and ";"); false when unknown.
bool GetHTMLEntityCode(std::string_view name, char32_t& code);
// The same for a name in a text, where `terminated` says that a ";" follows it: then XML's "apos" is known
// too, which has no HTML 4 name and so is read but never written.
bool GetHTMLEntityCode(std::string_view name, char32_t& code, bool terminated);
// The entity name of a character, nil when it has none.
const char* GetHTMLEntityName(char32_t code);

// Decodes character references: "&#" decimal and "&#x" hexadecimal numbers (";" optional; 9 to 13 give a
// space; a code above U+FFFF gives its surrogate pair; 0, a surrogate or a code beyond U+10FFFF gives
// U+FFFD), the HTML 4 entity names (case-sensitive, ";" optional) and "&apos;". Unknown names, "&#" without digits and
// a lone "&" stay as written. A builder given by the caller is used for the work.
std::u16string HTMLEntityToString(std::u16string_view text, TWideCharCollection* builder = nullptr);
// The same for 8-bit text in a code page (0: the system code page), converted to UTF-16 first.
std::u16string HTMLEntityToString(std::string_view text, unsigned codePage,
                                  TWideCharCollection* builder = nullptr);

// Writes every character that has an entity name as "&name;" and, unless namedOnly, every other character
// above U+007F as "&#code;" (a surrogate pair as one code). Line breaks, spaces, U+2028 and U+2029 stay. With
// skipTags a "<" starts a tag that is copied unchanged up to and including the next ">". Stops at a NUL.
std::u16string StringToHTMLEntity(std::u16string_view text, bool skipTags, bool namedOnly);
// The same, converted into an 8-bit string in the code page (0: the system code page).
std::string StringToHTMLEntity(std::u16string_view text, bool skipTags, bool namedOnly, unsigned codePage);
// UTF-8 with skipTags = !encodeTags and every non-ASCII character numeric.
std::string StringToHTMLEntityA(std::u16string_view text, bool encodeTags);
std::u16string StringToHTMLEntityW(std::u16string_view text, bool encodeTags);

// Classifies the value text of an attribute as the tokenizer read it (quoted values with their quotes):
// quoted strings lose their quotes (a doubled quote inside stands for one), "url(" values of URL attributes,
// numbers of numeric attributes, colours of colour attributes and keywords of the keyword table get their
// kinds; anything else is unquoted text.
void ParseHTMLAttributeValue(int attribute, std::u16string_view written, THTMLAttributeValue& value);
// The value as written in a tag: always in double quotes, with "&", '"', "<" and ">" as references; a
// keyword as its table name.
std::u16string HTMLAttributeValueToWideString(const THTMLAttributeValue& value);
// The value as a CSS property value: string, keyword (when the CSS table has one of the same name, else raw
// text), colour, number or URL; anything else raw text. The text is copied in every case.
void HTMLAttributeValueToCSSPropertyValue(const THTMLAttributeValue& value, TCSSPropertyValue& css);

// Removes U+0000 to U+0008, U+000B, U+000C, U+000E to U+001F, U+FEFF and U+FFFE (tab, LF and CR stay).
void CutUnallowCharsHTML(std::u16string& text);
// Whether CutUnallowCharsHTML removes the character.
inline bool IsUnallowedHTMLChar(char16_t c) {
  return c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || c == 0xFEFF || c == 0xFFFE;
}

}  // namespace vd
