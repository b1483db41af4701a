#pragma once
// An action: an update component that can also be executed. Execute fires OnExecute, then
// AfterExecute; Test brings the action up to date when needed and then executes it. While it
// updates, the action shows short status texts on its status bar when its options ask for them.
// Updating never executes the action.
#include <string>

#include "framework/updateok.h"
#include "platform/core/notifyevent.h"

namespace chorvane {

class TtpAction : public TTpComponent {
  CHORVANE_CLASS()

 public:
  // An action that is busy or updated reports "Updated" and answers true at once.
  bool Update() override;
  // "Updating <name>", the work, then "Updated" or "Not Updated" when a status bar is attached.
  bool PerformUpdate() override;

  // Shows a status text for the action, when its options ask for texts and a visible status bar
  // is attached. Never fails and never waits.
  virtual void ShowStatus(const std::string& text);
  // Fires OnExecute.
  virtual void DoExecute();
  // True executes the action; false only clears Executing.
  virtual void SetExecuting(bool value);
  // Writing either value updates (or refreshes) the action and executes it once up to date.
  virtual void SetTest(bool value);
  // Whether the action is updated or being updated.
  virtual bool GetTest();
  // Runs DoExecute with Executing set and tpUpdateDenied removed; AfterExecute follows whatever
  // happened.
  virtual void Execute();

  bool Executing() const { return executing_; }

  TNotifyEvent OnExecute() const { return onExecute_; }
  void SetOnExecute(const TNotifyEvent& handler) { onExecute_ = handler; }
  TNotifyEvent AfterExecute() const { return afterExecute_; }
  void SetAfterExecute(const TNotifyEvent& handler) { afterExecute_ = handler; }

  // "Test" in front of the verbs of TTpComponent.
  int GetVerbCount() override;
  void GetVerb(int index, std::string& text) override;
  void ExecuteVerb(int index) override;

 private:
  bool executing_ = false;
  TNotifyEvent onExecute_;
  TNotifyEvent afterExecute_;
};

}  // namespace chorvane
