/*
 * Keeps the ownership tree of components and takes it apart in a fixed order. An owner lists its
 * components and frees them with itself; Insert and Remove keep that list and each owner_ in step.
 * News of insertions and removals travels down the tree through Notification, while components
 * with different owners hear of each other's end through the mutual freeNotifies_ lists. Free
 * marks the tree as being destroyed, tells the listeners, frees the owned components, leaves the
 * owner and only then destroys the object.
 */
#include "platform/core/component.h"

#include <algorithm>

#include "platform/core/asciistrings.h"
#include "platform/core/classinfo.h"
#include "platform/core/exception.h"
#include "platform/core/exceptionreporter.h"
#include "platform/core/published.h"

namespace chorvane {

const TClassInfo& TComponent::StaticClass() {
  using namespace published;
  static const TClassInfo info("TComponent", &TPersistent::StaticClass(), &MakeInstance<TComponent>,
                               {Integer("Tag", &TComponent::Tag, &TComponent::SetTag, 0)});
  return info;
}

TComponent::~TComponent() {
  // Reached without Free() only for a component that new did not make (a local or a member); do
  // what Free() would, as far as a base-class destructor can, so that nobody keeps a pointer to it.
  if (!freed_) {
    // After Free the flag is already set and this block is skipped, so the teardown runs once.
    // BeforeDestruction is not called on this path.
    freed_ = true;
    Destroying();
    RemoveFreeNotifications();
    DestroyComponents();
    DetachFromOwner();
  }
}

void TComponent::Construct(TComponent* owner) {
  // Without an owner nothing in the tree will free the component; that is left to whoever made it.
  if (owner != nullptr) owner->InsertComponent(this);
}

void Free(TComponent* component) noexcept {
  if (component == nullptr || component->freed_) return;
  // Set before anything else, so that a handler which frees the component again during its
  // teardown returns at once.
  component->freed_ = true;
  component->Destroying();
  try {
    component->BeforeDestruction();
  } catch (...) {
    ReportCurrentException();
  }
  component->RemoveFreeNotifications();
  component->DestroyComponents();
  component->DetachFromOwner();
  // Not `delete`, which would come back here: destroy the whole object, then release the memory
  // that the global operator new gave it.
  void* memory = dynamic_cast<void*>(component);
  // The address had to be taken before this: dynamic_cast to void* needs a live object to find the
  // start of the most derived one.
  component->~TComponent();
  ::operator delete(memory);
}

void TComponent::operator delete(TComponent* component, std::destroying_delete_t) noexcept {
  // A destroying delete gets the object with its destructor not yet run, so a plain delete takes
  // the same path as Free.
  Free(component);
}

void TComponent::DetachFromOwner() noexcept {
  if (owner_ == nullptr) return;
  try {
    owner_->RemoveComponent(this);
  } catch (...) {
    ReportCurrentException();
    // If a notification threw, the component still has to leave the list, or the owner would keep
    // a pointer to freed memory.
    owner_->Remove(this);
  }
}

void TComponent::Destroying() {
  // Marks the whole owned tree before any of it is freed; a branch already marked is not walked
  // again.
  if (HasState(TComponentStateFlag::csDestroying)) return;
  state_.Include(TComponentStateFlag::csDestroying);
  for (TComponent* component : components_) component->Destroying();
}

void TComponent::DestroyComponents() {
  // Each component leaves this owner itself as it is freed, so it still has its owner while
  // its own teardown runs and its siblings hear of its removal.
  while (!components_.empty()) {
    // The last component goes first: A, B, C are freed as C, B, A. The list is read afresh each
    // round because freeing one may remove others.
    TComponent* last = components_.back();
    // One whose freeing is already under way cannot leave by itself from here.
    const bool alreadyFreeing = last->freed_;
    Free(last);
    // Free returned at once for this one, so without the removal the loop would never end. Its own
    // DetachFromOwner later finds no owner and does nothing.
    if (alreadyFreeing) Remove(last);
  }
}

void TComponent::SetName(const std::string& name) {
  if (name == name_) return;
  if (!name.empty() && !IsValidIdent(name))
    throw EComponentError("'" + name + "' is not a valid component name");
  if (owner_ != nullptr)
    owner_->ValidateRename(this, name_, name);
  else
    ValidateRename(nullptr, name_, name);
  name_ = name;
}

void TComponent::ValidateRename(const TComponent* component, const std::string& currentName,
                                const std::string& newName) const {
  // Empty names never clash, so an owner may hold several unnamed components. A change of letter
  // case only, such as "Timer1" to "TIMER1", needs no search either.
  if (component == nullptr || newName.empty() || SameText(currentName, newName)) return;
  const TComponent* other = FindComponent(newName);
  if (other != nullptr && other != component)
    throw EComponentError("A component named " + newName + " already exists");
}

void TComponent::SetDesigning(bool designing, bool setChildren) {
  if (designing)
    state_.Include(TComponentStateFlag::csDesigning);
  else
    state_.Exclude(TComponentStateFlag::csDesigning);
  if (setChildren)
    for (TComponent* component : components_) component->SetDesigning(designing, true);
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) throw Exception("List index out of bounds");
  return components_[static_cast<std::size_t>(index)];
}

