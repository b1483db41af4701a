// Settings files on disk: reads, writes that keep every other byte, the file's mode and owner, and
// refusals that leave the file as it was; a writer killed at any step of a write.
#include "platform/system/profilefile.h"
#include "platform/system/profilefile_testing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/files.h"
#include "platform/system/profiletext.h"
#include "tests/platform/system/childprocess.h"

namespace chorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing_support::ChildProcess;
using testing_support::KilledBy;

constexpr uid_t kNobody = 65534;

class ProfileFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "chorvane-profile-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    file_ = (root_ / "VELKIT.INI").string();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
  }

  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static struct stat Status(const std::string& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status;
  }
  // Every entry of the folder but the settings file: what a write may leave behind.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_))
      if (entry.path().filename() != "VELKIT.INI") names.push_back(entry.path().filename());
    return names;
  }
  // What the child pid wrote to the pipe ends before it ended.
  static std::string ChildOutcome(pid_t pid, int ends[2]) {
    ::close(ends[1]);
    std::string outcome;
    char buffer[512];
    for (ssize_t count; (count = ::read(ends[0], buffer, sizeof buffer)) > 0;)
      outcome.append(buffer, static_cast<std::size_t>(count));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return outcome;
  }
  // Runs write in a child process that, when this one is root, runs as the user nobody, for
  // whom folder permissions count; the child's outcome comes back as text.
  std::string AsUnprivileged(const std::function<void()>& write) const {
    int ends[2];
    if (::pipe(ends) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ends[0]);
      std::string outcome = "written";
      if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
        outcome = "could not become nobody";
      else
        try {
          write();
        } catch (const std::exception& error) {
          outcome = error.what();
        }
      (void)!::write(ends[1], outcome.data(), outcome.size());
      ::_exit(0);
    }
    return ChildOutcome(pid, ends);
  }

  // Runs write as AsUnprivileged does, in a child process of its own mount namespace where a
  // file system of two pages (8 KiB) lies over a new folder: prepare fills it as root and names the
  // file, to which the folder then refuses new files; "<file>" stands for it in the outcome.
  std::string AsUnprivilegedOn(const std::function<std::string(const std::string&)>& prepare,
                               const std::function<std::string(const std::string&)>& write) const {
    const std::string folder = (root_ / "small").string();
    fs::create_directory(folder);
    int ends[2];
    if (::pipe(ends) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ends[0]);
      std::string outcome;
      if (::unshare(CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=8k") != 0) {
        outcome = "skip: no small file system: " + SysErrorMessage(errno);
      } else {
        const std::string file = prepare(folder);
        if (::chown(root_.c_str(), kNobody, kNobody) != 0 ||
            ::chown(file.c_str(), kNobody, kNobody) != 0 ||
            ::chown(folder.c_str(), kNobody, kNobody) != 0 || ::chmod(folder.c_str(), 0555) != 0 ||
            ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
          outcome = "could not become nobody";
        } else {
          outcome = write(file);
          for (std::size_t at; (at = outcome.find(file)) != std::string::npos;)
            outcome.replace(at, file.size(), "<file>");
        }
      }
      (void)!::write(ends[1], outcome.data(), outcome.size());
      ::_exit(0);
    }
    return ChildOutcome(pid, ends);
  }

  fs::path root_;
  std::string file_;
};

