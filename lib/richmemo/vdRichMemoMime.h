// The MIME type under which the memo puts its own document (VDF text) on the clipboard and in drags.
#pragma once

#include <QString>

namespace vd {

inline const QString kRichMemoMimeType = QStringLiteral("application/x-vendalore-richmemo");

}  // namespace vd
