#include "framework/xtension.h"

#include "framework/updateok.h"
#include "platform/controls/application.h"
#include "platform/controls/wincontrol.h"
#include "platform/core/exception.h"

namespace chorvane {

namespace {

// Added to the host's design position: 15 to the left and 15 to the top half.
constexpr std::int32_t kLinkedDesignOffset = 0x000F000F;

TtpUpdate* AsUpdate(TComponent* component) {
  return dynamic_cast<TtpUpdate*>(component);
}

// The position of the first owned component of componentClass, or -1; a null container has none.
int IndexOfComponentOfClass(const TComponent* container, const TClassInfo& componentClass) {
  if (container == nullptr) return -1;
  for (int i = 0; i < container->ComponentCount(); ++i)
    if (container->Components(i)->InheritsFrom(componentClass)) return i;
  return -1;
}

}  // namespace

const TClassInfo& TComponentExtensions::StaticClass() {
  static const TClassInfo info("TComponentExtensions", &TPersistent::StaticClass());
  return info;
}

bool TComponentExtensions::IsDesigning() const {
  return component_->HasState(TComponentStateFlag::csDesigning);
}

void TComponentExtensions::DropHostUpdated() const {
  if (TtpUpdate* host = AsUpdate(component_)) host->ClearUpdated();
}

bool TComponentExtensions::LinkComponent(TComponent*& ref, const TClassInfo& componentClass) {
  return LinkComponent(Slot(ref), componentClass);
}

bool TComponentExtensions::LinkComponent(const ReferenceSlot& ref,
                                         const TClassInfo& componentClass) {
  bool created = ref.Get() == nullptr;
  if (ref.Get() == nullptr) {
    int index = -1;
    TComponent* container = FindComponentOfClass(componentClass, index);
    created = index == -1;
    if (index == -1) {
      CreateLinked(ref, componentClass);
    } else {
      TComponent* found = container->Components(index);
      ref.Set(found);
      // At once, so that one whose update fails gets a second attempt below.
      if (TtpUpdate* update = AsUpdate(found)) update->Update();
    }
  }
  TComponent* linked = ref.Get();
  if (linked == nullptr) return created;
  // A stored form then lists, and so loads, the linked component before its user.
  if (created && linked->Owner() == component_->Owner() &&
      linked->ComponentIndex() > component_->ComponentIndex())
    linked->SetComponentIndex(component_->ComponentIndex() - 1);
  if (TtpUpdate* update = AsUpdate(linked)) {
    if (update->HasOption(TtpUpdateCapabilities::tpUpdateDenied))
      update->Refresh();
    else if (!update->IsUpdatedOrBusy())
      update->Update();
  }
  return created;
}

TComponent* TComponentExtensions::FindComponentOfClass(const TClassInfo& componentClass,
                                                       int& index) const {
  TComponent* container = component_->Owner() != nullptr ? component_->Owner() : component_;
  index = IndexOfComponentOfClass(container, componentClass);
  TForm* mainForm = Application.MainForm();
  if (index == -1 && mainForm != nullptr && mainForm != container) {
    container = mainForm;
    index = IndexOfComponentOfClass(container, componentClass);
  }
  return container;
}

void TComponentExtensions::CreateLinked(TComponent*& ref, const TClassInfo& componentClass) {
  CreateLinked(Slot(ref), componentClass);
}

void TComponentExtensions::CreateLinked(const ReferenceSlot& ref,
                                        const TClassInfo& componentClass) {
  TClassInfo::Factory factory = componentClass.NewInstance();
  if (factory == nullptr)
    throw Exception("Cannot create a component of the abstract class " + componentClass.Name());
  // A host without owner keeps what it creates, as FindComponentOfClass searches the host then:
  // an unowned component would be freed by nobody.
  TComponent* owner = component_->Owner() != nullptr ? component_->Owner() : component_;
  // The C++ object exists before its construction phase runs: ref and the design position are
  // set in between, so that the insertion notifications already see ref pointing to it.
  TComponent* instance = factory();
  instance->SetDesignInfo(component_->DesignInfo() + kLinkedDesignOffset);
  ref.Set(instance);
  try {
    instance->Construct(owner);
  } catch (...) {
    ref.Set(nullptr);
    Free(instance);
    throw;
  }
  NameAfterClass(instance);
  if (TtpUpdate* update = AsUpdate(instance)) {
    update->Loaded();
  } else if (auto* control = dynamic_cast<TControl*>(instance)) {
    if (auto* parent = dynamic_cast<TWinControl*>(owner)) control->SetParent(parent);
  }
}

int TComponentExtensions::IndexOfControlOfClass(const TClassInfo& controlClass) const {
  const auto* owner = dynamic_cast<const TWinControl*>(component_->Owner());
  if (owner == nullptr) return -1;
  for (int i = 0; i < owner->ControlCount(); ++i)
    if (owner->Controls(i)->InheritsFrom(controlClass)) return i;
  return -1;
}

void TComponentExtensions::NameAfterClass(TComponent* component) {
  const std::string className = component->ClassName();
  component->SetName(className.empty() ? className : className.substr(1));
}

}  // namespace chorvane
