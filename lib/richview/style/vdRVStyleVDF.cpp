/*
 * Turns text, paragraph and list styles into definition tags and sets styles up again from the
 * attributes of such tags. A style with a base writes mainly what differs from that base; one
 * without is compared with a freshly constructed style. Reading runs the other way: the base is
 * copied in first, then the attributes found go over it. The conditions in a GetVDFDefinition and
 * the fallbacks in the matching RestoreFromVDF therefore have to change together, or an omitted
 * attribute reads back as another value. A base has to be findable before the styles built on it
 * are read, since an unknown base id is passed over.
 */
#include "lib/richview/style/vdRVStyleVDF.h"

#include <QString>
#include <algorithm>

#include "lib/common/vdExceptions.h"
#include "lib/common/vdStrUtils.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/text/htmlCommons.h"
#include "lib/text/old_tagParser.h"
#include "lib/text/vdfFormat.h"
#include "platform/CodePage.h"

namespace vd {

namespace {


// The colour as red, green and blue (red in the lowest byte); system colours as the engine draws them.
TColor resolveColor(TColor color) {
  // The window colour has to be tested before the negative range, because every other negative
  // value becomes black. Callers deal with clNone themselves before they come here.
  if (color == rvclWindow) return 0xFFFFFF;
  if (color < 0) return 0;
  return color & 0xFFFFFF;
}

// ASCII only on purpose of the caller: getVDFFontNameSafeValue narrows a name to 8 bits when all
// its characters pass here, which loses nothing only while no character above 127 does.
bool isSafeNameChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
         c == u'_';
}

void appendReference(std::string& out, uint32_t code) {
  out += "&#";
  out += std::to_string(code);
  out += ';';
}

// Compares without regard to case through QString, so letters outside ASCII are folded too;
// "Arial" and "ARIAL" count as one font name.
bool sameTextNoCase(std::u16string_view a, std::u16string_view b) {
  return QString::fromStdU16String(std::u16string(a)).compare(QString::fromStdU16String(std::u16string(b)),
                                                              Qt::CaseInsensitive) == 0;
}

// " name=value" appended to a definition.
void attr(std::string& out, std::string_view name, std::string_view value) {
  // The value goes in as it stands. Anything that may be empty or hold spaces or quotes must
  // arrive already quoted.
  out += ' ';
  out += name;
  out += '=';
  out += value;
}

bool has(const TTagParamList& a, std::string_view name) { return a.IndexOf(name) >= 0; }

// Leaves `value` alone when the attribute is absent or no integer, so callers can test the result
// and the range in one condition and otherwise keep what the style had.
bool readInt(const TTagParamList& a, std::string_view name, int& value) {
  if (!has(a, name)) return false;
  int32_t v = 0;
  if (!VDFReadInteger(VDFAttributeAscii(a, name), v)) return false;
  value = v;
  return true;
}

// A colour attribute: absent keeps `color`; present and empty gives none; otherwise the colour when readable.
void readColor(const TTagParamList& a, std::string_view name, TColor& color) {
  if (!has(a, name)) return;
  const std::string text = VDFAttributeAscii(a, name);
  if (text.empty()) {
    color = clNone;
    return;
  }
  // The current colour serves as the default as well. It is passed by value, so writing the output
  // cannot disturb it.
  restoreVDFColorValue(text, color, color);
}

// Leaves the mode alone when the attribute is absent or unreadable, which lets a value copied from
// the base stand.
bool readBiDi(const TTagParamList& a, TRVBiDiMode& mode) {
  bool rtl = false;
  if (!has(a, "RTL") || !VDFReadBoolean(VDFAttributeAscii(a, "RTL"), rtl)) return false;
  mode = rtl ? rvbdRightToLeft : rvbdLeftToRight;
  return true;
}

// One byte of the VDF form holds what the engine splits over two sets: bold to strikeout go to the
// result, overline and capitals to `styleEx`. The latter is reset first, so its former content
// never survives.
TFontStyles stylesFromVDF(uint8_t bits, unsigned& styleEx) {
  TFontStyles style = 0;
  if (bits & vdfBold) style |= fsBold;
  if (bits & vdfItalic) style |= fsItalic;
  if (bits & vdfUnderline) style |= fsUnderline;
  if (bits & vdfStrikeOut) style |= fsStrikeOut;
  styleEx = 0;
  if (bits & vdfOverline) styleEx |= rvfsOverline;
  if (bits & vdfAllCaps) styleEx |= rvfsAllCaps;
  return style;
}

// The inverse of stylesFromVDF; a flag added to one needs its line in the other, or it is lost
// between saving and loading. Engine flags without a counterpart here are dropped.
uint8_t stylesToVDF(TFontStyles style, unsigned styleEx) {
  uint8_t bits = 0;
  if (style & fsBold) bits |= vdfBold;
  if (style & fsItalic) bits |= vdfItalic;
  if (style & fsUnderline) bits |= vdfUnderline;
  if (style & fsStrikeOut) bits |= vdfStrikeOut;
  if (styleEx & rvfsOverline) bits |= vdfOverline;
  if (styleEx & rvfsAllCaps) bits |= vdfAllCaps;
  return bits;
}

// Both branches give a quoted value. An empty one becomes a pair of quotes, so the tag never holds
// a bare "name=" that would run into the next attribute.
std::string quotedOrEmpty(const std::string& value) { return value.empty() ? "\"\"" : "\"" + value + "\""; }

// The colour attribute of a definition: the colour, or "" for none where the reader would otherwise keep a
// colour (its starting value is not none).
void colorAttr(std::string& out, std::string_view name, TColor color, TColor readerStart) {
  // For example, a style without colour on a red base writes cl="", which readColor turns into
  // clNone. If the base has no colour either, nothing is written.
  if (color != clNone) {
    attr(out, name, getVDFColorSafeValue(color));
  } else if (readerStart != clNone) {
    attr(out, name, "\"\"");
  }
}

}  // namespace

