/*
 * Carries values across the automation boundary in both directions. Outward,
 * vdOleVarFromVarOverride empties the destination, then fills it from a Variant, allocating a
 * length-prefixed string for text. Inward, varArgToStrInternal first lets readStringArg look for a
 * string; only when the argument is of another kind and the caller gave a default does it follow
 * the references again and format the value through Variant's own text conversions. Strings made
 * here carry their byte count in front, so they must be released through SysFreeString or
 * VariantClear.
 */
#include "lib/common/vdVariants.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#include "platform/CodePage.h"

namespace vd {
namespace {

// The byte count in front of a string's characters.
uint32_t* lengthPrefix(BSTR text) { return reinterpret_cast<uint32_t*>(text) - 1; }

// A chain of variants by reference longer than this is treated as unreadable: it can only be a loop.
constexpr int MaxReferenceDepth = 10;

// The table is indexed by the base type, with "$000F" filling the unused number 15. The flags
// become prefixes: 0x4008 gives "ByRef OleStr" and 0x2003 "Array Integer". A base past the table
// other than varString is shown in hexadecimal, so 21 gives "$0015".
std::string varTypeName(VARTYPE type) {
  static const char* const names[] = {"Empty",   "Null",     "Smallint", "Integer", "Single",   "Double",
                                      "Currency", "Date",    "OleStr",   "Dispatch", "Error",  "Boolean",
                                      "Variant", "Unknown", "Decimal",  "$000F",    "ShortInt", "Byte",
                                      "Word",    "LongWord", "Int64"};
  std::string prefix;
  if ((type & VT_ARRAY) != 0) prefix += "Array ";
  if ((type & VT_BYREF) != 0) prefix += "ByRef ";
  const VARTYPE base = type & VT_TYPEMASK;
  if (base < std::size(names)) return prefix + names[base];
  if (base == varString) return prefix + "String";
  char hex[8];
  std::snprintf(hex, sizeof hex, "$%04X", static_cast<unsigned>(base));
  return prefix + hex;
}

[[noreturn]] void castError(VARTYPE from, bool toWide) {
  throw EVariantTypeCastError("Could not convert variant of type (" + varTypeName(from) + ") into type (" +
                              (toWide ? "OleStr" : "String") + ")");
}

template <class T>
T readValueAt(const void* p) {
  // Copying the bytes lets p have any alignment and avoids reading the memory through a pointer of
  // another type; T must be trivially copyable.
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// The standard text of a value of the base type stored at p (the variant's own value or what a reference
// points at); false for a type that has no text form.
bool scalarText(VARTYPE base, const void* p, std::u16string& text) {
  switch (base) {
    case VT_I2:
      text = Variant(static_cast<int32_t>(readValueAt<int16_t>(p))).AsWideString();
      return true;
    case VT_I4:
    case VT_INT:
      text = Variant(readValueAt<int32_t>(p)).AsWideString();
      return true;
    case VT_I1:
      text = Variant(static_cast<int32_t>(readValueAt<int8_t>(p))).AsWideString();
      return true;
    case VT_UI1:
      text = Variant(static_cast<int32_t>(readValueAt<uint8_t>(p))).AsWideString();
      return true;
    case VT_UI2:
      text = Variant(static_cast<int32_t>(readValueAt<uint16_t>(p))).AsWideString();
      return true;
    case VT_UI4:
    case VT_UINT:
      // Widened to 64 bits first, so 4294967295 stays positive instead of turning into -1.
      text = Variant(static_cast<int64_t>(readValueAt<uint32_t>(p))).AsWideString();
      return true;
    case VT_I8:
      text = Variant(readValueAt<int64_t>(p)).AsWideString();
      return true;
    case VT_UI8: {
      // Variant has no unsigned 64-bit type, and values above the signed maximum would turn
      // negative in it. The digits are plain ASCII, so copying them one by one yields valid
      // UTF-16.
      const std::string digits = std::to_string(readValueAt<uint64_t>(p));
      text.assign(digits.begin(), digits.end());
      return true;
    }
    case VT_R4:
      text = Variant::OfFloat(varSingle, readValueAt<float>(p)).AsWideString();
      return true;
    case VT_R8:
      text = Variant(readValueAt<double>(p)).AsWideString();
      return true;
    case VT_CY:
      // Currency is stored as an integer scaled by 10000: 12345 becomes 1.2345.
      text = Variant::OfFloat(varCurrency, static_cast<double>(readValueAt<int64_t>(p)) / 10000.0).AsWideString();
      return true;
    case VT_DATE:
      text = Variant::OfFloat(varDate, readValueAt<double>(p)).AsWideString();
      return true;
    case VT_BOOL:
      // Any non-zero value counts as true, not just the -1 that automation uses.
      text = Variant(readValueAt<int16_t>(p) != 0).AsWideString();
      return true;
    case VT_EMPTY:
      text.clear();
      return true;
    default:
      return false;
  }
}

// The two failures differ for the caller: notString still allows the standard conversion when
// there is a default, while nilReference ends the read at once.
enum class ReadResult { text, notString, nilReference };

// The text of a string argument, as 8-bit or UTF-16 text, whichever the argument holds.
struct ArgText {
  // Tells which of the two texts below is the valid one; the setters leave the other untouched.
  bool wide = false;
  std::string narrow;
  std::u16string utf16;
};

void setNarrow(ArgText& out, const char* text) {
  out.wide = false;
  out.narrow = text != nullptr ? text : "";
}

void setWide(ArgText& out, const char16_t* text, std::size_t length) {
  out.wide = true;
  out.utf16 = text != nullptr ? std::u16string(text, length) : std::u16string();
}

std::size_t wideLength(const char16_t* text) {
  return text != nullptr ? std::char_traits<char16_t>::length(text) : 0;
}

// The switch compares the complete type, flags included, so an array of strings falls to notString
// and is not mistaken for a string.
ReadResult readStringArg(const VARIANTARG& arg, ArgText& out, int depth) {
  switch (arg.vt) {
    case VT_BSTR:
      // The length comes from the prefix, so NULs inside the string survive; the VT_LPWSTR case
      // stops at the first NUL.
      setWide(out, arg.bstrVal, SysStringLen(arg.bstrVal));
      return ReadResult::text;
    case VT_LPSTR:
      setNarrow(out, arg.pszVal);
      return ReadResult::text;
    case VT_LPWSTR:
      setWide(out, arg.pwszVal, wideLength(arg.pwszVal));
      return ReadResult::text;
    case varString:
    case varString | VT_BYREF:
      // Both forms hold the same kind of pointer, but nil means an empty string by value and an
      // unreadable argument by reference.
      if (arg.pstrVal == nullptr) {
        if (arg.vt != varString) return ReadResult::nilReference;
        setNarrow(out, nullptr);
      } else {
        out.wide = false;
        out.narrow = *arg.pstrVal;
      }
      return ReadResult::text;
    case VT_BSTR | VT_BYREF:
      if (arg.pbstrVal == nullptr) return ReadResult::nilReference;
      setWide(out, *arg.pbstrVal, SysStringLen(*arg.pbstrVal));
      return ReadResult::text;
    case VT_LPSTR | VT_BYREF:
      if (arg.ppszVal == nullptr) return ReadResult::nilReference;
      setNarrow(out, *arg.ppszVal);
      return ReadResult::text;
    case VT_LPWSTR | VT_BYREF:
      if (arg.ppwszVal == nullptr) return ReadResult::nilReference;
      setWide(out, *arg.ppwszVal, wideLength(*arg.ppwszVal));
      return ReadResult::text;
    case VT_VARIANT | VT_BYREF:
      // Depth starts at 0, so ten references are followed and an eleventh is refused, which also
      // ends a variant that refers to itself.
      if (arg.pvarVal == nullptr || depth >= MaxReferenceDepth) return ReadResult::nilReference;
      return readStringArg(*arg.pvarVal, out, depth + 1);
    default:
      return ReadResult::notString;
  }
}

// The variant that a chain of references ends at; nil for a nil reference or a chain that is too long.
const VARIANTARG* dereference(const VARIANTARG& arg) {
  const VARIANTARG* current = &arg;
  // Uses the same limit as readStringArg, so both arrive at the same variant for the same
  // argument.
  for (int depth = 0; current->vt == (VT_VARIANT | VT_BYREF); ++depth) {
    if (current->pvarVal == nullptr || depth >= MaxReferenceDepth) return nullptr;
    current = current->pvarVal;
  }
  return current;
}

// The standard conversion of a variant that holds neither a string nor null.
std::u16string standardText(const VARIANTARG& arg, const VARIANTARG* value, bool toWide) {
  if (value == nullptr) castError(arg.vt, toWide);
  const VARTYPE base = value->vt & VT_TYPEMASK;
  const bool byRef = (value->vt & VT_BYREF) != 0;
  // Rejected before anything is read: arrays, references without a target, and references to empty
  // or null, which have no value to point at.
  if ((value->vt & VT_ARRAY) != 0 || (byRef && (value->byref == nullptr || base == VT_EMPTY || base == VT_NULL))) {
    castError(value->vt, toWide);
  }
  std::u16string text;
  // All union members share one address, so that of llVal serves for a value of any type held in
  // the variant itself.
  if (!scalarText(base, byRef ? value->byref : static_cast<const void*>(&value->llVal), text)) {
    castError(value->vt, toWide);
  }
  return text;
}

// The program's rules for the types other than varLongWord and varInt64.
void vdOleVarFromVar(VARIANTARG& dest, const Variant& source) {
  // Expects a destination already cleared, since its old contents are overwritten without being
  // released.
  switch (source.VarType()) {
    case varEmpty:
      dest.vt = VT_EMPTY;
      break;
    case varNull:
      dest.vt = VT_NULL;
      break;
    case varSmallint:
      dest.vt = VT_I2;
      dest.iVal = static_cast<int16_t>(source.AsInt64());
      break;
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
      dest.vt = VT_I4;
      dest.lVal = static_cast<int32_t>(source.AsInt64());
      break;
    case varSingle:
      dest.vt = VT_R4;
      dest.fltVal = static_cast<float>(source.AsDouble());
      break;
    case varDouble:
      dest.vt = VT_R8;
      dest.dblVal = source.AsDouble();
      break;
    case varCurrency:
      dest.vt = VT_CY;
      // Rounding matters because the product can land just beside the integer; truncation could
      // then lose one ten-thousandth.
      dest.cyVal = std::llround(source.AsDouble() * 10000.0);
      break;
    case varDate:
      dest.vt = VT_DATE;
      dest.date = source.AsDouble();
      break;
    case varBoolean:
      dest.vt = VT_BOOL;
      dest.boolVal = source.AsBoolean() ? -1 : 0;
      break;
    case varOleStr:
    case varUString:
    case varString:
      // The type is set only after the allocation has succeeded, so on failure the cleared
      // destination stays VT_EMPTY and owns nothing.
      dest.bstrVal = SysAllocString(source.AsWideString());
      if (dest.bstrVal == nullptr) throw EOutOfMemory("Out of memory");
      dest.vt = VT_BSTR;
      break;
    default:
      throw EVariantTypeCastError("Could not convert variant of type (" + varTypeName(source.VarType()) +
                                  ") into type (Variant)");
  }
}

}  // namespace

BSTR SysAllocStringLen(const char16_t* text, uint32_t length) {
  // The largest length, 2147483644, for which prefix, characters and terminator together still fit
  // a 32-bit byte count.
  constexpr uint64_t limit = (std::numeric_limits<uint32_t>::max() - sizeof(uint32_t)) / sizeof(char16_t) - 1;
  if (length > limit) return nullptr;
  const std::size_t bytes = static_cast<std::size_t>(length) * sizeof(char16_t);
  auto* block = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(char16_t)));
  if (block == nullptr) return nullptr;
  *block = static_cast<uint32_t>(bytes);
  // Callers get the address behind the prefix, not the start of the block. For "abc" the block is
  // 12 bytes: a prefix holding 6, six bytes of characters and a two-byte NUL.
  auto* characters = reinterpret_cast<char16_t*>(block + 1);
  if (text != nullptr) {
    std::memcpy(characters, text, bytes);
  } else {
    std::memset(characters, 0, bytes);
  }
  characters[length] = u'\0';
  return characters;
}

