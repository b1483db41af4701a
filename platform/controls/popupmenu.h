#pragma once
// A pop-up menu: its items shown at a point of the screen on request.
#include <functional>

#include "platform/controls/menu.h"

namespace chorvane {

class TPopupMenu : public TMenu {
  CHORVANE_CLASS()

 public:
  using TPopupHook = std::function<void(TPopupMenu& menu, int x, int y)>;

  TPopupMenu();

  // Shows the items with their top left corner at (x, y) on the screen and returns at once; a
  // chosen item's OnClick runs later from the event loop. Does nothing when there are no items.
  void Popup(int x, int y);

  // Instead of showing a menu, every Popup calls hook until ResetPopupForTesting; the hook may
  // look at the menu's items and click one.
  static void SetPopupForTesting(TPopupHook hook);
  static void ResetPopupForTesting();
};

}  // namespace chorvane