// --- written forms ---

std::string VDFQuotedValue(std::u16string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // The `continue` in these cases belongs to the character loop, so an escaped character skips
    // the code below the switch and is not written twice.
    switch (c) {
      case u'&': out += "&amp;"; continue;
      case u'<': out += "&lt;"; continue;
      case u'>': out += "&gt;"; continue;
      case u'"': out += "&quot;"; continue;
      case u'\'': out += "&#39;"; continue;
      default: break;
    }
    // Control characters fail this test along with those above 126, so a line feed is written as
    // "&#10;" and cannot break the tag over two lines.
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair into one code point. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
      // = 0x1F600, written "&#128512;". The low half is then skipped, as it has already been used.
      appendReference(out, 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00));
      ++i;
    } else {
      appendReference(out, c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c);  // a lone surrogate: as the text's
    }
  }
  return out + "\"";
}

// Works on bytes, not characters: a two-byte sequence C3 A9 becomes "&#195;&#169;".
// VDFAttributeBytes maps each such code back to one byte, so the string returns unchanged whatever
// its encoding.
std::string VDFQuotedBytes(std::string_view bytes) {
  std::string out = "\"";
  for (char ch : bytes) {
    // A plain char may be signed. Without this cast the byte E9 could be seen as -23 and give a
    // wrong reference number instead of 233.
    const auto b = static_cast<unsigned char>(ch);
    switch (b) {
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '"': out += "&quot;"; continue;
      case '\'': out += "&#39;"; continue;
      default: break;
    }
    if (b >= 32 && b < 127) {
      out += static_cast<char>(b);
    } else {
      appendReference(out, b);
    }
  }
  return out + "\"";
}

// "Arial" stays bare, while "Times New Roman" is quoted for its spaces. An empty name is sent to
// the quoting branch too, so the attribute still gets a value.
std::string getVDFFontNameSafeValue(std::u16string_view name) {
  if (!name.empty() && std::all_of(name.begin(), name.end(), isSafeNameChar))
    return std::string(name.begin(), name.end());
  return VDFQuotedValue(name);
}

std::string getVDFFontStyleValue(TFontStyles style, unsigned styleEx) {
  return VDFFontStylesToString(stylesToVDF(style, styleEx));
}

