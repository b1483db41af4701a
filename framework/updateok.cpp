#include "framework/updateok.h"

#include <array>
#include <utility>

#include "framework/tpdbg.h"
#include "platform/controls/application.h"
#include "platform/controls/beep.h"
#include "platform/controls/componentpropform.h"
#include "platform/controls/form.h"
#include "platform/controls/mainmenu.h"
#include "platform/controls/menuitem.h"
#include "platform/controls/popupmenu.h"
#include "platform/controls/screen.h"
#include "platform/core/asciistrings.h"
#include "platform/core/exceptionreporter.h"
#include "platform/core/published.h"

#include <QCursor>

namespace chorvane {

namespace {

bool Tracing(std::uint16_t flag) {
  return (DebugFlags.load() & flag) != 0;
}

// The candidate suffixes run from none to four digits.
constexpr int kMaxNameSuffix = 9999;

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

// TComponentExtended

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
  if (!owner->HasState(TComponentStateFlag::csLoading))
    defaultNameCandidate_ = WorkOutDefaultNameCandidate();
  if (Tracing(dfCreate)) DebugTrace(this, "Create");
}

std::string TComponentExtended::WorkOutDefaultNameCandidate() const {
  const std::string className = ClassName();
  const std::string base = className.empty() ? className : className.substr(1);
  for (int suffix = 1; suffix <= kMaxNameSuffix; ++suffix) {
    std::string candidate = suffix == 1 ? base : base + std::to_string(suffix);
    const TComponent* found = Owner()->FindComponent(candidate);
    if (found == nullptr || found == this) return candidate;
  }
  return std::string();
}

void TComponentExtended::BeforeDestruction() {
  if (Tracing(dfDestroy)) DebugTrace(Owner(), "Destroy " + ClassName());
  TComponent::BeforeDestruction();
}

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
  OwnedComponent<TComponent> instance(factory());
  auto* form = dynamic_cast<TForm*>(instance.get());
  if (form == nullptr) throw Exception(formClass.Name() + " is not a form class");
  form->Construct(nullptr);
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
  if (Application.HelpFile().empty()) return;
  Application.HelpCommand(HELP_PARTIALKEY, ClassName() + " Class");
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
  if (Tracing(dfLoaded)) DebugTrace(Owner(), "Loaded " + ClassName());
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
  if (Tracing(dfUpdate)) {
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
  if (Tracing(dfRefresh)) DebugTrace(this, "Refresh");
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

// TTpComponent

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
    if (SameText(text.substr(0, text.find('|')), caption)) return i;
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

namespace {

// What keeps a verb menu of a component: owned by the component, it frees the menu item with
// itself, and it is freed when the menu item goes (the component's Notification). It remembers
// the item twice: as a reference, cleared as soon as the item is freed, and as the item's
// identity, never followed, by which the component recognises the item being removed.
class TVerbMenuKeeper : public TComponent {
 public:
  void Keep(TMenuItem* item) {
    item_ = item;
    itemIdentity_ = item;
    FreeNotification(item);  // the item may belong to another owner
  }
  bool Keeps(const TComponent* item) const { return item != nullptr && itemIdentity_ == item; }

  // The pop-up menu of a pop-up item, made afresh at each click.
  void SetPopup(TPopupMenu* popup) {
    Free(popup_);
    popup_ = popup;
  }

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    if (operation != TOperation::opRemove) return;
    if (component == item_) item_ = nullptr;
    if (component == popup_) popup_ = nullptr;
  }
  void BeforeDestruction() override {
    TMenuItem* item = item_;
    item_ = nullptr;
    Free(item);
    TComponent::BeforeDestruction();
  }

 private:
  TMenuItem* item_ = nullptr;
  const TComponent* itemIdentity_ = nullptr;
  TPopupMenu* popup_ = nullptr;  // owned by the keeper
};

constexpr const char* kVerbMenuKeeperName = "DoMenuItem";
constexpr const char* kPopupItemKeeperName = "MenuItem";

std::string VerbCaption(const std::string& verb) {
  return verb.substr(0, verb.find('|'));
}

// A new keeper of the given name: one that had the name before goes first, with its menu.
TVerbMenuKeeper* NewKeeper(TComponent* component, const std::string& name) {
  Free(component->FindComponent(name));
  auto* keeper = Create<TVerbMenuKeeper>(component);
  keeper->SetName(name);
  return keeper;
}

TMenuItem* NewItem(TComponent* owner, const std::string& caption, const TNotifyEvent& onClick) {
  auto* item = Create<TMenuItem>(owner);
  item->SetCaption(caption);
  item->SetOnClick(onClick);
  return item;
}

}  // namespace

TMenuItem* TTpComponent::CreateVerbMenu(TComponent* owner) {
  TVerbMenuKeeper* keeper = NewKeeper(this, kVerbMenuKeeperName);
  TMenuItem* top = NewItem(owner, Name() + " Actions", TNotifyEvent());
  keeper->Keep(top);
  for (int i = 0; i < GetVerbCount(); ++i) {
    std::string verb;
    GetVerb(i, verb);
    top->Add(NewItem(owner, VerbCaption(verb), TNotifyEvent(this, &TTpComponent::VerbItemClick)));
  }
  auto* form = dynamic_cast<TForm*>(owner);
  if (form == nullptr && owner != nullptr) form = dynamic_cast<TForm*>(owner->Owner());
  if (form != nullptr && form->Menu() != nullptr) form->Menu()->Items()->Add(top);
  return top;
}

TMenuItem* TTpComponent::CreateVerbPopupItem(TComponent* owner) {
  TVerbMenuKeeper* keeper = NewKeeper(this, kPopupItemKeeperName);
  TMenuItem* item =
      NewItem(owner, Name() + " Actions", TNotifyEvent(this, &TTpComponent::VerbPopupClick));
  keeper->Keep(item);
  return item;
}

void TTpComponent::VerbItemClick(TObject* sender) {
  if (const auto* item = dynamic_cast<const TMenuItem*>(sender))
    ExecuteVerbByCaption(item->Caption());
}

void TTpComponent::VerbPopupClick(TObject* sender) {
  auto* keeper = dynamic_cast<TVerbMenuKeeper*>(FindComponent(kPopupItemKeeperName));
  const auto* item = dynamic_cast<const TMenuItem*>(sender);
  if (keeper == nullptr || item == nullptr) return;
  auto* popup = Create<TPopupMenu>(keeper);
  keeper->SetPopup(popup);
  auto* title = NewItem(popup, UpperCase(item->Caption()), TNotifyEvent());
  title->SetEnabled(false);
  popup->Items()->Add(title);
  popup->Items()->Add(NewItem(popup, "-", TNotifyEvent()));
  for (int i = 0; i < GetVerbCount(); ++i) {
    std::string verb;
    GetVerb(i, verb);
    popup->Items()->Add(
        NewItem(popup, VerbCaption(verb), TNotifyEvent(this, &TTpComponent::VerbItemClick)));
  }
  const QPoint at = QCursor::pos();
  popup->Popup(at.x(), at.y());
}

void TTpComponent::Notification(TComponent* component, TOperation operation) {
  TtpUpdate::Notification(component, operation);
  if (HasState(TComponentStateFlag::csUpdating) || operation != TOperation::opRemove ||
      dynamic_cast<const TMenuItem*>(component) == nullptr || ComponentCount() == 0)
    return;
  TComponent* keeper = FindComponent(kVerbMenuKeeperName);
  if (keeper == nullptr) {
    keeper = FindComponent(kPopupItemKeeperName);
    if (keeper != nullptr) Beep(400, 400);
  }
  if (auto* verbKeeper = dynamic_cast<TVerbMenuKeeper*>(keeper);
      verbKeeper != nullptr && verbKeeper->Keeps(component))
    Free(verbKeeper);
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
