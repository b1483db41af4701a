// test-labels: tsan
// Actions: executing, the Test property, the action's verb and its Update.
#include "framework/tpaction.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "framework/tpstatus.h"
#include "platform/controls/form.h"
#include "platform/core/exception.h"
#include "platform/system/thread.h"
#include "tests/framework/frameworkfixtures.h"

namespace chorvane {
namespace {

using namespace frameworkfixtures;
using Cap = TtpUpdateCapabilities;

// The tests drive an action through Execute, SetExecuting, SetTest, Update or its verbs and judge
// it by two records: log.entries gives the order of the events, and work.runs tells how often the
// update work ran. Each test starts with a new form and an empty log.
class ActionTest : public ::testing::Test {
 protected:
  // The form owns the action, so a test need not free it. OnUnUpdate is left without a handler and
  // so never appears in the log.
  TScriptedAction* NewAction(const std::string& name = "Action") {
    auto* action = Make<TScriptedAction>(form.get(), name);
    action->SetOnExecute(TNotifyEvent(&log, &TEventLog::Execute));
    action->SetAfterExecute(TNotifyEvent(&log, &TEventLog::AfterExecute));
    action->SetOnUpdate(TNotifyEvent(&log, &TEventLog::Update));
    return action;
  }

  OwnedComponent<TComponent> form{Make<TComponent>(nullptr, "Form1")};
  TEventLog log;
};

TEST_F(ActionTest, ExecuteRunsOnExecuteWhileExecutingThenAfterExecuteAndDropsTheDenial) {
  auto* action = NewAction();
  action->IncludeOption(Cap::tpUpdateDenied);
  bool executingInside = false;
  // The log calls this from within its OnExecute handler, after noting the entry, so it sees the
  // action in the middle of Execute.
  log.duringExecute = [&] { executingInside = action->Executing(); };
  action->Execute();
  EXPECT_TRUE(executingInside);
  EXPECT_FALSE(action->Executing());
  EXPECT_FALSE(action->HasOption(Cap::tpUpdateDenied));
  EXPECT_EQ(log.entries, (std::vector<std::string>{"OnExecute Action", "AfterExecute Action"}));
  EXPECT_EQ(action->work.runs, 0);  // executing is not updating

  // No OnExecute: AfterExecute still fires and the denial still goes.
  log.entries.clear();
  // An empty TNotifyEvent takes the handler away.
  action->SetOnExecute(TNotifyEvent());
  action->IncludeOption(Cap::tpUpdateDenied);
  action->Execute();
  EXPECT_EQ(log.entries, (std::vector<std::string>{"AfterExecute Action"}));
  EXPECT_FALSE(action->HasOption(Cap::tpUpdateDenied));
}

TEST_F(ActionTest, AnExceptionFromOnExecuteClearsExecutingFiresAfterExecuteAndPropagates) {
  auto* action = NewAction();
  log.duringExecute = [] { throw Exception("the action failed"); };
  // Caught by hand rather than with EXPECT_THROW, so that the message can be checked as well.
  try {
    action->Execute();
    ADD_FAILURE() << "the handler's exception did not come out of Execute";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "the action failed");
  }
  EXPECT_FALSE(action->Executing());
  // OnExecute is listed although its handler threw, because the log notes the entry before it runs
  // the throwing function.
  EXPECT_EQ(log.entries, (std::vector<std::string>{"OnExecute Action", "AfterExecute Action"}));
}

TEST_F(ActionTest, SetExecutingExecutesOnlyOnAChangeToTrue) {
  auto* action = NewAction();
  // Executing is already false, so this write is no change and fires nothing.
  action->SetExecuting(false);
  EXPECT_TRUE(log.entries.empty());
  // Writing True while executing changes nothing: no second run from inside the first.
  log.duringExecute = [&] { action->SetExecuting(true); };
  action->SetExecuting(true);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"OnExecute Action", "AfterExecute Action"}));
  // Writing False from inside clears Executing at once; AfterExecute still follows.
  log.entries.clear();
  // Starts as true, so the check below also fails if the handler never ran.
  bool afterFalse = true;
  log.duringExecute = [&] {
    action->SetExecuting(false);
    afterFalse = action->Executing();
  };
  action->SetExecuting(true);
  EXPECT_FALSE(afterFalse);
  EXPECT_EQ(log.entries.back(), "AfterExecute Action");
}

