// test-labels: tsan
// The main window from its stored definition: first activation, the hourly latch, the chime's
// file and what a failing chime shows.
#include "app/frmbells.h"
#include "app/startup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/controls/application.h"
#include "platform/controls/beep_testing.h"
#include "platform/controls/button.h"
#include "platform/controls/checkbox.h"
#include "platform/controls/label.h"
#include "platform/controls/mediaplayer.h"
#include "platform/controls/mediaplayer_testing.h"
#include "platform/controls/platformclasses.h"
#include "platform/controls/screen.h"
#include "platform/controls/timer.h"
#include "platform/core/exception.h"
#include "platform/media/alsahost.h"
#include "platform/media/alsahost_testing.h"
#include "platform/streaming/formdefinitions.h"
#include "platform/system/clock.h"
#include "platform/system/clock_testing.h"
#include "platform/system/files.h"
#include "platform/system/files_testing.h"
#include "platform/system/hourclaim.h"
#include "platform/system/timeformat.h"
#include "platform/system/timeformat_testing.h"

namespace chorvane {
namespace {

QDateTime At(int hour, int minute, int second) {
  return QDateTime(QDate(2026, 12, 15), QTime(hour, minute, second));
}

// A 16-bit mono 8 kHz WAV with the given samples.
std::string WaveFile(const std::vector<std::int16_t>& samples) {
  auto le32 = [](std::uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  };
  auto le16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::string data;
  for (std::int16_t s : samples) data += le16(static_cast<std::uint16_t>(s));
  return "RIFF" + le32(36 + dataBytes) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(1) +
         le32(8000) + le32(16000) + le16(2) + le16(16) + "data" + le32(dataBytes) + data;
}

constexpr std::size_t kWaveHeaderBytes = 44;

// What the default device wrote: the test runner routes it into a file of the test's home.
std::string CapturedBytes() {
  const char* home = std::getenv("HOME");
  std::ifstream in(std::string(home ? home : ".") + "/captures/last.raw", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The chime of a dial: a tenth of a second whose every sample holds the dial, so that what reached
// the output tells which chime rang.
std::string Chime(int dial) {
  return WaveFile(std::vector<std::int16_t>(800, static_cast<std::int16_t>(dial * 100)));
}

// The program's folder for these tests: a folder of the test's own home with all twelve chimes,
// where the program's path (its /proc link) points.
class ChimeFolder {
 public:
  ChimeFolder() {
    const char* home = std::getenv("HOME");  // a temporary one, set by the test runner
    root_ = std::filesystem::path(home != nullptr ? home : "/tmp") / "program";
    std::filesystem::create_directories(root_ / "bin");
    for (int dial = 1; dial <= 12; ++dial) Put(dial, Chime(dial));
    std::filesystem::remove(root_ / "exe");
    std::filesystem::create_symlink(root_ / "bin" / "chorvane", root_ / "exe");
    SetExecutableLinkForTesting((root_ / "exe").string());
  }
  ~ChimeFolder() {
    ResetExecutableLinkForTesting();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::string Folder() const { return (root_ / "bin").string() + "/"; }
  std::string PathOf(int dial) const { return Folder() + "bell-" + std::to_string(dial) + ".wav"; }
  void Put(int dial, const std::string& bytes) const {
    std::ofstream(PathOf(dial), std::ios::binary | std::ios::trunc) << bytes;
  }
  void Remove(int dial) const { std::filesystem::remove(PathOf(dial)); }

 private:
  std::filesystem::path root_;
};

// What reached the outputs that the test's media players opened.
struct Heard {
  std::mutex lock;
  std::vector<std::string> plays;       // the bytes of each play, once its output is closed
  std::vector<bool> testButtonEnabled;  // btnTest's state at each write
  int failWritesWith = 0;               // an error code for every write; 0 lets them through
  bool failOpens = false;
};

// An output that takes every frame at once, as a device that plays instantly would.
class ListeningOutput : public TSoundOutput {
 public:
  ListeningOutput(Heard& heard, std::size_t frameBytes, std::function<void()> onWrite)
      : heard_(heard), frameBytes_(frameBytes), onWrite_(std::move(onWrite)) {}

  int Start() override { return 0; }
  int Write(const void* frames, long frameCount) override {
    if (onWrite_) onWrite_();
    std::lock_guard guard(heard_.lock);
    if (heard_.failWritesWith != 0) return heard_.failWritesWith;
    bytes_.append(static_cast<const char*>(frames),
                  static_cast<std::size_t>(frameCount) * frameBytes_);
    return 0;
  }
  int Drain() override { return 0; }
  void Abort() override {}
  int Close() override {
    std::lock_guard guard(heard_.lock);
    heard_.plays.push_back(bytes_);
    return 0;
  }
  std::string ErrorText(int errorCode) const override {
    return "listening output error " + std::to_string(errorCode);
  }

 private:
  Heard& heard_;
  std::size_t frameBytes_;
  std::function<void()> onWrite_;
  std::string bytes_;
};

// Each test starts as a fresh run does: the classes registered, the window never activated.
class FreshRunTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterPlatformClasses();
    RegisterProgramClasses();
  }
  void SetUp() override {
    WasActivated = false;
    RangThisHour = false;
  }
};

class BellsWindowTest : public FreshRunTest {
 protected:
  void SetUp() override {
    FreshRunTest::SetUp();
    SetLocaleForTesting(QLocale(QLocale::German, QLocale::Germany));  // 24-hour "14:05"
    RereadLocaleFormat();
    beep_.emplace(ReplaceBeep([this] { ++beeps; }));
    soundOutput_.emplace(ReplaceSoundOutput([this](const TSoundFormat& format) {
      if (heard.failOpens) throw EMediaError("no output device here");
      const std::size_t sampleBytes = format.sampleFormat == TSampleFormat::Int16 ? 2 : 4;
      return std::make_unique<ListeningOutput>(
          heard, sampleBytes * static_cast<std::size_t>(format.channels), [this] {
            // On the playing thread, while the window's thread waits for the play to end.
            std::lock_guard guard(heard.lock);
            heard.testButtonEnabled.push_back(form->btnTest->Enabled());
          });
    }));
    NewForm();
  }

  void TearDown() override {
    form.reset();
    soundOutput_.reset();
    beep_.reset();
    ResetClockForTesting();
    ResetLocaleForTesting();
    RereadLocaleFormat();
  }

  // Each window starts as on a first run: the last one's settings and record of rung hours are
  // dropped.
  void NewForm() {
    form.reset();
    std::filesystem::remove(UserConfigFolder() + "/VELKIT.INI");
    std::error_code ignored;
    std::filesystem::remove_all(RungHours(), ignored);
    form.reset(Create<TfrmBells>(nullptr));
  }
  // The program started again, or a second copy of it: what the files hold stays, the latch
  // starts clear.
  void Restart() {
    form.reset();
    RangThisHour = false;
    form.reset(Create<TfrmBells>(nullptr));
  }
  static std::string RungHours() { return UserConfigFolder() + "/VELKIT.RUNG"; }

  TCheckBox* Box(const std::string& name) {
    return dynamic_cast<TCheckBox*>(form->FindComponent(name));
  }

  // The dial of the chime that the last play sent to the output; 0 when its frames are not a
  // whole chime.
  int DialOfLastPlay() {
    std::lock_guard guard(heard.lock);
    if (heard.plays.empty()) return 0;
    for (int dial = 1; dial <= 12; ++dial)
      if (heard.plays.back() == Chime(dial).substr(kWaveHeaderBytes)) return dial;
    return 0;
  }
  std::size_t PlayCount() {
    std::lock_guard guard(heard.lock);
    return heard.plays.size();
  }

  // One timer tick at a given time; answers the dial of the chime that rang, if one did.
  std::optional<int> TickAt(const QDateTime& time) {
    SetClockForTesting([time] { return time; });
    const std::size_t before = PlayCount();
    form->Timer1Timer(form->Timer1);
    if (PlayCount() == before) return std::nullopt;
    return DialOfLastPlay();
  }

  ChimeFolder chimes;
  Heard heard;
  int beeps = 0;
  OwnedComponent<TfrmBells> form;
  std::optional<TScopedRestore> beep_;
  std::optional<TScopedRestore> soundOutput_;
};

TEST_F(BellsWindowTest, FirstActivationSwitchesRingingOnOnceAndStartsTheTimer) {
  EXPECT_EQ(form->lblTime->Caption(), "10:56 am");
  EXPECT_FALSE(form->Timer1->Enabled());
  EXPECT_EQ(form->Timer1->Interval(), 50000);
  ASSERT_FALSE(form->cbRing->Checked());
  RangThisHour = true;
  SetClockForTesting([] { return At(14, 5, 40); });

  form->FormActivate(form.get());

  EXPECT_TRUE(form->cbRing->Checked());
  EXPECT_FALSE(RangThisHour) << "checking the switch runs its click handler";
  EXPECT_TRUE(form->Timer1->Enabled());
  EXPECT_EQ(form->lblTime->Caption(), "14:05");

  // A later activation (a message box closing, the user coming back) does nothing: the timer
  // keeps its rhythm, the switch its state and the label its text.
  form->Timer1->SetEnabled(false);
  form->cbRing->SetChecked(false);
  form->lblTime->SetCaption("untouched");
  form->FormActivate(form.get());
  EXPECT_FALSE(form->Timer1->Enabled());
  EXPECT_FALSE(form->cbRing->Checked());
  EXPECT_EQ(form->lblTime->Caption(), "untouched");
}

// Withholds the window system's focus from the window, as focus-stealing prevention for a program
// started at login, or a display without a window manager, may do all day.
class FocusWithheld : public QObject {
 public:
  explicit FocusWithheld(const QWidget* window) : window_(window) {
    QApplication::instance()->installEventFilter(this);
  }
  ~FocusWithheld() override { QApplication::instance()->removeEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    return watched == window_ &&
           (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate);
  }

 private:
  const QWidget* window_;
};

TEST_F(BellsWindowTest, ShowingTheWindowStartsTheRingerEvenWhenItNeverGetsTheFocus) {
  FocusWithheld withheld(form->Widget());
  form->cbRing->SetChecked(true);  // as a settings file may leave it
  form->Show();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  ASSERT_TRUE(WasActivated);
  EXPECT_TRUE(form->cbRing->Checked());
  EXPECT_TRUE(form->Timer1->IsRunning());
  EXPECT_NE(form->lblTime->Caption(), "10:56 am");
}

TEST_F(BellsWindowTest, TheLatchDecidesEachRingWindowOnce) {
  struct Row {
    const char* what;
    bool switchOn;
    bool latchBefore;
    QDateTime time;
    const char* tickedBox;  // nullptr: no box ticked
    std::optional<int> ringsDial;
    bool latchAfter;
  };
  const Row rows[] = {
      {"first tick of a ticked hour", true, false, At(10, 0, 10), "cb10", 10, true},
      {"minute 2 is still inside the window", true, false, At(10, 2, 59), "cb10", 10, true},
      {"already decided", true, true, At(10, 1, 0), "cb10", std::nullopt, true},
      {"unticked hour sets the latch", true, false, At(10, 0, 10), nullptr, std::nullopt, true},
      {"minute 3 clears the latch", true, true, At(10, 3, 0), "cb10", std::nullopt, false},
      {"noon rings through cb12", true, false, At(12, 0, 30), "cb12", 12, true},
      {"1 pm through cb13", true, false, At(13, 1, 0), "cb13", 1, true},
      {"9 pm through cb21", true, false, At(21, 0, 5), "cb21", 9, true},
      {"switch off keeps the latch set", false, true, At(10, 5, 0), "cb10", std::nullopt, true},
      {"switch off keeps it clear", false, false, At(10, 0, 10), "cb10", std::nullopt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    NewForm();
    form->cbRing->SetChecked(row.switchOn);
    if (row.tickedBox) Box(row.tickedBox)->SetChecked(true);
    RangThisHour = row.latchBefore;
    form->lblTime->SetCaption("stale");

    EXPECT_EQ(TickAt(row.time), row.ringsDial);
    EXPECT_EQ(RangThisHour, row.latchAfter);
    EXPECT_EQ(form->lblTime->Caption(), row.time.toString("HH:mm").toStdString())
        << "every tick shows the time, a ring included";
    EXPECT_EQ(beeps, 0);
  }
}

TEST_F(BellsWindowTest, HoursWithoutABoxNeverRingButStillSetTheLatch) {
  form->cbRing->SetChecked(true);
  for (int i = 6; i <= 21; ++i) Box("cb" + std::to_string(i))->SetChecked(true);
  for (int hour : {0, 1, 2, 3, 4, 5, 22, 23}) {
    SCOPED_TRACE(hour);
    RangThisHour = false;
    EXPECT_FALSE(form->IsHourTicked(static_cast<std::uint16_t>(hour)));
    EXPECT_EQ(TickAt(At(hour, 0, 20)), std::nullopt);
    EXPECT_TRUE(RangThisHour);
  }
}

TEST_F(BellsWindowTest, StartingInsideOrJustAfterAWindow) {
  form->cbRing->SetChecked(true);
  Box("cb10")->SetChecked(true);
  Box("cb11")->SetChecked(true);
  // Started at 10:01:30: the first tick, 50 seconds later, still lies in the window.
  EXPECT_EQ(TickAt(At(10, 2, 20)), 10);

  NewForm();
  RangThisHour = false;
  form->cbRing->SetChecked(true);
  Box("cb10")->SetChecked(true);
  Box("cb11")->SetChecked(true);
  // Started at 10:02:30: the first tick comes at 10:03:20, too late for 10 am; 11 am rings.
  EXPECT_EQ(TickAt(At(10, 3, 20)), std::nullopt);
  EXPECT_EQ(TickAt(At(10, 59, 50)), std::nullopt);
  EXPECT_EQ(TickAt(At(11, 0, 40)), 11);
  EXPECT_EQ(TickAt(At(11, 1, 30)), std::nullopt);
  EXPECT_EQ(TickAt(At(11, 2, 20)), std::nullopt);
}

TEST_F(BellsWindowTest, ToggledSwitchOrBoxesInsideAWindow) {
  form->cbRing->SetChecked(true);
  Box("cb10")->SetChecked(true);
  ASSERT_EQ(TickAt(At(10, 0, 10)), 10);

  // Off and on again clears the latch: the next tick in the window decides the hour again, and
  // finds it rung.
  form->cbRing->SetChecked(false);
  form->cbRing->SetChecked(true);
  EXPECT_FALSE(RangThisHour);
  EXPECT_EQ(TickAt(At(10, 1, 0)), std::nullopt);
  EXPECT_TRUE(RangThisHour);
  EXPECT_EQ(TickAt(At(10, 1, 50)), std::nullopt);

  // Ticking a box after its hour was decided does not ring it in that hour.
  EXPECT_EQ(TickAt(At(11, 0, 5)), std::nullopt);
  Box("cb11")->SetChecked(true);
  EXPECT_EQ(TickAt(At(11, 0, 55)), std::nullopt);

  // Unticking before the deciding tick prevents the ring.
  EXPECT_EQ(TickAt(At(11, 50, 0)), std::nullopt);
  Box("cb12")->SetChecked(true);
  Box("cb12")->SetChecked(false);
  EXPECT_EQ(TickAt(At(12, 0, 45)), std::nullopt);

  // A clock set back from 10:03 to 10:00:20 decides 10 am again, rung already: silence. The next
  // day's 10 am rings.
  EXPECT_EQ(TickAt(At(10, 3, 0)), std::nullopt);
  EXPECT_FALSE(RangThisHour);
  EXPECT_EQ(TickAt(At(10, 0, 20)), std::nullopt);
  EXPECT_TRUE(RangThisHour);
  EXPECT_EQ(TickAt(At(10, 5, 0)), std::nullopt);
  EXPECT_EQ(TickAt(QDateTime(QDate(2026, 12, 16), QTime(10, 0, 20))), 10);
}

TEST_F(BellsWindowTest, ARestartOrASecondCopyDoesNotRingAnHourThatRangButRingsTheNext) {
  auto setUp = [this] {
    form->cbRing->SetChecked(true);
    Box("cb10")->SetChecked(true);
    Box("cb11")->SetChecked(true);
  };
  setUp();
  ASSERT_EQ(TickAt(At(10, 0, 20)), 10);
  EXPECT_EQ(form->RungHoursFileName(), RungHours()) << "beside the settings file";

  // Killed at 10:01 and started again at 10:01:30: its first tick still lies in the window.
  Restart();
  setUp();
  EXPECT_EQ(TickAt(At(10, 2, 20)), std::nullopt);
  EXPECT_TRUE(RangThisHour);
  EXPECT_EQ(TickAt(At(10, 3, 10)), std::nullopt);
  EXPECT_EQ(TickAt(At(11, 0, 30)), 11) << "the claim was the hour's alone";

  // "Test 8pm" neither claims the hour nor is held back by a claim.
  SetClockForTesting([] { return At(20, 0, 5); });
  form->btnTestClick(form->btnTest);
  EXPECT_EQ(PlayCount(), 3u);
  Box("cb20")->SetChecked(true);
  EXPECT_EQ(TickAt(At(19, 59, 40)), std::nullopt);
  EXPECT_EQ(TickAt(At(20, 0, 30)), 8);
  SetClockForTesting([] { return At(20, 0, 50); });
  form->btnTestClick(form->btnTest);
  EXPECT_EQ(PlayCount(), 5u);
  EXPECT_EQ(DialOfLastPlay(), 8);
}

TEST_F(BellsWindowTest, AnHourWhoseClaimCannotBeRecordedStillRingsAndSaysWhy) {
  std::filesystem::create_directories(RungHours());  // a folder in the record's place
  form->cbRing->SetChecked(true);
  Box("cb10")->SetChecked(true);
  Application.SetUnattended(true);
  testing::internal::CaptureStderr();
  const std::optional<int> rang = TickAt(At(10, 0, 20));
  const std::string err = testing::internal::GetCapturedStderr();
  Application.SetUnattended(false);

  EXPECT_EQ(rang, 10);
  const std::string start = ExtractFileName(Application.ExeName()) +
                            ": rang 10 am at 2026-12-15 10:00:20: " + chimes.PathOf(10) +
                            " (not claimed, another copy may ring it too: ";
  EXPECT_EQ(err.rfind(start, 0), 0u) << err;
  EXPECT_NE(err.find(RungHours(), start.size()), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

TEST_F(BellsWindowTest, WhereNobodySeesTheWindowEachHourLeavesOneLineSayingWhatBecameOfIt) {
  struct Step {
    const char* what;
    QDateTime time;
    std::function<void()> before;
    std::string line;  // what follows the program's name; a line ending in ": " is followed by
                       // the reason
  };
  const std::string program = ExtractFileName(Application.ExeName()) + ": ";
  const std::string other = "(another copy, or this program before a restart)";
  const std::vector<Step> steps = {
      {"a ticked hour rings",
       At(10, 0, 20),
       {},
       "rang 10 am at 2026-12-15 10:00:20: " + chimes.PathOf(10)},
      {"its later ticks say nothing", At(10, 1, 10), {}, ""},
      {"nor do those past its window", At(10, 3, 0), {}, ""},
      {"an unticked hour",
       At(11, 0, 10),
       {},
       "skipped 11 am at 2026-12-15 11:00:10: the hour is not ticked"},
      {"switched off, nothing inside the window", At(12, 0, 30),
       [this] { form->cbRing->SetChecked(false); }, ""},
      {"switched off, said once the window is over",
       At(12, 3, 20),
       {},
       "skipped noon at 2026-12-15 12:03:20: ringing is switched off"},
      {"an hour first looked at past its window", At(13, 5, 0),
       [this] { form->cbRing->SetChecked(true); },
       "skipped 1 pm at 2026-12-15 13:05:00: the clock was past the hour's first three minutes "
       "when it was first looked at"},
      {"an hour that another copy rang",
       At(14, 0, 40),
       {},
       "skipped 2 pm at 2026-12-15 14:00:40: already rung in this hour, at 14:00:01 by process "
       "99999999 " +
           other},
      {"between", At(14, 30, 0), {}, ""},
      {"a chime that fails",
       At(15, 0, 10),
       {},
       "failed 3 pm at 2026-12-15 15:00:10: cannot play " + chimes.PathOf(3) + ": "},
      {"between", At(15, 30, 0), {}, ""},
      {"an hour without a box", At(22, 0, 10), {}, ""},
      {"between", At(22, 5, 0), {}, ""},
      {"the clock set back into an hour that rang",
       At(10, 0, 40),
       {},
       "skipped 10 am at 2026-12-15 10:00:40: already rung in this hour, at 10:00:20 by this "
       "copy"},
  };
  for (const bool unattended : {true, false}) {
    SCOPED_TRACE(unattended ? "unattended" : "seen");
    NewForm();
    RangThisHour = false;
    form->cbRing->SetChecked(true);
    for (const char* box : {"cb10", "cb13", "cb14", "cb15"}) Box(box)->SetChecked(true);
    chimes.Remove(3);
    ASSERT_EQ(ClaimHour(RungHours(), THourClaim{"2026-12-15", 14, "14:00:01", 99999999}),
              std::nullopt);
    std::vector<std::optional<int>> rang;
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      if (step.before) step.before();
      Application.SetUnattended(unattended);
      testing::internal::CaptureStderr();
      rang.push_back(TickAt(step.time));
      const std::string err = testing::internal::GetCapturedStderr();
      Application.SetUnattended(false);
      if (!unattended || step.line.empty()) {
        EXPECT_EQ(err, "");
      } else if (step.line.ends_with(": ")) {
        EXPECT_EQ(err.rfind(program + step.line, 0), 0u) << err;
        EXPECT_GT(err.size(), program.size() + step.line.size() + 1) << "a reason follows";
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
      } else {
        EXPECT_EQ(err, program + step.line + "\n");
      }
    }
    EXPECT_EQ(rang.front(), 10);
    EXPECT_EQ(std::count(rang.begin(), rang.end(), std::nullopt),
              static_cast<long>(rang.size()) - 1)
        << "the log changes nothing of what rings";
  }
}

TEST_F(BellsWindowTest, TheStartLineGivesTheTickedHoursTheSwitchTheDeviceAndTheUnreadableChimes) {
  const std::string start =
      "started without a visible window; settings file " + UserConfigFolder() + "/VELKIT.INI; ";
  EXPECT_EQ(StartLine(*form),
            start +
                "ticked hours: none; ringing off in the settings, on once the window is "
                "shown; output device default; chime files of ticked hours all readable");

  for (const char* box : {"cb7", "cb9", "cb12", "cb21"}) Box(box)->SetChecked(true);
  form->cbRing->SetChecked(true);
  chimes.Remove(9);  // for 9 am and 9 pm, named once
  chimes.Remove(7);
  std::filesystem::create_directories(chimes.PathOf(7));
  EXPECT_EQ(StartLine(*form),
            start +
                "ticked hours: 7 am, 9 am, noon, 9 pm; ringing on; output device default; "
                "chime files of ticked hours missing or unreadable: " +
                chimes.PathOf(7) + " (not a regular file), " + chimes.PathOf(9) + " (" +
                SysErrorMessage(ENOENT) + ")");
}

// Works in another folder for the length of a test.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::filesystem::path& folder)
      : started_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingFolder() { std::filesystem::current_path(started_); }

 private:
  std::filesystem::path started_;
};

TEST_F(BellsWindowTest, RingBellPlaysTheDialHoursChimeFromTheProgramsFolder) {
  // Started from elsewhere, with chimes of the same names in the working folder: the program's
  // own are played.
  const std::filesystem::path elsewhere = std::filesystem::path(chimes.Folder()) / ".." / "cwd";
  std::filesystem::create_directories(elsewhere);
  for (int dial = 1; dial <= 12; ++dial)
    std::ofstream(elsewhere / ("bell-" + std::to_string(dial) + ".wav"), std::ios::binary)
        << WaveFile(std::vector<std::int16_t>(800, 7));
  WorkingFolder working(elsewhere);
  SetClockForTesting([] { return At(9, 0, 5); });
  for (auto [hour, dial] : {std::pair{12, 12}, {13, 1}, {20, 8}, {21, 9}, {6, 6}}) {
    SCOPED_TRACE(hour);
    form->RingBell(hour);
    EXPECT_EQ(form->MediaPlayer1->FileName(), chimes.PathOf(dial));
    EXPECT_EQ(DialOfLastPlay(), dial);
    EXPECT_EQ(form->lblTime->Caption(), "09:00");
  }
  // Hour 0, which the scheduler never passes, would ask for bell-0.wav, which does not exist.
  form->RingBell(0);
  EXPECT_EQ(form->MediaPlayer1->FileName(), chimes.PathOf(0));
  EXPECT_EQ(form->lblTime->Caption(), "Failed!");
}

TEST_F(BellsWindowTest, WithoutAReadableProgramPathTheChimesAreStillTakenFromItsFolder) {
  // No /proc: the path comes from the command that started the program, made absolute in the
  // folder it was started from, and a later change of folder does not move it.
  std::filesystem::create_directories(chimes.Folder() + "../cwd");
  {
    WorkingFolder startedIn(chimes.Folder() + "..");
    RememberStartCommand("bin/chorvane");
  }
  SetExecutableLinkForTesting(chimes.Folder() + "no-such-link");
  WorkingFolder working(chimes.Folder() + "../cwd");
  SetClockForTesting([] { return At(20, 0, 5); });

  form->RingBell(20);

  EXPECT_EQ(std::filesystem::path(form->MediaPlayer1->FileName()).lexically_normal(),
            std::filesystem::path(chimes.PathOf(8)).lexically_normal());
  EXPECT_EQ(DialOfLastPlay(), 8);
  RememberStartCommand("");
}

TEST_F(BellsWindowTest, WithNoKnownProgramFolderNoChimeIsTakenFromTheWorkingFolder) {
  std::filesystem::create_directories(chimes.Folder() + "../cwd");
  std::ofstream(chimes.Folder() + "../cwd/bell-8.wav", std::ios::binary) << Chime(8);
  RememberStartCommand("");
  SetExecutableLinkForTesting(chimes.Folder() + "no-such-link");
  WorkingFolder working(chimes.Folder() + "../cwd");

  form->RingBell(20);

  EXPECT_EQ(PlayCount(), 0u);
  EXPECT_EQ(form->lblTime->Caption(), "Failed!");
  EXPECT_EQ(beeps, 1);
}

TEST_F(BellsWindowTest, AChimeThatCannotOpenShowsFailedAndBeepsUntilTheNextTick) {
  struct Case {
    const char* what;
    std::optional<std::string> bytes;  // bell-5.wav, for 5 pm; none: missing
    bool outputOpens;
    int writeError;
    bool fails;  // "Failed!" and a beep
  };
  const Case cases[] = {
      {"missing", std::nullopt, true, 0, true},
      {"empty", std::string(), true, 0, true},
      {"not a sound file", std::string("these are not the bells"), true, 0, true},
      {"truncated header", Chime(5).substr(0, 30), true, 0, true},
      {"no output device", Chime(5), false, 0, true},
      {"opens but the device fails to play it", Chime(5), true, -9999, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.bytes)
      chimes.Put(5, *c.bytes);
    else
      chimes.Remove(5);
    heard.failOpens = !c.outputOpens;
    heard.failWritesWith = c.writeError;
    beeps = 0;
    SetClockForTesting([] { return At(17, 0, 20); });

    form->RingBell(17);

    EXPECT_EQ(form->lblTime->Caption(), c.fails ? "Failed!" : "17:00");
    EXPECT_EQ(beeps, c.fails ? 1 : 0);
    EXPECT_EQ(form->MediaPlayer1->DeviceID(), 0) << "nothing stays open";

    // The next tick, switch off or on, puts the time back.
    heard.failOpens = false;
    heard.failWritesWith = 0;
    form->cbRing->SetChecked(false);
    TickAt(At(17, 0, 40));
    EXPECT_EQ(form->lblTime->Caption(), "17:00");
  }
}

TEST_F(BellsWindowTest, WhereNobodySeesTheWindowAChimeThatFailsLeavesOneLineNamingTheFile) {
  chimes.Remove(5);
  SetClockForTesting([] { return At(17, 0, 20); });
  for (const bool unattended : {true, false}) {
    SCOPED_TRACE(unattended ? "unattended" : "seen");
    Application.SetUnattended(unattended);
    testing::internal::CaptureStderr();
    form->RingBell(17);
    const std::string err = testing::internal::GetCapturedStderr();
    Application.SetUnattended(false);
    EXPECT_EQ(form->lblTime->Caption(), "Failed!");
    if (!unattended) {
      EXPECT_EQ(err, "") << "a person sees \"Failed!\"";
      continue;
    }
    const std::string start =
        ExtractFileName(Application.ExeName()) + ": cannot play " + chimes.PathOf(5) + ": ";
    ASSERT_EQ(err.rfind(start, 0), 0u) << err;
    EXPECT_GT(err.size(), start.size() + 1) << "a reason follows the file";
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  }
}

TEST_F(BellsWindowTest, AChimeThatOpensPlaysToTheEndAndShowsTheTime) {
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 4000; ++i)
    samples.push_back(static_cast<std::int16_t>((i * 37) % 2000 - 1000));
  const std::string wave = WaveFile(samples);
  chimes.Put(3, wave);  // 3 pm
  // This one goes to the default device: the test runner makes it write into a file.
  soundOutput_.reset();
  NewForm();
  SetClockForTesting([] { return At(15, 0, 10); });
  form->lblTime->SetCaption("Failed!");

  form->RingBell(15);

  EXPECT_EQ(form->lblTime->Caption(), "15:00");
  EXPECT_EQ(CapturedBytes(), wave.substr(44)) << "every frame reached the device";
  EXPECT_EQ(form->MediaPlayer1->DeviceID(), 0) << "closed again";
  EXPECT_EQ(beeps, 0);
}

TEST_F(BellsWindowTest, TestButtonPlaysTheEightPmChimeWhateverTheSwitchDisabledWhileItPlays) {
  form->cbRing->SetChecked(false);
  RangThisHour = true;
  ASSERT_TRUE(form->btnTest->Enabled());
  form->btnTestClick(form->btnTest);
  EXPECT_EQ(DialOfLastPlay(), 8);
  {
    std::lock_guard guard(heard.lock);
    ASSERT_FALSE(heard.testButtonEnabled.empty());
    EXPECT_EQ(heard.testButtonEnabled, std::vector<bool>(heard.testButtonEnabled.size(), false))
        << "btnTest is disabled at every write of its chime";
  }
  EXPECT_TRUE(form->btnTest->Enabled()) << "and enabled again once it has played";
  EXPECT_FALSE(form->cbRing->Checked());
  EXPECT_TRUE(RangThisHour) << "a test chime is not the ring of the hour";
}

TEST_F(BellsWindowTest, TheClockFollowsALocaleChange) {
  SetClockForTesting([] { return At(14, 5, 0); });
  form->ShowTime();
  EXPECT_EQ(form->lblTime->Caption(), "14:05");
  SetLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));
  QEvent change(QEvent::LocaleChange);
  QApplication::sendEvent(form->Widget(), &change);
  form->ShowTime();
  EXPECT_EQ(form->lblTime->Caption(), "2:05 PM");
}

// Whether a window has its first chime made ready ahead (libsndfile loaded, the device looked
// up). Each case runs in a child process of its own, since that happens once per process; the
// warm-ups are stand-ins, and the child reports by its exit status.
constexpr int kLoadedAhead = 10;
constexpr int kNotLoadedAhead = 11;
constexpr int kWarmUpNotRun = 12;

[[noreturn]] void ActivateTickAndReportTheLoad(const std::function<void(TfrmBells&)>& use) {
  static std::atomic<bool> warmedUp{false};
  static std::atomic<int> loads{0};
  const TScopedRestore warmUp = ReplaceWarmUp([] { warmedUp = true; });
  const TScopedRestore firstChimeWarmUp = ReplaceFirstChimeWarmUp([] { ++loads; });
  std::filesystem::remove(UserConfigFolder() + "/VELKIT.INI");
  {
    OwnedComponent<TfrmBells> form(Create<TfrmBells>(nullptr));
    use(*form);
  }
  KeepDefaultSoundOutputReady();
  for (int wait = 0; !warmedUp && wait < 3000; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  int outcome = kWarmUpNotRun;
  if (warmedUp) {
    // A load that was asked for follows on the warm-up's thread at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    outcome = loads > 0 ? kLoadedAhead : kNotLoadedAhead;
  }
  // The isolated home that the child's own main would have removed.
  std::error_code ignored;
  std::filesystem::remove_all(std::getenv("HOME"), ignored);
  std::exit(outcome);
}

TEST_F(FreshRunTest, TheFirstChimeIsMadeReadyAheadOnlyOnceAnHourIsTickedWithRingingOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto box = [](TfrmBells& form, const char* name) {
    return dynamic_cast<TCheckBox*>(form.FindComponent(name));
  };
  const struct {
    const char* what;
    std::function<void(TfrmBells&)> use;
    int outcome;
  } cases[] = {
      {"an hour ticked when the window is first activated",
       [box](TfrmBells& form) {
         box(form, "cb13")->SetChecked(true);
         form.FormActivate(&form);
       },
       kLoadedAhead},
      {"no hour ticked", [](TfrmBells& form) { form.FormActivate(&form); }, kNotLoadedAhead},
      {"an hour ticked later, seen by the next tick",
       [box](TfrmBells& form) {
         form.FormActivate(&form);
         box(form, "cb7")->SetChecked(true);
         SetClockForTesting([] { return At(9, 30, 0); });
         form.Timer1Timer(form.Timer1);
       },
       kLoadedAhead},
      {"an hour ticked with ringing off",
       [box](TfrmBells& form) {
         form.FormActivate(&form);
         form.cbRing->SetChecked(false);
         box(form, "cb8")->SetChecked(true);
         SetClockForTesting([] { return At(9, 30, 0); });
         form.Timer1Timer(form.Timer1);
       },
       kNotLoadedAhead},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(ActivateTickAndReportTheLoad(c.use), testing::ExitedWithCode(c.outcome), "");
  }
}

// What the box that a button opens shows, its lines as the box lays them out; the box is closed by
// its one button as soon as it is up.
std::vector<std::string> LinesOfTheBoxOpenedBy(const std::function<void()>& press) {
  std::vector<std::string> lines;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    for (const QString& line : box->text().split('\n')) lines.push_back(line.toStdString());
    EXPECT_EQ(box->buttons().size(), 1);
    box->buttons().first()->click();
  });
  poll.start(10);
  press();
  return lines;
}

