#pragma once
// The component-properties viewer: a form captioned "RTTI Info" that lists the published
// properties of one component, a line "Name = value" each, in the order of its class table.
#include <string>

#include "platform/controls/form.h"

namespace chorvane {

class TListBox;

class TComponentPropForm : public TForm {
  CHORVANE_CLASS()

 public:
  TComponentPropForm();

  // Inherited construction, then the caption and the list filling the form.
  void Construct(TComponent* owner) override;

  // The component shown; cleared when it is freed. Not owned.
  TComponent* Component() const { return component_; }
  // Shows the component's properties and puts " - " and its name into the caption. Reading a
  // property may raise; the error passes to the caller.
  void SetComponent(TComponent* component);
  // Shows the component's properties and leaves the caption as it is.
  void ShowComponent(TComponent* component);

  TListBox* PropertyList() const { return list_; }

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void ListProperties();

  TComponent* component_ = nullptr;
  TListBox* list_ = nullptr;
};

}  // namespace chorvane
