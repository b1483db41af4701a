// The record of rung hours: each hour of each day claimed once, by one of any number of processes,
// in a file that outlives them, is replaced whole, and is never read as empty when it cannot be
// read.
#include "platform/system/hourclaim.h"

#include "platform/system/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace chorvane {
namespace {

// The arguments follow the order of a line in the record: day 2026-12-15, hour 10, time 10:00:50
// and process 4242 are written as "2026-12-15 10 10:00:50 4242".
THourClaim Claim(const std::string& day, int hour, const std::string& time, long long process) {
  return THourClaim{day, hour, time, process};
}

class HourClaimTest : public testing::Test {
 protected:
  void SetUp() override {
    // The running test's name keeps the folders of different tests apart. HOME has to be set,
    // since a path cannot be built from a null pointer.
    folder = std::filesystem::path(std::getenv("HOME")) /
             testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(folder);
    file = (folder / "VELKIT.RUNG").string();
  }
  void TearDown() override {
    std::error_code ignored;
    // One of the error cases takes write permission from this folder, and without it the entries
    // could not be removed.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(folder, ignored);
  }
  // A file that is missing or cannot be opened gives an empty string here, not an error.
  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path folder;
  std::string file;
};

TEST_F(HourClaimTest, EachHourOfEachDayIsClaimedOnceAndTheEarlierClaimIsAnswered) {
  EXPECT_EQ(FindHourClaim(file, "2026-12-15", 10), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(file)) << "looking creates nothing";

  // No value means that the hour now belongs to the caller; a value is the claim that was there
  // first. FindHourClaim reads the other way round, with no value for an hour still free.
  EXPECT_EQ(ClaimHour(file, Claim("2026-12-15", 10, "10:00:50", 4242)), std::nullopt);
  const std::optional<THourClaim> earlier =
      ClaimHour(file, Claim("2026-12-15", 10, "10:01:40", 777));
  ASSERT_TRUE(earlier.has_value());
  EXPECT_EQ(earlier->time, "10:00:50");
  EXPECT_EQ(earlier->process, 4242);
  // Day and hour together make the key: process 777 lost hour 10 of the 15th but gets hour 11, and
  // hour 10 of the next day.
  EXPECT_EQ(ClaimHour(file, Claim("2026-12-15", 11, "11:00:10", 777)), std::nullopt);
  EXPECT_EQ(ClaimHour(file, Claim("2026-12-16", 10, "10:00:30", 777)), std::nullopt);

  const std::optional<THourClaim> found = FindHourClaim(file, "2026-12-15", 10);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->process, 4242);
  EXPECT_EQ(FindHourClaim(file, "2026-12-15", 12), std::nullopt);
  // The refused claim of 10:01:40 has left no line.
  EXPECT_EQ(
      Bytes(file),
      "2026-12-15 10 10:00:50 4242\n2026-12-15 11 11:00:10 777\n2026-12-16 10 10:00:30 777\n");
}

