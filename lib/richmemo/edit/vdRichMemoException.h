// The exception the memo control and its editor raise for refused parameters and unsupported memo kinds
// ("Invalid parameters.", "Not implemented.", "Invalid stream character encoding.").
#pragma once

#include "lib/common/vdExceptions.h"

namespace vd {

VD_DECLARE_EXCEPTION(VDRichMemoException, Exception);

}  // namespace vd
