#include "platform/system/namedlock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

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
  // Threads of this process waiting to own it, in the order they came.
  std::deque<std::thread::id> waiting;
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

struct PlacesSetting {
  std::mutex mutex;
  std::optional<NamedLockPlaces> forTesting;
};

PlacesSetting& ThePlacesSetting() {
  static PlacesSetting* setting = new PlacesSetting;
  return *setting;
}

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

// The places a test chose, if any.
std::optional<NamedLockPlaces> PlacesForTesting() {
  PlacesSetting& setting = ThePlacesSetting();
  std::lock_guard lock(setting.mutex);
  return setting.forTesting;
}

bool IsPrivateFolderOfUser(const struct stat& status, uid_t user) {
  return S_ISDIR(status.st_mode) && status.st_uid == user &&
         (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

struct FolderPlace {
  // The folder the lock folder is made in, and the folder between the two that is created
  // where missing (empty when none).
  std::string parent;
  std::string between;
  std::string leaf;
};

// Chosen from what the file system shows, so that every process of the user chooses alike; a
// place that another user may have made is never preferred to one only this user can make.
// The user id is asked once by the caller: every settings access checks the place.
FolderPlace LockFolderPlace(uid_t user) {
  const std::optional<NamedLockPlaces> testing = PlacesForTesting();
  const std::string runtime = testing ? testing->runtime : "/run/user/" + std::to_string(user);
  struct stat status;
  if (!runtime.empty() && ::fstatat(AT_FDCWD, runtime.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      IsPrivateFolderOfUser(status, user))
    return {runtime, "", "chorvane"};
  // The password database only now: where the runtime folder serves, its answer is not needed.
  const std::string home = testing ? testing->home : PasswordDatabaseHome();
  if (!home.empty() && ::stat(home.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
      status.st_uid == user && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0)
    return {home, ".cache", "chorvane"};
  return {testing ? testing->temporary : "/tmp", "", "chorvane-" + std::to_string(user)};
}

std::string Joined(const std::string& folder, const std::string& leaf) {
  if (leaf.empty()) return folder;
  return folder.back() == '/' ? folder + leaf : folder + "/" + leaf;
}

std::string FolderPath(const FolderPlace& place) {
  return Joined(Joined(place.parent, place.between), place.leaf);
}

// The folder between the home and the lock folder: created where missing, and, being the user's
// own, followed where it is a link, but only to a folder of the user that no one else may write to.
int OpenBetweenFolder(int home, const FolderPlace& place) {
  const std::string path = Joined(place.parent, place.between);
  if (::mkdirat(home, place.between.c_str(), 0700) != 0 && errno != EEXIST)
    throw ENamedLockError("Unable to create the folder " + path + ": " + SysErrorMessage(errno));
  FileDescriptor folder(::openat(home, place.between.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0)
    throw ENamedLockError("Unable to open the folder " + path + ": " + SysErrorMessage(errno));
  struct stat status;
  if (::fstat(folder.Get(), &status) != 0 || status.st_uid != ::geteuid() ||
      (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    throw ENamedLockError("The folder " + path +
                          " does not belong to this user alone: others may write to it");
  return folder.Release();
}

// The lock folder opened without following a link in its place and checked to be private.
int OpenLockFolder(std::string& path, struct stat* folderStatus = nullptr) {
  const FolderPlace place = LockFolderPlace(::geteuid());
  path = FolderPath(place);
  FileDescriptor parent(::open(place.parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.Get() < 0)
    throw ENamedLockError("Unable to open the folder " + place.parent + ": " +
                          SysErrorMessage(errno));
  const FileDescriptor between(place.between.empty() ? -1 : OpenBetweenFolder(parent.Get(), place));
  const int base = between.IsOpen() ? between.Get() : parent.Get();
  if (::mkdirat(base, place.leaf.c_str(), 0700) != 0 && errno != EEXIST)
    throw ENamedLockError("Unable to create the lock folder " + path + ": " +
                          SysErrorMessage(errno));
  FileDescriptor folder(
      ::openat(base, place.leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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
  if (!IsPrivateFolderOfUser(status, ::geteuid()))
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

// Opens the name's lock file into entry, in place of the one it had (which is closed once the
// new one is open). Raises ENamedLockError saying what failed on which file.
void OpenLockFile(const std::string& name, TNamedLock::Entry& entry) {
  std::string folderPath;
  struct stat folderStatus;
  FileDescriptor folder(OpenLockFolder(folderPath, &folderStatus));
  const std::string leaf = LockFileLeaf(name);
  const std::string fileName = Joined(folderPath, leaf);
  FileDescriptor file(::openat(folder.Get(), leaf.c_str(),
                               O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (file.Get() < 0)
    throw ENamedLockError("Unable to open the lock file " + fileName + ": " +
                          SysErrorMessage(errno));
  struct stat status;
  if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
    throw ENamedLockError("The lock file " + fileName + " is not a regular file of this user");
  if (entry.fd >= 0) ::close(entry.fd);
  entry.fileName = fileName;
  entry.process = ::getpid();
  entry.folderPath = folderPath;
  entry.folderDevice = folderStatus.st_dev;
  entry.folderInode = folderStatus.st_ino;
  entry.fileDevice = status.st_dev;
  entry.fileInode = status.st_ino;
  entry.fd = file.Release();
}

std::shared_ptr<TNamedLock::Entry> OpenEntry(const std::string& name) {
  auto entry = std::make_shared<TNamedLock::Entry>();
  OpenLockFile(name, *entry);
  return entry;
}

// Whether the lock file's name still names the entry's open file (not removed or replaced).
bool StillNamed(const TNamedLock::Entry& entry, uid_t user) {
  struct stat file;
  return ::fstatat(AT_FDCWD, entry.fileName.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(file.st_mode) && file.st_dev == entry.fileDevice &&
         file.st_ino == entry.fileInode && file.st_uid == user;
}

// Whether an entry's lock file still stands where every process of the user looks for it by the
// name: opened by this process (a forked child shares the parent's open file, and with it the
// parent's lock), its folder still the one chosen now, still the same folder (no link in its
// place) and still private. Anything else opens afresh, with every check and error of a first
// opening.
bool FolderStillInPlace(const TNamedLock::Entry& entry, uid_t user) {
  if (entry.process != ::getpid()) return false;
  const FolderPlace place = LockFolderPlace(user);
  if (FolderPath(place) != entry.folderPath) return false;
  struct stat folder;
  return ::fstatat(AT_FDCWD, entry.folderPath.c_str(), &folder, AT_SYMLINK_NOFOLLOW) == 0 &&
         IsPrivateFolderOfUser(folder, user) && folder.st_dev == entry.folderDevice &&
         folder.st_ino == entry.folderInode;
}

// The above, and the lock file in the folder still the open one.
bool StillInPlace(const TNamedLock::Entry& entry) {
  const uid_t user = ::geteuid();
  return FolderStillInPlace(entry, user) && StillNamed(entry, user);
}

void CloseEntry(Registry& registry, const std::string& name) {
  const auto found = registry.entries.find(name);
  if (found == registry.entries.end()) return;
  // A child's inherited descriptor is its own to close; the parent's open file stays open.
  ::close(found->second->fd);
  registry.entries.erase(found);
}

// The byte ranges of the protocol between processes (see the header).
constexpr off_t kLockByte = 0;
constexpr off_t kTicketGuardByte = 1;
constexpr off_t kFirstSlotByte = 2;
constexpr std::uint64_t kSlots = 65536;

off_t SlotByte(std::uint64_t ticket) {
  return kFirstSlotByte + static_cast<off_t>(ticket % kSlots);
}

struct flock Region(short type, off_t start, off_t length) {
  struct flock region = {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = start;
  region.l_len = length;
  return region;
}

// One try for a write lock on the byte: true when taken, false while another process holds it.
bool TryLockByte(const TNamedLock::Entry& entry, off_t byte) {
  while (true) {
    struct flock region = Region(F_WRLCK, byte, 1);
    if (::fcntl(entry.fd, F_OFD_SETLK, &region) == 0) return true;
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EACCES) return false;
    throw ENamedLockError("Unable to lock " + entry.fileName + ": " + SysErrorMessage(error));
  }
}

// Gives back this process's locks on the bytes from start, to the end of the file for length 0.
void UnlockBytes(const TNamedLock::Entry& entry, off_t start, off_t length) {
  struct flock region = Region(F_UNLCK, start, length);
  ::fcntl(entry.fd, F_OFD_SETLK, &region);
}

// Takes the byte before deadline, trying again after short pauses, longer after each miss, while
// another process holds it. Only one waiter at a time waits for a given byte but byte 0's taker
// and the ticket's drawers, so the pauses stay short.
bool LockByteBefore(const TNamedLock::Entry& entry, off_t byte,
                    std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  microseconds pause(50);
  while (true) {
    if (TryLockByte(entry, byte)) return true;
    const auto now = steady_clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<steady_clock::duration>(pause, deadline - now));
    pause = std::min<microseconds>(pause * 2, milliseconds(2));
  }
}

// Draws the next ticket: reads the count at the start of the file and writes it back increased.
// Called with the ticket guard held. A count that cannot be read or written back only lets two
// waiters share a ticket: the second then waits for the first's slot too, and byte 0 still
// keeps holders apart.
std::uint64_t DrawTicket(const TNamedLock::Entry& entry) {
  unsigned char bytes[8] = {};
  std::uint64_t ticket = 0;
  if (::pread(entry.fd, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes))
    for (int i = 7; i >= 0; --i) ticket = ticket << 8 | bytes[i];
  const std::uint64_t next = ticket + 1;
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(next >> (8 * i));
  [[maybe_unused]] const ssize_t written = ::pwrite(entry.fd, bytes, sizeof bytes, 0);
  return ticket;
}

// Whether another process draws a ticket or waits in the queue: any lock of another open file on
// the bytes from the ticket guard on. One that cannot be told counts as a queue.
bool OthersInQueue(const TNamedLock::Entry& entry) {
  struct flock region = Region(F_WRLCK, kTicketGuardByte, 0);
  if (::fcntl(entry.fd, F_OFD_GETLK, &region) != 0) return true;
  return region.l_type != F_UNLCK;
}

// Takes byte 0 in ticket order (see the header) before deadline; holds nothing when it fails.
bool TakeKernelLockInTurn(const TNamedLock::Entry& entry,
                          std::chrono::steady_clock::time_point deadline) {
  // Nobody queued: byte 0 is taken directly. A waiter that draws a ticket meanwhile came later.
  if (!OthersInQueue(entry) && TryLockByte(entry, kLockByte)) return true;
  if (!LockByteBefore(entry, kTicketGuardByte, deadline)) return false;
  const std::uint64_t ticket = DrawTicket(entry);
  // The slot is taken under the guard, so that the next ticket's waiter finds it held; only a
  // waiter 65536 tickets earlier that is still waiting can hold it already.
  bool ownSlot = TryLockByte(entry, SlotByte(ticket));
  UnlockBytes(entry, kTicketGuardByte, 1);
  if (!ownSlot) ownSlot = LockByteBefore(entry, SlotByte(ticket), deadline);
  if (ownSlot && LockByteBefore(entry, SlotByte(ticket - 1), deadline)) {
    UnlockBytes(entry, SlotByte(ticket - 1), 1);
    // Its slot stays held until the lock is given back, so the next waiter comes to byte 0 only
    // when byte 0 is free.
    if (LockByteBefore(entry, kLockByte, deadline)) return true;
  }
  UnlockBytes(entry, 0, 0);
  return false;
}

// Takes the kernel lock before deadline, once only for a zero timeout. Only the thread that owns
// the entry calls this; what it took is given back when it raises.
bool TakeKernelLock(const TNamedLock::Entry& entry, std::chrono::milliseconds timeout,
                    std::chrono::steady_clock::time_point deadline) {
  try {
    return timeout.count() <= 0 ? TryLockByte(entry, kLockByte)
                                : TakeKernelLockInTurn(entry, deadline);
  } catch (...) {
    UnlockBytes(entry, 0, 0);
    throw;
  }
}

void DropKernelLock(const TNamedLock::Entry& entry) {
  UnlockBytes(entry, 0, 0);
}

}  // namespace

std::string NamedLockFolder() {
  std::string path;
  FileDescriptor folder(OpenLockFolder(path));
  return path;
}

void SetNamedLockPlacesForTesting(const NamedLockPlaces& places) {
  PlacesSetting& setting = ThePlacesSetting();
  std::lock_guard lock(setting.mutex);
  setting.forTesting = places;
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
    // The file itself is looked at once its lock is taken (Wait), which a removed or replaced file
    // fails.
    if (!FolderStillInPlace(*found->second, ::geteuid())) {
      CloseEntry(registry, name_);
      found = registry.entries.end();
    }
  }
  if (found == registry.entries.end())
    found = registry.entries.emplace(name_, OpenEntry(name_)).first;
  entry_ = found->second;
  // A new or idle entry's place was just checked; one open for others since some time was not.
  placeChecked_ = entry_->users == 0;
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
    // Threads of this process take their turns in the order they came.
    entry.waiting.push_back(self);
    const bool turn = entry.freed.wait_until(lock, deadline, [&] {
      return entry.owner == std::thread::id() && entry.waiting.front() == self;
    });
    entry.waiting.erase(std::find(entry.waiting.begin(), entry.waiting.end(), self));
    if (!turn) {
      entry.freed.notify_all();  // the next in line may be free to go now
      return false;
    }
    entry.owner = self;
  }
  bool taken = false;
  try {
    // A lock on a file that no longer stands under its name excludes no one who opens the name
    // now: the file is opened afresh and the turn waited for again.
    // A zero timeout tries the fresh file once more.
    for (int attempt = 0; attempt < 2 || std::chrono::steady_clock::now() < deadline; ++attempt) {
      taken = TakeKernelLock(entry, timeout, deadline);
      // Right after an opening, which checked the folder, only the file can have changed.
      const bool folderChecked = placeChecked_;
      placeChecked_ = false;
      if (!taken || (folderChecked ? StillNamed(entry, ::geteuid()) : StillInPlace(entry))) break;
      taken = false;
      DropKernelLock(entry);
      std::lock_guard registryLock(TheRegistry().mutex);
      OpenLockFile(name_, entry);
    }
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
