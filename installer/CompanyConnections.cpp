/*
 * Reads company records from an XML document in a caller-given folder and writes single records
 * back. Both routines open the folder first and reach the file by its bare name through that
 * handle. Storing loads the whole document, changes or appends one row and saves everything again,
 * so the other rows survive. Nothing is kept in memory between calls.
 */
#include "installer/CompanyConnections.h"

#include <cerrno>
#include <system_error>

#include "installer/InstallerXml.h"
#include "lib/common/vdConfinedFolder.h"
#include "lib/common/vdExceptions.h"
#include "lib/common/vdStrUtils.h"
#include "platform/CodePage.h"

namespace vd {

namespace fs = std::filesystem;

namespace {

// The element is looked for first because childText returns a plain string, which cannot tell an
// absent element from an empty one.
std::optional<std::string> optionalChild(const pugi::xml_node& row, const char* name) {
  if (!row.child(name)) return std::nullopt;
  return childText(row, name);
}

bool isSameFileName(std::string_view a, std::string_view b) {
  return WideSameText(platform::toWide(a), platform::toWide(b));
}

}  // namespace

std::vector<TCompanyConnection> loadConnections(const fs::path& folder) {
  std::vector<TCompanyConnection> connections;
  pugi::xml_document document;
  // A failed load looks the same to the caller as a document without rows.
  if (!loadXmlFile(TConfinedFolder::openNamed(folder), kConnectionsFileName, document)) return connections;
  for (const pugi::xml_node& row : document.document_element().children()) {
    // In pugixml, text and comments can be children too, and without this test each would add a
    // connection. The element's tag is not checked.
    if (row.type() != pugi::node_element) continue;
    connections.push_back({childText(row, "name"), optionalChild(row, "host"), optionalChild(row, "port"),
                           optionalChild(row, "database")});
  }
  return connections;
}

void storeConnection(const fs::path& folder, std::string_view name, std::string_view host, std::string_view port,
                     std::string_view database) {
  const fs::path file = folder / kConnectionsFileName;
  // The file is read, put aside and written through its folder: a link planted at its name is never followed.
  const TConfinedFolder opened = TConfinedFolder::openNamed(folder);
  if (!opened.isOpen()) {
    throw EFCreateError("Cannot create file \"" + file.string() + "\": its folder cannot be opened (" +
                        std::generic_category().message(errno) + ")");
  }
  pugi::xml_document document;
  // A missing file skips the renaming and starts from an empty document. If an existing one cannot
  // be moved aside, the exception leaves before anything is written.
  if (opened.kindOf(kConnectionsFileName) != TConfinedEntryKind::missing &&
      !loadXmlFile(opened, kConnectionsFileName, document)) {
    // Never overwrite what could not be read: the user's other companies may be in it. A link or anything
    // else but a plain file goes aside too, as it is.
    if (!opened.renameFile(kConnectionsFileName, std::string(kConnectionsFileName) + ".bad")) {
      throw EFCreateError("Cannot keep the unreadable file \"" + file.string() +
                          "\" aside: " + std::generic_category().message(errno));
    }
  }
  // An existing root is kept whatever its tag; "data" is only used for a document without one.
  pugi::xml_node root = document.document_element();
  if (!root) root = document.append_child("data");

  pugi::xml_node row;
  // The search stops at the first match, so a later row with the same name stays as it is.
  for (pugi::xml_node candidate : root.children()) {
    if (candidate.type() == pugi::node_element && isSameFileName(childText(candidate, "name"), name)) {
      row = candidate;
      break;
    }
  }
  if (!row) row = root.append_child("row");
  // The name is written on a match too, so a row "ACME" stored again as "Acme" takes the new
  // spelling.
  setChildText(row, "name", name);
  setChildText(row, "host", host);
  setChildText(row, "port", port);
  setChildText(row, "SSL", "");
  setChildText(row, "database", database);
  setChildText(row, "fromNetwork", "");

  if (!saveXmlFile(document, opened, kConnectionsFileName)) {
    throw EFCreateError("Cannot create file \"" + file.string() + "\"");
  }
}

}  // namespace vd
