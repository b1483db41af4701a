/*
 * Saves and loads control values through the INI link, with the control's name as key and its
 * owner's class name as section. Save and Load keep the link open throughout, point control_ at a
 * form and start a recursive walk. The walk moves control_ from child to child and handles those
 * whose tags match, so the value methods depend on where it stands. Reset runs Save with clearing_
 * set, which writes empty values.
 */
#include "persistence/restedit.h"

#include "platform/controls/application.h"
#include "platform/controls/checkbox.h"
#include "platform/controls/edit.h"
#include "platform/controls/form.h"
#include "platform/controls/memo.h"
#include "platform/controls/radiogroup.h"
#include "platform/controls/screen.h"
#include "platform/controls/wincontrol.h"
#include "platform/core/asciistrings.h"
#include "platform/core/published.h"

namespace chorvane {

namespace {

const char* const kTrue = "TRUE";
const char* const kFalse = "FALSE";

// A memo's lines go on one line of the file: its CR LF breaks as "\n", a backslash doubled.
std::string JoinedLines(const std::string& text) {
  std::string joined;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      joined += "\\\\";
    } else if (text[i] == '\r' || text[i] == '\n') {
      // CR LF counts as one break. A lone CR or LF is also one, and comes back as CR LF.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      joined += "\\n";
    } else {
      joined += text[i];
    }
  }
  return joined;
}

// The memo's text from its stored line; a backslash before anything else stays as it is.
std::string SplitLines(const std::string& stored) {
  std::string text;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    // Pairs are taken from the left, so two stored backslashes followed by "n" give one backslash
    // and an "n", not a line break.
    if (stored[i] == '\\' && i + 1 < stored.size() && stored[i + 1] == 'n') {
      text += "\r\n";
      ++i;
    } else if (stored[i] == '\\' && i + 1 < stored.size() && stored[i + 1] == '\\') {
      text += '\\';
      ++i;
    } else {
      text += stored[i];
    }
  }
  return text;
}

}  // namespace

bool CheckBoxValueChecks(const std::string& value, const std::string& name) {
  // An emptied key falls back on the control's name: "UseTrueColor" is checked, "UseColor" is not.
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
  // One common bit is enough. Tag 6 with AndTags 2 and DontTags 1 is selected, as 6 AND 2 is 2 and
  // 6 AND 1 is 0; DontTags 4 would exclude it.
  return (andTags_ == 0 || (tag & andTags_) > 0) && (dontTags_ == 0 || (tag & dontTags_) <= 0);
}

void TEditRestorer::SelectSection() {
  TIniFileLink* link = IniFileLink();
  if (link == nullptr || control_ == nullptr) return;
  // Chosen for each control, since its owner need not be the form being walked. Without an owner
  // the link keeps its section.
  if (TComponent* owner = control_->Owner()) link->SetSection(owner->ClassName());
}

void TEditRestorer::SaveControl() {
  TIniFileLink* link = IniFileLink();
  // A control without a name has no key of its own; writing it would mix it with the link's
  // blank entry.
  if (link == nullptr || control_ == nullptr || control_->Name().empty()) return;
  const std::string& key = control_->Name();
  auto* edit = dynamic_cast<TEdit*>(control_);
  auto* memo = dynamic_cast<TMemo*>(control_);
  auto* checkBox = dynamic_cast<TCheckBox*>(control_);
  auto* radioGroup = dynamic_cast<TRadioGroup*>(control_);
  // Leaves before SelectSection, so a control of another kind does not move the link's section.
  if (edit == nullptr && memo == nullptr && checkBox == nullptr && radioGroup == nullptr) return;
  SelectSection();
  // Tested before the kinds, so a radio group is cleared with an empty text and not with an index.
  if (clearing_)
    link->WriteString(key, "");
  else if (edit != nullptr)
    link->WriteString(key, edit->Text());
  else if (memo != nullptr)
    link->WriteString(key, JoinedLines(memo->Text()));
  else if (checkBox != nullptr)
    link->WriteString(key, checkBox->Checked() ? kTrue : kFalse);
  else
    link->WriteInteger(key, radioGroup->ItemIndex());
}

void TEditRestorer::LoadControl() {
  TIniFileLink* link = IniFileLink();
  if (link == nullptr || control_ == nullptr || control_->Name().empty()) return;
  const std::string& key = control_->Name();
  // The section is selected before each read, because the link reads from whichever section is
  // current.
  if (auto* edit = dynamic_cast<TEdit*>(control_)) {
    SelectSection();
    edit->SetText(link->ReadString(key));
  } else if (auto* memo = dynamic_cast<TMemo*>(control_)) {
    SelectSection();
    memo->SetText(SplitLines(link->ReadString(key)));
  } else if (auto* checkBox = dynamic_cast<TCheckBox*>(control_)) {
    SelectSection();
    checkBox->SetChecked(CheckBoxValueChecks(link->ReadString(key), key));
  } else if (auto* radioGroup = dynamic_cast<TRadioGroup*>(control_)) {
    SelectSection();
    radioGroup->SetItemIndex(link->ReadInteger(key));
  }
}

void TEditRestorer::WalkControls(TWalk walk) {
  TWinControl* container = control_;
  if (container == nullptr) return;
  const int count = container->ControlCount();
  for (int i = 0; i < count; ++i) {
    auto* child = dynamic_cast<TWinControl*>(container->Controls(i));
    // Children that are not windowed controls are passed over.
    if (child == nullptr) continue;
    control_ = child;
    // The inner walk puts control_ back on this child, so the tag test and the value call below
    // apply to it and not to one of its descendants.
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
  // Keeps the file and its lock over the many single writes; the Close at the end gives them up.
  link->SetLeaveOpen(true);
  if (Owner() != nullptr) link->SetSection(Owner()->ClassName());
  TFormRestorer::Save();
  // Asked for again after the base's save, so a link that is gone by then ends the save here.
  link = IniFileLink();
  if (link == nullptr) return;
  if (TForm* mainForm = Application.MainForm()) {
    // The base has dealt with the owner's own entry, so only a different main form has its
    // position written here.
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
        // The number of open forms can shrink during the walk; an index past the new end is
        // skipped.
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
  // Only the owner's controls are loaded, while Save also covers the other open forms.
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
    // Lowered on failure too, since a later ordinary save would otherwise empty the keys.
    clearing_ = false;
    throw;
  }
  clearing_ = false;
}

}  // namespace chorvane
