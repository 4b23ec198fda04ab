// A rich-view document written as RTF that word processors read: fonts and colours of the text styles,
// paragraph formats, lists in list tables with their marker texts, PNG and JPEG pictures, tables with
// merged cells, links as HYPERLINK fields. Text outside ASCII goes as \uN with a fallback byte in the
// font's code page, so readers without Unicode still get what their code page can show.
//
//   std::string rtf = SaveRTF(doc);   // LoadRTF (RVRTFReader.h) reads it back to the same items and styles
#pragma once

#include <string>

namespace vd {

class TCustomRVData;

// The container's items (a document or a table cell) as an RTF document.
std::string SaveRTF(const TCustomRVData& data);

}  // namespace vd
