// The output modes of rvdump: each writes the loaded view's document to standard output in one form.
#pragma once

#include <QTextEdit>
#include <ostream>
#include <vector>

namespace vd::rvdump {

struct TOutputMode {
  const char* Name;
  const char* Description;
  void (*Write)(QTextEdit& view, std::ostream& out);
};

// Every mode rvdump knows; a format's writer adds its line to the table in RvDumpOutputs.cpp.
const std::vector<TOutputMode>& outputModes();

}  // namespace vd::rvdump