BSTR SysAllocString(std::u16string_view text) {
  // Checked before the cast, which would otherwise cut a huge size down to a small, wrong length.
  // An empty text still yields an allocated string, not nil.
  if (text.size() > std::numeric_limits<uint32_t>::max()) return nullptr;
  return SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
}

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(lengthPrefix(text));
}

uint32_t SysStringLen(BSTR text) {
  return text != nullptr ? *lengthPrefix(text) / static_cast<uint32_t>(sizeof(char16_t)) : 0;
}

// Overwrites without releasing anything; a variant that owns a string or interface needs
// VariantClear.
void VariantInit(VARIANTARG& value) { value = VARIANTARG{}; }

void VariantClear(VARIANTARG& value) {
  // By-reference types carry VT_BYREF and so match neither test, which leaves their targets to
  // their owners. Ending as VT_EMPTY makes a second call harmless.
  if (value.vt == VT_BSTR) {
    SysFreeString(value.bstrVal);
  } else if ((value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH) && value.punkVal != nullptr) {
    value.punkVal->_Release();
  }
  VariantInit(value);
}

void vdOleVarFromVarOverride(VARIANTARG& dest, const Variant& source) {
  // Reads the old type to decide what to release, so dest must be initialised beforehand.
  VariantClear(dest);
  switch (source.VarType()) {
    // These two pass unchanged, where the run time would make a varLongWord a 32-bit signed integer or a
    // double and shorten a small varInt64: the automation layer's callers need the declared types.
    case varLongWord:
      dest.vt = VT_UI4;
      dest.ulVal = static_cast<uint32_t>(source.AsInt64());
      break;
    case varInt64:
      dest.vt = VT_I8;
      dest.llVal = source.AsInt64();
      break;
    default:
      vdOleVarFromVar(dest, source);
  }
}

