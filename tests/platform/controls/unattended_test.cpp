// test-labels: tsan
// Where nobody sees the windows: which start has a display at all, no modal box that nobody could
// close, one stderr line in its place, and the main form's destroy handlers run once, on the GUI
// thread, when the toolkit reports that its display went away, on whichever thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/controls/application.h"
#include "platform/controls/dialogs.h"
#include "platform/controls/screen.h"
#include "platform/core/classinfo.h"
#include "platform/core/exception.h"
#include "platform/core/published.h"
#include "platform/streaming/formdefinitions.h"
#include "platform/system/files.h"

namespace chorvane {
namespace {

// Sets or clears an environment variable for one scope, and puts back what was there.
class TScopedVariable {
 public:
  TScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~TScopedVariable() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  TScopedVariable(const TScopedVariable&) = delete;
  TScopedVariable& operator=(const TScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DisplayChosenTest, AnyOfTheToolkitsDisplayVariablesOrAPlatformArgumentCounts) {
  struct TCase {
    const char* display;
    const char* wayland;
    const char* platform;
    std::vector<std::string> arguments;
    bool chosen;
  };
  const TCase cases[] = {
      {nullptr, nullptr, nullptr, {}, false},
      {"", "", "", {}, false},  // set but empty names nothing
      {":0", nullptr, nullptr, {}, true},
      {nullptr, "wayland-0", nullptr, {}, true},
      {nullptr, nullptr, "offscreen", {}, true},
      {nullptr, nullptr, nullptr, {"-platform", "offscreen"}, true},
      {nullptr, nullptr, nullptr, {"--platform", "offscreen"}, true},
      {nullptr, nullptr, nullptr, {"offscreen"}, false},
  };
  for (const TCase& c : cases) {
    const TScopedVariable display("DISPLAY", c.display);
    const TScopedVariable wayland("WAYLAND_DISPLAY", c.wayland);
    const TScopedVariable platform("QT_QPA_PLATFORM", c.platform);
    std::vector<std::string> words = {"chorvane"};
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    EXPECT_EQ(DisplayChosen(static_cast<int>(words.size()), argv.data()), c.chosen)
        << "DISPLAY " << (c.display ? c.display : "unset") << ", WAYLAND_DISPLAY "
        << (c.wayland ? c.wayland : "unset") << ", QT_QPA_PLATFORM "
        << (c.platform ? c.platform : "unset") << ", " << c.arguments.size() << " arguments";
  }
}

TEST(ScreenTest, NobodySeesTheOffscreenPlatform) {
  EXPECT_FALSE(Screen.SeenByPerson());
}

class UnattendedTest : public testing::Test {
 protected:
  void SetUp() override {
    Application.Initialize();
    // Counts every box that opens and closes it, so that a box the code should not open fails
    // the test instead of waiting for good.
    poll_ = new QTimer();
    QObject::connect(poll_, &QTimer::timeout, poll_, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        ++boxes_;
        box->done(0);
      }
    });
    poll_->start(10);
  }
  void TearDown() override {
    Application.SetUnattended(false);
    delete poll_;
  }

  QTimer* poll_ = nullptr;
  int boxes_ = 0;
};

TEST_F(UnattendedTest, NoBoxOpensAndErrorsGoToStderrAsOneLineEach) {
  Application.SetUnattended(true);
  ASSERT_TRUE(Application.Unattended());
  const std::string name = ExtractFileName(Application.ExeName());

  testing::internal::CaptureStderr();
  ShowMessage("GENERAL SETUP\r\n\r\n* Laptop POWER");
  ShowErrorMessage("Cannot open\r\nthe device");
  Application.HandleException(Exception("List index out of bounds\n(3)"));
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(boxes_, 0);
  EXPECT_EQ(err, name + ": Cannot open; the device\n" + name + ": List index out of bounds; (3)\n")
      << "a message box that nobody asked for writes nothing";
}

TEST_F(UnattendedTest, WithAWindowSeenNothingIsLoggedAndBoxesStillOpen) {
  Application.SetUnattended(false);
  ASSERT_FALSE(Application.Unattended());
  testing::internal::CaptureStderr();
  Application.LogUnattended("cannot play bell-8.wav: No such file");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ShowErrorMessage("Cannot open");
  EXPECT_EQ(boxes_, 1);
}

class TLostForm : public TForm {
  CHORVANE_CLASS()

