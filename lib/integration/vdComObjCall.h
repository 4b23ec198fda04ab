// The pieces of a late-bound call with typed arguments and a typed result place: the argument list (pairs of
// a variant type and a value), its translation into dispatch arguments, and the conversion of the result
// variant into the place the caller names by a run-time type description. InvokeEx on every automation
// object (vdComObj.h) is built from them.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "lib/common/vdTypeInfo.h"
#include "lib/integration/vdComBase.h"

namespace vd {

// A currency value: the amount times 10000.
struct TvdCurrency {
  int64_t value = 0;
};

// One element of an argument list, as the run time's open array of constants holds it: integer, Boolean,
// 8-bit character, floating value, 8-bit string, null-terminated 8-bit text, null-terminated UTF-16 text,
// UTF-16 string, pointer, currency, variant, interface, 64-bit integer.
using TVarRec = std::variant<int32_t, bool, char, double, std::string, const char*, const char16_t*, std::u16string,
                             void*, TvdCurrency, OleVariant, IntfPtr<IUnknown>, int64_t>;
// Pairs (variant type as an integer, value): {VT_I4, 5, VT_BSTR, std::string("x")}.
using TvdArgList = std::vector<TVarRec>;

inline constexpr const char* SParamCountNotEven = "The count of parameters must be even.";
inline constexpr const char* SInvalidParamType = "Invalid type of the passed parameter type.";
inline constexpr const char* SByRefNotPointer = "Parameters passed by reference must be pointers.";
inline constexpr const char* SInvalidResultOutput = "Invalid type(s) for result output [varType = %x].";
inline constexpr const char* STooMuchRecursion = "Too much recursive calls.";

// The dispatch arguments of an argument list, in reverse order (the last pair first). Texts made on the way
// are added to `texts`; the caller frees them (SysFreeString) after the call. Raises EvdComObjException for an
// odd count, a type element that is no integer, or a by-reference argument (VT_BYREF) that is no pointer.
void translateParams(const TvdArgList& args, std::vector<VARIANTARG>& dispArgs, std::vector<BSTR>& texts);

// Result places beyond the base library's types: what the automation results can be written into.
const TTypeInfo& TypeInfoCurrency();    // int64_t, the amount times 10000
const TTypeInfo& TypeInfoComp();        // int64_t
const TTypeInfo& TypeInfoReal();        // double
const TTypeInfo& TypeInfoOleVariant();  // OleVariant (so is a place of TypeInfoVariant())
const TTypeInfo& TypeInfoIInterface();  // IntfPtr<IUnknown>
const TTypeInfo& TypeInfoIDispatch();   // IntfPtr<IDispatch>

// The value of an integer variant (VT_I2, VT_I4, VT_I1 to VT_UI8, also by reference): signed types
// sign-extended, unsigned ones not. False for other types and nil references.
bool varArgToInteger(const VARIANTARG& value, int64_t& integer);

// Writes an integer into an integer place (Integer, Cardinal, Int64, Word, Byte, Smallint, Shortint; an
// enumeration or set by its size), cut to the place's width. Raises the invalid-output error for `varType`
// at any other place.
void setAsInteger(const TTypeInfo& placeType, void* place, int64_t value, VARTYPE varType);

// Converts the result variant into the place (see the table of the late-bound call): a Variant place takes
// it whole and leaves the source empty; VT_EMPTY and VT_NULL write nothing; otherwise the value is converted
// by its type and the place's. Raises EvdComObjException "Invalid type(s) for result output [varType = %x]."
// for a combination that does not convert and "Too much recursive calls." for variants referring to
// variants more than 10 deep. Answers whether an interface was written (the caller may wrap it).
bool setOutput(VARIANTARG& source, const TTypeInfo& placeType, void* place);

}  // namespace vd
