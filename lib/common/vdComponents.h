// The class library's component model for code that is not a Qt widget: a component may have an owner that
// frees it, a name unique among its owner's components, and may ask other components to tell it
// (Notification with opRemove) when they go away, so that it can drop its references to them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "lib/common/vdExceptions.h"
#include "lib/common/vdSystem.h"

namespace vd {

VD_DECLARE_EXCEPTION(EComponentError, Exception);

enum TOperation : int { opInsert = 0, opRemove = 1 };

using TComponentState = unsigned;
inline constexpr TComponentState csDestroying = 0x0008;
// Set once the component took part in a free-notification registration.
inline constexpr TComponentState csFreeNotification = 0x0100;

// The thread that started the program (the user-interface thread).
std::thread::id MainThreadID();
bool isMainThread();

class TComponent : public TObject {
 public:
  // Joins the owner's components (the owner then frees it) and tells the owner's tree (opInsert).
  explicit TComponent(TComponent* owner = nullptr);
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  // Tells every component registered for its free notification (opRemove), frees the components it owns
  // and leaves its owner, which tells the owner's tree (opRemove).
  ~TComponent() override;

  // Marks the component and the components it owns as being destroyed before deleting it, so that its own
  // destructors and everything they trigger already see csDestroying. Nothing for nil.
  static void Free(TComponent* component);

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  // Raises EComponentError "'%s' is not a valid component name" for a name that is not an identifier, and
  // "A component named %s already exists" when another component of the owner has it (case ignored).
  void SetName(const std::string& name);

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  // Raises EListError "List index out of bounds (%d)" outside 0 .. count - 1.
  TComponent* Components(int index) const;
  // The owned component of that name (case ignored), nil when none or for an empty name.
  TComponent* FindComponent(std::string_view name) const;

  TComponentState ComponentState() const { return state_; }
  bool isDestroying() const { return (state_ & csDestroying) != 0; }

  // Takes the component over from its previous owner, if any.
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  void DestroyComponents();
  // Marks this component and all it owns as being destroyed.
  void Destroying();

  // Registers both components to be told when the other goes away. Components of the same owner learn of
  // each other's removal through the owner and are not registered.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  // Told of components inserted into or removed from the owner's tree, and of the destruction of components
  // registered through FreeNotification. The base drops the free-notification registration of a removed
  // component and passes the call on to every owned component.
  virtual void Notification(TComponent* component, TOperation operation);

  // Sets every published component field of this object that holds the component to nil.
  void clearPublishedFieldsHolding(const TComponent* component);
  // The number of published component fields holding the component, not counting the field at `except`.
  int countPublishedFieldsHolding(const TComponent* component, const void* except = nullptr) const;

 protected:
  // Declares a field that holds a component (the class library's published fields): when that component is
  // destroyed and this one is told, the field is set to nil. Call it in the constructor for each such field.
  template <class T>
  void publishComponentField(T*& field) {
    static_assert(std::is_base_of_v<TComponent, T>, "only component fields are published");
    publishedFields_.push_back(PublishedField{
        &field, [](void* f) -> const TComponent* { return *static_cast<T**>(f); },
        [](void* f) { *static_cast<T**>(f) = nullptr; }});
  }

 private:
  struct PublishedField {
    void* field;
    const TComponent* (*get)(void* field);
    void (*clear)(void* field);
  };

  void validateRename(const TComponent* component, std::string_view newName) const;
  void insert(TComponent* component);
  void remove(TComponent* component);
  void removeNotification(TComponent* component);

  TComponent* owner_ = nullptr;
  std::string name_;
  TComponentState state_ = 0;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  std::vector<PublishedField> publishedFields_;
};

}  // namespace vd
