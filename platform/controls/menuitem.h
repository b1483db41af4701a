#pragma once
// Menu items: a caption, a click, and a list of sub-items, shown through the toolkit's actions
// and menus.
//
// The sub-items are a list apart from ownership: an item is owned by whatever component created
// it (usually the form) and is a sub-item of at most one other item. Freeing an item takes it out
// of its parent item's list and frees the sub-items still in its own list, so neither list ever
// holds a freed item; Remove only takes a sub-item out of the list and frees nothing.
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/notifyevent.h"

class QAction;
class QMenu;

namespace chorvane {

class TMenu;

class TMenuItem : public TComponent {
  CHORVANE_CLASS()

 public:
  TMenuItem();
  ~TMenuItem() override;

  void Construct(TComponent* owner) override;

  // The caption "-" makes the item a separator. An ampersand marks the next character as the
  // item's accelerator; "&&" shows one ampersand.
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  bool IsSeparator() const { return caption_ == "-"; }

  TNotifyEvent OnClick() const { return onClick_; }
  void SetOnClick(const TNotifyEvent& handler) { onClick_ = handler; }
  // Raises OnClick, as choosing the item does; a disabled item does nothing. What the handler
  // throws is reported, never passed on.
  virtual void Click();

  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const;  // raises Exception outside 0..Count()-1
  // The sub-item lists form a tree: an item that already has a parent item, the item itself or
  // one of its parents is refused with Exception.
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);   // index 0..Count(); anything else raises Exception
  void Remove(TMenuItem* item);              // raises Exception for an item that is not a sub-item
  int IndexOf(const TMenuItem* item) const;  // -1 when it is not a sub-item
  // The item that this one is a sub-item of; null for a top item and for one in no list.
  TMenuItem* Parent() const { return parent_; }
  // The menu whose top item this is (through any number of parent items); null when none.
  TMenu* Menu() const;

  // The action that shows the item in a menu, and the menu of its sub-items (made when first
  // asked for).
  QAction* Action() const { return action_.get(); }
  QMenu* SubMenu();

  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* parent) override;
  std::vector<TComponent*> GetChildren(const TComponent* root) const override;

 private:
  friend class TMenu;

  void ApplyToAction();
  void SubItemsChanged();

  std::unique_ptr<QAction> action_;
  std::unique_ptr<QMenu> subMenu_;
  std::vector<TMenuItem*> items_;
  TMenuItem* parent_ = nullptr;
  TMenu* menu_ = nullptr;  // set on a menu's top item only
  std::string caption_;
  bool enabled_ = true;
  bool visible_ = true;
  bool clicking_ = false;  // its action is delivering a click now
  TNotifyEvent onClick_;
};

}  // namespace chorvane
