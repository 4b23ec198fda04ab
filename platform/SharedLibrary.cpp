/*
 * Holds one dlopen handle, null when nothing is loaded, and passes it on by moving. A failed load
 * leaves its reason in error_, while symbol tells of failure only by nullptr. Addresses from
 * symbol must not be used after unload, another load or the object's end.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace vd::platform {

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    unload();
    handle_ = std::exchange(other.handle_, nullptr);
    error_ = std::move(other.error_);
  }
  return *this;
}

bool SharedLibrary::load(const std::filesystem::path& fileName) {
  unload();
  error_.clear();
  if (fileName.empty()) {
    error_ = "no file name";
    return false;
  }
  // A name without a folder would make dlopen search the system's library folders.
  std::filesystem::path path = fileName.has_parent_path() ? fileName : std::filesystem::path(".") / fileName;
  // RTLD_NOW resolves the library's undefined symbols here, so a missing function fails the load
  // instead of a later call.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* message = dlerror();
    error_ = message ? message : "cannot be loaded";
    return false;
  }
  return true;
}

void SharedLibrary::unload() {
  if (handle_) dlclose(std::exchange(handle_, nullptr));
}

void* SharedLibrary::symbol(const char* name) const {
  if (!handle_ || !name) return nullptr;
  return dlsym(handle_, name);
}

}  // namespace vd::platform
