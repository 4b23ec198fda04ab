/*
 * Keeps two-way links between live objects and breaks them when one of them dies. Destruction sets
 * the destroying bit, then notifyDestroy walks a copy of the links and calls objectDestroyed on
 * each partner still registered; only afterwards does the base destructor erase the object from
 * the registry. Where the global lock and a per-object lock are held together, the global one is
 * taken first, and new code must keep that order.
 */
#include "qern/src/QERNObjects.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>
#include <unordered_set>

#include "lib/common/vdExceptionHooks.h"
#include "qern/src/QERNExceptionReports.h"

namespace vd {

namespace {

constexpr std::uint8_t kDestroyingBit = 0x01;

// The registry of live framework objects. Never destroyed: objects may die during the process's exit.
std::unordered_set<const TQERNObject*>& registry() {
  static auto* const objects = new std::unordered_set<const TQERNObject*>;
  return *objects;
}

}  // namespace

std::recursive_mutex& QERNGlobalLock() {
  // Never destroyed, like the registry, because destructors that run during exit still lock it.
  static auto* const lock = new std::recursive_mutex;
  return *lock;
}

// ---- TQERNObject ----------------------------------------------------------------------------------------

TQERNObject::TQERNObject() {
  std::lock_guard guard(QERNGlobalLock());
  registry().insert(this);
}

TQERNObject::~TQERNObject() {
  // Does nothing more if a derived destructor or Free already told the partners. When it does run
  // here, the derived parts are already gone.
  beforeDestruction();
  {
    std::lock_guard own(lock_);
    std::lock_guard links(linksLock_);
    links_.clear();
    links_.shrink_to_fit();
  }
  try {
    // Until this erase isLive still answers true, even for an object whose destroying bit is set.
    std::lock_guard guard(QERNGlobalLock());
    registry().erase(this);
  } catch (...) {
    reportExceptionTakeCurrent();
  }
}

void* TQERNObject::operator new(std::size_t size) { return ::operator new(size); }

void TQERNObject::operator delete(void* memory) noexcept {
  std::lock_guard guard(QERNGlobalLock());
  ::operator delete(memory);
}

void TQERNObject::Free() {
  beforeDestruction();
  delete this;
}

void TQERNObject::beforeDestruction() noexcept {
  setDestroying();
  notifyDestroy();
}

void TQERNObject::setDestroying() { flags_.fetch_or(kDestroyingBit); }

bool TQERNObject::destroying() const { return (flags_.load() & kDestroyingBit) != 0; }

std::string TQERNObject::className() const {
  int status = 0;
  // The dynamic type shrinks during destruction: called from the base destructor, this yields
  // TQERNObject, not the derived class. The demangled text is allocated with malloc, hence the
  // free below.
  char* plain = abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status);
  std::string name = status == 0 && plain != nullptr ? plain : typeid(*this).name();
  std::free(plain);
  // Drops the four characters of the namespace, so "vd::TQERNLock" becomes "TQERNLock".
  if (name.rfind("vd::", 0) == 0) name.erase(0, 4);
  return name;
}

std::vector<TQERNObject*> TQERNObject::links() const {
  std::lock_guard guard(linksLock_);
  return links_;
}

bool TQERNObject::isLive(const TQERNObject* object) {
  std::lock_guard guard(QERNGlobalLock());
  return registry().contains(object);
}

int TQERNObject::liveCount() {
  std::lock_guard guard(QERNGlobalLock());
  return static_cast<int>(registry().size());
}

void TQERNObject::removeLinkOnce(TQERNObject* other) {
  std::lock_guard guard(linksLock_);
  const auto found = std::find(links_.begin(), links_.end(), other);
  if (found != links_.end()) links_.erase(found);
}

void TQERNObject::removeLinkAll(TQERNObject* other) {
  std::lock_guard guard(linksLock_);
  std::erase(links_, other);
}

bool TQERNObject::hasLink(TQERNObject* other) const {
  std::lock_guard guard(linksLock_);
  return std::find(links_.begin(), links_.end(), other) != links_.end();
}

