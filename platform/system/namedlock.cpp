#include "platform/system/namedlock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/system/filedescriptor.h"
#include "platform/system/files.h"
#include "platform/system/namedlock_testing.h"

namespace chorvane {

// The lock of one name in this process: the open lock file, and which thread owns it how often.
struct TNamedLock::Entry {
  ~Entry() {
    if (fd >= 0) ::close(fd);
  }

  int fd = -1;
  std::string fileName;
  // The file that fd is, to tell whether the folder's entry still names it.
  dev_t device = 0;
  ino_t inode = 0;
  // A forked child shares the parent's open file, and with it the parent's lock: it opens its own.
  pid_t process = 0;
  int users = 0;  // objects open on it; guarded by the registry's mutex

  std::mutex mutex;
  std::condition_variable freed;
  // The owning thread, set before the kernel lock is taken (holds 0) so that no other thread of
  // the process tries meanwhile; none when free.
  std::thread::id owner;
  int holds = 0;
};

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<TNamedLock::Entry>> entries;
};

// Never destroyed: objects in static storage of other units may release locks at exit.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

struct Settings {
  std::mutex mutex;
  std::optional<std::string> homeForTesting;
};

Settings& TheSettings() {
  static Settings* settings = new Settings;
  return *settings;
}

std::atomic<int> failureForTesting{0};

// The home folder of this user in the password database, looked up once: it does not change
// while the program runs, and the lookup may read files.
const std::string& PasswordDatabaseHome() {
  static const std::string home = [] {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
      return std::string();
    return std::string(found->pw_dir);
  }();
  return home;
}

std::string Home() {
  {
    Settings& settings = TheSettings();
    std::lock_guard lock(settings.mutex);
    if (settings.homeForTesting) return *settings.homeForTesting;
  }
  return PasswordDatabaseHome();
}

std::string Joined(const std::string& folder, const std::string& leaf) {
  return folder.ends_with('/') ? folder + leaf : folder + "/" + leaf;
}

// The folder leaf in base, opened with flags, and made 0700 first where it is missing (the usual
// case is that it is there, so it is opened before any attempt to make it).
int OpenOrMake(int base, const char* leaf, const std::string& path, int flags) {
  const int fd = ::openat(base, leaf, flags);
  if (fd >= 0 || errno != ENOENT) return fd;
  if (::mkdirat(base, leaf, 0700) != 0 && errno != EEXIST)
    throw ENamedLockError("Unable to create the folder " + path + ": " + SysErrorMessage(errno),
                          errno);
  return ::openat(base, leaf, flags);
}

