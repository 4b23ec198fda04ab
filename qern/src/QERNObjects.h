// The base of the framework's long-lived objects (connectors, pools, clients, stores, transfer requests):
// two TQERNObjects can watch each other, and when one is destroyed each object linked to it is told through
// objectDestroyed, so that references are cleared instead of left dangling. Objects may die on any thread
// while others hold references; links, the registry of live objects and the notifications run under one
// global lock.
//
// Destroying: an object is told of others' deaths through its objectDestroyed, which may be an override. A
// class that overrides objectDestroyed (or whose destructor must not run while it can still be told) calls
// beforeDestruction() first thing in its destructor, or is freed with Free(); either unlinks the object
// before its own parts go away.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "lib/common/vdSystem.h"

namespace vd {

// The global notification lock (re-entrant). Take it to make a check and a link, or a lookup and a use,
// one step against other threads' destructions.
std::recursive_mutex& QERNGlobalLock();

class TQERNObject : public TObject {
 public:
  // Registers the object as live.
  TQERNObject();
  TQERNObject(const TQERNObject&) = delete;
  TQERNObject& operator=(const TQERNObject&) = delete;
  // Tells every linked object (unless beforeDestruction already did), frees the links and takes the object
  // out of the registry of live objects.
  ~TQERNObject() override;

  // The memory of a framework object is released under the global lock, so that no other thread looks the
  // object up while it goes away.
  static void* operator new(std::size_t size);
  static void operator delete(void* memory) noexcept;

  // Sets the destroying bit, tells the linked objects, then deletes the object.
  void Free();

  // Links both ways: the other is appended to this object's links and this object to the other's. An
  // object may be linked to another more than once.
  void addNotification(TQERNObject* other);
  // Removes one occurrence each way.
  void removeNotification(TQERNObject* other);
  // Marks the object as being destroyed: it takes no new links any more.
  void setDestroying();
  bool destroying() const;
  // Tells every linked object that this one is going away (each once) and empties the links.
  void notifyDestroy();
  // Another object linked to this one is going away: removes every occurrence of it from this object's
  // links and one occurrence of this object from its links. Runs with this object's lock held.
  virtual void objectDestroyed(TQERNObject* other);

  // The object's own lock (re-entrant): held while it is told of another's death.
  std::recursive_mutex& objectLock() const { return lock_; }
  // A copy of the links, for inspection.
  std::vector<TQERNObject*> links() const;
  // The class name, as consistency reports name it.
  std::string className() const;

  // Whether the object is registered as live.
  static bool isLive(const TQERNObject* object);
  // How many framework objects are live.
  static int liveCount();

 protected:
  // Sets the destroying bit and tells the linked objects; call first in the destructor of a class that
  // overrides objectDestroyed. Running it again does nothing.
  void beforeDestruction() noexcept;

 private:
  void removeLinkOnce(TQERNObject* other);
  void removeLinkAll(TQERNObject* other);
  bool hasLink(TQERNObject* other) const;

  mutable std::recursive_mutex lock_;
  mutable std::recursive_mutex linksLock_;
  std::vector<TQERNObject*> links_;
  std::atomic<std::uint8_t> flags_{0};
  bool told_ = false;
};

// Calls a routine of its own when a watched object dies: keep the watched reference through a notificator
// (linked with addNotification or QERNAssignObjectToSelfObjectVarAndNotify).
class TQERNObjectDestroyNotificator : public TQERNObject {
 public:
  using TDestroyedEvent = std::function<void(TQERNObject* destroyed)>;

  explicit TQERNObjectDestroyNotificator(TDestroyedEvent event = {}) : event_(std::move(event)) {}
  ~TQERNObjectDestroyNotificator() override;

  void setOnDestroyed(TDestroyedEvent event);
  // Calls the event (when set and the destroyed object is not nil), then the inherited operation.
  void objectDestroyed(TQERNObject* other) override;

 private:
  std::mutex eventLock_;
  TDestroyedEvent event_;
};

// False when either object has started destroying; otherwise links them and answers true.
bool callAddNotification(TQERNObject* target, TQERNObject* source);

// Stores a watched reference of the owner to another framework object, under the global lock: the old
// value is unlinked from the owner and the reference set to nil; the new one, when it can still be linked,
// becomes the reference. Setting the same value again restores a lost link (never doubles it). Failures are
// reported, not raised.
// The owner's objectDestroyed must set the reference to nil when the referenced object dies.
void QERNAssignObjectToSelfObjectVar(TQERNObject* owner, TQERNObject*& reference, TQERNObject* value) noexcept;

template <class T>
void QERNAssignObjectToSelfObjectVarAndNotify(TQERNObject* owner, T*& reference, T* value) noexcept {
  std::lock_guard guard(QERNGlobalLock());
  TQERNObject* current = reference;
  QERNAssignObjectToSelfObjectVar(owner, current, value);
  reference = static_cast<T*>(current);
}

}  // namespace vd
