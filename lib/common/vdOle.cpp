/*
 * Turns COM failure codes into EOleSysError exceptions through a replaceable check. vdOleCheck
 * takes the process-wide hook from a slot guarded by a lock and runs it, or falls back to
 * OleCheck, which throws for negative codes only.
 */
#include "lib/common/vdOle.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace vd {
namespace {

// The system's texts for the common codes, without their final period as the run time shows them.
std::string oleErrorText(HRESULT code) {
  switch (code) {
    case E_NOTIMPL: return "Not implemented";
    case E_POINTER: return "Invalid pointer";
    case E_FAIL: return "Unspecified error";
    case E_UNEXPECTED: return "Catastrophic failure";
    case E_ACCESSDENIED: return "Access is denied";
    case E_OUTOFMEMORY: return "Not enough storage is available to complete this operation";
    case E_INVALIDARG: return "The parameter is incorrect";
    // 0x80004002 is not listed, so it gives "OLE error 80004002".
    default: {
      char text[32];
      std::snprintf(text, sizeof text, "OLE error %.8X", static_cast<unsigned>(code));
      return text;
    }
  }
}

// Never deleted, so checks made during static destruction still find a live lock.
std::mutex& hookLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::shared_ptr<const TOleCheckHook>& hookSlot() {
  static auto* slot = new std::shared_ptr<const TOleCheckHook>;
  return *slot;
}

}  // namespace

EOleSysError::EOleSysError(HRESULT errorCode)
    : Exception(oleErrorText(errorCode), "EOleSysError"), errorCode_(errorCode) {}

void OleCheck(HRESULT result) {
  if (Failed(result)) throw EOleSysError(result);
}

void setOleCheckHook(TOleCheckHook hook) {
  std::shared_ptr<const TOleCheckHook> slot;
  // An empty hook leaves the slot null, which sends vdOleCheck to OleCheck.
  if (hook) slot = std::make_shared<const TOleCheckHook>(std::move(hook));
  std::lock_guard guard(hookLock());
  hookSlot() = std::move(slot);
}

void vdOleCheck(HRESULT result) {
  std::shared_ptr<const TOleCheckHook> hook;
  {
    std::lock_guard guard(hookLock());
    // This copy keeps the hook alive once the lock is released, so a running hook may itself call
    // setOleCheckHook.
    hook = hookSlot();
  }
  if (hook) {
    (*hook)(result);
  } else {
    OleCheck(result);
  }
}

}  // namespace vd
