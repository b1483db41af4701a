/*
 * Checks the file helpers against the real file system, environment and C library. Tests on
 * FilesTest build their entries in a temporary folder through At and MakeFile, call a helper, and
 * then look at the disk with std::filesystem rather than trusting the helper's answer alone. Tests
 * on EnvironmentTest change variables through Set, and TearDown puts them back. The start-command
 * test also changes the working folder, PATH and the remembered command, which belong to the whole
 * process, so it has to undo them itself before the next test runs.
 */
#include "platform/system/files_testing.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

namespace chorvane {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X in place, so the template has to be a writable
    // string, and root_ takes it only after the call succeeded.
    std::string templ = (fs::temp_directory_path() / "chorvane-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
  }
  void TearDown() override {
    std::error_code ignored;
    // The owner's rights are added on root_ alone, not on what lies below it, so a test that locks
    // a subfolder unlocks it itself. Errors go into ignored, which keeps the cleanup from
    // throwing.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
  }
  // Callers pass relative names, since joining an absolute one would replace root_ altogether. A
  // trailing "/" survives the join, which the "folder/" and "a/b/d/" cases need.
  std::string At(const std::string& relative) const { return (root_ / relative).string(); }
  // Creates only the file, so its parent folder has to exist already. The temporary stream closes
  // at the end of the statement, so the content is written before the next step looks at it.
  void MakeFile(const std::string& relative) const { std::ofstream(root_ / relative) << "x"; }

  fs::path root_;
};

TEST_F(FilesTest, FileExistsForEveryEntryButFolders) {
  MakeFile("plain.ini");
  fs::create_directory(At("folder"));
  fs::create_symlink(At("plain.ini"), At("link-to-file"));
  fs::create_symlink(At("folder"), At("link-to-folder"));
  fs::create_symlink(At("gone"), At("dangling"));
  // A blocking open for reading would hang on this pipe, as nothing ever writes to it; the helpers
  // have to answer without such an open.
  ASSERT_EQ(mkfifo(At("pipe").c_str(), 0600), 0);

  // A link is judged by its target, so the dangling one is neither file nor folder. The pipe
  // counts as a file, which a test for regular files alone would get wrong. A path that runs
  // through a file, such as "plain.ini/x", simply does not exist.
  const struct {
    std::string path;
    bool file, folder;
  } cases[] = {
      {At("plain.ini"), true, false},      {At("folder"), false, true},
      {At("folder/"), false, true},        {At("link-to-file"), true, false},
      {At("link-to-folder"), false, true}, {At("dangling"), false, false},
      {At("pipe"), true, false},           {At("missing"), false, false},
      {At("plain.ini/x"), false, false},   {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileExists(c.path), c.file);
    EXPECT_EQ(DirectoryExists(c.path), c.folder);
  }
}

TEST_F(FilesTest, ForceDirectoriesCreatesEveryMissingParent) {
  EXPECT_TRUE(ForceDirectories(At("a/b/c")));
  EXPECT_TRUE(DirectoryExists(At("a/b/c")));
  // Existing folders, and a trailing "/", are fine.
  EXPECT_TRUE(ForceDirectories(At("a/b")));
  // Only d is missing here, so the name with the trailing "/" goes through creation instead of
  // ending at a folder that is already there.
  EXPECT_TRUE(ForceDirectories(At("a/b/d/")));
  EXPECT_TRUE(DirectoryExists(At("a/b/d")));
}

TEST_F(FilesTest, ForceDirectoriesFailsWithoutThrowingWhereItCannotCreate) {
  MakeFile("blocker");
  fs::create_directory(At("a"));
  MakeFile("a/blocker");
  // The obstacle is the last name, the first of three, and one in the middle below a real folder;
  // the empty path has nothing to create.
  for (const std::string& path :
       {At("blocker"), At("blocker/sub/deeper"), At("a/blocker/sub"), std::string()}) {
    SCOPED_TRACE(path);
    // Cleared so that a value left by the previous case cannot pass for this one's reason.
    errno = 0;
    EXPECT_FALSE(ForceDirectories(path));
    // The reason is the one that stopped the creation, not the missing folder's.
    if (!path.empty()) {
      // For "blocker" itself a bare mkdir would report EEXIST, yet ENOTDIR is expected there too:
      // what exists is not a folder.
      EXPECT_EQ(errno, ENOTDIR) << std::strerror(errno);
    }
  }
  EXPECT_TRUE(FileExists(At("blocker")));
  EXPECT_TRUE(FileExists(At("a/blocker")));
  // Nothing besides the two files and their folder was made on the way.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(root_)) ++entries;
  EXPECT_EQ(entries, 3u);
}