// Passes 0 for the extended styles, as a list level's font is written from its plain style set
// alone.
std::string getVDFFontStyleSimpleValue(TFontStyles style) { return VDFFontStylesToString(stylesToVDF(style, 0)); }

// The empty result for clNone is not quoted. A caller has to choose between leaving the attribute
// out, as colorAttr may, and writing a pair of quotes, as quotedOrEmpty does.
std::string getVDFColorSafeValue(TColor color) {
  if (color == clNone) return {};
  // A system colour (the window text) stays one: its number, which the colour reader takes as well.
  if (color < 0) return std::to_string(color);
  return VDFColorToHTML(resolveColor(color));
}

std::string getVDFStyleNameSafeValue(std::u16string_view name) { return VDFQuotedValue(name); }

std::string getVDFParaAlignmentValue(TRVAlignment alignment) {
  switch (alignment) {
    case rvaRight: return "right";
    case rvaCenter: return "center";
    default: return "left";
  }
}

std::string getVDFListLevelAlignmentValue(TRVMarkerAlignment alignment) {
  switch (alignment) {
    case rvmaRight: return "right";
    case rvmaCenter: return "center";
    default: return "left";
  }
}

// Types without a case of their own are written as "decimal", and GetVDFDefinition compares levels
// by these words rather than by the enum values.
std::string getVDFListLevelTypeValue(TRVListType type) {
  switch (type) {
    case rvlstBullet: return "bullet";
    case rvlstLowerAlpha: return "loweralpha";
    case rvlstUpperAlpha: return "upperalpha";
    case rvlstLowerRoman: return "lowerroman";
    case rvlstUpperRoman: return "upperroman";
    case rvlstUnicodeBullet: return "unibullet";
    default: return "decimal";
  }
}

// At 96 pixels per inch, 48 pixels are written as "0.5000in" with the quotes;
// restoreVDFIndentValue converts at the same resolution.
std::string getVDFIndentSafeValue(int pixels) { return VDFLengthToString(pixels, kVDFPixelsPerInch); }

// --- readers ---

bool restoreVDFColorValue(std::string_view text, TColor& color, TColor defaultColor) {
  // Goes through a local int32_t because the colour reader fills that type. It starts at the
  // default, and `color` is assigned whatever the answer is.
  int32_t value = defaultColor;
  const bool read = VDFReadColor(text, value, defaultColor);
  color = value;
  return read;
}

// Assigns both outputs from the bits collected, whatever it answers, so an empty text clears the
// styles. Callers must check that the attribute is present, or an absent one would wipe the styles
// taken from the base.
bool restoreVDFFontStylesValue(std::string_view text, TFontStyles& style, unsigned& styleEx) {
  uint8_t bits = 0;
  const bool found = VDFReadFontStyles(text, bits);
  style = stylesFromVDF(bits, styleEx);
  return found && !text.empty();
}

// `pixels` is assigned even if the read fails, and the local starts at 0. Callers therefore look
// for the attribute first to keep an inherited indent.
bool restoreVDFIndentValue(std::string_view text, int& pixels) {
  int32_t value = 0;
  const bool read = VDFReadLength(text, kVDFPixelsPerInch, value);
  pixels = value;
  return read;
}

// Unlike the indent and font style readers, this one writes only after the text was recognised.
// Callers can hand it an absent attribute's empty text without checking first.
bool restoreVDFParaAlignmentValue(std::string_view text, TRVAlignment& alignment) {
  TVDFAlignment a{};
  if (!VDFReadAlignment(text, a)) return false;
  alignment = a == TVDFAlignment::Right ? rvaRight : a == TVDFAlignment::Center ? rvaCenter : rvaLeft;
  return true;
}

bool restoreVDFListLevelAlignmentValue(std::string_view text, TRVMarkerAlignment& alignment) {
  TVDFAlignment a{};
  if (!VDFReadAlignment(text, a)) return false;
  alignment = a == TVDFAlignment::Right ? rvmaRight : a == TVDFAlignment::Center ? rvmaCenter : rvmaLeft;
  return true;
}

