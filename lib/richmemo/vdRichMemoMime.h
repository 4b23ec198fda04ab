// The MIME type under which the memo puts its own document (VDF text) on the clipboard and in drags.
#pragma once

#include <QString>

#include "lib/richmemo/edit/vdRichMemoClipboardFormats.h"

namespace vd {

inline const QString kRichMemoMimeType = kRichMemoClipboardMimeType;

}  // namespace vd
