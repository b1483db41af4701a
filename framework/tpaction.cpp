#include "framework/tpaction.h"

#include "framework/tpdbg.h"
#include "platform/core/published.h"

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
          Event("OnExecute", &TtpAction::OnExecute, &TtpAction::SetOnExecute),
          Event("AfterExecute", &TtpAction::AfterExecute, &TtpAction::SetAfterExecute),
      });
  return info;
}

bool TtpAction::Update() {
  if (Busy() || Updated()) {
    ShowStatus("Updated");
    return true;
  }
  return TTpComponent::Update();
}

bool TtpAction::PerformUpdate() {
  ShowStatus("Updating " + Name());
  return TTpComponent::PerformUpdate();
}

void TtpAction::ShowStatus(const std::string& /*text*/) {
  if (!HasOption(TtpUpdateCapabilities::tpStatusPanel) || HasOption(TtpUpdateCapabilities::tpQuiet))
    return;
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
    executing_ = false;
    afterExecute_(this);
    throw;
  }
  executing_ = false;
  afterExecute_(this);
}

void TtpAction::SetExecuting(bool value) {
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
  if (!tpUpdated()) Refresh();
  if (IsUpdatedOrBusy()) Execute();
}

int TtpAction::GetVerbCount() {
  return TTpComponent::GetVerbCount() + kOwnVerbCount;
}

void TtpAction::GetVerb(int index, std::string& text) {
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

}  // namespace chorvane
