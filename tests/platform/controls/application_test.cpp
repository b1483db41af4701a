// The application: its title, the main form's cycle through Run, the start-up show value, errors
// that escape handlers, message boxes, the termination signals, and the timer that drives it all.
#include "platform/controls/application.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/controls/dialogs.h"
#include "platform/controls/label.h"
#include "platform/controls/screen.h"
#include "platform/controls/timer.h"
#include "platform/core/exception.h"
#include "platform/core/exceptionreporter.h"
#include "platform/core/published.h"
#include "platform/core/readbyhand.h"
#include "platform/media/stopforexit_testing.h"
#include "platform/streaming/formdefinitions.h"
#include "platform/system/files.h"

namespace chorvane {
namespace {

// Runs the event loop until done() holds or timeoutMs pass; answers done(). The default is
// generous: it only bounds how long a failing test takes on a loaded machine.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < timeoutMs)
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  return done();
}

// Closes the modal box that appears next by pressing its button, and keeps what it showed.
struct TBoxSeen {
  QString title;
  QString text;
  int buttons = 0;
  QPoint centreOffset;  // from the screen's centre
};

void CloseNextMessageBox(TBoxSeen* seen) {
  auto* poll = new QTimer();
  QObject::connect(poll, &QTimer::timeout, poll, [poll, seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    seen->title = box->windowTitle();
    seen->text = box->text();
    seen->buttons = static_cast<int>(box->buttons().size());
    seen->centreOffset =
        box->frameGeometry().center() - box->screen()->availableGeometry().center();
    box->buttons().first()->click();
    poll->deleteLater();
  });
  poll->start(10);
}

TEST(TitleTest, TheTitleIsTheExecutablesBaseNameUpToItsFirstFullStopWithTheRestLowered) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/opt/x/Chorvane.Bin.exe", "Chorvane"},
      {"/a/b/chorVANE", "chorvane"},  // the first character stays as it is
      {"/a/b/CHORVANE", "Chorvane"},
      {"bells", "bells"},
      {"/x.y/Bell", "Bell"},  // full stops in folders do not count
      {"/a/.hidden", ""},
      {"/a/\xC3\x89"
       "COLE.x",
       "\xC3\x89"
       "cole"},  // E acute: characters, not bytes
  };
  for (const auto& [exeName, title] : cases) EXPECT_EQ(TitleFromExeName(exeName), title) << exeName;
}

TEST(TitleTest, TheApplicationsTitleComesFromItsExecutableUntilSet) {
  const std::string exeName = Application.ExeName();
  EXPECT_TRUE(exeName.ends_with("/platform_controls_tests") || exeName.ends_with("/application"))
      << exeName;
  EXPECT_EQ(Application.Title(), TitleFromExeName(exeName));
}

// The main form of these tests: a label, and handlers that record what they see.
class TMainForm : public TForm {
  CHORVANE_CLASS()

 public:
  static inline TMainForm* reference = nullptr;
  static inline std::vector<std::string> journal;

  void FormActivate(TObject* /*sender*/) { journal.push_back("activate"); }
  void FormDestroy(TObject* /*sender*/) {
    auto* label = dynamic_cast<TLabel*>(FindComponent("lbl"));
    journal.push_back("destroy with " + (label ? label->Caption() : std::string("no label")));
  }
  void Loaded() override {
    TForm::Loaded();
    journal.push_back(std::string("loaded: main form ") +
                      (Application.MainForm() == nullptr ? "not yet" : "set") +
                      (reference == this ? ", reference set" : ", no reference"));
  }
};

const TClassInfo& TMainForm::StaticClass() {
  using namespace published;
  static const TClassInfo info("TMainForm", &TForm::StaticClass(), &MakeInstance<TMainForm>, {},
                               {Method("FormActivate", &TMainForm::FormActivate),
                                Method("FormDestroy", &TMainForm::FormDestroy)});
  return info;
}

