// TConfiguredObject: the base of long-lived objects that depend on the configuration table and react when
// it changes. Every instance is listed in one process-wide list for its whole life, so that a host can reach
// all of them in one place and announce a change (ConfigurationChanged) to each.
#pragma once

#include "lib/common/vdComponents.h"
#include "lib/common/vdRtlLists.h"

namespace vd {

class TConfiguredObject : public TComponent {
 public:
  // A component without owner. The object is listed before any subclass constructor runs and leaves the list
  // when it is destroyed, also when a subclass constructor raises.
  TConfiguredObject();
  ~TConfiguredObject() override;

  // For subclasses; nothing here calls them and the base versions do nothing.
  virtual void ConfigurationChanged() {}
  virtual void ConfigurationHook2() {}
  virtual void ConfigurationHook3() {}
  virtual void ConfigurationHook4() {}
  virtual void ConfigurationHook5() {}
};

// Every TConfiguredObject that exists, in order of creation; the list does not own them. Use it from the
// user-interface thread only.
const TObjectList& ConfiguredObjects();

}  // namespace vd
