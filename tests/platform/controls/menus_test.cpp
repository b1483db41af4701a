// Menus: the tree of items apart from ownership, freeing without anything left dangling, clicks,
// the main menu on its form's menu bar, pop-up menus, and menus in form definitions.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "platform/controls/form.h"
#include "platform/controls/label.h"
#include "platform/controls/mainmenu.h"
#include "platform/controls/menuitem.h"
#include "platform/controls/platformclasses.h"
#include "platform/controls/popupmenu_testing.h"
#include "platform/core/exception.h"
#include "platform/core/exceptionreporter.h"
#include "platform/core/published.h"
#include "platform/streaming/formdefinitions.h"
#include "platform/streaming/formwriter.h"
#include "tests/platform/controls/controlfixtures.h"

namespace chorvane {
namespace {

using namespace controlfixtures;

// A menu item that knows how many of its kind are alive.
class TCountedItem : public TMenuItem {
 public:
  // One count serves all tests, so SetUp sets it to 0, and TearDown expects to find it there again
  // once the form is gone.
  static inline int alive = 0;
  TCountedItem() { ++alive; }
  ~TCountedItem() override { --alive; }
};

// Gives the item an owner but no parent. It appears in a menu only after Add or Insert, which
// leaves the owner as it was.
TCountedItem* Item(TComponent* owner, const std::string& caption) {
  auto* item = Create<TCountedItem>(owner);
  item->SetCaption(caption);
  return item;
}

std::vector<std::string> Captions(const TMenuItem& item) {
  std::vector<std::string> captions;
  for (int i = 0; i < item.Count(); ++i) captions.push_back(item.Items(i)->Caption());
  return captions;
}

// Reads what Qt has been given to show, from a menu or a menu bar alike. Comparing it with
// Captions tells whether the widget kept up with the tree.
std::vector<QString> ActionTexts(const QWidget* shownIn) {
  std::vector<QString> texts;
  for (const QAction* action : shownIn->actions()) texts.push_back(action->text());
  return texts;
}

class MenuTest : public testing::Test {
 protected:
  void SetUp() override {
    TCountedItem::alive = 0;
    reported.clear();
    SetExceptionReporter(&RecordReport);
  }
  void TearDown() override {
    // The form takes the items it owns with it, so it has to go before the count is checked. A
    // test that has freed it already loses nothing by this.
    form.reset();
    SetExceptionReporter(nullptr);
    EXPECT_EQ(TCountedItem::alive, 0) << "an item outlived its form";
  }

