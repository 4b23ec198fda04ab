// COM result codes and the one check every caller of a COM-style interface makes: vdOleCheck raises for a
// failure code through a routine that the error-reporting subsystem may replace. IStream is the byte-stream
// interface that such callers hand around (a host's stream of media data, for example).
#pragma once

#include <cstdint>
#include <functional>

#include "lib/common/vdExceptions.h"
#include "lib/common/vdInterfaces.h"

namespace vd {

using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);

inline constexpr bool Succeeded(HRESULT result) { return result >= 0; }
inline constexpr bool Failed(HRESULT result) { return result < 0; }

// The run time's OLE error: the failure code and the system's text for it ("OLE error %.8X" when it has
// none).
class EOleSysError : public Exception {
 public:
  explicit EOleSysError(HRESULT errorCode);
  HRESULT ErrorCode() const { return errorCode_; }

 protected:
  // For the classes that word their own message and name themselves.
  EOleSysError(const std::string& message, HRESULT errorCode, const char* className)
      : Exception(message, className), errorCode_(errorCode) {}

 private:
  HRESULT errorCode_;
};

// The run time's standard check: raises EOleSysError for a failure code, nothing otherwise.
void OleCheck(HRESULT result);

// Receives every code given to vdOleCheck while installed.
using TOleCheckHook = std::function<void(HRESULT result)>;
// Installs the checking routine; an empty one puts OleCheck back.
void setOleCheckHook(TOleCheckHook hook);
// Hands the code to the installed routine, or to OleCheck when none is installed.
void vdOleCheck(HRESULT result);

// Where Seek counts from (the same numbers as soBeginning, soCurrent, soEnd).
inline constexpr uint32_t STREAM_SEEK_SET = 0;
inline constexpr uint32_t STREAM_SEEK_CUR = 1;
inline constexpr uint32_t STREAM_SEEK_END = 2;

// A byte stream with COM's calling convention: each call answers a result code, and the counts moved or the
// new position come back through the last argument (which may be nil).
class IStream : public virtual IInterface {
 public:
  virtual HRESULT Read(void* buffer, uint32_t count, uint32_t* bytesRead) = 0;
  virtual HRESULT Write(const void* buffer, uint32_t count, uint32_t* bytesWritten) = 0;
  virtual HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) = 0;
};

}  // namespace vd
