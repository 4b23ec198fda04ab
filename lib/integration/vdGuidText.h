// GUIDs as registry keys name them ("{EE05DFE0-5549-11D0-9EA9-0020AF3D82DA}"), for the COM registrations
// that look keys up by class, interface and type-library identifiers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/common/vdStrUtils.h"

namespace vd {

// Upper-case hexadecimal in braces.
std::u16string GUIDToString(const TGUID& guid);
// The GUID of a text in that form (any case); nothing for any other text.
std::optional<TGUID> StringToGUID(std::u16string_view text);
// For the identifiers this code base spells out: raises EConvertError for a malformed text.
TGUID GUIDOf(std::u16string_view text);

}  // namespace vd
