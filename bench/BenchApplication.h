// The offscreen QApplication that the benchmarks on views need: made the first time one asks for it and kept
// for the whole process (Qt's objects outlive the benchmarks). `programName` is its argv[0]; a platform set in
// QT_QPA_PLATFORM is kept.
#pragma once

#include <QApplication>
#include <string>

inline void ensureBenchApplication(const char* programName) {
  static QApplication* app = [programName] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static std::string name = programName;
    static int argc = 1;
    static char* argv[] = {name.data(), nullptr};
    return new QApplication(argc, argv);
  }();
  (void)app;
}