TEST_F(ActionTest, WritingTestEitherWayUpdatesFirstAndExecutesOnlyWhenUpToDate) {
  for (const bool value : {true, false}) {
    SCOPED_TRACE(value ? "Test := True" : "Test := False");
    log.entries.clear();
    // A new action for each value: the first pass leaves its action up to date, and a second write
    // on it would not show the update.
    auto* action = NewAction();
    // Reading Test does not update by itself; otherwise it would answer true here, as the work
    // succeeds.
    EXPECT_FALSE(action->GetTest());
    action->SetTest(value);
    EXPECT_EQ(action->work.runs, 1);
    EXPECT_TRUE(action->GetTest());
    EXPECT_EQ(log.entries, (std::vector<std::string>{"OnUpdate Action", "OnExecute Action",
                                                     "AfterExecute Action"}));
    Free(action);
  }
}

TEST_F(ActionTest, AFailedUpdateMakesTestReadFalseAndWritingTestRefreshesWithoutExecuting) {
  auto* action = NewAction();
  // Two scripted failures, one for each attempt that SetTest makes. After them the script is used
  // up and the work succeeds.
  action->work.answers = {false, false};
  action->SetTest(true);
  // Reading tpUpdated updated once and failed; the refresh tried again and failed.
  EXPECT_EQ(action->work.runs, 2);
  EXPECT_FALSE(action->GetTest());
  // OnUpdate fires for each attempt, failed or not, while the missing OnExecute shows that the
  // action did not run.
  EXPECT_EQ(log.entries, (std::vector<std::string>{"OnUpdate Action", "OnUpdate Action"}));

  // Without tpUpdateOnGet the refresh alone updates.
  action->SettpOptions({});
  log.entries.clear();
  action->SetTest(false);
  // One run more than the 2 above. The empty script answers true this time, so the action is up to
  // date and executes.
  EXPECT_EQ(action->work.runs, 3);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"OnUpdate Action", "OnExecute Action",
                                                   "AfterExecute Action"}));
}

TEST_F(ActionTest, TheTestVerbComesFirstAndTheInheritedVerbsMoveDownOne) {
  auto* action = NewAction();
  EXPECT_EQ(action->GetVerbCount(), 5);
  // Each text holds the caption, a number and a name, separated by bars. ExecuteVerbByCaption and
  // IndexOfVerb go by the caption alone.
  const std::vector<std::string> expected{"Test|8|_TEST", "Update|4|_UPDATE", "Refresh|2|_REFRESH",
                                          "Help|0|_HELP", "Properties|1|_PROPERTIES"};
  for (int i = 0; i < 5; ++i) {
    std::string text;
    action->GetVerb(i, text);
    EXPECT_EQ(text, expected[static_cast<std::size_t>(i)]);
  }
  // The valid indexes are 0 to 4. One past the end and a negative one both leave the caller's
  // string as it was.
  std::string text = "unchanged";
  action->GetVerb(5, text);
  action->GetVerb(-1, text);
  EXPECT_EQ(text, "unchanged");
  EXPECT_EQ(action->IndexOfVerb("TEST"), 0);
  // Captions match in either case: "TEST" finds Test and "refresh" finds Refresh.
  EXPECT_EQ(action->IndexOfVerb("refresh"), 2);

  action->ExecuteVerbByCaption("test");
  EXPECT_EQ(action->work.runs, 1);
  EXPECT_EQ(log.entries.back(), "AfterExecute Action");
  action->ExecuteVerb(2);  // Refresh
  // Refresh works even on an action that is up to date: one run from the Test verb and one from
  // here.
  EXPECT_EQ(action->work.runs, 2);
  action->ExecuteVerb(1);  // Update: already up to date
  EXPECT_EQ(action->work.runs, 2);
}

