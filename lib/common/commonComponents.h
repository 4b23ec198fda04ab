// The product's base components and the routines that keep component references safe: a TvdComponent
// belongs to the main thread and clears its published fields that hold a component being destroyed; a
// TvdComponentNotificator forwards free notifications to a callback; a TvdComponentList drops components
// that are destroyed; a TvdInterfacedObject receives free notifications through its sink component.
#pragma once

#include <functional>
#include <initializer_list>

#include "lib/common/vdComponents.h"
#include "lib/common/vdExceptions.h"
#include "lib/common/vdInterfaces.h"
#include "lib/common/vdRtlLists.h"

namespace vd {

VD_DECLARE_EXCEPTION(EvdComponent, Exception);
inline constexpr const char* SvdComponentMainThreadOnly =
    "Instance of TvdComponent can be created only in main thread.";

// Sets every published component field of self that holds the component to nil; nothing unless self and
// the component are given and the operation is opRemove.
void performComponentNotification(TComponent* self, TComponent* component, TOperation operation);

// Points self's reference at the new component and keeps self registered for the free notification of
// exactly what it references (see the template below). Answers what the reference must hold.
TComponent* assignComponentReference(TComponent* self, TComponent* current, const void* referenceAddress,
                                     TComponent* newComponent);

// Stores the new component (or nil) in self's reference and registers self for its free notification,
// unregistering from the old one unless another published field of self still holds it. Nothing when self
// is nil. A component being destroyed (or a self being destroyed) leaves the reference nil. Errors on the
// way are reported (reportExceptionTakeCurrent) and leave the reference nil.
template <class T>
void assignComponentToSelfComponentVarAndNotify(TComponent* self, T*& reference, T* newComponent) {
  if (self == nullptr) return;
  reference = static_cast<T*>(assignComponentReference(self, reference, &reference, newComponent));
}

// True when any of the components that are given is being destroyed.
bool componentsDestroying(std::initializer_list<const TComponent*> components);

// A component that may only be created on the main thread (EvdComponent otherwise) and that clears its
// published component fields when the components they hold are destroyed.
class TvdComponent : public TComponent {
 public:
  explicit TvdComponent(TComponent* owner = nullptr);
  void Notification(TComponent* component, TOperation operation) override;
};

using TComponentNotifyEvent = std::function<void(TComponent* component, TOperation operation)>;

// A component without owner that hands every notification it receives to a callback, so that an object
// that is not a component can ask components for their free notification.
class TvdComponentNotificator : public TvdComponent {
 public:
  explicit TvdComponentNotificator(TComponentNotifyEvent method);
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TComponentNotifyEvent method_;
};

// An object list of components that is told when a held component is destroyed and then lets it go without
// freeing it again. Owns its components unless told otherwise. Main thread only.
class TvdComponentList : public TObjectList {
 public:
  explicit TvdComponentList(bool ownsObjects = true);
  ~TvdComponentList() override;

  int Add(TComponent* component) { return TObjectList::Add(component); }
  TComponent* Get(int index) const { return static_cast<TComponent*>(TObjectList::Get(index)); }

 protected:
  void Notify(void* item, TListNotification action) override;

 private:
  void componentRemoved(TComponent* component, TOperation operation);

  TvdComponentNotificator notificator_;
};

class TvdInterfacedObject;

// The component through which a TvdInterfacedObject receives free notifications; it may also own
// components on the object's behalf.
class TvdInterfacedObjectSink : public TComponent {
 public:
  explicit TvdInterfacedObjectSink(TvdInterfacedObject* served) : served_(served) {}
  ~TvdInterfacedObjectSink() override;
  void Notification(TComponent* component, TOperation operation) override;
  TvdInterfacedObject* Served() const { return served_; }

 private:
  friend class TvdInterfacedObject;
  TvdInterfacedObject* served_;
};

// A reference-counted object that other components can tell of their destruction: pass Sink() to their
// FreeNotification and override Notification.
class TvdInterfacedObject : public TInterfacedObject {
 public:
  TvdInterfacedObject();
  ~TvdInterfacedObject() override;

  TvdInterfacedObjectSink* Sink() const { return sink_; }
  // Told what the sink is told; empty in the base.
  virtual void Notification(TComponent* component, TOperation operation);

 private:
  TvdInterfacedObjectSink* sink_;
};

}  // namespace vd