 public:
  static inline std::atomic<int> destroyCalls{0};
  static inline std::atomic<bool> destroyedOffTheGuiThread{false};
  void FormDestroy(TObject* /*sender*/) {
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
      destroyedOffTheGuiThread = true;
    ++destroyCalls;
  }
};

const TClassInfo& TLostForm::StaticClass() {
  using namespace published;
  static const TClassInfo info("TLostForm", &TForm::StaticClass(), &MakeInstance<TLostForm>, {},
                               {Method("FormDestroy", &TLostForm::FormDestroy)});
  return info;
}

void CreateLostForm() {
  int argc = 1;
  char name[] = "unattended_test";
  char* argv[] = {name, nullptr};
  Application.Initialize(argc, argv);  // the toolkit exists: only decides and watches
  RegisterClass(TLostForm::StaticClass());
  RegisterFormDefinition("TLostForm", R"(object LostForm: TLostForm
  OnDestroy = FormDestroy
end
)");
  TLostForm* form = nullptr;
  Application.CreateForm(form);
}

// In a child process: the toolkit's own warning about a broken display connection, twice.
[[noreturn]] void LoseTheDisplayTwice() {
  CreateLostForm();
  qWarning("The X11 connection broke (error 1). Did the X11 server die?");
  qWarning("The X11 connection broke (error 1). Did the X11 server die?");
  const bool quiet = Application.Unattended();
  std::fprintf(stderr, "destroy handlers run: %d, unattended: %d\n", TLostForm::destroyCalls.load(),
               quiet ? 1 : 0);
  std::_Exit(0);
}

TEST(DisplayLostTest, TheMainFormsDestroyHandlersRunOnceWhenTheToolkitLosesItsDisplay) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LoseTheDisplayTwice(), testing::ExitedWithCode(0),
              "the display went away: saving the window's settings and ending\n(.|\n)*"
              "destroy handlers run: 1, unattended: 1");
}

// In a child process: Wayland's warning comes from the toolkit's event thread, which ends the
// process as soon as the warning returns; the GUI thread runs its loop meanwhile. The report
// must come back only once the GUI thread has saved.
[[noreturn]] void LoseWaylandOnItsEventThread() {
  CreateLostForm();
  std::atomic<int> savesWhenTheReportReturned{-1};
  std::thread eventThread([&] {
    qWarning("The Wayland connection broke. Did the Wayland compositor die?");
    savesWhenTheReportReturned = TLostForm::destroyCalls.load();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  });
  QTimer::singleShot(30000, [] { QCoreApplication::exit(2); });  // the test's own deadline
  const int loop = QCoreApplication::exec();
  eventThread.join();
  std::fprintf(stderr,
               "loop: %d, saves when the report returned: %d, destroy handlers run: %d, "
               "off the GUI thread: %d, unattended: %d\n",
               loop, savesWhenTheReportReturned.load(), TLostForm::destroyCalls.load(),
               TLostForm::destroyedOffTheGuiThread ? 1 : 0, Application.Unattended() ? 1 : 0);
  std::_Exit(0);
}

TEST(DisplayLostTest, AReportOnTheToolkitsOwnThreadWaitsForTheGuiThreadsSave) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LoseWaylandOnItsEventThread(), testing::ExitedWithCode(0),
              "the display went away: saving the window's settings and ending\n(.|\n)*"
              "loop: 0, saves when the report returned: 1, destroy handlers run: 1, off the GUI "
              "thread: 0, unattended: 1");
}

}  // namespace
}  // namespace chorvane
