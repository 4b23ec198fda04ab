#include "lib/richview/vdRVSmileItem.h"

#include <QString>

namespace vd {

std::string TvdRVSmileItemInfo::DumpProperties() const {
  return " smile=" + std::to_string(SmileIndex) + " smiletext=\"" +
         QString::fromStdU16String(SmileText).toStdString() + "\"";
}

}  // namespace vd
