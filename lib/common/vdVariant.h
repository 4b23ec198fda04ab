// The run time's variant: one value of a type chosen at run time (integers of every width, floats, currency,
// date-time, boolean, 8-bit and UTF-16 text), with the run time's type numbers. Use it where a value's kind
// travels with it, as in the named values a form keeps between runs.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "lib/common/vdDateUtils.h"

namespace vd {

using TVarType = uint16_t;
inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varString = 0x0100;  // 8-bit text in the system code page
inline constexpr TVarType varUString = 0x0102;

class Variant {
 public:
  Variant() = default;  // varEmpty
  Variant(int32_t value) : type_(varInteger), value_(static_cast<int64_t>(value)) {}
  Variant(int64_t value) : type_(varInt64), value_(value) {}
  Variant(double value) : type_(varDouble), value_(value) {}
  Variant(bool value) : type_(varBoolean), value_(value) {}
  Variant(std::u16string value) : type_(varOleStr), value_(std::move(value)) {}
  Variant(const char16_t* value) : Variant(std::u16string(value)) {}
  Variant(std::string value) : type_(varString), value_(std::move(value)) {}
  Variant(const char* value) : Variant(std::string(value)) {}

  static Variant Null();
  // An integer of the given type (varSmallint .. varInt64), cut to that type's width.
  static Variant OfInteger(TVarType type, int64_t value);
  // A float of the given type (varSingle, varDouble, varCurrency, varDate); currency keeps four decimals.
  static Variant OfFloat(TVarType type, double value);

  TVarType VarType() const { return type_; }
  bool IsEmpty() const { return type_ == varEmpty; }

  // Conversions as the run time makes them: texts are read as numbers (EConvertError when they are none),
  // booleans count as -1 and 0, empty as 0; AsBoolean is true for any number but 0 and for the text "True"
  // (any letter case).
  int64_t AsInt64() const;
  double AsDouble() const;
  bool AsBoolean() const;
  // The text form: integers in decimal, floats in their shortest exact decimal form, dates in the
  // international form "yyyy-mm-dd hh:nn:ss", booleans "True" / "False", empty and null as "".
  std::u16string AsWideString() const;
  std::string AsString() const;

  bool operator==(const Variant& other) const = default;

 private:
  Variant(TVarType type, std::variant<std::monostate, int64_t, double, bool, std::u16string, std::string> value)
      : type_(type), value_(std::move(value)) {}

  TVarType type_ = varEmpty;
  std::variant<std::monostate, int64_t, double, bool, std::u16string, std::string> value_;
};

// Whether the variant holds one of the integer types small integer, integer, short integer, byte, word or
// long word (not a 64-bit integer).
bool VarIsInt(const Variant& value);
// Single, double or currency.
bool VarIsFloat(const Variant& value);

}  // namespace vd
