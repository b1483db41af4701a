/*
 * Gives a component a default name candidate, trace lines for its creation and destruction, and
 * ways to show its properties or its help. Construct works out the candidate once the base class
 * has taken the owner. Edit and ShowProperties both go through ShowFormFor, which makes a form
 * from its class information and shows it modally, and both pass an Exception to HandleException.
 */
#include "framework/componentextended.h"

#include <cstdint>

#include "framework/tpdbg.h"
#include "platform/controls/application.h"
#include "platform/controls/componentpropform.h"
#include "platform/controls/form.h"
#include "platform/core/classinfo.h"

namespace chorvane {

namespace {

// The candidate suffixes run from none to four digits.
constexpr int kMaxNameSuffix = 9999;

}  // namespace

const TClassInfo& TComponentExtended::StaticClass() {
  static const TClassInfo info("TComponentExtended", &TComponent::StaticClass(),
                               &MakeInstance<TComponentExtended>);
  return info;
}

TComponentExtended::TComponentExtended()
    : Extensions(std::make_unique<TComponentExtensions>(this)) {}

TComponentExtended::~TComponentExtended() = default;

void TComponentExtended::Construct(TComponent* owner) {
  TComponent::Construct(owner);
  if (owner == nullptr) return;
  // The search goes through the owner's components, so it runs only with an owner, and not while
  // that owner is loading.
  if (!owner->HasState(TComponentStateFlag::csLoading))
    defaultNameCandidate_ = WorkOutDefaultNameCandidate();
  if (DebugTracing(dfCreate)) DebugTrace(this, "Create");
}

std::string TComponentExtended::WorkOutDefaultNameCandidate() const {
  const std::string className = ClassName();
  // Drops the class name's first letter: TComponentExtended tries ComponentExtended, then
  // ComponentExtended2. The empty case is kept apart because substr(1) on empty text throws.
  const std::string base = className.empty() ? className : className.substr(1);
  for (int suffix = 1; suffix <= kMaxNameSuffix; ++suffix) {
    std::string candidate = suffix == 1 ? base : base + std::to_string(suffix);
    const TComponent* found = Owner()->FindComponent(candidate);
    // A name this component already bears counts as free.
    if (found == nullptr || found == this) return candidate;
  }
  // With every candidate taken, the answer is empty.
  return std::string();
}

void TComponentExtended::BeforeDestruction() {
  if (DebugTracing(dfDestroy)) DebugTrace(Owner(), "Destroy " + ClassName());
  TComponent::BeforeDestruction();
}

// Does nothing with the error, so a failed Edit or ShowProperties ends here without a message.
void TComponentExtended::HandleException(const Exception& /*error*/) {}

const TClassInfo* TComponentExtended::PropertyFormClass() const {
  return &TComponentPropForm::StaticClass();
}

namespace {

// Creates a form of formClass with no owner, hands it the component, shows it modally and frees
// it whatever happens. The properties viewer takes the component through its setter, which names
// it in the caption, or, without the setter, as it is.
void ShowFormFor(const TClassInfo& formClass, TComponent* component, bool throughSetter) {
  TClassInfo::Factory factory = formClass.NewInstance();
  if (factory == nullptr)
    throw Exception("Cannot create a form of the abstract class " + formClass.Name());
  // Held from here on, so the throw below and a failing ShowModal still free the form.
  OwnedComponent<TComponent> instance(factory());
  auto* form = dynamic_cast<TForm*>(instance.get());
  if (form == nullptr) throw Exception(formClass.Name() + " is not a form class");
  form->Construct(nullptr);
  // Only a TComponentPropForm receives the component; a form of another class is shown without it.
  if (auto* viewer = dynamic_cast<TComponentPropForm*>(form)) {
    if (throughSetter)
      viewer->SetComponent(component);
    else
      viewer->ShowComponent(component);
  }
  form->ShowModal();
}

}  // namespace

void TComponentExtended::Edit() {
  const TClassInfo* formClass = PropertyFormClass();
  // A null form class means there is nothing to show.
  if (formClass == nullptr) return;
  try {
    ShowFormFor(*formClass, this, false);
  } catch (const Exception& error) {
    HandleException(error);
  }
}

void TComponentExtended::ShowProperties() {
  try {
    ShowFormFor(TComponentPropForm::StaticClass(), this, true);
  } catch (const Exception& error) {
    HandleException(error);
  }
}

void TComponentExtended::ShowHelp() {
  // Without a help file the request is dropped quietly.
  if (Application.HelpFile().empty()) return;
  // The keyword for this class itself is "TComponentExtended Class".
  Application.HelpCommand(HELP_PARTIALKEY, ClassName() + " Class");
}

}  // namespace chorvane