TEST_F(FilesTest, ForceDirectoriesFailsInAFolderWithoutWritePermission) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser may write anywhere";
  fs::create_directory(At("locked"));
  // Read and search rights stay, so the path can still be walked and the failure comes from
  // creating "a" inside.
  fs::permissions(At("locked"), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(ForceDirectories(At("locked/a/b")));
  // Given back before the check and before TearDown, because entries cannot be deleted from a
  // folder without write permission.
  fs::permissions(At("locked"), fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(At("locked/a")));
}

TEST_F(FilesTest, CreateNewFileMakesOnlyAMissingFileAndKeepsWhatIsThere) {
  std::ofstream(At("filled.ini")) << "[Section]\nkey=1\n";
  fs::create_symlink(At("target.ini"), At("dangling.ini"));
  fs::create_symlink(At("filled.ini"), At("link-to-filled.ini"));
  fs::create_directory(At("folder"));

  // The errors are those of an open with O_CREAT and O_EXCL, which does not follow a link in the
  // last place. Looking first and then opening normally would take "dangling.ini" for missing and
  // create target.ini through it.
  const struct {
    std::string path;
    bool created;
    int error;  // errno after a failure
  } cases[] = {
      {At("new.ini"), true, 0},
      {At("filled.ini"), false, EEXIST},
      {At("dangling.ini"), false, EEXIST},
      {At("link-to-filled.ini"), false, EEXIST},
      {At("folder"), false, EEXIST},
      {At("missing-folder/new.ini"), false, ENOENT},
      {At("filled.ini/new.ini"), false, ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    errno = 0;
    const bool created = CreateNewFile(c.path);
    // Copied at once, because the checks that follow may themselves change errno. It is compared
    // only after a failure, since a successful call need not leave it at 0.
    const int error = errno;
    EXPECT_EQ(created, c.created);
    if (!c.created) {
      EXPECT_EQ(error, c.error);
    }
  }
  EXPECT_EQ(fs::file_size(At("new.ini")), 0u);
  std::ifstream filled(At("filled.ini"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(filled), {}), "[Section]\nkey=1\n");
  // Nothing was created where the link points.
  EXPECT_FALSE(fs::exists(fs::symlink_status(At("target.ini"))));
  EXPECT_FALSE(fs::exists(At("missing-folder")));
}

fs::perms PermissionsOf(const std::string& path) {
  // status follows links, and the mask keeps just the nine read, write and execute bits, so set-id
  // and sticky bits do not disturb a comparison.
  return fs::status(path).permissions() & fs::perms::all;
}

TEST_F(FilesTest, ReadOnlyAttributeRoundTrip) {
  MakeFile("settings.ini");
  const std::string path = At("settings.ini");
  // Set explicitly to 0664 so that the umask in force does not decide the starting point.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::group_write | fs::perms::others_read);
  EXPECT_FALSE(FileIsReadOnly(path));

  ASSERT_TRUE(SetFileReadOnly(path, true));
  EXPECT_TRUE(FileIsReadOnly(path));
  // Every write bit is gone, not only the owner's: 0664 has become 0444.
  EXPECT_EQ(PermissionsOf(path),
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The superuser can open the file for writing whatever its bits say, so this check holds for
  // other users only.
  if (geteuid() != 0) {
    EXPECT_FALSE(std::ofstream(path, std::ios::app).is_open());
  }

  // Setting it again changes nothing and still succeeds.
  ASSERT_TRUE(SetFileReadOnly(path, true));
  EXPECT_TRUE(FileIsReadOnly(path));

  ASSERT_TRUE(SetFileReadOnly(path, false));
  EXPECT_FALSE(FileIsReadOnly(path));
  // The result is 0644 and not the 0664 of the start: clearing the attribute gives write
  // permission to the owner alone, and the group's earlier bit is not remembered.
  EXPECT_EQ(PermissionsOf(path), fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_read | fs::perms::others_read);
  EXPECT_TRUE(std::ofstream(path, std::ios::app).is_open());
}

TEST_F(FilesTest, ReadOnlyAttributeOfAMissingFile) {
  // False also stands for a missing file, so this answer alone does not show that a file can be
  // written.
  EXPECT_FALSE(FileIsReadOnly(At("missing.ini")));
  EXPECT_FALSE(SetFileReadOnly(At("missing.ini"), true));
  EXPECT_FALSE(SetFileReadOnly(At("missing.ini"), false));
  EXPECT_FALSE(fs::exists(At("missing.ini")));
}

TEST(ExecutablePathTest, NamesTheRunningTestProgram) {
  const std::string path = ExecutablePath();
  EXPECT_EQ(path.front(), '/');
  // This is the name of the built test program. It appears in three tests here, which have to
  // change together if the program is renamed.
  EXPECT_EQ(ExtractFileName(path), "platform_system_tests");
  EXPECT_TRUE(FileExists(path));
}

// Code of this program lies in the program; the C library's data in that library.
TEST(ModuleFileNameTest, NamesTheModuleThatHoldsAnAddress) {
  EXPECT_EQ(ExtractFileName(ModuleFileName(reinterpret_cast<const void*>(&ModuleFileName))),
            "platform_system_tests");
  // The value of stderr points to the stream object inside the C library, while the address of the
  // variable itself could lie in the program. Only the beginning is compared, which leaves the
  // library's version suffix open.
  EXPECT_TRUE(ExtractFileName(ModuleFileName(stderr)).starts_with("libc.so"))
      << ModuleFileName(stderr);
  // Memory on the stack belongs to no loaded module, so the answer is empty, as for a null
  // address.
  const int onTheStack = 0;
  EXPECT_EQ(ModuleFileName(&onTheStack), "");
  EXPECT_EQ(ModuleFileName(nullptr), "");
}

// Without /proc the path comes from the start command, resolved as it was started: against the
// working folder then, or through $PATH for a bare name.
TEST_F(FilesTest, WithoutProcTheProgramPathComesFromTheStartCommand) {
  fs::create_directories(At("start/bin"));
  fs::create_directories(At("other"));
  MakeFile("start/bin/bells");
  fs::permissions(At("start/bin/bells"), fs::perms::owner_all);
  MakeFile("start/bin/notrun");  // not executable: a $PATH lookup passes it by
  const char* savedPath = std::getenv("PATH");
  // A copy, because the pointer from getenv may become invalid at the first setenv below.
  const std::string savedPathValue = savedPath ? savedPath : "";
  const fs::path started = fs::current_path();
  struct Case {
    const char* argv0;
    std::string path;  // $PATH at start
    std::string expected;
  };
  // A command with a "/" is taken as a path without a PATH search, and "/opt/x/bells" comes back
  // although the test never creates it. A bare name needs an executable match in PATH, otherwise
  // the answer is empty.
  const Case cases[] = {
      {"bin/bells", "", At("start/bin/bells")},
      {"./bin/../bin/bells", "", At("start/bin/bells")},
      {"/opt/x/bells", "", "/opt/x/bells"},
      {"bells", "/nowhere:" + At("start/bin"), At("start/bin/bells")},
      {"bells", "/nowhere:bin", At("start/bin/bells")},  // a relative entry: the working folder's
      {"notrun", At("start/bin"), ""},
      {"bells", "/nowhere", ""},
      {"", At("start/bin"), ""},
  };
  {
    // Lives only in this block, so the ExecutablePath call after it reads the real link again.
    const TScopedRestore noProc = ReplaceExecutableLink(At("no-such-link"));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.argv0) + " with PATH " + c.path);
      setenv("PATH", c.path.c_str(), 1);
      // Folder and PATH have to be in place before RememberStartCommand, as "bin/bells" and the
      // PATH entry "bin" are resolved against them.
      fs::current_path(At("start"));
      RememberStartCommand(c.argv0);
      fs::current_path(At("other"));  // later changes of folder do not move the program
      EXPECT_EQ(ExecutablePath(), c.expected);
    }
    // Leaves the temporary tree before TearDown deletes it; later tests would otherwise run in a
    // folder that no longer exists.
    fs::current_path(started);
    setenv("PATH", savedPathValue.c_str(), 1);
  }

  // Where /proc can be read, it wins over the start command.
  EXPECT_EQ(ExtractFileName(ExecutablePath()), "platform_system_tests");
  // Leaves no program path behind for later tests; as the last case shows, an empty command
  // resolves to nothing.
  RememberStartCommand("");
}