TEST_F(ProfileFileTest, ReadsGiveTheValueOrTheDefault) {
  const std::string longValue(1 << 20, 'v');
  Put(file_, "[s]\r\nname= Chorvane \r\nempty=\r\nlong=" + longValue +
                 "\r\nhex=0x1F\r\n"
                 "HEXLOWER=0xff\r\nnegative=-5\r\njunk=12abc\r\nbare0x=0x\r\nbadhex=0xZZ\r\n"
                 "big=0x100000000\r\nblank= 7\r\n");
  const TIniFile profile(file_);

  EXPECT_EQ(profile.ReadString("S", "NAME", "default"), "Chorvane");
  EXPECT_EQ(profile.ReadString("s", "empty", "default"), "");
  EXPECT_EQ(profile.ReadString("s", "missing", "default"), "default");
  EXPECT_EQ(profile.ReadString("other", "name", ""), "");
  EXPECT_EQ(profile.ReadString("s", "long", ""), std::string(kMaxProfileValueLength, 'v'));

  const struct {
    const char* key;
    std::int32_t value;
  } integers[] = {
      {"hex", 31},    {"hexlower", 255}, {"negative", -5}, {"junk", 99},  {"missing", 99},
      {"bare0x", 99}, {"badhex", 99},    {"big", 99},      {"empty", 99}, {"blank", 7},
  };
  for (const auto& c : integers) EXPECT_EQ(profile.ReadInteger("s", c.key, 99), c.value) << c.key;
}

TEST_F(ProfileFileTest, OnlyAMissingFileReadsAsEmptyAndOneThatCannotBeReadRaises) {
  fs::create_directory(root_ / "folder.ini");
  ASSERT_EQ(::mkfifo((root_ / "pipe.ini").c_str(), 0600), 0);  // opening it must not hang
  Put((root_ / "plain").string(), "[s]\r\nk=1\r\n");
  for (const std::string name : {"missing.ini", "none/x.ini"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(TIniFile((root_ / name).string()).ReadString("s", "k", "default"), "default");
  }
  const struct {
    std::string name;
    std::string reason;
  } failures[] = {
      {"folder.ini", std::strerror(EISDIR)},
      {"pipe.ini", "not a regular file"},
      {"plain/x.ini", std::strerror(ENOTDIR)},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.name);
    const std::string file = (root_ / c.name).string();
    try {
      (void)TIniFile(file).ReadInteger("s", "k", 7);
      ADD_FAILURE() << "read as if empty";
    } catch (const EIniFileException& error) {
      EXPECT_EQ(std::string(error.what()), "Unable to read " + file + ": " + c.reason);
    }
  }

  // A file of another user's that this one may not read (root reads anything, so the read runs as
  // nobody then): not empty, and the reason is the system's (in the user's language, as strerror
  // gives it).
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  ::chmod((root_ / "plain").c_str(), 0);
  const std::string plain = (root_ / "plain").string();
  EXPECT_EQ(AsUnprivileged([&] { (void)TIniFile(plain).ReadString("s", "k", ""); }),
            "Unable to read " + plain + ": " + std::strerror(EACCES));
}

TEST_F(ProfileFileTest, TheFirstWriteCreatesTheFileAndLaterOnesKeepForeignLines) {
  TIniFile profile(file_);
  profile.WriteString("TfrmBells", "cbRing", "TRUE");
  EXPECT_EQ(Bytes(file_), "[TfrmBells]\r\ncbRing=TRUE\r\n");

  const std::string foreign = "; written by hand\n[Other]\nkey = kept \n\n[TFRMBELLS]\ncb8=FALSE";
  Put(file_, foreign);
  profile.WriteString("TfrmBells", "cb8", "TRUE");
  profile.WriteInteger("TfrmBells", "count", -5);
  EXPECT_EQ(Bytes(file_),
            "; written by hand\n[Other]\nkey = kept \n\n[TFRMBELLS]\ncb8=TRUE\r\ncount=-5\r\n");
  EXPECT_EQ(profile.ReadInteger("tfrmbells", "COUNT", 0), -5);
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(ProfileFileTest, AWriteKeepsTheModeAndTheOwner) {
  Put(file_, "[s]\r\nk=1\r\n");
  ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(file_.c_str(), kNobody, kNobody), 0);
  }
  const struct stat before = Status(file_);

  TIniFile(file_).WriteString("s", "k", "2");

  const struct stat after = Status(file_);
  EXPECT_EQ(Bytes(file_), "[s]\r\nk=2\r\n");
  EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not rewritten
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
}

