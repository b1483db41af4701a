// The application's help file and the tone: what reaches the desktop's viewer and the speaker.
#include <gtest/gtest.h>

#include <QDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/controls/application.h"
#include "platform/controls/application_testing.h"
#include "platform/controls/beep_testing.h"

namespace chorvane {
namespace {

// Puts recorders in place of the help viewer, the tone and the beep, so that the tests can compare
// what would have gone out. The fixture installs its recorder before each help test; every call
// that gets through lands in calls, and viewerAnswer decides what the caller is told. The tone
// test needs no fixture and keeps its hooks in local restorers. The help file name is held by the
// global Application, so it has to be cleared after each test.
struct ViewerCall {
  std::string file;
  int command;
  std::string data;
  bool operator==(const ViewerCall&) const = default;
};

class HelpTest : public testing::Test {
 protected:
  void SetUp() override {
    viewer_.emplace(
        ReplaceHelpViewer([this](const std::string& file, int command, const std::string& data) {
          calls.push_back({file, command, data});
          return viewerAnswer;
        }));
  }
  void TearDown() override {
    // The recorder captures this fixture and must be uninstalled before the fixture is gone.
    viewer_.reset();
    Application.SetHelpFile("");
  }

  std::optional<TScopedRestore> viewer_;
  std::vector<ViewerCall> calls;
  bool viewerAnswer = true;
  const std::filesystem::path helpFile = std::filesystem::path(std::getenv("HOME")) / "tp.hlp";
};

TEST_F(HelpTest, WithoutAHelpFileNothingIsOpened) {
  EXPECT_FALSE(Application.HelpCommand(HELP_PARTIALKEY, "TIniFileLink Class"));
  EXPECT_TRUE(calls.empty());
}

TEST_F(HelpTest, TheHelpFileIsHandedToTheViewerWithTheCommandAndTheViewersAnswerReturned) {
  std::ofstream(helpFile) << "help";
  Application.SetHelpFile(helpFile.string());
  EXPECT_EQ(Application.HelpFile(), helpFile.string());

  EXPECT_TRUE(Application.HelpCommand(HELP_PARTIALKEY, "TIniFileLink Class"));
  viewerAnswer = false;
  EXPECT_FALSE(Application.HelpCommand(HELP_PARTIALKEY, "TtpAction Class"));

  // The number is written out, so a changed value of HELP_PARTIALKEY fails here too. The call
  // answered with false is recorded like the first.
  EXPECT_EQ(calls, (std::vector<ViewerCall>{{helpFile.string(), 261, "TIniFileLink Class"},
                                            {helpFile.string(), 261, "TtpAction Class"}}));
}

TEST_F(HelpTest, ARelativeNameIsTakenFromTheWorkingFolderAndAMissingFileIsNotOpened) {
  std::ofstream(helpFile) << "help";
  const QString before = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(helpFile.parent_path().string()));
  Application.SetHelpFile("tp.hlp");
  const bool opened = Application.HelpCommand(HELP_PARTIALKEY, "x");
  Application.SetHelpFile("missing.hlp");
  const bool openedMissing = Application.HelpCommand(HELP_PARTIALKEY, "x");
  // The working folder belongs to the whole process, so it is put back before any check can end
  // the test.
  QDir::setCurrent(before);

  EXPECT_TRUE(opened);
  EXPECT_FALSE(openedMissing) << "a file that is not there was reported as opened";
  ASSERT_EQ(calls.size(), 1U);
  EXPECT_EQ(std::filesystem::path(calls[0].file), std::filesystem::canonical(helpFile));
}

TEST(ToneTest, ATonesPitchAndLengthReachTheHookAndWithoutOneTheDefaultBeepSounds) {
  std::vector<std::pair<int, int>> tones;
  int beeps = 0;
  const TScopedRestore beep = ReplaceBeep([&] { ++beeps; });
  {
    const TScopedRestore tone = ReplaceTone(
        [&](int frequencyHz, int durationMs) { tones.emplace_back(frequencyHz, durationMs); });
    Beep(400, 400);
  }
  // The tone hook ended with the inner scope, so this call falls through to the replaced beep: one
  // tone of 400, 400 and one beep.
  Beep(880, 100);

  EXPECT_EQ(tones, (std::vector<std::pair<int, int>>{{400, 400}}));
  EXPECT_EQ(beeps, 1);
}

}  // namespace
}  // namespace chorvane
