// Look-ups and helpers of the legacy HTML import, shared by its tokenizer, style model and filler: tag and
// attribute names to symbols (old_htmlDefinition.h), charset guesses from a META content text or a language
// code, text widths through the font service, and the tagged value that property sets hold. The character
// entity table and the removal of disallowed characters are the text library's (GetHTMLEntityCode and
// CutUnallowCharsHTML in lib/text/htmlCommons.h): the legacy import uses the same HTML 4.01 table and rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/richview/html/old_fontService.h"
#include "lib/richview/html/old_htmlDefinition.h"

namespace vd::oldhtml {

// Kinds of a tag record.
enum TTagKind : uint8_t { tkPaired = 0, tkEmpty = 1, tkUnknown = 2 };

// One tag as the tokenizer met it. An all-zero record is the style model's reset value.
struct THTMLTagStruct {
  std::string name;  // without a leading "/"
  uint8_t symbol = 0;
  bool opening = false;  // false for a name written with "/"
  uint8_t kind = tkPaired;
};

// A tagged value: unset, null, integer, real, byte or text.
struct TValue {
  enum Kind : uint8_t { Unset, Null, Integer, Real, Byte, Text };
  Kind kind = Unset;
  int32_t integer = 0;  // Integer and Byte
  double real = 0;
  std::string text;

  static TValue ofInt(int32_t v) { TValue r; r.kind = Integer; r.integer = v; return r; }
  static TValue ofReal(double v) { TValue r; r.kind = Real; r.real = v; return r; }
  static TValue ofByte(uint8_t v) { TValue r; r.kind = Byte; r.integer = v; return r; }
  static TValue ofText(std::string v) { TValue r; r.kind = Text; r.text = std::move(v); return r; }
  static TValue null() { TValue r; r.kind = Null; return r; }
  bool isSet() const { return kind != Unset && kind != Null; }
  bool isNumeric() const { return kind == Integer || kind == Real || kind == Byte; }
  bool operator==(const TValue& o) const;
};

// True when the value is neither unset nor null.
inline bool CheckVariant(const TValue& value) { return value.isSet(); }

// A leading "/" marks a closing tag. Known opening name: its symbol, kind 1 above 83, else 0. Known closing
// name: the closing symbol (n + 101) and kind 0 for a paired tag, the tag's own symbol and kind 1 for an
// empty one. Unknown: 100 (or 185 closing), kind 2, and false. An empty name: false and an empty record.
bool GetHTMLTagStruct(std::string_view name, THTMLTagStruct& tag);
// The same; an unknown name takes `defaultTag` when `useDefault` is set.
bool GetHTMLTagStruct(std::string_view name, bool useDefault, const THTMLTagStruct& defaultTag,
                      THTMLTagStruct& tag);
// The symbol of an attribute name (any case); 88 and false when unknown.
bool GetHTMLTagAttribSymbol(std::string_view name, uint8_t& symbol);

// The charset and code page that a META content text names ("text/html; charset=windows-1251"), from the
// content charset table; false when it names none. A table text that ends in a digit matches only where no
// further digit follows, so "8859-1" does not take "8859-11" or "8859-16" for Western.
bool htmlContentCharset(std::string_view content, uint8_t& charset, uint16_t& codePage);
// The charset of a language code ("he", "ja"), compared whole and without regard to case; charset 1 and
// false when the table does not hold it.
bool GetCharSetFromLang(std::string_view language, uint8_t& charset);

// The width in pixels of the text drawn in the font (8-bit text in the system code page).
int GetTextWidth(const IFontService& fonts, std::string_view text, const TFontRequest& font);

// ASCII case helpers used across the import.
std::string upperAscii(std::string_view text);
std::string lowerAscii(std::string_view text);
bool sameTextAscii(std::string_view a, std::string_view b);

}  // namespace vd::oldhtml
