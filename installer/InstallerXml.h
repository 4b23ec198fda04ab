// The installer's XML files ("connections.xml", "versions.xml") on pugixml: reading a file in the encoding
// its declaration names, reading and writing element texts in the system code page, and saving a document
// atomically in an 8-bit code page through the folder it lies in (lib/common/vdConfinedFolder.h). Call these
// instead of pugixml's own file routines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "lib/common/vdConfinedFolder.h"

namespace vd {

// Files larger than this are refused before anything is read.
inline constexpr uint64_t kMaxInstallerXmlSize = 64ull * 1024 * 1024;

// Loads the file into the document. The text is decoded by its byte-order mark, else by the declaration's
// encoding (UTF-8, "windows-NNNN", "cpNNNN", "iso-8859-1"/"latin1"); a declaration naming any other 8-bit
// encoding, or none with bytes that are not UTF-8, counts as the system code page. False (with the reason in
// `error` when given) for a missing, unreadable, too large or malformed file (a second root element
// included); the document is then empty.
bool loadXmlFile(const std::filesystem::path& file, pugi::xml_document& document, std::string* error = nullptr);

// What was wrong with a file that did not load, for a message that says it.
enum class TXmlProblem {
  none,
  unreadable,  // missing, unreadable or too large
  notXml,      // no element at all (a text, an error page)
  cutShort,    // the text ends before its elements are closed
  secondRoot,  // a second root element after the first
  malformed,   // any other fault
};
bool loadXmlFile(const std::filesystem::path& file, pugi::xml_document& document, std::string* error,
                 TXmlProblem* problem);
// The same for a file of a folder of the program (one name): a link or anything else but a plain file at the
// name is never followed, and loads nothing.
bool loadXmlFile(const TConfinedFolder& folder, const std::string& name, pugi::xml_document& document,
                 std::string* error = nullptr);
// The same for the file's bytes, read by the caller.
bool loadXmlText(std::string bytes, pugi::xml_document& document, std::string* error = nullptr,
                 TXmlProblem* problem = nullptr);

// The document as a file holds it: the declaration version "1.0" and the code page's encoding name
// ("windows-1252"); characters the code page cannot hold are written as character references.
std::string xmlFileText(const pugi::xml_document& document, unsigned codePage = 1252);
// Writes the document (xmlFileText) as the file of that name in the folder: the new file takes the old one's
// place by a rename, and a link at the name is replaced, never written through (TConfinedFolder::replaceFile).
// False when it cannot be written (the old file is then untouched).
bool saveXmlFile(const pugi::xml_document& document, const TConfinedFolder& folder, const std::string& name,
                 unsigned codePage = 1252);

// Texts between the document (UTF-8) and the program (8-bit in the system code page).
std::string fromXmlText(const char* utf8);
std::string toXmlText(std::string_view text);

// The text of the named child element in the system code page; `missing` when there is no such element.
std::string childText(const pugi::xml_node& node, const char* name, std::string_view missing = {});
// Sets the text of the named child element, adding the element when missing.
void setChildText(pugi::xml_node& node, const char* name, std::string_view text);

}  // namespace vd
