#include "platform/system/profilefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <random>

#include "platform/core/integertext.h"
#include "platform/system/filedescriptor.h"
#include "platform/system/files.h"
#include "platform/system/profilefile_testing.h"
#include "platform/system/profiletext.h"

namespace chorvane {

namespace {

std::mutex hookMutex;
std::function<void(int)> stepHook;

void ReachStep(ProfileWriteStep step) {
  std::function<void(int)> hook;
  {
    std::lock_guard lock(hookMutex);
    hook = stepHook;
  }
  if (hook) hook(step);
}

bool IsRefusal(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

std::atomic<bool> unnamedTempsAllowed{true};

// Our temporary files that have a name: "." + the file's name + ".tmp-" + eight of kTempLetters.
constexpr std::string_view kTempLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kTempMark = ".tmp-";
constexpr std::size_t kTempRandomLength = 8;

std::string TempPrefix(const std::string& fileName) {
  return "." + fileName + std::string(kTempMark);
}

bool IsTempName(std::string_view entry, const std::string& prefix) {
  if (entry.size() != prefix.size() + kTempRandomLength || !entry.starts_with(prefix)) return false;
  return entry.substr(prefix.size()).find_first_not_of(kTempLetters) == std::string_view::npos;
}

// A temporary file, locked (flock) for as long as it is open, so that another writer's clean-up
// leaves it alone; its name is empty while it has none.
struct TempFile {
  FileDescriptor file{-1};
  std::string name;
};

// Whether name, not followed if a link, is the file open as fd.
bool NamesOpenFile(const std::string& name, int fd) {
  struct stat named;
  struct stat open;
  return ::lstat(name.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 &&
         named.st_ino == open.st_ino && named.st_dev == open.st_dev;
}

// The kernel's protected_symlinks rule: in a sticky folder that everyone may write to, a link is
// followed only when it belongs to the follower or to the folder's owner.
bool MayFollow(const std::string& link, const struct stat& linkStatus) {
  if (linkStatus.st_uid == ::geteuid()) return true;
  const std::string folder = ExtractFilePath(link).empty() ? "." : ExtractFilePath(link);
  struct stat folderStatus;
  if (::stat(folder.c_str(), &folderStatus) != 0) return false;
  const bool othersMayPlaceLinks =
      (folderStatus.st_mode & S_ISVTX) != 0 && (folderStatus.st_mode & S_IWOTH) != 0;
  return !othersMayPlaceLinks || linkStatus.st_uid == folderStatus.st_uid;
}

// Folders found without a killed writer's file of a given name, as they were then: their device,
// inode, and the times of their last change.
struct FolderVersion {
  dev_t device;
  ino_t inode;
  timespec modified;
  timespec changed;
};

std::mutex cleanFoldersMutex;
std::map<std::string, FolderVersion> cleanFolders;

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool FoundClean(const std::string& key, const struct stat& now) {
  std::lock_guard lock(cleanFoldersMutex);
  const auto found = cleanFolders.find(key);
  if (found == cleanFolders.end()) return false;
  const FolderVersion& then = found->second;
  return then.device == now.st_dev && then.inode == now.st_ino &&
         SameTime(then.modified, now.st_mtim) && SameTime(then.changed, now.st_ctim);
}

void NoteFoundClean(const std::string& key, const struct stat& before, bool clean) {
  std::lock_guard lock(cleanFoldersMutex);
  if (clean)
    cleanFolders[key] = FolderVersion{before.st_dev, before.st_ino, before.st_mtim, before.st_ctim};
  else
    cleanFolders.erase(key);
}

class ProfileWriter {
 public:
  explicit ProfileWriter(const std::string& fileName) : fileName_(fileName) {}

  [[noreturn]] void Refuse() const { throw EIniFileException("Unable to write to " + fileName_); }
  [[noreturn]] void Fail(const std::string& reason) const {
    throw EIniFileException("Unable to write to " + fileName_ + ": " + reason);
  }
  [[noreturn]] void FailWith(int error) const {
    if (IsRefusal(error)) Refuse();
    Fail(SysErrorMessage(error));
  }

  // The file's text, or empty for a missing file. A symbolic link in the file's own place is
  // followed to the file it names, which is then replaced, so that a settings file kept
  // elsewhere through a link stays there; a link to a missing file is refused rather than
  // created through.
  std::string ReadOld() {
    ReachStep(kProfileStepReadOld);
    target_ = fileName_;
    // Only links in the file's own place need following: linked folders on the way to it lead
    // every call to the same folder.
    struct stat status;
    for (int links = 0;; ++links) {
      if (::lstat(target_.c_str(), &status) != 0) {
        if (errno != ENOENT) FailWith(errno);
        if (links == 0) return {};
        Fail("it is a symbolic link to the missing file " + target_ +
             ", which is not created through the link");
      }
      if (!S_ISLNK(status.st_mode)) break;
      if (links == kMaxLinks) FailWith(ELOOP);
      if (!MayFollow(target_, status))
        Fail("the symbolic link " + target_ +
             " belongs to another user in a folder that others may write to");
      std::string next(PATH_MAX, '\0');
      const ssize_t length = ::readlink(target_.c_str(), next.data(), next.size());
      if (length < 0) FailWith(errno);
      if (static_cast<std::size_t>(length) >= next.size()) FailWith(ENAMETOOLONG);
      next.resize(static_cast<std::size_t>(length));
      target_ = next.starts_with('/') ? next : ExtractFilePath(target_) + next;
    }
    if (!S_ISREG(status.st_mode)) Fail("not a regular file");
    // Root may write anything, so the write bits are checked here, not left to the system.
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) Refuse();
    if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) FailWith(errno);
    old_ = status;
    // What cannot be read cannot be kept: refuse rather than write a file without it.
    FileDescriptor file(::open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    if (file.Get() < 0) Fail("it cannot be read: " + SysErrorMessage(errno));
    std::optional<std::string> text = ReadToEnd(file.Get());
    if (!text) Fail("it cannot be read: " + SysErrorMessage(errno));
    return *std::move(text);
  }

  // Removes what writers killed before they renamed their temporary file left behind: files of
  // our naming, of this user's or the file's owner's, whose lock nobody holds. Best effort: what
  // cannot be removed is tried again by the next write. A folder that this process found without
  // any such file, and that nobody but this process's own writes of the file changed since, is
  // not listed again: a new file in it changes its times, and listing a large folder for each of
  // a save's many writes would cost most of the save. (Where the file system keeps coarse times,
  // a file made in the very tick of the listing waits for the folder's next change.)
  void RemoveLeftTemps() {
    const std::string folder = Folder();
    const std::string prefix = TempPrefix(ExtractFileName(target_));
    struct stat before;
    const bool known = ::stat(folder.c_str(), &before) == 0;
    if (known && FoundClean(folder + prefix, before)) {
      folderClean_ = true;
      return;
    }
    DIR* entries = ::opendir(folder.c_str());
    if (entries == nullptr) return;
    bool clean = true;
    while (const dirent* entry = ::readdir(entries)) {
      if (!IsTempName(entry->d_name, prefix)) continue;
      if (!RemoveLeftTemp(folder + entry->d_name)) clean = false;
    }
    ::closedir(entries);
    // Noted as it was before the listing: a file added since then makes it look changed.
    if (known) NoteFoundClean(folder + prefix, before, clean);
    folderClean_ = known && clean;
  }

  // Whether the file, one of our naming, is gone: removed here, or not there any more.
  bool RemoveLeftTemp(const std::string& name) const {
    FileDescriptor temp(
        ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (temp.Get() < 0) return errno == ENOENT;
    struct stat status;
    if (::fstat(temp.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    if (status.st_uid != ::geteuid() && !(old_ && status.st_uid == old_->st_uid)) return false;
    if (::flock(temp.Get(), LOCK_EX | LOCK_NB) != 0) return false;  // a live writer's
    return NamesOpenFile(name, temp.Get()) && ::unlink(name.c_str()) == 0;
  }

  std::string Folder() const {
    return ExtractFilePath(target_).empty() ? "./" : ExtractFilePath(target_);
  }

  void Write(const std::string& text) {
    const std::string folder = Folder();
    ReachStep(kProfileStepCreateTemp);
    TempFile temp;
    CreateTemp(folder, temp);
    if (temp.file.Get() < 0) {
      const int error = errno;
      if (IsRefusal(error) && old_) return WriteInPlace(text);
      FailWith(error);
    }
    try {
      ReachStep(kProfileStepKeepOwnerAndMode);
      if (old_ && !KeepOwnerAndMode(temp.file.Get())) {
        if (!temp.name.empty()) ::unlink(temp.name.c_str());
        return WriteInPlace(text);
      }
      WriteAll(temp.file.Get(), text, 0);
      ReachStep(kProfileStepSyncFile);
      if (::fsync(temp.file.Get()) != 0) FailWith(errno);
      ReachStep(kProfileStepNameTemp);
      if (temp.name.empty()) {
        const int error = GiveName(temp, folder);
        if (error == ENOENT || error == EPERM) {
          // No /proc and no right to link by descriptor: named files do it from now on.
          unnamedTempsAllowed = false;
          return Write(text);
        }
        if (error != 0) FailWith(error);
      }
      ReachStep(kProfileStepReplace);
      if (::rename(temp.name.c_str(), target_.c_str()) != 0) FailWith(errno);
    } catch (...) {
      if (!temp.name.empty()) ::unlink(temp.name.c_str());
      throw;
    }
    // Closed only now: until it is renamed, its lock keeps other writers' clean-up away. The
    // flush above has reported whatever could fail in writing it.
    temp.file.Close();
    ReachStep(kProfileStepSyncFolder);
    // The new file is in place already; a folder that cannot be flushed only delays its lasting.
    FileDescriptor folderFile(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFile.Get() >= 0) ::fsync(folderFile.Get());
    // This write's own rename changed the folder, and left nothing behind.
    struct stat after;
    if (folderClean_ && folderFile.Get() >= 0 && ::fstat(folderFile.Get(), &after) == 0)
      NoteFoundClean(folder + TempPrefix(ExtractFileName(target_)), after, true);
    ReachStep(kProfileStepWritten);
  }

 private:
  static constexpr int kMaxLinks = 40;  // as many as the kernel follows in one path

  // A new file in the folder, readable by its owner only until it has the old file's mode:
  // unnamed where the file system allows, so that a crash leaves nothing behind.
  void CreateTemp(const std::string& folder, TempFile& temp) {
    const mode_t mode = old_ ? S_IRUSR | S_IWUSR : 0666;
    if (unnamedTempsAllowed) {
      temp.file.Reset(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
      if (temp.file.Get() >= 0) {
        if (::flock(temp.file.Get(), LOCK_EX) != 0) FailWith(errno);
        return;
      }
      // Refusals are the folder's; other errors say that the file system has no unnamed files.
      if (IsRefusal(errno)) return;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp.name = RandomTempName(folder);
      temp.file.Reset(::open(temp.name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                             mode));
      if (temp.file.Get() < 0) {
        if (errno == EEXIST) continue;
        temp.name.clear();
        return;
      }
      // Another writer's clean-up may have taken the new file between its creation and its lock.
      if (::flock(temp.file.Get(), LOCK_EX) != 0) FailWith(errno);
      if (NamesOpenFile(temp.name, temp.file.Get())) return;
    }
    temp.name.clear();
    temp.file.Reset(-1);
    errno = EEXIST;
  }

  std::string RandomTempName(const std::string& folder) const {
    static thread_local std::mt19937 random{std::random_device{}()};
    std::string name = folder + TempPrefix(ExtractFileName(target_));
    for (std::size_t i = 0; i < kTempRandomLength; ++i)
      name += kTempLetters[random() % kTempLetters.size()];
    return name;
  }

  // Links the unnamed file into the folder under a new name of ours, through /proc or, lacking
  // it, by descriptor (which takes a capability); 0, or the error of the last way tried.
  int GiveName(TempFile& temp, const std::string& folder) {
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(temp.file.Get());
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
      const std::string name = RandomTempName(folder);
      if (::linkat(AT_FDCWD, byDescriptor.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) ==
              0 ||
          (errno == ENOENT &&
           ::linkat(temp.file.Get(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)) {
        temp.name = name;
        return 0;
      }
      error = errno;
    }
    return error;
  }

  // False where the old owner cannot be given to the new file (another user's file, writable to
  // this one through its group): replacing it would take it from its owner.
  bool KeepOwnerAndMode(int fd) {
    struct stat status;
    if (::fstat(fd, &status) != 0) FailWith(errno);
    if ((status.st_uid != old_->st_uid || status.st_gid != old_->st_gid) &&
        ::fchown(fd, old_->st_uid, old_->st_gid) != 0)
      return false;
    if (::fchmod(fd, old_->st_mode & 07777) != 0) FailWith(errno);
    return true;
  }

  void WriteAll(int fd, const std::string& text, off_t offset) {
    const std::size_t half = text.size() / 2;
    ReachStep(kProfileStepWriteFirstHalf);
    WriteRange(fd, text.data(), half, offset);
    ReachStep(kProfileStepWriteRest);
    WriteRange(fd, text.data() + half, text.size() - half, offset + static_cast<off_t>(half));
  }

  void WriteRange(int fd, const char* data, std::size_t size, off_t offset) {
    while (size > 0) {
      const ssize_t count = ::pwrite(fd, data, size, offset);
      if (count < 0) {
        if (errno == EINTR) continue;
        FailWith(errno);
      }
      data += count;
      size -= static_cast<std::size_t>(count);
      offset += count;
    }
  }

  // Not crash-safe, but nothing else is possible where the folder refuses a new file. The new
  // size is reserved first, so that a full disk or quota fails before any byte changes; the
  // text then goes in one write, and a shorter text is cut to its length after it.
  void WriteInPlace(const std::string& text) {
    FileDescriptor file(::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    if (file.Get() < 0) FailWith(errno);
    ReachStep(kProfileStepWriteFirstHalf);
    if (!text.empty() &&
        ::fallocate(file.Get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(text.size())) != 0 &&
        errno != EOPNOTSUPP)
      FailWith(errno);
    WriteRange(file.Get(), text.data(), text.size(), 0);
    ReachStep(kProfileStepSyncFile);
    if (::ftruncate(file.Get(), static_cast<off_t>(text.size())) != 0 || ::fsync(file.Get()) != 0 ||
        !file.Close())
      FailWith(errno);
    ReachStep(kProfileStepWritten);
  }

  const std::string& fileName_;
  std::string target_;
  std::optional<struct stat> old_;
  // The folder held none of our leftovers when this write began.
  bool folderClean_ = false;
};

[[noreturn]] void FailToRead(const std::string& fileName, const std::string& reason) {
  throw EIniFileException("Unable to read " + fileName + ": " + reason);
}

// Only a missing file is empty. One that is there but cannot be read raises: taken as empty,
// it would give every default, and the next save would write them over what it holds.
std::string ReadWholeFile(const std::string& fileName) {
  // Not blocking: a FIFO in the file's place must not hang a read.
  FileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.Get() < 0) {
    if (errno == ENOENT) return {};
    FailToRead(fileName, SysErrorMessage(errno));
  }
  struct stat status;
  if (::fstat(file.Get(), &status) != 0) FailToRead(fileName, SysErrorMessage(errno));
  if (S_ISDIR(status.st_mode)) FailToRead(fileName, SysErrorMessage(EISDIR));
  if (!S_ISREG(status.st_mode)) FailToRead(fileName, "not a regular file");
  std::optional<std::string> text = ReadToEnd(file.Get());
  if (!text) FailToRead(fileName, SysErrorMessage(errno));
  return *std::move(text);
}

}  // namespace

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view fallback) const {
  const std::optional<std::string> value = FindProfileValue(ReadWholeFile(fileName_), section, key);
  std::string result = value ? *value : std::string(fallback);
  if (result.size() > kMaxProfileValueLength) result.resize(kMaxProfileValueLength);
  return result;
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                                   std::int32_t fallback) const {
  const std::string text = ReadString(section, key, "");
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    return ParseHexInteger(std::string_view(text).substr(2)).value_or(fallback);
  return StrToIntDef(text, fallback);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  ProfileWriter writer(fileName_);
  const std::string fault = ProfileEntryFault(section, key, value);
  if (!fault.empty()) writer.Fail(fault);
  const std::string old = writer.ReadOld();
  const std::string updated = WithProfileValue(old, section, key, value);
  // A value that is already there changes nothing, neither the file nor its folder; the checks
  // above still refuse a file that may not be written.
  if (updated == old) return;
  writer.RemoveLeftTemps();
  writer.Write(updated);
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void SetProfileUnnamedTempsForTesting(bool allowed) {
  unnamedTempsAllowed = allowed;
}

void SetProfileWriteStepHookForTesting(std::function<void(int step)> hook) {
  std::lock_guard lock(hookMutex);
  stepHook = std::move(hook);
}

}  // namespace chorvane
