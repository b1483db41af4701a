#pragma once
// A pop-up menu: its items shown at a point of the screen on request.
#include "platform/controls/menu.h"

namespace chorvane {

class TPopupMenu : public TMenu {
  CHORVANE_CLASS()

 public:
  TPopupMenu();

  // Shows the items with their top left corner at (x, y) on the screen and returns at once; a
  // chosen item's OnClick runs later from the event loop. Does nothing when there are no items.
  void Popup(int x, int y);
};

}  // namespace chorvane
