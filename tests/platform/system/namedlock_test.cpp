// test-labels: tsan
// The named lock: its folder and names, ownership within and across threads, and other processes
// that share, contend for, abandon and hold it, and a lock the system refuses.
#include "platform/system/namedlock.h"
#include "platform/system/namedlock_testing.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

#include "platform/system/files.h"
#include "platform/system/profilefile.h"
#include "tests/platform/system/childprocess.h"
#include "tests/platform/system/lockplaces.h"

namespace chorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing_support::ChildProcess;
using testing_support::ExitedWith;
using testing_support::KilledBy;

std::string TestHome() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "";
}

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
  // Appended rather than joined with +, which g++ 12 at -O1 takes for an out-of-bounds copy.
  std::string firstName(300, 'n');
  firstName.append("1");
  std::string secondName(300, 'n');
  secondName.append("2");
  TNamedLock first(firstName);
  ASSERT_TRUE(first.Wait(0ms));
  ChildProcess other({"try", secondName, "0"});
  EXPECT_TRUE(ExitedWith(other.Wait(), 0));
  first.Release();
}

TEST(NamedLockTest, LockFilesLiveInAPrivateFolderOfTheUser) {
  const std::string folder = TestHome() + "/.cache/chorvane";
  EXPECT_EQ(NamedLockFolder(), folder);
  TNamedLock lock(UniqueName("file"));
  lock.Open();
  EXPECT_TRUE(fs::is_regular_file(folder + "/" + lock.Name() + ".lock"));
  struct stat status {};
  ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

// Processes of one user started with different environments (a cron job, an ssh session, the
// user service beside the desktop) must take the same lock.
TEST(NamedLockTest, TheEnvironmentDoesNotChooseTheLock) {
  const std::string name = UniqueName("environment");
  const std::string root = TestHome() + "/environments";
  fs::create_directories(root + "/a");
  fs::create_directories(root + "/b");
  fs::permissions(root + "/a", fs::perms::owner_all);
  const std::string folder = NamedLockFolder();
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  ASSERT_NE(runtime, nullptr);
  const std::string savedRuntime = runtime;
  const std::string savedHome = TestHome();
  ::setenv("XDG_RUNTIME_DIR", (root + "/a").c_str(), 1);
  ::setenv("TMPDIR", (root + "/a").c_str(), 1);
  ::setenv("HOME", (root + "/a").c_str(), 1);
  ChildProcess holder({"hold", name});
  EXPECT_EQ(NamedLockFolder(), folder);
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", (root + "/b").c_str(), 1);
  ::setenv("HOME", (root + "/b").c_str(), 1);
  const bool held = holder.ReadLine() == "held";
  ChildProcess other({"try", name, "0"});
  const int otherStatus = other.Wait();
  EXPECT_EQ(NamedLockFolder(), folder);
  ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
  ::setenv("HOME", savedHome.c_str(), 1);
  ::unsetenv("TMPDIR");
  ASSERT_TRUE(held);
  EXPECT_TRUE(ExitedWith(otherStatus, 1));
  EXPECT_TRUE(fs::is_empty(root + "/a"));
  EXPECT_TRUE(fs::is_empty(root + "/b"));
}

// The lock folder is ".cache/chorvane" in the home, or nothing: a second place would be a second
// lock. What stands in its way is refused loudly, naming the folder.
class NamedLockFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "chorvane-lockdir-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    home_ = root_ + "/home";
    folder_ = home_ + "/.cache/chorvane";
    lockHome_ = testing_support::ReplaceLockHome(home_);
  }
  void TearDown() override {
    lockHome_ = TScopedRestore({});
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // A folder with these permissions, of another user where otherUser; false where that cannot
  // be done here.
  static bool MakeFolder(const std::string& path, fs::perms perms, bool otherUser = false) {
    fs::create_directories(path);
    fs::permissions(path, perms);
    return !otherUser || ::chown(path.c_str(), ::geteuid() == 0 ? 65534 : 0, -1) == 0;
  }
  std::string root_, home_, folder_;
  TScopedRestore lockHome_{{}};
};

