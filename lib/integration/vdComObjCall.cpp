/*
 * Turns typed argument lists into the argument array of a dispatch call and writes the variant
 * that comes back into a place described by run-time type information. translateParams runs before
 * the call and hands each pair to fillArg, collecting the allocated strings for the caller to free
 * afterwards. setOutput runs after it: convert picks a branch by the variant's type and passes the
 * value on, and the place's type then decides the stored width or string form. Mismatched pairs of
 * variant and place end in invalidOutput, which throws.
 */
#include "lib/integration/vdComObjCall.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "lib/integration/vdAPIExceptions.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

// The type is printed in hexadecimal with its flag bits kept: a by-reference string, VT_BSTR |
// VT_BYREF, shows as 4008.
[[noreturn]] void invalidOutput(VARTYPE varType) {
  char text[96];
  std::snprintf(text, sizeof text, "Invalid type(s) for result output [varType = %X].", static_cast<unsigned>(varType));
  throw EvdComObjException(text);
}

// The description is never deleted, so references to it stay valid even while other statics are
// destroyed at exit. Each call allocates a new one, hence the calls from static initializers only.
const TTypeInfo& makeStatic(TTypeKind kind, const char* name, TFloatType floatType = ftDouble) {
  auto* info = new TTypeInfo;
  info->Kind = kind;
  info->Name = name;
  info->FloatType = floatType;
  return *info;
}

// Empty text becomes a null BSTR, which automation treats as an empty string, so there is nothing
// to record or free. Other strings are recorded in `texts`, because the argument that points to
// them does not free them.
BSTR newText(std::u16string_view text, std::vector<BSTR>& texts) {
  if (text.empty()) return nullptr;
  BSTR made = SysAllocString(text);
  if (made == nullptr) throw EOutOfMemory("Out of memory");
  texts.push_back(made);
  return made;
}

// The C++ type of the value decides most of the result; the requested type selects by-reference
// passing and close relatives such as VT_R4 or VT_DATE for a double. {VT_I2, 5} therefore goes out
// as VT_I4 with lVal 5.
void fillArg(VARIANTARG& arg, const TVarRec& typeElement, const TVarRec& value, std::vector<BSTR>& texts) {
  const auto* requested = std::get_if<int32_t>(&typeElement);
  if (requested == nullptr) throw EvdComObjException(SInvalidParamType);
  const VARTYPE type = static_cast<VARTYPE>(*requested);
  arg.vt = type;
  // The callee gets the caller's own address, so the variable behind it has to outlive the call
  // and have the layout that `type` names.
  if ((type & VT_BYREF) != 0) {
    const auto* pointer = std::get_if<void*>(&value);
    if (pointer == nullptr) throw EvdComObjException(SByRefNotPointer);
    arg.byref = *pointer;
    return;
  }
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, int32_t>) {
          arg.vt = VT_I4;
          arg.lVal = v;
        } else if constexpr (std::is_same_v<T, bool>) {
          arg.vt = VT_BOOL;
          // Automation's true is -1, all 16 bits set, not 1.
          arg.boolVal = v ? -1 : 0;
        } else if constexpr (std::is_same_v<T, char>) {
          arg.vt = VT_UI1;
          arg.bVal = static_cast<uint8_t>(v);
        } else if constexpr (std::is_same_v<T, double>) {
          if (type == VT_R4) {
            arg.vt = VT_R4;
            arg.fltVal = static_cast<float>(v);
          } else {
            arg.vt = type == VT_DATE ? VT_DATE : VT_R8;
            arg.dblVal = v;
          }
        } else if constexpr (std::is_same_v<T, std::string>) {
          arg.vt = VT_BSTR;
          arg.bstrVal = newText(platform::toWide(v), texts);
        } else if constexpr (std::is_same_v<T, const char*>) {
          arg.vt = VT_BSTR;
          arg.bstrVal = v != nullptr ? newText(platform::toWide(v), texts) : nullptr;
        } else if constexpr (std::is_same_v<T, const char16_t*>) {
          arg.vt = VT_BSTR;
          arg.bstrVal = v != nullptr ? newText(v, texts) : nullptr;
        } else if constexpr (std::is_same_v<T, std::u16string>) {
          arg.vt = VT_BSTR;
          arg.bstrVal = newText(v, texts);
        } else if constexpr (std::is_same_v<T, void*>) {
          // vt keeps the requested type here, since a bare pointer carries no type of its own.
          arg.byref = v;
        } else if constexpr (std::is_same_v<T, TvdCurrency>) {
          arg.vt = VT_CY;
          arg.cyVal = v.value;
        } else if constexpr (std::is_same_v<T, OleVariant>) {
          // The list keeps the value; the argument only borrows it for the call.
          arg = v.get();
        } else if constexpr (std::is_same_v<T, IntfPtr<IUnknown>>) {
          // No reference is added: the argument list holds the interface for the duration of the
          // call. For VT_DISPATCH the object's IDispatch side is found by a cast, and an object
          // without one is passed as null.
          arg.vt = type == VT_DISPATCH ? VT_DISPATCH : VT_UNKNOWN;
          if (arg.vt == VT_DISPATCH) {
            arg.punkVal = static_cast<IInterface*>(dynamic_cast<IDispatch*>(v.get()));
          } else {
            arg.punkVal = static_cast<IInterface*>(v.get());
          }
        } else {
          static_assert(std::is_same_v<T, int64_t>);
          arg.vt = VT_I8;
          arg.llVal = v;
        }
      },
      value);
}