class ApplicationTest : public testing::Test {
 protected:
  void SetUp() override {
    Application.Initialize();
    RegisterFormDefinition("TMainForm", R"(object MainForm: TMainForm
  Caption = 'Main'
  OnActivate = FormActivate
  OnDestroy = FormDestroy
  object lbl: TLabel
    Caption = '10:56 am'
  end
end
)");
    TMainForm::journal.clear();
    TMainForm::reference = nullptr;
  }
  void TearDown() override {
    Application.SetShowCmd(SW_SHOWNORMAL);
    SetExceptionReporter(nullptr);
    ASSERT_EQ(Application.MainForm(), nullptr) << "a test left its main form";
  }

  // Runs the application, doing inLoop once the loop is running; a run that is not over after
  // a few seconds is ended, and fails the test.
  int RunWith(const std::function<void()>& inLoop) {
    QTimer::singleShot(0, inLoop);
    bool overdue = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
      overdue = true;
      Application.Terminate();
    });
    watchdog.start(5000);
    const int status = Application.Run();
    EXPECT_FALSE(overdue) << "the loop did not end by itself";
    return status;
  }
};

TEST_F(ApplicationTest, TheFirstFormBecomesTheMainFormOnceCreatedAndClosingItEndsRun) {
  Application.CreateForm(TMainForm::reference);
  ASSERT_NE(TMainForm::reference, nullptr);
  EXPECT_EQ(Application.MainForm(), TMainForm::reference);
  TForm* second = nullptr;
  Application.CreateForm(second);
  EXPECT_EQ(Application.MainForm(), TMainForm::reference) << "only the first form";

  const int status = RunWith([second] {
    second->Close();  // another form: only hidden, the loop goes on
    QTimer::singleShot(20, [] { Application.MainForm()->Close(); });
  });

  EXPECT_EQ(status, 0);
  EXPECT_TRUE(Application.Terminated());
  EXPECT_EQ(Application.MainForm(), nullptr);
  EXPECT_EQ(Screen.FormCount(), 0) << "Run frees the main form and the other forms it owns";
  EXPECT_EQ(TMainForm::journal,
            (std::vector<std::string>{"loaded: main form not yet, reference set", "activate",
                                      "destroy with 10:56 am"}));
}

TEST_F(ApplicationTest, TheApplicationsIconIsItsMainFormsStoredIcon) {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::darkYellow);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  RegisterFormDefinition("TMainForm", "object MainForm: TMainForm\n  Icon = {" +
                                          png.toHex().toUpper().toStdString() + "}\nend\n");
  Application.CreateForm(TMainForm::reference);
  TForm* second = nullptr;
  Application.CreateForm(second);  // a later form without an icon changes nothing
  EXPECT_EQ(QGuiApplication::windowIcon().availableSizes(), QList<QSize>{QSize(16, 16)});
  EXPECT_EQ(TMainForm::reference->Widget()->windowIcon().availableSizes(),
            QList<QSize>{QSize(16, 16)});
  EXPECT_EQ(RunWith([] { Application.MainForm()->Close(); }), 0);
  QGuiApplication::setWindowIcon(QIcon());
}

TEST_F(ApplicationTest, AUserClosingTheMainWindowEndsRun) {
  Application.CreateForm(TMainForm::reference);
  EXPECT_EQ(RunWith([] { Application.MainForm()->Widget()->close(); }), 0);
  EXPECT_EQ(TMainForm::journal.back(), "destroy with 10:56 am");
}