// The enum value is set only after a successful read, so an unknown keyword keeps the type the
// level already had.
bool restoreVDFListLevelTypeValue(std::string_view text, TRVListType& type) {
  TVDFListType t{};
  if (!VDFReadListType(text, t)) return false;
  switch (t) {
    case TVDFListType::Bullet: type = rvlstBullet; break;
    case TVDFListType::UniBullet: type = rvlstUnicodeBullet; break;
    case TVDFListType::LowerAlpha: type = rvlstLowerAlpha; break;
    case TVDFListType::UpperAlpha: type = rvlstUpperAlpha; break;
    case TVDFListType::LowerRoman: type = rvlstLowerRoman; break;
    case TVDFListType::UpperRoman: type = rvlstUpperRoman; break;
    case TVDFListType::Decimal: type = rvlstDecimal; break;
  }
  return true;
}

// Takes the raw value and resolves its references once. Names and format strings use this, since
// VDFAttributeAscii would turn their characters above 127 into question marks.
std::u16string VDFAttributeText(const TTagParamList& attributes, std::string_view name) {
  std::u16string raw;
  if (!attributes.GetValueW(attributes.IndexOf(name), raw)) return {};
  return HTMLEntityToString(raw);
}

std::string VDFAttributeAscii(const TTagParamList& attributes, std::string_view name) {
  const std::u16string value = attributes.GetParamW(name);
  std::string out;
  out.reserve(value.size());
  // Each UTF-16 unit outside ASCII becomes a question mark rather than being cut to its low byte,
  // which could turn it into a valid digit or letter.
  for (char16_t c : value) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

std::string VDFAttributeBytes(const TTagParamList& attributes, std::string_view name) {
  const std::u16string text = VDFAttributeText(attributes, name);
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    // The reference "&#233;" arrives here as U+00E9 and gives the byte E9 directly. Sending it
    // through the code page instead could change bytes that VDFQuotedBytes wrote one by one.
    if (c <= 0xFF) {
      out += static_cast<char>(c);
    } else {
      out += platform::fromWide(std::u16string_view(&c, 1));
    }
  }
  return out;
}

// --- text styles ---

std::string TvdRVFontInfo::GetVDFDefinition(bool /*unicode*/, const TFontInfo* /*defaultStyle*/) const {
  // A style without an owner sheet has no base to look up, and one naming itself as base is
  // treated as having none. Both are written as a root, with font name, size and direction in
  // full.
  const TRVStyle* sheet = Owner();
  const TFontInfo* base = sheet && BaseStyleNo >= 0 ? sheet->TextStyles.Item(BaseStyleNo) : nullptr;
  if (base == this) base = nullptr;
  // A definition without base is read into a fresh style, so that is what it is written against.
  const TvdRVFontInfo fresh;
  const TFontInfo& cmp = base ? *base : fresh;
  // The extended styles and the character scale belong to TvdRVFontInfo. If the base is not of
  // that type, 0 and 100 stand in for them in the comparisons below.
  const auto* cmpEx = dynamic_cast<const TvdRVFontInfo*>(&cmp);
  const bool root = !base;
  std::string attrs;
  if (base) attr(attrs, "base", getRVInfoExportId(*base));
  if (root || !sameTextNoCase(FontName, cmp.FontName)) attr(attrs, "fn", getVDFFontNameSafeValue(FontName));
  if (root || Size != cmp.Size) attr(attrs, "sz", std::to_string(Size));
  const std::string letters = getVDFFontStyleValue(Style, StyleEx);
  const unsigned cmpStyleEx = cmpEx ? cmpEx->StyleEx : 0;
  // A root style without styles writes nothing, as the reader starts from none. A plain style on a
  // bold base differs from it and must write style="" to switch the bold off.
  if (root ? !letters.empty() : (Style != cmp.Style || StyleEx != cmpStyleEx))
    attr(attrs, "style", letters.empty() ? "\"\"" : letters);
  if (root || Color != cmp.Color) colorAttr(attrs, "cl", Color, cmp.Color);
  if (root || BackColor != cmp.BackColor) colorAttr(attrs, "bcl", BackColor, cmp.BackColor);
  const int cmpScale = cmpEx ? cmpEx->CharScale : 100;
  if (CharScale != cmpScale) attr(attrs, "scale", std::to_string(CharScale));
  // The attribute is a yes-or-no value: every mode other than rvbdRightToLeft is written as not
  // right-to-left, which readBiDi turns into rvbdLeftToRight.
  if (root || BiDiMode != cmp.BiDiMode) attr(attrs, "rtl", VDFBooleanToString(BiDiMode == rvbdRightToLeft));
  if (!StyleName.empty()) attr(attrs, "name", getVDFStyleNameSafeValue(StyleName));
  // Not compared with the base, because RestoreFromVDF sets Jump from this attribute alone. A jump
  // style on a jump base still has to write it.
  if (Jump) attr(attrs, "jump", "yes");
  if (HoverColor != cmp.HoverColor) colorAttr(attrs, "jhcl", HoverColor, cmp.HoverColor);
  if (HoverBackColor != cmp.HoverBackColor) colorAttr(attrs, "jhbcl", HoverBackColor, cmp.HoverBackColor);
  // Written even when it only names its base: the items that use it need the id.
  return "<fontdef id=" + getRVInfoExportId(*this) + attrs + ">";
}

