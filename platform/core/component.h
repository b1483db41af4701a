#pragma once
// The component model: an owner that frees what it owns, names unique among an owner's
// components, notifications of insertion and removal, and load completion.
//
// Creation has two phases, because no virtual behaviour may run from a C++ constructor: the C++
// constructor only initialises fields, then Construct(owner) runs as the component's real
// constructor (descendants override it and call their parent's first). Use Create<T>(owner).
//
// Destruction goes through Free(): the component and everything it owns is marked destroying,
// BeforeDestruction() runs while the whole tree still exists, components that asked for free
// notification are told, owned components are freed last-first, the component leaves its owner
// (which tells every sibling), and only then is the C++ object deleted. `delete component` (and so
// std::unique_ptr's default deleter) is Free(component): TComponent's destroying operator delete
// routes it there before any destructor runs.
//
// Reading and writing state and load completion belong to the form reader and writer, which reach
// them through TFilerAccess (platform/streaming/fileraccess.h).
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/core/byteset.h"
#include "platform/core/persistent.h"

namespace chorvane {

enum class TOperation { opInsert, opRemove };

enum class TComponentStateFlag {
  csLoading,           // its form definition is being read; cleared by Loaded
  csReading,           // its own properties are being read
  csWriting,           // it is being written to a form definition
  csDestroying,        // it, or its owner, is being freed
  csDesigning,         // it is on a form designer
  csUpdating,          // its owner is being updated by a designer
  csFreeNotification,  // another component asked to hear of its freeing
};
using TComponentState = TByteSet<TComponentStateFlag>;

class TComponent : public TPersistent {
  CHORVANE_CLASS()

 public:
  TComponent() = default;
  ~TComponent() override;

  // Runs Free(component), which also frees the memory: the global operator new allocated it.
  void operator delete(TComponent* component, std::destroying_delete_t) noexcept;

  // The second construction phase: inserts the component into its owner.
  virtual void Construct(TComponent* owner);

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  // Raises EComponentError for a name that is not an identifier or that another component of
  // the same owner already has (letter case ignored). An empty name is always allowed.
  virtual void SetName(const std::string& name);
  std::int32_t Tag() const { return tag_; }
  void SetTag(std::int32_t tag) { tag_ = tag; }
  std::int32_t DesignInfo() const { return designInfo_; }
  void SetDesignInfo(std::int32_t value) { designInfo_ = value; }

  TComponentState ComponentState() const { return state_; }
  bool HasState(TComponentStateFlag flag) const { return state_.Contains(flag); }
  // Puts the component, and by default everything it owns, into or out of design state.
  void SetDesigning(bool designing, bool setChildren = true);

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const;
  // Position among the owner's components, -1 without owner; setting clamps into range.
  int ComponentIndex() const;
  void SetComponentIndex(int index);
  TComponent* FindComponent(const std::string& name) const;  // letter case ignored

  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  void DestroyComponents();

  // Asks to hear of the freeing of a component of another owner through Notification(opRemove).
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  // How a form definition nests components. A control nests inside its parent control; every
  // other component nests directly inside the root that owns it.
  virtual bool HasParent() const { return false; }
  virtual TComponent* GetParentComponent() const { return nullptr; }
  virtual void SetParentComponent(TComponent* /*parent*/) {}
  // The components written nested inside this one when root is the definition's root, in order.
  virtual std::vector<TComponent*> GetChildren(const TComponent* root) const;

  friend void Free(TComponent* component) noexcept;

 protected:
  // Called on an owner for every insertion and removal; the base passes it to every owned
  // component. Overrides must not let an exception escape.
  virtual void Notification(TComponent* component, TOperation operation);
  // Load completion: runs once the form definition holding the component has been read.
  virtual void Loaded();

  // A designer's switch around changes it makes to the component's owner (csUpdating).
  void BeginDesignerUpdate() { state_.Include(TComponentStateFlag::csUpdating); }
  void EndDesignerUpdate() { state_.Exclude(TComponentStateFlag::csUpdating); }

  // Set by the form reader and writer around their work.
  void BeginReading();
  void EndReading();
  void SetWriting(bool writing);

  // Runs while the component, its owner and everything it owns still exist. Descendants put
  // teardown that needs their owner or their owned components here, not in the destructor.
  virtual void BeforeDestruction() {}
  virtual void ValidateRename(const TComponent* component, const std::string& currentName,
                              const std::string& newName) const;

 private:
  friend class TFilerAccess;

  // Marks the component and everything it owns as being destroyed.
  void Destroying();
  void Insert(TComponent* component);
  void Remove(TComponent* component);
  void RemoveFreeNotifications() noexcept;
  void DetachFromOwner() noexcept;

  TComponent* owner_ = nullptr;
  std::string name_;
  std::int32_t tag_ = 0;
  std::int32_t designInfo_ = 0;
  TComponentState state_;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  bool freed_ = false;
};

// Frees a component and everything it owns; safe on null.
void Free(TComponent* component) noexcept;

// Frees a component and clears the pointer that held it.
template <class T>
void FreeAndNil(T*& component) noexcept {
  T* held = component;
  component = nullptr;
  Free(held);
}

struct TComponentDeleter {
  void operator()(TComponent* component) const noexcept { Free(component); }
};
// A component that has no owner and is freed with its holder.
template <class T>
using OwnedComponent = std::unique_ptr<T, TComponentDeleter>;

// Creates a component in two phases; a failing constructor frees the half-made component.
template <class T>
T* Create(TComponent* owner) {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "Free releases unaligned memory");
  T* component = new T();
  try {
    component->Construct(owner);
  } catch (...) {
    Free(component);
    throw;
  }
  return component;
}

}  // namespace chorvane
