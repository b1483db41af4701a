#include "platform/controls/mainmenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "platform/core/classinfo.h"

namespace chorvane {

const TClassInfo& TMainMenu::StaticClass() {
  static const TClassInfo info("TMainMenu", &TMenu::StaticClass(), &MakeInstance<TMainMenu>);
  return info;
}

TMainMenu::TMainMenu() = default;

TMainMenu::~TMainMenu() {
  // A form showing the bar has let it go by now; a window that went first took it along.
  delete bar_.data();
}

void TMainMenu::Construct(TComponent* owner) {
  TMenu::Construct(owner);
  bar_ = new QMenuBar();
  // Always inside the form's window, never handed to a desktop's global menu, so the form's
  // client area below it is the same on every desktop.
  bar_->setNativeMenuBar(false);
  bar_->hide();  // until a form shows it
  ItemsChanged();
}

QMenuBar* TMainMenu::MenuBar() const {
  return bar_.data();
}

void TMainMenu::ItemsChanged() {
  // The bar shows the same actions as the top item's menu, in the same order.
  if (!bar_) return;
  for (QAction* action : bar_->actions()) bar_->removeAction(action);
  if (QMenu* top = Items()->SubMenu()) bar_->addActions(top->actions());
}

}  // namespace chorvane
