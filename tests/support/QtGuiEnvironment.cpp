// Every test of a program that links this file runs with one QGuiApplication on the offscreen platform: fonts
// and layout need it, and the code under test must not need widgets.
#include <QGuiApplication>

#include "tests/support/QtEnvironment.h"

namespace {

const auto* const registered = ::testing::AddGlobalTestEnvironment(new vd::test::TQtEnvironment<QGuiApplication>);

}  // namespace