void TvdRVFontInfo::RestoreFromVDF(TRVStyle* sheet, const TTagParamList* attributes,
                                   const TvdRVFindStyleById& findBase) {
  if (!sheet || !attributes) throw EArgumentException("Invalid parameters.");
  const TTagParamList& a = *attributes;
  // The base is copied before any attribute is read, since Assign would overwrite values set
  // earlier. An id that is not found, or that leads back to this very style, leaves the style as
  // it was. `findBase`, when given, replaces the search in the sheet.
  if (has(a, "BASE")) {
    const std::string baseId = VDFAttributeAscii(a, "BASE");
    const int base = findBase ? findBase(baseId) : indexOfFontInfo(&sheet->TextStyles, baseId);
    if (base >= 0 && &sheet->TextStyles[base] != this) {
      Assign(sheet->TextStyles[base]);
      BaseStyleNo = base;
    }
  }
  // Set after Assign, so the style ends up with its own id and not one copied from the base.
  // Without the attribute it becomes empty.
  ExportId = VDFAttributeAscii(a, "ID");
  if (has(a, "FN")) {
    const std::u16string name = VDFAttributeText(a, "FN");
    // The document's font name is kept even when the font is not installed here, so that a save writes it
    // back; the after-load step only shows such a font through a substitute.
    if (!name.empty()) FontName = name;
  }
  int size = 0;
  // A size outside 1 to 1638, like an unreadable one, is ignored and the base's size stays. A size
  // of 0 thus never reaches the style.
  if (readInt(a, "SZ", size) && size >= 1 && size <= 1638) Size = size;
  if (has(a, "STYLE")) {
    // The value loses one more pair of quotes (style="" clears the styles).
    restoreVDFFontStylesValue(VDFAttributeAscii(a, "STYLE"), Style, StyleEx);
  }
  readColor(a, "CL", Color);
  readColor(a, "BCL", BackColor);
  int scale = 0;
  if (readInt(a, "SCALE", scale) && scale >= 1 && scale <= 1000) CharScale = scale;
  readBiDi(a, BiDiMode);
  bool jump = false;
  // Absent, unreadable and false all give false, even if the base is a jump style. This matches
  // the writer, which writes the attribute for each jump style.
  Jump = has(a, "JUMP") && VDFReadBoolean(VDFAttributeAscii(a, "JUMP"), jump) && jump;
  readColor(a, "JHCL", HoverColor);
  readColor(a, "JHBCL", HoverBackColor);
  // A present but empty name clears the one copied from the base; an absent one keeps it.
  if (has(a, "NAME")) StyleName = VDFAttributeText(a, "NAME");
}

// Lists only what departs from the defaults, each part with a leading space so that it can be
// appended to other text.
std::string TvdRVFontInfo::DumpExtra() const {
  std::string out;
  if (CharScale != 100) out += " scale=" + std::to_string(CharScale);
  if (StyleEx != 0) out += " styleEx=" + std::to_string(StyleEx);
  if (!StyleName.empty()) out += " name=" + VDFQuotedValue(StyleName);
  return out;
}

// --- paragraph styles ---

