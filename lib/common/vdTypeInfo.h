// Published properties without a compiler's run-time type information: a type description (TTypeInfo) for
// ordinal, enumeration, set, float, string, 64-bit and object types, and a property table (IvdPublished)
// that a component or persistent object gives for itself, naming each property with its type, a getter and a
// setter. Settings storages and form storages read and write objects through it; a class makes its
// properties storable by returning a table built with publishedProperty/publishedField.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "lib/common/vdExceptions.h"
#include "lib/common/vdSystem.h"

namespace vd {

// The kinds of type, in the run time's order.
enum TTypeKind : uint8_t {
  tkUnknown, tkInteger, tkChar, tkEnumeration, tkFloat, tkString, tkSet, tkClass, tkMethod, tkWChar,
  tkLString, tkWString, tkVariant, tkArray, tkRecord, tkInterface, tkInt64, tkDynArray, tkUString
};
// Width and sign of an ordinal type's values.
enum TOrdType : uint8_t { otSByte, otUByte, otSWord, otUWord, otSLong, otULong };
enum TFloatType : uint8_t { ftSingle, ftDouble, ftExtended, ftComp, ftCurr };

// A named constant of an integer type (clRed, crHandPoint, ...).
struct TIdentMapEntry {
  int32_t Value;
  std::string Name;
};

struct TTypeInfo {
  TTypeKind Kind = tkUnknown;
  std::string Name;
  // Ordinal types (integers, characters, enumerations): width, sign and range.
  TOrdType OrdType = otSLong;
  int64_t MinValue = 0;
  int64_t MaxValue = 0;
  // Enumerations: the type that owns the element names (nullptr: this one). Sets: the element type.
  const TTypeInfo* BaseType = nullptr;
  // Enumerations: the element names, the first for MinValue.
  std::vector<std::string> Names;
  // Integer types: the named constants written by name when storages are asked to.
  std::vector<TIdentMapEntry> Idents;
  TFloatType FloatType = ftDouble;
};

// The run time's own types.
const TTypeInfo& TypeInfoInteger();   // 32-bit signed
const TTypeInfo& TypeInfoCardinal();  // 32-bit unsigned
const TTypeInfo& TypeInfoShortInt();
const TTypeInfo& TypeInfoSmallInt();
const TTypeInfo& TypeInfoByte();
const TTypeInfo& TypeInfoWord();
const TTypeInfo& TypeInfoChar();      // 8-bit character
const TTypeInfo& TypeInfoWideChar();  // UTF-16 unit
const TTypeInfo& TypeInfoBoolean();
const TTypeInfo& TypeInfoByteBool();  // the boolean-like types: enumerations with a negative minimum
const TTypeInfo& TypeInfoWordBool();
const TTypeInfo& TypeInfoLongBool();
const TTypeInfo& TypeInfoInt64();
const TTypeInfo& TypeInfoSingle();
const TTypeInfo& TypeInfoDouble();
const TTypeInfo& TypeInfoExtended();
const TTypeInfo& TypeInfoDateTime();  // a double counted in days; stored as a date-time
const TTypeInfo& TypeInfoAnsiString();     // 8-bit text
const TTypeInfo& TypeInfoWideString();     // UTF-16 text
const TTypeInfo& TypeInfoUnicodeString();  // UTF-16 text
const TTypeInfo& TypeInfoVariant();
const TTypeInfo& TypeInfoObject();    // any object; the storage looks at what the value is

// Descriptions of a program's own types.
TTypeInfo makeEnumTypeInfo(std::string name, std::vector<std::string> names);
TTypeInfo makeRangeTypeInfo(std::string name, int64_t minValue, int64_t maxValue);
TTypeInfo makeIdentTypeInfo(std::string name, const TTypeInfo& integerType, std::vector<TIdentMapEntry> idents);
// The set type refers to the element type, which must outlive it (a static description).
TTypeInfo makeSetTypeInfo(std::string name, const TTypeInfo& elementType);

// Whether the type is Boolean or one of the boolean-like enumerations.
bool isBooleanType(const TTypeInfo& type);
// Whether a float type holds date-times (TDateTime, TDate, TTime).
bool isDateTimeType(const TTypeInfo& type);
// The value as the type's width keeps it: the low 1, 2 or 4 bytes, sign-extended for the signed widths.
int64_t ordinalFit(const TTypeInfo& type, int64_t value);

// The element's name; its decimal text when the value lies outside the enumeration.
std::string GetEnumName(const TTypeInfo& type, int64_t value);
// The value whose name matches without regard to case; -1 when none does.
int64_t GetEnumValue(const TTypeInfo& type, std::string_view name);
bool IntToIdent(const TTypeInfo& type, int64_t value, std::string& name);
bool IdentToInt(const TTypeInfo& type, std::string_view name, int64_t& value);

// A set of up to 256 elements; bit n stands for the element whose ordinal is n.
using TvdSet = std::bitset<256>;
// The ordinals a set type can hold (the element type's range within 0 .. 255); false for a set type whose
// elements are not an integer range, characters or an enumeration.
bool SetElementRange(const TTypeInfo& setType, int& low, int& high);
// "[a, c..e]": element names (integers in decimal, characters quoted, others as #code), runs of three or
// more as ranges; without brackets when not asked for.
std::string SetToString(const TTypeInfo& setType, const TvdSet& value, bool brackets = true);
// The text of SetToString back (brackets optional, ranges allowed); EConvertError "Invalid set element: %s"
// for an element that the type does not have.
TvdSet StringToSet(const TTypeInfo& setType, std::string_view text);
inline constexpr const char* SInvalidSetElement = "Invalid set element: %s";

class IvdPublished;

// A property's value: ordinals (integers, characters, enumerations, booleans) as int64_t, floats as
// long double, 8-bit and UTF-16 texts, sets, and objects (which the property owns or refers to).
using TPropValue = std::variant<std::monostate, int64_t, long double, std::string, std::u16string, TvdSet, TObject*>;

struct TPropInfo {
  std::string Name;
  const TTypeInfo* PropType = nullptr;
  std::function<TPropValue(const IvdPublished& instance)> Get;
  // Empty for a property that cannot be set (object properties are read into the object they give).
  std::function<void(IvdPublished& instance, const TPropValue& value)> Set;
};
using TPropList = std::vector<TPropInfo>;

// An object with published properties: the table lists them in declaration order (base classes first).
class IvdPublished {
 public:
  virtual ~IvdPublished() = default;
  virtual const TPropList& PublishedProps() const = 0;
};

// The property of that name, without regard to case; nullptr when there is none.
const TPropInfo* FindPublishedProp(const IvdPublished& instance, std::string_view name);

// Typed access; a value of another kind reads as 0, empty or nullptr.
int64_t GetOrdProp(const IvdPublished& instance, const TPropInfo& prop);
long double GetFloatProp(const IvdPublished& instance, const TPropInfo& prop);
std::string GetStrProp(const IvdPublished& instance, const TPropInfo& prop);
std::u16string GetWideStrProp(const IvdPublished& instance, const TPropInfo& prop);
TvdSet GetSetProp(const IvdPublished& instance, const TPropInfo& prop);
TObject* GetObjectProp(const IvdPublished& instance, const TPropInfo& prop);
// Nothing for a property without a setter.
void SetPropValue(IvdPublished& instance, const TPropInfo& prop, const TPropValue& value);

namespace detail {

template <class T>
TPropValue toPropValue(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return static_cast<int64_t>(value ? 1 : 0);
  } else if constexpr (std::is_same_v<T, char>) {
    return static_cast<int64_t>(static_cast<unsigned char>(value));
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    return static_cast<int64_t>(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<long double>(value);
  } else if constexpr (std::is_pointer_v<T>) {
    return static_cast<TObject*>(const_cast<std::remove_const_t<std::remove_pointer_t<T>>*>(value));
  } else if constexpr (std::is_convertible_v<const T&, std::u16string_view>) {
    return std::u16string(std::u16string_view(value));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(value));
  } else {
    return value;  // TvdSet
  }
}

// The type a setter's argument is built from: strings for string views.
template <class A>
using PropStorage = std::conditional_t<
    std::is_same_v<A, std::u16string_view>, std::u16string,
    std::conditional_t<std::is_same_v<A, std::string_view>, std::string, A>>;

template <class T>
T fromPropValue(const TPropValue& value) {
  if constexpr (std::is_same_v<T, bool>) {
    const auto* v = std::get_if<int64_t>(&value);
    return v != nullptr && *v != 0;
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    const auto* v = std::get_if<int64_t>(&value);
    return v != nullptr ? static_cast<T>(*v) : T{};
  } else if constexpr (std::is_floating_point_v<T>) {
    const auto* v = std::get_if<long double>(&value);
    return v != nullptr ? static_cast<T>(*v) : T{};
  } else if constexpr (std::is_pointer_v<T>) {
    const auto* v = std::get_if<TObject*>(&value);
    return v != nullptr ? dynamic_cast<T>(*v) : nullptr;
  } else {
    const auto* v = std::get_if<T>(&value);
    return v != nullptr ? *v : T{};
  }
}

template <class>
struct SetterArgument;
template <class C, class A>
struct SetterArgument<void (C::*)(A)> {
  using type = PropStorage<std::remove_cvref_t<A>>;
};

}  // namespace detail