TEST_F(ActionTest, AnUpdatedOrBusyActionAnswersTrueWithoutWork) {
  auto* action = NewAction();
  bool inside = false;
  // Calls Update again from inside the work. Without the busy check this would start the work anew
  // from within itself, without end.
  action->work.during = [&] { inside = action->Update(); };
  EXPECT_TRUE(action->Update());
  EXPECT_TRUE(inside);
  EXPECT_TRUE(action->Update());
  // Three calls to Update, one run: the second found the action busy and the third found it
  // updated.
  EXPECT_EQ(action->work.runs, 1);
}

// An action on a form with a status bar, and what the bar showed while the work ran.
class ActionStatusTest : public ::testing::Test {
 protected:
  // The options are set before a test adds its bar, because the action decides at the bar's
  // insertion whether to take it.
  TScriptedAction* NewAction(TtpUpdateOptions options) {
    auto* action = Make<TScriptedAction>(window.get(), "Act");
    action->SettpOptions(options);
    action->work.during = [this, action] {
      // The work may run on a worker thread, so the bar's text is read through Synchronize. An
      // action without a bar skips this and leaves duringWork alone.
      if (action->StatusBar() != nullptr)
        TThread::Synchronize([this, action] { duringWork = action->StatusBar()->Status(); });
    };
    return action;
  }
  TtpStatusBar* NewBar(const std::string& name = "Bar") {
    // Make inserts the bar into the window, which is the moment a listening action takes it. The
    // parent is set only afterwards.
    auto* bar = Make<TtpStatusBar>(window.get(), name);
    bar->SetParent(window.get());
    return bar;
  }

  OwnedComponent<TForm> window{Make<TForm>(nullptr, "Window")};
  std::string duringWork;
};

TEST_F(ActionStatusTest, AnUpdateShowsUpdatingThenUpdatedAndASecondOneUpdatedWithoutWork) {
  window->SetVisible(true);
  auto* action = NewAction({Cap::tpStatusPanel});
  auto* bar = NewBar();
  EXPECT_EQ(action->StatusBar(), bar);  // taken as it was inserted
  EXPECT_TRUE(action->Update());
  EXPECT_EQ(duringWork, "Act: Updating Act");
  EXPECT_EQ(bar->Status(), "Act: Updated");
  // Cleared so that the next check proves the text was written again and is not left over from the
  // first update.
  bar->SetStatus("");
  EXPECT_TRUE(action->Update());
  EXPECT_EQ(bar->Status(), "Act: Updated");
  EXPECT_EQ(action->work.runs, 1);
}

TEST_F(ActionStatusTest, AFailedOrRaisingUpdateEndsWithNotUpdated) {
  // The window is never shown in this test, yet the texts arrive.
  auto* action = NewAction({Cap::tpStatusPanel});
  auto* bar = NewBar();
  action->work.answers = {false};
  EXPECT_FALSE(action->Update());
  EXPECT_EQ(bar->Status(), "Act: Not Updated");
  EXPECT_FALSE(action->GetTest());
  bar->SetStatus("");
  // raise is looked at before the answers, so the work throws whatever the script still holds.
  action->work.raise = true;
  EXPECT_THROW(action->Update(), Exception);
  EXPECT_EQ(bar->Status(), "Act: Not Updated");
}

TEST_F(ActionStatusTest, TheOptionsAndTheBarsVisibilityGateTheTexts) {
  struct Case {
    const char* name;
    TtpUpdateOptions options;
    bool barVisible;
    bool shown;
  };
  for (const Case& c : {
           Case{"tpStatusPanel", {Cap::tpStatusPanel}, true, true},
           Case{"no tpStatusPanel", {}, true, false},
           Case{"tpStatusPanel and tpQuiet", {Cap::tpStatusPanel, Cap::tpQuiet}, true, false},
           Case{"hidden bar", {Cap::tpStatusPanel}, false, false},
       }) {
    SCOPED_TRACE(c.name);
    // The bar comes before the action, so the action cannot take it by insertion. SetStatusBar
    // links it in every case, and a missing text is then due to the options or the hidden bar, not
    // to a missing link.
    auto* bar = NewBar();
    auto* action = NewAction(c.options);
    action->SetStatusBar(bar);
    bar->SetVisible(c.barVisible);
    action->ShowStatus("hello");
    EXPECT_EQ(bar->Status(), c.shown ? "Act: hello" : "");
    // Both are freed so that the next case finds no bar or action from this one in the window.
    Free(action);
    Free(bar);
  }
}