std::string TvdRVParaInfo::GetVDFDefinition(bool /*unicode*/, const TParaInfo* defaultStyle) const {
  const TRVStyle* sheet = Owner();
  const TParaInfo* base = sheet && BaseStyleNo >= 0 ? sheet->ParaStyles.Item(BaseStyleNo) : nullptr;
  if (base == this) base = nullptr;
  // `defaultStyle` only decides whether a style without base may be written at all. Its values are
  // not used: the comparison below is with the base or a fresh style.
  if (!base && !defaultStyle) throw EArgumentException("Invalid parameters.");
  const TvdRVParaInfo fresh;
  const TParaInfo& cmp = base ? *base : fresh;
  const bool root = !base;
  std::string attrs;
  if (base) attr(attrs, "base", getRVInfoExportId(*base));
  // Compared by the written word, not the enum value, so alignments that share a word count as
  // equal.
  if (root || getVDFParaAlignmentValue(Alignment) != getVDFParaAlignmentValue(cmp.Alignment))
    attr(attrs, "al", getVDFParaAlignmentValue(Alignment));
  if (FirstIndent != cmp.FirstIndent) attr(attrs, "fi", getVDFIndentSafeValue(FirstIndent));
  if (LeftIndent != cmp.LeftIndent) attr(attrs, "li", getVDFIndentSafeValue(LeftIndent));
  if (RightIndent != cmp.RightIndent) attr(attrs, "ri", getVDFIndentSafeValue(RightIndent));
  if (root || BiDiMode != cmp.BiDiMode) attr(attrs, "rtl", VDFBooleanToString(BiDiMode == rvbdRightToLeft));
  if (!StyleName.empty()) attr(attrs, "name", getVDFStyleNameSafeValue(StyleName));
  // The spacings are written even when equal to the base's, because the reader sets an absent one
  // to 0 rather than keeping the copied value.
  attr(attrs, "spacebefore", std::to_string(SpaceBefore));
  attr(attrs, "spaceafter", std::to_string(SpaceAfter));
  const TColor back = Background.Color;
  // No background and a white one are both left out, and reading an absent attribute gives none.
  // Any other colour is written as a decimal number with red in the lowest byte: pure red gives
  // bgcolor=255.
  if (back != clNone && resolveColor(back) != resolveColor(rvclWindow))
    attr(attrs, "bgcolor", std::to_string(resolveColor(back)));
  return "<paradef id=" + getRVInfoExportId(*this) + attrs + ">";
}

void TvdRVParaInfo::RestoreFromVDF(TRVStyle* sheet, const TTagParamList* attributes,
                                   const TvdRVFindStyleById& findBase, bool insertingTemplate) {
  if (!sheet || !attributes) throw EArgumentException("Invalid parameters.");
  const TTagParamList& a = *attributes;
  if (has(a, "BASE")) {
    const std::string baseId = VDFAttributeAscii(a, "BASE");
    const int base = findBase ? findBase(baseId) : indexOfParaInfo(&sheet->ParaStyles, baseId);
    // As for text styles, copying comes before the attributes. The check against `this` keeps a
    // style from becoming its own base.
    if (base >= 0 && &sheet->ParaStyles[base] != this) {
      Assign(sheet->ParaStyles[base]);
      BaseStyleNo = base;
    }
  }
  ExportId = VDFAttributeAscii(a, "ID");
  int space = 0;
  SpaceBefore = readInt(a, "SPACEBEFORE", space) ? space : 0;
  space = 0;
  SpaceAfter = readInt(a, "SPACEAFTER", space) ? space : 0;
  // Starts at none instead of the base's background, so a derived paragraph has a background only
  // if its own tag names one.
  TColor back = clNone;
  restoreVDFColorValue(VDFAttributeAscii(a, "BGCOLOR"), back, clNone);
  if (back != clNone) {
    const TColor rgb = resolveColor(back);
    auto nearWhite = [](TColor c) {
      // All three channels must reach 235. F0F0F0 has 240 in each and is dropped when a template
      // is inserted, but a light yellow with blue at 192 stays. Outside a template only exact
      // white is dropped.
      return (c & 0xFF) >= 235 && (c >> 8 & 0xFF) >= 235 && (c >> 16 & 0xFF) >= 235;
    };
    if (rgb == resolveColor(rvclWindow) || (insertingTemplate && nearWhite(rgb))) back = clNone;
  }
  Background.Color = back;
  // No presence check here, as the alignment reader writes only what it recognised. The indents
  // below need one, since their reader assigns its output in any case.
  restoreVDFParaAlignmentValue(VDFAttributeAscii(a, "AL"), Alignment);
  if (has(a, "FI")) restoreVDFIndentValue(VDFAttributeAscii(a, "FI"), FirstIndent);
  if (has(a, "LI")) restoreVDFIndentValue(VDFAttributeAscii(a, "LI"), LeftIndent);
  if (has(a, "RI")) restoreVDFIndentValue(VDFAttributeAscii(a, "RI"), RightIndent);
  readBiDi(a, BiDiMode);
  if (has(a, "NAME")) StyleName = VDFAttributeText(a, "NAME");
}

