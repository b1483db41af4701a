// The named lock: its folder and names, ownership within and across threads, and other processes
// that share, contend for, abandon and hold it.
#include "platform/system/namedlock.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/profilefile.h"
#include "tests/platform/system/childprocess.h"

namespace chorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing_support::ChildProcess;
using testing_support::ExitedWith;
using testing_support::KilledBy;

// A lock name of its own for each test, so a failing test cannot hold up another.
std::string UniqueName(const char* what) {
  return std::string("test") + what + std::to_string(::getpid());
}

TEST(NamedLockTest, NamesThatCouldLeaveTheFolderAreRefused) {
  using namespace std::string_literals;
  for (const std::string& name : {""s, "/"s, "a/b"s, "../x"s, "."s, ".."s, "a\0b"s}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(TNamedLock lock(name), ENamedLockError);
  }
  // Dots elsewhere, blanks, other bytes and very long names are names like any other.
  for (const std::string& name : {"cappsvelkit"s, "a..b"s, "..."s, ".hidden"s, "a b\\c\xC3\xA9"s,
                                  std::string(300, 'n'), std::string(300, 'n') + "x"}) {
    SCOPED_TRACE(name.substr(0, 20));
    TNamedLock lock(name);
    EXPECT_TRUE(lock.Wait(0ms));
    EXPECT_TRUE(lock.Release());
  }
}

TEST(NamedLockTest, LongNamesSharingABeginningAreDifferentLocks) {
  TNamedLock first(std::string(300, 'n') + "1");
  ASSERT_TRUE(first.Wait(0ms));
  ChildProcess other({"try", std::string(300, 'n') + "2", "0"});
  EXPECT_TRUE(ExitedWith(other.Wait(), 0));
  first.Release();
}