TEST_F(ApplicationTest, ASecondFormOfAStoredClassTakesTheFirstFreeNumberedNameAndItsOwnControls) {
  Application.CreateForm(TMainForm::reference);
  TMainForm* second = nullptr;
  Application.CreateForm(second);
  TMainForm* third = nullptr;
  Application.CreateForm(third);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(TMainForm::reference->Name(), "MainForm") << "the first keeps its name";
  EXPECT_EQ(second->Name(), "MainForm_1");
  EXPECT_EQ(third->Name(), "MainForm_2");
  EXPECT_EQ(Application.MainForm(), TMainForm::reference);

  // Each has its own label, and the screen lists them all.
  auto* firstLabel = dynamic_cast<TLabel*>(TMainForm::reference->FindComponent("lbl"));
  auto* secondLabel = dynamic_cast<TLabel*>(second->FindComponent("lbl"));
  ASSERT_NE(firstLabel, nullptr);
  ASSERT_NE(secondLabel, nullptr);
  EXPECT_NE(firstLabel, secondLabel);
  EXPECT_EQ(secondLabel->Owner(), second);
  EXPECT_EQ(secondLabel->Parent(), second);
  secondLabel->SetCaption("11:00 am");
  EXPECT_EQ(firstLabel->Caption(), "10:56 am");
  ASSERT_EQ(Screen.FormCount(), 3);
  EXPECT_EQ(Screen.Forms(0), TMainForm::reference);
  EXPECT_EQ(Screen.Forms(1), second);
  EXPECT_EQ(Screen.Forms(2), third);

  // A freed name is the first free one again.
  Free(second);
  TMainForm* fourth = nullptr;
  Application.CreateForm(fourth);
  EXPECT_EQ(fourth->Name(), "MainForm_1");

  EXPECT_EQ(RunWith([] { Application.MainForm()->Close(); }), 0);
  EXPECT_EQ(Screen.FormCount(), 0);
}

// Fails while being constructed, after its definition was read.
class TFailingForm : public TForm {
 public:
  void Construct(TComponent* owner) override {
    TForm::Construct(owner);
    throw Exception("cannot build");
  }
};

TEST_F(ApplicationTest, AFormThatFailsToBeCreatedLeavesNoReferenceAndNoMainForm) {
  TFailingForm* failing = nullptr;
  EXPECT_THROW(Application.CreateForm(failing), Exception);
  EXPECT_EQ(failing, nullptr);
  EXPECT_EQ(Application.MainForm(), nullptr);
  EXPECT_EQ(Screen.FormCount(), 0);
}

TEST_F(ApplicationTest, TheStartUpShowValueDecidesHowTheMainFormFirstAppears) {
  struct Case {
    int showCmd;
    TWindowState state;
    bool activated;
  };
  const std::vector<Case> cases = {
      {SW_SHOWNORMAL, TWindowState::wsNormal, true},
      {0, TWindowState::wsNormal, true},  // any other value: shown as stored
      {SW_SHOWMAXIMIZED, TWindowState::wsMaximized, true},
      {SW_SHOWMINNOACTIVE, TWindowState::wsMinimized, false},
  };
  for (const Case& c : cases) {
    TMainForm::journal.clear();
    Application.SetShowCmd(c.showCmd);
    Application.CreateForm(TMainForm::reference);
    TWindowState stateSeen = TWindowState::wsNormal;
    bool visibleSeen = false;
    bool activatedSeen = false;
    RunWith([&] {
      QTimer::singleShot(50, [&] {
        stateSeen = Application.MainForm()->WindowState();
        visibleSeen = Application.MainForm()->Widget()->isVisible();
        activatedSeen = TMainForm::journal.size() > 1 && TMainForm::journal[1] == "activate";
        Application.MainForm()->Close();
      });
    });
    EXPECT_EQ(stateSeen, c.state) << "show value " << c.showCmd;
    EXPECT_EQ(activatedSeen, c.activated) << "show value " << c.showCmd;
    if (c.state != TWindowState::wsMinimized) {
      EXPECT_TRUE(visibleSeen) << "show value " << c.showCmd;
    }
  }
}

// A form whose timer fails at its first tick and counts the ticks after it.
class TTickingForm : public TForm {
 public:
  int laterTicks = 0;
  void Construct(TComponent* owner) override {
    TForm::Construct(owner);
    auto* timer = Create<TTimer>(this);
    timer->SetInterval(10);
    timer->SetOnTimer(TNotifyEvent(this, &TTickingForm::Tick));
  }
  void Tick(TObject* /*sender*/) {
    if (!failed_) {
      failed_ = true;
      throw Exception("The clock fell off the wall");
    }
    ++laterTicks;
  }

 private:
  bool failed_ = false;
};

