#pragma once
// The extensions object of every framework component: how it tells whether it is being designed,
// drops a reference to a component that is going away, and links a reference to a component of a
// given class, found on its form or on the main form, or created on its form.
//
// A reference is a pointer field of the host that points to another component of any class
// derived from TComponent. The operations take the field itself, so the field is set before a
// linked component's construction runs, and cleared again when that construction fails.
#include <functional>
#include <string>

// The development-environment test belongs with the extensions; its users include this header.
#include "framework/developmentenvironment.h"
#include "platform/core/classinfo.h"
#include "platform/core/component.h"
#include "platform/core/persistent.h"

namespace chorvane {

class TComponentExtended;

class TComponentExtensions : public TPersistent {
  CHORVANE_CLASS()

 public:
  explicit TComponentExtensions(TComponentExtended* component) : component_(component) {}

  // The component that owns this extensions object (the host); never changes.
  TComponentExtended* Component() const { return component_; }

  // Whether the host is on a form designer.
  bool IsDesigning() const;

  // Called from the host's Notification for a component being removed. When ref refers to it,
  // clears ref and the host's up-to-date state (for an update component) and returns false;
  // otherwise changes nothing and returns true.
  template <class T>
  bool ForgetReference(T*& ref, const TComponent* component) {
    if (ref == nullptr || static_cast<const TComponent*>(ref) != component) return true;
    DropHostUpdated();
    ref = nullptr;
    return false;
  }

  // Makes ref point to a component of componentClass and brings it up to date. A null ref takes
  // the first such component of the host's owner, else of the main form, else a new one made on
  // the host's owner, named after its class and placed before the host. Returns true when it had
  // to create the component.
  bool LinkComponent(TComponent*& ref, const TClassInfo& componentClass);
  template <class T>
  bool LinkComponent(T*& ref) {
    return LinkComponent(Slot(ref), T::StaticClass());
  }

  // The container searched last (the host's owner, or the host when it has none, then the main
  // form) and in index the position of its first owned component of componentClass, or -1.
  TComponent* FindComponentOfClass(const TClassInfo& componentClass, int& index) const;

  // Creates a component of componentClass on the host's owner for ref: ref and its design position
  // (the host's, moved by 15 to the right and down) are set before its construction runs. A
  // failing construction leaves ref null and raises again.
  void CreateLinked(TComponent*& ref, const TClassInfo& componentClass);
  template <class T>
  void CreateLinked(T*& ref) {
    CreateLinked(Slot(ref), T::StaticClass());
  }

  // Position of the first direct child control of the host's owner that is of controlClass, or
  // -1 (also when the owner is not a windowed control).
  int IndexOfControlOfClass(const TClassInfo& controlClass) const;

  // Names a component after its class without the leading "T": TIniFileLink gets "IniFileLink".
  // Raises EComponentError when another component of its owner has that name.
  static void NameAfterClass(TComponent* component);

 private:
  // A reference field of any component class, read and written as a TComponent.
  struct ReferenceSlot {
    std::function<TComponent*()> Get;
    std::function<void(TComponent*)> Set;
  };
  template <class T>
  static ReferenceSlot Slot(T*& ref) {
    return {[&ref]() -> TComponent* { return ref; },
            [&ref](TComponent* component) { ref = dynamic_cast<T*>(component); }};
  }
  bool LinkComponent(const ReferenceSlot& ref, const TClassInfo& componentClass);
  void CreateLinked(const ReferenceSlot& ref, const TClassInfo& componentClass);
  void DropHostUpdated() const;

  TComponentExtended* component_;
};

}  // namespace chorvane
