#include "persistence/restedit.h"

#include "platform/controls/application.h"
#include "platform/controls/checkbox.h"
#include "platform/controls/form.h"
#include "platform/controls/screen.h"
#include "platform/controls/wincontrol.h"
#include "platform/core/asciistrings.h"
#include "platform/core/published.h"

namespace chorvane {

namespace {

const char* const kTrue = "TRUE";
const char* const kFalse = "FALSE";

}  // namespace

bool CheckBoxValueChecks(const std::string& value, const std::string& name) {
  if (value.empty()) return LowerCase(name).find("true") != std::string::npos;
  const char first = AsciiUpper(value.front());
  return first == '1' || first == 'J' || first == 'Y' || first == 'T';
}

const TClassInfo& TEditRestorer::StaticClass() {
  using namespace published;
  static const TClassInfo info(
      "TEditRestorer", &TFormRestorer::StaticClass(), &MakeInstance<TEditRestorer>,
      {
          Integer("AndTags", &TEditRestorer::AndTags, &TEditRestorer::SetAndTags, 0),
          Integer("DontTags", &TEditRestorer::DontTags, &TEditRestorer::SetDontTags, 0),
      });
  return info;
}

bool TEditRestorer::TagsMatch() const {
  if (control_ == nullptr) return false;
  const std::int32_t tag = control_->Tag();
  return (andTags_ == 0 || (tag & andTags_) > 0) && (dontTags_ == 0 || (tag & dontTags_) <= 0);
}

void TEditRestorer::SelectSection() {
  TIniFileLink* link = IniFileLink();
  if (link == nullptr || control_ == nullptr) return;
  if (TComponent* owner = control_->Owner()) link->SetSection(owner->ClassName());
}

void TEditRestorer::SaveControl() {
  TIniFileLink* link = IniFileLink();
  // A control without a name has no key of its own; writing it would mix it with the link's
  // blank entry.
  if (link == nullptr || control_ == nullptr || control_->Name().empty()) return;
  auto* checkBox = dynamic_cast<TCheckBox*>(control_);
  if (checkBox == nullptr) return;
  SelectSection();
  if (clearing_)
    link->WriteString(control_->Name(), "");
  else
    link->WriteString(control_->Name(), checkBox->Checked() ? kTrue : kFalse);
}

void TEditRestorer::LoadControl() {
  TIniFileLink* link = IniFileLink();
  if (link == nullptr || control_ == nullptr || control_->Name().empty()) return;
  auto* checkBox = dynamic_cast<TCheckBox*>(control_);
  if (checkBox == nullptr) return;
  SelectSection();
  checkBox->SetChecked(CheckBoxValueChecks(link->ReadString(control_->Name()), control_->Name()));
}

void TEditRestorer::WalkControls(TWalk walk) {
  TWinControl* container = control_;
  if (container == nullptr) return;
  const int count = container->ControlCount();
  for (int i = 0; i < count; ++i) {
    auto* child = dynamic_cast<TWinControl*>(container->Controls(i));
    if (child == nullptr) continue;
    control_ = child;
    WalkControls(walk);
    if (TagsMatch()) {
      if (walk == TWalk::Save)
        SaveControl();
      else
        LoadControl();
    }
  }
  control_ = container;
}

void TEditRestorer::SaveControls() {
  WalkControls(TWalk::Save);
}

void TEditRestorer::LoadControls() {
  WalkControls(TWalk::Load);
}

void TEditRestorer::Save() {
  TIniFileLink* link = IniFileLink();
  if (link == nullptr) return;
  link->SetLeaveOpen(true);
  if (Owner() != nullptr) link->SetSection(Owner()->ClassName());
  TFormRestorer::Save();
  link = IniFileLink();
  if (link == nullptr) return;
  if (TForm* mainForm = Application.MainForm()) {
    if (mainForm != Owner()) {
      link->SetSection(mainForm->ClassName());
      SaveWindowPos(mainForm);
    }
  }
  if (TForm* form = OwnerForm()) {
    control_ = form;
    SaveControls();
    if (!IsDesigning()) {
      for (int i = Screen.FormCount() - 1; i >= 0; --i) {
        if (i >= Screen.FormCount()) continue;
        // Other forms keep their destroy handlers: a restorer hooked there still has to save.
        TForm* open = Screen.Forms(i);
        control_ = open;
        link->SetSection(open->ClassName());
        SaveControls();
      }
    }
  }
  link->SetLeaveOpen(false);
  link->Close();
}

void TEditRestorer::Load() {
  TIniFileLink* link = IniFileLink();
  if (link == nullptr) return;
  link->SetLeaveOpen(true);
  if (Owner() != nullptr) link->SetSection(Owner()->ClassName());
  TFormRestorer::Load();
  link = IniFileLink();
  if (link == nullptr) return;
  if (TForm* form = OwnerForm()) {
    control_ = form;
    LoadControls();
  }
  link->SetLeaveOpen(false);
  link->Close();
}

void TEditRestorer::Reset() {
  TFormRestorer::Reset();
  if (!IsUpdatedOrBusy()) return;
  clearing_ = true;
  try {
    Save();
  } catch (...) {
    clearing_ = false;
    throw;
  }
  clearing_ = false;
}

}  // namespace chorvane
