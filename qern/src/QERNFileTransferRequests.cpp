/*
 * Turns live transfer requests into plain entries and carries those to the queue file and back.
 * The writer saves a list of entries as XML and the reader rebuilds the list in the same order;
 * both raise EQERNTransferQueueError on failure. A request's pointer to its transfer is shared
 * state, read and cleared under QERNGlobalLock. Separately from the queue, modifiedCopyPath builds
 * the path of a user's modified file piece by piece from the record and server names.
 */
#include "qern/src/QERNFileTransferRequests.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include <pugixml.hpp>

#include "lib/common/tools.h"
#include "platform/CodePage.h"

namespace vd {

namespace fs = std::filesystem;

// The match is exact and case-sensitive, so "open", "save", "openFromPath" and an empty action all
// count as foreground.
bool isBackgroundAction(std::string_view action) {
  return action == kFTActionSync || action == kFTActionStore || action == kFTActionSaveToDisk;
}

// ---- TQERNFileTransferRequest ---------------------------------------------------------------------------

TQERNFileTransferRequest::~TQERNFileTransferRequest() {
  // In this body transfer_ still exists and virtual calls still reach this class's
  // objectDestroyed; once the base destructor runs, neither holds.
  beforeDestruction();
}

TQERNObject* TQERNFileTransferRequest::transfer() const {
  // The lock covers only the read of the pointer and does not keep the transfer alive for the
  // caller.
  std::lock_guard guard(QERNGlobalLock());
  return transfer_;
}

void TQERNFileTransferRequest::setTransfer(TQERNObject* transfer) {
  QERNAssignObjectToSelfObjectVarAndNotify(this, transfer_, transfer);
}

void TQERNFileTransferRequest::objectDestroyed(TQERNObject* other) {
  {
    std::lock_guard guard(QERNGlobalLock());
    // The comparison matters because another object may be the one going, and a transfer set since
    // then must stay.
    if (other == transfer_) transfer_ = nullptr;
  }
  TQERNObject::objectDestroyed(other);
}

// Error text, retry count and position are not carried over, so a restored request begins without
// them.
TQERNTransferQueueEntry queueEntryOf(const TQERNFileTransferRequest& request) {
  TQERNTransferQueueEntry entry;
  entry.localName = request.localName;
  entry.originalFileName = request.originalFileName;
  entry.serverFileName = request.serverName;
  entry.action = request.action;
  entry.deleteOnFinish = request.deleteOnFinish;
  entry.uploader = request.uploader;
  entry.saveToPath = request.saveToPath;
  entry.recordServerId = request.recordServerId;
  // New, running and done requests are all stored as waiting: a transfer running at save time (2)
  // becomes 1, while 3 and 4 stay.
  entry.state = request.state == ftrsPaused || request.state == ftrsFailed ? request.state : std::uint8_t(ftrsWaiting);
  return entry;
}

// ---- Queue file -----------------------------------------------------------------------------------------

namespace {

std::string utf8Of(std::u16string_view text) { return platform::fromWide(text, platform::CP_UTF8); }
// 8-bit texts pass through UTF-16 in both directions, here on writing and in ansiOfUtf8 on
// reading.
std::string utf8OfAnsi(std::string_view text) { return utf8Of(platform::toWide(text)); }
std::u16string wideOfUtf8(const char* text) { return platform::toWide(text, platform::CP_UTF8); }
std::string ansiOfUtf8(const char* text) { return platform::fromWide(wideOfUtf8(text)); }

const char* boolText(bool value) { return value ? "True" : "False"; }
// Anything else is false, including "TRUE" and the empty text of a missing element. The writer
// itself produces only "True" and "False".
bool boolOf(const char* text) {
  const std::string value = text;
  return value == "True" || value == "true" || value == "1" || value == "T" || value == "Y";
}

void addChild(pugi::xml_node& parent, const char* name, const std::string& utf8) {
  // The text goes in raw, since pugixml escapes markup characters when it saves.
  parent.append_child(name).text().set(utf8.c_str());
}

}  // namespace

void writeTransferQueueFile(const fs::path& file, const std::vector<TQERNTransferQueueEntry>& entries) {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = document.append_child("transfers");
  for (const TQERNTransferQueueEntry& entry : entries) {
    pugi::xml_node element = root.append_child("file");
    addChild(element, "localName", utf8Of(entry.localName));
    addChild(element, "originalFileName", utf8Of(entry.originalFileName));
    addChild(element, "serverFileName", utf8OfAnsi(entry.serverFileName));
    addChild(element, "action", utf8OfAnsi(entry.action));
    addChild(element, "deleteOnFinish", boolText(entry.deleteOnFinish));
    addChild(element, "uploader", boolText(entry.uploader));
    addChild(element, "saveToPath", utf8OfAnsi(entry.saveToPath));
    addChild(element, "recordServerId", utf8OfAnsi(entry.recordServerId));
    // to_string promotes the 8-bit state to int, so the element holds the digit "3" or "4", which
    // the reader compares as text.
    if (entry.state == ftrsPaused || entry.state == ftrsFailed) addChild(element, "state", std::to_string(entry.state));
  }

  std::error_code error;
  // A failure here is not checked, because opening the temporary file below then fails and raises
  // the error.
  if (!file.parent_path().empty()) fs::create_directories(file.parent_path(), error);
  // The temporary name lies beside the target, such as transfers.vdf.~new, so the rename stays
  // within one folder.
  fs::path temporary = file;
  temporary += ".~new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (out) document.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    // Flushing before the test brings out write errors that would otherwise stay in the buffer
    // until the stream closes.
    out.flush();
    if (!out) {
      // Windows does not normally delete a file that is still open, so the stream is closed first.
      out.close();
      fs::remove(temporary, error);
      throw EQERNTransferQueueError("Can't write the transfer queue " + file.string());
    }
  }
  fs::rename(temporary, file, error);
  if (error) {
    fs::remove(temporary, error);
    throw EQERNTransferQueueError("Can't write the transfer queue " + file.string());
  }
}