// A value the entry already holds, as a reader reads it, leaves the file's bytes, inode and
// modification time; a new value changes only the value's bytes of a hand-spelled entry.
TEST_F(ProfileFileTest, AWriteChangesOnlyTheValueAndAValueAlreadyThereNothing) {
  const std::string hand = "; mine\n[TfrmBells]\r\n  CB12  =   T  \r\nCBRING=TRUE\r\nempty=\r\n";
  const struct {
    const char* key;
    const char* value;
    std::string after;  // hand when nothing may change
  } cases[] = {
      {"cbRing", "TRUE", hand},
      {"cb12", "T", hand},
      {"cb12", " T ", hand},
      {"empty", "", hand},
      {"cb12", "FALSE", "; mine\n[TfrmBells]\r\n  CB12  =   FALSE  \r\nCBRING=TRUE\r\nempty=\r\n"},
      {"cbRing", "FALSE", "; mine\n[TfrmBells]\r\n  CB12  =   T  \r\nCBRING=FALSE\r\nempty=\r\n"},
      {"missing", "", hand + "missing=\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    Put(file_, hand);
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), old, 0), 0);
    const struct stat before = Status(file_);
    std::vector<int> steps;
    {
      const TScopedRestore watch = WatchProfileWriteSteps([&](int step) { steps.push_back(step); });
      TIniFile(file_).WriteString("TfrmBells", c.key, c.value);
    }
    EXPECT_EQ(Bytes(file_), c.after);
    if (c.after == hand) {
      EXPECT_EQ(steps, std::vector<int>{kProfileStepReadOld});
      EXPECT_EQ(Status(file_).st_ino, before.st_ino);
      EXPECT_EQ(Status(file_).st_mtim.tv_sec, before.st_mtim.tv_sec);
    }
  }
  ASSERT_EQ(::chmod(file_.c_str(), 0444), 0);
  EXPECT_THROW(TIniFile(file_).WriteString("TfrmBells", "cb12", "T"), EIniFileException)
      << "a file that may not be written is refused even when nothing would change";
  ::chmod(file_.c_str(), 0600);
}

TEST_F(ProfileFileTest, AFileWithoutWriteBitsIsRefusedAndKeptEvenForRoot) {
  const std::string bytes = "[s]\nk=1\n[t]\nx=\0y\n"s;
  for (const mode_t mode : {0444, 0400, 0000}) {
    SCOPED_TRACE(mode);
    Put(file_, bytes);
    ASSERT_EQ(::chmod(file_.c_str(), mode), 0);
    const struct stat before = Status(file_);
    try {
      TIniFile(file_).WriteString("s", "k", "2");
      ADD_FAILURE() << "the write was not refused";
    } catch (const EIniFileException& error) {
      EXPECT_EQ(error.Message(), "Unable to write to " + file_);
    }
    ::chmod(file_.c_str(), 0600);
    EXPECT_EQ(Bytes(file_), bytes);
    EXPECT_EQ(Status(file_).st_ino, before.st_ino);
    EXPECT_TRUE(Leftovers().empty());
  }
}

