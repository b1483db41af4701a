#pragma once
// The edit restorer: besides the form's own position and size, the values of the form's windowed
// controls whose Tag passes two masks, one key per control named after it, in the section of the
// control owner's class. One-line and multi-line text boxes store their text, check boxes "TRUE"
// or "FALSE", radio groups the index of their chosen item.
//
// A control is selected when AndTags is 0 or Tag AND AndTags is positive, and DontTags is 0 or
// Tag AND DontTags is not positive; a negative AND (top bit set) counts as no common bit.
#include <cstdint>

#include "persistence/restorer.h"

namespace chorvane {

class TWinControl;

class TEditRestorer : public TFormRestorer {
  CHORVANE_CLASS()

 public:
  // Saves the form's own entry, then the selected controls of the owner and, once more, of every
  // open form (the owner among them), each in its class's section. Nothing without a link.
  void Save() override;
  // Loads the form's own entry, then the owner's selected controls. Nothing without a link.
  void Load() override;
  // Empties "WindowPos" and stops the save at destruction; on an updated restorer, also empties
  // every selected control's key and writes the form's position again.
  void Reset() override;

  // The value of the control in FControl, when it is of a kind that has one.
  virtual void LoadControl();
  virtual void SaveControl();

  // Walk the container in FControl depth first, loading or saving every selected windowed
  // control after its own contents.
  void LoadControls();
  void SaveControls();
  // Whether the control in FControl is selected.
  bool TagsMatch() const;
  // The link's section: the class name of the owner of the control in FControl.
  void SelectSection();

  std::int32_t AndTags() const { return andTags_; }
  void SetAndTags(std::int32_t value) { andTags_ = value; }
  std::int32_t DontTags() const { return dontTags_; }
  void SetDontTags(std::int32_t value) { dontTags_ = value; }

  // The control a walk visits; tests start walks and value operations on one of their choice.
  TWinControl* Control() const { return control_; }
  void SetControl(TWinControl* control) { control_ = control; }

 private:
  enum class TWalk { Load, Save };
  void WalkControls(TWalk walk);

  TWinControl* control_ = nullptr;
  std::int32_t andTags_ = 0;
  std::int32_t dontTags_ = 0;
  bool clearing_ = false;
};

// Whether a stored check box value checks the box: its first character, ASCII letters in upper
// case, is "1", "J", "Y" or "T". An empty value checks it when name contains "true" in any case.
bool CheckBoxValueChecks(const std::string& value, const std::string& name);

}  // namespace chorvane