// Sets environment variables for one test and puts the previous values back.
class EnvironmentTest : public testing::Test {
 protected:
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  void Set(const std::string& name, const char* value) {
    // Only the first call for a name saves its value. In a loop over cases, a later call would
    // otherwise save what the previous case had set.
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name.c_str(), value, 1);
    } else {
      unsetenv(name.c_str());
    }
  }

  // Holds nullopt for a variable that was not set, which TearDown must unset again: several
  // helpers' cases treat empty and unset separately.
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(EnvironmentTest, UserConfigFolderIsTheUsersConfigurationFolder) {
  // XDG_CONFIG_HOME counts only when it is absolute, otherwise ".config" below HOME is used.
  // Trailing slashes are dropped before joining, yet a HOME of "/" gives "/.config" and not
  // ".config".
  const struct {
    const char* configHome;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/tmp/cfg", "/home/ann", "/tmp/cfg"},
      {"/tmp/cfg//", "/home/ann", "/tmp/cfg"},
      {"relative/cfg", "/home/ann", "/home/ann/.config"},
      {"", "/home/ann/", "/home/ann/.config"},
      {nullptr, "/home/ann", "/home/ann/.config"},
      {nullptr, "/", "/.config"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.configHome ? c.configHome : "(unset)") + " " + c.home);
    Set("XDG_CONFIG_HOME", c.configHome);
    Set("HOME", c.home);
    EXPECT_EQ(UserConfigFolder(), c.expected);
  }
}

