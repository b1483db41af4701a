#pragma once
// Non-windowed controls: drawn on their parent, listed before its windowed controls, never in
// the tab order, never containing other controls.
#include "platform/controls/control.h"

namespace chorvane {

class TGraphicControl : public TControl {
  CHORVANE_CLASS()
};

}  // namespace chorvane
