#include "lib/common/vdConfiguredObjects.h"

namespace vd {
namespace {

// Never destroyed: configured objects freed while the process ends still leave it.
TObjectList& instances() {
  static auto* list = new TObjectList(false);
  return *list;
}

}  // namespace

TConfiguredObject::TConfiguredObject() : TComponent(nullptr) { instances().Add(this); }

TConfiguredObject::~TConfiguredObject() { instances().Remove(this); }

const TObjectList& ConfiguredObjects() { return instances(); }

}  // namespace vd
