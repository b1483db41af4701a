#pragma once
// Test support for pop-up menus: a stand-in that sees what would be shown, and may click an item.
#include <functional>

#include "platform/controls/popupmenu.h"
#include "platform/core/scopedrestore.h"

namespace chorvane {

using TPopupHook = std::function<void(TPopupMenu& menu, int x, int y)>;

// Instead of showing a menu, every Popup calls hook until ResetPopupForTesting; ReplacePopup is
// the way to use it.
void SetPopupForTesting(TPopupHook hook);
void ResetPopupForTesting();

// Every Popup calls hook instead of showing its menu while the guard lives; the hook may look at
// the menu's items and click one.
[[nodiscard]] inline TScopedRestore ReplacePopup(TPopupHook hook) {
  SetPopupForTesting(std::move(hook));
  return TScopedRestore(&ResetPopupForTesting);
}

}  // namespace chorvane
