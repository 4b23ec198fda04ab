// The property set of the legacy HTML import: the CSS values of one element or of one style-sheet rule
// (TProperties), with inheritance, unit conversions, the resolution of margins, paddings and borders to
// pixels, the derived font, and the colour reader.
//
// How the filler uses it: every open element is a TProperties (TrvTagProperties, old_htmlObjects.h) that
// inherited from its parent and went through the cascade (TProperties::Combine with the style sheet,
// old_styleList.h). Read resolved values with GetLength (pixels: margins, paddings, border widths, width,
// height, top, left; colours for 9 and 10), GetFont / GetFontInfo (font and text style), GetTextAlign,
// GetVerticalAlign, GetDirection, GetListStyleType, HasBorder, GetBorderColor, GetBackgroundColor. Raw
// values are GetProperty(prop...). Colours are BGR (red in the low byte) with the flags of old_cssColors.h.
// Fonts are measured by the font service of the import (old_fontService.h) that every property set is made
// with.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/richview/html/old_cssColors.h"
#include "lib/richview/html/old_htmlCommons.h"

namespace vd::oldhtml {

class TStyleList;

// Property numbers (the order of the property words).
enum TPropIndex : int {
  propFontFamily = 0, propFontSize, propFontStyle, propFontWeight, propTextAlign, propTextDecoration,
  propLetterSpacing, propBorderStyle, propColor, propBackgroundColor, propBorderColor, propMarginTop,
  propMarginRight, propMarginBottom, propMarginLeft, propPaddingTop, propPaddingRight, propPaddingBottom,
  propPaddingLeft, propBorderTopWidth, propBorderRightWidth, propBorderBottomWidth, propBorderLeftWidth,
  propBorderTopColor, propBorderRightColor, propBorderBottomColor, propBorderLeftColor, propBorderTopStyle,
  propBorderRightStyle, propBorderBottomStyle, propBorderLeftStyle, propWidth, propHeight, propTop, propLeft,
  propVisibility, propLineHeight, propBackgroundImage, propBackgroundPosition, propBackgroundRepeat,
  propBackgroundAttachment, propVerticalAlign, propPosition, propZIndex, propListStyleType, propListStyleImage,
  propFloat, propClear, propTextIndent, propPageBreakBefore, propPageBreakAfter, propPageBreakInside,
  propTextTransform, propWordWrap, propFontVariant, propBorderCollapse, propDisplay, propDirection, propReorder,
};
inline constexpr int kPropCount = 59;
inline constexpr int kMarginFirst = propBackgroundColor;  // 9
inline constexpr int kMarginLast = propLeft;              // 34
inline constexpr int kMarginCount = kMarginLast - kMarginFirst + 1;

// Integer sentinels of the style model.
inline constexpr int32_t IntNull = -12345678;        // the integer is unset
inline constexpr int32_t Auto = -12348765;           // an automatic length
inline constexpr int32_t AutoParagraph = -12348766;  // the element's automatic paragraph margin

// The property word of a number, and the number of a word (any case); false for any other word.
const char* PropertyWord(int number);
bool FindPropIndex(std::string_view word, int& number);

// Font style bits.
inline constexpr uint8_t fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8;

// A rich-view text style as the import derives it; the filler maps it onto the engine's text styles.
struct TFontInfo {
  double size = 10;
  std::string fontName;
  uint8_t style = 0;  // fsBold ...
  bool unicode = true;
  uint32_t color = 0;
  uint32_t backColor = kColorNone;
  uint8_t bidiMode = 1;  // 1 left to right, 2 right to left
  uint8_t styleEx = 0;   // 1 overline, 2 small caps
  uint8_t charset = kDefaultCharset;
  int charSpacing = 0;
  int vShift = 0;  // per cent of the font height, up
};

// The element's font with the metrics the filler needs.
struct TMyFont {
  std::string family;
  int height = 0;  // Windows form: negative is the character height
  uint8_t style = 0;
  uint32_t color = 0;
  uint32_t backgroundColor = kColorNone;
  int lineHeight = 0;  // pixels, 0 for "normal"
  int cellHeight = 0;
  int descent = 0;
  int externalLeading = 0;
  int aveCharWidth = 0;
  int maxCharWidth = 0;
  uint8_t charset = kDefaultCharset;
};

// A font description read from the values.
struct ThtFontInfo {
  std::string name;
  double size = 0;
  uint8_t style = 0;
  uint32_t color = 0;
  uint32_t backColor = kColorNone;
  uint8_t charset = kDefaultCharset;
  TValue letterSpacing;
  bool overline = false;
  bool smallCaps = false;
};

using TVMarginArray = std::array<TValue, kMarginCount>;

class TProperties {
 public:
  // `fonts` measures every font and length of the set; it outlives the set.
  explicit TProperties(const IFontService& fonts);
  virtual ~TProperties();
  TProperties(const TProperties&) = delete;
  TProperties& operator=(const TProperties&) = delete;

  // Copying and inheritance.
  void Inherit(const TProperties* parent);
  void FillUnassignedFrom(const TProperties& parent);
  void CopyValues(const TProperties& source);
  void CopyAll(const TProperties& source);