TEST_F(HourClaimTest, AClaimReplacesTheRecordWholeAndLeavesOnlyItsWeekAndItsOwnLines) {
  // The week is counted from the day being claimed, in both directions: for the 15th, the 8th to
  // the 22nd stay. Lines that do not parse go as well, among them hour 24 and the 30th of
  // February.
  std::ofstream(file, std::ios::binary)
      << "2026-12-07 9 09:00:10 1\n"    // eight days before: dropped
      << "2026-12-08 9 09:00:10 2\r\n"  // seven days before: kept, written with a plain line end
      << "not a line of the record\n"
      << "2026-12-15 24 10:00:10 3\n"
      << "2026-02-30 10 10:00:10 4\n"
      << "2026-12-18 21 21:00:10 5\n"
      << "2026-12-23 6 06:00:10 6\n"  // eight days after: dropped
      << "2026-12-22 6 06:00:10 7";   // seven days after, without a line end: kept
  // Whoever still reads the old record reads it whole: the new one is another file.
  const int before = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  // The open descriptor keeps the old file readable after another file has taken its name.
  ASSERT_GE(before, 0);
  const std::string old = Bytes(file);
  // A temporary file that a writer killed before its rename left; the settings file's are not ours.
  std::ofstream(folder / ".VELKIT.RUNG.tmp-a1B2c3") << "2026-12-15 10 10:00:10 9\n";
  // Same pattern with another file's name, so a cleanup that removed every temporary file in the
  // folder would be noticed below.
  std::ofstream(folder / ".VELKIT.INI.tmp-a1B2c3d4") << "";

  // The leftover temporary file names this very hour for process 9. The claim still succeeds, so
  // that file does not count as part of the record.
  EXPECT_EQ(ClaimHour(file, Claim("2026-12-15", 10, "10:00:20", 8)), std::nullopt);

  // Kept lines stay in their order and the new claim goes last, even behind later days.
  EXPECT_EQ(Bytes(file),
            "2026-12-08 9 09:00:10 2\n2026-12-18 21 21:00:10 5\n2026-12-22 6 06:00:10 7\n"
            "2026-12-15 10 10:00:20 8\n");
  // One byte larger than the old content, so that a line appended to the old file would show up as
  // a longer read.
  std::string seen(old.size() + 1, '\0');
  EXPECT_EQ(::pread(before, seen.data(), seen.size(), 0), static_cast<ssize_t>(old.size()));
  EXPECT_EQ(seen.substr(0, old.size()), old);
  ::close(before);

  // Put on disk once the chime has played, which also clears what killed writers left.
  EXPECT_TRUE(FlushHourClaims(file));
  EXPECT_FALSE(std::filesystem::exists(folder / ".VELKIT.RUNG.tmp-a1B2c3"));
  EXPECT_TRUE(std::filesystem::exists(folder / ".VELKIT.INI.tmp-a1B2c3d4"));
  // The claim is still found after the flush, which must clear leftovers without touching the
  // record.
  EXPECT_EQ(FindHourClaim(file, "2026-12-15", 10)->process, 8);
}

TEST_F(HourClaimTest, AMissingFolderIsCreated) {
  const std::string nested = (folder / "new" / "config" / "VELKIT.RUNG").string();
  EXPECT_EQ(ClaimHour(nested, Claim("2026-12-15", 7, "07:00:20", 8)), std::nullopt);
  // The hour is written without a leading zero, unlike the time beside it.
  EXPECT_EQ(Bytes(nested), "2026-12-15 7 07:00:20 8\n");
}

