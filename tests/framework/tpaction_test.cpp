// Actions: executing, the Test property, the action's verb and its Update.
#include "framework/tpaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/exception.h"
#include "tests/framework/frameworkfixtures.h"

namespace chorvane {
namespace {

using namespace frameworkfixtures;
using Cap = TtpUpdateCapabilities;

class ActionTest : public ::testing::Test {
 protected:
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
  log.duringExecute = [&] { executingInside = action->Executing(); };
  action->Execute();
  EXPECT_TRUE(executingInside);
  EXPECT_FALSE(action->Executing());
  EXPECT_FALSE(action->HasOption(Cap::tpUpdateDenied));
  EXPECT_EQ(log.entries, (std::vector<std::string>{"OnExecute Action", "AfterExecute Action"}));
  EXPECT_EQ(action->work.runs, 0);  // executing is not updating

  // No OnExecute: AfterExecute still fires and the denial still goes.
  log.entries.clear();
  action->SetOnExecute(TNotifyEvent());
  action->IncludeOption(Cap::tpUpdateDenied);
  action->Execute();
  EXPECT_EQ(log.entries, (std::vector<std::string>{"AfterExecute Action"}));
  EXPECT_FALSE(action->HasOption(Cap::tpUpdateDenied));
}

TEST_F(ActionTest, AnExceptionFromOnExecuteClearsExecutingFiresAfterExecuteAndPropagates) {
  auto* action = NewAction();
  log.duringExecute = [] { throw Exception("the action failed"); };
  try {
    action->Execute();
    ADD_FAILURE() << "the handler's exception did not come out of Execute";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "the action failed");
  }
  EXPECT_FALSE(action->Executing());
  EXPECT_EQ(log.entries, (std::vector<std::string>{"OnExecute Action", "AfterExecute Action"}));
}

TEST_F(ActionTest, SetExecutingExecutesOnlyOnAChangeToTrue) {
  auto* action = NewAction();
  action->SetExecuting(false);
  EXPECT_TRUE(log.entries.empty());
  // Writing True while executing changes nothing: no second run from inside the first.
  log.duringExecute = [&] { action->SetExecuting(true); };
  action->SetExecuting(true);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"OnExecute Action", "AfterExecute Action"}));
  // Writing False from inside clears Executing at once; AfterExecute still follows.
  log.entries.clear();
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
    auto* action = NewAction();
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
  action->work.answers = {false, false};
  action->SetTest(true);
  // Reading tpUpdated updated once and failed; the refresh tried again and failed.
  EXPECT_EQ(action->work.runs, 2);
  EXPECT_FALSE(action->GetTest());
  EXPECT_EQ(log.entries, (std::vector<std::string>{"OnUpdate Action", "OnUpdate Action"}));

  // Without tpUpdateOnGet the refresh alone updates.
  action->SettpOptions({});
  log.entries.clear();
  action->SetTest(false);
  EXPECT_EQ(action->work.runs, 3);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"OnUpdate Action", "OnExecute Action",
                                                   "AfterExecute Action"}));
}

TEST_F(ActionTest, TheTestVerbComesFirstAndTheInheritedVerbsMoveDownOne) {
  auto* action = NewAction();
  EXPECT_EQ(action->GetVerbCount(), 5);
  const std::vector<std::string> expected{"Test|8|_TEST", "Update|4|_UPDATE", "Refresh|2|_REFRESH",
                                          "Help|0|_HELP", "Properties|1|_PROPERTIES"};
  for (int i = 0; i < 5; ++i) {
    std::string text;
    action->GetVerb(i, text);
    EXPECT_EQ(text, expected[static_cast<std::size_t>(i)]);
  }
  std::string text = "unchanged";
  action->GetVerb(5, text);
  action->GetVerb(-1, text);
  EXPECT_EQ(text, "unchanged");
  EXPECT_EQ(action->IndexOfVerb("TEST"), 0);
  EXPECT_EQ(action->IndexOfVerb("refresh"), 2);

  action->ExecuteVerbByCaption("test");
  EXPECT_EQ(action->work.runs, 1);
  EXPECT_EQ(log.entries.back(), "AfterExecute Action");
  action->ExecuteVerb(2);  // Refresh
  EXPECT_EQ(action->work.runs, 2);
  action->ExecuteVerb(1);  // Update: already up to date
  EXPECT_EQ(action->work.runs, 2);
}

TEST_F(ActionTest, AnUpdatedOrBusyActionAnswersTrueWithoutWork) {
  auto* action = NewAction();
  bool inside = false;
  action->work.during = [&] { inside = action->Update(); };
  EXPECT_TRUE(action->Update());
  EXPECT_TRUE(inside);
  EXPECT_TRUE(action->Update());
  EXPECT_EQ(action->work.runs, 1);
}

}  // namespace
}  // namespace chorvane
