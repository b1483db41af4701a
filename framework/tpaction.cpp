/*
 * Adds execution and status texts to the update component. Updating goes through TTpComponent,
 * with PerformUpdate reporting before and after the work; it may run on a worker thread, so
 * ShowStatus passes texts from there to the GUI thread, where ShowStatusOnGuiThread finds the bar
 * and writes to it. Test ties the two halves together: it brings the action up to date and then
 * calls Execute, which fires OnExecute and AfterExecute.
 */
#include "framework/tpaction.h"

#include "framework/tpdbg.h"
#include "framework/tpstatus.h"
#include "platform/controls/application.h"
#include "platform/controls/form.h"
#include "platform/core/published.h"
#include "platform/system/thread.h"

namespace chorvane {

namespace {

constexpr const char* kTestVerb = "Test|8|_TEST";
constexpr int kOwnVerbCount = 1;

}  // namespace

const TClassInfo& TtpAction::StaticClass() {
  using namespace published;
  static const TClassInfo info(
      "TtpAction", &TTpComponent::StaticClass(), &MakeInstance<TtpAction>,
      {
          // No default: a stored form always holds the options.
          Set("tpOptions", UpdateCapabilityNames(), &TtpAction::tpOptions,
              &TtpAction::SettpOptions),
          NotStored(Boolean("Test", &TtpAction::GetTest, &TtpAction::SetTest)),
          Reference("StatusBar", &TtpAction::StatusBar, &TtpAction::SetStatusBar),
          Event("OnExecute", &TtpAction::OnExecute, &TtpAction::SetOnExecute),
          Event("AfterExecute", &TtpAction::AfterExecute, &TtpAction::SetAfterExecute),
      });
  return info;
}

TtpAction::TtpAction() = default;

TtpAction::~TtpAction() {
  alive_->store(false);
}

void TtpAction::SetStatusBar(TtpStatusBar* statusBar) {
  TtpStatusBar* previous = statusBar_.exchange(statusBar);
  if (previous != nullptr && previous != statusBar) RemoveFreeNotification(previous);
  if (statusBar != nullptr) FreeNotification(statusBar);
}

bool TtpAction::Update() {
  if (Busy() || Updated()) {
    ShowStatus("Updated");
    return true;
  }
  return TTpComponent::Update();
}

bool TtpAction::PerformUpdate() {
  bool result = false;
  try {
    ShowStatus("Updating " + Name());
    result = TTpComponent::PerformUpdate();
  } catch (...) {
    // Without a bar the closing text is skipped; the opening ShowStatus has no such test and in
    // design state may attach one.
    if (StatusBar() != nullptr) ShowStatus("Not Updated");
    throw;
  }
  if (StatusBar() != nullptr) ShowStatus(result ? "Updated" : "Not Updated");
  return result;
}

void TtpAction::ShowStatus(const std::string& text) {
  try {
    if (!HasOption(TtpUpdateCapabilities::tpStatusPanel) ||
        HasOption(TtpUpdateCapabilities::tpQuiet))
      return;
    // The status bar, the form and the action's state belong to the GUI thread.
    if (!TThread::IsGuiThread()) {
      // The lambda holds its own share of the flag, so it can still read the flag after the action
      // is gone, and it touches the action only when that reads true.
      TThread::Queue([this, alive = alive_, text] {
        if (alive->load()) ShowStatusOnGuiThread(text);
      });
      return;
    }
    ShowStatusOnGuiThread(text);
  } catch (...) {
    // A status text that cannot be shown is dropped.
  }
}

void TtpAction::ShowStatusOnGuiThread(const std::string& text) {
  // Asked again because the options may have changed while the text was queued.
  if (!HasOption(TtpUpdateCapabilities::tpStatusPanel) || HasOption(TtpUpdateCapabilities::tpQuiet))
    return;
  if (Extensions->IsDesigning() && StatusBar() == nullptr) {
    if (auto* form = dynamic_cast<TForm*>(Owner())) {
      const int index = Extensions->IndexOfControlOfClass(TtpStatusBar::StaticClass());
      auto* statusBar = index >= 0 ? dynamic_cast<TtpStatusBar*>(form->Controls(index))
                                   : Create<TtpStatusBar>(form);
      if (index < 0) statusBar->SetParent(form);
      SetStatusBar(statusBar);
    }
  }
  TtpStatusBar* statusBar = StatusBar();
  if (statusBar == nullptr || Application.Terminated() ||
      HasState(TComponentStateFlag::csDestroying))
    return;
  if (!statusBar->Visible()) return;
  statusBar->SetComponentStatus(this, text);
}

void TtpAction::DoExecute() {
  if ((DebugFlags.load() & dfExecute) != 0) DebugTrace(this, "DoExecute");
  onExecute_(this);
}

void TtpAction::Execute() {
  executing_ = true;
  ExcludeOption(TtpUpdateCapabilities::tpUpdateDenied);
  try {
    DoExecute();
  } catch (...) {
    // Executing is cleared before AfterExecute fires, so the handler sees false on both paths; the
    // exception from DoExecute goes on only after the handler returns.
    executing_ = false;
    afterExecute_(this);
    throw;
  }
  executing_ = false;
  afterExecute_(this);
}

void TtpAction::SetExecuting(bool value) {
  // Writing true during an execution stops here, so a handler cannot start a nested one this way.
  if (value == executing_) return;
  if (value)
    Execute();
  else
    executing_ = false;
}

bool TtpAction::GetTest() {
  return IsUpdatedOrBusy();
}

void TtpAction::SetTest(bool /*value*/) {
  // Reading tpUpdated may already run the update under tpUpdateOnGet; Refresh follows only if the
  // action is still not updated.
  if (!tpUpdated()) Refresh();
  if (IsUpdatedOrBusy()) Execute();
}

int TtpAction::GetVerbCount() {
  return TTpComponent::GetVerbCount() + kOwnVerbCount;
}

void TtpAction::GetVerb(int index, std::string& text) {
  // Position 0 is Test and later ones shift down by one for the base, so position 2 here is the
  // base's position 1, Refresh. ExecuteVerb must keep the same shift, or a menu item would run
  // another verb than it names.
  if (index == 0)
    text = kTestVerb;
  else
    TTpComponent::GetVerb(index - kOwnVerbCount, text);
}

void TtpAction::ExecuteVerb(int index) {
  if (index == 0)
    SetTest(true);
  else
    TTpComponent::ExecuteVerb(index - kOwnVerbCount);
}

void TtpAction::Notification(TComponent* component, TOperation operation) {
  TTpComponent::Notification(component, operation);
  if (HasState(TComponentStateFlag::csUpdating)) return;
  if (operation == TOperation::opRemove) {
    TtpStatusBar* statusBar = StatusBar();
    if (!Extensions->ForgetReference(statusBar, component)) statusBar_.store(nullptr);
  } else if (StatusBar() == nullptr && HasOption(TtpUpdateCapabilities::tpStatusPanel)) {
    if (auto* statusBar = dynamic_cast<TtpStatusBar*>(component)) SetStatusBar(statusBar);
  }
}

}  // namespace chorvane