// The caller picks T to fit the variant type, because sizeof(T) bytes are read from the referenced
// address. Copying with memcpy avoids relying on that address being aligned for T.
template <class T>
T readAt(const VARIANTARG& source, const T& byValue) {
  if ((source.vt & VT_BYREF) == 0) return byValue;
  if (source.byref == nullptr) invalidOutput(source.vt);
  T value;
  std::memcpy(&value, source.byref, sizeof value);
  return value;
}

}  // namespace

bool varArgToInteger(const VARIANTARG& source, int64_t& value) {
  // Tested up front so that a null reference answers false instead of raising in readAt; `value`
  // is then left unchanged.
  if ((source.vt & VT_BYREF) != 0 && source.byref == nullptr) return false;
  switch (source.vt & ~VT_BYREF) {
    case VT_I2: value = readAt<int16_t>(source, source.iVal); return true;
    case VT_I4: value = readAt<int32_t>(source, source.lVal); return true;
    case VT_I1: value = readAt<int8_t>(source, source.cVal); return true;
    case VT_UI1: value = readAt<uint8_t>(source, source.bVal); return true;
    case VT_UI2: value = readAt<uint16_t>(source, source.uiVal); return true;
    case VT_UI4: value = readAt<uint32_t>(source, source.ulVal); return true;
    case VT_I8: value = readAt<int64_t>(source, source.llVal); return true;
    // Values from 2^63 upwards turn negative but keep their 64 bits, so an 8-byte place still
    // receives the same pattern.
    case VT_UI8: value = static_cast<int64_t>(readAt<uint64_t>(source, source.ullVal)); return true;
    default: return false;
  }
}

