#pragma once
// A framed box with a caption that groups the controls inside it.
#include "platform/controls/wincontrol.h"

namespace chorvane {

class TGroupBox : public TWinControl {
  CHORVANE_CLASS()

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void ApplyCaption() override;
  bool ShowsCaptionAsName() const override { return true; }
};

}  // namespace chorvane
