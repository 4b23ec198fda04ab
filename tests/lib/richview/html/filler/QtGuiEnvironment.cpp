// Every test of this folder runs with one QGuiApplication on the offscreen platform (fonts and layout need
// it; nothing here needs widgets).
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

class QtGuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "vd_rvhtml_filler_test";
    static char* argv[] = {name, nullptr};
    app_ = new QGuiApplication(argc, argv);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QGuiApplication* app_ = nullptr;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new QtGuiEnvironment);

}  // namespace