  // Single properties. GetProperty reads null and IntNull as integer 0 and a byte as an integer.
  TValue GetProperty(int number) const;
  const TValue& RawProperty(int number) const { return Values[number]; }
  void SetProperty(int number, TValue value);
  void SetPropertyIfUnassigned(int number, TValue value);
  bool IsAssigned(int number) const { return Assigned[number]; }
  void SetAssigned(int number, bool flag) { Assigned[number] = flag; }
  bool IsEmptyOrZero(int number, bool countUnsetInteger) const;
  bool SameValue(int number, const TValue& value) const;
  // A CSS value as the inline-style reader gives it; unknown words do nothing.
  void SetPropertyValue(int number, std::string_view text);
  void SetPropertyByName(std::string_view word, std::string_view text);

  // Derived queries.
  bool GetTextAlign(int& align);
  bool GetVerticalAlign(int& align) const;
  int GetDirection() const;
  int GetListStyleType(int defaultType) const;
  int GetBorderStyle() const;
  bool IsNoWrap() const;
  uint32_t GetBackgroundColor() const;
  void UpdateBackgroundColor();
  uint32_t GetBorderColor() const;
  bool SideHasBorder(int number) const;
  bool HasBorder() const;
  int MaxBorderWidth();
  int GetTextIndent();
  int FontMetric(int which);
  // Resolved pixels (or colours for 9 and 10) of the properties 9 to 34; 0 when resolution fails.
  int GetLength(int number);

  // Character set.
  void SetCharset(int charset);
  void DetectCodePage(int charset);
  void SetUTF8();

  // Fonts.
  const TMyFont& GetFont();
  const TFontInfo& GetFontInfo();
  void GetFontDescription(ThtFontInfo& target) const;
  void GetMarginArray(TVMarginArray& target) const;

  // The cascade: resolves this freshly inherited element against the sheet (old_styleList.cpp). `stack`
  // holds the open elements, this one at `position`; the ones below it are its ancestors.
  void Combine(TStyleList& sheet, const THTMLTagStruct& tag, const std::vector<TProperties*>* stack,
               int position, const TProperties* inlineStyle, std::string_view title, std::string_view pseudo,
               std::string_view id, std::string_view className);
  // Merges one rule into this element.
  void Merge(const TProperties& rule);

  const IFontService& Fonts() const { return *fonts_; }

  std::array<TValue, kPropCount> Values;
  std::array<bool, kPropCount> Assigned{};
  TFontInfo FontInfo;
  std::unique_ptr<TMyFont> Font;
  THTMLTagStruct Tag;
  std::string ClassName;
  std::string Id;
  std::string Pseudo;
  std::string Title;
  const TProperties* InlineStyle = nullptr;  // owned by the attribute list
  uint32_t BackgroundColor = kColorNone;
  uint16_t Charset = 0;
  uint16_t CodePage = 0;
  uint8_t MimeCharset = 0;
  int32_t EmSize = 0;
  int32_t ExSize = 0;
  int32_t AutoParagraphMargin = 0;
  int Serial = 0;
  // The size of a set without one: its import's default point size (its sheet's; copied with the values).
  double DefaultPointSize = 10;

 private:
  const IFontService* fonts_;
  int ppi() const { return fonts_->pixelsPerInch(); }
  // The value of property `prop` (9 to 34) as GetMarginArray gives it, and its resolved pixels (GetLength)
  // with the element's em and ex sizes.
  TValue marginValue(int prop) const;
  int resolveMargin(int prop, int em, int ex) const;
  int Convert(const TValue& value);
};

// A stack of property sets; the owning one is the process-wide stack.
class TPropStack {
 public:
  explicit TPropStack(bool ownsItems) : owns_(ownsItems) {}
  virtual ~TPropStack();
  TPropStack(const TPropStack&) = delete;
  TPropStack& operator=(const TPropStack&) = delete;
  void Push(TProperties* item) { items_.push_back(item); }
  int Count() const { return static_cast<int>(items_.size()); }
  TProperties* Items(int index) const { return items_[index]; }
  TProperties* Top() const { return items_.empty() ? nullptr : items_.back(); }
  const std::vector<TProperties*>& List() const { return items_; }

 protected:
  std::vector<TProperties*> items_;
  bool owns_;
};

// Conversions at the font service's pixels per inch. Keyword sizes ("small", "x-large", ...) and unknown
// units take their size from the import's default point size.
double FontSizeConv(std::string_view text, double parent, int ppi, double defaultPointSize);
int LengthConv(std::string_view text, bool relative, int base, int defaultValue, int ex, int em, int ppi);
// Takes the next family from a comma-separated list (the rest stays in `list`), trimmed, generic names
// mapped ("serif" to "Times New Roman", ...) and quotes removed.
std::string NextFontName(std::string& list);
// Reads a colour name, rgb(...) or hexadecimal text; `requireHash` refuses hexadecimal text without "#".
bool ColorFromString(std::string_view text, bool requireHash, uint32_t& color);
bool FindRGBColor(std::string_view text, uint32_t& color);
// The list marker a list-style-type word names (its index in kListStyleWords), -1 for a word the import does
// not know ("lower-greek", DocBook's "bullet", a marker string such as '-').
int BulletFromString(std::string_view text);
int BorderStyleFromString(std::string_view text);

// The width in pixels of 8-bit text drawn in a text style's font.
int GetTextWidth(const IFontService& fonts, std::string_view text, const TFontInfo& style);


}  // namespace vd::oldhtml
