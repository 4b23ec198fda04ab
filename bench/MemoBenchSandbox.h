// The memo benchmarks' shared start: a temporary sandbox (VENDALORE_ROOT) of their own, an offscreen
// QApplication, and a program folder whose "AddictDictionaries" holds Debian's en_US dictionary, so the
// spelling runs as in the program. The sandbox is removed when the benchmark ends.
#pragma once

#include <QApplication>

#include <filesystem>

#include "bench/BenchSandbox.h"
#include "platform/SpecialFolders.h"

class TMemoBenchSandbox {
 public:
  explicit TMemoBenchSandbox(char* programName) : root_(sandbox_.root()) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char* argv[] = {programName, nullptr};
    app_ = new QApplication(argc, argv);
    const std::filesystem::path dictionaries = root_ / "program" / "AddictDictionaries";
    std::filesystem::create_directories(dictionaries);
    for (const char* file : {"en_US.aff", "en_US.dic"})
      std::filesystem::create_symlink(std::filesystem::path("/usr/share/hunspell") / file, dictionaries / file);
    vd::platform::setProgramFolder(root_ / "program");
  }
  TMemoBenchSandbox(const TMemoBenchSandbox&) = delete;
  TMemoBenchSandbox& operator=(const TMemoBenchSandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }

 private:
  TBenchSandbox sandbox_;
  const std::filesystem::path& root_;
  QApplication* app_ = nullptr;  // lives as long as the process: Qt's objects outlive the benchmarks
};
