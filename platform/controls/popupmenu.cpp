#include "platform/controls/popupmenu.h"

#include <QMenu>
#include <QPoint>
#include <utility>

#include "platform/core/classinfo.h"

namespace chorvane {

namespace {

TPopupMenu::TPopupHook& PopupHook() {
  static TPopupMenu::TPopupHook hook;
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
    const TPopupHook call = hook;  // the hook may reset itself
    call(*this, x, y);
    return;
  }
  QMenu* menu = Items()->SubMenu();
  if (menu != nullptr && Items()->Count() > 0) menu->popup(QPoint(x, y));
}

void TPopupMenu::SetPopupForTesting(TPopupHook hook) {
  PopupHook() = std::move(hook);
}

void TPopupMenu::ResetPopupForTesting() {
  PopupHook() = nullptr;
}

}  // namespace chorvane
