// The form restorer: its flags, the load at update and the save at the form's destruction with
// the form's own destroy handler chained, the window position's conditions, and the link going
// away.
#include "persistence/restorer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/controls/application.h"
#include "platform/controls/button.h"
#include "platform/controls/form.h"
#include "platform/controls/screen.h"
#include "tests/persistence/linkfixtures.h"

namespace chorvane {
namespace {

namespace fs = std::filesystem;
using linkfixtures::LinkTest;

// Checks a TFormRestorer through a real form, a link and the VELKIT.INI they share. Update loads
// WindowPos and puts the restorer's FormDestroy in the form's OnDestroy; deleting the form then
// runs the form's own handler first and the save after it. Other tests call Load, or PrepareLink
// and SaveWindowPos, directly to try the limits on a position. WindowPos holds top, left, height,
// width, whereas SetBounds takes left, top, width, height, so the numbers change places between
// the two.
std::string ReadAll(const std::string& path) {
  // Binary mode keeps the \r\n pairs. A file that is not there gives an empty string, which the
  // test of a repeated update relies on.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Records what the settings file held each time the form's own destroy handler ran.
class TDestroyProbe : public TObject {
 public:
  explicit TDestroyProbe(std::string file) : file_(std::move(file)) {}
  void Destroyed(TObject* /*sender*/) { fileAtDestroy.push_back(ReadAll(file_)); }
  // The event points to the probe, so the probe has to live until the form is gone.
  TNotifyEvent Handler() { return TNotifyEvent(this, &TDestroyProbe::Destroyed); }
  std::vector<std::string> fileAtDestroy;

 private:
  std::string file_;
};

class TThrowingHandler : public TObject {
 public:
  void Raise(TObject* /*sender*/) { throw Exception("not now"); }
  TNotifyEvent Handler() { return TNotifyEvent(this, &TThrowingHandler::Raise); }
};

class RestorerTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    velkit = At("WINDOWS/VELKIT.INI");
    MakeWindow();
  }
  // Deleting the form may still save through the restorer, so it happens while the paths point
  // into the test folder. After CloseWindow the pointer is null and delete does nothing.
  void TearDown() override {
    delete window;
    LinkTest::TearDown();
  }

  // A form at 748,364, 314 by 214, with a link and a form restorer on it.
  void MakeWindow() {
    window = Create<TForm>(nullptr);
    window->SetBounds(748, 364, 314, 214);
    link = Create<TIniFileLink>(window);
    link->SetName("IniFileLink");
    restorer = Create<TFormRestorer>(window);
    restorer->SetName("FormRestorer1");
    restorer->SetIniFileLink(link);
  }

  // The restorer's handler as the form's OnDestroy.
  TNotifyEvent Hook() const {
    // FormDestroy belongs to TGenericRestorer, so the object is given as that base. Tests compare
    // this value with the form's OnDestroy to see whether the restorer is hooked in.
    return TNotifyEvent(static_cast<TGenericRestorer*>(restorer), &TGenericRestorer::FormDestroy);
  }

  // The form with the restorer freed, as the end of a run does.
  void CloseWindow() {
    delete window;
    // The link and the restorer went with the form; their pointers dangle until MakeWindow sets
    // them again.
    window = nullptr;
  }