std::string TvdRVParaInfo::DumpExtra() const {
  return StyleName.empty() ? std::string() : " name=" + VDFQuotedValue(StyleName);
}

// --- list styles ---

namespace {

// The level a level is written against and read from: the base's level of the same number, else the level
// before it in the same style, else a default level.
const TRVListLevel& referenceLevel(const TRVListInfo* base, const std::vector<TRVListLevel>& levels, size_t n,
                                   const TRVListLevel& fallback) {
  // With a base of three levels and five levels here, 0 to 2 refer to the base, 3 to level 2 and 4
  // to level 3. The result refers into one of the arguments, so `levels` must not be resized while
  // it is in use.
  if (base && n < base->Levels.size()) return base->Levels[n];
  if (n > 0) return levels[n - 1];
  return fallback;
}

}  // namespace

std::string TvdRVListInfo::GetVDFDefinition(bool /*unicode*/) const {
  const TRVStyle* sheet = Owner();
  const TRVListInfo* base = sheet && BaseStyleNo >= 0 ? sheet->ListStyles.Item(BaseStyleNo) : nullptr;
  if (base == this) base = nullptr;
  const TRVListLevel fallback;
  std::string attrs;
  if (base) attr(attrs, "base", getRVInfoExportId(*base));
  // The count is left out only when it equals the base's, because the reader then keeps the number
  // of levels that Assign copied.
  if (!base || base->Levels.size() != Levels.size()) attr(attrs, "lc", std::to_string(Levels.size()));
  for (size_t n = 0; n < Levels.size(); ++n) {
    const TRVListLevel& level = Levels[n];
    const TRVListLevel& ref = referenceLevel(base, Levels, n, fallback);
    // The level number is part of each attribute name and counts from 0: the first level's left
    // indent is "l0li".
    const std::string p = "l" + std::to_string(n);
    if (level.FirstIndent != ref.FirstIndent) attr(attrs, p + "fi", getVDFIndentSafeValue(level.FirstIndent));
    if (level.LeftIndent != ref.LeftIndent) attr(attrs, p + "li", getVDFIndentSafeValue(level.LeftIndent));
    if (level.MarkerIndent != ref.MarkerIndent) attr(attrs, p + "mi", getVDFIndentSafeValue(level.MarkerIndent));
    if (level.MarkerAlignment != ref.MarkerAlignment)
      attr(attrs, p + "mal", getVDFListLevelAlignmentValue(level.MarkerAlignment));
    if (getVDFListLevelTypeValue(level.ListType) != getVDFListLevelTypeValue(ref.ListType))
      attr(attrs, p + "tp", getVDFListLevelTypeValue(level.ListType));
    if (level.FormatString != ref.FormatString) attr(attrs, p + "fst", VDFQuotedBytes(level.FormatString));
    if (level.FormatStringW != ref.FormatStringW) attr(attrs, p + "fstw", VDFQuotedValue(level.FormatStringW));
    if (level.Font.Name != ref.Font.Name) attr(attrs, p + "fn", getVDFFontNameSafeValue(level.Font.Name));
    if (level.Font.Size != ref.Font.Size) attr(attrs, p + "fsz", std::to_string(level.Font.Size));
    // An empty colour text means none and is written as a pair of quotes, so a level can drop the
    // colour its reference level has. The font styles below are cleared the same way.
    if (level.Font.Color != ref.Font.Color)
      attr(attrs, p + "fcl", quotedOrEmpty(getVDFColorSafeValue(level.Font.Color)));
    if (level.Font.Style != ref.Font.Style)
      attr(attrs, p + "fs", quotedOrEmpty(getVDFFontStyleSimpleValue(level.Font.Style)));
  }
  if (!StyleName.empty()) attr(attrs, "name", getVDFStyleNameSafeValue(StyleName));
  return "<listdef id=" + getRVInfoExportId(*this) + attrs + ">";
}