TEST_F(ActionStatusTest, AStatusBarInsertedIntoTheFormIsTakenOnlyWithTpStatusPanel) {
  auto* quiet = NewAction({});
  auto* listening = Make<TScriptedAction>(window.get(), "Listening");
  listening->SettpOptions({Cap::tpStatusPanel});
  auto* first = NewBar("First");
  auto* second = NewBar("Second");
  EXPECT_EQ(quiet->StatusBar(), nullptr);
  EXPECT_EQ(listening->StatusBar(), first);  // the second is ignored

  // Removing it forgets it and drops the up-to-date state.
  ASSERT_TRUE(listening->Update());
  Free(first);
  // The second bar is still in the form but does not move up: a bar is taken when it is inserted,
  // not when another one leaves.
  EXPECT_EQ(listening->StatusBar(), nullptr);
  // The options lack tpUpdateOnGet, so this read reports the state without starting an update that
  // would make it true again.
  EXPECT_FALSE(listening->tpUpdated());
  EXPECT_EQ(second->Owner(), window.get());
}

TEST_F(ActionStatusTest, AStatusBarOfAnotherOwnerIsForgottenWhenItIsFreed) {
  OwnedComponent<TForm> other(Make<TForm>(nullptr, "Other"));
  auto* foreign = Make<TtpStatusBar>(other.get(), "Foreign");
  auto* action = NewAction({Cap::tpStatusPanel});
  action->SetStatusBar(foreign);
  action->ShowStatus("there");
  EXPECT_EQ(foreign->Status(), "Act: there");
  // Frees the bar along with its owner. The action belongs to another form and must still be told,
  // or it would keep a dangling pointer.
  other.reset();
  EXPECT_EQ(action->StatusBar(), nullptr);
  action->ShowStatus("nowhere");  // and nothing breaks
}

TEST_F(ActionStatusTest, InDesignStateAStatusTextTakesTheFormsStatusBarOrPutsOneThere) {
  window->SetDesigning(true);
  auto* action = NewAction({Cap::tpStatusPanel, Cap::tpQuiet});
  action->ShowStatus("quiet");
  // The one component is the action itself.
  EXPECT_EQ(window->ComponentCount(), 1);  // nothing made

  // Replaces the whole set, which drops tpQuiet and lets the status text through.
  action->SettpOptions({Cap::tpStatusPanel});
  action->ShowStatus("made");
  ASSERT_NE(action->StatusBar(), nullptr);
  EXPECT_EQ(action->StatusBar()->Owner(), window.get());
  EXPECT_EQ(action->StatusBar()->Parent(), window.get());
  EXPECT_EQ(action->StatusBar()->Status(), "Act: made");

  // A second action takes the one that is there.
  auto* other = Make<TScriptedAction>(window.get(), "Other");
  other->SettpOptions({Cap::tpStatusPanel});
  other->ShowStatus("found");
  EXPECT_EQ(other->StatusBar(), action->StatusBar());
  // Two actions and one shared bar; a second bar would make it 4.
  EXPECT_EQ(window->ComponentCount(), 3);
}

TEST_F(ActionStatusTest, AThreadedUpdateShowsItsTextsOnTheGuiThreadInOrder) {
  auto* action = NewAction({Cap::tpStatusPanel, Cap::tpUpdateByThread});
  auto* bar = NewBar();
  // False only means that the result is not there yet: the work goes on in the updater's thread.
  EXPECT_FALSE(action->Update());
  action->Updater()->WaitFor();
  // The worker's texts were handed over before its check of the bar, and ran first.
  EXPECT_EQ(duringWork, "Act: Updating Act");
  // The closing text may still be waiting for the GUI thread after WaitFor, so events are
  // processed here until it shows.
  while (bar->Status() != "Act: Updated") {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(action->work.runs, 1);
  EXPECT_TRUE(action->Updated());
}

}  // namespace
}  // namespace chorvane
