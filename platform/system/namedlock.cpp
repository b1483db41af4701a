#include "platform/system/namedlock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/system/filedescriptor.h"
#include "platform/system/files.h"

namespace chorvane {

// The lock of one name in this process: the open lock file, and which thread owns it how often.
struct TNamedLock::Entry {
  int fd = -1;
  std::string fileName;
  int users = 0;  // objects open on it; guarded by the registry's mutex
  // What the lock file was opened as, to tell whether it still stands there when used again.
  pid_t process = 0;
  std::string folderPath;
  dev_t folderDevice = 0;
  ino_t folderInode = 0;
  dev_t fileDevice = 0;
  ino_t fileInode = 0;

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
  // The last name whose objects all closed keeps its lock file open (holding no lock), so that
  // opening it again, as every keyed settings access does, costs two checks instead of the
  // folder's creation and checks and the file's opening.
  std::string idleName;
};

// Never destroyed: objects in static storage of other units may release locks at exit.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

std::string AbsoluteEnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? value : "";
}

struct FolderPlace {
  std::string parent;
  std::string leaf;
};

FolderPlace LockFolderPlace() {
  const std::string runtime = AbsoluteEnvironmentValue("XDG_RUNTIME_DIR");
  if (!runtime.empty()) return {runtime, "chorvane"};
  std::string temporary = AbsoluteEnvironmentValue("TMPDIR");
  if (temporary.empty()) temporary = "/tmp";
  return {temporary, "chorvane-" + std::to_string(::geteuid())};
}

std::string Joined(const std::string& folder, const std::string& leaf) {
  return folder.back() == '/' ? folder + leaf : folder + "/" + leaf;
}

// The lock folder opened without following a link in its place and checked to be private.
int OpenLockFolder(std::string& path, struct stat* folderStatus = nullptr) {
  const FolderPlace place = LockFolderPlace();
  path = Joined(place.parent, place.leaf);
  FileDescriptor parent(::open(place.parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.Get() < 0)
    throw ENamedLockError("Unable to open the folder " + place.parent + ": " +
                          SysErrorMessage(errno));
  if (::mkdirat(parent.Get(), place.leaf.c_str(), 0700) != 0 && errno != EEXIST)
    throw ENamedLockError("Unable to create the lock folder " + path + ": " +
                          SysErrorMessage(errno));
  FileDescriptor folder(
      ::openat(parent.Get(), place.leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.Get() < 0) {
    const int error = errno;
    if (error == ELOOP || error == ENOTDIR)
      throw ENamedLockError("The lock folder " + path + " is not a folder but a link or a file");
    throw ENamedLockError("Unable to open the lock folder " + path + ": " + SysErrorMessage(error));
  }
  struct stat status;
  if (::fstat(folder.Get(), &status) != 0)
    throw ENamedLockError("Unable to examine the lock folder " + path + ": " +
                          SysErrorMessage(errno));
  if (status.st_uid != ::geteuid() || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    throw ENamedLockError(
        "The lock folder " + path +
        " is not private: it must belong to this user, with no access for others");
  if (folderStatus != nullptr) *folderStatus = status;
  return folder.Release();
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

std::shared_ptr<TNamedLock::Entry> OpenEntry(const std::string& name) {
  std::string folderPath;
  struct stat folderStatus;
  FileDescriptor folder(OpenLockFolder(folderPath, &folderStatus));
  const std::string leaf = LockFileLeaf(name);
  auto entry = std::make_shared<TNamedLock::Entry>();
  entry->fileName = Joined(folderPath, leaf);
  FileDescriptor file(::openat(folder.Get(), leaf.c_str(),
                               O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (file.Get() < 0)
    throw ENamedLockError("Unable to open the lock file " + entry->fileName + ": " +
                          SysErrorMessage(errno));
  struct stat status;
  if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
    throw ENamedLockError("The lock file " + entry->fileName +
                          " is not a regular file of this user");
  entry->process = ::getpid();
  entry->folderPath = folderPath;
  entry->folderDevice = folderStatus.st_dev;
  entry->folderInode = folderStatus.st_ino;
  entry->fileDevice = status.st_dev;
  entry->fileInode = status.st_ino;
  entry->fd = file.Release();
  return entry;
}

// Whether an idle entry's lock file may be used again: opened by this process (a forked child
// shares the parent's open file, and with it the parent's lock), its folder still where the
// environment puts it, still the same folder (no link in its place), still private, and the lock
// file in it still the open one, so that other processes opening it by its name lock the same
// file. Anything else opens afresh, with every check and error of a first opening.
bool StillInPlace(const TNamedLock::Entry& entry) {
  if (entry.process != ::getpid()) return false;
  const FolderPlace place = LockFolderPlace();
  if (Joined(place.parent, place.leaf) != entry.folderPath) return false;
  struct stat folder;
  if (::fstatat(AT_FDCWD, entry.folderPath.c_str(), &folder, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISDIR(folder.st_mode) || folder.st_dev != entry.folderDevice ||
      folder.st_ino != entry.folderInode || folder.st_uid != ::geteuid() ||
      (folder.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    return false;
  struct stat file;
  return ::fstatat(AT_FDCWD, entry.fileName.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(file.st_mode) && file.st_dev == entry.fileDevice &&
         file.st_ino == entry.fileInode && file.st_uid == ::geteuid();
}

void CloseEntry(Registry& registry, const std::string& name) {
  const auto found = registry.entries.find(name);
  if (found == registry.entries.end()) return;
  // A child's inherited descriptor is its own to close; the parent's open file stays open.
  ::close(found->second->fd);
  registry.entries.erase(found);
}

struct flock WholeFile(short type) {
  struct flock region = {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = 0;
  region.l_len = 0;
  return region;
}

// Takes the kernel lock before deadline, trying again after short pauses while another process
// holds it. Only the thread that owns the entry calls this.
bool TakeKernelLock(const TNamedLock::Entry& entry,
                    std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  milliseconds pause(1);
  while (true) {
    struct flock region = WholeFile(F_WRLCK);
    if (::fcntl(entry.fd, F_OFD_SETLK, &region) == 0) return true;
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EAGAIN && error != EACCES)
      throw ENamedLockError("Unable to lock " + entry.fileName + ": " + SysErrorMessage(error));
    const auto now = steady_clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, milliseconds(10));
  }
}

void DropKernelLock(const TNamedLock::Entry& entry) {
  struct flock region = WholeFile(F_UNLCK);
  ::fcntl(entry.fd, F_OFD_SETLK, &region);
}

}  // namespace

std::string NamedLockFolder() {
  std::string path;
  FileDescriptor folder(OpenLockFolder(path));
  return path;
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
  if (--entry_->users == 0) {
    // Its holds are given back, so the kernel holds no lock on it while it is idle.
    if (registry.idleName != name_) {
      if (!registry.idleName.empty()) CloseEntry(registry, registry.idleName);
      registry.idleName = name_;
    }
  }
}

void TNamedLock::Open() {
  if (entry_) return;
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto found = registry.entries.find(name_);
  if (found != registry.entries.end() && found->second->users == 0) {
    registry.idleName.clear();
    if (!StillInPlace(*found->second)) {
      CloseEntry(registry, name_);
      found = registry.entries.end();
    }
  }
  if (found == registry.entries.end())
    found = registry.entries.emplace(name_, OpenEntry(name_)).first;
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
    taken = TakeKernelLock(entry, deadline);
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
    DropKernelLock(entry);
    entry.owner = std::thread::id();
    entry.freed.notify_all();
  }
}

}  // namespace chorvane
