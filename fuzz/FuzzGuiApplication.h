// The Qt GUI application the rich-text fuzz targets read documents under (fonts and formats need one), started
// from LLVMFuzzerInitialize on the offscreen platform.
#pragma once

#include <QGuiApplication>
#include <QtGlobal>

// The sanitizer build (cmake/SanitizerDefaults.cpp) reads fontconfig's configuration with the leak check looking
// away.
extern "C" __attribute__((weak)) void vdReadFontConfigurationExcused();

inline void startFuzzGuiApplication(int* argc, char*** argv) {
  if (vdReadFontConfigurationExcused != nullptr) vdReadFontConfigurationExcused();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(*argc, *argv);
}