// The checklist's frame: its two headings (the second naming the site), the empty lines that part
// them, an item per line and the closing note. The lines' own wording is the end-to-end test's,
// which reads it from the box as a person or a screen reader would.
TEST(BellsTexts, TheSetupAndAboutBoxesShowTheirLinesOneByOne) {
  RegisterPlatformClasses();
  RegisterProgramClasses();
  const TScopedRestore seen(
      [unattended = Application.Unattended()] { Application.SetUnattended(unattended); });
  Application.SetUnattended(false);
  OwnedComponent<TfrmBells> form(Create<TfrmBells>(nullptr));

  const std::vector<std::string> setup =
      LinesOfTheBoxOpenedBy([&] { form->btnSetupClick(form->btnSetup); });
  ASSERT_EQ(setup.size(), 17u);
  EXPECT_EQ(setup[0], "GENERAL SETUP");
  EXPECT_TRUE(setup[4].ends_with("-SPECIFIC SETUP") && setup[4].size() > 15) << setup[4];
  for (std::size_t empty : {1u, 3u, 5u, 15u}) EXPECT_EQ(setup[empty], "") << "line " << empty + 1;
  for (std::size_t item : {2u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u})
    EXPECT_TRUE(setup[item].starts_with("* ") && setup[item].size() > 2) << setup[item];
  EXPECT_TRUE(setup[16].starts_with("NB: ") && setup[16].ends_with(" Probably.")) << setup[16];

  const std::vector<std::string> about =
      LinesOfTheBoxOpenedBy([&] { form->btnAboutClick(form->btnAbout); });
  ASSERT_EQ(about.size(), 7u);
  EXPECT_EQ(about[0], "Chorvane 1.0");
  EXPECT_TRUE(about[1].starts_with("Concept: ") && about[1].find(" of the ") != std::string::npos)
      << about[1];
  EXPECT_TRUE(about[2].starts_with("Development: ") && about[2].size() > 13) << about[2];
  EXPECT_TRUE(about[3].starts_with("Bell sound adaptation: ") && about[3].size() > 23) << about[3];
  EXPECT_EQ(about[4], "");
  const std::string town =
      "Adapted from the chimes of the church bell in the North Italian town of ";
  EXPECT_TRUE(about[5].starts_with(town) && about[5].ends_with(", ") &&
              about[5].size() > town.size() + 2)
      << about[5];
  EXPECT_TRUE(about[6].starts_with("as sampled at ") && about[6].size() > 14) << about[6];
}