  OwnedComponent<TForm> form{Create<TForm>(nullptr)};
};

TEST_F(MenuTest, SubItemsFormATreeShownInTheItemsMenu) {
  TMenuItem* file = Item(form.get(), "&File");
  TMenuItem* open = Item(form.get(), "&Open");
  TMenuItem* quit = Item(form.get(), "&Quit");
  TMenuItem* line = Item(form.get(), "-");
  file->Add(open);
  file->Add(quit);
  file->Insert(1, line);

  EXPECT_EQ(Captions(*file), (std::vector<std::string>{"&Open", "-", "&Quit"}));
  EXPECT_EQ(quit->Parent(), file);
  EXPECT_EQ(file->IndexOf(quit), 2);
  EXPECT_EQ(file->IndexOf(file), -1);
  // The caption "-" makes a separator, whose action carries no text; the caption itself still
  // reads "-".
  EXPECT_EQ(ActionTexts(file->SubMenu()), (std::vector<QString>{"&Open", "", "&Quit"}));
  EXPECT_TRUE(line->Action()->isSeparator());
  EXPECT_EQ(file->Action()->menu<QMenu*>(), file->SubMenu()) << "an item with sub-items opens";

  file->Remove(open);  // out of the list, not freed
  file->Remove(quit);
  file->Remove(line);
  EXPECT_EQ(file->Count(), 0);
  EXPECT_EQ(open->Parent(), nullptr);
  // The parent item and the three removed ones are all alive, because the form still owns them.
  EXPECT_EQ(TCountedItem::alive, 4);
  // The menu object stays, but the action lets go of it. Otherwise the item would go on opening an
  // empty menu instead of being chosen.
  EXPECT_EQ(file->Action()->menu<QMenu*>(), nullptr) << "an item without sub-items is chosen";
  EXPECT_TRUE(file->SubMenu()->actions().isEmpty());
}

TEST_F(MenuTest, WhatWouldBreakTheTreeIsRefusedAndChangesNothing) {
  TMenuItem* top = Item(form.get(), "top");
  TMenuItem* middle = Item(form.get(), "middle");
  TMenuItem* bottom = Item(form.get(), "bottom");
  TMenuItem* loose = Item(form.get(), "loose");
  top->Add(middle);
  middle->Add(bottom);

  // The top item has one sub-item, so inserting at 1 would be valid and 2 is the first position
  // past the end, while for reading 1 is already outside.
  const std::vector<std::pair<const char*, std::function<void()>>> refused = {
      {"an item that has a parent already", [&] { top->Add(bottom); }},
      {"the item itself", [&] { top->Add(top); }},
      {"a parent of the item", [&] { bottom->Add(top); }},
      {"a position past the end", [&] { top->Insert(2, loose); }},
      {"a position before the start", [&] { top->Insert(-1, loose); }},
      {"removing an item that is not a sub-item", [&] { top->Remove(bottom); }},
      {"no item", [&] { top->Add(nullptr); }},
      {"a position outside the list", [&] { top->Items(1); }},
  };
  for (const auto& [what, call] : refused) EXPECT_THROW(call(), Exception) << what;

  // Looked at after all the refused calls, so that a call which threw only after changing
  // something would show up here.
  EXPECT_EQ(Captions(*top), (std::vector<std::string>{"middle"}));
  EXPECT_EQ(Captions(*middle), (std::vector<std::string>{"bottom"}));
  EXPECT_EQ(loose->Parent(), nullptr);
  EXPECT_EQ(top->Parent(), nullptr);
}

TEST_F(MenuTest, AFreedItemLeavesItsParentsListAndFreesItsSubItemsWhoeverOwnsThem) {
  OwnedComponent<TComponent> elsewhere(Create<TComponent>(nullptr));
  TMenuItem* top = Item(form.get(), "top");
  TMenuItem* middle = Item(form.get(), "middle");
  TMenuItem* second = Item(form.get(), "second");
  TMenuItem* foreign = Item(elsewhere.get(), "foreign");  // a sub-item that another owns
  TMenuItem* own = Item(middle, "own");                   // a sub-item that its parent owns
  top->Add(middle);
  top->Add(second);
  middle->Add(foreign);
  middle->Add(own);
  // A QPointer turns null when its object is deleted, which lets the test ask about the action
  // after the item is gone.
  QPointer<QAction> middleAction = middle->Action();

  // Five items exist. Freeing this one takes its two sub-items along, one owned elsewhere and one
  // owned by itself, which leaves two alive, both owned by the form.
  Free(middle);

  EXPECT_EQ(Captions(*top), (std::vector<std::string>{"second"}));
  EXPECT_EQ(ActionTexts(top->SubMenu()), (std::vector<QString>{"second"}));
  EXPECT_TRUE(middleAction.isNull());
  EXPECT_EQ(elsewhere->ComponentCount(), 0) << "the freed sub-item left its owner";
  EXPECT_EQ(form->ComponentCount(), 2);
  EXPECT_EQ(TCountedItem::alive, 2);
}

TEST_F(MenuTest, FreeingTheOwnerFreesItemsInWhateverOrderTheyWereMade) {
  // Sub-items made before and after their parent: the owner frees them last-first either way.
  TMenuItem* early = Item(form.get(), "early");
  TMenuItem* top = Item(form.get(), "top");
  TMenuItem* late = Item(form.get(), "late");
  top->Add(late);
  top->Add(early);
  late->Add(Item(form.get(), "deep"));
  OwnedComponent<TComponent> elsewhere(Create<TComponent>(nullptr));
  TMenuItem* outliving = Item(elsewhere.get(), "outliving");
  top->Add(outliving);

  // The form frees the deep item first, then the late one, then the top one, which takes the early
  // and the outliving items with it. Each item must leave its owner's list as it goes, or the form
  // would come to the early one a second time.
  form.reset();

  EXPECT_EQ(TCountedItem::alive, 0) << "a sub-item is freed with its parent, whoever owns it";
  EXPECT_EQ(elsewhere->ComponentCount(), 0);
}

// Counts clicks, throws, or frees items from its click handler.
class TMenuHandler : public TComponent {
 public:
  int clicks = 0;
  std::function<void()> onClick;
  void Clicked(TObject* /*sender*/) {
    // Counted before the handler body runs, so a body that throws or frees the item is counted as
    // well.
    ++clicks;
    if (onClick) onClick();
  }
  TNotifyEvent Handler() { return TNotifyEvent(this, &TMenuHandler::Clicked); }
};

TEST_F(MenuTest, ChoosingAnItemRunsOnClickUnlessItIsDisabled) {
  TMenuHandler handler;
  TMenuItem* item = Item(form.get(), "&Ring now");
  item->SetOnClick(handler.Handler());

  item->Action()->trigger();  // as a user choosing it
  item->Click();
  EXPECT_EQ(handler.clicks, 2);

  item->SetEnabled(false);
  EXPECT_FALSE(item->Action()->isEnabled());
  // Click does not pass through Qt's disabled action, so it has to look at Enabled itself; the
  // count stays at 2.
  item->Click();
  EXPECT_EQ(handler.clicks, 2);

  item->SetVisible(false);
  EXPECT_FALSE(item->Action()->isVisible());
}

TEST_F(MenuTest, WhatAClickHandlerThrowsIsReportedAndDoesNotReachTheToolkit) {
  TMenuHandler handler;
  handler.onClick = [] { throw Exception("menu handler failed"); };
  TMenuItem* item = Item(form.get(), "item");
  item->SetOnClick(handler.Handler());

  // Qt does not support exceptions leaving a slot, so the item must catch them before they get
  // back into the signal. Click reports in the same way instead of throwing at its caller.
  item->Action()->trigger();
  item->Click();

  EXPECT_EQ(reported, (std::vector<std::string>{"menu handler failed", "menu handler failed"}));
}

TEST_F(MenuTest, AHandlerMayFreeTheItemsMenuWhileItIsBeingChosen) {
  OwnedComponent<TPopupMenu> popup(Create<TPopupMenu>(nullptr));
  // The form owns both items, yet they sit in the pop-up menu's tree, so freeing the menu must
  // also take them off the form's list.
  TMenuItem* parent = Item(form.get(), "parent");
  TMenuItem* chosen = Item(form.get(), "chosen");
  popup->Items()->Add(parent);
  parent->Add(chosen);
  TMenuHandler handler;
  handler.onClick = [&] { popup.reset(); };  // the menu, its items and their actions
  chosen->SetOnClick(handler.Handler());

  // The handler frees the menu while this action's trigger is still running, so the action must
  // not be deleted until the call has returned.
  chosen->Action()->trigger();
  Settle();  // the actions' deferred deletion

  EXPECT_EQ(handler.clicks, 1);
  EXPECT_EQ(TCountedItem::alive, 0);
  EXPECT_EQ(form->ComponentCount(), 0);
}

TEST_F(MenuTest, AMainMenuIsShownAlongTheTopAndTheControlsBelowIt) {
  auto* menu = Create<TMainMenu>(form.get());
  TMenuItem* file = Item(form.get(), "&File");
  TMenuItem* help = Item(form.get(), "&Help");
  menu->Items()->Add(file);
  menu->Items()->Add(help);
  file->Add(Item(form.get(), "E&xit"));
  auto* label = Create<TLabel>(form.get());
  label->SetParent(form.get());
  // A top of 0 would put the label under the menu bar if positions were counted from the window's
  // edge.
  label->SetBounds(8, 0, 60, 17);
  form->SetBounds(100, 100, 300, 200);

  form->SetMenu(menu);
  form->Show();
  Settle();

  QMenuBar* bar = menu->MenuBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->parentWidget(), form->Widget());
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(ActionTexts(bar), (std::vector<QString>{"&File", "&Help"}));
  EXPECT_EQ(bar->geometry(), QRect(0, 0, form->Widget()->width(), bar->height()));
  EXPECT_GT(bar->height(), 0);
  // The form adds the bar's height when it places the widget and leaves Top alone. With a bar 22
  // pixels high, the label has Top 0 and its widget stands at 22.
  EXPECT_EQ(label->Widget()->pos(), QPoint(8, bar->height())) << "placed below the menu bar";
  EXPECT_EQ(label->Top(), 0) << "in client coordinates";
  EXPECT_EQ(form->ClientHeight(), form->Widget()->height() - bar->height());

