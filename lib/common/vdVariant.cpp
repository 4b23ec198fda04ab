/*
 * Builds variants through factories that fit the number to its type before storing it, and
 * converts them by asking which alternative the value holds. The type number steers only the
 * making of numbers and the text of a date. Text is the common route: AsInt64 and AsDouble parse
 * what AsString returns for either text kind, AsBoolean falls back on AsDouble, and AsWideString
 * widens AsString's result for everything but text.
 */
#include "lib/common/vdVariant.h"

#include <charconv>
#include <cmath>

#include "lib/common/DateTimeConvert.h"
#include "lib/common/vdExceptions.h"
#include "lib/common/vdFloatText.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

// Narrowing keeps the low bits, so an out-of-range value wraps instead of failing: 300 as varByte
// gives 44, and 40000 as varSmallint gives -25536.
int64_t fitInteger(TVarType type, int64_t value) {
  switch (type) {
    case varSmallint:
      return static_cast<int16_t>(value);
    case varInteger:
      return static_cast<int32_t>(value);
    case varShortInt:
      return static_cast<int8_t>(value);
    case varByte:
      return static_cast<uint8_t>(value);
    case varWord:
      return static_cast<uint16_t>(value);
    case varLongWord:
      return static_cast<uint32_t>(value);
    default:
      return value;
  }
}

// The integer types up to 32 bits.
bool isNarrowInteger(TVarType type) {
  return type == varSmallint || type == varInteger || type == varShortInt || type == varByte || type == varWord ||
         type == varLongWord;
}

[[noreturn]] void conversionError(const std::string& text) {
  throw EConvertError("Could not convert variant of type (String) into type (Double): '" + text + "'");
}

}  // namespace

Variant Variant::Null() {
  Variant result;
  result.type_ = varNull;
  return result;
}

Variant Variant::OfInteger(TVarType type, int64_t value) {
  // A type that is no integer type is not kept: the result is then a varInt64 holding the whole
  // value.
  if (!isNarrowInteger(type) && type != varInt64) return Variant(value);
  return Variant(type, fitInteger(type, value));
}

Variant Variant::OfFloat(TVarType type, double value) {
  switch (type) {
    case varSingle:
      return Variant(type, static_cast<double>(static_cast<float>(value)));
    case varCurrency:
      // Rounds at the fourth decimal, halves away from zero: 1.23456 becomes 12345.6, then 12346,
      // then 1.2346.
      return Variant(type, std::round(value * 10000.0) / 10000.0);
    case varDate:
      return Variant(type, value);
    default:
      return Variant(value);
  }
}

int64_t Variant::AsInt64() const {
  if (const auto* v = std::get_if<int64_t>(&value_)) return *v;
  // Rounds to the nearest integer with halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
  if (const auto* v = std::get_if<double>(&value_)) return static_cast<int64_t>(std::llround(*v));
  if (const auto* v = std::get_if<bool>(&value_)) return *v ? -1 : 0;
  if (std::holds_alternative<std::monostate>(value_)) return 0;
  const std::string text = AsString();
  int64_t result = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
  // The whole text must be one decimal integer: "12 ", "1.5" and "" all raise the error, as does a
  // number beyond 64 bits.
  if (ec != std::errc() || ptr != text.data() + text.size()) conversionError(text);
  return result;
}

double Variant::AsDouble() const {
  if (const auto* v = std::get_if<double>(&value_)) return *v;
  if (const auto* v = std::get_if<int64_t>(&value_)) return static_cast<double>(*v);
  if (const auto* v = std::get_if<bool>(&value_)) return *v ? -1.0 : 0.0;
  if (std::holds_alternative<std::monostate>(value_)) return 0.0;
  const std::string text = AsString();
  long double result = 0;
  if (!TextToFloat(text, result)) conversionError(text);
  return static_cast<double>(result);
}

bool Variant::AsBoolean() const {
  if (const auto* v = std::get_if<bool>(&value_)) return *v;
  if (std::holds_alternative<std::u16string>(value_) || std::holds_alternative<std::string>(value_)) {
    std::string text = AsString();
    for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (text == "TRUE") return true;
    if (text == "FALSE") return false;
  }
  // Text other than the two words must read as a number, so "0" is false, "2" is true and "yes"
  // raises EConvertError.
  return AsDouble() != 0.0;
}

std::u16string Variant::AsWideString() const {
  if (const auto* v = std::get_if<std::u16string>(&value_)) return *v;
  if (const auto* v = std::get_if<std::string>(&value_)) return platform::toWide(*v);
  return platform::toWide(AsString());
}

std::string Variant::AsString() const {
  if (const auto* v = std::get_if<std::string>(&value_)) return *v;
  if (const auto* v = std::get_if<std::u16string>(&value_)) return platform::fromWide(*v);
  if (const auto* v = std::get_if<int64_t>(&value_)) return std::to_string(*v);
  if (const auto* v = std::get_if<bool>(&value_)) return *v ? "True" : "False";
  if (const auto* v = std::get_if<double>(&value_)) {
    // A date is stored as a plain double, so only type_ tells it from a number here.
    return type_ == varDate ? DateTimeToInternationalStr(*v) : DoubleToText(*v);
  }
  return {};
}

bool VarIsInt(const Variant& value) { return isNarrowInteger(value.VarType()); }

bool VarIsFloat(const Variant& value) {
  const TVarType type = value.VarType();
  return type == varSingle || type == varDouble || type == varCurrency;
}

}  // namespace vd