TEST(BellsWindowDefinition, HoldsItsComponentsInStoredOrder) {
  RegisterPlatformClasses();
  RegisterProgramClasses();
  OwnedComponent<TfrmBells> form(Create<TfrmBells>(nullptr));
  std::vector<std::string> names;
  for (int i = 0; i < form->ComponentCount(); ++i) names.push_back(form->Components(i)->Name());
  const std::vector<std::string> expected = {
      "lblTime", "cbRing",   "btnTest",     "MediaPlayer1", "btnSetup",     "GroupBox1", "cb8",
      "cb9",     "cb7",      "cb6",         "cb12",         "cb13",         "cb11",      "cb10",
      "cb14",    "cb16",     "cb15",        "cb17",         "cb18",         "cb19",      "cb20",
      "cb21",    "btnAbout", "IniFileLink", "Timer1",       "EditRestorer1"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(form->Caption(), "Chorvane  v1.0");
  EXPECT_EQ(form->Left(), 748);
  EXPECT_EQ(form->Top(), 364);
  EXPECT_EQ(form->Width(), 314);
  EXPECT_EQ(form->Height(), 214);
  EXPECT_FALSE(form->MediaPlayer1->Visible());
  int tagged = 0;
  for (int i = 0; i < form->ComponentCount(); ++i) {
    TComponent* c = form->Components(i);
    const bool isBox = dynamic_cast<TCheckBox*>(c) != nullptr;
    EXPECT_EQ(c->Tag(), isBox ? 1 : 0) << c->Name();
    tagged += isBox;
  }
  EXPECT_EQ(tagged, 17);
  EXPECT_EQ(form->lblTime->FontHeight(), -18);
  EXPECT_EQ(form->lblTime->FontColor(), clGreen);
  EXPECT_EQ(dynamic_cast<TCheckBox*>(form->FindComponent("cb12"))->Caption(), "Noon");
}

TEST(BellsWindowDefinition, CarriesItsOwnIcon) {
  RegisterPlatformClasses();
  RegisterProgramClasses();
  OwnedComponent<TfrmBells> form(Create<TfrmBells>(nullptr));
  const QIcon icon = form->Widget()->windowIcon();
  EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(48, 48)});
  // The bell, not an empty square: its middle is opaque.
  const QImage image = icon.pixmap(48, 48).toImage();
  EXPECT_EQ(qAlpha(image.pixel(24, 24)), 255);
}

