#include "framework/updateok.h"

#include <array>

#include "framework/tpdbg.h"
#include "platform/controls/screen.h"
#include "platform/core/asciistrings.h"
#include "platform/core/published.h"

namespace chorvane {

namespace {

bool Tracing(std::uint16_t flag) {
  return (DebugFlags.load() & flag) != 0;
}

// The candidate suffixes run from none to four digits.
constexpr int kMaxNameSuffix = 9999;

}  // namespace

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

// TtpUpdate

const TClassInfo& TtpUpdate::StaticClass() {
  static const TClassInfo info("TtpUpdate", &TComponentExtended::StaticClass(),
                               &MakeInstance<TtpUpdate>);
  return info;
}

TtpUpdate::TtpUpdate() = default;
TtpUpdate::~TtpUpdate() = default;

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

bool TtpUpdate::Update() {
  if (HasState(TComponentStateFlag::csUpdating) || state_.load() != 0) return true;
  state_.fetch_or(kBusy);
  const TCursor savedCursor = Screen.Cursor();
  Screen.SetCursor(crHourGlass);
  bool result = false;
  try {
    result = PerformUpdate();
  } catch (...) {
    Screen.SetCursor(savedCursor);
    state_.fetch_and(static_cast<std::uint8_t>(~kBusy));
    throw;
  }
  Screen.SetCursor(savedCursor);
  // Busy becomes Updated in one step, so no other thread sees the component neither.
  std::uint8_t state = state_.load();
  while (!state_.compare_exchange_weak(
      state, static_cast<std::uint8_t>((state & ~kBusy) | (result ? kUpdated : 0)))) {
  }
  onUpdate_(this);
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
    default:
      break;
  }
}

void TTpComponent::ExecuteVerbByCaption(const std::string& caption) {
  const int index = IndexOfVerb(caption);
  if (index >= 0) ExecuteVerb(index);
}

}  // namespace chorvane
