/*
 * Fills a list box with one line per published property of the component it watches. Both public
 * ways in go through ShowComponent, which moves the free notification to the new component and
 * rebuilds the list. Notification drops the pointers to whatever is freed.
 */
#include "platform/controls/componentpropform.h"

#include "platform/controls/listbox.h"
#include "platform/core/classinfo.h"
#include "platform/streaming/propertytext.h"

namespace chorvane {

namespace {

constexpr const char* kViewerCaption = "RTTI Info";

}  // namespace

const TClassInfo& TComponentPropForm::StaticClass() {
  static const TClassInfo info("TComponentPropForm", &TForm::StaticClass(),
                               &MakeInstance<TComponentPropForm>);
  return info;
}

TComponentPropForm::TComponentPropForm() = default;

void TComponentPropForm::Construct(TComponent* owner) {
  TForm::Construct(owner);
  SetCaption(kViewerCaption);
  list_ = Create<TListBox>(this);
  list_->SetParent(this);
  list_->SetBounds(0, 0, ClientWidth(), ClientHeight());
}

void TComponentPropForm::SetComponent(TComponent* component) {
  ShowComponent(component);
  // Set last: if reading a property raises, the old caption stays although component_ has already
  // changed.
  SetCaption(component != nullptr ? std::string(kViewerCaption) + " - " + component->Name()
                                  : std::string(kViewerCaption));
}

void TComponentPropForm::ShowComponent(TComponent* component) {
  // The previous component no longer needs to report its end to this form, unless it is the one
  // being shown again.
  if (component_ != nullptr && component_ != component) RemoveFreeNotification(component_);
  component_ = component;
  if (component_ != nullptr) FreeNotification(component_);
  ListProperties();
}

void TComponentPropForm::ListProperties() {
  // Null before Construct has made the list and after the list is freed.
  if (list_ == nullptr) return;
  list_->Clear();
  if (component_ == nullptr) return;
  for (const TPropInfo* property : component_->ClassType().AllProperties())
    list_->Add(property->Name + " = " + DisplayPropertyValue(*component_, *property));
}

void TComponentPropForm::Notification(TComponent* component, TOperation operation) {
  TForm::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  // Keeps the next ShowComponent from calling RemoveFreeNotification with a freed component.
  if (component == component_) component_ = nullptr;
  if (component == list_) list_ = nullptr;
}

}  // namespace chorvane
