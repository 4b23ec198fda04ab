// Reading one file out of a compiled HTML Help file (".chm"): the memo manager takes the help contents
// ("toc.hhc") out of the product's help file this way to offer its topics to help links.
#pragma once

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

// Reads the inner file (a path inside the help file such as "toc.hhc" or "/html/intro.htm"; "\" counts as
// "/", letter case is ignored) whole into `buffer`, and its length into `size`. The buffer is emptied first.
// False for an empty help-file path or inner path. Raises EOleSysError when the help file cannot be opened
// (STG_E_FILENOTFOUND when it does not exist, STG_E_INVALIDHEADER when it is no compiled help file), when it
// holds no such inner file (STG_E_FILENOTFOUND), when the inner file cannot be read (STG_E_READFAULT) or
// is larger than kCHMMaxInnerFileSize (STG_E_DOCFILETOOLARGE).
bool CHMExtractFileToBuf(const std::u16string& helpFile, const std::u16string& innerPath,
                         std::vector<uint8_t>& buffer, int64_t& size);

// The same, written into the stream at its position; every failure, of the help file or of the stream,
// gives false.
bool CHMExtractFileToStream(const std::u16string& helpFile, const std::u16string& innerPath, TStream& stream);

}  // namespace vd
