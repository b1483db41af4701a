/*
 * Builds the menus through which a component's verbs are clicked and ties the life of each top
 * menu item to that component. A keeper, found again by its fixed name, stands between the two:
 * the Make functions create it and hand it the item, PopUpVerbs hangs the pop-up menu on it, and
 * ForgetVerbMenuItem frees it when the item goes. PopUpVerbs therefore needs an earlier
 * MakeVerbPopupItem on the same component.
 */
#include "framework/verbmenu.h"

#include "platform/controls/beep.h"
#include "platform/controls/form.h"
#include "platform/controls/mainmenu.h"
#include "platform/controls/menuitem.h"
#include "platform/controls/popupmenu.h"
#include "platform/controls/screen.h"
#include "platform/core/asciistrings.h"

namespace chorvane {

void TVerbMenuKeeper::Keep(TMenuItem* item) {
  item_ = item;
  // Notification clears item_ but leaves this one, so Keeps still recognises the item during its
  // removal, even when the keeper was notified before the component.
  itemIdentity_ = item;
  FreeNotification(item);  // the item may belong to another owner
}

void TVerbMenuKeeper::SetPopup(TPopupMenu* popup) {
  Free(popup_);
  popup_ = popup;
}

void TVerbMenuKeeper::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  if (component == item_) item_ = nullptr;
  if (component == popup_) popup_ = nullptr;
}

void TVerbMenuKeeper::BeforeDestruction() {
  TMenuItem* item = item_;
  // Cleared before the free, so that no reference to a dying item remains. If the item went first,
  // Notification has already nulled item_ and it is not freed twice.
  item_ = nullptr;
  Free(item);
  TComponent::BeforeDestruction();
}

namespace {

constexpr const char* kVerbMenuKeeperName = "DoMenuItem";
constexpr const char* kPopupItemKeeperName = "MenuItem";

// A new keeper of the given name: one that had the name before goes first, with its menu.
TVerbMenuKeeper* NewKeeper(TComponent* component, const std::string& name) {
  // Must precede SetName, as two components of one owner cannot share a name. The old keeper's
  // BeforeDestruction takes its menu item along.
  Free(component->FindComponent(name));
  auto* keeper = Create<TVerbMenuKeeper>(component);
  keeper->SetName(name);
  return keeper;
}

TMenuItem* NewItem(TComponent* owner, const std::string& caption, const TNotifyEvent& onClick) {
  auto* item = Create<TMenuItem>(owner);
  item->SetCaption(caption);
  item->SetOnClick(onClick);
  return item;
}

}  // namespace

std::string VerbCaption(const std::string& verb) {
  // Without a "|" find gives npos and the whole text is the caption; "Edit Default
  // INI|8|_DEFAULTS" gives "Edit Default INI".
  return verb.substr(0, verb.find('|'));
}

TMenuItem* MakeVerbMenu(TComponent* component, TComponent* owner,
                        const std::vector<std::string>& verbs, const TNotifyEvent& onVerbClick) {
  TVerbMenuKeeper* keeper = NewKeeper(component, kVerbMenuKeeperName);
  TMenuItem* top = NewItem(owner, component->Name() + " Actions", TNotifyEvent());
  keeper->Keep(top);
  for (const std::string& verb : verbs) top->Add(NewItem(owner, VerbCaption(verb), onVerbClick));
  auto* form = dynamic_cast<TForm*>(owner);
  // Looks one level up and no further. Without a form, or on a form without a menu, the item is
  // returned but placed nowhere.
  if (form == nullptr && owner != nullptr) form = dynamic_cast<TForm*>(owner->Owner());
  if (form != nullptr && form->Menu() != nullptr) form->Menu()->Items()->Add(top);
  return top;
}

TMenuItem* MakeVerbPopupItem(TComponent* component, TComponent* owner,
                             const TNotifyEvent& onClick) {
  TVerbMenuKeeper* keeper = NewKeeper(component, kPopupItemKeeperName);
  TMenuItem* item = NewItem(owner, component->Name() + " Actions", onClick);
  keeper->Keep(item);
  return item;
}

void PopUpVerbs(TComponent* component, const TMenuItem& popupItem,
                const std::vector<std::string>& verbs, const TNotifyEvent& onVerbClick) {
  auto* keeper = dynamic_cast<TVerbMenuKeeper*>(component->FindComponent(kPopupItemKeeperName));
  if (keeper == nullptr) return;
  auto* popup = Create<TPopupMenu>(keeper);
  keeper->SetPopup(popup);
  auto* title = NewItem(popup, UpperCase(popupItem.Caption()), TNotifyEvent());
  title->SetEnabled(false);
  popup->Items()->Add(title);
  // Title and separator come first, so verb 0 is the third item here but the first under
  // MakeVerbMenu's item; a handler that counts positions must allow for the two.
  popup->Items()->Add(NewItem(popup, "-", TNotifyEvent()));
  for (const std::string& verb : verbs)
    popup->Items()->Add(NewItem(popup, VerbCaption(verb), onVerbClick));
  const TPoint at = Screen.CursorPos();
  popup->Popup(at.X, at.Y);
}

void ForgetVerbMenuItem(TComponent* component, TComponent* item) {
  if (dynamic_cast<const TMenuItem*>(item) == nullptr || component->ComponentCount() == 0) return;
  TComponent* keeper = component->FindComponent(kVerbMenuKeeperName);
  if (keeper == nullptr) {
    keeper = component->FindComponent(kPopupItemKeeperName);
    if (keeper != nullptr) Beep(400, 400);
  }
  if (auto* verbKeeper = dynamic_cast<TVerbMenuKeeper*>(keeper);
      verbKeeper != nullptr && verbKeeper->Keeps(item))
    Free(verbKeeper);
}

}  // namespace chorvane
