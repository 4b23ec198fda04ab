// Every test of a program that links this file runs with one QApplication on the offscreen platform.
#include <QApplication>

#include "tests/support/QtEnvironment.h"

namespace {

const auto* const registered = ::testing::AddGlobalTestEnvironment(new vd::test::TQtEnvironment<QApplication>);

}  // namespace