// The stored definition with one component changed by edit; the program's own is put back after.
class EditedDefinition {
 public:
  explicit EditedDefinition(const std::function<void(std::string&)>& edit)
      : original_(*FindFormDefinition("TfrmBells")) {
    std::string text = original_;
    edit(text);
    RegisterFormDefinition("TfrmBells", text);
  }
  ~EditedDefinition() { RegisterFormDefinition("TfrmBells", original_); }

 private:
  std::string original_;
};

// Removes "object NAME: ..." up to its own "end", at the indentation it starts with.
void RemoveObject(std::string& text, const std::string& name) {
  const std::size_t start = text.find("object " + name + ":");
  const std::size_t lineStart = text.rfind('\n', start) + 1;
  const std::string end = "\n" + text.substr(lineStart, start - lineStart) + "end\n";
  text.erase(lineStart, text.find(end, start) + end.size() - lineStart);
}

TEST(BellsWindowDefinition, AMissingOrMistypedComponentIsALoadErrorThatNamesIt) {
  RegisterPlatformClasses();
  RegisterProgramClasses();
  struct Case {
    const char* what;
    std::function<void(std::string&)> edit;
    const char* message;
  };
  const Case cases[] = {
      {"the clock label missing", [](std::string& text) { RemoveObject(text, "lblTime"); },
       "The window's definition has no component lblTime"},
      {"the timer missing", [](std::string& text) { RemoveObject(text, "Timer1"); },
       "The window's definition has no component Timer1"},
      {"the media player a button",
       [](std::string& text) {
         text.replace(text.find("MediaPlayer1: TMediaPlayer"), 26, "MediaPlayer1: TButton");
       },
       "The window's component MediaPlayer1 is a TButton, not a TMediaPlayer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditedDefinition edited(c.edit);
    std::string message = "(no error)";
    try {
      OwnedComponent<TfrmBells> form(Create<TfrmBells>(nullptr));
    } catch (const Exception& error) {
      message = error.Message();
    }
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(Screen.FormCount(), 0) << "nothing of the window is left";
  }
}

// The window's settings: read while it is made, written when it is freed.
class BellsSettingsTest : public FreshRunTest {
 protected:
  void SetUp() override {
    FreshRunTest::SetUp();
    std::filesystem::remove(file);
  }
  void TearDown() override {
    std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove(file, ignored);
  }
  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static bool Ticked(TfrmBells& form, const std::string& name) {
    return dynamic_cast<TCheckBox*>(form.FindComponent(name))->Checked();
  }

  const std::string file = UserConfigFolder() + "/VELKIT.INI";
  std::error_code ignored;
};

TEST_F(BellsSettingsTest, AFreshFileHoldsTheWindowThenTheBoxesInWalkOrder) {
  ASSERT_GT(Screen.Width(), 748);
  ASSERT_GT(Screen.Height(), 364);
  {
    OwnedComponent<TfrmBells> form(Create<TfrmBells>(nullptr));
    for (const char* name : {"cbRing", "cb8", "cb12", "cb13", "cb18"})
      dynamic_cast<TCheckBox*>(form->FindComponent(name))->SetChecked(true);
  }
  EXPECT_EQ(Bytes(file),
            "[TfrmBells]\r\nWindowPos=364,748,214,314\r\ncbRing=TRUE\r\ncb8=TRUE\r\ncb9=FALSE\r\n"
            "cb7=FALSE\r\ncb6=FALSE\r\ncb12=TRUE\r\ncb13=TRUE\r\ncb11=FALSE\r\ncb10=FALSE\r\n"
            "cb14=FALSE\r\ncb16=FALSE\r\ncb15=FALSE\r\ncb17=FALSE\r\ncb18=TRUE\r\ncb19=FALSE\r\n"
            "cb20=FALSE\r\ncb21=FALSE\r\n");
}

TEST_F(BellsSettingsTest, AHandEditedFileIsReadAsWrittenAndKeepsEveryForeignLine) {
  Write(file,
        "; kept\r\n[Other]\r\ncb9=TRUE\r\n[tfrmbells]\r\n  CB8 =  yes  \r\ncb12=1\r\ncb13=Ja\r\n"
        "cb14=t\r\ncb9=no\r\ncb10=0\r\ncb11=on\r\ncb15=\r\ncb5=TRUE\r\nWindowPos=100,200\r\n"
        "not a key line\r\n");
  {
    OwnedComponent<TfrmBells> form(Create<TfrmBells>(nullptr));
    for (const char* name : {"cb8", "cb12", "cb13", "cb14"})
      EXPECT_TRUE(Ticked(*form, name)) << name;
    for (const char* name : {"cb9", "cb10", "cb11", "cb15", "cb6", "cbRing"})
      EXPECT_FALSE(Ticked(*form, name)) << name;
    EXPECT_EQ(form->Left(), 748) << "two numbers leave the designed position";
    EXPECT_EQ(form->Width(), 314);
  }
  const std::string after = Bytes(file);
  for (const char* kept :
       {"; kept\r\n[Other]\r\ncb9=TRUE\r\n[tfrmbells]\r\n", "cb5=TRUE\r\n", "not a key line\r\n"})
    EXPECT_NE(after.find(kept), std::string::npos) << kept << " in\n" << after;
  EXPECT_EQ(after.find("[TfrmBells]"), std::string::npos) << "the section is found, not added";
  EXPECT_NE(after.find("WindowPos=364,748,214,314\r\n"), std::string::npos) << after;
  EXPECT_NE(after.find("cb14=TRUE\r\n"), std::string::npos) << after;
  EXPECT_NE(after.find("cb6=FALSE\r\n"), std::string::npos) << after;
}

TEST_F(BellsSettingsTest, ARestoredSwitchRunsItsClickHandler) {
  Write(file, "[TfrmBells]\r\ncbRing=TRUE\r\n");
  RangThisHour = true;
  OwnedComponent<TfrmBells> form(Create<TfrmBells>(nullptr));
  EXPECT_TRUE(form->cbRing->Checked());
  EXPECT_FALSE(RangThisHour);
}

TEST_F(BellsSettingsTest, AReadOnlyFileIsReadAndLeftUnchanged) {
  const std::string stored = "[TfrmBells]\r\ncb6=TRUE\r\n";
  Write(file, stored);
  std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  {
    OwnedComponent<TfrmBells> form(Create<TfrmBells>(nullptr));
    EXPECT_TRUE(Ticked(*form, "cb6"));
    form->cbRing->SetChecked(true);
  }
  EXPECT_EQ(Bytes(file), stored);
}

TEST_F(BellsSettingsTest, WhereNobodySeesTheWindowSettingsThatFailLeaveOneLineForTheWholeRun) {
  struct Case {
    const char* what;
    bool readFails;  // the folder cannot be made: the read at start and the save at end fail
    const char* expected;
  };
  const Case cases[] = {
      {"read-only file", false, "could not be written: Unable to write to "},
      {"no folder", true, "could not be read: "},
  };
  // A file where the configuration folder would be: nothing can be made below it.
  const std::string blocker = UserConfigFolder() + "/not-a-folder";
  Write(blocker, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string config = c.readFails ? blocker + "/config" : UserConfigFolder();
    const std::string used = config + "/VELKIT.INI";
    if (!c.readFails) {
      Write(file, "[TfrmBells]\r\ncb6=TRUE\r\n");
      std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    }
    const std::string savedConfigHome = UserConfigFolder();
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    Application.SetUnattended(true);
    testing::internal::CaptureStderr();
    {
      OwnedComponent<TfrmBells> form(Create<TfrmBells>(nullptr));
      form->cbRing->SetChecked(true);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    Application.SetUnattended(false);
    setenv("XDG_CONFIG_HOME", savedConfigHome.c_str(), 1);

    const std::string start = ExtractFileName(Application.ExeName()) + ": settings file " + used;
    EXPECT_EQ(err.rfind(start + " " + c.expected, 0), 0u) << err;
    // A run that could not read the file does not save over it, and says so in a second line.
    const std::string skipped =
        c.readFails ? start +
                          " left as it is: it could not be read at start, and saving would "
                          "overwrite what it holds\n"
                    : "";
    EXPECT_EQ(err.find('\n'), err.size() - 1 - skipped.size()) << "one line for the run: " << err;
    EXPECT_TRUE(err.ends_with(skipped)) << err;
  }
  std::filesystem::remove(blocker, ignored);
}

}  // namespace
}  // namespace chorvane
