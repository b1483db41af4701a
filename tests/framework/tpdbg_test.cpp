/*
 * Runs DebugTrace under different values of the global DebugFlags word and compares what reaches
 * standard error, the log file and the GUI thread's queue. The tests send their texts through
 * Traced, which sets the word, captures standard error while the texts are traced, and puts the
 * word back to zero. The word is shared by the whole process, so a value left behind would leak
 * into the next test.
 */
#include "framework/tpdbg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/system/thread.h"

namespace chorvane {
namespace {

// Each test starts and ends with the word at zero and the trace's indentation closed.
class DebugTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DebugFlags = 0;
    // The folder carries the test's name, so a log file made by one test is not found by another
    // that checks for its absence. HOME must be set, because a path cannot be built from a null
    // pointer.
    stateHome_ = std::filesystem::path(std::getenv("HOME")) / "state" /
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
    setenv("XDG_STATE_HOME", stateHome_.c_str(), 1);
  }
  void TearDown() override { DebugFlags = 0; }

  // The lines that the texts write to standard error with the given word.
  static std::string Traced(std::uint16_t flags, const TComponent* component,
                            const std::vector<std::string>& texts) {
    DebugFlags = flags;
    ::testing::internal::CaptureStderr();
    // All texts of one call are traced under one capture, so blocks opened by one text indent the
    // texts after it.
    for (const std::string& text : texts) DebugTrace(component, text);
    DebugFlags = 0;
    return ::testing::internal::GetCapturedStderr();
  }

  std::filesystem::path stateHome_;
};

TEST_F(DebugTraceTest, TheWordIsZeroForTheRunAndATraceThenWritesNothingAndMakesNoFile) {
  EXPECT_EQ(DebugFlags.load(), 0);
  // Every category bit set but the master switch: still nothing.
  const std::uint16_t allButMaster = 0xFFFF & ~dfTrace;
  EXPECT_EQ(Traced(0, nullptr, {"+Update", "Refresh", "-Update= TRUE"}), "");
  EXPECT_EQ(Traced(allButMaster, nullptr, {"+Update", "Refresh", "-Update= TRUE"}), "");
  EXPECT_FALSE(std::filesystem::exists(stateHome_));
}

TEST_F(DebugTraceTest, PlusAndMinusTextsOpenAndCloseIndentedBlocks) {
  OwnedComponent<TComponent> form(Create<TComponent>(nullptr));
  form->SetName("frmBells");
  TComponent* link = Create<TComponent>(form.get());
  link->SetName("IniFileLink");
  // An opening text is written at the current depth and then indents what follows; a closing text
  // steps back first. The six texts here are written at depths 0, 1, 2, 1, 0 and 0, with two
  // spaces for each level.
  EXPECT_EQ(Traced(dfTrace, link,
                   {"+Update", "+Update", "Refresh", "-Update= TRUE", "-Update= FALSE", "Create"}),
            "frmBells.IniFileLink: +Update\n"
            "  frmBells.IniFileLink: +Update\n"
            "    frmBells.IniFileLink: Refresh\n"
            "  frmBells.IniFileLink: -Update= TRUE\n"
            "frmBells.IniFileLink: -Update= FALSE\n"
            "frmBells.IniFileLink: Create\n");
  // A stray closing text never indents below the margin; no component, no name.
  EXPECT_EQ(Traced(dfTrace, nullptr, {"-Update= TRUE", "Loaded TIniFileLink"}),
            "-Update= TRUE\nLoaded TIniFileLink\n");
}

TEST_F(DebugTraceTest, ComponentsBeingDesignedAreTracedOnlyWhenAskedFor) {
  OwnedComponent<TComponent> designed(Create<TComponent>(nullptr));
  designed->SetName("Designed");
  designed->SetDesigning(true);
  EXPECT_EQ(Traced(dfTrace, designed.get(), {"Refresh"}), "");
  EXPECT_EQ(Traced(dfTrace | dfDesigning, designed.get(), {"Refresh"}), "Designed: Refresh\n");
}

TEST_F(DebugTraceTest, TheLogFileBitAlsoAppendsEachLineToTheStateFolder) {
  // The captured text is dropped here, as only the file matters. Asking for the log's name below
  // must not create it either.
  Traced(dfTrace, nullptr, {"not in the file"});
  EXPECT_FALSE(std::filesystem::exists(DebugLogFileName()));
  EXPECT_EQ(DebugLogFileName(), (stateHome_ / "chorvane" / "debug.log").string());
  Traced(dfTrace | dfLogFile, nullptr, {"+Update", "-Update= TRUE"});
  // A second call, with the word at zero in between, shows that the file is appended to and not
  // started afresh.
  Traced(dfTrace | dfLogFile, nullptr, {"Refresh"});
  std::ifstream log(DebugLogFileName());
  std::stringstream content;
  content << log.rdbuf();
  EXPECT_EQ(content.str(), "+Update\n-Update= TRUE\nRefresh\n");
}

TEST_F(DebugTraceTest, TheProcessMessagesBitLetsTheGuiThreadHandleWhatWaitsAfterEachLine) {
  // The queued closure shares ownership of the flag, so the flag lives as long as the closure
  // does.
  auto ran = std::make_shared<bool>(false);
  TThread::Queue([ran] { *ran = true; });
  // Without the bit the queued closure stays waiting, which proves that the later run comes from
  // the trace itself.
  Traced(dfTrace, nullptr, {"Refresh"});
  EXPECT_FALSE(*ran);
  Traced(dfTrace | dfProcessMessages, nullptr, {"Refresh"});
  EXPECT_TRUE(*ran);
}

}  // namespace
}  // namespace chorvane
