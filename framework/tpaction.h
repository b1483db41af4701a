#pragma once
// An action: an update component that can also be executed. Execute fires OnExecute, then
// AfterExecute; Test brings the action up to date when needed and then executes it. While it
// updates, the action shows short status texts on its status bar when its options ask for them.
// Updating never executes the action.
#include <atomic>
#include <memory>
#include <string>

#include "framework/updateok.h"
#include "platform/core/notifyevent.h"

namespace chorvane {

class TtpStatusBar;

class TtpAction : public TTpComponent {
  CHORVANE_CLASS()

 public:
  TtpAction();
  ~TtpAction() override;

  // An action that is busy or updated reports "Updated" and answers true at once.
  bool Update() override;
  // "Updating <name>", the work, then "Updated" or "Not Updated" when a status bar is attached.
  bool PerformUpdate() override;

  // Shows a status text for the action, when its options ask for texts and a visible status bar
  // is attached; in design state it first takes the form's status bar, or puts one there. Never
  // fails and never waits: from another thread the text is handed to the GUI thread.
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

  // Not owned. A status bar of another owner is forgotten when it is freed, as is one of the
  // action's own owner.
  TtpStatusBar* StatusBar() const { return statusBar_.load(); }
  void SetStatusBar(TtpStatusBar* statusBar);

  TNotifyEvent OnExecute() const { return onExecute_; }
  void SetOnExecute(const TNotifyEvent& handler) { onExecute_ = handler; }
  TNotifyEvent AfterExecute() const { return afterExecute_; }
  void SetAfterExecute(const TNotifyEvent& handler) { afterExecute_ = handler; }

  // "Test" in front of the verbs of TTpComponent.
  int GetVerbCount() override;
  void GetVerb(int index, std::string& text) override;
  void ExecuteVerb(int index) override;

 protected:
  // Forgets its status bar when it goes; takes one inserted into its owner when it has none and
  // asks for status texts.
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void ShowStatusOnGuiThread(const std::string& text);

  bool executing_ = false;
  // Read by a threaded update's worker, which only asks whether there is one.
  std::atomic<TtpStatusBar*> statusBar_{nullptr};
  // Cleared when the action is freed, so that a text handed over earlier finds it gone.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  TNotifyEvent onExecute_;
  TNotifyEvent afterExecute_;
};

}  // namespace chorvane
