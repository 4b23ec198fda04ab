/*
 * Keeps the ownership tree of components and spreads the news when one of them comes or goes. Two
 * kinds of link carry that news: an owner passes Notification down through everything it owns,
 * while components with different owners, or none, register with each other in freeNotifies_. Both
 * links are plain pointers held on both sides, so each change has to update the two ends together.
 * Destruction runs in a fixed order: mark the subtree, tell the registered components, free the
 * owned ones, then leave the owner.
 */
#include "lib/common/vdComponents.h"

#include <algorithm>

#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdRtlLists.h"

namespace vd {
namespace {

// Taken while the program's static objects are built, which happens on the thread that runs main().
const std::thread::id g_mainThreadId = std::this_thread::get_id();

bool isAsciiLetterByte(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigitByte(char c) { return c >= '0' && c <= '9'; }

// The run time's identifier rule for component names: a letter or "_", then letters, digits or "_".
bool isValidIdent(std::string_view name) {
  if (name.empty() || !(isAsciiLetterByte(name[0]) || name[0] == '_')) return false;
  return std::all_of(name.begin() + 1, name.end(),
                     [](char c) { return isAsciiLetterByte(c) || isAsciiDigitByte(c) || c == '_'; });
}

char asciiUpperByte(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Only ASCII letters are folded, which is enough because SetName admits nothing but ASCII
// identifiers.
bool sameComponentName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return asciiUpperByte(x) == asciiUpperByte(y); });
}

void eraseFirst(std::vector<TComponent*>& list, const TComponent* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

bool contains(const std::vector<TComponent*>& list, const TComponent* item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::thread::id MainThreadID() { return g_mainThreadId; }

bool isMainThread() { return std::this_thread::get_id() == g_mainThreadId; }

TComponent::TComponent(TComponent* owner) {
  // The opInsert notification goes out while only the base part of this object exists, so
  // receivers must not use it as its final class yet, and its own Notification override is not
  // called.
  if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  // The parts of the object that declared published fields are gone already.
  publishedFields_.clear();
  Destroying();
  // A receiver that does not pass the call on to the base still gets dropped, so the loop always ends;
  // an error in a receiver must not leave the destructor.
  while (!freeNotifies_.empty()) {
    TComponent* other = freeNotifies_.back();
    try {
      other->Notification(this, opRemove);
    } catch (...) {
      reportExceptionTakeCurrent();
    }
    if (contains(freeNotifies_, other)) {
      eraseFirst(freeNotifies_, other);
      other->removeNotification(this);
    }
  }
  try {
    DestroyComponents();
    // A component freed by DestroyComponents has no owner any more at this point, so only one
    // deleted directly announces its removal here.
    if (owner_ != nullptr) owner_->RemoveComponent(this);
  } catch (...) {
    reportExceptionTakeCurrent();
  }
}

void TComponent::Free(TComponent* component) {
  if (component == nullptr) return;
  component->Destroying();
  delete component;
}

void TComponent::SetName(const std::string& name) {
  if (name == name_) return;
  if (!name.empty() && !isValidIdent(name))
    throw EComponentError("'" + name + "' is not a valid component name");
  // The check runs before the name is stored, so a refused name leaves the old one in place.
  if (owner_ != nullptr) owner_->validateRename(this, name);
  name_ = name;
}

void TComponent::validateRename(const TComponent* component, std::string_view newName) const {
  if (newName.empty()) return;
  for (const TComponent* other : components_) {
    // The component itself is skipped, so that a change of case alone, such as "Edit" to "edit",
    // is accepted.
    if (other != component && sameComponentName(other->name_, newName))
      throw EComponentError("A component named " + std::string(newName) + " already exists");
  }
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) throw EListError(formatListMessage(SListIndexError, index));
  return components_[static_cast<size_t>(index)];
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (TComponent* component : components_) {
    if (sameComponentName(component->name_, name)) return component;
  }
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  if (component == nullptr || component->owner_ == this) return;
  // A name clash must raise before the component leaves its previous owner; otherwise it would end
  // up with no owner at all.
  validateRename(component, component->name_);
  if (component->owner_ != nullptr) component->owner_->RemoveComponent(component);
  insert(component);
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (component == nullptr || component->owner_ != this) return;
  // The notification goes out while the component is still in the list and has its owner, so it
  // also hears of its own removal.
  Notification(component, opRemove);
  remove(component);
}

void TComponent::insert(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
}

void TComponent::remove(TComponent* component) {
  eraseFirst(components_, component);
  component->owner_ = nullptr;
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    // Goes from the newest to the oldest and reads the list afresh each round, because a
    // destructor or a receiver may take further components out of it.
    TComponent* component = components_.back();
    // Only components that others watch need the owner's tree to hear of their removal.
    if ((component->state_ & csFreeNotification) != 0) {
      RemoveComponent(component);
    }
    // Unlinks without telling anyone. Clearing owner_ also keeps the destructor from calling back
    // into this owner.
    if (component->owner_ == this) remove(component);
    delete component;
  }
}

void TComponent::Destroying() {
  // The mark is set before descending, and a subtree whose root is already marked is not walked
  // again.
  if (isDestroying()) return;
  state_ |= csDestroying;
  for (TComponent* component : components_) component->Destroying();
}

void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr) return;
  // Set even when no registration follows: for components of the same owner, this flag is what
  // makes DestroyComponents announce the removal to the siblings. RemoveFreeNotification does not
  // reset it.
  state_ |= csFreeNotification;
  if (component == this) return;
  if (owner_ == nullptr || component->owner_ != owner_) {
    if (!contains(freeNotifies_, component)) {
      freeNotifies_.push_back(component);
      // The call back registers the other direction. It ends by itself: A lists B, B lists A, and
      // the third call finds B already listed in A.
      component->FreeNotification(this);
    }
  }
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr) return;
  removeNotification(component);
  component->removeNotification(this);
}

void TComponent::removeNotification(TComponent* component) { eraseFirst(freeNotifies_, component); }

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component != nullptr) RemoveFreeNotification(component);
  // Receivers may free components of this one on the way; the index is kept inside the shrinking list.
  size_t i = components_.size();
  while (i > 0) {
    --i;
    components_[i]->Notification(component, operation);
    // If five components shrink to two while the one at index 4 is told, i becomes 2 and the loop
    // goes on at index 1.
    if (i > components_.size()) i = components_.size();
  }
}

void TComponent::clearPublishedFieldsHolding(const TComponent* component) {
  if (component == nullptr) return;
  for (const PublishedField& field : publishedFields_) {
    // Fields are kept as untyped addresses; get and clear are the functions publishComponentField
    // made for the field's real pointer type, so the cast back matches.
    if (field.get(field.field) == component) field.clear(field.field);
  }
}

int TComponent::countPublishedFieldsHolding(const TComponent* component, const void* except) const {
  if (component == nullptr) return 0;
  int count = 0;
  for (const PublishedField& field : publishedFields_) {
    // The exception is matched by the field's address, not its content: with two fields holding
    // the component and one of them excepted, the answer is 1.
    if (field.field != except && field.get(field.field) == component) ++count;
  }
  return count;
}

}  // namespace vd