std::vector<TQERNTransferQueueEntry> readTransferQueueFile(const fs::path& file) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  if (error) throw EQERNTransferQueueError("Can't read the transfer queue " + file.string());
  // The size is tested before parsing because pugixml loads the whole document into memory. A file
  // of exactly the limit is still accepted.
  if (size > kQERNMaxTransferQueueFileSize) {
    throw EQERNTransferQueueError("The transfer queue " + file.string() + " is too large (" +
                                  std::to_string(size) + " bytes)");
  }
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_file(file.c_str(), pugi::parse_default, pugi::encoding_auto);
  if (!parsed) {
    throw EQERNTransferQueueError("The transfer queue " + file.string() + " is broken at offset " +
                                  std::to_string(parsed.offset) + ": " + parsed.description());
  }
  const pugi::xml_node root = document.child("transfers");
  // A "transfers" element without children is valid and gives an empty list; only a missing root
  // is an error.
  if (!root) throw EQERNTransferQueueError("The transfer queue " + file.string() + " has no \"transfers\" element");

  std::vector<TQERNTransferQueueEntry> entries;
  for (const pugi::xml_node element : root.children("file")) {
    TQERNTransferQueueEntry entry;
    // child_value gives an empty string, not null, for a missing element, so absent fields read as
    // empty or false.
    entry.localName = wideOfUtf8(element.child_value("localName"));
    entry.originalFileName = wideOfUtf8(element.child_value("originalFileName"));
    entry.serverFileName = ansiOfUtf8(element.child_value("serverFileName"));
    entry.action = ansiOfUtf8(element.child_value("action"));
    entry.deleteOnFinish = boolOf(element.child_value("deleteOnFinish"));
    entry.uploader = boolOf(element.child_value("uploader"));
    entry.saveToPath = ansiOfUtf8(element.child_value("saveToPath"));
    entry.recordServerId = ansiOfUtf8(element.child_value("recordServerId"));
    const std::string state = element.child_value("state");
    // Any other or missing state leaves the entry's default, ftrsWaiting.
    if (state == "3") entry.state = ftrsPaused;
    if (state == "4") entry.state = ftrsFailed;
    if (entry.serverFileName.empty()) continue;
    entries.push_back(std::move(entry));
  }
  return entries;
}

// ---- Paths ----------------------------------------------------------------------------------------------

namespace {

// The relative path below the folder, "\\" and "/" as delimiters; raises EUnsafeFileName for a path that
// would lead out of it (absolute, a drive, "..") or is empty.
fs::path safeRelativePath(const fs::path& homeFolder, std::u16string_view localPath) {
  fs::path result = homeFolder;
  bool any = false;
  std::size_t start = 0;
  // For "id\a.txt" (8 characters) the pieces start at 0 and 3, then start becomes 9 and the loop
  // ends.
  while (start <= localPath.size()) {
    std::size_t end = localPath.find_first_of(u"\\/", start);
    if (end == std::u16string_view::npos) end = localPath.size();
    const std::u16string_view element = localPath.substr(start, end - start);
    const bool first = start == 0;
    // Moved on before the checks, so that a skipped piece cannot repeat forever; first must be
    // taken before this.
    start = end + 1;
    if (element.empty() || element == u".") {
      // A leading delimiter would make the name absolute.
      if (first && end < localPath.size()) throw EUnsafeFileName("The server file name leads out of its folder");
      // Doubled and trailing delimiters add nothing: "a\\b\" gives a/b below the folder.
      continue;
    }
    // A drive form ("C:") would leave the folder too.
    if (element == u".." || (first && element.size() >= 2 && element[1] == u':')) {
      throw EUnsafeFileName("The server file name leads out of its folder");
    }
    result /= fs::path(std::u16string(element));
    any = true;
  }
  // Input such as "" or "." adds no piece, and without this test the folder itself would be
  // returned as a file.
  if (!any) throw EUnsafeFileName("The server file name is empty");
  return result;
}

}  // namespace

fs::path modifiedCopyPath(const fs::path& userFolder, const std::string& recordServerId,
                          const std::string& serverName) {
  // An empty server name would otherwise yield the record's folder instead of a file.
  if (userFolder.empty() || recordServerId.empty() || serverName.empty()) return {};
  try {
    return safeRelativePath(userFolder / kQERNModifiedFilesFolderName,
                             platform::toWide(recordServerId) + u"\\" + platform::toWide(serverName));
  } catch (const EUnsafeFileName&) {
    // A refused name looks the same to the caller as a missing one: an empty path. A path that is
    // returned says nothing about whether the file exists.
    return {};
  }
}

}  // namespace vd
