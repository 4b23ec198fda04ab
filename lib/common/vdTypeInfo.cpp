/*
 * Builds descriptions of types and uses them to turn ordinals and sets into text and back, and to
 * read and write an object's properties by table entry. The built-in descriptions are
 * function-local statics made on first use, so each accessor returns the same object every time,
 * and set types and isBooleanType rely on such stable addresses. Set text rests on the enumeration
 * functions: both directions first ask SetElementRange for the usable ordinals, then handle one
 * element at a time by its kind. Property access finds an entry by name, calls its getter or
 * setter and works on the variant value that passes through.
 */
#include "lib/common/vdTypeInfo.h"

#include <algorithm>
#include <charconv>


namespace vd {
namespace {

TTypeInfo ordinalType(TTypeKind kind, std::string name, TOrdType ordType, int64_t minValue, int64_t maxValue) {
  TTypeInfo info;
  info.Kind = kind;
  info.Name = std::move(name);
  info.OrdType = ordType;
  info.MinValue = minValue;
  info.MaxValue = maxValue;
  return info;
}

// A minimum below zero is what later marks ByteBool, WordBool and LongBool as boolean in
// isBooleanType; Boolean itself, with 0..1, is recognised by the address of its description.
TTypeInfo booleanType(std::string name, TOrdType ordType, int64_t minValue, int64_t maxValue) {
  TTypeInfo info = ordinalType(tkEnumeration, std::move(name), ordType, minValue, maxValue);
  info.Names = {"False", "True"};
  return info;
}

TTypeInfo floatType(std::string name, TFloatType floatType) {
  TTypeInfo info;
  info.Kind = tkFloat;
  info.Name = std::move(name);
  info.FloatType = floatType;
  return info;
}

TTypeInfo plainType(TTypeKind kind, std::string name) {
  TTypeInfo info;
  info.Kind = kind;
  info.Name = std::move(name);
  return info;
}

// Folds A-Z alone, independent of locale, so bytes from 0x80 up must match exactly. The size test
// comes first because std::equal is given no end for b and would read past a shorter one.
bool sameAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// For an enumeration with a BaseType, the names and the minimum they count from live in that other
// description. One step is followed, so BaseType must point at the owner itself, not at another
// subrange.
const TTypeInfo& namesOwner(const TTypeInfo& type) { return type.BaseType != nullptr ? *type.BaseType : type; }

std::string trimmedCopy(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Blank text has to leave here, since substr with npos as its start would throw.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

const TTypeInfo& TypeInfoInteger() {
  static const TTypeInfo info = ordinalType(tkInteger, "Integer", otSLong, INT32_MIN, INT32_MAX);
  return info;
}
const TTypeInfo& TypeInfoCardinal() {
  static const TTypeInfo info = ordinalType(tkInteger, "Cardinal", otULong, 0, UINT32_MAX);
  return info;
}
const TTypeInfo& TypeInfoShortInt() {
  static const TTypeInfo info = ordinalType(tkInteger, "ShortInt", otSByte, -128, 127);
  return info;
}
const TTypeInfo& TypeInfoSmallInt() {
  static const TTypeInfo info = ordinalType(tkInteger, "SmallInt", otSWord, -32768, 32767);
  return info;
}
const TTypeInfo& TypeInfoByte() {
  static const TTypeInfo info = ordinalType(tkInteger, "Byte", otUByte, 0, 255);
  return info;
}
const TTypeInfo& TypeInfoWord() {
  static const TTypeInfo info = ordinalType(tkInteger, "Word", otUWord, 0, 65535);
  return info;
}
const TTypeInfo& TypeInfoChar() {
  static const TTypeInfo info = ordinalType(tkChar, "Char", otUByte, 0, 255);
  return info;
}
const TTypeInfo& TypeInfoWideChar() {
  static const TTypeInfo info = ordinalType(tkWChar, "WideChar", otUWord, 0, 65535);
  return info;
}
const TTypeInfo& TypeInfoBoolean() {
  static const TTypeInfo info = booleanType("Boolean", otUByte, 0, 1);
  return info;
}
const TTypeInfo& TypeInfoByteBool() {
  static const TTypeInfo info = booleanType("ByteBool", otUByte, -128, 127);
  return info;
}
const TTypeInfo& TypeInfoWordBool() {
  static const TTypeInfo info = booleanType("WordBool", otUWord, -32768, 32767);
  return info;
}
const TTypeInfo& TypeInfoLongBool() {
  static const TTypeInfo info = booleanType("LongBool", otULong, INT32_MIN, INT32_MAX);
  return info;
}
const TTypeInfo& TypeInfoInt64() {
  // Shares otSLong with the 32-bit Integer; the kind tkInt64 is what keeps ordinalFit from cutting
  // the value to four bytes.
  static const TTypeInfo info = ordinalType(tkInt64, "Int64", otSLong, INT64_MIN, INT64_MAX);
  return info;
}
const TTypeInfo& TypeInfoSingle() {
  static const TTypeInfo info = floatType("Single", ftSingle);
  return info;
}
const TTypeInfo& TypeInfoDouble() {
  static const TTypeInfo info = floatType("Double", ftDouble);
  return info;
}
const TTypeInfo& TypeInfoExtended() {
  static const TTypeInfo info = floatType("Extended", ftExtended);
  return info;
}
const TTypeInfo& TypeInfoDateTime() {
  // Same float type as Double, so the name alone tells the two apart in isDateTimeType.
  static const TTypeInfo info = floatType("TDateTime", ftDouble);
  return info;
}
const TTypeInfo& TypeInfoAnsiString() {
  static const TTypeInfo info = plainType(tkLString, "AnsiString");
  return info;
}
const TTypeInfo& TypeInfoWideString() {
  static const TTypeInfo info = plainType(tkWString, "WideString");
  return info;
}
const TTypeInfo& TypeInfoUnicodeString() {
  static const TTypeInfo info = plainType(tkUString, "UnicodeString");
  return info;
}
const TTypeInfo& TypeInfoVariant() {
  static const TTypeInfo info = plainType(tkVariant, "Variant");
  return info;
}
const TTypeInfo& TypeInfoObject() {
  static const TTypeInfo info = plainType(tkClass, "TObject");
  return info;
}

TTypeInfo makeEnumTypeInfo(std::string name, std::vector<std::string> names) {
  // Taken before names is moved from below.
  const auto count = static_cast<int64_t>(names.size());
  // The highest ordinal is count - 1, so 256 names still fit a byte (0..255) and the 257th calls
  // for a word.
  const TOrdType ordType = count <= 256 ? otUByte : count <= 65536 ? otUWord : otULong;
  TTypeInfo info = ordinalType(tkEnumeration, std::move(name), ordType, 0, count - 1);
  info.Names = std::move(names);
  return info;
}

// Picks the narrowest width that holds both bounds: 0..100 gives otUByte, while -1..200 gives
// otSWord because 200 exceeds 127. The kind is tkInteger, for which ordinalFit keeps at most 32
// bits, so the bounds should fit in 32 bits too.
TTypeInfo makeRangeTypeInfo(std::string name, int64_t minValue, int64_t maxValue) {
  TOrdType ordType = otSLong;
  if (minValue >= 0) {
    ordType = maxValue <= 255 ? otUByte : maxValue <= 65535 ? otUWord : otULong;
  } else {
    ordType = minValue >= -128 && maxValue <= 127       ? otSByte
              : minValue >= -32768 && maxValue <= 32767 ? otSWord
                                                        : otSLong;
  }
  return ordinalType(tkInteger, std::move(name), ordType, minValue, maxValue);
}

// Starts from a copy of the integer type, so width, range and kind carry over. The order of idents
// matters when two names share a value: IntToIdent gives the first, while IdentToInt accepts both.
TTypeInfo makeIdentTypeInfo(std::string name, const TTypeInfo& integerType, std::vector<TIdentMapEntry> idents) {
  TTypeInfo info = integerType;
  info.Name = std::move(name);
  info.Idents = std::move(idents);
  return info;
}

TTypeInfo makeSetTypeInfo(std::string name, const TTypeInfo& elementType) {
  TTypeInfo info = plainType(tkSet, std::move(name));
  info.BaseType = &elementType;
  return info;
}

// Boolean is compared by address, so a copy of its description does not count, but an enumeration
// whose BaseType points at it does. Types from makeEnumTypeInfo start at 0 and so never pass the
// negative-minimum test.
bool isBooleanType(const TTypeInfo& type) {
  if (type.Kind != tkEnumeration) return false;
  return &namesOwner(type) == &TypeInfoBoolean() || namesOwner(type).MinValue < 0;
}

bool isDateTimeType(const TTypeInfo& type) {
  return type.Kind == tkFloat && (type.Name == "TDateTime" || type.Name == "TDate" || type.Name == "TTime");
}

// Narrowing wraps instead of clamping: 300 becomes 44 as otUByte, 200 becomes -56 as otSByte, and
// -1 becomes 65535 as otUWord.
int64_t ordinalFit(const TTypeInfo& type, int64_t value) {
  switch (type.OrdType) {
    case otSByte:
      return static_cast<int8_t>(value);
    case otUByte:
      return static_cast<uint8_t>(value);
    case otSWord:
      return static_cast<int16_t>(value);
    case otUWord:
      return static_cast<uint16_t>(value);
    case otSLong:
      return type.Kind == tkInt64 ? value : static_cast<int32_t>(value);
    case otULong:
      return static_cast<uint32_t>(value);
  }
  return value;
}

std::string GetEnumName(const TTypeInfo& type, int64_t value) {
  const TTypeInfo& owner = namesOwner(type);
  // Counts from the owner's minimum, not the subrange's. For a subrange 2..3 of A, B, C, D the
  // value 2 must give index 2, "C"; the subrange's own minimum would give "A".
  const int64_t index = value - owner.MinValue;
  if (index >= 0 && index < static_cast<int64_t>(owner.Names.size())) return owner.Names[index];
  return std::to_string(value);
}

int64_t GetEnumValue(const TTypeInfo& type, std::string_view name) {
  const TTypeInfo& owner = namesOwner(type);
  for (size_t i = 0; i < owner.Names.size(); ++i) {
    const int64_t value = owner.MinValue + static_cast<int64_t>(i);
    // The names come from the owner but the limits from the type passed in, so a name that exists
    // only outside the subrange is refused.
    if (value >= type.MinValue && value <= type.MaxValue && sameAscii(owner.Names[i], name)) return value;
  }
  return -1;
}

// Leaves name untouched when it returns false, so a caller can preset a fallback.
bool IntToIdent(const TTypeInfo& type, int64_t value, std::string& name) {
  for (const auto& entry : type.Idents) {
    if (entry.Value == value) {
      name = entry.Name;
      return true;
    }
  }
  return false;
}

bool IdentToInt(const TTypeInfo& type, std::string_view name, int64_t& value) {
  for (const auto& entry : type.Idents) {
    if (sameAscii(entry.Name, name)) {
      value = entry.Value;
      return true;
    }
  }
  return false;
}

bool SetElementRange(const TTypeInfo& setType, int& low, int& high) {
  const TTypeInfo* element = setType.BaseType;
  if (element == nullptr) return false;
  if (element->Kind != tkInteger && element->Kind != tkChar && element->Kind != tkEnumeration) return false;
  // Clamped while still 64-bit, before the cast to int. ShortInt's -128..127 becomes 0..127, and
  // Integer becomes 0..255.
  low = static_cast<int>(std::clamp<int64_t>(element->MinValue, 0, 255));
  high = static_cast<int>(std::clamp<int64_t>(element->MaxValue, 0, 255));
  return low <= high;
}

namespace {

std::string elementText(const TTypeInfo& element, int value) {
  if (element.Kind == tkEnumeration) return GetEnumName(element, value);
  if (element.Kind == tkChar) {
    // Blanks, control codes, the quote itself and codes from 127 up take the # form: 'A' stays
    // quoted, a space becomes #32 and a quote #39.
    if (value > 32 && value < 127 && value != '\'') return std::string("'") + static_cast<char>(value) + "'";
    return "#" + std::to_string(value);
  }
  return std::to_string(value);
}

// May change value even when it fails, so the result must be tested first. An enumeration element
// is accepted by name, not by number.
bool parseElement(const TTypeInfo& element, std::string_view text, int& value) {
  if (element.Kind == tkEnumeration) {
    const int64_t v = GetEnumValue(element, text);
    value = static_cast<int>(v);
    return v >= 0;
  }
  if (element.Kind == tkChar) {
    if (text.size() == 3 && text.front() == '\'' && text.back() == '\'') {
      value = static_cast<unsigned char>(text[1]);
      return true;
    }
    // Both #65 and a bare 65 mean the character 65; a lone # keeps its sign and fails as a number
    // below.
    if (text.size() > 1 && text.front() == '#') text.remove_prefix(1);
  }
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be used up, so "12x" is refused although from_chars reads 12 from it.
  return ec == std::errc() && ptr == end;
}

}  // namespace

std::string SetToString(const TTypeInfo& setType, const TvdSet& value, bool brackets) {
  std::string result;
  int low = 0;
  int high = -1;
  if (SetElementRange(setType, low, high)) {
    for (int i = low; i <= high; ++i) {
      // Bits outside low..high are never visited and so are left out of the text.
      if (!value.test(i)) continue;
      int last = i;
      while (last < high && value.test(last + 1)) ++last;
      if (!result.empty()) result += ", ";
      result += elementText(*setType.BaseType, i);
      // With bits 0, 2, 3 and 4 set, 0 is written alone and 2 becomes a range up to 4. For a run
      // of two, i stays put and the next pass writes the second element by itself.
      if (last - i >= 2) {
        result += ".." + elementText(*setType.BaseType, last);
        i = last;
      }
    }
  }
  return brackets ? "[" + result + "]" : result;
}

TvdSet StringToSet(const TTypeInfo& setType, std::string_view text) {
  TvdSet result;
  int low = 0;
  int high = -1;
  if (!SetElementRange(setType, low, high)) return result;
  std::string body = trimmedCopy(text);
  if (!body.empty() && body.front() == '[') body.erase(0, 1);
  if (!body.empty() && body.back() == ']') body.pop_back();
  auto fail = [](std::string_view element) {
    std::string message = SInvalidSetElement;
    message.replace(message.find("%s"), 2, element);
    throw EConvertError(message);
  };
  size_t start = 0;
  // Each pass moves start one past the comma or the end, so "a,b" (size 3) ends with start at 4.
  // An empty body gets one pass, whose empty item is skipped.
  while (start <= body.size()) {
    size_t end = body.find(',', start);
    if (end == std::string::npos) end = body.size();
    const std::string item = trimmedCopy(std::string_view(body).substr(start, end - start));
    start = end + 1;
    if (item.empty()) continue;
    const size_t dots = item.find("..");
    int first = 0;
    int last = 0;
    // A single element is treated as a range whose two ends are equal, so one path checks and sets
    // both forms.
    const std::string firstText = dots == std::string::npos ? item : trimmedCopy(item.substr(0, dots));
    const std::string lastText = dots == std::string::npos ? item : trimmedCopy(item.substr(dots + 2));
    // The range test also protects the bitset, whose set throws std::out_of_range for a position
    // of 256 or more.
    if (!parseElement(*setType.BaseType, firstText, first) || first < low || first > high) fail(firstText);
    if (!parseElement(*setType.BaseType, lastText, last) || last < low || last > high) fail(lastText);
    // A range written backwards, such as 5..3, passes the checks but adds nothing.
    for (int i = first; i <= last; ++i) result.set(i);
  }
  return result;
}

// The result points into the instance's own table and is valid as long as that table is unchanged.
// If a name is listed twice, the earlier entry wins.
const TPropInfo* FindPublishedProp(const IvdPublished& instance, std::string_view name) {
  for (const auto& prop : instance.PublishedProps()) {
    if (sameAscii(prop.Name, name)) return &prop;
  }
  return nullptr;
}

namespace {

// The variant must hold exactly T, as nothing is converted: an ordinal property read through
// GetFloatProp gives 0, not its number. The test of Get avoids the std::bad_function_call that
// calling an empty std::function throws.
template <class T>
T propAs(const IvdPublished& instance, const TPropInfo& prop) {
  if (!prop.Get) return T{};
  const TPropValue value = prop.Get(instance);
  const auto* v = std::get_if<T>(&value);
  return v != nullptr ? *v : T{};
}

}  // namespace

int64_t GetOrdProp(const IvdPublished& instance, const TPropInfo& prop) { return propAs<int64_t>(instance, prop); }
long double GetFloatProp(const IvdPublished& instance, const TPropInfo& prop) {
  return propAs<long double>(instance, prop);
}
std::string GetStrProp(const IvdPublished& instance, const TPropInfo& prop) {
  return propAs<std::string>(instance, prop);
}
std::u16string GetWideStrProp(const IvdPublished& instance, const TPropInfo& prop) {
  return propAs<std::u16string>(instance, prop);
}
TvdSet GetSetProp(const IvdPublished& instance, const TPropInfo& prop) { return propAs<TvdSet>(instance, prop); }
TObject* GetObjectProp(const IvdPublished& instance, const TPropInfo& prop) {
  return propAs<TObject*>(instance, prop);
}

// Setters built by publishedProperty and publishedField turn a value of the wrong kind into zero,
// empty or null and still store it, so the value must match the property's type. They throw
// std::bad_cast if the instance is not of the class the entry was made for.
void SetPropValue(IvdPublished& instance, const TPropInfo& prop, const TPropValue& value) {
  if (prop.Set) prop.Set(instance, value);
}

}  // namespace vd
