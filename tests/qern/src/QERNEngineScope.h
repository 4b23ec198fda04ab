// Test helper: switches the framework's UTF-8 engine for the lifetime of the object and puts the previous
// state back afterwards.
#pragma once

#include "qern/src/QERNValues.h"

namespace vd::test {

class QERNEngineScope {
 public:
  explicit QERNEngineScope(bool on) : previous_(QERNUTF8Engine()) { setQERNUTF8Engine(on); }
  ~QERNEngineScope() { setQERNUTF8Engine(previous_); }
  QERNEngineScope(const QERNEngineScope&) = delete;
  QERNEngineScope& operator=(const QERNEngineScope&) = delete;

 private:
  bool previous_;
};

}  // namespace vd::test