TEST_F(ApplicationTest, AnErrorEscapingAHandlerIsShownInAMessageBoxAndTheProgramGoesOn) {
  TTickingForm* form = nullptr;
  Application.CreateForm(form);
  TBoxSeen seen;
  int ticksAfterTheBox = -1;
  RunWith([&] {
    CloseNextMessageBox(&seen);
    auto* poll = new QTimer();
    QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
      if (QApplication::activeModalWidget() != nullptr || seen.text.isEmpty()) return;
      if (ticksAfterTheBox < 0) ticksAfterTheBox = form->laterTicks;
      if (form->laterTicks > ticksAfterTheBox + 2) {
        poll->deleteLater();
        form->Close();
      }
    });
    poll->start(5);
  });

  EXPECT_EQ(seen.text, QString("The clock fell off the wall"));
  EXPECT_EQ(seen.title, QString::fromStdString(Application.Title()));
  EXPECT_EQ(seen.buttons, 1);
  EXPECT_GE(ticksAfterTheBox, 0) << "the box was closed and the timer went on";
}

TEST_F(ApplicationTest, ShowMessageShowsItsLinesWithOneButtonCentredAndReturnsWhenClosed) {
  Application.SetTitle("Chorvane");
  TBoxSeen seen;
  CloseNextMessageBox(&seen);
  ShowMessage("GENERAL SETUP\r\n\r\n* Laptop POWER");
  Application.SetTitle(TitleFromExeName(Application.ExeName()));

  EXPECT_EQ(seen.text, QString("GENERAL SETUP\n\n* Laptop POWER"));
  EXPECT_EQ(seen.title, QString("Chorvane"));
  EXPECT_EQ(seen.buttons, 1);
  EXPECT_LE(seen.centreOffset.manhattanLength(), 2);
}

TEST_F(ApplicationTest, ATerminationSignalClosesTheMainFormAndRunEndsInOrder) {
  Application.InstallTerminationHandlers();
  Application.CreateForm(TMainForm::reference);

  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    if (Application.MainForm() == nullptr) Application.CreateForm(TMainForm::reference);
    TMainForm::journal.clear();
    const TScopedRestore stopLifted = LiftSoundStopForExitAtEnd();
    EXPECT_EQ(RunWith([signal] { std::raise(signal); }), 0) << signal;
    EXPECT_EQ(TMainForm::journal.back(), "destroy with 10:56 am") << signal;
    // A chime that plays while the signal comes is cut, so that this end is not kept waiting.
    EXPECT_TRUE(SoundStopForExitRequested()) << signal;
  }
}

// Runs the program that leaves forms to the end of the process; answers its exit status and
// everything it wrote to stderr (where a sanitizer reports).
std::pair<int, std::string> RunOutlivingProgram(const std::string& scenario) {
  const std::string command =
      ExtractFilePath(ExecutablePath()) + "outliving_run " + scenario + " 2>&1";
  FILE* output = popen(command.c_str(), "r");
  if (output == nullptr) return {-1, "cannot start " + command};
  std::string text;
  char buffer[4096];
  while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, output))
    text.append(buffer, read);
  return {pclose(output), text};
}

TEST(ApplicationEndTest, FormsAndPlayersThatOutliveRunEndCleanly) {
  for (const char* scenario : {"unowned-form", "lone-player", "never-run"}) {
    SCOPED_TRACE(scenario);
    const auto [status, errors] = RunOutlivingProgram(scenario);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n"
                                                               << errors;
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
  }
}

// Counts its timer's ticks.
class TTickCounter : public TComponent {
 public:
  int ticks = 0;
  void Tick(TObject* /*sender*/) { ++ticks; }
  TNotifyEvent Handler() { return TNotifyEvent(this, &TTickCounter::Tick); }
};

TEST(TimerTest, ATimerTicksEveryIntervalOnceItHasAHandler) {
  TTickCounter counter;
  OwnedComponent<TTimer> timer(Create<TTimer>(nullptr));
  EXPECT_EQ(timer->Interval(), 1000);
  EXPECT_TRUE(timer->Enabled());
  EXPECT_FALSE(timer->IsRunning()) << "no handler yet";

  timer->SetInterval(10);
  timer->SetOnTimer(counter.Handler());
  EXPECT_TRUE(WaitUntil([&] { return counter.ticks >= 3; }));
}

