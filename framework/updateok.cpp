#include "framework/updateok.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "framework/tpdbg.h"
#include "framework/updateok_testing.h"
#include "framework/verbmenu.h"
#include "platform/controls/menuitem.h"
#include "platform/controls/screen.h"
#include "platform/core/asciistrings.h"
#include "platform/core/exceptionreporter.h"
#include "platform/core/published.h"

namespace chorvane {

namespace {

std::function<void(int cursor)>& UpdateCursorHook() {
  static std::function<void(int cursor)> hook;
  return hook;
}

// On the GUI thread.
void ShowUpdateCursor(TCursor cursor) {
  if (UpdateCursorHook())
    UpdateCursorHook()(cursor);
  else
    Screen.SetCursor(cursor);
}

// The worker whose Execute runs on this thread, if any.
thread_local TTpUpdater* runningUpdater = nullptr;

}  // namespace

void SetUpdateCursorForTesting(std::function<void(int cursor)> hook) {
  UpdateCursorHook() = std::move(hook);
}

void ResetUpdateCursorForTesting() {
  UpdateCursorHook() = nullptr;
}

// TtpUpdate

const TClassInfo& TtpUpdate::StaticClass() {
  static const TClassInfo info("TtpUpdate", &TComponentExtended::StaticClass(),
                               &MakeInstance<TtpUpdate>);
  return info;
}

TtpUpdate::TtpUpdate() = default;
TtpUpdate::~TtpUpdate() = default;

void TtpUpdate::BeforeDestruction() {
  if (TTpUpdater* updater = updater_.load()) {
    if (updater->handOverRunning_) {
      // The worker waits for the hand-over that is freeing this component, so waiting for the
      // worker here would wait for ever. Once the hand-over returns, the worker ends without
      // touching the component; the event loop frees it after that.
      updater->targetFreed_ = true;
      updater_.store(nullptr);
      TThread::Queue([updater] { delete updater; });
    } else {
      delete updater;  // its destructor clears updater_
    }
  }
  TComponentExtended::BeforeDestruction();
}

void TtpUpdate::StartUpdater() {
  auto* updater = new TTpUpdater(this);
  TTpUpdater* none = nullptr;
  if (!updater_.compare_exchange_strong(none, updater)) {
    delete updater;  // another thread's worker came first; this one never ran
    return;
  }
  try {
    updater->Start();
  } catch (...) {
    delete updater;
    throw;
  }
}

void TtpUpdate::Construct(TComponent* owner) {
  TComponentExtended::Construct(owner);
  SettpOptions(kDefaultUpdateOptions);
}

void TtpUpdate::IncludeOption(TtpUpdateCapabilities option) {
  TtpUpdateOptions bit;
  bit.Include(option);
  options_.fetch_or(bit.Byte());
}

void TtpUpdate::ExcludeOption(TtpUpdateCapabilities option) {
  TtpUpdateOptions bit;
  bit.Include(option);
  options_.fetch_and(static_cast<std::uint8_t>(~bit.Byte()));
}

bool TtpUpdate::IsDestroying() const {
  return HasState(TComponentStateFlag::csDestroying) ||
         (Owner() != nullptr && Owner()->HasState(TComponentStateFlag::csDestroying));
}

void TtpUpdate::Loaded() {
  if (DebugTracing(dfLoaded)) DebugTrace(Owner(), "Loaded " + ClassName());
  ExcludeOption(TtpUpdateCapabilities::tpUpdateDenied);
  TComponentExtended::Loaded();
  if (!HasState(TComponentStateFlag::csUpdating) && !HasState(TComponentStateFlag::csDesigning) &&
      HasOption(TtpUpdateCapabilities::tpUpdateOnLoad))
    Update();
}

bool TtpUpdate::InUpdatingState() const {
  if (TThread::IsGuiThread()) return HasState(TComponentStateFlag::csUpdating);
  // The GUI thread changes the component state, also while it frees the component and waits
  // for this worker; so a worker asks there.
  bool updating = false;
  TThread::Synchronize([this, &updating] { updating = HasState(TComponentStateFlag::csUpdating); });
  return updating;
}

bool TtpUpdate::Update() {
  if (state_.load() != 0 || InUpdatingState()) return true;
  if (HasOption(TtpUpdateCapabilities::tpUpdateByThread)) {
    TTpUpdater* updater = updater_.load();
    if (updater == nullptr) {
      StartUpdater();
      return false;
    }
    // Whoever comes here first performs the update: the worker or another thread.
    if (updater->started_.exchange(true)) return false;
  }
  // Busy is cleared whatever fails from here on, the cursor's hand-overs included.
  state_.fetch_or(kBusy);
  bool result = false;
  try {
    result = PerformUpdateUnderHourglass();
  } catch (...) {
    state_.fetch_and(static_cast<std::uint8_t>(~kBusy));
    throw;
  }
  // Busy becomes Updated in one step, so no other thread sees the component neither.
  std::uint8_t state = state_.load();
  while (!state_.compare_exchange_weak(
      state, static_cast<std::uint8_t>((state & ~kBusy) | (result ? kUpdated : 0)))) {
  }
  // The handler is set on the GUI thread, so it is read there too. It may free the component,
  // which nothing here touches afterwards.
  const auto fireOnUpdate = [this] {
    if (onUpdate_.Assigned()) onUpdate_(this);
  };
  if (runningUpdater != nullptr && runningUpdater->Target() == this)
    runningUpdater->HandToGuiThread(fireOnUpdate);
  else
    TThread::Synchronize(fireOnUpdate);
  return result;
}

bool TtpUpdate::PerformUpdateUnderHourglass() {
  // The cursor belongs to the GUI thread; Synchronize runs the changes there at once.
  TCursor savedCursor = crDefault;
  TThread::Synchronize([&savedCursor] {
    savedCursor = Screen.Cursor();
    ShowUpdateCursor(crHourGlass);
  });
  const auto restoreCursor = [savedCursor] {
    TThread::Synchronize([savedCursor] { ShowUpdateCursor(savedCursor); });
  };
  bool result = false;
  try {
    result = PerformUpdate();
  } catch (...) {
    // The update's own failure is the one to pass on.
    try {
      restoreCursor();
    } catch (...) {
      ReportCurrentException();
    }
    throw;
  }
  restoreCursor();
  return result;
}

bool TtpUpdate::PerformUpdate() {
  bool result = false;
  if (DebugTracing(dfUpdate)) {
    DebugTrace(this, "+Update");
    try {
      result = DoUpdate();
    } catch (...) {
      DebugTrace(this, "-Update= FALSE");
      throw;
    }
    DebugTrace(this, result ? "-Update= TRUE" : "-Update= FALSE");
  } else {
    result = DoUpdate();
  }
  return result;
}

bool TtpUpdate::DoUpdate() {
  return true;
}

void TtpUpdate::UnUpdate() {
  ClearUpdated();
  onUnUpdate_(this);
}

bool TtpUpdate::Refresh() {
  if (IsDestroying()) return true;
  if (Busy()) return false;
  if (HasState(TComponentStateFlag::csUpdating)) return true;
  if (DebugTracing(dfRefresh)) DebugTrace(this, "Refresh");
  // Clears the flags unless an update has started meanwhile.
  std::uint8_t state = state_.load();
  do {
    if ((state & kBusy) != 0) return false;
  } while (!state_.compare_exchange_weak(state, 0));
  return Update();
}

bool TtpUpdate::IsUpdatedOrBusy(TtpUpdate* component) {
  if (component == nullptr || component->state_.load() == 0) return false;
  component->ExcludeOption(TtpUpdateCapabilities::tpUpdateDenied);
  return true;
}

// TTpComponent, whose verb menus verbmenu.h builds

const TClassInfo& TTpComponent::StaticClass() {
  using namespace published;
  static const TClassInfo info(
      "TTpComponent", &TtpUpdate::StaticClass(), &MakeInstance<TTpComponent>,
      {
          // Reading it may run the update, so a stored form never holds it.
          NotStored(Boolean("tpUpdated", &TTpComponent::tpUpdated, &TTpComponent::SettpUpdated)),
          Event("OnUpdate", &TTpComponent::OnUpdate, &TTpComponent::SetOnUpdate),
          Event("OnUnUpdate", &TTpComponent::OnUnUpdate, &TTpComponent::SetOnUnUpdate),
      });
  return info;
}

bool TTpComponent::tpUpdated() {
  if (IsDestroying() || HasState(TComponentStateFlag::csUpdating)) return true;
  if (HasOption(TtpUpdateCapabilities::tpUpdateOnGet)) Update();
  return Updated();
}

void TTpComponent::SettpUpdated(bool value) {
  if (!value)
    UnUpdate();
  else if (!Busy() && !Updated())
    Update();
}

namespace {

const std::array<const char*, 4> kComponentVerbs{
    "Update|4|_UPDATE",
    "Refresh|2|_REFRESH",
    "Help|0|_HELP",
    "Properties|1|_PROPERTIES",
};

}  // namespace

int TTpComponent::GetVerbCount() {
  return static_cast<int>(kComponentVerbs.size());
}

void TTpComponent::GetVerb(int index, std::string& text) {
  if (index >= 0 && index < static_cast<int>(kComponentVerbs.size()))
    text = kComponentVerbs[static_cast<std::size_t>(index)];
}

int TTpComponent::IndexOfVerb(const std::string& caption) {
  for (int i = 0; i < GetVerbCount(); ++i) {
    std::string text;
    GetVerb(i, text);
    if (SameText(VerbCaption(text), caption)) return i;
  }
  return -1;
}

void TTpComponent::ExecuteVerb(int index) {
  switch (index) {
    case 0:
      Update();
      break;
    case 1:
      Refresh();
      break;
    case 2:
      ShowHelp();
      break;
    case 3:
      ShowProperties();
      break;
    default:
      break;
  }
}

void TTpComponent::ExecuteVerbByCaption(const std::string& caption) {
  const int index = IndexOfVerb(caption);
  if (index >= 0) ExecuteVerb(index);
}

std::vector<std::string> TTpComponent::Verbs() {
  std::vector<std::string> verbs;
  for (int i = 0; i < GetVerbCount(); ++i) {
    std::string verb;
    GetVerb(i, verb);
    verbs.push_back(verb);
  }
  return verbs;
}

TMenuItem* TTpComponent::CreateVerbMenu(TComponent* owner) {
  return MakeVerbMenu(this, owner, Verbs(), TNotifyEvent(this, &TTpComponent::VerbItemClick));
}

TMenuItem* TTpComponent::CreateVerbPopupItem(TComponent* owner) {
  return MakeVerbPopupItem(this, owner, TNotifyEvent(this, &TTpComponent::VerbPopupClick));
}

void TTpComponent::VerbItemClick(TObject* sender) {
  if (const auto* item = dynamic_cast<const TMenuItem*>(sender))
    ExecuteVerbByCaption(item->Caption());
}

void TTpComponent::VerbPopupClick(TObject* sender) {
  if (const auto* item = dynamic_cast<const TMenuItem*>(sender))
    PopUpVerbs(this, *item, Verbs(), TNotifyEvent(this, &TTpComponent::VerbItemClick));
}

void TTpComponent::Notification(TComponent* component, TOperation operation) {
  TtpUpdate::Notification(component, operation);
  if (HasState(TComponentStateFlag::csUpdating) || operation != TOperation::opRemove) return;
  ForgetVerbMenuItem(this, component);
}

// TTpUpdater

TTpUpdater::~TTpUpdater() {
  if (targetFreed_) return;
  TTpUpdater* self = this;
  target_->updater_.compare_exchange_strong(self, nullptr);
}

void TTpUpdater::Execute() {
  runningUpdater = this;
  target_->Update();
}

void TTpUpdater::HandToGuiThread(const std::function<void()>& work) {
  TThread::Synchronize([this, &work] {
    // This updater outlives the work even when the work frees the target: its deletion then
    // waits for this worker to end.
    handOverRunning_ = true;
    try {
      work();
    } catch (...) {
      handOverRunning_ = false;
      throw;
    }
    handOverRunning_ = false;
  });
}

}  // namespace chorvane
