// A text dump of a document and its style sheet: one line per item (kind, paragraph and line flags, style
// numbers, tag, name, text and the kind's own properties), table cells indented under their table, then
// every style with its properties. Tests compare documents by it; two documents with equal dumps show the
// same. Item identities are not in it.
#pragma once

#include <string>

namespace vd {

class TCustomRVData;
class TRVStyle;

std::string DumpItems(const TCustomRVData& data);
std::string DumpStyles(const TRVStyle& sheet);
// Items, then the styles of the document's sheet.
std::string DumpDocument(const TCustomRVData& data);

}  // namespace vd