TEST_F(HourClaimTest, ARecordThatCannotBeReadOrWrittenIsAnErrorNamingItNeverAnEmptyRecord) {
  struct Case {
    const char* what;
    std::function<std::string()> make;  // answers the record's name
    bool findFails;                     // looking fails too, not only claiming
    bool needsNonRoot;                  // permissions bind only other users than root
  };
  const Case cases[] = {
      {"a folder in its place",
       [this] {
         std::filesystem::create_directories(file);
         return file;
       },
       true, false},
      {"a file nobody may read",
       [this] {
         // The unreadable file already grants hour 10 to process 9; taking it for empty would give
         // the same hour away twice.
         std::ofstream(file) << "2026-12-15 10 10:00:10 9\n";
         std::filesystem::permissions(file, std::filesystem::perms::none);
         return file;
       },
       true, true},
      {"a file where its folder should be",
       [this] {
         // Nothing can exist below a file, so looking finds no claim and does not fail, while
         // claiming has to create the folder and cannot.
         std::ofstream(folder / "blocker") << "";
         return (folder / "blocker" / "VELKIT.RUNG").string();
       },
       false, false},
      {"a folder that refuses new files",
       [this] {
         std::filesystem::permissions(
             folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
         return file;
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsNonRoot && ::geteuid() == 0) continue;
    // A fresh folder for each case, before make runs: the first case leaves a folder under the
    // record's own name, and others leave files or permissions that would decide the next result.
    TearDown();
    SetUp();
    const std::string name = c.make();
    try {
      ClaimHour(name, Claim("2026-12-15", 10, "10:00:20", 8));
      ADD_FAILURE() << "claimed";
    } catch (const EHourClaimError& error) {
      // Compared by the last part of the name only, so the message may give the path in full or
      // not.
      EXPECT_NE(error.Message().find(ExtractFileName(name)), std::string::npos) << error.Message();
    }
    if (c.findFails)
      EXPECT_THROW(FindHourClaim(name, "2026-12-15", 10), EHourClaimError);
    else
      EXPECT_EQ(FindHourClaim(name, "2026-12-15", 10), std::nullopt);
  }
}

// Runs body in a child process, which exits with what body answers; the child ends after a minute
// at the latest, so that a stuck one cannot hold the test.
pid_t Child(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(60);
    int status = 100;
    // An exception must not leave the child, or it would carry on as a second copy of the test
    // run. Ending through _exit also skips the exit handlers and buffered output inherited from
    // the parent.
    try {
      status = body();
    } catch (...) {
      status = 101;
    }
    ::_exit(status);
  }
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  // A signal can interrupt the wait, which is then repeated. The result is the raw status, to be
  // read with WIFEXITED and its relatives.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST_F(HourClaimTest, ProcessesClaimingTheSameHoursAtOnceClaimEachHourOnce) {
  constexpr int kProcesses = 6;
  constexpr int kFirstHour = 6, kLastHour = 21;
  // A starting gate: the children block on this pipe until the last one has been forked, so that
  // their claims really overlap.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i)
    children.push_back(Child([&] {
      ::close(go[1]);
      char byte;
      // Takes exactly one byte, leaving the others theirs. If the parent gives up and closes its
      // end, the read returns 0 and the child ends with 102.
      if (::read(go[0], &byte, 1) != 1) return 102;
      int won = 0;
      for (int hour = kFirstHour; hour <= kLastHour; ++hour)
        if (!ClaimHour(file, Claim("2026-12-15", hour, "00:00:01", ::getpid()))) ++won;
      return won;
    }));
  ::close(go[0]);
  // One byte for each child, written only after the loop that forks them.
  const std::string start(kProcesses, 'g');
  ASSERT_EQ(::write(go[1], start.data(), start.size()), kProcesses);
  ::close(go[1]);
  std::map<long long, int> wonBy;
  for (pid_t child : children) {
    const int status = WaitFor(child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    // A child can win at most 21 - 6 + 1 = 16 hours, so the failure codes from 100 up cannot be
    // mistaken for a count.
    ASSERT_LE(WEXITSTATUS(status), kLastHour - kFirstHour + 1) << "failed";
    wonBy[child] = WEXITSTATUS(status);
  }
  int claimed = 0;
  for (int hour = kFirstHour; hour <= kLastHour; ++hour) {
    const std::optional<THourClaim> claim = FindHourClaim(file, "2026-12-15", hour);
    ASSERT_TRUE(claim.has_value()) << hour;
    ASSERT_EQ(wonBy.count(claim->process), 1u) << "claimed by one of the children";
    // Takes one from the wins the child reported for every hour the record gives it. A child that
    // answered 5 must hold 5 hours to end at 0; if two were told they had won the same hour, one
    // of them would stay at 1.
    --wonBy[claim->process];
    ++claimed;
  }
  EXPECT_EQ(claimed, kLastHour - kFirstHour + 1);
  for (const auto& [child, left] : wonBy)
    EXPECT_EQ(left, 0) << "process " << child << " answered more claims than it holds";
}

TEST_F(HourClaimTest, AHolderKilledWhileHoldingTheLockLeavesTheRecordFreeAtOnce) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = Child([&] {
    // The lock is taken on the record file itself. An flock lasts as long as its open file does,
    // so the kernel drops it with the process, without any cleanup by the holder.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 102;
    if (::write(ready[1], "h", 1) != 1) return 103;
    ::pause();
    return 0;
  });
  ::close(ready[1]);
  char byte;
  // Waits until the child has the lock; killed earlier, it would have held nothing and the test
  // would show nothing. The parent's write end is closed already, so a child that fails ends this
  // read instead of blocking it.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::kill(holder, SIGKILL);
  // Once the child has been waited for, its descriptors are closed and the lock is gone.
  const int status = WaitFor(holder);
  ASSERT_TRUE(WIFSIGNALED(status));

  // The holder left an empty file behind, which can be read and counts as a record without claims.
  EXPECT_EQ(ClaimHour(file, Claim("2026-12-15", 11, "11:00:20", 8)), std::nullopt);
}

}  // namespace
}  // namespace chorvane
