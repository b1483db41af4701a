#pragma once
// A check box. Its OnClick runs on every change of its state, whether a user's click or a
// program made it, and only then.
#include "platform/controls/wincontrol.h"

class QCheckBox;

namespace chorvane {

class TCheckBox : public TWinControl {
  CHORVANE_CLASS()

 public:
  TCheckBox();

  bool Checked() const;
  // A different state raises OnClick once, as a user's click does; the same state raises
  // nothing. While its own properties are being read, no click is raised.
  void SetChecked(bool checked);

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void ApplyCaption() override;
  bool ShowsCaptionAsName() const override { return true; }
  bool WidgetEvent(QEvent* event) override;

 private:
  QCheckBox* Box() const;
  void StateChanged(bool checked);

  bool checked_ = false;
};

}  // namespace chorvane
