// The company connections of "connections.xml" beside the program: root "data" with one "row" per company,
// whose child elements name, host, port, SSL, database and fromNetwork hold the values. The welcome page
// lists them (loadConnections); the connection wizard, "/quick=" and the registration run add or replace one
// (storeConnection).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

inline constexpr char kConnectionsFileName[] = "connections.xml";

// One company. A value the row lacks is empty here; the optional ones tell a missing element from an empty
// one, because the main form keeps its current host, port and database for missing ones.
struct TCompanyConnection {
  std::string name;
  std::optional<std::string> host;
  std::optional<std::string> port;
  std::optional<std::string> database;
  bool operator==(const TCompanyConnection&) const = default;
};

// The connections of folder/"connections.xml", one per child element of the root, in file order. Empty when
// the file is missing or cannot be read (a link at its name is not followed).
std::vector<TCompanyConnection> loadConnections(const std::filesystem::path& folder);

// Writes the connection into folder/"connections.xml": the row whose name equals the name (ignoring case,
// as file names compare) gets the values and keeps its place, else a new row is appended. SSL and
// fromNetwork are written empty. A file that cannot be read as XML is kept aside as "connections.xml.bad"
// and a new file is started. The file is read and replaced through the folder: something other than a plain
// file at its name (a link) is never followed, and is kept aside as "connections.xml.bad" as it is. Raises
// EFCreateError when the file cannot be written (the old one is then untouched).
void storeConnection(const std::filesystem::path& folder, std::string_view name, std::string_view host,
                     std::string_view port, std::string_view database);

}  // namespace vd
