// Reading one file out of a compiled HTML Help file (".chm"): the memo manager takes the help contents
// ("toc.hhc") out of the product's help file this way to offer its topics to help links, and the help viewer
// its pages. The file's structure is checked first (CompiledHelpCheck.h): CHMLib sees only a file whose every
// road ends inside it. The reading runs on a worker thread, in blocks of 32 LZX blocks, with a bound on its
// time; the user-interface thread meanwhile goes on serving its events (the window paints and answers).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/common/vdOle.h"

namespace vd {

class TStream;

// Storage result codes that the extraction raises.
inline constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002);
inline constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001E);
inline constexpr HRESULT STG_E_INVALIDHEADER = static_cast<HRESULT>(0x800300FB);
inline constexpr HRESULT STG_E_DOCFILETOOLARGE = static_cast<HRESULT>(0x80030111);

// The largest inner file the extraction reads; a larger one is refused before it is read.
inline constexpr int64_t kCHMMaxInnerFileSize = 64 * 1024 * 1024;
// The longest the extraction of one inner file may take; a slower one is stopped and refused.
inline constexpr std::chrono::milliseconds kCHMReadTimeLimit{20000};

// A help file refused for its contents or its time: the message names the file and says why.
class ECompiledHelpError : public EOleSysError {
 public:
  ECompiledHelpError(const std::string& message, HRESULT errorCode)
      : EOleSysError(message, errorCode, "EOleSysError") {}
};

// Reads the inner file (a path inside the help file such as "toc.hhc" or "/html/intro.htm"; "\" counts as
// "/", letter case is ignored) whole into `buffer`, and its length into `size`. The buffer is emptied first.
// False for an empty help-file path or inner path. Raises EOleSysError when the help file cannot be opened
// (STG_E_FILENOTFOUND when it does not exist, STG_E_INVALIDHEADER when it is no compiled help file), when it
// holds no such inner file (STG_E_FILENOTFOUND), when the inner file cannot be read (STG_E_READFAULT) or
// is larger than kCHMMaxInnerFileSize (STG_E_DOCFILETOOLARGE). A file whose structure is unsound raises
// ECompiledHelpError with STG_E_INVALIDHEADER, a reading that takes longer than kCHMReadTimeLimit with
// STG_E_READFAULT.
bool CHMExtractFileToBuf(const std::u16string& helpFile, const std::u16string& innerPath, std::vector<uint8_t>& buffer,
                         int64_t& size);

// How the calling thread waits for the worker that reads: on the user-interface thread serving its events
// (the window paints and answers), or blocked until the worker ends or the limit comes; another thread
// always blocks.
enum class TCHMWait { serveEvents, block };

// The inner file's bytes, read within `limit` (the same errors as CHMExtractFileToBuf, which waits serving
// the events). Wait with `block` where serving events could run code that waits for what the caller holds.
std::vector<uint8_t> CHMReadInnerFile(const std::u16string& helpFile, const std::u16string& innerPath,
                                      std::chrono::milliseconds limit = kCHMReadTimeLimit,
                                      TCHMWait wait = TCHMWait::serveEvents);

// The same, written into the stream at its position; every failure, of the help file or of the stream,
// gives false.
bool CHMExtractFileToStream(const std::u16string& helpFile, const std::u16string& innerPath, TStream& stream);

}  // namespace vd