bool varArgToStrInternal(const VARIANTARG& arg, std::string* text, std::u16string* wideText,
                         const std::u16string* wideDefault, const std::string* defaultText) {
  if (text == nullptr && wideText == nullptr) return false;
  ArgText found;
  switch (readStringArg(arg, found, 0)) {
    case ReadResult::text:
      if (wideText != nullptr) {
        *wideText = found.wide ? found.utf16 : platform::toWide(found.narrow);
      } else {
        *text = found.wide ? platform::fromWide(found.utf16) : found.narrow;
      }
      return true;
    case ReadResult::nilReference:
      return false;
    case ReadResult::notString:
      break;
  }
  if (wideDefault == nullptr && defaultText == nullptr) return false;
  const VARIANTARG* value = dereference(arg);
  // Tested after following references, so a reference to a null variant gives the default too.
  if (value != nullptr && value->vt == VT_NULL) {
    // Null reads as the default, taken as it is when it is of the output's kind.
    if (wideText != nullptr) {
      *wideText = wideDefault != nullptr ? *wideDefault : platform::toWide(*defaultText);
    } else {
      *text = defaultText != nullptr ? *defaultText : platform::fromWide(*wideDefault);
    }
  } else if (wideText != nullptr) {
    *wideText = standardText(arg, value, true);
  } else {
    *text = platform::fromWide(standardText(arg, value, false));
  }
  return true;
}

bool tryVarArgToStr(const VARIANTARG& arg, std::string& text) {
  // Clearing comes before reading, so the argument must not refer to this same string, or its
  // content would be lost.
  text.clear();
  return varArgToStrInternal(arg, &text, nullptr, nullptr, nullptr);
}

bool tryVarArgToWideStr(const VARIANTARG& arg, std::u16string& text) {
  text.clear();
  return varArgToStrInternal(arg, nullptr, &text, nullptr, nullptr);
}

}  // namespace vd
