#include "lib/richmemo/spell/HtmlHelpProcessing.h"

#include <chm_lib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "lib/common/vdDispatcher.h"
#include "lib/common/vdStreams.h"
#include "lib/richmemo/spell/CompiledHelpCheck.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

// The inner file is read in blocks of 32 of the compressed section's blocks (1 MiB); between two the reading
// may be stopped.
constexpr int64_t kBlockSize = 32 * kCHMLzxBlockLength;

struct ChmCloser {
  void operator()(chmFile* file) const { chm_close(file); }
};
using ChmHandle = std::unique_ptr<chmFile, ChmCloser>;

struct FileCloser {
  void operator()(int* fd) const {
    ::close(*fd);
    delete fd;
  }
};

std::string innerPathOf(const std::u16string& innerPath) {
  std::string path = platform::fromWide(innerPath, platform::CP_UTF8);
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

std::string nameOf(const std::filesystem::path& file) { return "\"" + file.string() + "\""; }

// Reads the inner file into `buffer`; stops between blocks once `stop` says so.
void readInnerFile(const std::u16string& helpFile, const std::u16string& innerPath, std::vector<uint8_t>& buffer,
                   const std::stop_token& stop) {
  const std::filesystem::path file(helpFile);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EOleSysError(STG_E_FILENOTFOUND);
  const std::unique_ptr<int, FileCloser> opened(new int(fd));
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) throw EOleSysError(STG_E_FILENOTFOUND);
  const std::string fault = compiledHelpFault(fd, static_cast<uint64_t>(status.st_size));
  if (!fault.empty())
    throw ECompiledHelpError("The help file " + nameOf(file) + " is not read: " + fault + ".", STG_E_INVALIDHEADER);
  // CHMLib opens the file that was checked, not whatever may stand under its name by now.
  ChmHandle chm(chm_open(("/proc/self/fd/" + std::to_string(fd)).c_str()));
  if (!chm) throw EOleSysError(STG_E_INVALIDHEADER);

  const std::string path = innerPathOf(innerPath);
  if (path.size() > CHM_MAX_PATHLEN) throw EOleSysError(STG_E_FILENOTFOUND);
  chmUnitInfo unit{};
  if (chm_resolve_object(chm.get(), path.c_str(), &unit) != CHM_RESOLVE_SUCCESS) throw EOleSysError(STG_E_FILENOTFOUND);
  // The length is checked to lie inside the file or its compressed section; still the buffer grows by blocks as
  // they come, so that a file which promises much and delivers little never holds much memory.
  if (unit.length > static_cast<LONGUINT64>(kCHMMaxInnerFileSize)) throw EOleSysError(STG_E_DOCFILETOOLARGE);

  const auto length = static_cast<int64_t>(unit.length);
  int64_t done = 0;
  while (done < length) {
    if (stop.stop_requested()) return;
    const int64_t block = std::min(kBlockSize, length - done);
    buffer.resize(static_cast<size_t>(done + block));
    const LONGINT64 got = chm_retrieve_object(chm.get(), &unit, buffer.data() + done, static_cast<LONGUINT64>(done),
                                              static_cast<LONGINT64>(block));
    // A unit that delivers less than its directory entry promises is damaged.
    if (got != block) throw EOleSysError(STG_E_READFAULT);
    done += got;
  }
}

}  // namespace

std::vector<uint8_t> CHMReadInnerFile(const std::u16string& helpFile, const std::u16string& innerPath,
                                      std::chrono::milliseconds limit, TCHMWait wait) {
  struct Reading {
    std::vector<uint8_t> bytes;
    std::exception_ptr error;
    std::atomic<bool> done{false};
    std::mutex lock;
    std::condition_variable ended;
  };
  auto reading = std::make_shared<Reading>();
  std::jthread worker([reading, helpFile, innerPath](const std::stop_token& stop) {
    try {
      readInnerFile(helpFile, innerPath, reading->bytes, stop);
    } catch (...) {
      reading->error = std::current_exception();
    }
    {
      std::lock_guard guard(reading->lock);
      reading->done = true;
    }
    reading->ended.notify_all();
  });
  const auto deadline = std::chrono::steady_clock::now() + limit;
  IvdDispatcher& dispatcher = vdDispatcher();
  if (wait == TCHMWait::serveEvents && dispatcher.isUIThread()) {
    // The window goes on painting and answering while the worker reads.
    dispatcherWaitUntil(dispatcher,
                        [&] { return reading->done.load() || std::chrono::steady_clock::now() >= deadline; });
  } else {
    std::unique_lock guard(reading->lock);
    reading->ended.wait_until(guard, deadline, [&] { return reading->done.load(); });
  }
  if (!reading->done.load()) {
    // The reading stops at its next block; CHMLib, on a checked file, ends every block.
    worker.request_stop();
    worker.join();
    throw ECompiledHelpError("Reading \"" + platform::fromWide(innerPath, platform::CP_UTF8) +
                                 "\" out of the help file " + nameOf(std::filesystem::path(helpFile)) +
                                 " took longer than " + std::to_string(limit.count()) + " ms and was given up.",
                             STG_E_READFAULT);
  }
  worker.join();
  if (reading->error) std::rethrow_exception(reading->error);
  return std::move(reading->bytes);
}

bool CHMExtractFileToBuf(const std::u16string& helpFile, const std::u16string& innerPath, std::vector<uint8_t>& buffer,
                         int64_t& size) {
  buffer.clear();
  size = 0;
  if (helpFile.empty() || innerPath.empty()) return false;
  buffer = CHMReadInnerFile(helpFile, innerPath);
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
