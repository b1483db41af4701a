// The main window from its stored definition: first activation, the hourly latch, the chime's
// file and what a failing chime shows.
#include "app/frmbells.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/controls/button.h"
#include "platform/controls/checkbox.h"
#include "platform/controls/label.h"
#include "platform/controls/mediaplayer.h"
#include "platform/controls/platformclasses.h"
#include "platform/controls/timer.h"
#include "platform/system/clock.h"
#include "platform/system/files.h"
#include "platform/system/timeformat.h"

namespace chorvane {
namespace {

QDateTime At(int hour, int minute, int second) {
  return QDateTime(QDate(2026, 12, 15), QTime(hour, minute, second));
}

std::string ChimePath(int dial) {
  return ExtractFilePath(ExecutablePath()) + "bell-" + std::to_string(dial) + ".wav";
}

// A chime file beside the test executable for the length of a test.
class ScopedChime {
 public:
  ScopedChime(int dial, const std::string& bytes) : path_(ChimePath(dial)) {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~ScopedChime() { std::filesystem::remove(path_); }

 private:
  std::string path_;
};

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

std::string CapturedBytes() {
  const char* home = std::getenv("HOME");  // set by the test runner
  std::ifstream in(std::string(home ? home : ".") + "/captures/last.raw", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class BellsWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterPlatformClasses();
    RegisterBellClasses();
  }

  void SetUp() override {
    WasActivated = false;
    RangThisHour = false;
    SetLocaleForTesting(QLocale(QLocale::German, QLocale::Germany));  // 24-hour "14:05"
    RereadLocaleFormat();
    form.reset(Create<TfrmBells>(nullptr));
  }

  void TearDown() override {
    form.reset();
    ResetClockForTesting();
    ResetLocaleForTesting();
    RereadLocaleFormat();
  }

  TCheckBox* Box(const std::string& name) {
    return dynamic_cast<TCheckBox*>(form->FindComponent(name));
  }

  // One timer tick at a given time; answers the chime file it tried to play, if any.
  std::optional<std::string> TickAt(const QDateTime& time) {
    SetClockForTesting([time] { return time; });
    form->MediaPlayer1->SetFileName("");
    form->Timer1Timer(form->Timer1);
    const std::string played = form->MediaPlayer1->FileName();
    if (played.empty()) return std::nullopt;
    return played;
  }

  OwnedComponent<TfrmBells> form;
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

TEST_F(BellsWindowTest, ShowingTheWindowActivatesItWithTheSwitchAlreadyChecked) {
  form->cbRing->SetChecked(true);  // as a settings file may leave it
  form->Show();
  for (int i = 0; i < 100 && !WasActivated; ++i) QApplication::processEvents();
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
    form.reset(Create<TfrmBells>(nullptr));
    form->cbRing->SetChecked(row.switchOn);
    if (row.tickedBox) Box(row.tickedBox)->SetChecked(true);
    RangThisHour = row.latchBefore;
    form->lblTime->SetCaption("stale");

    const std::optional<std::string> played = TickAt(row.time);

    if (row.ringsDial)
      EXPECT_EQ(played, ChimePath(*row.ringsDial));
    else
      EXPECT_EQ(played, std::nullopt);
    EXPECT_EQ(RangThisHour, row.latchAfter);
    EXPECT_NE(form->lblTime->Caption(), "stale") << "every tick refreshes the clock";
  }
}

TEST_F(BellsWindowTest, HoursWithoutABoxNeverRingButStillSetTheLatch) {
  form->cbRing->SetChecked(true);
  for (TComponent* box : {Box("cbRing")}) ASSERT_NE(box, nullptr);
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
  EXPECT_EQ(TickAt(At(10, 2, 20)), ChimePath(10));

  form.reset(Create<TfrmBells>(nullptr));
  RangThisHour = false;
  form->cbRing->SetChecked(true);
  Box("cb10")->SetChecked(true);
  Box("cb11")->SetChecked(true);
  // Started at 10:02:30: the first tick comes at 10:03:20, too late for 10 am; 11 am rings.
  EXPECT_EQ(TickAt(At(10, 3, 20)), std::nullopt);
  EXPECT_EQ(TickAt(At(10, 59, 50)), std::nullopt);
  EXPECT_EQ(TickAt(At(11, 0, 40)), ChimePath(11));
  EXPECT_EQ(TickAt(At(11, 1, 30)), std::nullopt);
  EXPECT_EQ(TickAt(At(11, 2, 20)), std::nullopt);
}

TEST_F(BellsWindowTest, ToggledSwitchOrBoxesInsideAWindow) {
  form->cbRing->SetChecked(true);
  Box("cb10")->SetChecked(true);
  ASSERT_EQ(TickAt(At(10, 0, 10)), ChimePath(10));

  // Off and on again clears the latch: the next tick in the window rings once more.
  form->cbRing->SetChecked(false);
  form->cbRing->SetChecked(true);
  EXPECT_EQ(TickAt(At(10, 1, 0)), ChimePath(10));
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

  // A clock set back into a window after the latch was cleared rings that hour again.
  EXPECT_EQ(TickAt(At(12, 5, 0)), std::nullopt);
  EXPECT_EQ(TickAt(At(10, 0, 30)), ChimePath(10));
}

TEST_F(BellsWindowTest, RingBellTakesTheDialHoursFileFromTheExecutablesFolder) {
  // Started from elsewhere, the chimes are still looked up beside the executable.
  const std::filesystem::path started = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  for (auto [hour, dial] : {std::pair{12, 12}, {13, 1}, {20, 8}, {21, 9}, {6, 6}, {0, 0}}) {
    SCOPED_TRACE(hour);
    form->RingBell(hour);
    EXPECT_EQ(form->MediaPlayer1->FileName(), ChimePath(dial));
  }
  std::filesystem::current_path(started);
}

TEST_F(BellsWindowTest, AChimeThatCannotOpenShowsFailedUntilTheNextTick) {
  // bell-5.wav serves 5 pm; nothing else in these tests uses it.
  struct Case {
    const char* what;
    std::optional<std::string> bytes;
  };
  for (const Case& c :
       {Case{"missing", std::nullopt}, Case{"empty", std::string()},
        Case{"not a sound file", std::string("these are not the bells")},
        Case{"truncated", WaveFile(std::vector<std::int16_t>(400, 1)).substr(0, 30)}}) {
    SCOPED_TRACE(c.what);
    std::optional<ScopedChime> chime;
    if (c.bytes) chime.emplace(5, *c.bytes);
    SetClockForTesting([] { return At(17, 0, 20); });
    form->RingBell(17);
    EXPECT_EQ(form->lblTime->Caption(), "Failed!");
    EXPECT_FALSE(form->MediaPlayer1->DeviceID() != 0) << "nothing stays open";

    // The next tick, switch off or on, puts the time back.
    form->cbRing->SetChecked(false);
    TickAt(At(17, 0, 40));
    EXPECT_EQ(form->lblTime->Caption(), "17:00");
  }
}

TEST_F(BellsWindowTest, AChimeThatOpensPlaysToTheEndAndShowsTheTime) {
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 4000; ++i)
    samples.push_back(static_cast<std::int16_t>((i * 37) % 2000 - 1000));
  const std::string wave = WaveFile(samples);
  ScopedChime chime(3, wave);  // 3 pm
  SetClockForTesting([] { return At(15, 0, 10); });
  form->lblTime->SetCaption("Failed!");

