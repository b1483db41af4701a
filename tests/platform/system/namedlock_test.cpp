// test-labels: tsan
// The named lock: its folder and names, ownership within and across threads, and other processes
// that share, contend for, abandon and hold it.
#include "platform/system/namedlock.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
using testing_support::LockPlacesIn;
using testing_support::UseLockPlaces;

std::string TestHome() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "";
}

std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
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
  TNamedLock first(std::string(300, 'n') + "1");
  ASSERT_TRUE(first.Wait(0ms));
  ChildProcess other({"try", std::string(300, 'n') + "2", "0"});
  EXPECT_TRUE(ExitedWith(other.Wait(), 0));
  first.Release();
}

TEST(NamedLockTest, LockFilesLiveInAPrivateFolderOfTheUser) {
  const std::string runtime = TestHome() + "/runtime";
  EXPECT_EQ(NamedLockFolder(), runtime + "/chorvane");
  TNamedLock lock(UniqueName("file"));
  lock.Open();
  EXPECT_TRUE(fs::is_regular_file(runtime + "/chorvane/" + lock.Name() + ".lock"));
  struct stat status {};
  ASSERT_EQ(::lstat((runtime + "/chorvane").c_str(), &status), 0);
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
  const std::string savedRuntime = std::getenv("XDG_RUNTIME_DIR");
  ::setenv("XDG_RUNTIME_DIR", (root + "/a").c_str(), 1);
  ::setenv("TMPDIR", (root + "/a").c_str(), 1);
  ChildProcess holder({"hold", name});
  EXPECT_EQ(NamedLockFolder(), folder);
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", (root + "/b").c_str(), 1);
  const bool held = holder.ReadLine() == "held";
  ChildProcess other({"try", name, "0"});
  const int otherStatus = other.Wait();
  EXPECT_EQ(NamedLockFolder(), folder);
  ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
  ::unsetenv("TMPDIR");
  ASSERT_TRUE(held);
  EXPECT_TRUE(ExitedWith(otherStatus, 1));
  EXPECT_TRUE(fs::is_empty(root + "/a"));
  EXPECT_TRUE(fs::is_empty(root + "/b"));
}

// The lock folder chosen from the runtime folder, the home and the temporary folder, each of
// which may be missing or not fit; another user may have made any of them.
class NamedLockFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "chorvane-lockdir-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    places_ = {root_ + "/runtime", root_ + "/home", root_ + "/tmp"};
    fs::create_directory(places_.temporary);
    UseLockPlaces(places_);
    folder_ = places_.temporary + "/chorvane-" + std::to_string(::geteuid());
  }
  void TearDown() override {
    UseLockPlaces(LockPlacesIn(TestHome()));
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
  std::string root_, folder_;
  NamedLockPlaces places_;
};

