// The status bar: its panels and simple text, and its place along the bottom of its form.
#include "platform/controls/statusbar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QStatusBar>
#include <string>
#include <vector>

#include "platform/controls/form.h"
#include "platform/controls/mainmenu.h"
#include "platform/controls/menuitem.h"
#include "platform/core/exception.h"
#include "tests/platform/controls/controlfixtures.h"

namespace chorvane {
namespace {

using namespace controlfixtures;

// The texts that the bar shows on screen: its message while it has one, else its panels.
std::vector<QString> ShownTexts(const TStatusBar& statusBar) {
  const auto* bar = static_cast<const QStatusBar*>(statusBar.Widget());
  // A QStatusBar hides its ordinary widgets while it has a message, so the message alone is what
  // shows.
  if (!bar->currentMessage().isEmpty()) return {bar->currentMessage()};
  std::vector<QString> texts;
  // isVisible is false for a label whose window is hidden, so this finds panels only on a form
  // that has been shown.
  for (const QLabel* label : bar->findChildren<QLabel*>())
    if (label->isVisible()) texts.push_back(label->text());
  return texts;
}

class StatusBarTest : public testing::Test {
 protected:
  // The form is shown and settled before each test, because both the visible labels and the bar's
  // geometry depend on it.
  void SetUp() override {
    form->SetBounds(50, 50, 400, 300);
    statusBar->SetParent(form.get());
    form->Show();
    Settle();
  }

  OwnedComponent<TForm> form{Create<TForm>(nullptr)};
  TStatusBar* statusBar = Create<TStatusBar>(form.get());
};

TEST_F(StatusBarTest, PanelsHoldTheirTextsAndTheLastPanelIsTheLastText) {
  statusBar->SetPanelCount(3);
  statusBar->SetPanelText(0, "IniFileLink");
  statusBar->SetPanelText(2, "IniFileLink: Updating IniFileLink");
  Settle();

  EXPECT_EQ(statusBar->PanelText(statusBar->PanelCount() - 1), "IniFileLink: Updating IniFileLink");
  // Panel 1 was never given a text, yet it keeps its place as an empty one.
  EXPECT_EQ(ShownTexts(*statusBar),
            (std::vector<QString>{"IniFileLink", "", "IniFileLink: Updating IniFileLink"}));

  statusBar->SetPanelCount(2);  // the third text goes, the others stay
  statusBar->SetPanelText(1, "Updated");
  Settle();
  EXPECT_EQ(ShownTexts(*statusBar), (std::vector<QString>{"IniFileLink", "Updated"}));

  // The two indexes just outside the valid 0 and 1.
  for (int bad : {-1, 2}) {
    EXPECT_THROW(statusBar->PanelText(bad), Exception) << bad;
    EXPECT_THROW(statusBar->SetPanelText(bad, "x"), Exception) << bad;
  }
  EXPECT_THROW(statusBar->SetPanelCount(-1), Exception);
  // The refused count changed nothing.
  EXPECT_EQ(statusBar->PanelCount(), 2);
}

TEST_F(StatusBarTest, TheSimpleTextStandsInForThePanelsWhileSimplePanelIsOn) {
  statusBar->SetPanelCount(2);
  statusBar->SetPanelText(1, "kept");
  statusBar->SetSimpleText("Ready");
  Settle();
  // With SimplePanel still off, the simple text is only stored and the panels go on showing.
  EXPECT_EQ(ShownTexts(*statusBar), (std::vector<QString>{"", "kept"}));

  statusBar->SetSimplePanel(true);
  Settle();
  EXPECT_EQ(ShownTexts(*statusBar), (std::vector<QString>{"Ready"}));
  statusBar->SetSimpleText("");  // an empty simple text still hides the panels
  Settle();
  // The bar has no message now, so ShownTexts falls through to the labels and has to find them all
  // hidden.
  EXPECT_TRUE(ShownTexts(*statusBar).empty());

  statusBar->SetSimplePanel(false);
  Settle();
  EXPECT_EQ(ShownTexts(*statusBar), (std::vector<QString>{"", "kept"}));
}

TEST_F(StatusBarTest, TheBarStaysAlongTheBottomOfItsFormAcrossItsWidth) {
  // Reads the window's size anew at each call, so it fits whatever the last resize made it.
  // QRect::bottom() is top + height - 1, so a bar touching the lower edge of a window 300 high has
  // its bottom at 299.
  const auto expectAlongTheBottom = [&](const char* when) {
    const QWidget* window = form->Widget();
    const QRect bar = statusBar->Widget()->geometry();
    EXPECT_EQ(bar.left(), 0) << when;
    EXPECT_EQ(bar.width(), window->width()) << when;
    EXPECT_EQ(bar.bottom(), window->height() - 1) << when;
    EXPECT_GT(bar.height(), 0) << when;
  };
  expectAlongTheBottom("placed");

  form->SetBounds(50, 50, 520, 410);
  Settle();
  expectAlongTheBottom("after the program resized the form");

  form->Widget()->resize(260, 180);  // as the user or the window system would
  Settle();
  expectAlongTheBottom("after the window was resized");

  // No Settle follows: SetBounds itself has to leave the bar in place, without waiting for events.
  statusBar->SetBounds(30, 10, 50, statusBar->Height());  // an aligned bar stays where it is
  expectAlongTheBottom("after its bounds were set");
  // Top reports where the bar really is, not the 10 just asked for.
  EXPECT_EQ(statusBar->Top(), form->ClientHeight() - statusBar->Height());

  // A menu bar takes its room at the top of the same window, while the status bar is still
  // measured against the full window height.
  auto* menu = Create<TMainMenu>(form.get());
  auto* item = Create<TMenuItem>(form.get());
  item->SetCaption("&File");
  menu->Items()->Add(item);
  form->SetMenu(menu);
  Settle();
  expectAlongTheBottom("below a menu bar");

  statusBar->Hide();
  EXPECT_FALSE(statusBar->Widget()->isVisible());
  statusBar->Show();
  EXPECT_TRUE(statusBar->Widget()->isVisible());
}

}  // namespace
}  // namespace chorvane
