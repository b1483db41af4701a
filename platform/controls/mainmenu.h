#pragma once
// A form's main menu: its items shown along the top of the form's window, in a menu bar.
#include <QPointer>

#include "platform/controls/menu.h"

class QMenuBar;
class QWidget;

namespace chorvane {

class TMainMenu : public TMenu {
  CHORVANE_CLASS()

 public:
  TMainMenu();
  ~TMainMenu() override;

  void Construct(TComponent* owner) override;

  // The menu bar that shows the items; null before construction. A form shows it in its window.
  QMenuBar* MenuBar() const;

 protected:
  void ItemsChanged() override;

 private:
  QPointer<QMenuBar> bar_;
};

}  // namespace chorvane
