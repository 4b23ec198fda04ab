// Automation arguments: OLE automation's variant (VARIANTARG) with its length-prefixed UTF-16 strings, the
// conversion of the program's Variant into one (32-bit unsigned and 64-bit integers keep their types), and
// readers that take a text out of an argument of any string kind. Call them where values cross into or out
// of an automation call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/common/vdExceptions.h"
#include "lib/common/vdInterfaces.h"
#include "lib/common/vdVariant.h"

namespace vd {

VD_DECLARE_EXCEPTION(EVariantError, Exception);
// "Could not convert variant of type (%s) into type (%s)".
VD_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError);

using VARTYPE = uint16_t;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R4 = 4;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_CY = 6;
inline constexpr VARTYPE VT_DATE = 7;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_ERROR = 10;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_VARIANT = 12;
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARTYPE VT_I1 = 16;
inline constexpr VARTYPE VT_UI1 = 17;
inline constexpr VARTYPE VT_UI2 = 18;
inline constexpr VARTYPE VT_UI4 = 19;
inline constexpr VARTYPE VT_I8 = 20;
inline constexpr VARTYPE VT_UI8 = 21;
inline constexpr VARTYPE VT_INT = 22;
inline constexpr VARTYPE VT_UINT = 23;
inline constexpr VARTYPE VT_LPSTR = 30;
inline constexpr VARTYPE VT_LPWSTR = 31;
inline constexpr VARTYPE VT_ARRAY = 0x2000;
inline constexpr VARTYPE VT_BYREF = 0x4000;
inline constexpr VARTYPE VT_TYPEMASK = 0x0FFF;

// UTF-16 characters with their byte count stored in front and a NUL behind; nil is the empty string.
using BSTR = char16_t*;
// A new string of `length` characters copied from `text` (left zero when text is nil); nil when the length
// is too large to allocate.
BSTR SysAllocStringLen(const char16_t* text, uint32_t length);
BSTR SysAllocString(std::u16string_view text);
// Nothing for nil.
void SysFreeString(BSTR text);
// The length in characters; 0 for nil.
uint32_t SysStringLen(BSTR text);

// One automation argument: the type (VT_... with VT_BYREF for a pointer to a value of the base type) and the
// value. A VT_BSTR and an interface by value belong to the variant (see VariantClear); everything a pointer
// refers to stays its owner's. The program's 8-bit string (varString, 256) and its by-reference form point at
// a std::string.
struct VARIANTARG {
  VARTYPE vt = VT_EMPTY;
  uint16_t wReserved1 = 0;
  uint16_t wReserved2 = 0;
  uint16_t wReserved3 = 0;
  union {
    int64_t llVal = 0;
    uint64_t ullVal;
    int32_t lVal;
    uint32_t ulVal;
    int16_t iVal;
    uint16_t uiVal;
    int8_t cVal;
    uint8_t bVal;
    float fltVal;
    double dblVal;
    int64_t cyVal;  // currency: the value times 10000
    double date;
    int16_t boolVal;  // -1 true, 0 false
    int32_t scode;
    BSTR bstrVal;
    IInterface* punkVal;
    char* pszVal;
    char16_t* pwszVal;
    std::string* pstrVal;
    void* byref;
    VARIANTARG* pvarVal;
    BSTR* pbstrVal;
    char** ppszVal;
    char16_t** ppwszVal;
  };
};
using VARIANT = VARIANTARG;

void VariantInit(VARIANTARG& value);
// Frees an owned string, releases an owned interface and leaves the variant VT_EMPTY.
void VariantClear(VARIANTARG& value);

// The argument an automation call receives for the program's variant; the destination's old contents are
// released first. varLongWord and varInt64 keep their types (VT_UI4, VT_I8) and values. Otherwise:
// varShortInt, varByte and varWord become VT_I4, texts a new VT_BSTR (8-bit text through the system code
// page), booleans VT_BOOL -1 or 0, currency VT_CY; other types keep their number.
void vdOleVarFromVarOverride(VARIANTARG& dest, const Variant& source);

// The text of a string argument: VT_BSTR, VT_LPSTR, VT_LPWSTR, the program's 8-bit string (256), their
// by-reference forms, and a variant by reference holding one of them (up to 10 references deep). 8-bit text
// is converted to and from the system code page. With both outputs given only the wide one is filled.
// - With neither output: false.
// - A string argument (a nil string is empty): true. A nil reference: false, nothing written.
// - Any other type: without a default false, nothing written; with a default the standard conversion to
//   text (VT_NULL gives the default, VT_EMPTY an empty text, numbers in decimal, booleans "True" and
//   "False") and true; a wide default serves an 8-bit output and an 8-bit default a wide one when the
//   matching one is missing. Types without a text form raise EVariantTypeCastError.
bool varArgToStrInternal(const VARIANTARG& arg, std::string* text, std::u16string* wideText,
                         const std::u16string* wideDefault, const std::string* defaultText);
// Both empty their output first, then read a string argument without a default.
bool tryVarArgToStr(const VARIANTARG& arg, std::string& text);
bool tryVarArgToWideStr(const VARIANTARG& arg, std::u16string& text);

}  // namespace vd
