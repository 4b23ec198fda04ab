// Loading a shared library and looking up its exported entry points, for code written against
// LoadLibrary/GetProcAddress/FreeLibrary (the COM libraries' registration entry points). The library stays
// loaded while its SharedLibrary lives.
#pragma once

#include <filesystem>
#include <string>

namespace vd::platform {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary() { unload(); }
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;

  // Loads the file (a path; never looked up in the system's folders); false, with error() telling why, when
  // it is missing or not a library this process can load. A loaded library is unloaded first.
  bool load(const std::filesystem::path& fileName);
  void unload();
  bool isLoaded() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }

  // The address of an exported symbol; nullptr when the library does not export it.
  void* symbol(const char* name) const;
  template <typename Function>
  Function entry(const char* name) const {
    return reinterpret_cast<Function>(symbol(name));
  }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace vd::platform
