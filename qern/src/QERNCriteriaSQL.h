// Criteria chains as the SQL of a local query. Values of types 2 to 8 always travel as bound parameters
// (placeholders prefix + "X" + number, numbered by the parameters already collected); field names, aliases,
// function names and field values (type 1) go into the text as they are, so they are checked first: names
// of letters, digits, "_" and "." only, and operators of the known set. A chain that breaks this is refused
// with QERNException before any text is built.
#pragma once

#include <string>
#include <string_view>

#include "qern/src/QERNCriteria.h"

namespace vd {

inline constexpr const char* SQERNUnsafeSQLName = "QERN: Name can't be used in SQL: ";
inline constexpr const char* SQERNUnsafeSQLOperator = "QERN: Operator can't be used in SQL: ";
inline constexpr const char* SQERNUnsafeSQLValue = "QERN: Value can't be written into SQL text: ";

// Non-empty and only letters, digits, "_" and ".".
bool isSafeSQLName(std::string_view name);
// Refuses a chain whose field names, aliases, function names, type-1 values or operators would change what
// its SQL does (buildChainSQL and getConditionText write them as they are).
void checkSQLChain(const TChainItem* chain);
// For chains rendered through getConditionText (select lists, groupings, orderings, joins): checkSQLChain,
// and besides a typed value (types 2 to 8) is refused, since condition texts quote values without escaping.
void checkSQLConditionChain(const TChainItem* chain);

// The chain's SQL for the server of the context (its text encoding shapes the patterns of wide-form values,
// its time difference is the parameter of "gd" conditions): checkSQLChain, then each item's buildSQL joined
// by " " + separator + " " (items without SQL left out); the bound parameters are appended to parameters.
std::string buildChainSQL(const TQERNCriteriaContext& context, const TChainItem* chain, TQERNSQLParameters& parameters,
                          std::string_view separator, std::string_view parameterPrefix, char quote);

}  // namespace vd
