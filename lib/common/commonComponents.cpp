/*
 * Keeps component pointers from dangling by registering each holder for the free notification of
 * what it holds. An assignment moves that registration from the old component to the new one. When
 * a component goes away, the opRemove notification reaches the holder, which clears its published
 * fields, runs a callback, drops list entries or passes the call on to a served object. Lists and
 * reference-counted objects are not components, so they register a helper component in their
 * place.
 */
#include "lib/common/commonComponents.h"

#include "lib/common/vdExceptionHooks.h"

namespace vd {

// --- component references ------------------------------------------------------------------------------

void performComponentNotification(TComponent* self, TComponent* component, TOperation operation) {
  if (self == nullptr || component == nullptr || operation != opRemove) return;
  self->clearPublishedFieldsHolding(component);
}

TComponent* assignComponentReference(TComponent* self, TComponent* current, const void* referenceAddress,
                                     TComponent* newComponent) {
  if (self == nullptr) return current;
  try {
    if (newComponent == current) {
      // Assigning the same component again still renews the registration, except for a self
      // reference or while either side is being destroyed.
      if (current != nullptr && current != self && !componentsDestroying({self, current}))
        current->FreeNotification(self);
      return current;
    }
    // Another published field of self may still hold the old component; its notification must stay.
    if (current != nullptr && current != self &&
        self->countPublishedFieldsHolding(current, referenceAddress) == 0) {
      current->RemoveFreeNotification(self);
    }
    // Tested after the old component was let go, so a refused new component still ends the old
    // registration.
    if (newComponent == nullptr || componentsDestroying({self, newComponent})) return nullptr;
    if (newComponent != self) newComponent->FreeNotification(self);
    return newComponent;
  } catch (...) {
    reportExceptionTakeCurrent();
    return nullptr;
  }
}

bool componentsDestroying(std::initializer_list<const TComponent*> components) {
  for (const TComponent* component : components) {
    // Null entries are skipped, so a list of nulls gives false.
    if (component != nullptr && component->isDestroying()) return true;
  }
  return false;
}

// --- TvdComponent ---------------------------------------------------------------------------------------

TvdComponent::TvdComponent(TComponent* owner) : TComponent(owner) {
  if (!isMainThread()) throw EvdComponent(SvdComponentMainThreadOnly);
}

void TvdComponent::Notification(TComponent* component, TOperation operation) {
  performComponentNotification(this, component, operation);
  TComponent::Notification(component, operation);
}

// --- TvdComponentNotificator ----------------------------------------------------------------------------

TvdComponentNotificator::TvdComponentNotificator(TComponentNotifyEvent method)
    : TvdComponent(nullptr), method_(std::move(method)) {}

void TvdComponentNotificator::Notification(TComponent* component, TOperation operation) {
  if (method_) method_(component, operation);
  TvdComponent::Notification(component, operation);
}

// --- TvdComponentList -----------------------------------------------------------------------------------

TvdComponentList::TvdComponentList(bool ownsObjects)
    : TObjectList(ownsObjects),
      notificator_([this](TComponent* component, TOperation op) { componentRemoved(component, op); }) {}

// Cleared here because the base destructor runs after notificator_ is gone and would no longer
// reach this class's Notify, leaving components registered with a dead notificator.
TvdComponentList::~TvdComponentList() { Clear(); }

void TvdComponentList::componentRemoved(TComponent* component, TOperation operation) {
  if (operation != opRemove || component == nullptr) return;
  // Every entry of a component that goes away leaves the list, so that none is left pointing at it.
  while (IndexOf(component) >= 0) Extract(component);
}

void TvdComponentList::Notify(void* item, TListNotification action) {
  // With the same component added twice, deleting one entry still finds the other through IndexOf
  // and keeps the registration; deleting the second ends it.
  if (auto* component = dynamic_cast<TComponent*>(static_cast<TObject*>(item))) {
    if (action == lnAdded) {
      component->FreeNotification(&notificator_);
    } else if (action == lnDeleted && IndexOf(component) < 0) {
      // The last entry of the component is gone.
      component->RemoveFreeNotification(&notificator_);
    }
  }
  // Comes last because an owning list may free the item here, while the steps above need it alive.
  TObjectList::Notify(item, action);
}

// --- TvdInterfacedObject --------------------------------------------------------------------------------

TvdInterfacedObjectSink::~TvdInterfacedObjectSink() { served_ = nullptr; }

void TvdInterfacedObjectSink::Notification(TComponent* component, TOperation operation) {
  if (served_ != nullptr) served_->Notification(component, operation);
  TComponent::Notification(component, operation);
}

TvdInterfacedObject::TvdInterfacedObject() : sink_(new TvdInterfacedObjectSink(this)) {}

TvdInterfacedObject::~TvdInterfacedObject() {
  // Cut before the sink is freed, so that a notification during its teardown does not call back
  // into this half-destroyed object.
  sink_->served_ = nullptr;
  TComponent::Free(sink_);
}

void TvdInterfacedObject::Notification(TComponent*, TOperation) {}

}  // namespace vd
