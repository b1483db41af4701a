#include "persistence/restorer.h"

#include <algorithm>
#include <array>

#include "persistence/inilinkfile.h"
#include "platform/controls/application.h"
#include "platform/controls/control.h"
#include "platform/controls/form.h"
#include "platform/controls/screen.h"
#include "platform/core/published.h"
#include "platform/core/rect.h"

namespace chorvane {

namespace {

const char* const kWindowPosKey = "WindowPos";

const std::array<const char*, 3> kRestorerVerbs{"Save", "Load", "Reset||_RESET"};
constexpr int kRestorerVerbCount = static_cast<int>(kRestorerVerbs.size());

bool InsideScreen(int left, int top) {
  return left > 0 && left < Screen.Width() && top > 0 && top < Screen.Height();
}

// A stored size is applied only when the window fits on the screen and still shows every visible
// control it holds: the toolkit allocates a window's backing store by its size, and a window
// smaller than its controls hides some of them.
bool FitsScreenAndControls(const TForm& form, int width, int height) {
  if (width > Screen.Width() || height > Screen.Height()) return false;
  int right = 0;
  int bottom = 0;
  for (int i = 0; i < form.ControlCount(); ++i) {
    const TControl* control = form.Controls(i);
    if (!control->Visible()) continue;
    right = std::max(right, control->Left() + control->Width());
    bottom = std::max(bottom, control->Top() + control->Height());
  }
  // The frame and a menu bar take their share of the outer size.
  const int frameWidth = form.Width() - form.ClientWidth();
  const int frameHeight = form.Height() - form.ClientHeight();
  return width - frameWidth >= right && height - frameHeight >= bottom;
}

}  // namespace

const std::vector<std::string>& RestorerFlagNames() {
  static const std::vector<std::string> names{"resLoad", "resSave", "resDefaultIni",
                                              "resUseCaption"};
  return names;
}

const TClassInfo& TGenericRestorer::StaticClass() {
  using namespace published;
  static const TClassInfo info(
      "TGenericRestorer", &TTpComponent::StaticClass(), nullptr,
      {
          // No default: a stored form always holds the options.
          Set("tpOptions", UpdateCapabilityNames(), &TGenericRestorer::tpOptions,
              &TGenericRestorer::SettpOptions),
          NotStored(Boolean("Active", &TGenericRestorer::Active, &TGenericRestorer::SetActive)),
          Set("Flags", RestorerFlagNames(), &TGenericRestorer::Flags, &TGenericRestorer::SetFlags,
              kDefaultRestorerFlags),
          Reference("IniFileLink", &TGenericRestorer::IniFileLink,
                    &TGenericRestorer::SetIniFileLink),
          Event("OnBeforeLoad", &TGenericRestorer::OnBeforeLoad,
                &TGenericRestorer::SetOnBeforeLoad),
          Event("OnBeforeSave", &TGenericRestorer::OnBeforeSave,
                &TGenericRestorer::SetOnBeforeSave),
      });
  return info;
}

void TGenericRestorer::Construct(TComponent* owner) {
  TTpComponent::Construct(owner);
  flags_ = kDefaultRestorerFlags;
}

void TGenericRestorer::SetActive(bool value) {
  if (value == Active()) return;
  for (TRestorerFlag flag :
       {TRestorerFlag::resLoad, TRestorerFlag::resSave, TRestorerFlag::resDefaultIni}) {
    if (value)
      flags_.Include(flag);
    else
      flags_.Exclude(flag);
  }
}

void TGenericRestorer::SetIniFileLink(TIniFileLink* link) {
  iniFileLink_ = link;
  // A link on another form must tell this restorer when it is freed, as a sibling's owner does.
  if (link != nullptr) FreeNotification(link);
}

TForm* TGenericRestorer::OwnerForm() const {
  return dynamic_cast<TForm*>(Owner());
}

void TGenericRestorer::EnsureLink() {
  Extensions->LinkComponent(iniFileLink_);
  if (iniFileLink_ != nullptr) FreeNotification(iniFileLink_);
}

void TGenericRestorer::LogSettingsFailure(const char* what, const std::exception& error) {
  // Once a run: a file that fails for one key fails for the others too.
  if (failureLogged_ || !Application.Unattended()) return;
  failureLogged_ = true;
  const std::string file = iniFileLink_ != nullptr ? iniFileLink_->IniFileName() : "";
  Application.LogUnattended("settings file " + file + " could not be " + what + ": " +
                            error.what());
}

bool TGenericRestorer::DoUpdate() {
  EnsureLink();
  if (!TTpComponent::DoUpdate()) return false;
  if (flags_.Contains(TRestorerFlag::resLoad) && !IsDesigning()) {
    bool loading = false;
    try {
      onBeforeLoad_(this);
      loading = true;
      Load();
      loadFailed_ = false;
    } catch (const std::exception& error) {
      // An unreachable settings file leaves the form as it was designed; nobody sees a message.
      loadFailed_ = loading;
      LogSettingsFailure("read", error);
    } catch (...) {
      loadFailed_ = loading;
    }
  }
  TForm* form = OwnerForm();
  if (form != nullptr && !IsDesigning()) {
    const TNotifyEvent own(this, &TGenericRestorer::FormDestroy);
    if (!(form->OnDestroy() == own)) {
      savedOnDestroy_ = form->OnDestroy();
      form->SetOnDestroy(own);
    }
  }
  return true;
}

void TGenericRestorer::FormDestroy(TObject* sender) {
  if (savedOnDestroy_.Assigned()) {
    const TNotifyEvent chained = savedOnDestroy_;
    savedOnDestroy_ = TNotifyEvent();
    chained(sender);
  }
  if (!flags_.Contains(TRestorerFlag::resSave)) return;
  flags_.Exclude(TRestorerFlag::resSave);
  if (loadFailed_) {
    // The form never got what the file holds: saving it would write the design's values over
    // the user's. The file stays as it is.
    if (iniFileLink_ != nullptr)
      Application.LogUnattended("settings file " + iniFileLink_->IniFileName() +
                                " left as it is: it could not be read at start, and saving "
                                "would overwrite what it holds");
    return;
  }
  try {
    Save();
    if (!HasState(TComponentStateFlag::csDestroying)) flags_.Include(TRestorerFlag::resSave);
  } catch (const std::exception& error) {
    // A save that fails keeps what it wrote; the form closes all the same.
    LogSettingsFailure("written", error);
  } catch (...) {
  }
}

void TGenericRestorer::BeforeDestruction() {
  TForm* form = OwnerForm();
  if (form != nullptr && !IsDesigning()) {
    form->SetOnDestroy(savedOnDestroy_);
    savedOnDestroy_ = TNotifyEvent();
  }
  TTpComponent::BeforeDestruction();
}

void TGenericRestorer::Notification(TComponent* component, TOperation operation) {
  TTpComponent::Notification(component, operation);
  if (!HasState(TComponentStateFlag::csUpdating) && operation == TOperation::opRemove)
    Extensions->ForgetReference(iniFileLink_, component);
}

int TGenericRestorer::GetVerbCount() {
  return TTpComponent::GetVerbCount() + kRestorerVerbCount;
}

void TGenericRestorer::GetVerb(int index, std::string& text) {
  if (index >= 0 && index < kRestorerVerbCount)
    text = kRestorerVerbs[static_cast<std::size_t>(index)];
  else
    TTpComponent::GetVerb(index - kRestorerVerbCount, text);
}

void TGenericRestorer::ExecuteVerb(int index) {
  switch (index) {
    case 0:
      Save();
      break;
    case 1:
      Load();
      break;
    case 2:
      Reset();
      break;
    default:
      TTpComponent::ExecuteVerb(index - kRestorerVerbCount);
  }
}

const TClassInfo& TFormRestorer::StaticClass() {
  using namespace published;
  static const TClassInfo info(
      "TFormRestorer", &TGenericRestorer::StaticClass(), &MakeInstance<TFormRestorer>,
      {
          Event("OnLoad", &TFormRestorer::OnLoad, &TFormRestorer::SetOnLoad),
          Event("OnSave", &TFormRestorer::OnSave, &TFormRestorer::SetOnSave),
      });
  return info;
}

void TFormRestorer::PrepareLink() {
  EnsureLink();
  TIniFileLink* link = IniFileLink();
  if (link == nullptr) return;
  if (Flags().Contains(TRestorerFlag::resDefaultIni)) link->SetFileType(TNameType::ftDefault);
  if (TComponent* owner = link->Owner()) {
    std::string section = owner->ClassName();
    if (Flags().Contains(TRestorerFlag::resUseCaption))
      if (const auto* control = dynamic_cast<const TControl*>(owner))
        section += "." + control->Caption();
    link->SetSection(section);
  }
}

void TFormRestorer::Save() {
  PrepareLink();
  SaveWindowPos(Owner());
  OnSave()(this);
}

void TFormRestorer::Load() {
  PrepareLink();
  LoadWindowPos(Owner());
  OnLoad()(this);
}

void TFormRestorer::Reset() {
  PrepareLink();
  TRestorerFlags flags = Flags();
  flags.Exclude(TRestorerFlag::resSave);
  SetFlags(flags);
  if (TIniFileLink* link = IniFileLink()) link->WriteString(kWindowPosKey, "");
}

void TFormRestorer::SaveWindowPos(TComponent* component) {
  auto* form = dynamic_cast<TForm*>(component);
  if (form == nullptr || form->WindowState() != TWindowState::wsNormal) return;
  if (IniFileLink() == nullptr || !InsideScreen(form->Left(), form->Top())) return;
  // The rectangle's fields carry Top, Left, Height, Width in that order.
  IniFileLink()->WriteRect(kWindowPosKey,
                           TRect{form->Top(), form->Left(), form->Height(), form->Width()});
}

void TFormRestorer::LoadWindowPos(TComponent* component) {
  auto* form = dynamic_cast<TForm*>(component);
  if (form == nullptr || IniFileLink() == nullptr) return;
  const TRect stored = IniFileLink()->ReadRect(kWindowPosKey);
  const int top = stored.Left;
  const int left = stored.Top;
  const int height = stored.Right;
  const int width = stored.Bottom;
  if (width <= 0 || height <= 0 || form->WindowState() != TWindowState::wsNormal ||
      !InsideScreen(left, top) || !FitsScreenAndControls(*form, width, height))
    return;
  form->SetTop(top);
  // A form that lies left of the screen takes the stored Left less each started 1000 pixels of
  // its offset.
  const int k = (form->Left() - 999) / -1000;
  form->SetLeft(k);
  if (form->Left() > 0)
    form->SetLeft(left - 1000 * k);
  else
    form->SetLeft(left);
  form->SetHeight(height);
  form->SetWidth(width);
}

}  // namespace chorvane