// The user's folder that no one else may write to, opened (made where missing when leaf is given);
// followed where it is a link.
FileDescriptor OpenUserFolder(int base, const char* leaf, const std::string& path) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  FileDescriptor folder(base == AT_FDCWD ? ::open(path.c_str(), flags)
                                         : OpenOrMake(base, leaf, path, flags));
  if (!folder.IsOpen())
    throw ENamedLockError("Unable to open the folder " + path + ": " + SysErrorMessage(errno),
                          errno);
  struct stat status;
  if (::fstat(folder.Get(), &status) != 0 || status.st_uid != ::geteuid() ||
      (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    throw ENamedLockError("The folder " + path +
                          " does not belong to this user alone: others may write to it");
  return folder;
}

// The lock folder opened without following a link in its place and checked to be private.
FileDescriptor OpenLockFolder(std::string& path) {
  const std::string home = Home();
  if (home.empty())
    throw ENamedLockError("This user has no home folder, where the lock folder is made");
  const FileDescriptor homeFolder = OpenUserFolder(AT_FDCWD, nullptr, home);
  const std::string cachePath = Joined(home, ".cache");
  const FileDescriptor cache = OpenUserFolder(homeFolder.Get(), ".cache", cachePath);
  path = Joined(cachePath, "chorvane");
  FileDescriptor folder(
      OpenOrMake(cache.Get(), "chorvane", path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.IsOpen()) {
    const int error = errno;
    if (error == ELOOP || error == ENOTDIR)
      throw ENamedLockError("The lock folder " + path + " is not a folder but a link or a file");
    throw ENamedLockError("Unable to open the lock folder " + path + ": " + SysErrorMessage(error),
                          error);
  }
  struct stat status;
  if (::fstat(folder.Get(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != ::geteuid() || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    throw ENamedLockError(
        "The lock folder " + path +
        " is not private: it must belong to this user, with no access for others");
  return folder;
}

// File names are at most 255 bytes; a longer lock name keeps its beginning and a digest of all.
std::string LockFileLeaf(const std::string& name) {
  constexpr std::size_t kLongest = 200;
  if (name.size() <= kLongest) return name + ".lock";
  std::uint64_t digest = 14695981039346656037ULL;  // FNV-1a
  for (unsigned char c : name) digest = (digest ^ c) * 1099511628211ULL;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
  return name.substr(0, kLongest - 20) + "-" + hex + ".lock";
}

// Makes fd, an open lock file, the entry's, in place of the one it had.
void Adopt(TNamedLock::Entry& entry, FileDescriptor file, const struct stat& status) {
  if (entry.fd >= 0) ::close(entry.fd);
  entry.device = status.st_dev;
  entry.inode = status.st_ino;
  entry.fd = file.Release();
}

// Opens the name's lock file into entry, in place of the one it had. Raises ENamedLockError
// saying what failed on which file.
void OpenLockFile(const std::string& name, TNamedLock::Entry& entry) {
  std::string folderPath;
  const FileDescriptor folder = OpenLockFolder(folderPath);
  const std::string leaf = LockFileLeaf(name);
  const std::string fileName = Joined(folderPath, leaf);
  FileDescriptor file(::openat(folder.Get(), leaf.c_str(),
                               O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (!file.IsOpen())
    throw ENamedLockError(
        "Unable to open the lock file " + fileName + ": " + SysErrorMessage(errno), errno);
  struct stat status;
  if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
    throw ENamedLockError("The lock file " + fileName + " is not a regular file of this user");
  entry.fileName = fileName;
  entry.process = ::getpid();
  Adopt(entry, std::move(file), status);
}

// A second open file description of the entry's file, found by its name: a lock on it excludes
// the entry's own. Not open when the name no longer leads to that file.
FileDescriptor OpenAgain(const TNamedLock::Entry& entry, struct stat& status) {
  FileDescriptor file(::open(entry.fileName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (file.IsOpen() && (::fstat(file.Get(), &status) != 0 || status.st_dev != entry.device ||
                        status.st_ino != entry.inode))
    file.Reset(-1);
  return file;
}

// Whether the lock file's name still names the entry's open file (not removed or replaced).
bool StillNamed(const TNamedLock::Entry& entry) {
  struct stat file;
  return ::fstatat(AT_FDCWD, entry.fileName.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0 &&
         file.st_dev == entry.device && file.st_ino == entry.inode;
}

[[noreturn]] void LockFailed(const TNamedLock::Entry& entry, int error) {
  throw ENamedLockError("Unable to lock " + entry.fileName + ": " + SysErrorMessage(error), error);
}

// One try without blocking: true when taken, false while another holds it.
bool TryLock(const TNamedLock::Entry& entry) {
  if (const int error = failureForTesting.load()) LockFailed(entry, error);
  while (::flock(entry.fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) LockFailed(entry, errno);
  }
  return true;
}

// A blocking lock on a waiter thread's file, which the taker waits for until its deadline.
struct Waiter {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool abandoned = false;
  int error = 0;
  int fd = -1;
};

void WaitOnThread(const std::shared_ptr<Waiter>& waiter) noexcept {
  int error = 0;
  while (::flock(waiter->fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      error = errno;
      break;
    }
  }
  bool notify = true;
  {
    std::lock_guard lock(waiter->mutex);
    if (waiter->abandoned) {
      // Nobody wants it any more: closing gives the lock back at once.
      ::close(waiter->fd);
      notify = false;
    } else {
      waiter->finished = true;
      waiter->error = error;
    }
  }
  if (notify) waiter->done.notify_one();
}

// The file opened again, locked before deadline by one blocking call on a waiter thread; not open
// when the time ran out. The file is the waiter's until handed back.
FileDescriptor LockBefore(const TNamedLock::Entry& entry, FileDescriptor file,
                          std::chrono::steady_clock::time_point deadline) {
  auto waiter = std::make_shared<Waiter>();
  waiter->fd = file.Get();
  try {
    std::thread([waiter] { WaitOnThread(waiter); }).detach();
  } catch (const std::system_error& error) {
    throw ENamedLockError("Unable to start the wait for " + entry.fileName + ": " + error.what(),
                          error.code().value());
  }
  file.Release();
  std::unique_lock lock(waiter->mutex);
  if (!waiter->done.wait_until(lock, deadline, [&] { return waiter->finished; })) {
    waiter->abandoned = true;
    return FileDescriptor(-1);
  }
  FileDescriptor locked(waiter->fd);
  if (waiter->error != 0) LockFailed(entry, waiter->error);
  return locked;
}

// Takes the kernel lock before deadline; once only for a zero timeout. Only the thread that owns
// the entry in this process calls this.
bool TakeKernelLock(const std::string& name, TNamedLock::Entry& entry,
                    std::chrono::milliseconds timeout,
                    std::chrono::steady_clock::time_point deadline) {
  // A lock file removed or replaced meanwhile is opened afresh; a zero timeout tries it once more.
  for (int attempt = 0; attempt < 2 || std::chrono::steady_clock::now() < deadline; ++attempt) {
    if (!TryLock(entry)) {
      if (timeout.count() <= 0) return false;
      struct stat status;
      FileDescriptor again = OpenAgain(entry, status);
      if (!again.IsOpen()) {
        OpenLockFile(name, entry);
        continue;
      }
      FileDescriptor locked = LockBefore(entry, std::move(again), deadline);
      if (!locked.IsOpen()) return false;
      Adopt(entry, std::move(locked), status);
    }
    if (StillNamed(entry)) return true;
    OpenLockFile(name, entry);  // closing the old file gives its lock back
  }
  return false;
}

}  // namespace

std::string NamedLockFolder() {
  std::string path;
  OpenLockFolder(path);
  return path;
}

void SetNamedLockHomeForTesting(std::optional<std::string> home) {
  Settings& settings = TheSettings();
  std::lock_guard lock(settings.mutex);
  settings.homeForTesting = std::move(home);
}

std::optional<std::string> NamedLockHomeForTesting() {
  Settings& settings = TheSettings();
  std::lock_guard lock(settings.mutex);
  return settings.homeForTesting;
}

void SetNamedLockFailureForTesting(int error) {
  failureForTesting = error;
}

TNamedLock::TNamedLock(std::string name) : name_(std::move(name)) {
  if (name_.empty()) throw ENamedLockError("A lock needs a name");
  if (name_.find_first_of(std::string("/\0", 2)) != std::string::npos || name_ == "." ||
      name_ == "..")
    throw ENamedLockError("The lock name \"" + name_ +
                          "\" would leave the lock folder: no \"/\", NUL, \".\" or \"..\"");
}

TNamedLock::~TNamedLock() {
  if (!entry_) return;
  GiveBack(holds_);
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  if (--entry_->users > 0) return;
  // The last object of the name: its file is closed with the entry.
  const auto found = registry.entries.find(name_);
  if (found != registry.entries.end() && found->second == entry_) registry.entries.erase(found);
}

void TNamedLock::Open() {
  if (entry_) return;
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto found = registry.entries.find(name_);
  if (found == registry.entries.end() || found->second->process != ::getpid()) {
    auto entry = std::make_shared<Entry>();
    OpenLockFile(name_, *entry);
    found = registry.entries.insert_or_assign(name_, std::move(entry)).first;
  }
  entry_ = found->second;
  ++entry_->users;
}

bool TNamedLock::Wait(std::chrono::milliseconds timeout) {
  Open();
  Entry& entry = *entry_;
  const auto self = std::this_thread::get_id();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  {
    std::unique_lock lock(entry.mutex);
    if (entry.owner == self) {
      ++entry.holds;
      ++holds_;
      holder_ = self;
      return true;
    }
    if (!entry.freed.wait_until(lock, deadline, [&] { return entry.owner == std::thread::id(); }))
      return false;
    entry.owner = self;
  }
  bool taken = false;
  try {
    taken = TakeKernelLock(name_, entry, timeout, deadline);
  } catch (...) {
    std::lock_guard lock(entry.mutex);
    entry.owner = std::thread::id();
    entry.freed.notify_all();
    throw;
  }
  std::lock_guard lock(entry.mutex);
  if (!taken) {
    entry.owner = std::thread::id();
    entry.freed.notify_all();
    return false;
  }
  entry.holds = 1;
  ++holds_;
  holder_ = self;
  return true;
}

bool TNamedLock::Release() {
  if (!entry_ || holds_ == 0 || holder_ != std::this_thread::get_id()) return false;
  GiveBack(1);
  return true;
}

void TNamedLock::GiveBack(int holds) {
  if (holds == 0) return;
  Entry& entry = *entry_;
  std::lock_guard lock(entry.mutex);
  holds_ -= holds;
  entry.holds -= holds;
  if (entry.holds == 0) {
    ::flock(entry.fd, LOCK_UN);
    entry.owner = std::thread::id();
    entry.freed.notify_all();
  }
}

}  // namespace chorvane
