// Modal forms: what ends the loop, the result it returns, and forms with no stored definition.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/controls/form.h"
#include "platform/controls/listbox.h"
#include "platform/core/exception.h"

namespace chorvane {
namespace {

// Runs form->ShowModal(), doing whileShown once its loop runs; a loop still running after a few
// seconds is ended and fails the test.
int ShowModalWhile(TForm* form, const std::function<void()>& whileShown) {
  // Queued before ShowModal, so it runs only once a loop processes events; a ShowModal that
  // returns without a loop leaves it waiting.
  QTimer::singleShot(0, whileShown);
  bool overdue = false;
  QTimer watchdog;
  watchdog.setSingleShot(true);
  // Captures overdue by reference, which holds because watchdog is a local as well and cannot fire
  // after the return. Ending the loop here lets ShowModal come back, so a hang becomes a failed
  // expectation instead of a stuck test run.
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    overdue = true;
    QCoreApplication::exit(0);
  });
  watchdog.start(5000);
  const int result = form->ShowModal();
  EXPECT_FALSE(overdue) << "the modal loop did not end by itself";
  return result;
}

TEST(ModalTest, ShowModalReturnsTheResultOfWhatEndedIt) {
  struct Case {
    const char* what;
    std::function<void(TForm*)> end;
    int result;
  };
  const std::vector<Case> cases = {
      {"a modal result", [](TForm* f) { f->SetModalResult(mrOk); }, mrOk},
      {"a result of the program's own", [](TForm* f) { f->SetModalResult(7); }, 7},
      {"Close", [](TForm* f) { f->Close(); }, mrCancel},
      {"the user closing the window", [](TForm* f) { f->Widget()->close(); }, mrCancel},
  };
  for (const Case& c : cases) {
    // A new form for each case, so no result or visibility carries over from the one before.
    OwnedComponent<TForm> form(Create<TForm>(nullptr));
    bool shownModally = false;
    // Sampled inside the loop: once ShowModal has returned, the form is hidden and no longer
    // modal, as the checks below expect.
    const int result = ShowModalWhile(form.get(), [&] {
      shownModally = form->Visible() && form->Widget()->isModal();
      form->SetModalResult(mrNone);  // no result: the loop goes on
      c.end(form.get());
    });
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(form->ModalResult(), c.result) << c.what;
    EXPECT_TRUE(shownModally) << c.what;
    EXPECT_FALSE(form->Visible()) << c.what;
    EXPECT_FALSE(form->Widget()->isModal()) << c.what;
  }
}

TEST(ModalTest, TheApplicationEndingEndsTheLoopAsACancelAndNoModalFormShowsAfterIt) {
  OwnedComponent<TForm> form(Create<TForm>(nullptr));
  EXPECT_EQ(ShowModalWhile(form.get(), [] { QCoreApplication::exit(0); }), mrCancel);
  bool ranWhileShown = false;
  EXPECT_EQ(ShowModalWhile(form.get(), [&] { ranWhileShown = true; }), mrCancel);
  // Checked before the exec below, which may still deliver the callback that the second call left
  // queued.
  EXPECT_FALSE(ranWhileShown);
  EXPECT_FALSE(form->Visible());

  // Only the application's own loop starts afresh from the end of the last one.
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
}

TEST(ModalTest, AFormWithNoStoredDefinitionGetsControlsInCodeAndShowsModallyAgain) {
  OwnedComponent<TForm> form(Create<TForm>(nullptr));
  form->SetCaption("RTTI Info - IniFileLink");
  auto* list = Create<TListBox>(form.get());
  list->SetParent(form.get());
  list->Add("Name = IniFileLink");

  // Filled by the first showing only, so it ends with exactly one entry.
  std::vector<std::string> seen;
  EXPECT_EQ(ShowModalWhile(form.get(),
                           [&] {
                             seen.push_back(list->Items(0));
                             list->SetItemIndex(0);
                             form->SetModalResult(mrOk);
                           }),
            mrOk);
  EXPECT_EQ(ShowModalWhile(form.get(), [&] { form->Close(); }), mrCancel)
      << "a second showing starts without the first result";
  EXPECT_EQ(seen, (std::vector<std::string>{"Name = IniFileLink"}));
  EXPECT_EQ(list->ItemIndex(), 0);

  form->Show();
  EXPECT_THROW(form->ShowModal(), Exception) << "a visible form cannot become modal";
  EXPECT_TRUE(form->Visible());
}

// Decides the result as soon as its form appears, before any loop runs.
class TDecidingForm : public TForm {
 protected:
  void Activate() override { SetModalResult(mrOk); }
};

TEST(ModalTest, AResultDecidedWhileTheFormAppearsEndsShowModalAtOnce) {
  OwnedComponent<TDecidingForm> form(Create<TDecidingForm>(nullptr));
  // Called without ShowModalWhile: nothing queued here could end a loop, so a result lost while
  // the form appears would leave this call waiting.
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_FALSE(form->Visible());
}

TEST(ModalTest, AFormFreedWhileShownModallyEndsItsLoopAsACancel) {
  // A plain pointer, since the callback frees the form and an OwnedComponent would free it a
  // second time. ShowModalWhile does not touch the form after ShowModal returns.
  TForm* form = Create<TForm>(nullptr);
  EXPECT_EQ(ShowModalWhile(form, [&] { Free(form); }), mrCancel);
}

}  // namespace
}  // namespace chorvane
