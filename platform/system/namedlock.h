#pragma once
// A lock named by a text and shared by every process of this user, whatever their environment:
// one lock file per name in a private folder of the user, held with kernel locks on an open file
// description, which the kernel gives up when the holding process ends in any way, so a lock left
// by a crashed holder is free at once.
//
// Within a process a lock is owned by a thread. Its owner may take it again (each hold is given
// back by its own Release); other threads of the process and other processes wait, in the order
// they came. Each process opens a name's lock file once, however many objects of that name it
// has; the file of the name whose objects closed last stays open, holding no lock, and is used
// again while its folder and the file still pass the checks of an opening (otherwise it is opened
// afresh).
//
// The protocol between processes, on byte ranges of the lock file (OFD write locks):
//   byte 0        the lock itself, held by the owning process (a whole-file lock, as earlier
//                 versions take, excludes it as well);
//   byte 1        the ticket guard, held only while a waiter draws its ticket: the 8 bytes at the
//                 start of the file's contents, a little-endian count, read and written back
//                 increased by one;
//   2 + t % 65536 the queue slot of ticket t, held by its waiter from just after the draw until
//                 it gives the lock back.
// A waiter with ticket t takes its slot, waits until it can lock the slot of ticket t - 1 (its
// predecessor has given the lock back, given up or died) and lets it go at once, then takes
// byte 0. So waiters come to byte 0 one at a time, in ticket order; byte 0 alone keeps two
// holders apart, and the queue only decides the order. A waiter that finds none of bytes 1 on
// locked by another process (no one drawing a ticket or queued) takes byte 0 directly, and queues
// only when that fails. The lock is then kept only when the lock file's name still names the file
// locked (no one removed or replaced it meanwhile), and, but on the first wait after an opening,
// which checked them, when its folder is still the one chosen now and still private; otherwise
// the file is opened afresh and the wait starts again. A try without waiting takes byte 0
// directly.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/core/exception.h"

namespace chorvane {

// A lock name that could leave the lock folder, or a lock file that cannot be opened.
class ENamedLockError : public Exception {
 public:
  using Exception::Exception;
};

// The places the lock folder is chosen from.
struct NamedLockPlaces {
  std::string runtime;    // the system's per-user runtime folder, /run/user/<user id>
  std::string home;       // the user's home folder as the password database has it
  std::string temporary;  // the shared temporary folder, /tmp
};

// The private folder of the lock files, chosen from the user's id and the system's folders only,
// never from the environment, so that every process of the user finds the same one:
// - "chorvane" in the runtime folder, when that is a folder (not a link) of this user that no one
//   else may enter;
// - else ".cache/chorvane" in the home folder, when that is a folder of this user that no one
//   else may write to (".cache" is created 0700 where missing);
// - else "chorvane-<user id>" in the temporary folder.
// The lock folder is created 0700 where missing; raises ENamedLockError, saying what failed on
// which folder, where it is not a folder of this user that no one else may enter, and never
// follows a symbolic link in its place. Another user can pre-empt only the last of these.
std::string NamedLockFolder();

// Tests only: choose the lock folder from these places instead of the system's.
void SetNamedLockPlacesForTesting(const NamedLockPlaces& places);

class TNamedLock {
 public:
  // Stores the name; nothing is opened yet. Raises ENamedLockError for an empty name, a name that
  // holds "/" or NUL, and the names "." and "..". A name too long for a file name has its lock file
  // named after its beginning and a digest of the whole.
  explicit TNamedLock(std::string name);
  // Gives back the holds taken through this object, then closes (see above for the file).
  ~TNamedLock();
  TNamedLock(const TNamedLock&) = delete;
  TNamedLock& operator=(const TNamedLock&) = delete;

  const std::string& Name() const { return name_; }

  // Opens the name's lock file in this process (once, shared by every object of the name).
  // Raises ENamedLockError saying what failed on which file.
  void Open();
  bool IsOpen() const { return entry_ != nullptr; }

  // Waits at most timeout for the calling thread to own the lock; true when it does. Opens first
  // when not yet open (raising as Open). A zero timeout tries once. Waiters are served in the
  // order they came; another process's hold is polled with short pauses, never hotly.
  bool Wait(std::chrono::milliseconds timeout);
  // Gives back one hold taken through this object by the calling thread; false when there is none.
  bool Release();

  struct Entry;

 private:
  void GiveBack(int holds);

  std::string name_;
  std::shared_ptr<Entry> entry_;
  int holds_ = 0;
  std::thread::id holder_;
  // Set by Open, which checked the lock file's folder and place: the next wait looks at the file.
  bool placeChecked_ = false;
};

}  // namespace chorvane
