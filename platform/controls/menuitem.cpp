/*
 * Keeps a tree of menu items and mirrors it in Qt, with a QAction for each constructed item and a
 * QMenu made when first needed. Insert and Remove change the list, the parent link and the QMenu
 * together, then SubItemsChanged updates the item's action and, for a top item, tells its TMenu. A
 * click runs from the action's triggered signal through Click to the handler. An item with menu_
 * set is the hidden top item of a menu.
 */
#include "platform/controls/menuitem.h"

#include <QAction>
#include <QMenu>
#include <algorithm>

#include "platform/controls/control.h"
#include "platform/controls/menu.h"
#include "platform/core/exception.h"
#include "platform/core/published.h"

namespace chorvane {

namespace {

// Clicks being delivered from an action now. While one is, the toolkit may still be inside the
// menu that delivered it, so an item freed by a handler hands its action and menu to the event
// loop to delete once the click is over.
int clicksInProgress = 0;

void DisposeOf(std::unique_ptr<QAction>& action, std::unique_ptr<QMenu>& menu) {
  if (clicksInProgress == 0) {
    action.reset();
    menu.reset();
    return;
  }
  if (action) {
    // The connected lambda holds the item being freed. The action outlives that item until the
    // event loop runs, so it must not be able to call it any more.
    action->disconnect();
    for (QObject* shownIn : action->associatedObjects())
      if (auto* widget = qobject_cast<QWidget*>(shownIn)) widget->removeAction(action.get());
    action.release()->deleteLater();
  }
  if (menu) {
    menu->hide();
    menu.release()->deleteLater();
  }
}

}  // namespace

const TClassInfo& TMenuItem::StaticClass() {
  using namespace published;
  static const TClassInfo info(
      "TMenuItem", &TComponent::StaticClass(), &MakeInstance<TMenuItem>,
      {
          String("Caption", &TMenuItem::Caption, &TMenuItem::SetCaption),
          Boolean("Enabled", &TMenuItem::Enabled, &TMenuItem::SetEnabled, true),
          Boolean("Visible", &TMenuItem::Visible, &TMenuItem::SetVisible, true),
          Event("OnClick", &TMenuItem::OnClick, &TMenuItem::SetOnClick),
      });
  return info;
}

TMenuItem::TMenuItem() = default;

TMenuItem::~TMenuItem() {
  // Sub-items first, each leaving this list as it goes; then out of the parent's list.
  while (!items_.empty()) {
    TMenuItem* last = items_.back();
    // Unlinked before it is freed, so that the sub-item's destructor finds no parent and does not
    // call Remove on an item that is itself being destroyed.
    items_.pop_back();
    last->parent_ = nullptr;
    Free(last);
  }
  // This comes before DisposeOf because Remove still needs this item's action to take it out of
  // the parent's QMenu.
  if (parent_ != nullptr) parent_->Remove(this);
  DisposeOf(action_, subMenu_);
}

void TMenuItem::Construct(TComponent* owner) {
  TComponent::Construct(owner);
  action_ = std::make_unique<QAction>();
  QObject::connect(action_.get(), &QAction::triggered, action_.get(), [this] {
    // A count rather than a flag, since a handler may run a message loop in which another item is
    // clicked: it then goes 1, 2, 1, 0. It lives outside the item, so lowering it touches nothing
    // of an item that the handler freed.
    ++clicksInProgress;
    Click();  // reports what the handler throws
    --clicksInProgress;
  });
  ApplyToAction();
}

void TMenuItem::ApplyToAction() {
  // Before construction there is no action; the values wait in the fields until Construct applies
  // them.
  if (!action_) return;
  action_->setSeparator(IsSeparator());
  action_->setText(IsSeparator() ? QString() : QString::fromStdString(caption_));
  action_->setEnabled(enabled_);
  action_->setVisible(visible_);
}

void TMenuItem::SetCaption(const std::string& caption) {
  caption_ = caption;
  ApplyToAction();
}

void TMenuItem::SetEnabled(bool enabled) {
  enabled_ = enabled;
  ApplyToAction();
}

void TMenuItem::SetVisible(bool visible) {
  visible_ = visible;
  ApplyToAction();
}

void TMenuItem::Click() {
  // Enabled is tested here as well as in the action, because Click can be called directly by the
  // program.
  if (enabled_ && !HasState(TComponentStateFlag::csDesigning)) CallEventHandler(onClick_, this);
}

TMenuItem* TMenuItem::Items(int index) const {
  if (index < 0 || index >= Count()) throw Exception("Menu item index out of bounds");
  return items_[static_cast<std::size_t>(index)];
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
  auto found = std::find(items_.begin(), items_.end(), item);
  return found == items_.end() ? -1 : static_cast<int>(found - items_.begin());
}

void TMenuItem::Add(TMenuItem* item) {
  Insert(Count(), item);
}

void TMenuItem::Insert(int index, TMenuItem* item) {
  if (item == nullptr) throw Exception("Cannot insert a missing menu item");
  if (item->parent_ != nullptr || item->menu_ != nullptr)
    throw Exception("Menu item " + item->Name() + " is already in a menu");
  // Walks from this item up to the top. If Recent is inside File, adding File to Recent meets File
  // on the way and raises, which keeps the tree free of cycles.
  for (const TMenuItem* above = this; above != nullptr; above = above->parent_)
    if (above == item) throw Exception("A menu item cannot be placed inside itself");
  // The last check; nothing has been linked yet, so an Insert that raises leaves the tree as it
  // was. An index equal to Count() is allowed and appends.
  if (index < 0 || index > Count()) throw Exception("Menu item index out of bounds");
  QMenu* menu = SubMenu();
  // Read before the list shifts: with three items, index 1 inserts before the present second
  // item's action, while index 3 gives null, which makes insertAction append.
  QAction* before = index < Count() ? items_[static_cast<std::size_t>(index)]->Action() : nullptr;
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
  if (item->Action() != nullptr && menu != nullptr) menu->insertAction(before, item->Action());
  SubItemsChanged();
}

void TMenuItem::Remove(TMenuItem* item) {
  const int index = IndexOf(item);
  if (index < 0 || item == nullptr) throw Exception("The menu item is not a sub-item of this one");
  items_.erase(items_.begin() + index);
  item->parent_ = nullptr;
  if (subMenu_ && item->Action() != nullptr) subMenu_->removeAction(item->Action());
  SubItemsChanged();
}

QMenu* TMenuItem::SubMenu() {
  // Only a constructed item has a place in the toolkit's menus.
  if (!subMenu_ && action_) subMenu_ = std::make_unique<QMenu>();
  return subMenu_.get();
}

void TMenuItem::SubItemsChanged() {
  // An item with sub-items opens them; one without is chosen itself.
  QMenu* opens = items_.empty() ? nullptr : subMenu_.get();
  if (action_) action_->setMenu(opens);
  // Only a top item has menu_, so a change deeper in the tree does not call ItemsChanged; it shows
  // through the QMenu of the item concerned.
  if (menu_ != nullptr && !HasState(TComponentStateFlag::csDestroying)) menu_->ItemsChanged();
}

TMenu* TMenuItem::Menu() const {
  const TMenuItem* top = this;
  while (top->parent_ != nullptr) top = top->parent_;
  return top->menu_;
}

TComponent* TMenuItem::GetParentComponent() const {
  // The top item stays hidden: its direct sub-items name the menu as their parent, the counterpart
  // of SetParentComponent, which adds to the top item when given a menu.
  if (parent_ != nullptr && parent_->menu_ != nullptr) return parent_->menu_;
  return parent_;
}

void TMenuItem::SetParentComponent(TComponent* parent) {
  if (auto* item = dynamic_cast<TMenuItem*>(parent))
    item->Add(this);
  else if (auto* menu = dynamic_cast<TMenu*>(parent))
    menu->Items()->Add(this);
}

std::vector<TComponent*> TMenuItem::GetChildren(const TComponent* root) const {
  std::vector<TComponent*> children;
  // Sub-items with another owner are left out, and the rest keep their order in the menu.
  for (TMenuItem* item : items_)
    if (item->Owner() == root) children.push_back(item);
  return children;
}

}  // namespace chorvane
