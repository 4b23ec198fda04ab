// One Qt application object on the offscreen platform for every test of a program: a QApplication for the
// programs that test widgets (QtAppEnvironment.cpp), a QGuiApplication for those whose code needs fonts and
// layout but must not reach Qt Widgets (QtGuiEnvironment.cpp), so that linking the environment adds no
// dependency the code under test does not have. A program links one of the two object libraries.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

namespace vd::test {

template <class Application>
class TQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "vendalore_tests";
    static char* argv[] = {name, nullptr};
    app_ = new Application(argc, argv);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  Application* app_ = nullptr;
};

}  // namespace vd::test