  form->RingBell(15);

  EXPECT_EQ(form->lblTime->Caption(), "15:00");
  EXPECT_EQ(CapturedBytes(), wave.substr(44)) << "every frame reached the device";
  EXPECT_EQ(form->MediaPlayer1->DeviceID(), 0) << "closed again";
}

TEST_F(BellsWindowTest, TestButtonPlaysTheEightPmChimeWhateverTheSwitch) {
  form->cbRing->SetChecked(false);
  RangThisHour = true;
  form->btnTestClick(form->btnTest);
  EXPECT_EQ(form->MediaPlayer1->FileName(), ChimePath(8));
  EXPECT_TRUE(form->btnTest->Enabled());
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

TEST(BellsTexts, SetupAndAboutReadAsTheirLinesSay) {
  const std::string setup = SetupText();
  EXPECT_EQ(setup.rfind("GENERAL SETUP\r\n\r\n* Laptop POWER", 0), 0u);
  EXPECT_NE(setup.find("-SPECIFIC SETUP\r\n\r\n* Speaker lead"), std::string::npos);
  EXPECT_NE(setup.find("* DISABLE TURBONOTE ALARM SOUNDS\r\n\r\nNB: "), std::string::npos);
  EXPECT_EQ(setup.substr(setup.size() - 9), "Probably.");
  const std::string about = AboutText();
  EXPECT_EQ(about.rfind("Chorvane 1.0\r\nConcept: ", 0), 0u);
  EXPECT_NE(about.find("North Italian town of "), std::string::npos);
  EXPECT_NE(about.find(", \r\nas sampled at "), std::string::npos);
}

TEST(BellsWindowDefinition, HoldsItsComponentsInStoredOrder) {
  RegisterPlatformClasses();
  RegisterBellClasses();
  OwnedComponent<TfrmBells> form(Create<TfrmBells>(nullptr));
  std::vector<std::string> names;
  for (int i = 0; i < form->ComponentCount(); ++i) names.push_back(form->Components(i)->Name());
  const std::vector<std::string> expected = {
      "lblTime", "cbRing", "btnTest", "MediaPlayer1", "btnSetup", "GroupBox1",
      "cb8",     "cb9",    "cb7",     "cb6",          "cb12",     "cb13",
      "cb11",    "cb10",   "cb14",    "cb16",         "cb15",     "cb17",
      "cb18",    "cb19",   "cb20",    "cb21",         "btnAbout", "Timer1"};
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

}  // namespace
}  // namespace chorvane
