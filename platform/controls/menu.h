#pragma once
// What a main menu and a pop-up menu share: a top item that is never shown itself, whose
// sub-items are the menu's items.
#include "platform/controls/menuitem.h"

namespace chorvane {

class TMenu : public TComponent {
  CHORVANE_CLASS()

 public:
  TMenu();
  ~TMenu() override;

  void Construct(TComponent* owner) override;

  // The top item; the menu owns it. Its sub-items are what the menu shows.
  TMenuItem* Items() const { return items_.get(); }

  // The top items that root owns, in the order they are shown.
  std::vector<TComponent*> GetChildren(const TComponent* root) const override;

 protected:
  friend class TMenuItem;
  // The list of top items changed.
  virtual void ItemsChanged() {}

 private:
  OwnedComponent<TMenuItem> items_;
};

}  // namespace chorvane