TEST(TimerTest, ATimerRunsOnlyEnabledWithAPositiveIntervalAndAHandler) {
  TTickCounter counter;
  struct Case {
    const char* what;
    bool enabled;
    int interval;
    bool handler;
    bool runs;
  };
  const std::vector<Case> cases = {
      {"all three", true, 10, true, true},    {"disabled", false, 10, true, false},
      {"interval 0", true, 0, true, false},   {"negative interval", true, -5, true, false},
      {"no handler", true, 10, false, false},
  };
  for (const Case& c : cases) {
    counter.ticks = 0;
    OwnedComponent<TTimer> timer(Create<TTimer>(nullptr));
    timer->SetEnabled(c.enabled);
    timer->SetInterval(c.interval);
    if (c.handler) timer->SetOnTimer(counter.Handler());
    EXPECT_EQ(timer->IsRunning(), c.runs) << c.what;
    if (c.runs)
      EXPECT_TRUE(WaitUntil([&] { return counter.ticks > 0; })) << c.what;
    else
      EXPECT_FALSE(WaitUntil([&] { return counter.ticks > 0; }, 100)) << c.what;
  }
}

TEST(TimerTest, ATimerBeingLoadedWaitsForLoaded) {
  TTickCounter counter;
  auto* timer = new ReadByHand<TTimer>();
  OwnedComponent<TTimer> owned(timer);
  timer->BeginReading();
  timer->Construct(nullptr);
  timer->SetInterval(10);
  timer->SetOnTimer(counter.Handler());
  timer->EndReading();
  WaitUntil([] { return false; }, 40);
  EXPECT_FALSE(timer->IsRunning());
  EXPECT_EQ(counter.ticks, 0);

  timer->Loaded();
  EXPECT_TRUE(timer->IsRunning());
  EXPECT_TRUE(WaitUntil([&] { return counter.ticks > 0; }));
}

TEST(TimerTest, ChangingTheIntervalOrReEnablingStartsAFullIntervalAfresh) {
  TTickCounter counter;
  OwnedComponent<TTimer> timer(Create<TTimer>(nullptr));
  // Intervals far longer than the test, so that a slow machine cannot make a tick fall due; what
  // is left of an interval is measured against the time the test itself took.
  timer->SetInterval(60000);
  timer->SetOnTimer(counter.Handler());
  WaitUntil([] { return false; }, 300);
  ASSERT_LE(timer->RemainingTime(), 59700) << "it has been running";

  // Kept running, the timer would be due 300 ms or more before a full new interval.
  QElapsedTimer sinceChange;
  sinceChange.start();
  timer->SetInterval(120000);
  EXPECT_GE(timer->RemainingTime(), 120000 - sinceChange.elapsed() - 5);

  WaitUntil([] { return false; }, 300);
  timer->SetEnabled(false);
  EXPECT_EQ(timer->RemainingTime(), -1);
  QElapsedTimer sinceEnabled;
  sinceEnabled.start();
  timer->SetEnabled(true);
  EXPECT_GE(timer->RemainingTime(), 120000 - sinceEnabled.elapsed() - 5);
  EXPECT_EQ(counter.ticks, 0);
}

// Frees its own timer from the timer's handler, as a handler that closes things down might.
class TSelfFreeingHandler : public TComponent {
 public:
  TTimer* timer = nullptr;
  int ticks = 0;
  void Tick(TObject* /*sender*/) {
    ++ticks;
    FreeAndNil(timer);
  }
};

TEST(TimerTest, AHandlerMayFreeItsOwnTimer) {
  TSelfFreeingHandler handler;
  handler.timer = Create<TTimer>(nullptr);
  handler.timer->SetInterval(5);
  handler.timer->SetOnTimer(TNotifyEvent(&handler, &TSelfFreeingHandler::Tick));
  ASSERT_TRUE(WaitUntil([&] { return handler.timer == nullptr; }));
  WaitUntil([] { return false; }, 30);  // the toolkit's timer object goes once its signal is over
  EXPECT_EQ(handler.ticks, 1);
}

}  // namespace
}  // namespace chorvane