TEST_F(NamedLockFolderTest, IsMadeInTheHomeWhereMissingAndFollowsTheUsersOwnCacheLink) {
  const auto owner = fs::perms::owner_all;
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a private home", [&] { MakeFolder(home_, owner); }},
      {"a home others may read",
       [&] {
         MakeFolder(home_, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
       }},
      {"a cache that is a link to a folder of the user",
       [&] {
         MakeFolder(home_, owner);
         MakeFolder(root_ + "/elsewhere", owner);
         fs::create_directory_symlink(root_ + "/elsewhere", home_ + "/.cache");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home_);
    fs::remove_all(root_ + "/elsewhere");
    c.make();
    EXPECT_EQ(NamedLockFolder(), folder_);
    TNamedLock lock(UniqueName("made"));
    EXPECT_TRUE(lock.Wait(0ms));
    EXPECT_TRUE(fs::is_regular_file(folder_ + "/" + lock.Name() + ".lock"));
    EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, owner);
  }
}

TEST_F(NamedLockFolderTest, IsRefusedWhenSomethingElseStandsInItsPlace) {
  const auto owner = fs::perms::owner_all;
  const struct {
    const char* what;
    std::function<bool()> plant;  // false where it cannot be done here
    std::string named;            // the folder the message names
  } cases[] = {
      {"no home", [] { return true; }, home_},
      {"a home others may write to",
       [&] { return MakeFolder(home_, owner | fs::perms::others_all); }, home_},
      {"a home of another user", [&] { return MakeFolder(home_, owner, true); }, home_},
      {"a cache others may write to",
       [&] { return MakeFolder(home_ + "/.cache", owner | fs::perms::group_write); },
       home_ + "/.cache"},
      {"a link to a folder as the lock folder",
       [&] {
         MakeFolder(home_ + "/.cache", owner);
         MakeFolder(root_ + "/elsewhere", owner);
         fs::create_directory_symlink(root_ + "/elsewhere", folder_);
         return true;
       },
       folder_},
      {"a file as the lock folder",
       [&] {
         MakeFolder(home_ + "/.cache", owner);
         return static_cast<bool>(std::ofstream(folder_) << "x");
       },
       folder_},
      {"a lock folder others may enter",
       [&] { return MakeFolder(folder_, owner | fs::perms::group_read | fs::perms::group_exec); },
       folder_},
      {"a lock folder of another user", [&] { return MakeFolder(folder_, owner, true); }, folder_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home_);
    fs::remove_all(root_ + "/elsewhere");
    if (c.what != std::string("no home")) MakeFolder(home_, owner);
    if (!c.plant()) continue;
    try {
      NamedLockFolder();
      ADD_FAILURE() << "no error";
    } catch (const ENamedLockError& error) {
      EXPECT_NE(error.Message().find(c.named), std::string::npos) << error.Message();
    }
    TNamedLock lock("x");
    EXPECT_THROW(lock.Wait(0ms), ENamedLockError);
    EXPECT_FALSE(fs::exists(root_ + "/elsewhere/x.lock"));
  }
}