namespace {

// The type of `value` alone decides how many bytes are overwritten, so callers cast to the exact
// width of the place first.
template <class T>
void store(void* place, T value) {
  std::memcpy(place, &value, sizeof value);
}

// Kind and name are compared as well as the address, so a second description of the same type is
// recognised too.
bool isPlace(const TTypeInfo& placeType, const TTypeInfo& type) {
  return &placeType == &type || (placeType.Kind == type.Kind && placeType.Name == type.Name);
}

bool isVariantPlace(const TTypeInfo& placeType) { return placeType.Kind == tkVariant; }
bool isInterfacePlace(const TTypeInfo& placeType) { return placeType.Kind == tkInterface; }
bool isDispatchPlace(const TTypeInfo& placeType) { return isPlace(placeType, TypeInfoIDispatch()); }

// Date places are refused although they are floating as well: convert fills them from VT_DATE
// only.
void setAsFloat(const TTypeInfo& placeType, void* place, double value, VARTYPE varType) {
  if (placeType.Kind != tkFloat || isDateTimeType(placeType)) invalidOutput(varType);
  switch (placeType.FloatType) {
    case ftSingle: store(place, static_cast<float>(value)); break;
    case ftDouble: store(place, value); break;
    case ftExtended: store(place, static_cast<long double>(value)); break;
    // The two integer-backed formats round to the nearest unit, halves away from zero: 2.5 becomes
    // 3 in a Comp place, and 1.25 becomes 12500 in a Currency place, which counts ten-thousandths.
    case ftComp: store(place, static_cast<int64_t>(std::llround(value))); break;
    case ftCurr: store(place, static_cast<int64_t>(std::llround(value * 10000.0))); break;
  }
}

// Exactly one of `wide` and `narrow` is given and the other is null. A character conversion
// happens only when source and place differ in width, so text of the same width arrives unchanged.
void setText(const TTypeInfo& placeType, void* place, const std::u16string* wide, const std::string* narrow,
             VARTYPE varType) {
  switch (placeType.Kind) {
    case tkLString:
    case tkString:
      *static_cast<std::string*>(place) = wide != nullptr ? platform::fromWide(*wide) : *narrow;
      break;
    case tkWString:
    case tkUString:
      *static_cast<std::u16string*>(place) = wide != nullptr ? *wide : platform::toWide(*narrow);
      break;
    default:
      invalidOutput(varType);
  }
}

// A dispatch place needs an IDispatch pointer, so the object is queried for one; if that yields
// none, the place is emptied without an error. The place must already be a constructed IntfPtr of
// the matching kind, as it is assigned to.
void setInterface(const TTypeInfo& placeType, void* place, IInterface* value, VARTYPE varType) {
  if (!isInterfacePlace(placeType)) invalidOutput(varType);
  if (isDispatchPlace(placeType)) {
    IntfPtr<IDispatch> dispatch;
    if (IUnknown* unknown = unknownOf(value)) QueryIntf<IDispatch>(unknown, dispatch);
    *static_cast<IntfPtr<IDispatch>*>(place) = dispatch;
  } else {
    *static_cast<IntfPtr<IUnknown>*>(place) = IntfPtr<IUnknown>(unknownOf(value));
  }
}

// The order of the tests matters. A Variant place accepts every type, VT_EMPTY and interfaces
// included, so it comes first; empty results leave other places untouched; integers of all widths
// are then handled together before the switch. `depth` counts the variant references followed so
// far.
bool convert(VARIANTARG& source, const TTypeInfo& placeType, void* place, int depth) {
  if (isVariantPlace(placeType)) {
    static_cast<OleVariant*>(place)->attach(source);
    return false;
  }
  const VARTYPE vt = source.vt;
  const VARTYPE base = vt & ~VT_BYREF;
  if (vt == VT_EMPTY || vt == VT_NULL) return false;
  int64_t integer = 0;
  // Integers go to integer places only: a VT_I4 result for a Double place raises in setAsInteger.
  if (varArgToInteger(source, integer)) {
    setAsInteger(placeType, place, integer, vt);
    return false;
  }
  switch (base) {
    case VT_R4:
      setAsFloat(placeType, place, readAt<float>(source, source.fltVal), vt);
      return false;
    case VT_R8:
      setAsFloat(placeType, place, readAt<double>(source, source.dblVal), vt);
      return false;
    case VT_CY:
      // The scaled integer is copied without rounding, which fits only a place with the same
      // factor. A Double place would otherwise receive 12500 for 1.25.
      if (placeType.Kind != tkFloat || placeType.FloatType != ftCurr) invalidOutput(vt);
      store(place, readAt<int64_t>(source, source.cyVal));
      return false;
    case VT_DATE: {
      const double date = readAt<double>(source, source.date);
      if (isDateTimeType(placeType)) {
        store(place, date);
      } else if (vt == VT_DATE) {
        // The eight bytes of the double are passed on, not the day number: 1.0 reaches an Int64
        // place as 3FF0000000000000 hexadecimal.
        int64_t bits;
        std::memcpy(&bits, &date, sizeof bits);
        setAsInteger(placeType, place, bits, vt);
      } else {
        invalidOutput(vt);
      }
      return false;
    }
    case VT_BSTR:
    case VT_LPWSTR: {
      std::u16string text;
      if (!tryVarArgToWideStr(source, text)) invalidOutput(vt);
      setText(placeType, place, &text, nullptr, vt);
      return false;
    }
    case VT_LPSTR:
    case varString: {
      std::string text;
      if (!tryVarArgToStr(source, text)) invalidOutput(vt);
      setText(placeType, place, nullptr, &text, vt);
      return false;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      IInterface* value = source.punkVal;
      if ((vt & VT_BYREF) != 0) {
        if (source.byref == nullptr) invalidOutput(vt);
        value = *static_cast<IInterface**>(source.byref);
      }
      // A VT_DISPATCH value needs only a cast for a dispatch place, while VT_UNKNOWN goes through
      // the query in setInterface.
      if (base == VT_DISPATCH && isDispatchPlace(placeType)) {
        *static_cast<IntfPtr<IDispatch>*>(place) = IntfPtr<IDispatch>(dynamic_cast<IDispatch*>(value));
      } else {
        setInterface(placeType, place, value, vt);
      }
      // Also true when the interface is null, so the caller has to look at the place before
      // wrapping it.
      return true;
    }
    case VT_BOOL: {
      const bool value = readAt<int16_t>(source, source.boolVal) != 0;
      if (placeType.Kind != tkEnumeration || !isBooleanType(placeType)) invalidOutput(vt);
      const bool plain = placeType.MinValue >= 0;  // Boolean: 1; the others: -1
      const int64_t stored = value ? (plain ? 1 : -1) : 0;
      // Narrowing keeps -1 as all bits set: FF in one byte, FFFF in two.
      switch (placeType.OrdType) {
        case otSByte: case otUByte: store(place, static_cast<int8_t>(stored)); break;
        case otSWord: case otUWord: store(place, static_cast<int16_t>(stored)); break;
        default: store(place, static_cast<int32_t>(stored)); break;
      }
      return false;
    }
    case VT_VARIANT:
      if ((vt & VT_BYREF) == 0 || source.pvarVal == nullptr) invalidOutput(vt);
      // The count starts at 0, so ten references are followed and the eleventh raises, which also
      // stops a variant that refers to itself.
      if (depth >= 10) throw EvdComObjException(STooMuchRecursion);
      {
        // The referenced variant stays its owner's: convert a copy.
        OleVariant copy(*source.pvarVal);
        return convert(copy.get(), placeType, place, depth + 1);
      }
    default:
      invalidOutput(vt);
  }
}

}  // namespace

