#pragma once
// Menus of a component's verbs ("caption|mask|picture"): a menu item with one sub-item per verb,
// and a menu item whose click pops the verbs up at the mouse. A keeper component, owned by the
// component the verbs belong to, holds each: freeing the component frees the menu item with the
// keeper, and freeing the menu item frees the keeper (ForgetVerbMenuItem).
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/notifyevent.h"

namespace chorvane {

class TMenuItem;
class TPopupMenu;

// What keeps one verb menu of a component: owned by the component, it frees the menu item with
// itself, and it is freed when the menu item goes. It remembers the item twice: as a reference,
// cleared as soon as the item is freed, and as the item's identity, never followed, by which the
// component recognises the item being removed.
class TVerbMenuKeeper : public TComponent {
 public:
  void Keep(TMenuItem* item);
  bool Keeps(const TComponent* item) const { return item != nullptr && itemIdentity_ == item; }

  // The pop-up menu of a pop-up item, made afresh at each click; the keeper owns it.
  void SetPopup(TPopupMenu* popup);

 protected:
  void Notification(TComponent* component, TOperation operation) override;
  void BeforeDestruction() override;

 private:
  TMenuItem* item_ = nullptr;
  const TComponent* itemIdentity_ = nullptr;
  TPopupMenu* popup_ = nullptr;
};

// The caption of a verb: its text up to the first "|".
std::string VerbCaption(const std::string& verb);

// A menu item captioned "<component's name> Actions" with one sub-item per verb, each clicking
// onVerbClick, owned by owner and added to the menu of owner's form (owner itself, or the form
// that owns it) when it has one. A verb menu that component had before goes first.
TMenuItem* MakeVerbMenu(TComponent* component, TComponent* owner,
                        const std::vector<std::string>& verbs, const TNotifyEvent& onVerbClick);
// A menu item captioned "<component's name> Actions" that clicks onClick, owned by owner. A pop-up
// item that component had before goes first.
TMenuItem* MakeVerbPopupItem(TComponent* component, TComponent* owner, const TNotifyEvent& onClick);
// Pops the verbs up at the mouse under the pop-up item's caption in capitals, each clicking
// onVerbClick; nothing when component has no pop-up item.
void PopUpVerbs(TComponent* component, const TMenuItem& popupItem,
                const std::vector<std::string>& verbs, const TNotifyEvent& onVerbClick);
// For component's Notification: when item, being removed, is the one a keeper of component holds,
// the keeper goes. A pop-up item's keeper sounds a tone when it is looked at.
void ForgetVerbMenuItem(TComponent* component, TComponent* item);

}  // namespace chorvane