TEST(NamedLockTest, LockFilesLiveInAPrivateFolderOfTheUser) {
  const char* runtimeValue = std::getenv("XDG_RUNTIME_DIR");
  ASSERT_NE(runtimeValue, nullptr);
  const std::string runtime = runtimeValue;
  EXPECT_EQ(NamedLockFolder(), runtime + "/chorvane");
  TNamedLock lock(UniqueName("file"));
  lock.Open();
  EXPECT_TRUE(fs::is_regular_file(runtime + "/chorvane/" + lock.Name() + ".lock"));
  struct stat status {};
  ASSERT_EQ(::lstat((runtime + "/chorvane").c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

// Without $XDG_RUNTIME_DIR the folder is made in the temporary folder, where another user could
// have put something in its place first.
class NamedLockFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "chorvane-lockdir-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    temporary_ = templ;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr);
    runtime_ = runtime;
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", temporary_.c_str(), 1);
    folder_ = temporary_ + "/chorvane-" + std::to_string(::geteuid());
  }
  void TearDown() override {
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    ::unsetenv("TMPDIR");
    std::error_code ignored;
    fs::remove_all(temporary_, ignored);
  }
  std::string temporary_, runtime_, folder_;
};

TEST_F(NamedLockFolderTest, IsCreatedPrivateInTheTemporaryFolder) {
  EXPECT_EQ(NamedLockFolder(), folder_);
  struct stat status {};
  ASSERT_EQ(::lstat(folder_.c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(status.st_uid, ::geteuid());
}

TEST_F(NamedLockFolderTest, IsRefusedWhenSomethingElseStandsInItsPlace) {
  fs::create_directory(temporary_ + "/elsewhere");
  const struct {
    const char* what;
    std::function<bool()> plant;  // false where it cannot be done here
  } cases[] = {
      {"a link to a folder",
       [&] {
         fs::create_directory_symlink(temporary_ + "/elsewhere", folder_);
         return true;
       }},
      {"a file", [&] { return static_cast<bool>(std::ofstream(folder_) << "x"); }},
      {"a folder others may enter",
       [&] {
         fs::create_directory(folder_);
         fs::permissions(folder_,
                         fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
         return true;
       }},
      {"a folder of another user",
       [&] {
         fs::create_directory(folder_);
         fs::permissions(folder_, fs::perms::owner_all);
         return ::chown(folder_.c_str(), ::geteuid() == 0 ? 65534 : 0, -1) == 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    if (!c.plant()) continue;
    EXPECT_THROW(NamedLockFolder(), ENamedLockError);
    TNamedLock lock("x");
    EXPECT_THROW(lock.Wait(0ms), ENamedLockError);
    EXPECT_FALSE(fs::exists(temporary_ + "/elsewhere/x.lock"));
  }
}

// A name's lock file stays open after its objects close, and is used again only while it is the
// file that other processes open by the name, in a folder that still passes every check.
TEST_F(NamedLockFolderTest, AnIdleLockFileIsUsedAgainOnlyWhileItStillStandsInItsCheckedFolder) {
  const std::string lockFile = folder_ + "/idle.lock";
  const struct {
    const char* what;
    std::function<void()> change;
    bool refused;  // the opening raises, as a first one would
  } cases[] = {
      {"nothing changed", [] {}, false},
      {"the lock file removed", [&] { fs::remove(lockFile); }, false},
      {"the lock file replaced",
       [&] {
         fs::remove(lockFile);
         std::ofstream(lockFile) << "";
       },
       false},
      {"the folder made anew", [&] { fs::remove_all(folder_); }, false},
      {"the folder replaced by a link to it",
       [&] {
         fs::rename(folder_, temporary_ + "/moved");
         fs::create_directory_symlink(temporary_ + "/moved", folder_);
       },
       true},
      {"the folder opened to others",
       [&] { fs::permissions(folder_, fs::perms::group_exec, fs::perm_options::add); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    fs::remove_all(temporary_ + "/moved");
    { TNamedLock("idle").Open(); }
    c.change();
    TNamedLock lock("idle");
    if (c.refused) {
      EXPECT_THROW(lock.Wait(0ms), ENamedLockError);
      continue;
    }
    {
      ChildProcess holder({"hold", "idle"});
      ASSERT_EQ(holder.ReadLine(), "held");
      EXPECT_FALSE(lock.Wait(0ms));
    }
    ASSERT_TRUE(lock.Wait(1s));
    ChildProcess other({"try", "idle", "0"});
    EXPECT_TRUE(ExitedWith(other.Wait(), 1));
    lock.Release();
  }
}

// A forked child inherits the idle lock file's open file, and with it any lock taken on it: it
// must open its own.
TEST(NamedLockTest, AForkedChildOpensItsOwnLockFileInsteadOfTheParentsIdleOne) {
  const std::string name = UniqueName("forked");
  { TNamedLock(name).Open(); }
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TNamedLock lock(name);
    const char held = lock.Wait(0ms) ? 'y' : 'n';
    if (::write(pipeEnds[1], &held, 1) != 1) ::_exit(2);
    while (true) ::pause();
  }
  ::close(pipeEnds[1]);
  char held = 0;
  EXPECT_EQ(::read(pipeEnds[0], &held, 1), 1);
  ::close(pipeEnds[0]);
  EXPECT_EQ(held, 'y');
  TNamedLock lock(name);
  EXPECT_FALSE(lock.Wait(0ms));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(lock.Wait(1s));
}

TEST(NamedLockTest, IsRecursiveWithinAThreadAndExcludesOthers) {
  const std::string name = UniqueName("recursive");
  TNamedLock first(name);
  TNamedLock second(name);  // as two links on one file
  ASSERT_TRUE(first.Wait(0ms));
  ASSERT_TRUE(second.Wait(0ms));
  ASSERT_TRUE(first.Wait(0ms));

  std::atomic<bool> obtained = false;
  std::promise<void> triedShortly;
  auto waiter = std::async(std::launch::async, [&] {
    TNamedLock mine(name);
    EXPECT_FALSE(mine.Wait(50ms));  // held: a short wait times out
    triedShortly.set_value();
    const bool got = mine.Wait(60s);
    obtained = got;
    if (got) mine.Release();
    return got;
  });
  // Two of the three holds given back: still held.
  EXPECT_TRUE(first.Release());
  EXPECT_TRUE(second.Release());
  triedShortly.get_future().wait();
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(obtained);
  // A hold that this object does not have, or another thread's, cannot be given back.
  EXPECT_FALSE(second.Release());
  EXPECT_TRUE(first.Release());
  EXPECT_TRUE(waiter.get());
  EXPECT_FALSE(first.Release());
}

TEST(NamedLockTest, OnlyTheHoldingThreadGivesItBack) {
  const std::string name = UniqueName("thread");
  TNamedLock lock(name);
  ASSERT_TRUE(lock.Wait(0ms));
  EXPECT_FALSE(std::async(std::launch::async, [&] { return lock.Release(); }).get());
  EXPECT_FALSE(std::async(std::launch::async, [&] { return TNamedLock(name).Wait(0ms); }).get());
  EXPECT_TRUE(lock.Release());
}

TEST(NamedLockTest, ObjectsEndedWhileHoldingGiveTheirHoldsBack) {
  const std::string name = UniqueName("ended");
  {
    TNamedLock lock(name);
    ASSERT_TRUE(lock.Wait(0ms));
    ASSERT_TRUE(lock.Wait(0ms));
  }
  ChildProcess other({"try", name, "0"});
  EXPECT_TRUE(ExitedWith(other.Wait(), 0));
}

TEST(NamedLockTest, AHoldInThisProcessExcludesOtherProcessesUntilGivenBack) {
  const std::string name = UniqueName("process");
  TNamedLock lock(name);
  ASSERT_TRUE(lock.Wait(0ms));
  {
    ChildProcess other({"try", name, "200"});
    EXPECT_TRUE(ExitedWith(other.Wait(), 1));
  }
  lock.Release();
  ChildProcess other({"try", name, "0"});
  EXPECT_TRUE(ExitedWith(other.Wait(), 0));
}

TEST(NamedLockTest, ALiveHolderIsNeverRobbed) {
  const std::string name = UniqueName("live");
  ChildProcess holder({"hold", name});
  ASSERT_EQ(holder.ReadLine(), "held");
  TNamedLock lock(name);
  const auto start = steady_clock::now();
  EXPECT_FALSE(lock.Wait(300ms));
  EXPECT_GE(steady_clock::now() - start, 300ms);
  ChildProcess other({"try", name, "300"});
  EXPECT_TRUE(ExitedWith(other.Wait(), 1));
}

TEST(NamedLockTest, AHolderKilledLeavesTheLockFreeAtOnce) {
  const std::string name = UniqueName("abandoned");
  ChildProcess holder({"hold", name});
  ASSERT_EQ(holder.ReadLine(), "held");
  holder.Kill();
  ASSERT_TRUE(KilledBy(holder.Wait(), SIGKILL));
  TNamedLock lock(name);
  EXPECT_TRUE(lock.Wait(1s));
  lock.Release();
}

TEST(NamedLockTest, ProcessesAddingUnderTheLockLoseNoUpdate) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  const std::string file = (fs::path(home) / "counter.ini").string();
  const std::string name = UniqueName("counter");
  std::vector<std::unique_ptr<ChildProcess>> adders;
  for (int i = 0; i < 4; ++i)
    adders.push_back(
        std::make_unique<ChildProcess>(std::vector<std::string>{"add", file, name, "200"}));
  for (auto& adder : adders) EXPECT_TRUE(ExitedWith(adder->Wait(), 0));
  EXPECT_EQ(TIniFile(file).ReadInteger("counter", "value", 0), 800);
  fs::remove(file);
}

}  // namespace
}  // namespace chorvane