// Dispatch calls expect the last argument first. With three pairs, args[0] and args[1] fill
// dispArgs[2], while args[4] and args[5] fill dispArgs[0]. If a later pair raises, strings made
// before it remain in `texts`, so the caller has to free them on that path too.
void translateParams(const TvdArgList& args, std::vector<VARIANTARG>& dispArgs, std::vector<BSTR>& texts) {
  if (args.size() % 2 != 0) throw EvdComObjException(SParamCountNotEven);
  const std::size_t count = args.size() / 2;
  dispArgs.assign(count, VARIANTARG{});
  for (std::size_t pair = 0; pair < count; ++pair)
    fillArg(dispArgs[count - 1 - pair], args[2 * pair], args[2 * pair + 1], texts);
}

// The static is initialised once, even when first calls coincide, so its address is stable and can
// be compared, as isPlace does.
const TTypeInfo& TypeInfoCurrency() {
  static const TTypeInfo& info = makeStatic(tkFloat, "Currency", ftCurr);
  return info;
}
const TTypeInfo& TypeInfoComp() {
  static const TTypeInfo& info = makeStatic(tkFloat, "Comp", ftComp);
  return info;
}
const TTypeInfo& TypeInfoReal() {
  static const TTypeInfo& info = makeStatic(tkFloat, "Real", ftDouble);
  return info;
}
const TTypeInfo& TypeInfoOleVariant() {
  static const TTypeInfo& info = makeStatic(tkVariant, "OleVariant");
  return info;
}
const TTypeInfo& TypeInfoIInterface() {
  static const TTypeInfo& info = makeStatic(tkInterface, "IInterface");
  return info;
}
const TTypeInfo& TypeInfoIDispatch() {
  static const TTypeInfo& info = makeStatic(tkInterface, "IDispatch");
  return info;
}

// The place gives the width and the value is cut to it without a range check: 300 leaves 44 in a
// Byte place. A size still 0 after the switch marks a place that cannot take an integer and
// raises.
void setAsInteger(const TTypeInfo& placeType, void* place, int64_t value, VARTYPE varType) {
  int size = 0;
  switch (placeType.Kind) {
    case tkInt64:
      size = 8;
      break;
    case tkInteger:
    case tkEnumeration:
      switch (placeType.OrdType) {
        case otSByte: case otUByte: size = 1; break;
        case otSWord: case otUWord: size = 2; break;
        default: size = 4; break;
      }
      break;
    case tkSet: {
      int low = 0, high = 0;
      // Element n is bit n, so the highest element sets the size: 9 needs two bytes. Sets reaching
      // element 32 keep size 0.
      if (SetElementRange(placeType, low, high)) size = high < 8 ? 1 : high < 16 ? 2 : high < 32 ? 4 : 0;
      break;
    }
    default:
      break;
  }
  switch (size) {
    case 1: store(place, static_cast<uint8_t>(value)); break;
    case 2: store(place, static_cast<uint16_t>(value)); break;
    case 4: store(place, static_cast<uint32_t>(value)); break;
    case 8: store(place, value); break;
    default: invalidOutput(varType);
  }
}

// `source` is not const because a Variant place takes over its contents. Other conversions leave
// it as it was, and the caller still has to clear it.
bool setOutput(VARIANTARG& source, const TTypeInfo& placeType, void* place) {
  return convert(source, placeType, place, 0);
}

}  // namespace vd
