#pragma once
// Components for the framework's tests: update components and an action whose work follows a
// script, a host that links to them, a root with published methods for stored forms, and a log
// of the events they fire.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/frameworkclasses.h"
#include "framework/tpaction.h"
#include "framework/tpdbg.h"
#include "framework/updateok.h"
#include "platform/controls/platformclasses.h"
#include "platform/controls/screen.h"
#include "platform/core/classinfo.h"
#include "platform/core/component.h"
#include "platform/core/exception.h"
#include "platform/core/published.h"

namespace chorvane::frameworkfixtures {

// The update work of a fixture: answers from a script (true once it is used up), raises when
// told, runs a probe inside the work, and counts its runs.
struct WorkScript {
  std::deque<bool> answers;
  bool raise = false;
  std::function<void()> during;
  int runs = 0;

  bool Run() {
    ++runs;
    if (during) during();
    if (raise) throw Exception("the work failed");
    if (answers.empty()) return true;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// Publishes tpOptions, as the restorers do, so stored forms can set it.
class TScriptedComponent : public TTpComponent {
  CHORVANE_CLASS()

 public:
  bool DoUpdate() override { return work.Run(); }
  WorkScript work;
};

inline const TClassInfo& TScriptedComponent::StaticClass() {
  using namespace published;
  static const TClassInfo info(
      "TScriptedComponent", &TTpComponent::StaticClass(), &MakeInstance<TScriptedComponent>,
      {Set("tpOptions", UpdateCapabilityNames(), &TScriptedComponent::tpOptions,
           &TScriptedComponent::SettpOptions)});
  return info;
}

class TScriptedAction : public TtpAction {
  CHORVANE_CLASS()

 public:
  bool DoUpdate() override { return work.Run(); }
  WorkScript work;
};

inline const TClassInfo& TScriptedAction::StaticClass() {
  static const TClassInfo info("TScriptedAction", &TtpAction::StaticClass(),
                               &MakeInstance<TScriptedAction>);
  return info;
}

// Its construction fails once it has joined its owner. Counts the live ones.
class TFailingConstruction : public TTpComponent {
  CHORVANE_CLASS()

 public:
  TFailingConstruction() { ++live; }
  ~TFailingConstruction() override { --live; }
  void Construct(TComponent* owner) override {
    TTpComponent::Construct(owner);
    throw Exception("the component cannot be made");
  }
  static inline int live = 0;
};

inline const TClassInfo& TFailingConstruction::StaticClass() {
  static const TClassInfo info("TFailingConstruction", &TTpComponent::StaticClass(),
                               &MakeInstance<TFailingConstruction>);
  return info;
}

// A component with scripted work that refers to another and forgets it when it goes, as the
// restorers do with their INI link. It notes whether the reference already pointed to each
// component inserted into its owner when the insertion was reported.
class TLinkingHost : public TTpComponent {
  CHORVANE_CLASS()

 public:
  bool DoUpdate() override { return work.Run(); }
  WorkScript work;
  TComponentExtensions& Ext() { return *Extensions; }
  TScriptedComponent* Link = nullptr;
  TComponent* AnyLink = nullptr;
  std::vector<bool> refSetAtInsertion;

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    TTpComponent::Notification(component, operation);
    if (operation == TOperation::opInsert && component != this)
      refSetAtInsertion.push_back(Link == component || AnyLink == component);
    if (operation == TOperation::opRemove) {
      Extensions->ForgetReference(Link, component);
      Extensions->ForgetReference(AnyLink, component);
    }
  }
};

inline const TClassInfo& TLinkingHost::StaticClass() {
  static const TClassInfo info("TLinkingHost", &TTpComponent::StaticClass(),
                               &MakeInstance<TLinkingHost>);
  return info;
}

// What the events of the fixtures fired, in order, with the sender's name.
class TEventLog : public TObject {
 public:
  void Update(TObject* sender) {
    Note("OnUpdate", sender);
    if (duringUpdate) duringUpdate();
  }
  void UnUpdate(TObject* sender) { Note("OnUnUpdate", sender); }
  void Execute(TObject* sender) { Note("OnExecute", sender); }
  void AfterExecute(TObject* sender) { Note("AfterExecute", sender); }
  std::vector<std::string> entries;
  std::function<void()> duringExecute;
  std::function<void()> duringUpdate;

 private:
  void Note(const std::string& event, TObject* sender) {
    const auto* component = dynamic_cast<const TComponent*>(sender);
    entries.push_back(event + " " + (component != nullptr ? component->Name() : "?"));
    if (event == "OnExecute" && duringExecute) duringExecute();
  }
};

// The root of the stored forms in the tests: its published methods are what events bind to.
class TFixtureRoot : public TComponent {
  CHORVANE_CLASS()

 public:
  void LinkUpdated(TObject* sender) { log.Update(sender); }
  void LinkUnUpdated(TObject* sender) { log.UnUpdate(sender); }
  void ActionExecute(TObject* sender) { log.Execute(sender); }
  TEventLog log;
};

inline const TClassInfo& TFixtureRoot::StaticClass() {
  using namespace published;
  static const TClassInfo info("TFixtureRoot", &TComponent::StaticClass(),
                               &MakeInstance<TFixtureRoot>, {},
                               {
                                   Method("LinkUpdated", &TFixtureRoot::LinkUpdated),
                                   Method("LinkUnUpdated", &TFixtureRoot::LinkUnUpdated),
                                   Method("ActionExecute", &TFixtureRoot::ActionExecute),
                               });
  return info;
}

inline void RegisterFixtureClasses() {
  for (const TClassInfo* info :
       {&TScriptedComponent::StaticClass(), &TScriptedAction::StaticClass(),
        &TFailingConstruction::StaticClass(), &TLinkingHost::StaticClass(),
        &TFixtureRoot::StaticClass()})
    RegisterClass(*info);
}

template <class T>
T* Make(TComponent* owner, const std::string& name) {
  T* component = Create<T>(owner);
  component->SetName(name);
  return component;
}

// The state flags as one word, for comparing against a table.
inline std::string StateText(const TtpUpdate& component) {
  if (component.Busy() && component.Updated()) return "Busy+Updated";
  if (component.Busy()) return "Busy";
  if (component.Updated()) return "Updated";
  return "neither";
}

// A form with one updating component at a time, whose events go to a log; the screen cursor is
// the default before and after each test, as an update changes it.
class UpdateFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    DebugFlags = 0;
    RegisterPlatformClasses();
    RegisterFrameworkClasses();
    RegisterFixtureClasses();
    Screen.SetCursor(crDefault);
  }
  void TearDown() override { Screen.SetCursor(crDefault); }

  TLinkingHost* NewComponent(const std::string& name = "Link") {
    auto* component = Make<TLinkingHost>(form.get(), name);
    component->SetOnUpdate(TNotifyEvent(&log, &TEventLog::Update));
    component->SetOnUnUpdate(TNotifyEvent(&log, &TEventLog::UnUpdate));
    return component;
  }

  OwnedComponent<TComponent> form{Make<TComponent>(nullptr, "Form1")};
  TEventLog log;
};

}  // namespace chorvane::frameworkfixtures
