#include "platform/controls/menu.h"

#include "platform/core/classinfo.h"

namespace chorvane {

const TClassInfo& TMenu::StaticClass() {
  static const TClassInfo info("TMenu", &TComponent::StaticClass());
  return info;
}

TMenu::TMenu() = default;

TMenu::~TMenu() {
  // The top item frees the items still in its list as it goes.
  if (items_) items_->menu_ = nullptr;
}

void TMenu::Construct(TComponent* owner) {
  TComponent::Construct(owner);
  items_.reset(Create<TMenuItem>(nullptr));
  items_->menu_ = this;
}

std::vector<TComponent*> TMenu::GetChildren(const TComponent* root) const {
  return items_ ? items_->GetChildren(root) : std::vector<TComponent*>();
}

}  // namespace chorvane