int TComponent::ComponentIndex() const {
  if (owner_ == nullptr) return -1;
  const auto& siblings = owner_->components_;
  auto found = std::find(siblings.begin(), siblings.end(), this);
  return found == siblings.end() ? -1 : static_cast<int>(found - siblings.begin());
}

void TComponent::SetComponentIndex(int index) {
  const int current = ComponentIndex();
  if (current < 0) return;
  auto& siblings = owner_->components_;
  // The upper limit is the last position, which is still a valid place to insert after the erase.
  // Moving A to 2 in A, B, C, D leaves B, C, D and then gives B, C, A, D.
  index = std::clamp(index, 0, static_cast<int>(siblings.size()) - 1);
  if (index == current) return;
  siblings.erase(siblings.begin() + current);
  siblings.insert(siblings.begin() + index, this);
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  // Otherwise an empty name would match the first unnamed component.
  if (name.empty()) return nullptr;
  for (TComponent* component : components_)
    if (SameText(component->name_, name)) return component;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  if (component == nullptr || component->owner_ == this) return;
  // Refused before the component leaves its old owner, so a refusal leaves it owned.
  ValidateRename(component, std::string(), component->name_);
  if (component->owner_ != nullptr) component->owner_->RemoveComponent(component);
  Insert(component);
  if (HasState(TComponentStateFlag::csDesigning)) component->SetDesigning(true);
  // Sent after the insertion, so the newcomer is among those told.
  Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (component == nullptr || component->owner_ != this) return;
  // Sent while the component is still listed and owned, so it hears of its own removal along with
  // its siblings.
  Notification(component, TOperation::opRemove);
  Remove(component);
}

void TComponent::Insert(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
}

void TComponent::Remove(TComponent* component) {
  auto found = std::find(components_.begin(), components_.end(), component);
  if (found != components_.end()) components_.erase(found);
  component->owner_ = nullptr;
}

void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  // Siblings need no link, since RemoveComponent on the owner notifies all it owns.
  if (owner_ != nullptr && component->owner_ == owner_) return;  // the owner tells siblings
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end()) {
    freeNotifies_.push_back(component);
    // The link is kept on both sides, so whichever of the two is freed first tells the other and
    // neither keeps a stale pointer.
    component->freeNotifies_.push_back(this);
  }
  state_.Include(TComponentStateFlag::csFreeNotification);
  component->state_.Include(TComponentStateFlag::csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  std::erase(freeNotifies_, component);
  if (component != nullptr) std::erase(component->freeNotifies_, this);
}

void TComponent::RemoveFreeNotifications() noexcept {
  // Takes the last entry anew each round instead of iterating, because a listener may change the
  // list while it is being told.
  while (!freeNotifies_.empty()) {
    TComponent* listener = freeNotifies_.back();
    RemoveFreeNotification(listener);  // first, so a listener that ignores it cannot loop
    try {
      listener->Notification(this, TOperation::opRemove);
    } catch (...) {
      ReportCurrentException();
    }
  }
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  // The removal is being reported here already, so the link is dropped and the component will not
  // report it a second time.
  if (operation == TOperation::opRemove && component != nullptr) RemoveFreeNotification(component);
  // Walk a copy: a handler may free or insert components.
  const std::vector<TComponent*> owned = components_;
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
    // One that left the list since the copy was made may have been freed, so only its pointer
    // value is compared before it is skipped.
    if (std::find(components_.begin(), components_.end(), *it) == components_.end()) continue;
    try {
      (*it)->Notification(component, operation);
    } catch (...) {
      ReportCurrentException();
    }
  }
}

std::vector<TComponent*> TComponent::GetChildren(const TComponent* root) const {
  std::vector<TComponent*> children;
  // Only the root lists components without a parent; those that have one are left to that parent,
  // as in TWinControl::GetChildren.
  if (root == this)
    for (TComponent* component : components_)
      if (!component->HasParent()) children.push_back(component);
  return children;
}

void TComponent::Loaded() {
  // Overrides call this first when they act on the loaded state, as TTimer does.
  state_.Exclude(TComponentStateFlag::csLoading);
}

void TComponent::BeginReading() {
  state_.Include(TComponentStateFlag::csLoading);
  state_.Include(TComponentStateFlag::csReading);
}

void TComponent::EndReading() {
  // csLoading stays set until Loaded, so setters can still tell that loading is unfinished after
  // the reading has ended.
  state_.Exclude(TComponentStateFlag::csReading);
}

void TComponent::SetWriting(bool writing) {
  if (writing)
    state_.Include(TComponentStateFlag::csWriting);
  else
    state_.Exclude(TComponentStateFlag::csWriting);
}

}  // namespace chorvane
