// The vocabulary of the legacy HTML import: tag and attribute symbols, the list-style words and the
// charset and language tables. The symbols are the numbers by which the tokenizer, the style model and the
// filler tell elements apart; old_htmlCommons.h looks names up in these tables.
#pragma once

#include <array>
#include <cstdint>

namespace vd::oldhtml {

// Tag symbols. 0 to 83 are paired tags (the closing tag of symbol n is n + 101), 84 to 99 empty tags.
enum TTagSymbol : uint8_t {
  tsHTML = 0, tsCITE, tsH1, tsTABLE, tsLEGEND, tsHEAD, tsCODE, tsH2, tsCAPTION, tsBUTTON, tsBODY, tsDFN, tsH3,
  tsTBODY, tsTITLE, tsI, tsTT, tsH4, tsTHEAD, tsLINK, tsU, tsVAR, tsH5, tsTFOOT, tsBGSOUND, tsSUB, tsABBR, tsH6,
  tsFRAMESET, tsMARQUEE, tsSUP, tsACRONYM, tsPRE, tsNOFRAMES, tsLAYER, tsSMALL, tsDEL, tsOL, tsIFRAME,
  tsMULTICOL, tsBIG, tsINS, tsUL, tsAPPLET, tsFIELDSET, tsS, tsQ, tsDIR, tsOBJECT, tsOPTGROUP, tsSTRIKE, tsEM,
  tsMENU, tsNOEMBED, tsTAG, tsFONT, tsDIV, tsDL, tsFORM, tsMAP, tsNOBR, tsCENTER, tsDT, tsSELECT, tsKBD, tsSPAN,
  tsBLOCKQUOTE, tsDD, tsTEXTAREA, tsSAMP, tsSTRONG, tsADDRESS, tsA, tsLABEL, tsBLINK, tsB, tsSCRIPT, tsSTYLE, tsP,
  tsLI, tsTD, tsTH, tsTR, tsEMBED,
  tsBASEFONT = 84, tsFRAME, tsOPTION, tsAREA, tsBR, tsDOCTYPE, tsIMG, tsPARAM, tsBASE, tsHR, tsCOL, tsCOLGROUP,
  tsMETA, tsINPUT, tsCONTROL, tsSPACER,
  tsUnknown = 100,
  tsUnknownClose = 185,
};
inline constexpr uint8_t kLastPairedTag = tsEMBED;       // 83
inline constexpr uint8_t kCloseOffset = 101;             // closing symbol = symbol + 101
inline constexpr int kTagCount = 100;
inline constexpr uint8_t closeSymbol(uint8_t paired) { return static_cast<uint8_t>(paired + kCloseOffset); }

// Attribute symbols 0 to 87; 88 is an attribute whose name is not in the table.
enum TAttrSymbol : uint8_t {
  atALIGN = 0, atCLASS, atID, atSTYLE, atTITLE, atLANG, atNAME, atACCESSKEY, atTABINDEX, atREORDER, atLANGUAGE,
  atDIR, atONCLICK, atONFOCUS, atONBLUR, atONCHANGE, atWRAP, atNOWRAP, atHREF, atSRC, atALT, atTEXT, atBGCOLOR,
  atLINK, atBACKGROUND, atCOLSPAN, atROWSPAN, atBORDER, atCELLPADDING, atCELLSPACING, atVALIGN, atWIDTH, atSTART,
  atTYPE, atCHECKBOX, atRADIO, atMETHOD, atACTION, atCHECKED, atSIZE, atMAXLENGTH, atCOLS, atROWS, atMULTIPLE,
  atVALUE, atSELECTED, atFACE, atCOLOR, atTRANSP, atCLEAR, atISMAP, atBORDERCOLOR, atUSEMAP, atSHAPE, atCOORDS,
  atNOHREF, atHEIGHT, atPLAIN, atTARGET, atNORESIZE, atSCROLLING, atHSPACE, atFRAME, atRULES, atSUMMARY,
  atMARGINWIDTH, atMARGINHEIGHT, atLOOP, atNOSHADE, atHTTP_EQUIV, atCONTENT, atENCTYPE, atVLINK, atOLINK,
  atACTIVE, atVSPACE, atREL, atREV, atBORDERCOLORLIGHT, atBORDERCOLORDARK, atCHARSET, atRATIO, atSPAN,
  atBGPROPERTIES, atDISABLED, atTOPMARGIN, atLEFTMARGIN, atLABEL,
  atUnknown = 88,
};
inline constexpr int kAttributeCount = 88;

// The tag names by symbol (0 to 99) and the attribute names by symbol (0 to 87), upper case.
extern const std::array<const char*, kTagCount> kTagNames;
extern const std::array<const char*, kAttributeCount> kAttributeNames;

// The list-style words, by bullet number ("blank" 0 to "upper-roman" 9).
extern const std::array<const char*, 10> kListStyleWords;

// A row of the charset table for META content texts: the text searched for, the Windows charset and the
// code page.
struct TCharsetRow {
  const char* text;
  uint8_t charset;
  uint16_t codePage;
};
extern const std::array<TCharsetRow, 55> kContentCharsets;

// A row of the language table: a language code and its Windows charset.
struct TLanguageCharset {
  const char* language;
  uint8_t charset;
};
extern const std::array<TLanguageCharset, 21> kLanguageCharsets;

}  // namespace vd::oldhtml