  std::string velkit;
  TForm* window = nullptr;
  TIniFileLink* link = nullptr;
  TFormRestorer* restorer = nullptr;
};

// Active is true while at least one flag is set. Writing true to an empty set gives the default
// three, byte 7; a set that already has a flag is left alone. Writing false removes only resSave,
// resLoad and resDefaultIni, so resSave with resUseCaption becomes resUseCaption, and the restorer
// still counts as active.
TEST_F(RestorerTest, ActiveFollowsTheFlagsAndTouchesOnlyTheThreeOperationFlags) {
  using F = TRestorerFlag;
  EXPECT_EQ(restorer->Flags(), kDefaultRestorerFlags);
  EXPECT_EQ(restorer->Flags().Byte(), 7);
  const struct {
    TRestorerFlags before;
    bool write;
    TRestorerFlags after;
  } cases[] = {
      {TRestorerFlags{F::resUseCaption}, false, TRestorerFlags{F::resUseCaption}},
      {TRestorerFlags{F::resUseCaption}, true, TRestorerFlags{F::resUseCaption}},
      {TRestorerFlags{}, true, kDefaultRestorerFlags},
      {TRestorerFlags{F::resSave, F::resUseCaption}, false, TRestorerFlags{F::resUseCaption}},
      {TRestorerFlags{F::resLoad}, false, TRestorerFlags{}},
  };
  for (const auto& c : cases) {
    restorer->SetFlags(c.before);
    EXPECT_EQ(restorer->Active(), !c.before.Empty());
    restorer->SetActive(c.write);
    EXPECT_EQ(restorer->Flags(), c.after) << "from byte " << int(c.before.Byte());
  }
}

TEST_F(RestorerTest, UpdateLoadsThePositionAndTheDestructionSavesItAfterTheFormsOwnHandler) {
  WriteBytes(velkit, "[TForm]\r\nWindowPos=100,200,150,250\r\n");
  TDestroyProbe probe(velkit);
  window->SetOnDestroy(probe.Handler());
  ASSERT_TRUE(restorer->Update());
  EXPECT_EQ(window->Top(), 100);
  EXPECT_EQ(window->Left(), 200);
  EXPECT_EQ(window->Height(), 150);
  EXPECT_EQ(window->Width(), 250);
  EXPECT_EQ(window->OnDestroy(), Hook());
  EXPECT_FALSE(link->IsOpen());

  // Saved as 50,300,120,400. The probe must still find the old line, which shows that the form's
  // own handler runs before the save.
  window->SetBounds(300, 50, 400, 120);
  CloseWindow();
  ASSERT_EQ(probe.fileAtDestroy.size(), 1U);
  EXPECT_EQ(probe.fileAtDestroy[0], "[TForm]\r\nWindowPos=100,200,150,250\r\n");
  EXPECT_EQ(FileBytes(velkit), "[TForm]\r\nWindowPos=50,300,120,400\r\n");
}

// With resSave but no resLoad the form stays at left 748 and overwrites the file when it goes;
// with resLoad but no resSave it moves to 200 and the file stays.
TEST_F(RestorerTest, FlagsDecideWhetherTheUpdateLoadsAndTheDestructionSaves) {
  const struct {
    TRestorerFlags flags;
    bool loads;
    bool saves;
  } cases[] = {
      {TRestorerFlags{TRestorerFlag::resSave, TRestorerFlag::resDefaultIni}, false, true},
      {TRestorerFlags{TRestorerFlag::resLoad, TRestorerFlag::resDefaultIni}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.flags.Byte()));
    WriteBytes(velkit, "[TForm]\r\nWindowPos=100,200,150,250\r\n");
    TDestroyProbe probe(velkit);
    window->SetOnDestroy(probe.Handler());
    restorer->SetFlags(c.flags);
    ASSERT_TRUE(restorer->Update());
    EXPECT_EQ(window->Left(), c.loads ? 200 : 748);
    window->SetBounds(300, 50, 400, 120);
    CloseWindow();
    EXPECT_EQ(probe.fileAtDestroy.size(), 1U) << "the form's own handler is chained either way";
    EXPECT_EQ(FileBytes(velkit), c.saves ? "[TForm]\r\nWindowPos=50,300,120,400\r\n"
                                         : "[TForm]\r\nWindowPos=100,200,150,250\r\n");
    MakeWindow();
  }
}