TEST_F(NamedLockFolderTest, IsChosenFromTheRuntimeFolderElseTheHomeElseTheTemporaryFolder) {
  const auto runtime = [&] { return places_.runtime + "/chorvane"; };
  const auto home = [&] { return places_.home + "/.cache/chorvane"; };
  const auto temporary = [&] { return folder_; };
  const auto owner = fs::perms::owner_all;
  const struct {
    const char* what;
    std::function<bool()> make;  // false where it cannot be done here
    std::function<std::string()> chosen;
  } cases[] = {
      {"a private runtime folder", [&] { return MakeFolder(places_.runtime, owner); }, runtime},
      {"no runtime folder", [&] { return MakeFolder(places_.home, owner); }, home},
      {"a runtime folder others may enter",
       [&] {
         return MakeFolder(places_.runtime, owner | fs::perms::others_exec) &&
                MakeFolder(places_.home, owner);
       },
       home},
      {"a runtime folder of another user",
       [&] { return MakeFolder(places_.runtime, owner, true) && MakeFolder(places_.home, owner); },
       home},
      {"a link to a private folder as the runtime folder",
       [&] {
         fs::create_directory_symlink(places_.home, places_.runtime);
         return MakeFolder(places_.home, owner);
       },
       home},
      {"a home others may read",
       [&] {
         return MakeFolder(places_.home,
                           fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
       },
       home},
      {"no runtime folder and no home", [] { return true; }, temporary},
      {"a home others may write to",
       [&] { return MakeFolder(places_.home, owner | fs::perms::others_all); }, temporary},
      {"a home of another user", [&] { return MakeFolder(places_.home, owner, true); }, temporary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& place : {places_.runtime, places_.home, places_.temporary}) {
      fs::remove_all(place);
    }
    fs::create_directory(places_.temporary);
    if (!c.make()) continue;
    EXPECT_EQ(NamedLockFolder(), c.chosen());
    TNamedLock lock(UniqueName("chosen"));
    EXPECT_TRUE(lock.Wait(0ms));
    EXPECT_TRUE(fs::is_regular_file(c.chosen() + "/" + lock.Name() + ".lock"));
  }
}

// Another user can make the folder in the temporary folder first; the home is used before it.
TEST_F(NamedLockFolderTest, AFolderThatAnotherUserMadeInTheTemporaryFolderStopsNothing) {
  ASSERT_TRUE(MakeFolder(places_.home, fs::perms::owner_all));
  MakeFolder(folder_, fs::perms::all, true);  // others may enter, at least
  TNamedLock lock(UniqueName("preempted"));
  EXPECT_TRUE(lock.Wait(0ms));
  EXPECT_EQ(NamedLockFolder(), places_.home + "/.cache/chorvane");
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(NamedLockFolderTest, IsRefusedWhenSomethingElseStandsInItsPlace) {
  const std::string temporary = places_.temporary;
  fs::create_directory(temporary + "/elsewhere");
  const struct {
    const char* what;
    std::function<bool()> plant;  // false where it cannot be done here
  } cases[] = {
      {"a link to a folder",
       [&] {
         fs::create_directory_symlink(temporary + "/elsewhere", folder_);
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
    // Only where neither the runtime folder nor the home can be had: loudly, naming the folder.
    try {
      NamedLockFolder();
      ADD_FAILURE() << "no error";
    } catch (const ENamedLockError& error) {
      EXPECT_NE(error.Message().find(folder_), std::string::npos) << error.Message();
    }
    TNamedLock lock("x");
    EXPECT_THROW(lock.Wait(0ms), ENamedLockError);
    EXPECT_FALSE(fs::exists(temporary + "/elsewhere/x.lock"));
  }
}

// A name's lock file stays open after its objects close, and is used again only while it is the
// file that other processes open by the name, in a folder that still passes every check.
TEST_F(NamedLockFolderTest, AnIdleLockFileIsUsedAgainOnlyWhileItStillStandsInItsCheckedFolder) {
  const std::string temporary = places_.temporary;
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
         fs::rename(folder_, temporary + "/moved");
         fs::create_directory_symlink(temporary + "/moved", folder_);
       },
       true},
      {"the folder opened to others",
       [&] { fs::permissions(folder_, fs::perms::group_exec, fs::perm_options::add); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    fs::remove_all(temporary + "/moved");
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

// The count of tickets drawn, at the start of the lock file's contents.
std::uint64_t TicketsDrawn(const std::string& name) {
  const std::string bytes = ReadAll(NamedLockFolder() + "/" + name + ".lock");
  std::uint64_t count = 0;
  for (std::size_t i = std::min<std::size_t>(bytes.size(), 8); i-- > 0;)
    count = count << 8 | static_cast<unsigned char>(bytes[i]);
  return count;
}

bool WaitForTickets(const std::string& name, std::uint64_t count) {
  const auto deadline = steady_clock::now() + 30s;
  while (TicketsDrawn(name) < count) {
    if (steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(NamedLockTest, ProcessesWaitingGetTheLockInTheOrderTheyCame) {
  const std::string name = UniqueName("order");
  const std::string record = TestHome() + "/" + name + ".order";
  ChildProcess holder({"hold", name});
  ASSERT_EQ(holder.ReadLine(), "held");
  const std::uint64_t drawn = TicketsDrawn(name);
  std::vector<std::unique_ptr<ChildProcess>> waiters;
  for (const char* tag : {"a", "b", "c", "d"}) {
    waiters.push_back(
        std::make_unique<ChildProcess>(std::vector<std::string>{"queue", name, record, tag}));
    ASSERT_TRUE(WaitForTickets(name, drawn + waiters.size())) << tag;
  }
  holder.Kill();
  for (auto& waiter : waiters) EXPECT_TRUE(ExitedWith(waiter->Wait(), 0));
  EXPECT_EQ(ReadAll(record), "a\nb\nc\nd\n");
  fs::remove(record);
}

// The holder giving the lock back and asking again at once, as a batch of settings accesses
// does, comes after a process that was queued meanwhile: a lock free of other holders is taken
// directly only while nobody waits.
TEST(NamedLockTest, ANewcomerDoesNotGoBeforeAProcessAlreadyQueued) {
  const std::string name = UniqueName("newcomer");
  const std::string record = TestHome() + "/" + name + ".order";
  TNamedLock lock(name);
  ASSERT_TRUE(lock.Wait(1s));
  const std::uint64_t drawn = TicketsDrawn(name);
  ChildProcess queued({"queue", name, record, "queued"});
  ASSERT_TRUE(WaitForTickets(name, drawn + 1));
  lock.Release();
  ASSERT_TRUE(lock.Wait(30s));
  std::ofstream(record, std::ios::app) << "newcomer\n";
  lock.Release();
  EXPECT_TRUE(ExitedWith(queued.Wait(), 0));
  EXPECT_EQ(ReadAll(record), "queued\nnewcomer\n");
  fs::remove(record);
}

// A waiter that gives up or dies in the queue holds up no one behind it, and lets no one in
// beside the holder.
TEST(NamedLockTest, AWaiterLeavingTheQueueHoldsUpNoOne) {
  const std::string name = UniqueName("leaving");
  ChildProcess holder({"hold", name});
  ASSERT_EQ(holder.ReadLine(), "held");
  const std::uint64_t drawn = TicketsDrawn(name);
  ChildProcess dying({"try", name, "60000"});
  ASSERT_TRUE(WaitForTickets(name, drawn + 1));
  ChildProcess givingUp({"try", name, "300"});
  ASSERT_TRUE(WaitForTickets(name, drawn + 2));
  TNamedLock lock(name);
  EXPECT_FALSE(lock.Wait(200ms));  // the holder is still there
  dying.Kill();
  EXPECT_TRUE(ExitedWith(givingUp.Wait(), 1));
  holder.Kill();
  EXPECT_TRUE(lock.Wait(5s));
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
