/*
 * Holds the process-wide window factory and the pointer to the open window, both reached under one
 * mutex. The pointer is not owned: nothing here deletes the window.
 */
#include "qern/src/QERNFileTransfererFormAbstract.h"

#include <mutex>

namespace vd {

namespace {

// Function-local statics are built on first use, so a factory can be registered even during
// another file's static initialisation.
std::mutex& variablesLock() {
  static std::mutex lock;
  return lock;
}

TQERNFileTransfererFormClass& windowClass() {
  static TQERNFileTransfererFormClass value;
  return value;
}

TQERNFileTransfererFormAbstract*& windowInstance() {
  static TQERNFileTransfererFormAbstract* value = nullptr;
  return value;
}

}  // namespace

void setQERNFileTransfererFormClass(TQERNFileTransfererFormClass value) {
  std::lock_guard guard(variablesLock());
  windowClass() = std::move(value);
}

TQERNFileTransfererFormClass QERNFileTransfererFormClass() {
  std::lock_guard guard(variablesLock());
  // Returns a copy, so the caller runs the factory after the lock is released.
  return windowClass();
}

TQERNFileTransfererFormAbstract* QERNFileTransfererFormInstance() {
  std::lock_guard guard(variablesLock());
  return windowInstance();
}

void setQERNFileTransfererFormInstance(TQERNFileTransfererFormAbstract* window) {
  std::lock_guard guard(variablesLock());
  windowInstance() = window;
}

void releaseQERNFileTransfererFormInstance(TQERNFileTransfererFormAbstract* window) {
  std::lock_guard guard(variablesLock());
  // Test and clear share one lock, so no newer window can register in between.
  if (windowInstance() == window) windowInstance() = nullptr;
}

}  // namespace vd