// Left must lie above 0 and below the screen's width, top likewise for the height, and the state
// must be normal. The limits themselves are outside, so left 0 and left w are both refused.
TEST_F(RestorerTest, APositionIsWrittenOnlyForANormalWindowInsideTheScreen) {
  const int w = Screen.Width();
  const int h = Screen.Height();
  ASSERT_GT(w, 2);
  const struct {
    const char* what;
    int left, top;
    TWindowState state;
    bool written;
  } cases[] = {
      {"normal", 10, 20, TWindowState::wsNormal, true},
      {"maximised", 10, 20, TWindowState::wsMaximized, false},
      {"left 0", 0, 20, TWindowState::wsNormal, false},
      {"top 0", 10, 0, TWindowState::wsNormal, false},
      {"left at the screen's width", w, 20, TWindowState::wsNormal, false},
      {"top at the screen's height", 10, h, TWindowState::wsNormal, false},
      {"left negative", -5, 20, TWindowState::wsNormal, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(velkit, "[TForm]\r\nWindowPos=1,2,3,4\r\n");
    window->SetBounds(c.left, c.top, 200, 100);
    window->SetWindowState(c.state);
    // SaveWindowPos is called here without Save around it, so the link's section and file are
    // prepared first.
    restorer->PrepareLink();
    restorer->SaveWindowPos(window);
    EXPECT_EQ(FileBytes(velkit), c.written ? "[TForm]\r\nWindowPos=" + std::to_string(c.top) + "," +
                                                 std::to_string(c.left) + ",100,200\r\n"
                                           : std::string("[TForm]\r\nWindowPos=1,2,3,4\r\n"));
    window->SetWindowState(TWindowState::wsNormal);
  }
}

// Missing or unreadable numbers count as 0, and a 0 in any place refuses the whole line:
// 30,x,150,250 has left 0, and 30,40 has height and width 0. Nothing is applied in part.
TEST_F(RestorerTest, AStoredPositionIsAppliedOnlyWhenWholeAndInsideTheScreen) {
  const int w = Screen.Width();
  const struct {
    std::string stored;
    bool applied;
  } cases[] = {
      {"30,40,150,250", true},
      {"30,40", false},         // width and height read as 0
      {"30,40,150", false},     // width 0
      {"30,40,0,250", false},   // height 0
      {"30,40,150,-2", false},  // negative width
      {"30,0,150,250", false},  // left 0
      {"0,40,150,250", false},  // top 0
      {"30," + std::to_string(w) + ",150,250", false},
      {"30,x,150,250", false},  // left not a number
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    WriteBytes(velkit, "[TForm]\r\nWindowPos=" + c.stored + "\r\n");
    window->SetBounds(748, 364, 314, 214);
    restorer->Load();
    if (c.applied) {
      EXPECT_EQ(window->Left(), 40);
      EXPECT_EQ(window->Top(), 30);
      EXPECT_EQ(window->Height(), 150);
      EXPECT_EQ(window->Width(), 250);
    } else {
      EXPECT_EQ(window->Left(), 748);
      EXPECT_EQ(window->Top(), 364);
      EXPECT_EQ(window->Height(), 214);
      EXPECT_EQ(window->Width(), 314);
    }
  }
}

TEST_F(RestorerTest, AStoredSizeIsAppliedOnlyWhenItFitsTheScreenAndShowsTheControls) {
  const std::string w = std::to_string(Screen.Width());
  const std::string h = std::to_string(Screen.Height());
  ASSERT_GT(Screen.Width(), 300);
  ASSERT_GT(Screen.Height(), 200);
  // The visible controls reach 275 to the right and 175 down; the hidden one reaches further.
  auto* button = Create<TButton>(window);
  button->SetParent(window);
  button->SetBounds(200, 150, 75, 25);
  // Its edges would be at 250+100=350 and 300+100=400; if it counted, the row 175,275 would be
  // refused.
  auto* hidden = Create<TButton>(window);
  hidden->SetParent(window);
  hidden->SetBounds(250, 300, 100, 100);
  hidden->SetVisible(false);
  // A size equal to the controls' reach or to the screen still passes. The size is compared by
  // itself: the whole screen's size is accepted at 30,40 although the window then reaches past the
  // edge. 2147483647 is the largest 32-bit int, so adding the stored left or top to it would
  // overflow.
  const struct {
    std::string size;  // height,width
    bool applied;
  } cases[] = {
      {"175,275", true},  // just shows the controls
      {"174,275", false},
      {"175,274", false},
      {"1,1", false},
      {h + "," + w, true},  // the whole screen
      {std::to_string(Screen.Height() + 1) + "," + w, false},
      {h + "," + std::to_string(Screen.Width() + 1), false},
      {"20000,20000", false},
      {"2147483647,2147483647", false},
      {"300,2147483647", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    WriteBytes(velkit, "[TForm]\r\nWindowPos=30,40," + c.size + "\r\n");
    window->SetBounds(748, 364, 314, 214);
    restorer->Load();
    const std::string now =
        std::to_string(window->Height()) + "," + std::to_string(window->Width());
    if (c.applied) {
      EXPECT_EQ(now, c.size);
      EXPECT_EQ(window->Left(), 40);
      EXPECT_EQ(window->Top(), 30);
    } else {
      // Ignored as a whole, as a position outside the screen is: the designed place stays.
      EXPECT_EQ(now, "214,314");
      EXPECT_EQ(window->Left(), 748);
      EXPECT_EQ(window->Top(), 364);
    }
  }
}

// Each started thousand takes 1000 off the stored 500: -1 and -1000 lie in the first and give
// 500-1000=-500, while -1001 starts a second and gives 500-2000=-1500. The inside-the-screen rule
// is applied to the stored 500, since the shifted result would fail it.
TEST_F(RestorerTest, AFormLeftOfTheScreenTakesTheStoredLeftLessEachStartedThousand) {
  ASSERT_GT(Screen.Width(), 500);
  WriteBytes(velkit, "[TForm]\r\nWindowPos=30,500,150,250\r\n");
  const struct {
    int leftBefore;
    int leftAfter;
  } cases[] = {{0, 500}, {748, 500}, {-1, -500}, {-1000, -500}, {-1001, -1500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leftBefore);
    window->SetBounds(c.leftBefore, 364, 314, 214);
    restorer->Load();
    EXPECT_EQ(window->Left(), c.leftAfter);
    EXPECT_EQ(window->Width(), 250);
  }
}

// The handler throws before the position is applied, so the form keeps left 748 instead of 200.
// Update contains the exception, still answers true and still installs the destroy hook.
TEST_F(RestorerTest, AnExceptionBeforeTheLoadLoadsNothingAndStillHooksTheForm) {
  WriteBytes(velkit, "[TForm]\r\nWindowPos=100,200,150,250\r\n");
  TThrowingHandler thrower;
  restorer->SetOnBeforeLoad(thrower.Handler());
  EXPECT_TRUE(restorer->Update());
  EXPECT_EQ(window->Left(), 748);
  EXPECT_EQ(window->OnDestroy(), Hook());
}

TEST_F(RestorerTest, LinkFailuresAtLoadAndSaveAreDroppedQuietly) {
  // The default file's folder is a plain file, so it can be neither read nor created.
  fs::remove_all(At("WINDOWS"));
  WriteBytes(At("WINDOWS"), "not a folder");
  window->SetBounds(300, 50, 400, 120);
  EXPECT_TRUE(restorer->Update());
  EXPECT_EQ(window->Left(), 300);
  // The destroy hook runs inside this delete, so a failure to reach the file has to be dropped
  // there and must not leave the destructor.
  EXPECT_NO_THROW(CloseWindow());
  EXPECT_EQ(FileBytes(At("WINDOWS")), "not a folder");
}

// A run whose load failed never saves: the form holds the design's values, and the file that is
// there by the end (the user's, put back or mended) keeps every byte. Nobody sees the window, so
// the failed read and the skipped save are one line each.
TEST_F(RestorerTest, ARunThatCouldNotReadTheFileLeavesItAsItIsAtTheEnd) {
  const std::string kept = "[TForm]\r\nWindowPos=100,200,150,250\r\ncb8=TRUE\r\n";
  // Both stand where the file should be and cannot be read as one. Opening a pipe for reading
  // normally waits for a writer, so the load must not block on it.
  for (const std::string what : {"folder", "fifo"}) {
    SCOPED_TRACE(what);
    if (what == "folder")
      fs::create_directory(velkit);
    else
      ASSERT_EQ(::mkfifo(velkit.c_str(), 0600), 0);
    Application.SetUnattended(true);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(restorer->Update());
    EXPECT_EQ(window->Left(), 748);
    // By the end the path holds a readable file again, so the skipped save has to come from the
    // failure Update met, not from a new look at the file.
    fs::remove(velkit);
    WriteBytes(velkit, kept);
    window->SetBounds(300, 50, 400, 120);
    CloseWindow();
    const std::string err = testing::internal::GetCapturedStderr();
    Application.SetUnattended(false);
    EXPECT_EQ(FileBytes(velkit), kept);
    EXPECT_NE(err.find(velkit + " could not be read: "), std::string::npos) << err;
    EXPECT_NE(err.find(velkit + " left as it is: it could not be read at start"), std::string::npos)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    fs::remove(velkit);
    MakeWindow();
  }
}

TEST_F(RestorerTest, AnUpdateAgainKeepsTheHookAndTheFormsHandlerRunsOnceBeforeTheOneSave) {
  TDestroyProbe probe(velkit);
  window->SetOnDestroy(probe.Handler());
  window->SetBounds(300, 50, 400, 120);
  ASSERT_TRUE(restorer->Update());
  // The second update finds the restorer's own hook in OnDestroy. Taking that for the form's
  // handler would chain the hook to itself.
  ASSERT_TRUE(restorer->Refresh());
  EXPECT_EQ(window->OnDestroy(), Hook());
  CloseWindow();
  ASSERT_EQ(probe.fileAtDestroy.size(), 1U);
  EXPECT_EQ(probe.fileAtDestroy[0], "") << "the form's handler runs before the save";
  EXPECT_EQ(FileBytes(velkit), "[TForm]\r\nWindowPos=50,300,120,400\r\n");
}

TEST_F(RestorerTest, ARestorerFreedBeforeItsFormGivesTheFormItsOwnHandlerBack) {
  TDestroyProbe probe(velkit);
  window->SetOnDestroy(probe.Handler());
  ASSERT_TRUE(restorer->Update());
  // The hook points to the restorer, so leaving it in OnDestroy would call a freed object when the
  // form closes.
  delete restorer;
  EXPECT_EQ(window->OnDestroy(), probe.Handler());
  CloseWindow();
  EXPECT_EQ(probe.fileAtDestroy.size(), 1U);
  EXPECT_FALSE(fs::exists(velkit) && FileBytes(velkit).find("WindowPos") != std::string::npos);
}

TEST_F(RestorerTest, ALinkFreedWhileTheRestorerLivesIsForgottenAndFoundAgainAtTheNextUpdate) {
  ASSERT_TRUE(restorer->Update());
  ASSERT_TRUE(restorer->Updated());
  delete link;
  EXPECT_EQ(restorer->IniFileLink(), nullptr);
  EXPECT_FALSE(restorer->Updated());
  // The window's only link was just deleted, so Update has to come up with a new one, owned by the
  // window so that it is freed with it.
  ASSERT_TRUE(restorer->Update());
  ASSERT_NE(restorer->IniFileLink(), nullptr);
  EXPECT_EQ(restorer->IniFileLink()->Owner(), window);
}

// This link has a different owner from the restorer, so word of its end cannot rest on common
// ownership. The window's own link still exists and is not taken in its place.
TEST_F(RestorerTest, ALinkOnAnotherFormIsForgottenWhenThatFormGoes) {
  auto* other = Create<TForm>(nullptr);
  auto* otherLink = Create<TIniFileLink>(other);
  restorer->SetIniFileLink(otherLink);
  delete other;
  EXPECT_EQ(restorer->IniFileLink(), nullptr);
}

// The section is the owner's class name, and resUseCaption adds a full stop and the caption:
// TForm.Bells. The default flags set the file type to ftDefault; the second set lacks
// resDefaultIni, so the ftExeName set by hand is kept.
TEST_F(RestorerTest, SectionIsTheLinkOwnersClassWithTheCaptionWhenAsked) {
  window->SetCaption("Bells");
  restorer->PrepareLink();
  EXPECT_EQ(link->Section(), "TForm");
  EXPECT_EQ(link->FileType(), TNameType::ftDefault);
  restorer->SetFlags(TRestorerFlags{TRestorerFlag::resUseCaption});
  link->SetFileType(TNameType::ftExeName);
  restorer->PrepareLink();
  EXPECT_EQ(link->Section(), "TForm.Bells");
  EXPECT_EQ(link->FileType(), TNameType::ftExeName) << "without resDefaultIni the naming stays";
}

TEST_F(RestorerTest, VerbsSaveLoadAndResetInFrontOfTheInheritedOnes) {
  TTpComponent plain;
  EXPECT_EQ(restorer->GetVerbCount(), plain.GetVerbCount() + 3);
  std::string text;
  const char* expected[] = {"Save", "Load", "Reset||_RESET"};
  for (int i = 0; i < 3; ++i) {
    restorer->GetVerb(i, text);
    EXPECT_EQ(text, expected[i]);
  }
  window->SetBounds(300, 50, 400, 120);
  restorer->ExecuteVerb(0);
  EXPECT_EQ(FileBytes(velkit), "[TForm]\r\nWindowPos=50,300,120,400\r\n");
  window->SetBounds(10, 10, 100, 100);
  restorer->ExecuteVerb(1);
  EXPECT_EQ(window->Left(), 300);
  // The update hooks the form, so the check after CloseWindow covers a real destroy handler. Reset
  // clears resSave, and with that the handler leaves the emptied WindowPos as it is.
  ASSERT_TRUE(restorer->Update());
  restorer->ExecuteVerb(2);
  EXPECT_EQ(FileBytes(velkit), "[TForm]\r\nWindowPos=\r\n");
  EXPECT_FALSE(restorer->Flags().Contains(TRestorerFlag::resSave));
  CloseWindow();
  EXPECT_EQ(FileBytes(velkit), "[TForm]\r\nWindowPos=\r\n") << "a reset form saves nothing";
}

}  // namespace
}  // namespace chorvane
