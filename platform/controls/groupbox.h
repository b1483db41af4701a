#pragma once
// A framed box with a caption that groups the controls inside it.
#include "platform/controls/wincontrol.h"

namespace chorvane {

class TGroupBox : public TWinControl {
  CHORVANE_CLASS()

 protected:
  QWidget* CreateWidget() override;
  void ApplyCaption() override;
};

}  // namespace chorvane
