/*
 * Shows a menu's items through Qt's popup call, which does not wait for a choice, or hands the
 * request to a replacement function when one is set.
 */
#include "platform/controls/popupmenu.h"

#include <QMenu>
#include <QPoint>
#include <utility>

#include "platform/controls/popupmenu_testing.h"
#include "platform/core/classinfo.h"

namespace chorvane {

namespace {

TPopupHook& PopupHook() {
  static TPopupHook hook;
  return hook;
}

}  // namespace

const TClassInfo& TPopupMenu::StaticClass() {
  static const TClassInfo info("TPopupMenu", &TMenu::StaticClass(), &MakeInstance<TPopupMenu>);
  return info;
}

TPopupMenu::TPopupMenu() = default;

void TPopupMenu::Popup(int x, int y) {
  if (const TPopupHook& hook = PopupHook()) {
    // A hook that resets itself empties the stored function while it runs; the copy keeps the
    // running one alive until it returns.
    const TPopupHook call = hook;  // the hook may reset itself
    call(*this, x, y);
    return;
  }
  QMenu* menu = Items()->SubMenu();
  if (menu != nullptr && Items()->Count() > 0) menu->popup(QPoint(x, y));
}

void SetPopupForTesting(TPopupHook hook) {
  PopupHook() = std::move(hook);
}

void ResetPopupForTesting() {
  PopupHook() = nullptr;
}

}  // namespace chorvane
