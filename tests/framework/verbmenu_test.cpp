// The verb menus of a component: the menu on its form, the pop-up item, and what frees what.
#include "framework/verbmenu.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QPoint>
#include <string>
#include <vector>

#include "framework/updateok.h"
#include "platform/controls/beep_testing.h"
#include "platform/controls/form.h"
#include "platform/controls/mainmenu.h"
#include "platform/controls/menuitem.h"
#include "platform/controls/popupmenu_testing.h"
#include "tests/framework/frameworkfixtures.h"

namespace chorvane {
namespace {

using namespace frameworkfixtures;

// Checks verb menus built for a component on a form by clicking their items and by freeing either
// the component or the menu item. Ownership is observed from outside, through the component counts
// of the form and of the action. The fixture swaps the tone for a recorder that writes into its
// own list, so a test can tell whether a sound was asked for, and puts the tone back before the
// base fixture is torn down.
class VerbMenuTest : public UpdateFixture {
 protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    tone = ReplaceTone([this](int frequency, int duration) {
      tones.push_back(std::to_string(frequency) + "/" + std::to_string(duration));
    });
  }
  void TearDown() override {
    tone = TScopedRestore(nullptr);
    UpdateFixture::TearDown();
  }

  // Lists direct children only, in menu order; the captions of nested items are not gathered.
  static std::vector<std::string> Captions(const TMenuItem& item) {
    std::vector<std::string> captions;
    for (int i = 0; i < item.Count(); ++i) captions.push_back(item.Items(i)->Caption());
    return captions;
  }

  OwnedComponent<TForm> window{Make<TForm>(nullptr, "Window")};
  std::vector<std::string> tones;
  // Declared after the list its recorder writes to, so it is destroyed before that list.
  TScopedRestore tone{nullptr};
};

TEST_F(VerbMenuTest, TheVerbMenuJoinsTheFormsMenuRunsTheVerbsAndGoesWithItsComponent) {
  auto* menu = Make<TMainMenu>(window.get(), "MainMenu1");
  window->SetMenu(menu);
  auto* action = Make<TScriptedAction>(window.get(), "Act");
  TMenuItem* top = action->CreateVerbMenu(window.get());
  EXPECT_EQ(top->Caption(), "Act Actions");
  EXPECT_EQ(top->Owner(), window.get());
  EXPECT_EQ(menu->Items()->IndexOf(top), 0);
  EXPECT_EQ(Captions(*top),
            (std::vector<std::string>{"Test", "Update", "Refresh", "Help", "Properties"}));
  top->Items(1)->Click();
  EXPECT_EQ(action->work.runs, 1);
  top->Items(2)->Click();
  // Refresh does the work again although the Update click has just done it, hence two runs.
  EXPECT_EQ(action->work.runs, 2);

  // Freeing the action frees its menu.
  const int before = window->ComponentCount();
  Free(action);
  EXPECT_EQ(menu->Items()->Count(), 0);
  // One for the action and six for menu items: the top item and its five verbs, which the form
  // owned.
  EXPECT_EQ(window->ComponentCount(), before - 1 - 6);
}

TEST_F(VerbMenuTest, FreeingTheMenuItemFreesWhatKeptItAndOnlyThePopUpKeeperSoundsTheTone) {
  auto* action = Make<TScriptedAction>(window.get(), "Act");
  TMenuItem* top = action->CreateVerbMenu(window.get());
  // The form owns the menu item, so the one component counted here is what the action holds to
  // keep track of it.
  EXPECT_EQ(action->ComponentCount(), 1);
  Free(top);
  EXPECT_EQ(action->ComponentCount(), 0);
  EXPECT_TRUE(tones.empty());

  TMenuItem* popupItem = action->CreateVerbPopupItem(window.get());
  EXPECT_EQ(popupItem->Caption(), "Act Actions");
  EXPECT_EQ(action->ComponentCount(), 1);
  Free(popupItem);
  EXPECT_EQ(action->ComponentCount(), 0);
  // Frequency and duration as the recorder joins them; exactly one entry means that freeing the
  // first menu item added none.
  EXPECT_EQ(tones, (std::vector<std::string>{"400/400"}));

  // Another menu item going changes nothing.
  action->CreateVerbMenu(window.get());
  Free(Make<TMenuItem>(window.get(), "Unrelated"));
  EXPECT_EQ(action->ComponentCount(), 1);
}

TEST_F(VerbMenuTest, ThePopUpItemShowsTheVerbsUnderTheCaptionInCapitalsAtTheMouse) {
  auto* action = Make<TScriptedAction>(window.get(), "Act");
  action->SetOnExecute(TNotifyEvent(&log, &TEventLog::Execute));
  QCursor::setPos(123, 45);
  // Read back rather than assumed to be 123, 45, so the comparison holds even where the platform
  // does not move the pointer as asked.
  const QPoint mouse = QCursor::pos();
  std::vector<std::string> shown;
  QPoint shownAt;
  const TScopedRestore popupShown = ReplacePopup([&](TPopupMenu& popup, int x, int y) {
    shown = Captions(*popup.Items());
    shownAt = QPoint(x, y);
    // Index 2, since the capitals caption is item 0 and the separator item 1.
    popup.Items()->Items(2)->Click();  // "Test"
  });
  action->CreateVerbPopupItem(window.get())->Click();
  EXPECT_EQ(shown, (std::vector<std::string>{"ACT ACTIONS", "-", "Test", "Update", "Refresh",
                                             "Help", "Properties"}));
  EXPECT_EQ(shownAt, mouse);
  // Test updated the action and executed it.
  EXPECT_EQ(action->work.runs, 1);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"OnExecute Act"}));
}

}  // namespace
}  // namespace chorvane
