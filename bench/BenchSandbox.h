// A sandbox of a benchmark's own: a fresh folder under the temporary folder that VENDALORE_ROOT names, so that
// nothing the benchmark does touches the real home folder, removed when the object goes (keep one as a
// function-local static for the whole process).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

class TBenchSandbox {
 public:
  TBenchSandbox() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vendalore-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = pattern;
    ::setenv("VENDALORE_ROOT", root_.c_str(), 1);
  }
  ~TBenchSandbox() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TBenchSandbox(const TBenchSandbox&) = delete;
  TBenchSandbox& operator=(const TBenchSandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};
