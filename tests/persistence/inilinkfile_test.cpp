// test-labels: tsan
// The INI link's file: how it is named and found, and opening it under its lock, against other
// threads and processes.
#include "persistence/inilinkfile.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "persistence/inifilelink.h"
#include "platform/system/files.h"
#include "platform/system/files_testing.h"
#include "platform/system/namedlock_testing.h"
#include "platform/system/profilefile.h"
#include "tests/persistence/linkfixtures.h"
#include "tests/platform/system/childprocess.h"
#include "tests/platform/system/lockplaces.h"

namespace chorvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using linkfixtures::LinkTest;
using testing_support::ChildProcess;
using testing_support::ExitedWith;
using NT = TNameType;
using FL = TFileLocation;

using NamingTest = LinkTest;

// Each case changes a new link, so a case that writes only the type shows the location this type
// starts with. For ftExeName that is the Windows folder, the one a new link has.
TEST_F(NamingTest, TheFileTypeAndLocationGiveTheFullName) {
  const std::string apps = At("Apps/"), windows = At("WINDOWS/"), system = At("SYSTEM/");
  const struct {
    const char* what;
    std::function<void(TIniFileLink&)> set;
    std::string expected;
  } cases[] = {
      {"exe name beside the exe",
       [](TIniFileLink& l) {
         l.SetFileType(NT::ftExeName);
         l.SetFileLocation(FL::flExePath);
       },
       apps + "chorvane.INI"},
      {"exe name in the Windows folder", [](TIniFileLink& l) { l.SetFileType(NT::ftExeName); },
       windows + "chorvane.INI"},
      {"default while VELKIT.INI is beside the exe",
       [&](TIniFileLink& l) {
         // The file exists only while the type is written. The expected name still lies beside the
         // executable after the removal, so the search happens in SetFileType and not when
         // IniFileName is read.
         WriteBytes(apps + "VELKIT.INI", "");
         l.SetFileType(NT::ftDefault);
         fs::remove(apps + "VELKIT.INI");
       },
       apps + "VELKIT.INI"},
      {"default while it is not", [](TIniFileLink& l) { l.SetFileType(NT::ftDefault); },
       windows + "VELKIT.INI"},
      {"named, both texts empty",
       [](TIniFileLink& l) {
         // With no name and no folder given, both parts come from the executable: its base name
         // with .INI, in its own folder.
         l.SetFileType(NT::ftNamed);
         l.SetFileLocation(FL::flNamed);
       },
       apps + "chorvane.INI"},
      {"named notes in a named folder",
       [&](TIniFileLink& l) {
         // The name and the folder are written last, since writing the type or the location
         // afterwards would replace them.
         l.SetFileType(NT::ftNamed);
         l.SetFileLocation(FL::flNamed);
         l.SetIniName("notes");
         l.SetIniPath(At("Data"));
       },
       At("Data/notes.INI")},
      {"Windows", [](TIniFileLink& l) { l.SetFileType(NT::ftWindows); }, windows + "Windows.INI"},
      {"System, moved to the exe folder",
       [](TIniFileLink& l) {
         // The location has no effect for this type: the file stays in the Windows folder although
         // flExePath was written.
         l.SetFileType(NT::ftSystem);
         l.SetFileLocation(FL::flExePath);
       },
       windows + "System.INI"},
      {"Control", [](TIniFileLink& l) { l.SetFileType(NT::ftControl); }, windows + "Control.INI"},
      {"default in the system folder",
       [](TIniFileLink& l) {
         // Writing ftDefault picks a location itself, so the system folder has to be chosen after
         // it to count.
         l.SetFileType(NT::ftDefault);
         l.SetFileLocation(FL::flSystemDir);
       },
       system + "VELKIT.INI"},
      {"exe name in the system folder",
       [](TIniFileLink& l) {
         l.SetFileType(NT::ftExeName);
         l.SetFileLocation(FL::flSystemDir);
       },
       system + "chorvane.INI"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OwnedComponent<TIniFileLink> link(Create<TIniFileLink>(nullptr));
    c.set(*link);
    EXPECT_EQ(link->IniFileName(), c.expected);
  }
}

// Only the last extension is replaced, so "chorvane.bin.exe" gives "chorvane.bin.INI". A dot in
// the folder, as in "Apps.d/chorvane", is left alone and the name just gets .INI added.
TEST_F(NamingTest, TheExecutablesNameKeepsItsCaseAndGetsAnUpperCaseExtension) {
  const struct {
    std::string exe, expected;
  } cases[] = {
      {At("Apps/ChorVane.exe"), At("Apps/ChorVane.INI")},
      {At("Apps/chorvane"), At("Apps/chorvane.INI")},
      {At("Apps/chorvane.bin.exe"), At("Apps/chorvane.bin.INI")},
      {At("Apps.d/chorvane"), At("Apps.d/chorvane.INI")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe);
    SetExecutable(c.exe);
    OwnedComponent<TIniFileLink> link(Create<TIniFileLink>(nullptr));
    link->SetFileType(NT::ftExeName);
    link->SetFileLocation(FL::flExePath);
    EXPECT_EQ(link->IniFileName(), c.expected);
  }
}

TEST_F(NamingTest, AnUnknownExecutableFallsBackToTempInTheRoot) {
  SetExecutableLinkForTesting(At("no-such-link"));
  // Makes sure the executable is really unknown, as the fallback below would otherwise not be what
  // is tested.
  ASSERT_EQ(ExecutablePath(), "");
  OwnedComponent<TIniFileLink> link(Create<TIniFileLink>(nullptr));
  link->SetFileType(NT::ftExeName);
  link->SetFileLocation(FL::flExePath);
  EXPECT_EQ(link->IniFileName(), "/Temp.INI");
}

TEST_F(NamingTest, ANewLinkUsesTheWindowsFolderUntilTheDefaultIsWrittenWhichChecksEachTime) {
  // VELKIT.INI lies beside the executable from the start, yet the new link names the one in the
  // Windows folder: creating a link doesn't search, only writing the default type does.
  WriteBytes(At("Apps/VELKIT.INI"), "");
  OwnedComponent<TIniFileLink> link(Create<TIniFileLink>(nullptr));
  EXPECT_EQ(link->IniFileName(), At("WINDOWS/VELKIT.INI"));
  link->SetFileType(NT::ftDefault);
  EXPECT_EQ(link->FileLocation(), FL::flExePath);
  EXPECT_EQ(link->Section(), "VELKIT");

  fs::remove(At("Apps/VELKIT.INI"));
  EXPECT_EQ(link->IniFileName(), At("Apps/VELKIT.INI"));  // until the next write of the default
  // Writing the same type again is not skipped as a change to nothing. It repeats the search,
  // which now finds no file beside the executable and goes back to the Windows folder.
  link->SetFileType(NT::ftDefault);
  EXPECT_EQ(link->IniFileName(), At("WINDOWS/VELKIT.INI"));

  // The file beside a missing executable does not count.
  WriteBytes(At("Apps/VELKIT.INI"), "");
  fs::remove(At("Apps/chorvane.exe"));
  link->SetFileType(NT::ftDefault);
  EXPECT_EQ(link->FileLocation(), FL::flWindowsDir);
}

// An .exe at the end is dropped in whatever case it is written, and a name left without an
// extension reads with .INI: "TOOL.Exe" becomes "TOOL.INI". Other extensions stay, and an .exe in
// the middle, as in "b.exe.cfg", is not touched.
TEST_F(NamingTest, WritingIniNameStoresItsFormAndReadingAddsTheExtension) {
  const struct {
    std::string written, stored, read;
  } cases[] = {
      {"notes", "notes.INI", "notes.INI"},     {"tool.exe", "tool", "tool.INI"},
      {"TOOL.Exe", "TOOL", "TOOL.INI"},        {"a.cfg", "a.cfg", "a.cfg"},
      {"b.exe.cfg", "b.exe.cfg", "b.exe.cfg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    OwnedComponent<TIniFileLink> link(Create<TIniFileLink>(nullptr));
    link->SetFileType(NT::ftNamed);
    link->SetIniName(c.written);
    EXPECT_EQ(link->IniName(), c.read);
    link->SetFileLocation(FL::flNamed);
    // Written after the location, because under ftNamed a change of location empties the folder.
    link->SetIniPath(At("x"));
    EXPECT_EQ(link->IniFileName(), At("x/") + c.read);
  }
  // The name decides the file only under ftNamed.
  OwnedComponent<TIniFileLink> link(Create<TIniFileLink>(nullptr));
  // The type is still the default one here, so the name written has no effect on what IniName
  // returns.
  link->SetIniName("notes");
  EXPECT_EQ(link->IniName(), "VELKIT.INI");
}

TEST_F(NamingTest, WritingIniFileNameNamesFolderAndFile) {
  OwnedComponent<TIniFileLink> link(Create<TIniFileLink>(nullptr));
  // One path sets four properties: the type, the location, the folder with its closing slash, and
  // the name. The name keeps its own lower-case extension.
  link->SetIniFileName(At("Data/x.ini"));
  EXPECT_EQ(link->FileType(), NT::ftNamed);
  EXPECT_EQ(link->FileLocation(), FL::flNamed);
  EXPECT_EQ(link->IniPath(), At("Data/"));
  EXPECT_EQ(link->IniName(), "x.ini");
  EXPECT_EQ(link->IniFileName(), At("Data/x.ini"));

  // A name without a folder is taken in the root, not in the working folder or the folder named
  // before.
  link->SetIniFileName("x.ini");
  EXPECT_EQ(link->IniFileName(), "/x.ini");
  link->SetIniFileName(At("Data/prog.EXE"));
  EXPECT_EQ(link->IniFileName(), At("Data/prog.INI"));
}

TEST_F(NamingTest, FolderRulesOfTheFileTypes) {
  OwnedComponent<TIniFileLink> link(Create<TIniFileLink>(nullptr));
  // Under ftNamed any change of location empties the named folder.
  link->SetIniFileName(At("Data/x.ini"));
  // Moving away and back loses the Data folder, so the executable's folder takes its place. The
  // name x.ini is kept.
  link->SetFileLocation(FL::flExePath);
  link->SetFileLocation(FL::flNamed);
  EXPECT_EQ(link->IniFileName(), At("Apps/x.ini"));

  // Under another type the last resolved folder becomes the named one.
  link->SetFileType(NT::ftExeName);
  // Under ftExeName the folder is remembered instead of emptied: going to SYSTEM fills IniPath,
  // and flNamed then goes on using that folder.
  link->SetFileLocation(FL::flSystemDir);
  EXPECT_EQ(link->IniPath(), At("SYSTEM/"));
  link->SetFileLocation(FL::flNamed);
  EXPECT_EQ(link->IniFileName(), At("SYSTEM/chorvane.INI"));

  // After ftNamed is written the name is the executable's until IniName is written.
  link->SetFileType(NT::ftNamed);
  EXPECT_EQ(link->IniName(), "chorvane.INI");
}

TEST_F(NamingTest, TheDesignerSeesPlaceholdersInsteadOfTheExecutable) {
  OwnedComponent<TIniFileLink> link(Create<TIniFileLink>(nullptr));
  // At design time the running program is the designer, so its own name and folder would be wrong.
  // Placeholders are shown for ftExeName, and a named file without a name becomes /Temp.INI.
  link->SetDesigning(true);
  link->SetFileType(NT::ftExeName);
  link->SetFileLocation(FL::flExePath);
  EXPECT_EQ(link->IniFileName(), "(exepath)/(exename).INI");
  link->SetFileType(NT::ftNamed);
  link->SetFileLocation(FL::flNamed);
  EXPECT_EQ(link->IniFileName(), "/Temp.INI");
}

// The new extension may come with or without its dot. With an empty one the cut is made at the
// last dot of the whole path, even in a folder: "/a.d/VELKIT" becomes "/a". With "INI" the same
// path keeps its folder and gives "/a.d/VELKIT.INI".
TEST(ChangeExtensionTest, TheLastDotAnywhereCounts) {
  const struct {
    std::string name, ext, expected;
  } cases[] = {
      {"chorvane.exe", ".INI", "chorvane.INI"},
      {"chorvane", "INI", "chorvane.INI"},
      {"/a.d/VELKIT", "INI", "/a.d/VELKIT.INI"},
      {"/a.d/x.y", "", "/a.d/x"},
      {"/a.d/VELKIT", "", "/a"},
      {"plain", "", "plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.ext);
    EXPECT_EQ(ChangeExtension(c.name, c.ext), c.expected);
  }
}

// The text is cut at the first ".ini", even inside a folder name: "/x.ini/y.ini" gives "x". Only
// ASCII letters are lowered, so the bytes of a capital accented letter stay. Different files can
// share a name, as "/a/b.ini" and "/ab.ini" both give "ab", and then share one lock. A name may
// also come out empty, which Open has to refuse.
TEST(IniLockNameTest, LowerCaseCutBeforeIniWithoutSeparatorsDotsAndTildes) {
  const struct {
    std::string file, lock;
  } cases[] = {
      {"C:\\Apps\\VELKIT.INI", "cappsvelkit"},
      {"C:\\WINDOWS\\VELKIT.INI", "cwindowsvelkit"},
      {"/home/Ann/.config/VELKIT.INI", "homeannconfigvelkit"},
      {"C:\\Data\\x.cfg", "cdataxcfg"},
      {"/a/b.ini", "ab"},
      {"/ab.ini", "ab"},
      {"/x.ini/y.ini", "x"},
      {"/PROGRA~1/\xC3\x89t\xC3\xA9.Ini.bak", "progra1\xC3\x89t\xC3\xA9"},
      {"\\.ini", ""},
      {"/~/.ini", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(IniLockName(c.file), c.lock);
  }
}

// Starts helper processes, which are found beside the real test program.
class OpenTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ResetExecutableLinkForTesting();
  }
};

TEST_F(OpenTest, ABlankLockNameIsRefusedWithTheLinksName) {
  // The lock is named after the file's canonical name, which is blank only for a file like
  // "/.ini": tried in a child process whose root is the test's folder.
  if (::geteuid() != 0) GTEST_SKIP() << "only root may change its root folder";
  // Becomes "/.ini" once the child has changed its root. It exists already, so Open has no file to
  // create there.
  WriteBytes(At(".ini"), "");
  TIniFileLink* link = NewLink("SettingsLink");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The exit code tells what happened: 0 the expected error, 1 the file was opened, 2 a wrong
    // message or a link still open, 3 the root could not be changed, 4 another exception.
    int code = 3;
    // The chdir has to follow, as chroot leaves the working folder where it was, outside the new
    // root.
    if (::chroot(root_.c_str()) == 0 && ::chdir("/") == 0) {
      link->SetIniFileName("/.ini");
      try {
        link->Open();
        code = 1;
      } catch (const EIniFileBlank& error) {
        code = error.Message() == "SettingsLink: Specified a blank file-name" && !link->IsOpen()
                   ? 0
                   : 2;
      } catch (...) {
        // No exception may leave this block: the child is a copy of the test program and would go
        // on running tests instead of reaching _exit.
        code = 4;
      }
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(ExitedWith(status, 0)) << status;
}

TEST_F(OpenTest, AMissingFileIsCreatedEmptyWithItsFolders) {
  TIniFileLink* link = LinkOn("a/b/c/x.ini");
  link->Open();
  EXPECT_TRUE(link->IsOpen());
  EXPECT_TRUE(FileExists(At("a/b/c/x.ini")));
  EXPECT_EQ(FileBytes(At("a/b/c/x.ini")), "");
}

TEST_F(OpenTest, AMissingFileThatMayOrCannotBeCreatedIsAnErrorAndLeavesTheLinkClosed) {
  WriteBytes(At("blocker"), "a file where a folder should be");
  // The folder holds a link that points to itself, so following it never reaches a file. The other
  // link, dangling.ini, has a target that could be created but must not be.
  fs::create_directories(At("loop"));
  fs::create_symlink(At("loop/x.ini"), At("loop/x.ini"));
  fs::create_directories(At("elsewhere"));
  fs::create_symlink(At("elsewhere/target.ini"), At("dangling.ini"));
  const std::string notFound = SysErrorMessage(ENOENT);
  const std::string linkToMissing =
      " is a symbolic link to a missing file, which is not created through it";
  const struct {
    const char* what;
    std::string file;
    bool newFileOk;
    std::string message;
    // True where EIniFileNoSuch is expected, whose message is compared in full. The other cases
    // throw another exception and are compared only up to the length of message, since a system
    // reason may follow.
    bool noSuch;
  } cases[] = {
      {"not to be created", At("missing.ini"), false,
       At("missing.ini") + " does not exist!\r\n" + notFound, false},
      {"its folder cannot be made", At("blocker/sub/x.ini"), true,
       At("blocker/sub/x.ini") + " does not exist!\r\n", false},
      {"a link to itself", At("loop/x.ini"), true, At("loop/x.ini") + linkToMissing, true},
      {"a link to a missing file", At("dangling.ini"), true, At("dangling.ini") + linkToMissing,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The index of the case, from the distance to the start of the array, gives the links the
    // names L0 to L3.
    TIniFileLink* link = LinkOn(c.file, std::string("L") + std::to_string(&c - cases));
    link->SetNewFileOk(c.newFileOk);
    try {
      link->Open();
      ADD_FAILURE() << "opened";
    } catch (const EIniFileNoSuch& error) {
      EXPECT_TRUE(c.noSuch);
      EXPECT_EQ(error.Message(), c.message);
    } catch (const Exception& error) {
      EXPECT_FALSE(c.noSuch);
      EXPECT_EQ(error.Message().substr(0, c.message.size()), c.message);
    }
    EXPECT_FALSE(link->IsOpen());
    EXPECT_FALSE(FileExists(c.file));
  }
  // A file created through dangling.ini would have appeared here, so the target is checked as well
  // as the link.
  EXPECT_FALSE(fs::exists(At("elsewhere/target.ini")));
}

// Open doesn't count its calls: after two of them a single Close gives back the file and the lock.
// The helper's exit codes show it from outside, 1 while the link is open and 0 afterwards.
TEST_F(OpenTest, OpenTwiceStaysOpenUntilOneCloseAndCloseWhenClosedOnlyClearsLeaveOpen) {
  TIniFileLink* link = LinkOn("once.ini");
  link->Open();
  link->Open();
  EXPECT_TRUE(link->IsOpen());
  ChildProcess whileOpen({"try", IniLockName(At("once.ini")), "0"});
  EXPECT_TRUE(ExitedWith(whileOpen.Wait(), 1));
  link->Close();
  EXPECT_FALSE(link->IsOpen());
  // One Close gave everything back.
  ChildProcess afterClose({"try", IniLockName(At("once.ini")), "0"});
  EXPECT_TRUE(ExitedWith(afterClose.Wait(), 0));

  link->SetLeaveOpen(true);
  link->Close();
  EXPECT_FALSE(link->LeaveOpen());
  EXPECT_FALSE(link->IsOpen());
}

TEST_F(OpenTest, NamingWritesThatChangeNothingKeepTheFileOpenAndTheDefaultAlwaysCloses) {
  TIniFileLink* link = LinkOn("same.ini");
  const std::vector<std::pair<const char*, std::function<void()>>> sameWrites{
      {"IniFileName", [&] { link->SetIniFileName(At("same.ini")); }},
      {"IniName", [&] { link->SetIniName("same.ini"); }},
      {"IniPath", [&] { link->SetIniPath(At("")); }},
      {"FileLocation", [&] { link->SetFileLocation(FL::flNamed); }},
      {"FileType", [&] { link->SetFileType(NT::ftNamed); }},
      {"Section and Entry", [&] {
         // These two really change, unlike the values above, but they choose a place within the
         // file and not the file itself, so it stays open.
         link->SetSection("other");
         link->SetEntry("other");
       }}};
  for (const auto& [what, write] : sameWrites) {
    SCOPED_TRACE(what);
    // The link may still be open from the round before. Opening it again changes nothing, so the
    // rounds need no Close between them.
    link->Open();
    link->SetLeaveOpen(true);
    write();
    EXPECT_TRUE(link->IsOpen());
    EXPECT_TRUE(link->LeaveOpen());
  }
  // The first round changes the type from ftNamed, the second writes the default over itself. Both
  // must close, because writing the default searches for its file again and may end at another
  // one.
  for (int i = 0; i < 2; ++i) {
    link->Open();
    link->SetLeaveOpen(true);
    link->SetFileType(NT::ftDefault);
    EXPECT_FALSE(link->IsOpen());
    EXPECT_FALSE(link->LeaveOpen());
  }
  link->Open();
  link->SetFileType(NT::ftExeName);
  EXPECT_FALSE(link->IsOpen());
}

TEST_F(OpenTest, ALockFolderThatCannotBeMadeGivesTheKernelObjectErrorAndCloseStillWorks) {
  WriteBytes(At("home"), "a file where the lock folder's home should be");
  // Held in an optional so that the lock folder can be put back in the middle of the test, before
  // the last Open.
  std::optional<TScopedRestore> lockHome = testing_support::ReplaceLockHome(At("home"));
  TIniFileLink* link = LinkOn("k.ini");
  try {
    link->Open();
    ADD_FAILURE() << "opened";
  } catch (const EKernelObject& error) {
    const std::string message = error.Message();
    // Finds the second line end and keeps the text up to and including it, so the first two lines
    // are compared exactly. The rest holds the path and the system's reason, which are only
    // searched for.
    EXPECT_EQ(message.substr(0, message.find("\r\n", message.find("\r\n") + 2) + 2),
              "TKernelObject.GetHandle can't create TMutex\r\nTMutex\r\n");
    EXPECT_NE(message.find(At("home")), std::string::npos) << message;
    EXPECT_NE(message.find(SysErrorMessage(ENOTDIR)), std::string::npos) << message;
  }
  EXPECT_FALSE(link->IsOpen());
  link->SetLeaveOpen(true);
  // The mutex without a handle is dropped without trying for one again, which would fail here.
  EXPECT_NO_THROW(link->Close());
  EXPECT_FALSE(link->LeaveOpen());
  lockHome.reset();
  link->Open();  // and the next Open starts afresh
  EXPECT_TRUE(link->IsOpen());
}

// A lock that the system refuses (a file system without locks) is the kernel object's error with
// the system's reason, at the first attempt; busy is only ever another holder.
TEST_F(OpenTest, ALockTheSystemRefusesIsTheKernelObjectErrorNotBusy) {
  TIniFileLink* link = LinkOn("refused.ini");
  {
    // Lives in its own block, so that locking works again before the second Open below.
    const TScopedRestore refused = ReplaceNamedLockFailure(ENOLCK);
    try {
      link->Open();
      ADD_FAILURE() << "opened";
    } catch (const EKernelObject& error) {
      const std::string message = error.Message();
      EXPECT_EQ(message.substr(0, message.find("\r\n")), "TKernelObject.WaitFor can't lock TMutex");
      EXPECT_NE(message.find(std::to_string(ENOLCK) + ": " + SysErrorMessage(ENOLCK)),
                std::string::npos)
          << message;
    } catch (const EIniFileBusy&) {
      ADD_FAILURE() << "busy";
    }
  }
  EXPECT_FALSE(link->IsOpen());
  link->Open();
  EXPECT_TRUE(link->IsOpen());
}

// Every spelling of one file takes its one lock: a linked folder (a HOME that is a link), a
// linked file, "." and "..".
TEST_F(OpenTest, EverySpellingOfTheFileTakesTheSameLock) {
  // The sub folder is there for the spelling "real/./sub/../x.ini", which the system can follow
  // only if sub exists.
  fs::create_directories(At("real/sub"));
  WriteBytes(At("real/x.ini"), "");
  fs::create_directory_symlink(At("real"), At("linkedhome"));
  fs::create_symlink(At("real/x.ini"), At("linked.ini"));
  // Built from the canonical path, since the link locks by the file it reaches and not by the
  // spelling it was given. For linked.ini the lock's name therefore comes from real/x.ini.
  const std::string lockName = IniLockName(fs::canonical(At("real/x.ini")).string());
  int links = 0;
  for (const std::string spelling :
       {"real/x.ini", "linkedhome/x.ini", "linked.ini", "real/./sub/../x.ini"}) {
    SCOPED_TRACE(spelling);
    TIniFileLink* link = LinkOn(spelling, "L" + std::to_string(++links));
    link->Open();
    ChildProcess other({"try", lockName, "0"});
    EXPECT_TRUE(ExitedWith(other.Wait(), 1));
    // Gives the lock back, so that the next spelling has to take it by itself and the helper's
    // exit code 1 proves something about that one alone.
    link->Close();
  }
}

TEST_F(OpenTest, AFolderInTheFilesPlaceIsSaidOnceAndPlainly) {
  fs::create_directories(At("folder.ini"));
  // The message has to be the same whether or not new files are allowed, with no "does not exist!"
  // added to it.
  for (const bool newFileOk : {true, false}) {
    TIniFileLink* link = LinkOn("folder.ini", newFileOk ? "New" : "Old");
    link->SetNewFileOk(newFileOk);
    try {
      link->Open();
      ADD_FAILURE() << "opened";
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), At("folder.ini") + " is a folder, not a settings file!");
    }
    EXPECT_FALSE(link->IsOpen());
  }
}

// The waits of one attempt kept short, so a busy lock shows in a fraction of a second.
constexpr TIniLockWaits kShortWaits{2, 50ms, 10ms};

TEST_F(OpenTest, ALockHeldByAnotherProcessMakesTheLinkBusyUntilItsHolderDies) {
  WriteBytes(At("held.ini"), "");
  ChildProcess holder({"hold", IniLockName(At("held.ini"))});
  // Waits for the line the helper prints once it has the lock. Without it Open could come first
  // and succeed.
  ASSERT_EQ(holder.ReadLine(), "held");
  TIniFileLink* link = LinkOn("held.ini");
  link->SetLockWaits(kShortWaits);
  try {
    link->Open();
    ADD_FAILURE() << "opened";
  } catch (const EIniFileBusy& error) {
    EXPECT_EQ(error.Message(), At("held.ini") + " was busy for too long!");
  }
  EXPECT_FALSE(link->IsOpen());

  holder.Kill();
  // Waits for the process to be gone, since Kill alone doesn't mean that its lock has been
  // released.
  holder.Wait();
  link->SetLockWaits({2, 5000ms, 10ms});
  link->Open();  // the dead holder's lock is free
  EXPECT_TRUE(link->IsOpen());
}

TEST_F(OpenTest, TwoLinksOnOneFileShareTheLockInOneThreadAndAnotherThreadWaits) {
  TIniFileLink* first = LinkOn("shared.ini", "First");
  TIniFileLink* second = LinkOn("shared.ini", "Second");
  // With no time to wait, the second link could only report busy if the lock were refused to it.
  // That it opens shows that one thread may take the lock twice.
  second->SetLockWaits({1, 0ms, 0ms});
  first->Open();
  second->Open();
  EXPECT_TRUE(second->IsOpen());

  auto tryInThread = [&](std::chrono::milliseconds wait) {
    // std::launch::async is needed: a deferred task would run inside get() on the calling thread,
    // which already holds the lock and would simply get it again.
    return std::async(std::launch::async, [this, wait] {
      OwnedComponent<TIniFileLink> other(Create<TIniFileLink>(nullptr));
      other->SetIniFileName(At("shared.ini"));
      other->SetLockWaits({1, wait, 0ms});
      try {
        other->Open();
      } catch (const EIniFileBusy&) {
        return false;
      }
      return other->IsOpen();
    });
  };
  EXPECT_FALSE(tryInThread(50ms).get());
  first->Close();
  EXPECT_FALSE(tryInThread(50ms).get());  // the second link still holds it
  second->Close();
  // The long wait is an upper limit for a slow machine, not the expected time, as the lock is free
  // by now.
  EXPECT_TRUE(tryInThread(30000ms).get());
}

TEST_F(OpenTest, FourProcessesAddingThroughTheLinkLoseNoUpdate) {
  const std::string file = At("counter.ini");
  std::vector<std::unique_ptr<ChildProcess>> adders;
  // All four are started before the first is waited for, so that their batches compete for the
  // lock.
  for (int i = 0; i < 4; ++i)
    adders.push_back(std::make_unique<ChildProcess>("inilink_run",
                                                    std::vector<std::string>{"add", file, "200"}));
  for (auto& adder : adders) {
    ASSERT_TRUE(adder->Started());
    EXPECT_TRUE(ExitedWith(adder->Wait(), 0));
  }
  // Four processes adding 1 two hundred times make 800. If two of them read the same value before
  // writing, the total would be lower. It is read without the link, and -1 would show a missing
  // value.
  EXPECT_EQ(TIniFile(file).ReadInteger("counter", "value", -1), 800);
}

}  // namespace
}  // namespace chorvane
