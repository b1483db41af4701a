#include "platform/system/profilefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>

#include "platform/core/integertext.h"
#include "platform/system/filedescriptor.h"
#include "platform/system/files.h"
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

  // The file's text, or empty for a missing file. The path it is replaced at is the link's
  // target, so that a settings file kept elsewhere through a symbolic link stays there.
  std::string ReadOld() {
    ReachStep(kProfileStepReadOld);
    target_ = fileName_;
    // Only a link in the file's own place needs resolving: linked folders on the way to it lead
    // every call to the same folder.
    struct stat status;
    if (::lstat(fileName_.c_str(), &status) != 0) {
      if (errno == ENOENT) return {};
      FailWith(errno);
    }
    const bool isLink = S_ISLNK(status.st_mode);
    if (isLink && ::stat(fileName_.c_str(), &status) != 0) {
      if (errno == ENOENT) return {};
      FailWith(errno);
    }
    if (!S_ISREG(status.st_mode)) Fail("not a regular file");
    // Root may write anything, so the write bits are checked here, not left to the system.
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) Refuse();
    if (::faccessat(AT_FDCWD, fileName_.c_str(), W_OK, AT_EACCESS) != 0) FailWith(errno);
    old_ = status;
    char resolved[PATH_MAX];
    if (isLink && ::realpath(fileName_.c_str(), resolved) != nullptr) target_ = resolved;
    // What cannot be read cannot be kept: refuse rather than write a file without it.
    FileDescriptor file(::open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0) Fail("it cannot be read: " + SysErrorMessage(errno));
    std::optional<std::string> text = ReadToEnd(file.Get());
    if (!text) Fail("it cannot be read: " + SysErrorMessage(errno));
    return *std::move(text);
  }

  void Write(const std::string& text) {
    const std::string folder = ExtractFilePath(target_).empty() ? "./" : ExtractFilePath(target_);
    ReachStep(kProfileStepCreateTemp);
    std::string tempName;
    FileDescriptor temp(CreateTemp(folder, tempName));
    if (temp.Get() < 0) {
      const int error = errno;
      if (IsRefusal(error) && old_) return WriteInPlace(text);
      FailWith(error);
    }
    try {
      ReachStep(kProfileStepKeepOwnerAndMode);
      if (old_ && !KeepOwnerAndMode(temp.Get())) {
        ::unlink(tempName.c_str());
        return WriteInPlace(text);
      }
      WriteAll(temp.Get(), text, 0);
      ReachStep(kProfileStepSyncFile);
      if (::fsync(temp.Get()) != 0 || !temp.Close()) FailWith(errno);
      ReachStep(kProfileStepReplace);
      if (::rename(tempName.c_str(), target_.c_str()) != 0) FailWith(errno);
    } catch (...) {
      ::unlink(tempName.c_str());
      throw;
    }
    ReachStep(kProfileStepSyncFolder);
    // The new file is in place already; a folder that cannot be flushed only delays its lasting.
    FileDescriptor folderFile(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFile.Get() >= 0) ::fsync(folderFile.Get());
    ReachStep(kProfileStepWritten);
  }

 private:
  // A new file beside the target, readable by its owner only until it has the old file's mode.
  int CreateTemp(const std::string& folder, std::string& tempName) {
    static thread_local std::mt19937 random{std::random_device{}()};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const mode_t mode = old_ ? S_IRUSR | S_IWUSR : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
      tempName = folder + "." + ExtractFileName(target_) + ".tmp-";
      for (int i = 0; i < 8; ++i) tempName += kLetters[random() % (sizeof kLetters - 1)];
      const int fd = ::open(tempName.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, mode);
      if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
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

  void WriteInPlace(const std::string& text) {
    FileDescriptor file(::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0) FailWith(errno);
    WriteAll(file.Get(), text, 0);
    ReachStep(kProfileStepSyncFile);
    if (::ftruncate(file.Get(), static_cast<off_t>(text.size())) != 0 || ::fsync(file.Get()) != 0 ||
        !file.Close())
      FailWith(errno);
    ReachStep(kProfileStepWritten);
  }

  const std::string& fileName_;
  std::string target_;
  std::optional<struct stat> old_;
};

std::string ReadWholeFile(const std::string& fileName) {
  // Not blocking: a FIFO in the file's place must not hang a read.
  FileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat status;
  if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  return ReadToEnd(file.Get()).value_or(std::string());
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
  // A value that is already there costs a whole flushed replacement and changes no byte; the
  // checks above still refuse a file that may not be written.
  if (updated == old) return;
  writer.Write(updated);
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void SetProfileWriteStepHookForTesting(std::function<void(int step)> hook) {
  std::lock_guard lock(hookMutex);
  stepHook = std::move(hook);
}

}  // namespace chorvane
