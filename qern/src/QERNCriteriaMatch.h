// Evaluating criteria locally: whether a record (a chain of parameter items) meets a chain of conditions,
// so that the client can tell whether a change concerns a set of conditions without asking the database.
// Here the helpers that evaluation shares: the LIKE pattern match and the mail-identity comparison that a
// mail module may register.
#pragma once

#include <functional>
#include <string_view>

#include "qern/src/QERNCriteria.h"

namespace vd {

// Decides "isSameMailID" conditions (condition value, record value); without one, values must be equal.
using TQERNMailIdCompare = std::function<bool(std::string_view conditionValue, std::string_view recordValue)>;
void setQERNMailIdCompare(TQERNMailIdCompare compare);

// SQL's LIKE, ignoring case: "%" stands for any run of characters, "_" for one.
bool matchesLikePattern(std::u16string_view value, std::u16string_view pattern);

}  // namespace vd