// A property read by a getter (a const member function) and written by a setter (a member function taking one
// argument, or nullptr for a property that cannot be set).
template <class C, class Getter, class Setter = std::nullptr_t>
TPropInfo publishedProperty(std::string name, const TTypeInfo& type, Getter getter, Setter setter = nullptr) {
  TPropInfo info{std::move(name), &type, {}, {}};
  info.Get = [getter](const IvdPublished& instance) -> TPropValue {
    return detail::toPropValue(std::invoke(getter, dynamic_cast<const C&>(instance)));
  };
  if constexpr (!std::is_same_v<Setter, std::nullptr_t>) {
    info.Set = [setter](IvdPublished& instance, const TPropValue& value) {
      using A = typename detail::SetterArgument<Setter>::type;
      std::invoke(setter, dynamic_cast<C&>(instance), detail::fromPropValue<A>(value));
    };
  }
  return info;
}

// A property that is a data member; an object member (a pointer) is given as its object.
template <class C, class T>
TPropInfo publishedField(std::string name, const TTypeInfo& type, T C::*field) {
  TPropInfo info{std::move(name), &type, {}, {}};
  info.Get = [field](const IvdPublished& instance) -> TPropValue {
    return detail::toPropValue(dynamic_cast<const C&>(instance).*field);
  };
  if constexpr (!std::is_pointer_v<T>) {
    info.Set = [field](IvdPublished& instance, const TPropValue& value) {
      dynamic_cast<C&>(instance).*field = detail::fromPropValue<T>(value);
    };
  }
  return info;
}

}  // namespace vd