  menu->Items()->Insert(0, Item(form.get(), "&Edit"));  // a later change reaches the bar
  EXPECT_EQ(ActionTexts(bar), (std::vector<QString>{"&Edit", "&File", "&Help"}));

  // Frees the menu while the form is still showing it. The form has to forget the menu and move
  // its controls back up; of the six components it owned, only the label remains.
  Free(menu);
  EXPECT_EQ(form->Menu(), nullptr) << "the form heard of the menu's freeing";
  EXPECT_EQ(label->Widget()->pos(), QPoint(8, 0));
  EXPECT_EQ(form->ClientHeight(), form->Widget()->height());
  EXPECT_EQ(form->ComponentCount(), 1) << "the menu's items went with it";
}

TEST_F(MenuTest, AMainMenuOfAnotherOwnerOutlivesItsFormAndGoesToOneFormAtATime) {
  OwnedComponent<TMainMenu> menu(Create<TMainMenu>(nullptr));
  menu->Items()->Add(Item(menu.get(), "&File"));
  OwnedComponent<TForm> other(Create<TForm>(nullptr));
  form->SetMenu(menu.get());

  // A menu has a single bar, which can sit in only one window, so the second form is refused while
  // the first still holds the menu.
  EXPECT_THROW(other->SetMenu(menu.get()), Exception);
  EXPECT_EQ(other->Menu(), nullptr);

  // Qt deletes child widgets with their parent, so the bar must be taken out of the window before
  // the window is destroyed.
  form.reset();
  ASSERT_NE(menu->MenuBar(), nullptr) << "the window did not take the bar along";
  other->SetMenu(menu.get());
  EXPECT_EQ(menu->MenuBar()->parentWidget(), other->Widget());

  menu.reset();  // the other form hears of it through its free notification
  EXPECT_EQ(other->Menu(), nullptr);
}

TEST_F(MenuTest, APopupMenuShowsItsItemsWithoutWaitingAndTestsSeeWhatWouldPopUp) {
  OwnedComponent<TPopupMenu> popup(Create<TPopupMenu>(nullptr));
  TMenuHandler handler;
  for (const char* caption : {"UPDATE", "Refresh", "Help"}) {
    TMenuItem* item = Item(form.get(), caption);
    item->SetOnClick(handler.Handler());
    popup->Items()->Add(item);
  }

  std::vector<std::string> seen;
  QPoint seenAt;
  {
    // While this hook is in place nothing appears on the screen; it receives the menu and the
    // position instead. Its click on item 1, Refresh, is the one click counted below.
    const TScopedRestore shown = ReplacePopup([&](TPopupMenu& menu, int x, int y) {
      seen = Captions(*menu.Items());
      seenAt = QPoint(x, y);
      menu.Items()->Items(1)->Click();
    });
    popup->Popup(120, 80);
  }

  EXPECT_EQ(seen, (std::vector<std::string>{"UPDATE", "Refresh", "Help"}));
  EXPECT_EQ(seenAt, QPoint(120, 80));
  EXPECT_EQ(handler.clicks, 1);

  popup->Popup(120, 80);  // returns at once, with the menu up
  // The root item's own menu is what pops up, so the captions are direct sub-items of Items().
  QMenu* shown = popup->Items()->SubMenu();
  EXPECT_TRUE(shown->isVisible());
  EXPECT_EQ(ActionTexts(shown), (std::vector<QString>{"UPDATE", "Refresh", "Help"}));
  // Popup came back with the menu still showing, so the test has to take it down itself.
  shown->hide();
}

// A form whose menu items name its published methods.
class TMenuForm : public TForm {
  CHORVANE_CLASS()