TEST_F(ProfileFileTest, OtherFailuresSayWhatFailedOnWhichFile) {
  const std::string inMissingFolder = (root_ / "none" / "x.ini").string();
  fs::create_directory(root_ / "folder.ini");
  Put(file_, "[s]\r\nk=1\r\n");
  const struct {
    std::string file, key, value;
    std::string message;
  } cases[] = {
      {inMissingFolder, "k", "v",
       "Unable to write to " + inMissingFolder + ": " + SysErrorMessage(ENOENT)},
      {(root_ / "folder.ini").string(), "k", "v",
       "Unable to write to " + (root_ / "folder.ini").string() + ": not a regular file"},
      {file_, "k", "two\r\nlines",
       "Unable to write to " + file_ + ": the value of \"k\" holds a line break"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      TIniFile(c.file).WriteString("s", c.key, c.value);
      ADD_FAILURE() << "the write did not fail";
    } catch (const EIniFileException& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
  }
  EXPECT_EQ(Bytes(file_), "[s]\r\nk=1\r\n");
  EXPECT_FALSE(fs::exists(inMissingFolder));
}

TEST_F(ProfileFileTest, AWriteThroughASymbolicLinkChangesTheFileItPointsTo) {
  const std::string real = (root_ / "real.ini").string();
  Put(real, "[s]\r\nk=1\r\n");
  fs::create_symlink(real, file_);
  TIniFile(file_).WriteString("s", "k", "2");
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(Bytes(real), "[s]\r\nk=2\r\n");

  // A linked folder on the way, and a link to a link, lead to the same file.
  fs::create_directory_symlink(root_, root_ / "linked");
  fs::create_symlink(file_, root_ / "second.ini");
  for (const fs::path& name : {root_ / "linked" / "real.ini", root_ / "second.ini"}) {
    SCOPED_TRACE(name.string());
    TIniFile(name.string()).WriteString("s", "k", name.filename().string());
    EXPECT_EQ(Bytes(real), "[s]\r\nk=" + name.filename().string() + "\r\n");
    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_TRUE(fs::is_symlink(root_ / "second.ini"));
    EXPECT_TRUE(fs::is_symlink(root_ / "linked"));
  }
}

TEST_F(ProfileFileTest, WhereTheFolderRefusesNewFilesTheFileIsWrittenInPlace) {
  Put(file_, "[s]\r\nk=a long old value\r\n");
  ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
  ASSERT_EQ(::chown(root_.c_str(), ::geteuid() == 0 ? kNobody : ::geteuid(), -1), 0);
  ASSERT_EQ(::chown(file_.c_str(), ::geteuid() == 0 ? kNobody : ::geteuid(), -1), 0);
  ASSERT_EQ(::chmod(root_.c_str(), 0555), 0);
  const ino_t inode = Status(file_).st_ino;

  EXPECT_EQ(AsUnprivileged([&] { TIniFile(file_).WriteString("s", "k", "new"); }), "written");
  EXPECT_EQ(Bytes(file_), "[s]\r\nk=new\r\n");  // the shorter text leaves no tail behind
  EXPECT_EQ(Status(file_).st_ino, inode);

  // A missing file cannot be created there: refused.
  const std::string missing = (root_ / "missing.ini").string();
  EXPECT_EQ(AsUnprivileged([&] { TIniFile(missing).WriteString("s", "k", "v"); }),
            "Unable to write to " + missing);
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(ProfileFileTest, AnotherUsersFileWritableThroughItsGroupKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
  // The file belongs to root and is writable to nobody's group; nobody may create files here.
  Put(file_, "[s]\r\nk=1\r\n");
  ASSERT_EQ(::chown(file_.c_str(), 0, kNobody), 0);
  ASSERT_EQ(::chmod(file_.c_str(), 0664), 0);
  ASSERT_EQ(::chown(root_.c_str(), kNobody, kNobody), 0);
  const ino_t inode = Status(file_).st_ino;

  EXPECT_EQ(AsUnprivileged([&] { TIniFile(file_).WriteString("s", "k", "2"); }), "written");
  EXPECT_EQ(Bytes(file_), "[s]\r\nk=2\r\n");
  EXPECT_EQ(Status(file_).st_uid, 0u);
  EXPECT_EQ(Status(file_).st_ino, inode);
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(ProfileFileTest, AWriteReachesEveryStepInOrder) {
  Put(file_, "[s]\r\nk=1\r\n");
  std::vector<int> steps;
  const TScopedRestore watch = WatchProfileWriteSteps([&](int step) { steps.push_back(step); });
  TIniFile(file_).WriteString("s", "k", "2");
  std::vector<int> every;
  for (int step = 1; step <= kProfileWriteStepCount; ++step) every.push_back(step);
  EXPECT_EQ(steps, every);
}

// A failure at any step (here thrown by the hook) leaves the old file and no temporary one
// while the new file is not yet in place, and the new file once it is.
TEST_F(ProfileFileTest, AWriteFailingAtAnyStepLeavesTheOldFileOrTheNew) {
  const std::string old = "; mine\n[s]\r\nk=1\r\n";
  for (int failing = 1; failing <= kProfileWriteStepCount; ++failing) {
    SCOPED_TRACE(failing);
    Put(file_, old);
    {
      const TScopedRestore failAtStep = WatchProfileWriteSteps([failing](int step) {
        if (step == failing) throw std::runtime_error("injected");
      });
      EXPECT_THROW(TIniFile(file_).WriteString("s", "k", "2"), std::runtime_error);
    }
    EXPECT_EQ(Bytes(file_), failing <= kProfileStepReplace ? old : "; mine\n[s]\r\nk=2\r\n");
    EXPECT_TRUE(Leftovers().empty());
  }
}

// With unnamed temporary files a killed writer leaves nothing but in the moment between naming
// its file and renaming it; with named ones, its file until the next write removes it.
TEST_F(ProfileFileTest, AWriterKilledAtAnyStepLeavesTheOldFileOrTheNewAndTheNextWriteNoLitter) {
  const std::string old = "; kept by hand\r\n[Other]\r\nx=1\r\n\r\n[s]\r\nk=old\r\n";
  const std::string written = "; kept by hand\r\n[Other]\r\nx=1\r\n\r\n[s]\r\nk=new\r\n";
  for (const bool named : {false, true}) {
    for (int step = 1; step <= kProfileWriteStepCount; ++step) {
      SCOPED_TRACE((named ? "named, step " : "unnamed, step ") + std::to_string(step));
      Put(file_, old);
      std::vector<std::string> args{"write-and-die", file_, std::to_string(step), "s", "k", "new"};
      if (named) args.push_back("named");
      ChildProcess writer(args);
      ASSERT_TRUE(writer.Started());
      // Killed means the step was reached; a writer that ends by itself never got there.
      EXPECT_TRUE(KilledBy(writer.Wait(), SIGKILL));
      const std::string after = Bytes(file_);
      EXPECT_EQ(after, step <= kProfileStepReplace ? old : written);
      EXPECT_EQ(FindProfileValue(after, "Other", "x"), "1");
      if (!named && step != kProfileStepReplace) {
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
      }

      TIniFile(file_).WriteString("s", "k", "next");
      EXPECT_EQ(FindProfileValue(Bytes(file_), "s", "k"), "next");
      EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
  }
}

// Writers killed at random moments of their writes: the file is always whole, and the next write
// leaves no file of theirs.
TEST_F(ProfileFileTest, WritersKilledAtRandomLeaveAWholeFileAndTheNextWriteNoLitter) {
  const std::string head = "; kept by hand\r\n[Other]\r\nx=1\r\n\r\n[s]\r\nk=";
  const std::set<std::string> whole{head + "short\r\n", head + "a much longer value\r\n"};
  std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> microseconds(0, 3000);
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    Put(file_, head + "short\r\n");
    for (int kill = 0; kill < 25; ++kill) {
      std::vector<std::string> args{"write-loop", file_};
      if (named) args.push_back("named");
      ChildProcess writer(args);
      ASSERT_TRUE(writer.Started());
      ASSERT_EQ(writer.ReadLine(), "writing");
      std::this_thread::sleep_for(std::chrono::microseconds(microseconds(random)));
      writer.Kill();
      EXPECT_TRUE(KilledBy(writer.Wait(), SIGKILL));
      EXPECT_EQ(whole.count(Bytes(file_)), 1u) << Bytes(file_);
      // A write that changes the file clears what the killed writer left.
      TIniFile(file_).WriteString("s", "k", "cleared");
      ASSERT_EQ(Leftovers(), std::vector<std::string>{});
      TIniFile(file_).WriteString("s", "k", "short");
    }
  }
}

// A folder once found clean is not listed again while only this process's writes changed it; a
// dead writer's file that appears later, or one whose writer was alive at the last listing, is
// still removed by the next write. A write that changes nothing lists nothing.
TEST_F(ProfileFileTest, ADeadWritersFileIsRemovedByTheNextWriteAfterTheFolderWasFoundClean) {
  const std::string ours = ".VELKIT.INI.tmp-ab12cd34";
  const std::string held = ".VELKIT.INI.tmp-held0000";
  Put(file_, "[s]\r\nk=1\r\n");
  TIniFile(file_).WriteString("s", "k", "2");
  TIniFile(file_).WriteString("s", "k", "3");

  Put((root_ / ours).string(), "half a file");
  TIniFile(file_).WriteString("s", "k", "3");
  EXPECT_TRUE(fs::exists(root_ / ours)) << "a write that changes nothing";
  TIniFile(file_).WriteString("s", "k", "4");
  EXPECT_FALSE(fs::exists(root_ / ours)) << "a file made after a clean listing";

  Put((root_ / held).string(), "a live writer's");
  const int liveWriter = ::open((root_ / held).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(liveWriter, 0);
  ASSERT_EQ(::flock(liveWriter, LOCK_EX), 0);
  TIniFile(file_).WriteString("s", "k", "5");
  EXPECT_TRUE(fs::exists(root_ / held));
  // The writer dies; only this process's write changes the folder.
  ::close(liveWriter);
  TIniFile(file_).WriteString("s", "k", "1");
  EXPECT_FALSE(fs::exists(root_ / held)) << "a file whose writer was alive at the last listing";
  EXPECT_EQ(Bytes(file_), "[s]\r\nk=1\r\n");
}

// What the clean-up of killed writers' files removes: only files of our naming beside the file,
// of this user, that no live writer holds.
TEST_F(ProfileFileTest, AWriteRemovesOnlyItsOwnDeadWritersFiles) {
  Put(file_, "[s]\r\nk=1\r\n");
  const std::string ours = ".VELKIT.INI.tmp-ab12cd34";
  const std::string held = ".VELKIT.INI.tmp-held0000";
  const std::vector<std::string> kept{".VELKIT.INI.tmp-short", ".VELKIT.INI.tmp-AB12CD34",
                                      "VELKIT.INI.tmp-ab12cd34", ".OTHER.INI.tmp-ab12cd34",
                                      ".VELKIT.INI.tmp-ab12cd345"};
  Put((root_ / ours).string(), "half a file");
  Put((root_ / held).string(), "a live writer's");
  for (const std::string& name : kept) Put((root_ / name).string(), "not ours");
  const std::string victim = (root_ / "victim").string();
  Put(victim, "the user's own");
  fs::create_symlink(victim, root_ / ".VELKIT.INI.tmp-link0000");
  fs::create_directory(root_ / ".VELKIT.INI.tmp-fold0000");
  // A live writer holds its file's lock while it writes.
  const int liveWriter = ::open((root_ / held).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(liveWriter, 0);
  ASSERT_EQ(::flock(liveWriter, LOCK_EX), 0);

  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    {
      std::optional<TScopedRestore> namedOnly;
      if (named) namedOnly.emplace(WriteWithNamedTempsOnly());
      Put((root_ / ours).string(), "half a file");
      TIniFile(file_).WriteString("s", "k", named ? "named" : "unnamed");
    }
    EXPECT_FALSE(fs::exists(root_ / ours));
    EXPECT_TRUE(fs::exists(root_ / held));
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(root_ / name)) << name;
    EXPECT_TRUE(fs::is_symlink(root_ / ".VELKIT.INI.tmp-link0000"));
    EXPECT_EQ(Bytes(victim), "the user's own");
    EXPECT_TRUE(fs::is_directory(root_ / ".VELKIT.INI.tmp-fold0000"));
    EXPECT_EQ(Bytes(file_), named ? "[s]\r\nk=named\r\n" : "[s]\r\nk=unnamed\r\n");
  }
  ::close(liveWriter);

  if (::geteuid() == 0) {
    Put((root_ / ours).string(), "another user's");
    ASSERT_EQ(::chown((root_ / ours).c_str(), kNobody, kNobody), 0);
    TIniFile(file_).WriteString("s", "k", "2");
    EXPECT_TRUE(fs::exists(root_ / ours)) << "another user's file was removed";
  }
}

// Where the folder refuses new files, a write in place that cannot get its space fails before it
// changes a byte. A file system with two pages of room, in a mount namespace of a child process.
TEST_F(ProfileFileTest, AWriteInPlaceOnAFullFileSystemFailsBeforeItChangesAByte) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  const std::string old = "[Other]\r\n" + std::string(3900, ';') + "\r\n[s]\r\nk=1\r\n";
  std::string outcome = AsUnprivilegedOn(
      [&](const std::string& folder) {
        const std::string file = folder + "/VELKIT.INI";
        Put(file, old);
        // Fill what is left of the file system.
        std::ofstream filler(folder + "/filler", std::ios::binary);
        const std::string page(4096, 'f');
        for (int i = 0; i < 16 && filler.write(page.data(), page.size()); ++i) filler.flush();
        return file;
      },
      [&](const std::string& file) {
        try {
          TIniFile(file).WriteString("s", "k", std::string(400, 'v'));
          return std::string("written");
        } catch (const EIniFileException& error) {
          return std::string(error.Message()) + (Bytes(file) == old ? " (kept)" : " (changed)");
        }
      });
  if (outcome.starts_with("skip: ")) GTEST_SKIP() << outcome;
  EXPECT_EQ(outcome, "Unable to write to <file>: " + SysErrorMessage(ENOSPC) + " (kept)");
}

TEST_F(ProfileFileTest, AWriteDoesNotCreateThroughALinkToAMissingFile) {
  const std::string missing = (root_ / "elsewhere" / "missing.ini").string();
  fs::create_directory(root_ / "elsewhere");
  for (const std::string& link : {file_, (root_ / "second.ini").string()}) {
    SCOPED_TRACE(link);
    fs::remove(file_);
    fs::create_symlink(missing, file_);
    if (link != file_) fs::create_symlink(file_, link);
    try {
      TIniFile(link).WriteString("s", "k", "v");
      ADD_FAILURE() << "written through a link to a missing file";
    } catch (const EIniFileException& error) {
      EXPECT_EQ(error.Message(), "Unable to write to " + link +
                                     ": it is a symbolic link to the missing file " + missing +
                                     ", which is not created through the link");
    }
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_TRUE(fs::is_symlink(file_));
  }
}

// In a sticky folder that everyone may write to, a link is followed only when it belongs to the
// writer or to the folder's owner, as the kernel's protected_symlinks has it.
TEST_F(ProfileFileTest, InAFolderOthersMayWriteToOnlyTheUsersOwnLinksAreFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make links of other users";
  constexpr uid_t kAnotherUser = 1;  // daemon: neither the writer nor the folder's owner
  const fs::path shared = root_ / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string usersFile = (root_ / "users.ini").string();
  const std::string link = (shared / "VELKIT.INI").string();
  const struct {
    const char* what;
    uid_t linkOwner;
    bool followed;
  } cases[] = {
      {"the writer's own link", kNobody, true},
      {"the folder owner's link", 0, true},
      {"another user's link", kAnotherUser, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put(usersFile, "[s]\r\nk=1\r\n");
    ASSERT_EQ(::chown(usersFile.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(root_.c_str(), kNobody, kNobody), 0);
    fs::remove(link);
    fs::create_symlink(usersFile, link);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    const std::string outcome = AsUnprivileged([&] { TIniFile(link).WriteString("s", "k", "2"); });
    if (c.followed) {
      EXPECT_EQ(outcome, "written");
      EXPECT_EQ(Bytes(usersFile), "[s]\r\nk=2\r\n");
    } else {
      EXPECT_EQ(outcome, "Unable to write to " + link + ": the symbolic link " + link +
                             " belongs to another user in a folder that others may write to");
      EXPECT_EQ(Bytes(usersFile), "[s]\r\nk=1\r\n");
    }
    EXPECT_TRUE(fs::is_symlink(link));
  }
}

}  // namespace
}  // namespace chorvane