void TQERNObject::addNotification(TQERNObject* other) {
  if (other == nullptr) return;
  // The global lock spans both halves, so no notification can see a link that exists on one side
  // only.
  std::lock_guard guard(QERNGlobalLock());
  {
    std::lock_guard links(linksLock_);
    links_.push_back(other);
  }
  std::lock_guard links(other->linksLock_);
  other->links_.push_back(this);
}

void TQERNObject::removeNotification(TQERNObject* other) {
  if (other == nullptr) return;
  std::lock_guard guard(QERNGlobalLock());
  removeLinkOnce(other);
  other->removeLinkOnce(this);
}

void TQERNObject::objectDestroyed(TQERNObject* other) {
  if (other == nullptr) return;
  removeLinkAll(other);
  other->removeLinkOnce(this);
}

void TQERNObject::notifyDestroy() {
  std::lock_guard guard(QERNGlobalLock());
  if (told_) return;
  told_ = true;
  std::lock_guard links(linksLock_);
  // The loop removes entries from links_, which would invalidate iterators over the member itself.
  const std::vector<TQERNObject*> copy = links_;
  for (TQERNObject* other : copy) {
    try {
      bool live = true;
      try {
        live = registry().contains(other);
      } catch (...) {
        reportExceptionTakeCurrent();
      }
      // A partner no longer registered is only compared as a pointer and never dereferenced, since
      // its memory may be gone.
      if (!live) {
        removeLinkAll(other);
        QERNreportInconsistency("QERN: trying to notify invalid destroy-event from " + className());
        continue;
      }
      // With links {B, B} the copy holds B twice: the first pass removes both entries and tells B,
      // the second finds no link and skips it. The check also skips partners unlinked by an
      // earlier callback.
      if (!hasLink(other)) continue;
      removeLinkAll(other);
      std::lock_guard otherLock(other->lock_);
      other->objectDestroyed(this);
    } catch (...) {
      // One linked object's failure must not keep the others from being told.
      reportExceptionTakeCurrent();
    }
  }
}

// ---- TQERNObjectDestroyNotificator ----------------------------------------------------------------------

TQERNObjectDestroyNotificator::~TQERNObjectDestroyNotificator() { beforeDestruction(); }

void TQERNObjectDestroyNotificator::setOnDestroyed(TDestroyedEvent event) {
  std::lock_guard guard(eventLock_);
  event_ = std::move(event);
}

void TQERNObjectDestroyNotificator::objectDestroyed(TQERNObject* other) {
  TDestroyedEvent event;
  {
    std::lock_guard guard(eventLock_);
    // The event is copied so that it runs without eventLock_; that mutex is not re-entrant, and an
    // event calling setOnDestroyed would otherwise deadlock.
    event = event_;
  }
  if (event && other != nullptr) event(other);
  TQERNObject::objectDestroyed(other);
}

// ---- Links ----------------------------------------------------------------------------------------------

bool callAddNotification(TQERNObject* target, TQERNObject* source) {
  if (target == nullptr || source == nullptr) return false;
  std::lock_guard guard(QERNGlobalLock());
  // The destroying bit is set before notifyDestroy takes the global lock. A link made here is
  // therefore either in place before the notification starts, and gets told, or is refused.
  if (target->destroying() || source->destroying()) return false;
  target->addNotification(source);
  return true;
}

void QERNAssignObjectToSelfObjectVar(TQERNObject* owner, TQERNObject*& reference, TQERNObject* value) noexcept {
  try {
    std::lock_guard guard(QERNGlobalLock());
    if (value != reference) {
      if (reference != nullptr && owner != nullptr) owner->removeNotification(reference);
      // Cleared first, so the reference stays nil when the value is nil, the owner is nil or
      // either object is already being destroyed.
      reference = nullptr;
      if (value != nullptr && callAddNotification(value, owner)) reference = value;
    } else if (reference != nullptr && owner != nullptr && !owner->destroying() && !reference->destroying()) {
      // The same value again: the link is made again when it was lost, never doubled.
      const std::vector<TQERNObject*> links = owner->links();
      if (std::find(links.begin(), links.end(), reference) == links.end()) owner->addNotification(reference);
    }
  } catch (...) {
    reportExceptionTakeCurrent();
  }
}

}  // namespace vd
