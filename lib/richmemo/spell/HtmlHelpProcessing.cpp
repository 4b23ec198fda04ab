#include "lib/richmemo/spell/HtmlHelpProcessing.h"

#include <chm_lib.h>

#include <filesystem>
#include <memory>

#include "lib/common/vdScopeGuard.h"
#include "lib/common/vdStreams.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

// The inner file is read in blocks of this size; reading stops after the first block that comes back short.
constexpr int64_t kBlockSize = 64;

struct ChmCloser {
  void operator()(chmFile* file) const { chm_close(file); }
};
using ChmHandle = std::unique_ptr<chmFile, ChmCloser>;

std::string innerPathOf(const std::u16string& innerPath) {
  std::string path = platform::fromWide(innerPath, platform::CP_UTF8);
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

void readInnerFile(const std::u16string& helpFile, const std::u16string& innerPath, std::vector<uint8_t>& buffer) {
  const std::filesystem::path file(helpFile);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) throw EOleSysError(STG_E_FILENOTFOUND);
  ChmHandle chm(chm_open(file.c_str()));
  if (!chm) throw EOleSysError(STG_E_INVALIDHEADER);

  const std::string path = innerPathOf(innerPath);
  if (path.size() > CHM_MAX_PATHLEN) throw EOleSysError(STG_E_FILENOTFOUND);
  chmUnitInfo unit{};
  if (chm_resolve_object(chm.get(), path.c_str(), &unit) != CHM_RESOLVE_SUCCESS) throw EOleSysError(STG_E_FILENOTFOUND);
  // The directory's length is outside data: check it before anything is read, never allocate by it.
  if (unit.length > static_cast<LONGUINT64>(kCHMMaxInnerFileSize)) throw EOleSysError(STG_E_DOCFILETOOLARGE);

  int64_t done = 0;
  for (;;) {
    buffer.resize(static_cast<size_t>(done + kBlockSize));
    const LONGINT64 got = chm_retrieve_object(chm.get(), &unit, buffer.data() + done,
                                              static_cast<LONGUINT64>(done), kBlockSize);
    if (got < 0) throw EOleSysError(STG_E_READFAULT);
    done += got;
    if (got < kBlockSize) break;
  }
  buffer.resize(static_cast<size_t>(done));
  // A unit that delivers less than its directory entry promises is damaged.
  if (static_cast<LONGUINT64>(done) != unit.length) throw EOleSysError(STG_E_READFAULT);
}

}  // namespace

bool CHMExtractFileToBuf(const std::u16string& helpFile, const std::u16string& innerPath,
                         std::vector<uint8_t>& buffer, int64_t& size) {
  buffer.clear();
  size = 0;
  if (helpFile.empty() || innerPath.empty()) return false;
  TScopeGuard clearBufferOnFailure([&buffer] { buffer.clear(); });
  readInnerFile(helpFile, innerPath, buffer);
  clearBufferOnFailure.dismiss();
  size = static_cast<int64_t>(buffer.size());
  return true;
}

bool CHMExtractFileToStream(const std::u16string& helpFile, const std::u16string& innerPath, TStream& stream) {
  try {
    std::vector<uint8_t> buffer;
    int64_t size = 0;
    if (!CHMExtractFileToBuf(helpFile, innerPath, buffer, size)) return false;
    if (size > 0) stream.WriteBuffer(buffer.data(), size);
    return true;
  } catch (const EOleSysError&) {
    return false;
  } catch (const EStreamError&) {
    return false;
  }
}

}  // namespace vd