 public:
  int exits = 0;
  void ExitClick(TObject* /*sender*/) { ++exits; }
};

// Publishing the method under its name is what lets the text "OnClick = ExitClick" in the
// definition find it.
const TClassInfo& TMenuForm::StaticClass() {
  static const TClassInfo info("TMenuForm", &TForm::StaticClass(), &MakeInstance<TMenuForm>, {},
                               {published::Method("ExitClick", &TMenuForm::ExitClick)});
  return info;
}

// The nesting of the objects is the menu tree, and their order is the order of the sub-items. The
// form's Menu property names a component that is defined further down, so the reference can be
// settled only once that component has been read.
constexpr const char* kMenuDefinition = R"(object MenuForm: TMenuForm
  Left = 10
  Top = 20
  Width = 300
  Height = 200
  Menu = MainMenu1
  object MainMenu1: TMainMenu
    object File1: TMenuItem
      Caption = '&File'
      object Exit1: TMenuItem
        Caption = 'E&xit'
        OnClick = ExitClick
      end
      object N1: TMenuItem
        Caption = '-'
        Visible = False
      end
    end
    object Help1: TMenuItem
      Caption = '&Help'
      Enabled = False
    end
  end
end
)";

TEST_F(MenuTest, AMenuIsReadFromAFormDefinitionAndWrittenBackTheSame) {
  RegisterPlatformClasses();
  // Has to come before the form is created, because Create itself fills the form from the
  // definition registered under its class name.
  RegisterFormDefinition("TMenuForm", kMenuDefinition);
  OwnedComponent<TMenuForm> defined(Create<TMenuForm>(nullptr));

  auto* menu = dynamic_cast<TMainMenu*>(defined->FindComponent("MainMenu1"));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(defined->Menu(), menu);
  EXPECT_EQ(Captions(*menu->Items()), (std::vector<std::string>{"&File", "&Help"}));
  TMenuItem* file = menu->Items()->Items(0);
  EXPECT_EQ(Captions(*file), (std::vector<std::string>{"E&xit", "-"}));
  // A top-level item gives the menu component as its parent, not the root item behind Items(). The
  // definition can therefore nest File1 directly in MainMenu1, with no entry for the root.
  EXPECT_EQ(file->GetParentComponent(), menu);
  EXPECT_EQ(file->Items(0)->GetParentComponent(), file);
  EXPECT_EQ(file->Items(0)->Menu(), menu);
  EXPECT_FALSE(menu->Items()->Items(1)->Enabled());
  // Shows that the name in the definition was bound to the method of this very form instance.
  file->Items(0)->Action()->trigger();
  EXPECT_EQ(defined->exits, 1);

  // The form's own properties aside, the menu is written as it was read.
  const std::string written = WriteComponentText(*defined);
  const std::string definition = kMenuDefinition;
  const std::string from = "  Menu = MainMenu1\n";
  // Stops the test when the Menu line is missing, since the cut below needs a valid position. Both
  // texts are compared from that line to their end, so the indentation and the closing lines count
  // as well.
  ASSERT_NE(written.find(from), std::string::npos) << written;
  EXPECT_EQ(written.substr(written.find(from)), definition.substr(definition.find(from)));
}

}  // namespace
}  // namespace chorvane