void TvdRVListInfo::RestoreFromVDF(TRVStyle* sheet, const TTagParamList* attributes,
                                   const TvdRVFindStyleById& findBase) {
  if (!sheet || !attributes) throw EArgumentException("Invalid parameters.");
  const TTagParamList& a = *attributes;
  const TRVListInfo* base = nullptr;
  if (has(a, "BASE")) {
    const std::string baseId = VDFAttributeAscii(a, "BASE");
    const int index = findBase ? findBase(baseId) : indexOfListInfo(&sheet->ListStyles, baseId);
    if (index >= 0 && &sheet->ListStyles[index] != this) {
      Assign(sheet->ListStyles[index]);
      BaseStyleNo = index;
      // Kept besides the copied levels, because referenceLevel still needs the base when it fills
      // levels that LC adds.
      base = &sheet->ListStyles[index];
    }
  }
  ExportId = VDFAttributeAscii(a, "ID");
  // Taken before LC can resize the list: levels from this number on are new and have to be filled
  // from their reference level.
  const size_t baseCount = Levels.size();
  int count = 0;
  if (readInt(a, "LC", count)) {
    // Lists have up to nine levels.
    Levels.resize(static_cast<size_t>(std::clamp(count, 0, 9)));
  }
  const TRVListLevel fallback;
  for (size_t n = 0; n < Levels.size(); ++n) {
    TRVListLevel& level = Levels[n];
    // Levels are handled in rising order so that level n - 1 is complete, attributes included,
    // when it is copied. The writer left out what equals that finished level.
    if (n >= baseCount) level = referenceLevel(base, Levels, n, fallback);
    const std::string p = "L" + std::to_string(n);
    if (has(a, p + "FI")) restoreVDFIndentValue(VDFAttributeAscii(a, p + "FI"), level.FirstIndent);
    if (has(a, p + "LI")) restoreVDFIndentValue(VDFAttributeAscii(a, p + "LI"), level.LeftIndent);
    if (has(a, p + "MI")) restoreVDFIndentValue(VDFAttributeAscii(a, p + "MI"), level.MarkerIndent);
    restoreVDFListLevelAlignmentValue(VDFAttributeAscii(a, p + "MAL"), level.MarkerAlignment);
    restoreVDFListLevelTypeValue(VDFAttributeAscii(a, p + "TP"), level.ListType);
    if (has(a, p + "FST")) level.FormatString = VDFAttributeBytes(a, p + "FST");
    if (has(a, p + "FSTW")) level.FormatStringW = VDFAttributeText(a, p + "FSTW");
    if (has(a, p + "FN")) {
      const std::u16string name = VDFAttributeText(a, p + "FN");
      if (!name.empty()) level.Font.Name = name;
    }
    int size = 0;
    if (readInt(a, p + "FSZ", size) && size >= 1 && size <= 1638) level.Font.Size = size;
    readColor(a, p + "FCL", level.Font.Color);
    if (has(a, p + "FS")) {
      // Only there to take the extended styles the reader insists on returning; a level's font
      // gets the plain ones, and the rest is discarded.
      unsigned ex = 0;
      restoreVDFFontStylesValue(VDFAttributeAscii(a, p + "FS"), level.Font.Style, ex);
    }
  }
  if (has(a, "NAME")) StyleName = VDFAttributeText(a, "NAME");
}

std::string TvdRVListInfo::DumpExtra() const {
  return StyleName.empty() ? std::string() : " name=" + VDFQuotedValue(StyleName);
}

}  // namespace vd
