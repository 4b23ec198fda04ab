// One QApplication for every test of the folder, made as the base library's widget tests make theirs.
#include "tests/lib/common/ui/QtTestApplication.cpp"  // NOLINT(bugprone-suspicious-include)
