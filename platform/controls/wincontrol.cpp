#include "platform/controls/wincontrol.h"

#include <algorithm>
#include <utility>

#include "platform/core/exception.h"
#include "platform/core/published.h"

namespace chorvane {

const TClassInfo& TWinControl::StaticClass() {
  using namespace published;
  const auto hasParent = [](const TObject& o) {
    return static_cast<const TWinControl&>(o).Parent() != nullptr;
  };
  static const TClassInfo info(
      "TWinControl", &TControl::StaticClass(), &MakeInstance<TWinControl>,
      {StoredWhen(Integer("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder),
                  hasParent)});
  return info;
}

TWinControl::TWinControl() {
  SetInitialSize(185, 105);
}

TWinControl::~TWinControl() {
  // Controls still inside leave first, so that deleting this widget does not delete theirs.
  auto detach = [](TControl* control) {
    control->parent_ = nullptr;
    if (control->widget_) control->widget_->setParent(nullptr);
  };
  for (TControl* control : controls_) detach(control);
  for (TWinControl* control : winControls_) detach(control);
  controls_.clear();
  winControls_.clear();
  tabList_.clear();
}

int TWinControl::ControlCount() const {
  return static_cast<int>(controls_.size() + winControls_.size());
}

TControl* TWinControl::Controls(int index) const {
  if (index < 0 || index >= ControlCount()) throw Exception("Control index out of bounds");
  const auto i = static_cast<std::size_t>(index);
  return i < controls_.size() ? controls_[i] : winControls_[i - controls_.size()];
}

bool TWinControl::ContainsControl(const TControl* control) const {
  for (const TWinControl* above = control != nullptr ? control->Parent() : nullptr;
       above != nullptr; above = above->Parent())
    if (above == this) return true;
  return false;
}

void TWinControl::InsertControl(TControl* control) {
  control->parent_ = this;
  if (!control->IsWindowed()) {
    controls_.push_back(control);
    return;
  }
  auto* windowed = static_cast<TWinControl*>(control);
  winControls_.push_back(windowed);
  tabList_.push_back(windowed);
}

void TWinControl::PlaceInTabOrder(TWinControl* windowed) {
  if (windowed->tabOrderAsRead_ >= 0) {
    SortTabOrderAsRead();
  } else if (windowed->pendingTabOrder_ >= 0) {
    MoveInTabOrder(windowed, std::exchange(windowed->pendingTabOrder_, -1));
  } else {
    ApplyTabChain();
  }
}

void TWinControl::RemoveControl(TControl* control) {
  if (control->parent_ != this) return;
  control->parent_ = nullptr;
  // Compared as TControl pointers: this runs from the control's destructor as well, where it is
  // no longer a TWinControl to a dynamic_cast.
  auto same = [control](const TControl* listed) { return listed == control; };
  std::erase_if(controls_, same);
  std::erase_if(winControls_, same);
  std::erase_if(tabList_, same);
}

int TWinControl::TabOrder() const {
  if (Parent() == nullptr) return -1;
  const auto& list = Parent()->tabList_;
  auto found = std::find(list.begin(), list.end(), this);
  return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

void TWinControl::SetTabOrder(int order) {
  if (IsLoading()) {
    tabOrderAsRead_ = order;
    if (Parent() != nullptr) Parent()->SortTabOrderAsRead();
  } else if (Parent() == nullptr) {
    pendingTabOrder_ = order;
  } else {
    Parent()->MoveInTabOrder(this, order);
  }
}

void TWinControl::MoveInTabOrder(TWinControl* control, int order) {
  auto found = std::find(tabList_.begin(), tabList_.end(), control);
  if (found == tabList_.end()) return;
  tabList_.erase(found);
  order = std::clamp(order, 0, static_cast<int>(tabList_.size()));
  tabList_.insert(tabList_.begin() + order, control);
  ApplyTabChain();
}

void TWinControl::SortTabOrderAsRead() {
  // Siblings read so far sort by the order they were read with; any other keeps its place.
  std::vector<std::pair<int, TWinControl*>> keyed;
  for (std::size_t i = 0; i < tabList_.size(); ++i) {
    TWinControl* control = tabList_[i];
    keyed.emplace_back(
        control->tabOrderAsRead_ >= 0 ? control->tabOrderAsRead_ : static_cast<int>(i), control);
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) tabList_[i] = keyed[i].second;
  ApplyTabChain();
}

void TWinControl::ApplyTabChain() {
  // The toolkit keeps one focus chain per window: rebuild it from the outermost container.
  const TWinControl* top = this;
  while (top->Parent() != nullptr) top = top->Parent();
  QWidget* window = top->Widget();
  // A window being read gets its chain once, when it has been loaded.
  if (window == nullptr || top->HasState(TComponentStateFlag::csDestroying) || top->IsLoading())
    return;
  std::vector<QWidget*> chain;
  top->AppendTabChain(chain);
  // Each widget goes right after the one before it, the first right after the window. The
  // toolkit ignores an order it sees as kept already when it skips widgets that take no focus
  // (the window among them), so the window takes focus while the chain is laid.
  const Qt::FocusPolicy windowPolicy = window->focusPolicy();
  if (!(windowPolicy & Qt::TabFocus)) window->setFocusPolicy(Qt::TabFocus);
  QWidget* previous = window;
  for (QWidget* widget : chain) {
    QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
  window->setFocusPolicy(windowPolicy);
}

void TWinControl::AppendTabChain(std::vector<QWidget*>& chain) const {
  // Only widgets that take focus by the tab key: a group box passes it on to what it contains.
  for (const TWinControl* control : tabList_) {
    QWidget* widget = control->Widget();
    if (widget != nullptr && (widget->focusPolicy() & Qt::TabFocus)) chain.push_back(widget);
    control->AppendTabChain(chain);
  }
}

std::vector<TComponent*> TWinControl::GetChildren(const TComponent* root) const {
  std::vector<TComponent*> children;
  for (int i = 0; i < ControlCount(); ++i)
    if (Controls(i)->Owner() == root) children.push_back(Controls(i));
  return children;
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
  TControl::SetBounds(left, top, width, height);
  ClientChanged();
}

void TWinControl::ClientChanged() {
  for (int i = 0; i < ControlCount(); ++i) Controls(i)->ParentClientChanged();
}

void TWinControl::Loaded() {
  TControl::Loaded();
  tabOrderAsRead_ = -1;
  if (Parent() == nullptr) ApplyTabChain();
}

void TWinControl::FontChanged() {
  TControl::FontChanged();
  for (int i = 0; i < ControlCount(); ++i)
    if (Controls(i)->ParentFont()) Controls(i)->FollowParent();
}

void TWinControl::ColorChanged() {
  TControl::ColorChanged();
  for (int i = 0; i < ControlCount(); ++i)
    if (Controls(i)->ParentColor()) Controls(i)->FollowParent();
}

}  // namespace chorvane