TEST_F(EnvironmentTest, UserConfigFolderFallsBackToTheAccountsHomeWithoutAnAbsoluteHome) {
  Set("XDG_CONFIG_HOME", nullptr);
  Set("HOME", "relative");
  const std::string folder = UserConfigFolder();
  // Ends the test on an empty result, since front needs at least one character. The account's home
  // differs between machines, so only the shape of the path is checked.
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
  EXPECT_TRUE(folder.ends_with("/.config"));
  EXPECT_EQ(folder.find("relative"), std::string::npos);
}

TEST_F(EnvironmentTest, SystemConfigFolderIsTheFirstAbsoluteConfigurationFolder) {
  // In "::relative:/srv/conf/:/opt/xdg" two empty entries and a relative one are passed over,
  // "/srv/conf/" is taken without its slash, and "/opt/xdg" is not reached.
  const struct {
    const char* configDirs;
    const char* expected;
  } cases[] = {
      {"/opt/xdg:/etc/xdg2", "/opt/xdg"},
      {"/opt/xdg/", "/opt/xdg"},
      {"::relative:/srv/conf/:/opt/xdg", "/srv/conf"},
      {"relative", "/etc/xdg"},
      {"", "/etc/xdg"},
      {nullptr, "/etc/xdg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configDirs ? c.configDirs : "(unset)");
    Set("XDG_CONFIG_DIRS", c.configDirs);
    EXPECT_EQ(SystemConfigFolder(), c.expected);
  }
}

TEST(FileNameTest, ExtractFilePathAndName) {
  // The cut comes right after the last "/", which stays with the folder, so folder and name joined
  // give the path again in every row.
  const struct {
    const char* path;
    const char* folder;
    const char* name;
  } cases[] = {
      {"/opt/chorvane/VELKIT.INI", "/opt/chorvane/", "VELKIT.INI"},
      {"/opt/chorvane/", "/opt/chorvane/", ""},
      {"/VELKIT.INI", "/", "VELKIT.INI"},
      {"VELKIT.INI", "", "VELKIT.INI"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExtractFilePath(c.path), c.folder);
    EXPECT_EQ(ExtractFileName(c.path), c.name);
  }
}

TEST(FileNameTest, ChangeFileExtReplacesOnlyTheFileNamesExtension) {
  // Only a dot after the last "/" starts an extension, and only the last such dot. The new
  // extension is put in as given, without adding a dot, and ".profile" counts as extension from
  // its first character.
  const struct {
    const char* path;
    const char* ext;
    const char* expected;
  } cases[] = {
      {"/opt/bells/chorvane", ".INI", "/opt/bells/chorvane.INI"},
      {"/opt/bells/chorvane.exe", ".INI", "/opt/bells/chorvane.INI"},
      {"/opt/bells/chorvane.tar.gz", ".INI", "/opt/bells/chorvane.tar.INI"},
      {"/opt/bells.d/chorvane", ".INI", "/opt/bells.d/chorvane.INI"},
      {"/opt/bells.d/", ".INI", "/opt/bells.d/.INI"},
      {"/home/ann/.profile", ".INI", "/home/ann/.INI"},
      {"chorvane.", ".INI", "chorvane.INI"},
      {"chorvane.exe", "INI", "chorvaneINI"},
      {"/opt/bells/chorvane.exe", "", "/opt/bells/chorvane"},
      {"/opt/bells.d/chorvane", "", "/opt/bells.d/chorvane"},
      {"", ".INI", ".INI"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " + " + c.ext);
    EXPECT_EQ(ChangeFileExt(c.path, c.ext), c.expected);
  }
}

TEST(SysErrorMessageTest, GivesTheSystemsTextForAnErrorNumber) {
  // The text is in the user's language; the expectations are those of the C locale.
  const std::string userMessages = std::setlocale(LC_MESSAGES, nullptr);
  // userMessages is a copy because this call may overwrite the text that the query returned.
  std::setlocale(LC_MESSAGES, "C");
  // The destructor puts the locale back even if a check below throws.
  struct Restore {
    std::string locale;
    ~Restore() { std::setlocale(LC_MESSAGES, locale.c_str()); }
  } restore{userMessages};
  EXPECT_EQ(SysErrorMessage(0), "Success");
  EXPECT_EQ(SysErrorMessage(ENOENT), "No such file or directory");
  EXPECT_EQ(SysErrorMessage(EACCES), "Permission denied");
  // A number without a message still gets a text that contains it. This wording and "Success" are
  // glibc's.
  EXPECT_EQ(SysErrorMessage(123456), "Unknown error 123456");
}

}  // namespace
}  // namespace chorvane