// A forked child shares the parent's open lock file, and with it the parent's lock: it must open
// its own, and then wait for the parent like any other process.
TEST(NamedLockTest, AForkedChildOpensItsOwnLockFileAndWaitsForItsParent) {
  const std::string name = UniqueName("forked");
  TNamedLock held(name);
  ASSERT_TRUE(held.Wait(0ms));
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TNamedLock lock(name);
    char held = lock.Wait(0ms) ? 'y' : 'n';
    if (held == 'n') held = lock.Wait(30s) ? 'l' : 'n';  // once the parent lets go
    if (::write(pipeEnds[1], &held, 1) != 1) ::_exit(2);
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::this_thread::sleep_for(100ms);
  held.Release();
  char got = 0;
  EXPECT_EQ(::read(pipeEnds[0], &got, 1), 1);
  ::close(pipeEnds[0]);
  EXPECT_EQ(got, 'l');
  ::waitpid(child, nullptr, 0);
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

// A lock file removed while its lock is held: a newcomer creates and locks a new one, and a
// process that opened the old one before must not take it as free once its holder goes.
TEST(NamedLockTest, ALockFileRemovedMeanwhileIsOpenedAfreshBeforeItCounts) {
  for (const milliseconds timeout : {0ms, 300ms}) {
    SCOPED_TRACE(timeout.count());
    const std::string name = UniqueName("removed") + std::to_string(timeout.count());
    TNamedLock lock(name);
    lock.Open();
    auto first = std::make_unique<ChildProcess>(std::vector<std::string>{"hold", name});
    ASSERT_EQ(first->ReadLine(), "held");
    fs::remove(NamedLockFolder() + "/" + name + ".lock");
    ChildProcess second({"hold", name});
    ASSERT_EQ(second.ReadLine(), "held");
    first.reset();  // killed: the old file is free now
    EXPECT_FALSE(lock.Wait(timeout));
    second.Kill();
    second.Wait();
    EXPECT_TRUE(lock.Wait(5s));
    lock.Release();
  }
}

// A lock that cannot be had for another reason than a holder (a file system without locks) says
// so at once, with the system's reason, instead of waiting and timing out.
TEST(NamedLockTest, ALockTheFileSystemRefusesRaisesWithTheSystemsReason) {
  const std::string name = UniqueName("refused");
  for (const int error : {ENOLCK, EINVAL}) {
    SCOPED_TRACE(error);
    TNamedLock lock(name);
    const auto start = steady_clock::now();
    {
      const TScopedRestore refused = ReplaceNamedLockFailure(error);
      try {
        lock.Wait(30s);
        ADD_FAILURE() << "no error";
      } catch (const ENamedLockError& failure) {
        EXPECT_EQ(failure.Code(), error);
        EXPECT_NE(failure.Message().find(SysErrorMessage(error)), std::string::npos)
            << failure.Message();
      }
    }
    EXPECT_LT(steady_clock::now() - start, 20s);  // not the whole wait
    EXPECT_TRUE(lock.Wait(0ms));                  // and nothing of the attempt is left held
    lock.Release();
  }
}

// A waiter blocks in the kernel: a process waiting a second for a held lock sleeps a few times in
// all (a poller sleeps hundreds of times), and takes the lock once it is free.
TEST(NamedLockTest, WaitersSleepInTheKernelUntilTheLockIsFree) {
  const std::string name = UniqueName("sleeping");
  TNamedLock lock(name);
  ASSERT_TRUE(lock.Wait(0ms));
  struct rusage before {};
  ::getrusage(RUSAGE_CHILDREN, &before);
  ChildProcess waiter({"try", name, "1000"});
  EXPECT_TRUE(ExitedWith(waiter.Wait(), 1));
  struct rusage after {};
  ::getrusage(RUSAGE_CHILDREN, &after);
  EXPECT_LT(after.ru_nvcsw - before.ru_nvcsw, 50);
  ChildProcess taker({"try", name, "60000"});
  std::this_thread::sleep_for(100ms);
  lock.Release();
  EXPECT_TRUE(ExitedWith(taker.Wait(), 0));
}

// A wait that timed out leaves its kernel call behind; once the holder goes, that call lets the
// lock go at once, to this process and to others.
TEST(NamedLockTest, AWaitThatTimedOutHoldsNothingOnceTheHolderGoes) {
  const std::string name = UniqueName("timedout");
  ChildProcess holder({"hold", name});
  ASSERT_EQ(holder.ReadLine(), "held");
  TNamedLock lock(name);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(lock.Wait(20ms));
  holder.Kill();
  holder.Wait();
  ChildProcess other({"try", name, "30000"});
  EXPECT_TRUE(ExitedWith(other.Wait(), 0));
  EXPECT_TRUE(lock.Wait(30s));
  ChildProcess excluded({"try", name, "0"});
  EXPECT_TRUE(ExitedWith(excluded.Wait(), 1));
  lock.Release();
}

TEST(NamedLockTest, ProcessesAddingUnderTheLockLoseNoUpdate) {
  const std::string file = (fs::path(TestHome()) / "counter.ini").string();
  const std::string name = UniqueName("counter");
  std::vector<std::unique_ptr<ChildProcess>> adders;
  for (int i = 0; i < 4; ++i)
    adders.push_back(
        std::make_unique<ChildProcess>(std::vector<std::string>{"add", file, name, "200"}));
  std::vector<long long> waits;
  for (auto& adder : adders) {
    for (std::string line; !(line = adder->ReadLine()).empty();) waits.push_back(std::stoll(line));
    EXPECT_TRUE(ExitedWith(adder->Wait(), 0));
  }
  EXPECT_EQ(TIniFile(file).ReadInteger("counter", "value", 0), 800);
  ASSERT_EQ(waits.size(), 800u);
  std::sort(waits.begin(), waits.end());
  // For the record: the machine's load decides these, so they are reported, not bounded.
  RecordProperty("wait_p50_us", std::to_string(waits[399]));
  RecordProperty("wait_p99_us", std::to_string(waits[791]));
  RecordProperty("wait_max_us", std::to_string(waits.back()));
  std::printf("waits for the lock: p50 %lld us, p99 %lld us, max %lld us\n", waits[399], waits[791],
              waits.back());
  fs::remove(file);
}

}  // namespace
}  // namespace chorvane
