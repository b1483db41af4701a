#pragma once
// A push button: OnClick when it is pressed, by a user, by the keyboard or through the
// accessibility API.
#include "platform/controls/wincontrol.h"

class QPushButton;

namespace chorvane {

class TButton : public TWinControl {
  CHORVANE_CLASS()

 public:
  TButton();

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void ApplyCaption() override;
  bool ShowsCaptionAsName() const override { return true; }
  bool WidgetEvent(QEvent* event) override;
};

}  // namespace chorvane
